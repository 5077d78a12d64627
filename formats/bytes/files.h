// Whole-file input and output, folders held open for what is written below them, and
// case-insensitive path look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes/text.h"

namespace nox {

// Reads a whole file, opened shared so that other programs may hold it open. Throws
// std::system_error (generic category) "cannot open <path>" / "cannot read <path>".
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes. Throws std::system_error
// "cannot create <path>" / "cannot write <path>".
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writes the bytes to the temporary <target><tmpSuffix> of the target's folder and renames it
// over the target in one step: Folder::open of the target's folder (links in that path are
// followed: the caller chose it), then Folder::replaceFile. For files outside an export (a
// list at a place the user chose, the window's settings).
void replaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, std::string_view tmpSuffix);

// One target of a set of files that are replaced together: a name in the set's folder.
struct FileReplacement {
    std::filesystem::path target;
    std::span<const uint8_t> bytes;
};

// The steps the test seam of setFileSetFaultHook is called before: a temporary's creation
// (writeTemporary), a backup's link or copy (keepBackup), a rename over a target (rename), a
// backup renamed back (restore), half of a file's bytes written (partWritten: where a killed
// process leaves a part-written file) and a removal of a name (remove: clearing a tree, a side
// file, a leftover at a temporary's name, the undo of a set). The values are stable.
enum class FileSetStep { writeTemporary, keepBackup, rename, restore, partWritten, remove };

// Test seam: called before every step above that Folder's operations (and writeFile) take,
// with the target's index in a set (else 0); a throw from it acts as that step's failure
// (ignored, as the step's own failure is, where a failure's clean-up removes what it made).
// Not thread-safe; tests only.
void setFileSetFaultHook(std::function<void(FileSetStep step, size_t index)> hook);

// Test seam: called with the folder's path each time Folder::makeFolder starts from a folder
// and each time it has opened a folder below (made first when missing), before anything inside
// it is made. A throw from it leaves makeFolder. Not thread-safe; tests only.
void setFolderMadeHook(std::function<void(const std::filesystem::path& folder)> hook);

// A folder held open. Every name below it is looked up relative to the open folder, one name at
// a time and never through a link, and every file is made, renamed and removed there (POSIX:
// openat, mkdirat, renameat, linkat, unlinkat and fdopendir with O_NOFOLLOW | O_DIRECTORY;
// Windows: NtCreateFile with the folder as RootDirectory and FILE_OPEN_REPARSE_POINT, renames,
// links and removals through handles). So no swap of a folder for a link by another process, at
// any moment, leads a create, rename or removal elsewhere: a folder moved away meanwhile takes
// what is written into it along, whole. On Windows a name is a link when any of its views shows
// one: the folder's listing, the name's attributes by path, the open handle's attributes or the
// open file's own path (Wine opens a Linux link as what it leads to, so that only the other views
// show it); such a name is never entered, listed, made into, read or written through, and one whose
// handle is only what it leads to can't be removed as itself. Views are compared as the system
// compares names (letter case aside, and without the trailing dots and blanks a path drops), so a
// name such as "notes." is a name like any other. Under Wine a Linux link leading nowhere (or round
// to itself) is in no listing and opens as nothing: it is no folder and nothing is made through
// it. Under Wine every name but a folder's is removed without its handle (which may be what a
// link there leads to, in every view when it leads to a sibling whose name differs only in
// trailing dots or blanks): an empty file of the removal's own is renamed over it (a rename never
// follows a link at its target), and then goes; a removal the system refuses, or one that Wine
// drops without a word, fails with the system's reason. Names given to the file operations
// are one name each (no separator, not "." or "..", no zero character): anything else throws
// std::invalid_argument, as a relative path of makeFolder or removeTree holding a zero character
// does.
class Folder {
public:
    // Opens the folder at path, following links on the way (a name the caller chose); an empty
    // path opens the working folder. Throws std::filesystem::filesystem_error "cannot open the
    // folder" naming it.
    static Folder open(const std::filesystem::path& path);

    // The folder at relative below this one: each name opened relative to the folder before it,
    // never through a link, and made when missing. A link, junction or other reparse point at one
    // of those names, or a file, throws std::filesystem::filesystem_error "a link or a file
    // stands where a folder is made (<what stands there>)" naming it, what stands there being
    // "a file", "a link to a folder", "a link leading nowhere" and so on; a folder that can't be
    // made throws
    // "create_directory", one that can't be opened "cannot open the folder". An empty relative
    // opens this folder again. Throws std::invalid_argument when relative leads out of it.
    Folder makeFolder(const std::filesystem::path& relative) const;

    // The path the folder was opened by; the names below it are shown as path() / name.
    const std::filesystem::path& path() const { return where; }

    // The regular file at name (never read through a link), whole or its first atMost bytes.
    // Throws std::system_error "cannot open <path>" / "cannot read <path>".
    std::vector<uint8_t> readFile(const std::filesystem::path& name, size_t atMost = SIZE_MAX) const;

    // Writes the bytes, flushed to the disk, as a new file at name and returns the name written.
    // The file is created exclusively and never through a link. Whatever already stands at the
    // name (a leftover file, a link, an empty folder) is removed as itself, never through it;
    // when it can't be removed (a folder with contents), the first free name of name + ".2",
    // ".3", ... is used. A failed write removes the part-written file and throws
    // std::system_error "cannot create <path>" / "cannot write <path>".
    std::filesystem::path writeNewFile(const std::filesystem::path& name, std::span<const uint8_t> bytes) const;

