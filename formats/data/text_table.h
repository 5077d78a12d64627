// The four enciphered text data files (gamedata.bin, monster.bin, soundset.bin, modifier.bin)
// and their .patch texts as layout-preserving documents: the whole deciphered text held byte
// for byte, with an index of records and entries whose positions are byte offsets into it.
//
// Every edit changes `text` and then rebuilds the index, so the bytes an edit does not touch
// (comments, blank lines, spacing, line ends, the trailing zero bytes) stay as they were. The
// edits and patches are in text_patch.h; the databases the converter reads values from are
// separate parsers (gamedata_db.h, monster_db.h, soundset_db.h, modifier_db.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/data/text_kind.h"

namespace nox::things {

// Entry variants: the game mode a line applies to (a plain line applies to both).
inline constexpr uint8_t kVariantPlain = 0;
inline constexpr uint8_t kVariantSolo = 1;
inline constexpr uint8_t kVariantArena = 2;

// modifier.bin's sections, in file order of the game's own file.
inline constexpr std::array<std::string_view, 5> modifierSections = {
    "WEAPON_DEFINITIONS", "ARMOR_DEFINITIONS", "EFFECTIVENESS", "MATERIAL", "ENCHANTMENT"};

// The keys the game reads in a monster.bin record (compared ignoring ASCII letter case).
inline constexpr std::array<std::string_view, 29> monsterKeys = {
    "EXPERIENCE", "HEALTH", "QUESTHEALTH", "SPEED", "RUN_MULTIPLIER", "RETREAT_RATIO",
    "RESUME_RATIO", "STATUS", "MOVE_SOUND_FRAME_A", "MOVE_SOUND_FRAME_B", "FLEE_RANGE",
    "MELEE_ATTACK_DAMAGE", "MELEE_ATTACK_DAMAGE_TYPE", "MELEE_ATTACK_IMPACT", "MELEE_ATTACK_RANGE",
    "MELEE_ATTACK_FRAME", "MELEE_ATTACK_MIN_DELAY", "MELEE_ATTACK_MAX_DELAY",
    "MELEE_ATTACK_POISON_CHANCE", "MELEE_ATTACK_POISON_STRENGTH", "MELEE_ATTACK_POISON_MAX",
    "MISSILE_NAME", "MISSILE_ATTACK_RANGE", "MISSILE_ATTACK_FRAME", "MISSILE_ATTACK_MIN_DELAY",
    "MISSILE_ATTACK_MAX_DELAY", "MELEE_STRIKE_FUNCTION", "DIE_FUNCTION", "DEAD_FUNCTION"};

// The keys of a soundset.bin record (exact case). The sound set database numbers them 1 to 18
// in this order; the order is frozen.
inline constexpr std::array<std::string_view, 18> soundsetKeys = {
    "LISTEN_SOUND", "TAUNT_SOUND", "THREATEN_SOUND", "IDLE_SOUND", "ENGAGE_SOUND",
    "MELEE_ATTACK_INIT_SOUND", "MELEE_ATTACK_SOUND", "MELEE_ATTACK_HITTING_SOUND",
    "MELEE_ATTACK_MISSING_SOUND", "MISSILE_ATTACK_INIT_SOUND", "MISSILE_ATTACK_SOUND",
    "FLEE_SOUND", "RETREAT_SOUND", "SPELL_INIT_SOUND", "DIE_SOUND", "INJURED_SOUND",
    "RECOGNIZE_SOUND", "MOVE_SOUND"};

class TextTable {
public:
    struct Entry {
        uint8_t variant = kVariantPlain;
        std::string key;    // as written; in a patch a leading '-' marks a removal
        std::string value;  // as the kind's grammar reads it
        size_t start = 0;   // gamedata.bin: the first SOLO/ARENA word when there is one
        size_t end = 0;     // past the ';' (gamedata, modifier) or the value word (monster, soundset)
        size_t prefixStart = 0;  // monster.bin: the SOLO/ARENA word that gave the variant
        size_t prefixEnd = 0;
        size_t valueStart = 0;  // an edit of the value replaces exactly this range
        size_t valueEnd = 0;

        bool operator==(const Entry&) const = default;
    };

    struct Record {
        std::string name;
        std::string section;  // modifier.bin: the section the record stands in
        std::string like;     // modifier.bin patch: NEW name LIKE <like>
        size_t nameStart = 0;
        size_t nameEnd = 0;
        size_t start = 0;         // equal to nameStart
        size_t end = 0;           // past the closing END; contentEnd while there is none
        size_t endLineStart = 0;  // start of the END's line; contentEnd while there is none
        std::vector<Entry> entries;

        // The entry that governs a key in one game mode: the last whose key equals `key`
        // ignoring ASCII letter case and whose variant is plain or `variant`.
        std::optional<size_t> lastEntryFor(std::string_view key, uint8_t variant) const;

        bool operator==(const Record&) const = default;
    };

    TextKind kind = TextKind::Gamedata;
    std::string text;
    std::vector<Record> records;  // text order; rebuilt from text by parse
    size_t contentEnd = 0;        // text's length less its trailing zero bytes
    bool crlf = false;            // the text holds CR LF somewhere: written line breaks are CR LF
    bool dirty = false;           // set by every edit that changes text
    bool patch = false;           // made by readTextPatch: changes the soundset and modifier grammars

    TextTable() = default;
    // A document over deciphered text (not a patch). Throws FormatError for a modifier.bin
    // text that breaks its grammar.
    TextTable(TextKind kind, std::string text);

    // Rebuilds contentEnd and records from text. Throws FormatError ("modifier.bin line N:
    // unknown section" or "...: expected KEY = value") for a modifier.bin text only.
    void parse();

