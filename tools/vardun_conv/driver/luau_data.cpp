/*
 * Builds Luau source text for converted data: a map's texts, its stub names, its creature
 * profiles, and the string-table keys of things and abilities. Each writer is independent, keeps
 * no state between calls and returns the whole script as a string: a header of Luau comments, then
 * one returned table grown entry by entry. Names placed in the header pass through commentText,
 * string values through quoteLuau, and floats through luauNumber (decimal) or floatBits (exact
 * bits).
 */
#include "tools/vardun_conv/driver/luau_data.h"

#include <bit>
#include <cmath>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/convert/luau_literals.h"

namespace vd {

namespace {

// Closes the header's first line in the texts, stubs and profiles writers. writeNamesLuau spells
// the same words inside its own literal, so a change here has to be repeated there.
constexpr const char* kMadeBy = "made by tools/vardun_conv: don't edit.";

// The value's leading signed decimal integer (blanks skipped; nothing readable is 0).
bool nonZeroWeight(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    // One digit other than 0 settles the answer, so no number is built and a long run of digits
    // can't overflow. "-3" and "007" give true; "0.5" stops at the '.' and gives false.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (value[i] != '0') return true;
    }
    return false;
}

// Writes a call to the Luau function f that writeProfilesLuau puts in its header, so the result is
// usable only in that script. 1.0f becomes f(0x3F800000).
std::string floatBits(float value) { return nox::format("f(0x%08X)", std::bit_cast<uint32_t>(value)); }

} // namespace

// Appends one "name = value" to an entry whose braces the caller writes. The caller passes the
// same first through all calls for an entry; a skipped field leaves it alone, so the next one
// written still gets a space and not a comma. name goes in unquoted and must be a Luau identifier.
void appendLuauField(std::string& entry, bool& first, std::string_view name, std::string_view text, bool force) {
    if (text.empty() && !force) return;
    entry += first ? " " : ", ";
    entry += name;
    entry += " = ";
    entry += quoteLuau(text);
    first = false;
}

std::string luauNumber(float value) {
    // Luau has no literal for these values: printf's "nan" or "inf" would be read as a variable's
    // name.
    if (std::isnan(value)) return "0/0";
    if (std::isinf(value)) return value > 0 ? "math.huge" : "-math.huge";
    // Nine significant digits are enough to read any float back unchanged: 0.1f is written as
    // 0.100000001.
    return nox::format("%.9g", static_cast<double>(value));
}

// Drops control bytes, since a line break in a name would end the "--" comment and leave the rest
// to be read as code: "a", LF, "b" gives "ab".
std::string commentText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 pass the test and UTF-8 names survive where char is
        // signed.
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte != 0x7F) out += c;
    }
    return out;
}

std::string writeTextsLuau(std::string_view output, std::string_view source, const std::vector<TextRecord>& records,
                           const std::vector<ReleaseText>& texts, const std::vector<std::vector<float>>& polygons,
                           const std::map<int32_t, int32_t>& itemUses) {
    std::string out = "-- " + commentText(output) + "'s texts (from " + commentText(source) +
                      ".map's language branches), " + kMadeBy + "\n";
    out += "-- [text id] = { ko = Korean, ru = Russian, en = English }; a language its map had no branch for is left "
           "out,\n"
           "-- one whose branch made no such call is \"\" (nothing told); values = a joined text's {1}, {2}, {3}...: i "
           "an int, s a string;\n"
           "-- others = \"own\": an overlay key only the languages given set (every other keeps its client's own "
           "text).\n";
    // This header note and the keys table below hang on the same condition, as do those for
    // polygons and uses; change them in pairs.
    if (!texts.empty()) {
        out += "-- keys: string-table keys its script names that only its release's own string tables have "
               "(rules/csf.tsv),\n"
               "-- [key] = { ko, ru, en } as those files give them; the mod sets them while the map is played.\n";
    }
    if (!polygons.empty()) {
        out += "-- polygons: the map's, by their place in its list from 1, each its points' x, y in order (its script "
               "tests\n"
               "-- a thing inside one: VdInPolygon).\n";
    }
    if (!itemUses.empty()) {
        out += "-- uses: [thing type number] = the map function its inventory scan gives such an item's use "
               "(SetUnitCallbackOnUseItem);\n"
               "-- the mod gives every player's items of the type that function (the original scanned the host's "
               "alone).\n";
    }
    out += "return {\n";
    for (const TextRecord& record : records) {
        std::string entry;
        bool first = true;
        // The untold bit tells an empty text from a missing one. With ko "Hi", ru empty with its
        // bit set and en empty without, the entry holds ko and an empty ru, and en is left out.
        appendLuauField(entry, first, "ko", record.ko, (record.untold & kUntoldKorean) != 0);
        appendLuauField(entry, first, "ru", record.ru, (record.untold & kUntoldRussian) != 0);
        appendLuauField(entry, first, "en", record.en, (record.untold & kUntoldEnglish) != 0);
        appendLuauField(entry, first, "values", record.values, false);
        // The last field of an entry, so first needn't be updated after it; a field added below
        // would need that.
        if (record.own) {
            entry += first ? " " : ", ";
            entry += "others = \"own\"";
        }
        out += "\t[" + std::to_string(record.id) + "] = {" + entry + " },\n";
    }
    if (!texts.empty()) {
        out += "\tkeys = {\n";
        for (const ReleaseText& text : texts) {
            std::string entry;
            bool first = true;
            // Nothing is forced here: a language with no text is left out, and a key with none at
            // all gets an empty table.
            appendLuauField(entry, first, "ko", text.ko, false);
            appendLuauField(entry, first, "ru", text.ru, false);
            appendLuauField(entry, first, "en", text.en, false);
            out += "\t\t[" + quoteLuau(text.key) + "] = {" + entry + " },\n";
        }
        out += "\t},\n";
    }
    if (!polygons.empty()) {
        out += "\tpolygons = {\n";
        for (size_t i = 0; i < polygons.size(); ++i) {
            // Luau lists count from 1. The floats go out flat: a polygon of 1, 2, 3, 4 in first
            // place becomes [1] = { 1, 2, 3, 4 }.
            out += "\t\t[" + std::to_string(i + 1) + "] = {";
            for (size_t v = 0; v < polygons[i].size(); ++v) {
                out += v == 0 ? " " : ", ";
                out += luauNumber(polygons[i][v]);
            }
            out += " },\n";
        }
        out += "\t},\n";
    }
    if (!itemUses.empty()) {
        out += "\tuses = {";
        bool first = true;
        // The map iterates by ascending type number, so equal input gives equal text.
        for (const auto& [type, function] : itemUses) {
            out += first ? " [" : ", [";
            first = false;
            out += std::to_string(type) + "] = " + std::to_string(function);
        }
        out += " },\n";
    }
    out += "}\n";
    return out;
}

