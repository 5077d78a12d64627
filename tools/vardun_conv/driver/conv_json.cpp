/*
 * Builds a map's conversion record as JSON text by plain string concatenation. Names and other
 * texts from the tally pass through quoteJson, which relies on utf8SequenceLength to tell
 * well-formed UTF-8 from stray bytes. The list and count helpers return finished JSON values, and
 * writeConvJson hands each to appendJsonField in a fixed order. Nothing is kept between calls and
 * no file is written here: the caller gets the string.
 */
#include "tools/vardun_conv/driver/conv_json.h"

#include "formats/bytes/text.h"

namespace vd {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// \u and the four lower-case hex digits of a character of the Basic Multilingual Plane.
void appendUnicodeEscape(std::string& out, char32_t code) {
    // The shifts take the four hex digits from the highest down: 0x85 gives 0, 0, 8, 5. Bits above
    // the low sixteen would be dropped without notice, so a code above U+FFFF must not come here.
    const char escape[6] = {'\\', 'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
                            kHex[code & 15]};
    out.append(escape, 6);
}

// An object list: "[", each entry after "\n    " (",\n    " after the first), "\n  ]".
template <class List, class Entry>
std::string objectList(const List& list, Entry entry) {
    if (list.empty()) return "[]";
    std::string out = "[";
    bool first = true;
    for (const auto& item : list) {
        // The separator goes before an entry, so no comma follows the last one, which JSON would
        // refuse.
        out += first ? "\n    " : ",\n    ";
        first = false;
        entry(out, item);
    }
    out += "\n  ]";
    return out;
}

std::string number(uint64_t value) { return std::to_string(value); }

// writeConvJson puts the word between quotes without quoteJson, so a word added here must hold no
// quote, backslash or control character. A value outside the cases leaves the switch and gives
// "unknown", which keeps the record valid JSON.
const char* refusalWord(RefusalWhy why) {
    switch (why) {
    case RefusalWhy::Changed: return "changed";
    case RefusalWhy::NoHash: return "noHash";
    case RefusalWhy::NoFunction: return "noFunction";
    case RefusalWhy::DoesntFit: return "doesntFit";
    }
    return "unknown";
}

} // namespace

// The lead byte settles the length and the range allowed for the second byte; the bytes that
// follow are then checked against them. text[at] is read without a bounds check, so at must be
// less than text.size(), as quoteJson's loop ensures.
size_t utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80; // the allowed range of the second byte
    uint8_t high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out, since they could only spell characters below 0x80 in two
    // bytes; they end in the last branch and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so after E0 the second byte starts
        // at A0. ED A0 80 would spell U+D800, the first surrogate, so after ED it stops at 9F.
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which three bytes hold, and F4 90 80 80 would be U+110000,
        // one past the last code point.
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the unchecked reads of the following bytes. With E2 82 at the end of the
    // text, 2 bytes are left and 3 are needed, so the result is 0.
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

std::string quoteJson(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte >= 0x80) {
            const size_t length = utf8SequenceLength(bytes, i);
            // A byte that begins no sequence is escaped alone and the scan moves on by one, so the
            // byte after it gets its own try: C3 41 gives the escape of 0xC3 and then a plain A.
            if (length == 0) {
                appendUnicodeEscape(out, byte);
                ++i;
                continue;
            }
            const char32_t code = nox::utf8CodePoint(bytes, i, length);
            // Sequences here have two bytes or more and decode to at least U+0080, so the first
            // test catches just U+0080 to U+009F. C2 85 is escaped, while C3 A9 is copied as it
            // is.
            if (code <= 0x9F || nox::isBidiControl(code)) {
                appendUnicodeEscape(out, code); // a C1 control or a character that reorders a line
            } else {
                out.append(bytes.data() + i, length);
            }
            i += length;
            continue;
        }
        switch (byte) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                appendUnicodeEscape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

// The value goes in as it stands, so it must already be JSON: text has to pass through quoteJson
// first.
void appendJsonField(std::string& out, std::string_view key, std::string_view value, bool last) {
    out += "  ";
    out += quoteJson(key);
    out += ": ";
    out += value;
    out += last ? "\n" : ",\n";
}

std::string jsonStrings(const std::vector<std::string>& strings) {
    std::string out = "[";
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i != 0) out += ", ";
        out += quoteJson(strings[i]);
    }
    out += "]";
    return out;
}

std::string jsonNotes(const std::vector<Note>& notes) {
    return objectList(notes, [](std::string& out, const Note& note) {
        out += "{\"function\": " + quoteJson(note.function) + ", \"what\": " + quoteJson(note.what) + "}";
    });
}

std::string jsonCounts(const std::map<std::string, uint64_t>& counts) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, count] : counts) {
        if (!first) out += ", ";
        first = false;
        out += quoteJson(name) + ": " + number(count);
    }
    out += "}";
    return out;
}

