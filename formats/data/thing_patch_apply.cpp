/*
 * Applies parsed patch entries to a ThingDb in two passes: NEW blocks first append changed copies
 * of existing types, then plain blocks change types in place, so a plain block can reach a type
 * added anywhere in the same patch. Lines go through ThingType::applyLine, which settles the key's
 * spelling, has checkPatchValue check the value, and edits the type's text lines or its two
 * images. Refusals become problem texts and don't stop the run, though one refused line discards a
 * new type. The database's index and cached bits lag behind while patching, so a final reindex
 * follows if anything changed.
 */
#include "formats/data/thing_patch_apply.h"

#include <span>
#include <unordered_map>
#include <unordered_set>

#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return !text.empty();
}

// Digits of any length against a limit, without overflow: leading zeros go, then the shorter
// text is the smaller number, and texts of one length compare as their bytes.
bool digitsAtMost(std::string_view digits, uint64_t limit) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // "0070000" is cut to "70000", has as many digits as "65535" and compares greater at the first
    // one, so it is over that limit.
    const std::string max = std::to_string(limit);
    if (digits.size() != max.size()) return digits.size() < max.size();
    return digits <= max;
}

// '-'? digits ('.' digits)?, with at least one digit in all.
bool isDecimalNumber(std::string_view text) {
    // ".5", "5." and "-0.5" pass; "-", ".", "+1" and "1e3" don't.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// '-'? and 1 to 10 digits, within [low, high].
bool isWholeNumberWord(std::string_view word, int64_t low, int64_t high) {
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    // Ten digits fit into int64_t with room to spare, so parsing can't overflow. The cap counts
    // leading zeros too: "00000000005" has eleven digits and is refused.
    if (digits.empty() || digits.size() > 10 || !allDigits(digits)) return false;
    const auto value = parseNumber<int64_t>(word);
    return value && *value >= low && *value <= high;
}

bool wholeNumberWords(std::string_view value, size_t count, int64_t low, int64_t high) {
    const auto words = splitWords(value);
    if (words.size() != count) return false;
    for (std::string_view w : words) {
        if (!isWholeNumberWord(w, low, high)) return false;
    }
    return true;
}

bool isExtent(std::string_view value) {
    const auto words = splitWords(value);
    if (words.empty()) return false;
    size_t numbers = 0;
    // The keyword must be in capitals and fixes how many numbers follow: CIRCLE one, BOX two,
    // CENTER none. "BOX 20 30" has three words, one more than its two numbers, and passes.
    if (words[0] == "CIRCLE") {
        numbers = 1;
    } else if (words[0] == "BOX") {
        numbers = 2;
    } else if (words[0] != "CENTER") {
        return false;
    }
    if (words.size() != numbers + 1) return false;
    for (size_t i = 1; i < words.size(); ++i) {
        if (!isDecimalNumber(words[i])) return false;
    }
    return true;
}

bool isDamage(std::string_view value) {
    const auto words = splitWords(value);
    if (words.empty()) return false;
    // The first word is held to letters, digits and '_'; the words after it are accepted as they
    // come.
    for (char c : words[0]) {
        if (!isLetter(c) && !isDigit(c) && c != '_') return false;
    }
    return true;
}

// The name list of a name-valued key; empty for any other key.
std::span<const std::string_view> namesOfKey(std::string_view key) {
    // The subclass lists are joined once, on first use, and the static vector keeps the returned
    // span valid. A SUBCLASS name is thus accepted from any of the lists, whatever the type's
    // class.
    static const std::vector<std::string_view> subclasses = [] {
        std::vector<std::string_view> names;
        for (const auto list : subclassNameLists) names.insert(names.end(), list.begin(), list.end());
        return names;
    }();
    if (key == "CLASS") return classNames;
    if (key == "FLAGS") return flagNames;
    if (key == "MATERIAL") return materialNames;
    if (key == "SUBCLASS") return subclasses;
    return {};
}

// Compares exactly, so the key has to be in the spelling gameKeyName gives.
bool isNameKey(std::string_view key) { return key == "CLASS" || key == "SUBCLASS" || key == "FLAGS" || key == "MATERIAL"; }

bool currentValueHasWord(std::string_view currentValue, std::string_view piece) {
    size_t pos = 0;
    while (pos <= currentValue.size()) {
        const size_t end = currentValue.find_first_of("+ \t", pos);
        const std::string_view word = currentValue.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!word.empty() && equalsNoCase(word, piece)) return true;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return false;
}

std::string checkNames(std::string_view key, std::string& value, std::string_view currentValue) {
    if (value.find_first_of(" \t") != std::string::npos) {
        return "names are joined with '+' and no blanks (the game compares each word whole)";
    }
    // NULL is taken here as the whole value; joined with other names it is looked up like them.
    if (equalsNoCase(value, "NULL")) {
        value = "NULL";
        return {};
    }
    const auto names = namesOfKey(key);
    std::string spelled;
    std::string_view rest = value;
    for (;;) {
        const size_t plus = rest.find('+');
        const std::string_view piece = rest.substr(0, plus);
        std::string_view chosen;
        bool found = false;
        for (std::string_view name : names) {
            if (equalsNoCase(name, piece)) {
                chosen = name;
                found = true;
                break;
            }
        }
        // A name missing from the list is still accepted when the type's present value holds it,
        // so a patch can repeat an unusual name while changing the rest of the value. It keeps the
        // patch's spelling.
        if (!found && currentValueHasWord(currentValue, piece)) {
            chosen = piece;
            found = true;
        }
        if (!found) return "\"" + std::string(piece) + "\" isn't a " + std::string(key) + " name";
        if (!spelled.empty()) spelled += '+';
        spelled += chosen;
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // Assigned after the loop because rest and piece are views into value; a refused value also
    // stays as it was.
    value = std::move(spelled);
    return {};
}

// The text before a stored line's first '=' (the whole line without one), trimmed.
std::string_view ownKey(std::string_view line) { return trimSpaces(line.substr(0, line.find('='))); }

bool isFixedKey(std::string_view key) {
    return equalsNoCase(key, "CLASS") || equalsNoCase(key, "XFER") || equalsNoCase(key, "FLAGS") || equalsNoCase(key, "COLLIDE");
}

struct NoCaseHash {
    // Hash and equality both have to ignore case. If one of them didn't, "Ghost" and "GHOST" could
    // sit in the set side by side.
    size_t operator()(std::string_view text) const { return static_cast<size_t>(hashNoCase(text)); }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return equalsNoCase(a, b); }
};

std::string checkNewTypeName(std::string_view name) {
    if (name.empty() || name.size() > 63) return "a new type's name is 1 to 63 characters";
    if (!isLetter(name.front())) return "a new type's name is letters, digits and '_', starting with a letter";
    for (char c : name) {
        if (!isLetter(c) && !isDigit(c) && c != '_') return "a new type's name is letters, digits and '_', starting with a letter";
    }
    // Matched in any case, as the patch reader matches these words.
    if (equalsNoCase(name, "NEW") || equalsNoCase(name, "LIKE") || equalsNoCase(name, "END")) {
        return "NEW, LIKE and END are the patch's own words";
    }
    return {};
}

using ExactIndex = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

// Exact names to positions (the first type of each name) while a patch is applied: the types
// the database held when it started, through its own index when that is current, and the types
// the patch appends. Neither pass searches the list.
class TypeFinder {
public:
    explicit TypeFinder(const ThingDb& db) : db(db), startCount(db.types.size()) {
        // A stale index may miss types, so the finder builds its own. try_emplace keeps the first
        // type of a name, like reindex.
        if (db.typesIndexed != static_cast<int64_t>(startCount)) {
            built.reserve(startCount);
            for (size_t i = 0; i < startCount; ++i) built.try_emplace(db.types[i].name, i);
            base = &built;
        }
    }

    std::optional<size_t> find(std::string_view name) const {
        if (const auto it = base->find(name); it != base->end()) return it->second;
        if (const auto it = appended.find(name); it != appended.end()) return it->second;
        return std::nullopt;
    }

    void noteAppended(const std::string& name, size_t position) { appended.try_emplace(name, position); }

private:
    // Has to outlive the finder, and no reindex may run while the finder is in use, since base can
    // point at the database's index.
    const ThingDb& db;
    size_t startCount;
    ExactIndex built;
    const ExactIndex* base = &db.typeIndex;
    ExactIndex appended;
};

} // namespace

