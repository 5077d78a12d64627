// The comparison of a release's own thing.bin and modifier.bin with the game folder's, once per
// run: the differing records, the patches that carry them (checked by applying them over the
// game folder's files) and what they can't carry. Both folders are only read.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/game_keys.h"
#include "formats/data/modifier_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// extraModifierPatch is the rules folder's modifiers.patch text (empty when none); it is appended
// to the modifier patch. Problems go into the result; only a file-system error while asking
// whether the release's thing.bin or modifier.bin is a regular file passes on.
DataDiff compareReleaseData(const std::filesystem::path& releaseFolder, const std::filesystem::path& gameFolder,
                            std::string_view extraModifierPatch);

// The file deciphered with the key of its kind, a tail of 1 to 7 bytes dropped. Throws the file
// reader's and the cipher's errors.
std::string decipherDataFile(const std::filesystem::path& path, nox::GameFileKind kind);

// The not-carried texts by the record labels they begin with. A text is about a record when it
// begins with the record's label followed by ":", "." or " (" (the separators the refusals put
// after it): a bare prefix would let "THNG FooBar" explain "THNG Foo".
class NotCarriedIndex {
public:
    explicit NotCarriedIndex(std::vector<std::string> texts);
    bool explains(std::string_view label) const;

private:
    std::vector<std::string> sorted;
};

// The proof of a modifier patch: the game's deciphered modifier.bin with the patch applied (the
// text-patch applier, new entries allowed) must read, through the game's modifier.bin reader, as
// the release's text does. Entries are matched by section and key (the name, "<name>#<n>" for the
// n-th of a name in its section) and compared field by field, all but the id (ids follow places,
// which a patch can't carry). One text per entry that differs and that no not-carried text
// explains: "modifier.bin <section> <key>: the patched modifier.bin still differs from the
// release's (<what differs>)". An empty patch compares the game's text itself. Throws a runtime
// error with the applier's first problem when the patch doesn't apply, and the reader's format
// error when a text can't be read.
std::vector<std::string> checkModifierPatch(std::string_view gameText, std::string_view patch, std::string_view releaseText,
                                            const NotCarriedIndex& notCarried);
// Its second half: the patched database against the release's.
std::vector<std::string> compareModifierEntries(const nox::things::ModifierDb& patched,
                                                const nox::things::ModifierDb& release, const NotCarriedIndex& notCarried);

// Sets each record's namedByMaps: whether names (lower-cased) holds its key, up to the first
// '#', lower-cased (ASCII).
void markNamedRecords(DataDiff& diff, const std::set<std::string>& names);

} // namespace vd
