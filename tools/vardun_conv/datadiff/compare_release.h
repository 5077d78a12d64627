// The comparison of a release's own thing.bin and modifier.bin with the game folder's, once per
// run: the differing records, the patches that carry them (checked by applying them over the
// game folder's files) and what they can't carry. Both folders are only read.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/game_keys.h"
#include "formats/data/modifier_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"
#include "tools/vardun_conv/datadiff/data_patches.h"

namespace vd {

// extraModifierPatch is the rules folder's modifiers.patch text (empty when none); it is appended
// to the modifier patch. Problems go into the result; only a file-system error while asking
// whether the release's thing.bin or modifier.bin is a regular file passes on.
DataDiff compareReleaseData(const std::filesystem::path& releaseFolder, const std::filesystem::path& gameFolder,
                            std::string_view extraModifierPatch);

// The file deciphered with the key of its kind, a tail of 1 to 7 bytes dropped. Throws the file
// reader's and the cipher's errors.
std::string decipherDataFile(const std::filesystem::path& path, nox::GameFileKind kind);

// The not-carried texts' scopes by the labels of their records. A text explains only the record
// it was made for: a whole record, some of its keys, or its number.
class NotCarriedIndex {
public:
    explicit NotCarriedIndex(const std::vector<NotCarriedScope>& scopes);
    // Whether a text is about the record as a whole.
    bool explainsRecord(std::string_view label) const;
    // Whether a text is about the record's number (its place or id), or about the whole record.
    bool explainsNumber(std::string_view label) const;
    // Whether a text is about that key of the record (exact, or ignoring ASCII letter case), or
    // about the whole record.
    bool explainsKey(std::string_view label, std::string_view key, bool anyCase = false) const;
    // The keys of the record that texts are about.
    const std::set<std::string, std::less<>>& keysOf(std::string_view label) const;

private:
    struct Scopes {
        bool record = false;
        bool number = false;
        std::set<std::string, std::less<>> keys;
        std::set<std::string, std::less<>> lowerKeys;
    };
    const Scopes* find(std::string_view label) const;
    std::map<std::string, Scopes, std::less<>> byLabel;
};

// The proof of a modifier patch: the game's deciphered modifier.bin with the patch applied (the
// text-patch applier, new entries allowed) must read, through the game's modifier.bin reader, as
// the release's text does. Entries are matched by section and key (keyOfName: the name and the
// entry's count among that name's in its section) and compared field by field, the id too (a
// patch can't change ids, so a text about the entry's number must name each change). One text
// per entry that differs in a field that no not-carried text explains (one about the whole
// entry, or about a key the game reads the field from): "modifier.bin <section> <key>: the
// patched modifier.bin still differs from the release's (<the fields that differ>)". An empty
// patch compares the game's text itself. Throws a runtime error with the applier's first
// problem when the patch doesn't apply, and the reader's format error when a text can't be read.
std::vector<std::string> checkModifierPatch(std::string gameText, std::string_view patch, std::string_view releaseText,
                                            const NotCarriedIndex& notCarried);
// The same with the release's text read only once the patched text is parsed and freed, so that
// one parsed copy of each text is held at a time.
std::vector<std::string> checkModifierPatch(std::string gameText, std::string_view patch,
                                            const std::function<std::string()>& releaseText,
                                            const NotCarriedIndex& notCarried);
// Its second half: the patched database against the release's.
std::vector<std::string> compareModifierEntries(const nox::things::ModifierDb& patched,
                                                const nox::things::ModifierDb& release, const NotCarriedIndex& notCarried);

// Gives the pages of what a step freed back to the system before the next step: the large texts
// and tables the steps make, once freed, would otherwise stay with the process (glibc's allocator
// takes a block of the size of one it freed from its heap rather than from the system, and keeps
// it).
void returnFreedMemory();

// Sets each record's namedByMaps: whether names (lower-cased) holds the name of its key
// (nameOfKey), lower-cased (ASCII).
void markNamedRecords(DataDiff& diff, const std::set<std::string>& names);

} // namespace vd