std::string writeStubsLuau(std::string_view output, const std::map<int32_t, std::string>& stubNames) {
    std::string out = "-- " + commentText(output) + "'s VdDead and VdTodo stubs (function index = name), " + kMadeBy +
                      "\nreturn {\n";
    for (const auto& [index, name] : stubNames) {
        // Function indices are never negative; printed as the unsigned numbers they are.
        out += "\t[" + std::to_string(static_cast<uint32_t>(index)) + "] = " + quoteLuau(name) + ",\n";
    }
    out += "}\n";
    return out;
}

std::string writeNamesLuau(const nox::things::ThingDb& things) {
    std::string out =
        "-- The string-table keys of the item names and descriptions and the abilities' titles and tooltips, as "
        "Orvane's\n"
        "-- client looks them up (thing.bin's), made by tools/vardun_conv: don't edit.\n"
        "-- things[type number] = { name key, description key } (\"\": none); abilities[the original's index 0-4] = "
        "{ title, tooltip }.\n"
        "return {\n\tthings = {\n";
    // A type's number is its place in the list plus 1. Types skipped below still count, so they
    // leave gaps and shift no later number.
    for (size_t i = 0; i < things.types.size(); ++i) {
        const nox::things::ThingType& type = things.types[i];
        const std::optional<std::string_view> weight = type.firstValue("WEIGHT");
        const bool carried = weight && nonZeroWeight(*weight);
        // A line that is present wins, even with an empty value. Without it, only a type with a
        // non-zero WEIGHT gets a built key: a type "Foo" with weight 10 and no PRETTYNAME gets
        // "thing.db:FooPrettyName".
        const auto key = [&](const char* line, const char* suffix) {
            if (const std::optional<std::string_view> value = type.firstValue(line)) return std::string(*value);
            return carried ? "thing.db:" + type.name + suffix : std::string();
        };
        const std::string name = key("PRETTYNAME", "PrettyName");
        const std::string description = key("DESCRIPTION", "Description");
        // If just one key is empty the pair is still written, which keeps the description in
        // second place.
        if (name.empty() && description.empty()) continue;
        out += "\t\t[" + std::to_string(i + 1) + "] = { " + quoteLuau(name) + ", " + quoteLuau(description) + " },\n";
    }
    out += "\t},\n\tabilities = {\n";
    for (size_t i = 0; i < things.abilities.size(); ++i) {
        const nox::things::AbilityRecord& ability = things.abilities[i];
        // Abilities are numbered from 0, unlike the things above.
        out += "\t\t[" + std::to_string(i) + "] = { " + quoteLuau(ability.title) + ", " + quoteLuau(ability.tooltip) +
               " },\n";
    }
    out += "\t},\n}\n";
    return out;
}

std::string writeProfilesLuau(std::string_view output, std::string_view source,
                              const std::vector<CreatureProfile>& profiles) {
    std::string out = "-- " + commentText(output) + "'s creature profiles (from " + commentText(source) +
                      ".map's functions that give a creature a record of its own), " + kMadeBy + "\n";
    // The f defined in this text must stand before the return, whose table calls it while being
    // built. It packs and unpacks in little-endian order, so the bits mean the same on every host;
    // its outer parentheses drop the next position that string.unpack also returns.
    out += "-- [id] = { fn = the function, table = the function that built its record (the creatures given one share "
           "it),\n"
           "-- speed = its base speed, speedNow = this frame's, health = its health and most health, voice = its "
           "sound set,\n"
           "-- record = its monster.bin record (nox.setCreatureProfile's) }; f(bits): a float by its bits (exact).\n"
           "local function f(bits: number): number\n"
           "\treturn (string.unpack(\"<f\", string.pack(\"<I4\", bits)))\n"
           "end\n"
           "\n"
           "return {\n";
    for (const CreatureProfile& p : profiles) {
        out += "\t[" + std::to_string(p.id) + "] = {\n";
        out += "\t\tfn = " + quoteLuau(p.function) + ", table = " + quoteLuau(p.table) + ", speed = " +
               floatBits(p.speed) + ", speedNow = " + floatBits(p.speedNow);
        // A negative health means none is given; 0 is written.
        if (p.health >= 0) out += ", health = " + std::to_string(p.health);
        if (!p.voice.empty()) out += ", voice = " + quoteLuau(p.voice);
        out += ",\n\t\trecord = {\n";
        // Key and value go in as they stand, so the profile must already hold an identifier and a
        // Luau expression.
        for (const auto& [key, value] : p.record) out += "\t\t\t" + key + " = " + value + ",\n";
        out += "\t\t},\n\t},\n";
    }
    out += "}\n";
    return out;
}

} // namespace vd
