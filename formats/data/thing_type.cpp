/*
 * Reads one THNG record into a ThingType and turns the names in its kept lines into bit masks.
 * readThingType stores ordinary lines as raw text, and a lookup splits them again each time, so
 * the compute methods see the current content of lines. They pick a line by key with firstValue or
 * lastValue and then parse its value. The cached fields are neither read nor written here.
 */
#include "formats/data/thing_type.h"

#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Both results are views into line, so its text must outlive them. Only the first '=' splits:
// "FLAGS = A = B" gives the key "FLAGS" and the value "A = B".
KeyValue splitLine(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {trimSpaces(line), {}};
    return {trimSpaces(line.substr(0, eq)), trimSpaces(line.substr(eq + 1))};
}

// A prefix test, not a whole word: "NULLIFY" and "NULL + FOOD" count as null too.
bool startsWithNullWord(std::string_view v) { return v.size() >= 4 && equalsNoCase(v.substr(0, 4), "NULL"); }

// Calls f with each trimmed, non-empty '+'-separated piece of v.
template <class F>
void forEachPlusPiece(std::string_view v, F f) {
    while (!v.empty()) {
        const size_t plus = v.find('+');
        const std::string_view piece = trimSpaces(v.substr(0, plus));
        if (!piece.empty()) f(piece);
        // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
        // forever.
        if (plus == std::string_view::npos) break;
        v.remove_prefix(plus + 1);
    }
}

} // namespace

std::optional<std::string_view> ThingType::firstValue(std::string_view key) const {
    for (const std::string& line : lines) {
        const KeyValue kv = splitLine(line);
        if (equalsNoCase(kv.key, key)) return kv.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> ThingType::lastValue(std::string_view key) const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const KeyValue kv = splitLine(*it);
        if (equalsNoCase(kv.key, key)) return kv.value;
    }
    return std::nullopt;
}

uint32_t classBitsOf(std::string_view value) {
    value = trimSpaces(value);
    if (value.empty() || startsWithNullWord(value)) return 0;
    uint32_t bits = 0;
    forEachPlusPiece(value, [&](std::string_view piece) {
        for (size_t bit = 0; bit < classNames.size(); ++bit) {
            if (equalsNoCase(piece, classNames[bit])) {
                // "FOOD + DOOR" sets bits 4 and 7, giving 0x90.
                bits |= 1u << bit;
                break;
            }
        }
    });
    return bits;
}

uint32_t subclassBitsOf(std::string_view value) {
    value = trimSpaces(value);
    if (value.empty() || startsWithNullWord(value)) return 0;
    uint32_t bits = 0;
    forEachPlusPiece(value, [&](std::string_view piece) {
        for (std::span<const std::string_view> list : subclassNameLists) {
            for (size_t bit = 0; bit < list.size(); ++bit) {
                if (equalsNoCase(piece, list[bit])) {
                    bits |= 1u << bit;
                    // Leaves only the lambda, so later lists are skipped for this piece but the
                    // next piece is still searched. Lists share bit numbers: HELMET and
                    // SMALL_MONSTER are both bit 0.
                    return;
                }
            }
        }
    });
    return bits;
}

uint32_t ThingType::computeClassBits() const {
    const auto v = firstValue("CLASS");
    return v ? classBitsOf(*v) : 0;
}

uint32_t ThingType::computeSubclassBits() const {
    const auto v = firstValue("SUBCLASS");
    return v ? subclassBitsOf(*v) : 0;
}

uint32_t ThingType::computeFlagBits() const {
    const auto v = lastValue("FLAGS");
    if (!v || v->empty()) return 0;
    uint32_t bits = 0;
    std::string_view rest = *v;
    for (;;) {
        // "SHORT + DEAD" is cut into "SHORT", two empty pieces and "DEAD". Empty pieces match no
        // name, so the result is 0x10 | 0x8000 = 0x8010.
        const size_t cut = rest.find_first_of("+ \t");
        const std::string_view piece = rest.substr(0, cut);
        for (size_t bit = 0; bit < flagNames.size(); ++bit) {
            if (piece == flagNames[bit]) bits |= 1u << bit;
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return bits;
}

TypeBits typeBits(const ThingType& type) {
    return {type.computeClassBits(), type.computeSubclassBits(), type.computeFlagBits()};
}

ThingType readThingType(ByteReader& r) {
    ThingType t;
    t.name = readShortString(r);
    for (;;) {
        std::string line = readShortString(r);
        if (line.empty()) return t;
        // key points into line, so line may be moved only after the last comparison.
        const std::string_view key = splitLine(line).key;
        if (equalsNoCase(key, "DRAW")) {
            t.hasDraw = true;
            t.drawName = readShortString(r);
            const uint64_t size = readAlignedCount(r, 1);
            auto data = r.take(static_cast<size_t>(size));
            t.drawData.assign(data.begin(), data.end());
        } else if (equalsNoCase(key, "MENUICON")) {
            t.menuIcon = readImageRef(r);
        } else if (equalsNoCase(key, "PRETTYIMAGE")) {
            t.prettyImage = readImageRef(r);
        } else {
            t.lines.push_back(std::move(line));
        }
    }
}

} // namespace nox::things
