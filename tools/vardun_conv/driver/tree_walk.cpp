/*
 * Classifies file-system entries and walks a folder tree in a fixed order without going through
 * links. walkTree keeps a stack of folder listings: it takes the next entry of the top one, hands
 * it to the visitor and pushes a new listing when a real folder is accepted. The kinds come from
 * one link test made before any question that follows links, so a link to a folder can't pass for
 * a folder. The single-path questions turn failures into a plain answer, while a folder that can't
 * be listed throws out of the walk.
 */
#include "tools/vardun_conv/driver/tree_walk.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace vd {

namespace fs = std::filesystem;

bool isLinkOrReparsePoint(const fs::path& path) {
#ifdef _WIN32
    // The attributes are those of the link itself, not of its target, which is what makes this
    // test work.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
#endif
}

bool sameFileSystemObject(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    // The file's volume and index, through any link on the way.
    const auto identity = [](const fs::path& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 is enough to query the identity, and the full sharing flags avoid clashes with
        // programs that hold the file open. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not
        // be opened at all.
        const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(handle, &info) != 0;
        CloseHandle(handle);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    // The && order matters: the ids are compared after both queries succeeded, so two paths that
    // fail don't count as equal through their zeroed structures.
    return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
#else
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
#endif
}

TreeEntryKind treeEntryKind(const fs::path& path) {
    std::error_code ec;
    if (isLinkOrReparsePoint(path)) {
        // status follows the link. A link to a folder and a link whose target is gone both end up
        // as Link.
        return fs::is_regular_file(fs::status(path, ec)) ? TreeEntryKind::File : TreeEntryKind::Link;
    }
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_directory(status)) return TreeEntryKind::Folder;
    if (fs::is_regular_file(status)) return TreeEntryKind::File;
    return TreeEntryKind::Other;
}

namespace {

// The entry's kind, from the type the listing already read where the system gives one.
TreeEntryKind entryKind(const fs::directory_entry& entry) {
#ifdef _WIN32
    return treeEntryKind(entry.path());
#else
    std::error_code ec;
    // The link question comes first because is_directory and is_regular_file look through links: a
    // link to a folder would otherwise be reported as Folder and entered.
    if (entry.is_symlink(ec)) {
        return entry.is_regular_file(ec) ? TreeEntryKind::File : TreeEntryKind::Link;
    }
    if (entry.is_directory(ec)) return TreeEntryKind::Folder;
    if (entry.is_regular_file(ec)) return TreeEntryKind::File;
    return TreeEntryKind::Other;
#endif
}

struct ListedEntry {
    fs::path path;
    fs::path::string_type name;
    TreeEntryKind kind;
};

// Entries of one folder in name order (the names of siblings decide their path order).
std::vector<ListedEntry> listedEntries(const fs::path& folder) {
    std::vector<ListedEntry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path::string_type& native = entry.path().native();
        // Without a separator the whole path is the name; otherwise "a/b.map" gives "b.map".
        const size_t slash = native.find_last_of(fs::path::string_type{'/', fs::path::preferred_separator});
        entries.push_back({entry.path(), native.substr(slash == native.npos ? 0 : slash + 1), entryKind(entry)});
    }
    std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace

void walkTree(const fs::path& root, const TreeVisitor& visit) {
    // An explicit stack: the depth of a tree is outside input.
    struct Pending {
        fs::path::string_type relative; // the folder's, with a separator at the end
        std::vector<ListedEntry> entries;
        size_t next = 0;
    };
    std::vector<Pending> stack;
    stack.push_back({fs::path::string_type(), listedEntries(root), 0});
    while (!stack.empty()) {
        // This reference dies at the push_back below, which may move the stack's storage. The
        // entry and its relative path are therefore taken out first, and top isn't touched after
        // the push.
        Pending& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        ListedEntry entry = std::move(top.entries[top.next++]);
        fs::path::string_type relative = top.relative + entry.name;
        // The visitor runs before the folder is listed, and its answer matters for a Folder alone.
        // For folder "a" the relative text becomes "a/" (with the system's separator), so its
        // child "b" is visited as "a/b".
        if (visit(entry.path, relative, entry.kind) && entry.kind == TreeEntryKind::Folder) {
            relative += fs::path::preferred_separator;
            stack.push_back({std::move(relative), listedEntries(entry.path), 0});
        }
    }
}

} // namespace vd