std::optional<std::string_view> gameKeyName(std::string_view key) {
    if (key.empty()) return std::nullopt;
    for (char c : key) {
        // Leaves out blanks, control characters and bytes above '~', whether char is signed or
        // not: a byte such as 0xE9 is either negative or 233 and fails one of the two tests.
        if (c < '!' || c > '~' || c == '=') return std::nullopt;
    }
    for (std::string_view name : clientThingKeys) {
        if (equalsNoCase(name, key)) return name;
    }
    for (std::string_view name : serverThingKeys) {
        if (equalsNoCase(name, key)) return name;
    }
    return std::nullopt;
}

std::optional<std::string> imageValueText(const ThingType& type, std::string_view key) {
    const bool menuIcon = equalsNoCase(key, "MENUICON");
    if (menuIcon || equalsNoCase(key, "PRETTYIMAGE")) {
        const std::optional<ImageRef>& image = menuIcon ? type.menuIcon : type.prettyImage;
        if (!image) return std::nullopt;
        // A negative index means the image is given by name.
        if (image->index >= 0) return std::to_string(image->index);
        return image->name;
    }
    if (const auto value = type.lastValue(key)) return std::string(*value);
    return std::nullopt;
}

// Returns an empty text when the value is accepted, else the reason. The key has to be in the
// game's spelling, since the rules compare exactly. Checks that hold for all keys come first, then
// the rule of the one key; value may be rewritten for name keys and is otherwise left alone.
std::string checkPatchValue(std::string_view key, std::string& value, std::string_view currentValue) {
    if (value.find('=') != std::string::npos) return "a value can't hold '=' (the game ends it there)";
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '#' && isBlank(value[i - 1])) return "a value can't hold \" #\" (a patch comment starts there)";
    }
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return "a value can't hold control characters";
    }
    const bool nameKey = isNameKey(key);
    if (value.empty() && (nameKey || key == "SPEED" || key == "HEALTH" || key == "WEIGHT" || key == "MASS" || key == "EXPERIENCE")) {
        return "needs a value";
    }
    if (nameKey) return checkNames(key, value, currentValue);

    // 0 means the key has no such limit. HEALTH = 65535 passes and 65536 is refused; "-5" fails
    // because '-' isn't a digit.
    const uint64_t digitsLimit = key == "SPEED" ? 2147483647 : key == "HEALTH" ? 65535 : key == "WEIGHT" ? 255 : 0;
    if (digitsLimit != 0) {
        if (allDigits(value) && digitsAtMost(value, digitsLimit)) return {};
        return format("a whole number from 0 to %llu (the game reads only the digits)", static_cast<unsigned long long>(digitsLimit));
    }
    if (key == "MASS" || key == "EXPERIENCE") return isDecimalNumber(value) ? "" : "a number such as 2 or 0.5";

    // A value has to be exactly count words, each a whole number from low to high: LIGHTDIRECTION
    // = 359 passes, 360 and "90 90" don't.
    struct WordRule {
        std::string_view key;
        size_t count;
        int64_t low;
        int64_t high;
        const char* message;
    };
    static constexpr WordRule wordRules[] = {
        {"SIZE", 2, 0, 65535, "two whole numbers: the width and height (SIZE = 30 30)"},
        {"ZSIZE", 2, -65535, 65535, "two whole numbers: the lowest and highest point (ZSIZE = 0 30)"},
        {"Z", 1, -65535, 65535, "a whole number: how high it's drawn"},
        {"LIGHTCOLOR", 3, 0, 255, "three whole numbers 0-255 (LIGHTCOLOR = 255 128 0)"},
        {"LIGHTDIRECTION", 1, 0, 359, "degrees, a whole number from 0 to 359"},
        {"LIGHTPENUMBRA", 1, 0, 179, "degrees, a whole number from 0 to 179"},
        {"LIFETIME", 1, 0, 2147483647, "a whole number of frames"},
        {"WORTH", 1, 0, 2147483647, "a whole number of gold"},
        {"CARRYCAPACITY", 1, 0, 65535, "a whole number from 0 to 65535"},
    };
    for (const WordRule& rule : wordRules) {
        if (key == rule.key) return wholeNumberWords(value, rule.count, rule.low, rule.high) ? "" : rule.message;
    }
    if (key == "LIGHTINTENSITY") {
        const auto words = splitWords(value);
        return words.size() == 1 && isDecimalNumber(words[0]) ? "" : "a number such as 1 or 0.5";
    }
    if (key == "EXTENT") return isExtent(value) ? "" : "CIRCLE r, BOX w h or CENTER";
    if (key == "DAMAGE") return isDamage(value) ? "" : "a damage function's name (and its numbers)";
    // A key without a rule of its own accepts whatever passed the general checks above.
    return {};
}