    // The record a patch record addresses (by kind: gamedata.bin record 0; monster.bin the first
    // of the name ignoring case; soundset.bin the last of the exact name; modifier.bin the first
    // of the exact name, in `section` when it is not empty).
    std::optional<size_t> findRecord(std::string_view name, std::string_view section) const;
    // Whether the game reads this key in a record of this kind (and, for modifier.bin, section:
    // a key some record of the section's family already has).
    bool isKnownKey(std::string_view section, std::string_view key) const;

    // Edits (text_patch.cpp). Each takes a record's index; each that changes text sets dirty
    // and rebuilds the index, so positions and entry indexes taken before are stale after it.
    // Sets a key to a value, normalised first; false when the record is out of range or the
    // value normalises to nothing.
    bool setKey(size_t record, std::string_view key, uint8_t variant, std::string_view value);
    // Sets the line of one variant to an already normalised value.
    void setKeyVariant(size_t record, std::string_view key, uint8_t variant, std::string_view value);
    // Removes the lines of a key with exactly this variant; the number of lines removed.
    size_t removeKey(size_t record, std::string_view key, uint8_t variant);
    void insertEntryLine(size_t record, size_t position, uint8_t variant, std::string_view key,
                         std::string_view value);
    // One line in the style of the record's last line, with its line break.
    std::string formatEntryLine(size_t record, uint8_t variant, std::string_view key,
                                std::string_view value) const;
    // Appends a record's text at contentEnd.
    void appendRecordText(std::string_view recordText);
    // Adds a modifier.bin record to a section; the index of the last record afterwards.
    size_t appendToSection(std::string_view section, std::string_view recordText);

    // Moves whenever a record's name or section changes or records are added, dropped or
    // renumbered (by parse or by an edit's re-read); an index of the records taken at one value
    // holds while the value stays.
    uint64_t recordsGeneration() const { return recordsGeneration_; }

    // CR LF or LF, as the table writes line breaks.
    std::string_view lineBreak() const { return crlf ? std::string_view("\r\n") : std::string_view("\n"); }

private:
    friend class TextGrammar;
    friend class TextTableEditSession;

    // What the monster.bin grammar carries from one record into the next: a SOLO or ARENA word
    // still governs the keys on its own line, even across an END.
    struct CarriedVariant {
        uint8_t variant = kVariantPlain;  // plain: nothing carried
        size_t prefixStart = 0;
        size_t prefixEnd = 0;
        size_t lineEnd = 0;
        bool operator==(const CarriedVariant&) const = default;
    };

    // Positions settled lazily while a patch is applied (TextTableEditSession): a Fenwick tree
    // over the records whose prefix sum at a record is the shift its positions still lack.
    struct PendingShifts {
        bool active = false;
        std::vector<std::ptrdiff_t> tree;
    };

    // Where a line goes that must stand before the record's END: the END line's start, or the
    // END word itself when keys share its line.
    size_t beforeEnd(const Record& r) const;
    // Brings a record's positions up to date (a no-op outside a patch session).
    Record& addressed(size_t record);
    // addressed(), and inside a modifier.bin patch session also the text up to the start of the
    // record after the next one (the whole text for the last two), which is all that an edit of
    // the record and its re-read look at; the text beyond stays held.
    Record& opened(size_t record);
    // Puts the held text back (the text is whole again).
    void releaseHeld();
    // Rebuilds the index after text[pos, pos + oldLength) became newLength bytes inside or
    // after `record`: a full parse, or inside a patch session a re-read of the edited part.
    void afterEdit(size_t record, size_t pos, size_t oldLength, size_t newLength);
    // Replaces text[pos, pos + oldLength) with `with`, sets dirty and rebuilds the index.
    void replaceText(size_t record, size_t pos, size_t oldLength, std::string_view with);

    // modifier.bin: how many entries of the records of each family hold each key (the family's
    // number, then the key), for isKnownKey. Rebuilt by parse; an edit's re-read takes out the
    // records it replaces and counts the ones it reads.
    void countKeys(const Record& r, bool add);

    std::vector<CarriedVariant> carried_;  // monster.bin: per record, at its name
    PendingShifts pending_;
    // Inside a modifier.bin patch session, the end of the text behind the records being edited
    // waits here (from heldStart_ on), so that an edit moves only the bytes up to there and a
    // patch over the records in order costs the text's length, not that for each line. Every
    // position in the index counts the held bytes as if they followed `text`.
    std::string held_;
    size_t heldStart_ = 0;
    uint64_t recordsGeneration_ = 0;
    std::unordered_map<std::string, size_t> keyCounts_;
};

// Reads an enciphered data file: the bytes beyond the last whole 8-byte block are dropped, the
// rest deciphered with the kind's key; the whole text, trailing zero bytes included, is kept.
TextTable readTextTable(TextKind kind, std::span<const uint8_t> fileBytes);
// The same over bytes the table takes, deciphered in place: the text is held once.
TextTable readTextTable(TextKind kind, std::string fileBytes);

// "EFFECTIVENESS", "MATERIAL" or "ENCHANTMENT" exactly: the sections that share one-byte ids.
bool isModifierSection(std::string_view section);

// Just past the first LF at or after pos; text's length when there is none.
size_t nextLineStart(const std::string& text, size_t pos);

// soundset.bin's words: the next word that a blank or a zero byte ends, "//" comments skipped to
// the line's end; none when the text's end cuts a word off. pos moves past what was read.
std::optional<std::string_view> soundsetWord(std::string_view text, size_t& pos);

} // namespace nox::things