std::string writeConvJson(std::string_view source, std::string_view output, const ConversionTally& t,
                          const RoundTrip* roundTrip, uint64_t exitsRenamed, const std::vector<std::string>& warnings,
                          const std::vector<ExitRename>& exits) {
    std::string out = "{\n";
    // Leaves last at false, so a field made through it ends in a comma. A new field must therefore
    // go in before the final appendJsonField call, which alone sets last; a comma before the
    // closing brace would make the record invalid.
    const auto field = [&out](std::string_view key, const std::string& value) { appendJsonField(out, key, value); };
    field("source", quoteJson(source));
    field("output", quoteJson(output));
    field("functions", number(t.functions));
    field("libraryFunctions", number(t.libraryFunctions));
    field("reachable", number(t.reachable));
    field("prologuesRemoved", number(t.prologuesRemoved));
    field("keptFunctions", number(t.keptFunctions));
    field("loweredFunctions", number(t.loweredFunctions));
    field("sites", "{\"stores\": " + number(t.stores) + ", \"reads\": " + number(t.reads) + ", \"incDec\": " +
                       number(t.incDec) + ", \"identities\": " + number(t.identities) + ", \"dispatch\": " +
                       number(t.dispatch) + ", \"host\": " + number(t.host) + ", \"questNames\": " +
                       number(t.questNames) + ", \"stringIds\": " + number(t.stringIds) + "}");
    field("luauCalls", jsonCounts(t.luauCalls));
    field("dropped", jsonCounts(t.dropped));
    field("emptyStubs", number(t.emptyStubs.size()));
    field("wrappers", jsonStrings(t.wrappers));
    field("deadStubs", number(t.deadStubs.size()));
    field("todoLibrary", jsonStrings(t.todoLibrary));
    field("todoMemory", jsonNotes(t.todoMemory));
    field("bodies", jsonStrings(t.bodies));
    field("creatureProfiles", objectList(t.creatureProfiles, [](std::string& o, const CreatureProfile& p) {
              o += "{\"id\": " + std::to_string(p.id) + ", \"function\": " + quoteJson(p.function) +
                   ", \"table\": " + quoteJson(p.table) + "}";
          }));
    field("luauNames", jsonCounts(t.luauNames));
    field("dispatchTargets", jsonStrings(t.dispatchTargets));
    field("languageBranches", "{\"merged\": " + number(t.languageMerged) + ", \"fallback\": " +
                                  number(t.languageFallback) + ", \"partial\": " + number(t.languagePartial) +
                                  ", \"own\": " + number(t.languageOwn) + ", \"stored\": " +
                                  number(t.languageStored) + ", \"texts\": " + number(t.languageTexts.size()) + "}");
    field("languageFallbacks", jsonNotes(t.languageFallbacks));
    field("languagePartials", jsonNotes(t.languagePartials));
    field("badOffsets", jsonNotes(t.badOffsets));
    field("pastEndFixed", jsonNotes(t.pastEndFixed));
    field("slipsFixed", jsonNotes(t.slipsFixed));
    field("siteRewrites", jsonNotes(t.siteRewrites));
    field("useScans", jsonNotes(t.useScans));
    field("overrides", jsonNotes(t.overrides));
    field("overridesRefused", objectList(t.overridesRefused, [](std::string& o, const Refusal& r) {
              o += "{\"function\": " + quoteJson(r.function) + ", \"file\": " + quoteJson(r.file) + ", \"why\": \"" +
                   refusalWord(r.why) + "\", \"detail\": " + quoteJson(r.detail) + "}";
          }));
    field("portraits", objectList(t.portraits, [](std::string& o, const Portrait& p) {
              o += "{\"asset\": " + quoteJson(p.asset) + ", \"function\": " + quoteJson(p.function) +
                   ", \"user\": " + quoteJson(p.user) + ", \"replaced\": " + quoteJson(p.replaced) +
                   ", \"image\": " + std::to_string(p.image) + ", \"width\": " + std::to_string(p.width) +
                   ", \"height\": " + std::to_string(p.height) + ", \"storyPics\": " + number(p.storyPics) + "}";
          }));
    field("warnings", jsonNotes(t.warnings));
    field("exitsRenamed", number(exitsRenamed));
    std::string exitList = "[";
    for (size_t i = 0; i < exits.size(); ++i) {
        if (i != 0) exitList += ", ";
        exitList += "{\"from\": " + quoteJson(exits[i].from) + ", \"to\": " + quoteJson(exits[i].to) + "}";
    }
    field("exits", exitList + "]");
    field("exitWarnings", jsonStrings(warnings));
    // Without a round trip these keys are left out altogether, so a reader of the record can tell
    // a check that didn't run from one that gave false.
    if (roundTrip != nullptr) {
        const CheckResult& c = roundTrip->checks;
        const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
        field("checks", "{\"noMemoryBuiltins\": " + flag(c.noMemoryBuiltins) + ", \"indicesKept\": " +
                            flag(c.indicesKept) + ", \"checkClean\": " + flag(c.checkClean) +
                            ", \"recompileIdentical\": " + flag(c.recompileIdentical) + "}");
        field("checkProblems", jsonStrings(c.checkProblems));
        field("gotoFunctions", number(roundTrip->gotoFunctions));
        field("compileWarnings", number(roundTrip->compileWarnings.size()));
    }
    field("deadStubNames", jsonStrings(t.deadStubs));
    appendJsonField(out, "emptyStubNames", jsonStrings(t.emptyStubs), true);
    out += "}\n";
    return out;
}

} // namespace vd
