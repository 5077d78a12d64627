// The content catalogue: every object type of thing.bin sorted into a folder of a browsing tree
// ("Monsters/Undead", "Weapons/Swords", "Decorations/Other", "Hidden/Effects"...) and given a
// display name from the string table. The value sets describe thing types by it and count the
// types of each class bit over it; it lives only while they are built.
//
// Nothing here throws for bad data: a value that does not read is taken as absent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/text_catalog.h"

namespace nox {
class StringTable;
}
namespace nox::things {
struct ThingDb;
struct ThingType;
struct ModifierDb;
}

namespace nox::script {

struct ContentEntry {
    std::uint64_t typeIndex = 0;  // position in the thing.bin type list
    std::string name;
    std::string displayName;  // empty until fillDisplayNames
    std::string folder;       // folder names joined by "/"
    std::uint32_t classBits = 0;
    std::vector<std::string> subclasses;  // upper-case SUBCLASS words, "NULL" dropped
    std::string xfer;  // the last XFER value, "DefaultXfer" without one
    bool inMenu = false;  // a MENUICON by image index (not -1)
};

struct ContentCatalog {
    std::vector<ContentEntry> entries;  // thing.bin order
    // Every folder of the entries and all its ancestors, once each, in folderLess order.
    std::vector<std::string> folders;
    // Parallel to folders: the display name of each folder's last name.
    std::vector<std::string> folderNames;
};

struct DecorationGroup {
    std::string_view folder;  // under "Decorations"
    std::span<const std::string_view> keywords;
};

// The tables the folders come from: the 22 top folders in browsing order, the 77 folder names
// (catalogue key and English text) and the 19 decoration groups in match order.
std::span<const std::string_view> topFolders();
std::span<const TextRow> contentFolderNames();
std::span<const DecorationGroup> decorationGroups();

// The SUBCLASS words of the first SUBCLASS line, split at '+', blank, TAB and '|', upper-cased,
// empty pieces and "NULL" dropped.
std::vector<std::string> subclassWords(const things::ThingType& type);

// The folder of a type shown in the menu, by the first rule that applies.
std::string contentFolder(const things::ThingType& type);
// The folder of a type not in the menu, by its class bits: "Hidden/...".
std::string hiddenFolder(std::uint32_t classBits);

// The folder order: by top folder, a folder before its sub-folders, "Other" after its siblings,
// the rest bytewise. A strict weak order (equal paths are not less).
bool folderLess(std::string_view a, std::string_view b);

// The catalogue of db's object types, display names empty.
ContentCatalog buildContentCatalog(const things::ThingDb& db);

// Sets each entry's display name: a weapon's or armour's modifier.bin description text, else
// the text of its PRETTYNAME label (or of "thing.db:<name>PrettyName" when it has weight),
// else for a monster the text of "creature:<name>". Empty without a string table.
void fillDisplayNames(ContentCatalog& catalog, const things::ThingDb& db,
                      const StringTable* strings, const things::ModifierDb* modifiers);

} // namespace nox::script
