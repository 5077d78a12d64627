// The export folder: chosen, checked against the folders it must stay out of, opened (once, for
// the whole run), cleared of an earlier export's results, marked and given the mod template.
// Everything below it is made, written and removed relative to the open folder
// (nox::Folder), never through a link, and never leaves the export folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/files.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/driver/sink.h"

namespace vd {

inline constexpr const char* kModName = "vardun_skarl";
inline constexpr const char* kExportMarkerName = "vardun_conv_export.txt";
// The beginning of the marker's text; only a regular file that begins so marks an export.
inline constexpr std::string_view kExportMarkerStart = "An export of vardun_conv (";
// The file in the export folder whose lock the run writing into the folder holds.
inline constexpr const char* kExportLockName = "vardun_conv_export.lock";

// The path made absolute and weakly canonical, "\" as separator, UTF-8, ASCII lower-cased,
// trailing separators removed (but never the last character). Never throws for what the
// file system can't resolve: the steps give what they can.
std::string comparablePath(const std::filesystem::path& path);

// True when comparable text a names the folder b or lies below it, compared by whole
// components (so "maps2" is not inside "maps", and everything is inside a root).
bool isInsideText(std::string_view a, std::string_view b);

// The path is the folder or lies below it: by comparablePath text, or because the path or one
// of its existing ancestors is the same file-system object as the folder (aliases such as
// links, junctions and short names).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder);

ModLayout modLayout(const std::filesystem::path& exportFolder, std::string_view modName);

// Copies the mod template into target, leaving out its maps, saves and data folders, the
// generated server/text, server/names and server/creatures folders and .gitignore (compared
// ASCII case-insensitively). Links to folders are not followed; other kinds are passed over.
// Each file is read whole and written by writeTextFile (through a temporary that replaces it), so
// a copy is never part-written, and one that can't be written throws "can't write <copy>: <reason>".
// target lies below within (the export folder held open); the folders down to each file are
// opened relative to it, one name at a time, never through a link (nox::Folder::makeFolder): a
// link or file at one of their names throws.
void copyModFolder(const std::filesystem::path& modTemplate, const std::filesystem::path& target,
                   const nox::Folder& within);

// The marker's time: local time in this form, always 16 characters.
inline constexpr const char* kExportMarkerTimeFormat = "%Y-%m-%d %H:%M";

// The export folder's marker text for the given local time (kExportMarkerTimeFormat).
std::string exportMarkerText(std::string_view date);

// True when the text is what a run killed while writing the marker can leave in the marker's
// temporary: no longer than the marker's text, and each byte that byte of the marker's text,
// with any digit where the time's digits stand. The empty text is one.
bool isMarkerTextBeginning(std::string_view text);

// True when the folder holds the marker: a regular file, not a link, whose text begins with
// kExportMarkerStart.
bool holdsExportMarker(const nox::Folder& folder);
bool holdsExportMarker(const std::filesystem::path& folder);

// The folders the export folder must neither lie in nor hold, in the order they are checked
// (game, stock maps, rules, mod template). Empty paths are left out.
std::vector<FolderRole> exportFolderRoles(const Options& options);

// The export folder of the run: --out made absolute, else a new "export_<date>_<time>" folder
// beside the program ("_2", "_3", ... added while the name is taken).
std::filesystem::path chooseExportFolder(const Options& options, const std::filesystem::path& programDir);

// Refuses (through sink.fail, returning 2) an export folder that lies in or holds one of the
// roles, holds the release folder (when given), overlaps a maps argument, is (or lies below) a
// link to nothing, is a file, or is a non-empty folder without the marker (what a run killed
// before its marker stood leaves, the lock file and the marker's temporary holding a beginning
// of the marker's text (isMarkerTextBeginning), doesn't count; another run's lock held on it makes the refusal the busy one of
// takeExportFolder). Returns 0 when the folder may be used. Touches nothing. For a default
// folder (defaultFolder: no --out), which takeExportFolder makes new, only the path checks
// apply: another run may have made the same name meanwhile, and then the next name is taken.
int checkExportFolder(const std::filesystem::path& exportFolder, const std::vector<FolderRole>& roles,
                      const std::filesystem::path& releaseDir, const std::vector<std::filesystem::path>& mapsArguments,
                      const Sink& sink, bool defaultFolder = false);

// Takes the export folder for the run, after checkExportFolder said 0 and before anything in
// it changes: without --out the folder is made exclusively (when its name was taken meanwhile,
// chooseExportFolder's next free name, and exportFolder is updated); with --out it is made
// when missing. Then it is opened into folder (the --out name followed, once, when it is a link
// the user chose), held until the run ends, and the lock of its kExportLockName file is taken
// into lock. Returns 0, or 2 through sink.fail when another run holds the lock.
int takeExportFolder(std::filesystem::path& exportFolder, const Options& options,
                     const std::filesystem::path& programDir, std::optional<nox::Folder>& folder,
                     std::optional<nox::FileLock>& lock, const Sink& sink);

// Removes an earlier export's results (mods/<mod>, report, REPORT.html, REPORT.txt; a link
// met on the way is removed as a link), sets the result's outputFolder, writes the marker and
// copies the template, all relative to the open export folder (takeExportFolder). Only after
// checkExportFolder said 0. The layout's folder is the open export folder: every folder the
// run makes below it, here and later, is made never through a link.
ModLayout makeExportFolder(const nox::Folder& exportFolder, const std::filesystem::path& modTemplate, const Sink& sink);

} // namespace vd
