// Folder walks that never pass through a link. On Windows the standard library takes junctions
// and other reparse points for plain folders, so every entry is first asked whether it is a link
// or reparse point, and such an entry is never entered: a walk reports it. (What is removed below
// an export goes through nox::Folder::removeTree.)
#pragma once

#include <filesystem>
#include <functional>

namespace vd {

enum class TreeEntryKind {
    Folder, // a real folder (entered when the visitor says so)
    File,   // a regular file, or a link to one (read through the link)
    Link,   // a link or reparse point that is no regular file: never entered
    Other,  // anything else (devices, sockets, ...)
};

// True when the path itself (not its target) is a symbolic link, a junction or another
// reparse point. A path that doesn't exist is none.
bool isLinkOrReparsePoint(const std::filesystem::path& path);

// True when both paths exist and name the same file-system object (through links, junctions
// or short names alike). Never throws.
bool sameFileSystemObject(const std::filesystem::path& a, const std::filesystem::path& b);

// The kind of the entry as the walks see it; a missing entry is Other.
TreeEntryKind treeEntryKind(const std::filesystem::path& path);

// Visits every entry below root (not root itself), depth first, entries of one folder in
// name order, so that the entries come in ascending path order. The visitor gets the entry's
// path, its path relative to root (native text, the system's separator) and its kind, and
// returns whether a Folder is entered. Listing errors throw the file system's error of
// "directory_iterator::directory_iterator" or "directory_iterator::operator++".
using TreeVisitor = std::function<bool(const std::filesystem::path& path,
                                       const std::filesystem::path::string_type& relative, TreeEntryKind kind)>;
void walkTree(const std::filesystem::path& root, const TreeVisitor& visit);

} // namespace vd
