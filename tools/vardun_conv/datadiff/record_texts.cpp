/*
 * Turns records of thing.bin into lists of text lines, one function per record kind. Most of these
 * functions are plain tables that pass each field through the number, list and picture helpers and
 * then through line(). thingTypeText works differently: its input is raw text, so it groups lines
 * by key before it adds the typed fields. No state is kept between calls, so the same record gives
 * the same lines each time, which a comparison by text needs.
 */
#include "tools/vardun_conv/datadiff/record_texts.h"

#include <map>

#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"
#include "formats/map/editable_map.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace {

using nox::things::ImageRef;

// num and unum are kept apart so that each field prints with its own signedness: -1 passed to unum
// would come out as 18446744073709551615, and a value above the signed 64-bit range would come out
// negative from num.
std::string num(int64_t v) { return std::to_string(v); }
std::string unum(uint64_t v) { return std::to_string(v); }

// A flag, not a test for an empty out, decides on the separator, so an empty first name still
// counts as an item: the names "" and "A" give " A", while "A" alone gives "A".
template <class List>
std::string joinNames(const List& names) {
    std::string out;
    bool first = true;
    for (const auto& name : names) {
        if (!first) out += ' ';
        first = false;
        out += name;
    }
    return out;
}

// A value that is present but zero prints "0", so it stays distinct from a missing one.
template <class T>
std::string optionalNumber(const std::optional<T>& v) {
    return v ? num(*v) : std::string("-");
}

// The three characters between key and value are what normalisedLine and keyAndValue in
// section_diff.cpp search for to split the line again, so the separator can't be changed here
// alone.
std::string line(std::string_view key, std::string_view value) {
    std::string out;
    out.reserve(key.size() + 3 + value.size());
    out += key;
    out += " = ";
    out += value;
    return out;
}

} // namespace

// With an index of 0 or more the name and its byte are left out, so they can't cause a difference.
// The quotes keep the two forms apart: index 12 prints 12, a picture named 12 with byte 0 prints
// "12"/0.
std::string pictureRefText(const ImageRef& ref) {
    if (ref.index >= 0) return num(ref.index);
    return "\"" + ref.name + "\"/" + unum(ref.nameByte);
}

std::string pictureListText(std::span<const ImageRef> refs) {
    std::string out;
    for (size_t i = 0; i < refs.size(); ++i) {
        if (i > 0) out += ' ';
        out += pictureRefText(refs[i]);
    }
    return out;
}

std::vector<std::string> floorText(const nox::things::FloorRecord& f) {
    return {
        line("MINIMAPCOLOR", unum(f.minimapColor[0]) + " " + unum(f.minimapColor[1]) + " " + unum(f.minimapColor[2])),
        line("MATERIAL", unum(f.material)),
        line("FLAGS", unum(f.flags)),
        line("UNUSED", unum(f.unused)),
        line("SIZE", unum(f.sizeX) + "x" + unum(f.sizeY)),
        line("FRAMES", unum(f.frameCount) + " delay " + unum(f.delay)),
        line("IMAGES", pictureListText(f.images)),
    };
}

std::vector<std::string> edgeText(const nox::things::EdgeRecord& e) {
    return {
        line("MATERIAL", unum(e.material)),
        line("FLAGS", unum(e.flags)),
        line("UNUSED", unum(e.unused)),
        line("FRAMES", unum(e.frameCount) + " delay " + unum(e.delay)),
        line("UNKNOWN", unum(e.unknown)),
        line("SIZE", unum(e.sizeX) + "x" + unum(e.sizeY)),
        line("IMAGES", pictureListText(e.images)),
    };
}

std::vector<std::string> wallText(const nox::things::WallRecord& w) {
    std::vector<std::string> out = {
        line("FLAGS", unum(w.flags)),
        line("MATERIAL", num(w.material)),
        line("UNUSED", num(w.unused) + " " + unum(w.unusedByte)),
        line("HEALTH", unum(w.health)),
        line("OPENSOUND", w.openSound),
        line("CLOSESOUND", w.closeSound),
        line("BREAKSOUND", w.breakSound),
        line("RANDOMVARIATIONS", unum(w.variations)),
        line("DEBRIS", joinNames(w.debris)),
    };
    // Each direction gets a line even when it has no images, so the number after DIRECTION is its
    // place in the record.
    for (size_t d = 0; d < w.directions.size(); ++d) {
        std::string value;
        // Declared outside both loops because the elements' images are joined into one list: the
        // blank must also appear between the last image of one element and the first of the next.
        // An image at -3, 5 with index 40 adds "-3,5:40".
        bool first = true;
        for (const auto& element : w.directions[d]) {
            for (const auto& image : element) {
                if (!first) value += ' ';
                first = false;
                value += num(image.offsetX) + "," + num(image.offsetY) + ":" + pictureRefText(image.image);
            }
        }
        out.push_back(line("DIRECTION" + unum(d), value));
    }
    return out;
}

std::vector<std::string> audioText(const nox::things::AudioRecord& a) {
    return {
        line("HEARING", num(a.hearing)),
        line("VOLUME", unum(a.volume)),
        line("RANGE", num(a.range)),
        line("MAXINSTANCES", num(a.mostInstances)),
        line("PITCH", num(a.pitch[0]) + " " + num(a.pitch[1])),
        line("PRIORITY", num(a.priority)),
        line("FILES", joinNames(a.files)),
    };
}