// Applies one patch line and returns whether it was applied. The line is a copy because its key
// and value may be respelled on the way. Checks come before the edit, so a refused line leaves the
// type as it was.
bool ThingType::applyLine(ThingPatchLine line, bool isNewType, ThingPatchResult& result, bool allowFixedKeys) {
    std::string place = name + "." + line.key;
    auto refuse = [&](std::string_view message) {
        result.problems.push_back(place + ": " + std::string(message));
        return false;
    };

    bool plainKey = !line.key.empty();
    // gameKeyName makes the same test, but its empty answer doesn't tell an impossible key from an
    // unknown one; the first is refused, the second kept with a warning.
    for (char c : line.key) {
        if (c < '!' || c > '~' || c == '=') plainKey = false;
    }
    if (!plainKey) return refuse("a key is one word of plain letters, without blanks or '='");

    if (const auto spelled = gameKeyName(line.key)) {
        line.key = *spelled;
        place = name + "." + line.key;
    } else {
        result.warnings.push_back(place + ": not a key GAME.EXE reads (the stock game ignores it)");
    }
    const std::string& key = line.key;
    if (key == "DRAW") return refuse("DRAW isn't changed by a patch");
    if (!isNewType && !allowFixedKeys && isFixedKey(key)) {
        return refuse("a type's " + key +
                      " never changes (every player's game and the maps rely on it); a new type chooses its own in its NEW record");
    }
    if (!line.remove) {
        const std::string problem = checkPatchValue(key, line.value, imageValueText(*this, key).value_or(""));
        if (!problem.empty()) return refuse(problem);
    }

    const bool isMenuIcon = equalsNoCase(key, "MENUICON");
    if (isMenuIcon || equalsNoCase(key, "PRETTYIMAGE")) {
        std::optional<ImageRef>& image = isMenuIcon ? menuIcon : prettyImage;
        // For an existing type the icon can be swapped, say from 12 to 40, but whether there is
        // one stays fixed unless allowFixedKeys is set.
        if (isMenuIcon && !isNewType && !allowFixedKeys) {
            if (line.remove && image) return refuse("a type without its MENUICON drops out of saves (can't be taken away)");
            if (!line.remove && !image) return refuse("a type given a MENUICON starts being saved (can't be added)");
        }
        if (line.remove) {
            if (!image) return refuse("the type has no " + key + " to remove");
            image.reset();
        } else {
            const auto index = parseNumber<int32_t>(line.value);
            if (!index || *index < 0) return refuse("an image is a video.bag index");
            image = ImageRef{*index, 0, {}};
        }
    } else if (line.remove) {
        const size_t before = lines.size();
        std::erase_if(lines, [&](const std::string& stored) { return equalsNoCase(ownKey(stored), key); });
        if (lines.size() == before) return refuse("the type has no " + key + " to remove");
    } else {
        const std::string newLine = line.hasEquals ? key + " = " + line.value : key;
        if (newLine.size() > 255) return refuse("longer than thing.bin's 255 bytes a line");
        bool matched = false;
        for (std::string& stored : lines) {
            const std::string_view storedKey = ownKey(stored);
            if (!equalsNoCase(storedKey, key)) continue;
            // All lines of the key are set, each in its own spelling: "speed = 3" becomes "speed =
            // 5". The new text is complete before the assignment, which matters because storedKey
            // is a view into stored.
            stored = line.hasEquals ? std::string(storedKey) + " = " + line.value : std::string(storedKey);
            matched = true;
        }
        if (!matched) lines.push_back(newLine);
    }
    result.changes.push_back(place);
    return true;
}