    // Removes the name itself: a file, a link (never what it points at) or an empty folder.
    // True when nothing stands at the name afterwards.
    bool removeAsItself(const std::filesystem::path& name) const;

    // Removes the name itself when anything but a real folder stands there (a file, a link,
    // never what it points at); nothing happens when the name is missing. A removal that fails
    // throws std::filesystem::filesystem_error naming the entry with the system's reason, in
    // removeTree's words ("cannot remove", or for a link that can't go as itself what it is), and
    // a real folder at the name throws "cannot remove" with is_a_directory.
    void removeFile(const std::filesystem::path& name) const;

    // Writes the bytes to the temporary <name><tmpSuffix> (through writeNewFile, so a link or
    // leftover at that name is never written through), then renames the temporary over the
    // file in one step. On failure the temporary is removed and the file is left as it was; a
    // failed rename throws std::filesystem::filesystem_error "cannot replace the file" naming the
    // temporary and the file.
    void replaceFile(const std::filesystem::path& name, std::span<const uint8_t> bytes, std::string_view tmpSuffix) const;

    // Replaces every target (a name in this folder) with its bytes so that, at every instant,
    // each target is either its old or its new complete file, and on a failure all of them are
    // their old files again:
    //   1. side files left by a killed earlier run (<target>.tmp, <target>.bak) are removed as
    //      themselves (removeAsItself: a link there goes, what it points at stays);
    //   2. every <target>.tmp is written and flushed to the disk (writeNewFile);
    //   3. every existing target stays reachable as <target>.bak (a hard link, a flushed copy
    //      through writeNewFile where links are refused);
    //   4. each temporary is renamed over its target in one atomic step, in the given order;
    //   5. the backups are removed.
    // A failure in 2-4 removes what this call made and puts each replaced target back by
    // renaming its backup over it (a target that did not exist is removed again), then throws:
    // the write's std::system_error, or std::filesystem::filesystem_error "cannot replace the
    // file" naming the temporary and the target. Every step, the undo's too, acts in this
    // folder: moved away meanwhile, it holds each target whole, old or new.
    void replaceFiles(std::span<const FileReplacement> files) const;

    // Removes the entry at relative below this folder: a real folder with all it holds, anything
    // else as itself (a link goes, what it points at stays; a read-only file goes as any other).
    // The folders on the way to it are opened without following links: a link at one of them is
    // removed as the link, so that nothing below it is reached, and nothing happens when one is
    // missing or a file, or when the entry is missing. Each folder of the tree is opened relative
    // to its parent, listed from the open folder and emptied relative to it, then removed by its
    // name in its parent. Failures throw std::filesystem::filesystem_error ("cannot remove",
    // "cannot list the folder") naming the entry; so does a folder that is no longer empty, or no
    // longer a folder, when it is removed (one swapped in meanwhile, or one holding what its listing
    // didn't show: "cannot remove the folder: it holds an entry its listing didn't show ..."), and
    // an entry listed as a link that is a folder when it is removed. A link that opens only as what
    // it leads to, or as nothing (under Wine), throws "cannot remove <what it is> as itself (it opens
    // as what it leads to)" / "(it opens as nothing)" naming it, what it is being "a link to a
    // folder", "a link to a file" or "a link leading nowhere". A file the system refuses to remove
    // (EPERM: immutable, another user's in a sticky folder) throws "cannot remove" naming it with
    // the system's reason.
    void removeTree(const std::filesystem::path& relative) const;

    // Throws, changing nothing, what removeTree would throw part-way for a link at relative or
    // below it that can't be removed as itself (under Wine a Linux link to a folder, which opens
    // as what it leads to): "cannot remove <what it is> as itself ..." naming it. Natively and on
    // Windows every link goes as itself, and nothing is thrown for one. Missing entries, files and
    // links that go as themselves pass; a folder that can't be listed throws "cannot list the
    // folder" naming it.
    void checkTreeRemovable(const std::filesystem::path& relative) const;

    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

private:
    friend class FileLock;
    Folder(intptr_t handle, std::filesystem::path where) : handle(handle), where(std::move(where)) {}
    intptr_t handle; // a descriptor, or a HANDLE on Windows; -1 when moved from
    std::filesystem::path where;
};

// Removes the path when it names a regular file (not following links); ignores every failure.
void removeIfRegularFile(const std::filesystem::path& path);

// An exclusive lock on a file, held while the object lives. The system releases it when the
// process ends in any way, so a killed holder never leaves a stale lock. POSIX: flock; Windows:
// LockFileEx. Two objects on one file conflict also inside one process.
class FileLock {
public:
    // Opens the file at name in the folder when it exists, else makes it exclusively, never
    // through a link (a link, an empty folder or another non-file at the name is removed as
    // itself first), and takes its lock without waiting. Empty when another holder has it;
    // throws std::system_error "cannot lock <path>" when the file can't be opened, and
    // removeTree's std::filesystem::filesystem_error naming what stands at the name and what it
    // is when that can't be removed as itself.
    static std::optional<FileLock> tryTake(const Folder& folder, const std::filesystem::path& name);
    // True when another holder has the lock of an existing file now. Creates and changes
    // nothing.
    static bool heldElsewhere(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(intptr_t handle) : handle(handle) {}
    intptr_t handle; // a file descriptor, or a HANDLE on Windows; -1 when moved from
};

// base / relative, where each element of relative that does not exist in its given spelling
// is matched against the folder's entries ignoring ASCII case. Nothing is created; a missing
// element keeps its given spelling.
std::filesystem::path resolvePathNoCase(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace nox
