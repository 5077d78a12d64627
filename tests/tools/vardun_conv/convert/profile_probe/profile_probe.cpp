// Writes a Lua program that checks the record texts of the fixture's creature profile: each text,
// evaluated by Lua (with f turning float bits into a float), must give the stored words back.
#include <cstdio>
#include <map>
#include <string>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/profile_fixture.h"
#include "tools/vardun_conv/convert/converter_frame.h"

// Only the Lua program goes to stdout. Without exactly one converted profile the probe writes to
// stderr and returns 1. The program needs Lua 5.3 or later for string.pack and math.type.
int main() {
    const nox::script::ScriptFile script = vd::test::assembleScript(vd::test::profileScript());
    const vd::Rules rules = vd::test::profileRules();
    vd::MapContext context;
    vd::ScriptConversion conversion;
    vd::applyConverter(rules, conversion, script, context, 1);
    if (conversion.tally.creatureProfiles.size() != 1) {
        std::fprintf(stderr, "no profile\n");
        return 1;
    }
    std::map<uint32_t, uint32_t> stored;
    for (const auto& [word, value] : vd::test::profileRecordWords())
        stored[word] = value;
    std::map<std::string, vd::CreatureRule> rows;
    for (const vd::CreatureRule& row : rules.creatureWords)
        rows[row.name] = row;

    // word pads a text with zeros to 64 bytes and reads four of them; Lua counts from 1, so word 1
    // is bytes 5 to 8.
    std::string lua = "local function f(b) return (string.unpack('<f', string.pack('<I4', b))) end\n"
                      "local function bits(v) return (string.unpack('<I4', string.pack('<f', v))) end\n"
                      "local function word(s, i) s = s .. string.rep('\\0', 64 - #s)\n"
                      "  return (string.unpack('<I4', s, 4 * i + 1)) end\n"
                      "local checked = 0\n"
                      "local function check(ok, key) assert(ok, key); checked = checked + 1 end\n";
    for (const auto& [key, text] : conversion.tally.creatureProfiles[0].record) {
        const vd::CreatureRule& row = rows.at(key);
        // A word the builder never stores is expected to be 0.
        const uint32_t v = stored.count(row.word) ? stored[row.word] : 0;
        const std::string k = "'" + key + "'";
        switch (row.way) {
        case vd::CreatureWay::Int:
            // Compared as signed: HEALTH_LEVEL's word 0xFFFFFFF9 must read as -7, not 4294967289.
            lua += "check(" + text + " == " + std::to_string(static_cast<int32_t>(v)) + ", " + k + ")\n";
            break;
        case vd::CreatureWay::Status:
        case vd::CreatureWay::Damage:
            lua += "check(" + text + " == " + std::to_string(v) + ", " + k + ")\n";
            break;
        case vd::CreatureWay::Float:
            // Comparing bits makes the match exact: 0.5 must give 1056964608, which is 0x3F000000.
            // The type test is needed because string.pack would also accept an integer such as 25.
            lua += "check(math.type(" + text + ") == 'float' and bits(" + text + ") == " + std::to_string(v) + ", " +
                   k + ")\n";
            break;
        case vd::CreatureWay::Name:
        case vd::CreatureWay::Missile:
            // A name fills 16 words, 64 bytes. "Troll" takes words 0 and 1, and the other 14 must
            // be zero.
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t w = stored.count(row.word + i) ? stored[row.word + i] : 0;
                lua += "check(word(" + text + ", " + std::to_string(i) + ") == " + std::to_string(w) + ", " + k + ")\n";
            }
            break;
        case vd::CreatureWay::Function:
            // The quote inside the name shows whether the record text is escaped properly.
            lua += "check(" + text + " == " + "'Burn\"ing', " + k + ")\n";
            break;
        case vd::CreatureWay::Skip:
            break;
        }
    }
    // assert stops at the first mismatch, so this line is printed only when every check held.
    lua += "print('checked ' .. checked)\n";
    std::fwrite(lua.data(), 1, lua.size(), stdout);
    return 0;
}