ThingPatchResult applyThingPatch(ThingDb& db, const std::vector<ThingPatchEntry>& entries, bool allowFixedKeys) {
    ThingPatchResult result;
    TypeFinder types(db);
    // New names are compared without case, while LIKE and plain blocks need the exact spelling:
    // with Ghost as the one type of that name, NEW GHOST is refused and LIKE GHOST finds nothing.
    std::unordered_set<std::string, NoCaseHash, NoCaseEqual> namesInUse;
    bool namesFilled = false;
    bool anyAdded = false;

    for (const ThingPatchEntry& entry : entries) {
        if (entry.like.empty()) continue;
        const std::string label = "NEW " + entry.name + ": ";
        if (const std::string problem = checkNewTypeName(entry.name); !problem.empty()) {
            result.problems.push_back(label + problem);
            continue;
        }
        if (!namesFilled) {
            namesInUse.reserve(db.types.size());
            for (const ThingType& t : db.types) namesInUse.insert(t.name);
            namesFilled = true;
        }
        if (namesInUse.contains(entry.name)) {
            result.problems.push_back(label + "thing.bin has a type of that name already");
            continue;
        }
        // Finds types added earlier in the patch too, but not later ones.
        const auto like = types.find(entry.like);
        if (!like) {
            result.problems.push_back(label + "thing.bin has no type " + entry.like + " to make it like");
            continue;
        }
        if (db.types.size() >= kMaxThingTypes) {
            result.problems.push_back(format("NEW %s: thing.bin can't have more than %zu types", entry.name.c_str(), kMaxThingTypes));
            continue;
        }
        // The copy is taken before the second pass, so a new type doesn't take over what a plain
        // block of the same patch changes in its model.
        ThingType type = db.types[*like];
        type.name = entry.name;
        type.bitsCached = false;
        const size_t changesBefore = result.changes.size();
        bool allApplied = true;
        // applyLine stands left of &&, so the remaining lines still run after a refusal and report
        // their own problems.
        for (const ThingPatchLine& line : entry.lines) allApplied = type.applyLine(line, true, result, allowFixedKeys) && allApplied;
        // Drops the change notes of this block; a new type is reported through added. Problems and
        // warnings stay.
        result.changes.resize(changesBefore);
        if (!allApplied) continue;
        // The size before push_back is the position the type is about to get.
        types.noteAppended(type.name, db.types.size());
        namesInUse.insert(type.name);
        result.added.push_back(type.name);
        db.types.push_back(std::move(type));
        anyAdded = true;
    }
    // The second pass finds the new types through the finder; the one reindex at the end leaves
    // the database as a reindex after each pass would.

    bool anyChanged = false;
    for (const ThingPatchEntry& entry : entries) {
        if (!entry.like.empty()) continue;
        const auto found = types.find(entry.name);
        if (!found) {
            result.problems.push_back(entry.name + ": thing.bin has no such type (a new one is added with NEW " + entry.name + " LIKE <type>)");
            continue;
        }
        // The reference holds because this pass appends nothing. Lines stand by themselves here: a
        // refused one doesn't undo the others of its block.
        ThingType& type = db.types[*found];
        for (const ThingPatchLine& line : entry.lines) anyChanged = type.applyLine(line, false, result, allowFixedKeys) || anyChanged;
    }
    if (anyChanged || anyAdded) db.reindex();
    return result;
}

} // namespace nox::things