// A missing pair or list prints as a single "-", while a list that is present but empty prints an
// empty value, so the two cases compare as different.
std::vector<std::string> audioEventText(const nox::things::AudioEventRecord& e) {
    return {
        line("PRIORITY", optionalNumber(e.priority)),
        line("FLAGS", optionalNumber(e.flags)),
        line("VOLUME", optionalNumber(e.volume)),
        line("MAXINSTANCES", optionalNumber(e.mostInstances)),
        line("LOOPS", optionalNumber(e.loops)),
        line("PITCH", e.pitch ? num((*e.pitch)[0]) + " " + num((*e.pitch)[1]) : std::string("-")),
        line("FILES", e.files ? joinNames(*e.files) : std::string("-")),
        line("DELAY", e.delay ? unum((*e.delay)[0]) + " " + unum((*e.delay)[1]) : std::string("-")),
        line("RANGE", optionalNumber(e.range)),
        line("HEARING", optionalNumber(e.hearing)),
    };
}

// The phonemes are joined here because each must first become decimal digits; joinNames appends
// its items as they are.
std::vector<std::string> spellText(const nox::things::SpellRecord& s) {
    std::string phonemes;
    for (size_t i = 0; i < s.phonemes.size(); ++i) {
        if (i > 0) phonemes += ' ';
        phonemes += unum(s.phonemes[i]);
    }
    return {
        line("MANACOST", unum(s.manaCost)),
        line("PRICE", unum(s.price)),
        line("PHONEMES", phonemes),
        line("ICON", pictureRefText(s.icon)),
        line("ICONENABLED", pictureRefText(s.enabledIcon)),
        line("FLAGS", unum(s.flags)),
        line("TITLE", s.title),
        line("DESCRIPTION", s.description),
        line("CASTSOUND", s.castSound),
        line("ONSOUND", s.onSound),
        line("OFFSOUND", s.offSound),
    };
}

std::vector<std::string> abilityText(const nox::things::AbilityRecord& a) {
    return {
        line("UNKNOWN", unum(a.unknown)),
        line("ICONS", pictureListText(a.images)),
        line("TITLE", a.title),
        line("DESCRIPTION", a.tooltip),
        line("SOUNDS", joinNames(a.sounds)),
    };
}

// The IMAGE line is there for every record, but the ANIMATION line only when the record has one,
// so a gained animation shows up as an added line.
std::vector<std::string> imageText(const nox::things::ImageRecord& image) {
    std::vector<std::string> out;
    out.push_back(line("IMAGE", image.image ? pictureRefText(*image.image) : std::string("-")));
    if (image.animation) {
        const auto& a = *image.animation;
        out.push_back(line("ANIMATION", unum(a.unknown) + " " + a.modeName + " " + pictureListText(a.frames)));
    }
    return out;
}

std::uint64_t drawFingerprint(std::span<const std::uint8_t> data) {
    uint64_t h = nox::map::kContentHashBasis;
    // The byte is mixed in before the multiplication, as FNV-1a requires; the product wraps modulo
    // 2^64, which is well defined for unsigned numbers. Empty data gives the basis itself.
    for (uint8_t b : data) h = (h ^ b) * nox::things::kFnvPrime;
    return h;
}

bool gameReadsFirstLine(std::string_view key) {
    return nox::things::equalsNoCase(key, "CLASS") || nox::things::equalsNoCase(key, "SUBCLASS");
}

std::string_view thingLineText(std::string_view text) { return nox::things::trimSpaces(text); }

std::vector<std::string> thingTypeText(const nox::things::ThingType& type) {
    std::vector<std::string> out;
    // Lower-cased key -> its line's place in out.
    std::map<std::string, size_t, std::less<>> places;
    for (const std::string& raw : type.lines) {
        const size_t eq = raw.find('=');
        std::string text;
        std::string_view key;
        if (eq == std::string::npos) {
            text = std::string(thingLineText(raw));
            // Here key views text itself, so it is valid only until text is moved into out; the
            // lookup and the first-line test below both read it before that.
            key = text;
        } else {
            key = thingLineText(std::string_view(raw).substr(0, eq));
            text = line(key, thingLineText(std::string_view(raw).substr(eq + 1)));
        }
        // out.size() is the right place for a new key because each new key adds exactly one line.
        // The lines CLASS=A, SIZE=1, class=B, size=2 give "CLASS = A" and "size = 2": the later
        // size line replaces the earlier one whole, with its own spelling of the key.
        auto [it, fresh] = places.try_emplace(toLower(key), out.size());
        if (fresh) {
            out.push_back(std::move(text));
        } else if (!gameReadsFirstLine(key)) {
            out[it->second] = std::move(text);
        }
    }
    // The flag decides, not the length of the data, so a type whose draw data is empty still shows
    // its draw name with 0 bytes. The fingerprint reveals changed bytes when name and length are
    // the same.
    if (type.hasDraw) {
        out.push_back(line("DRAW", type.drawName + " (" +
                                       nox::format("%zu bytes, %016llx", type.drawData.size(),
                                                   static_cast<unsigned long long>(drawFingerprint(type.drawData))) +
                                       ")"));
    }
    if (type.menuIcon) out.push_back(line("MENUICON", pictureRefText(*type.menuIcon)));
    if (type.prettyImage) out.push_back(line("PRETTYIMAGE", pictureRefText(*type.prettyImage)));
    return out;
}

} // namespace vd
