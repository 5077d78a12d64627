// nox::Folder: the files of a folder held open, made, renamed, linked and removed relative to
// it. The system calls are in the first half (POSIX descriptors, Windows handles with the folder
// as RootDirectory); the steps built on them (a new file, a replacement, a set's replacement, a
// tree's removal) are the same on both systems.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "formats/bytes/file_seams.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nox {

namespace fs = std::filesystem;

namespace {

std::function<void(FileSetStep, size_t)>& fileSetFaultHook() {
    static std::function<void(FileSetStep, size_t)> hook;
    return hook;
}

std::function<void(const fs::path&)>& folderMadeHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

} // namespace

void fileStep(FileSetStep step, size_t index) {
    if (fileSetFaultHook()) fileSetFaultHook()(step, index);
}

void folderReached(const fs::path& folder) {
    if (folderMadeHook()) folderMadeHook()(folder);
}

void setFileSetFaultHook(std::function<void(FileSetStep, size_t)> hook) { fileSetFaultHook() = std::move(hook); }

void setFolderMadeHook(std::function<void(const fs::path&)> hook) { folderMadeHook() = std::move(hook); }

namespace {

// The system layer. Every name is one name in the folder whose descriptor or handle is given;
// nothing follows a link at that name. The errors that steer the steps above come back as the
// generic codes no_such_file_or_directory (nothing at the name), file_exists (the name is taken),
// not_a_directory (no real folder stands there: a link, a junction, a file), is_a_directory (a
// real folder stands where something else was to be removed) and directory_not_empty; every
// other error is the system's own.

enum class NameKind { missing, file, folder, other }; // other: a link, a reparse point, a device...

struct Entry {
    fs::path name;
    NameKind kind;
};

// What removeAt may remove: anything but a real folder, only an empty real folder, or either.
enum class RemoveAs { nonFolder, emptyFolder, any };

constexpr intptr_t kNone = -1;

std::error_code generic(std::errc code) { return std::make_error_code(code); }

#ifdef _WIN32

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t asNative(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

std::error_code win32Error(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return generic(std::errc::no_such_file_or_directory);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return generic(std::errc::file_exists);
    case ERROR_DIRECTORY: return generic(std::errc::not_a_directory);
    case ERROR_DIR_NOT_EMPTY: return generic(std::errc::directory_not_empty);
    default: return std::error_code(static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE), std::system_category());
    }
}

std::error_code ntError(NTSTATUS status) { return win32Error(RtlNtStatusToDosError(status)); }

std::error_code lastError() { return win32Error(GetLastError()); }

// NtCreateFile of name relative to the folder, never through a reparse point at the name, for
// synchronous use; reading the attributes is always allowed.
NTSTATUS openAt(HANDLE& out, HANDLE folder, const fs::path& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
    const std::wstring& text = name.native();
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(text.c_str());
    unicode.Length = static_cast<USHORT>(std::min<size_t>(text.size() * sizeof(wchar_t), 0xFFFE));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    out = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&out, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                     share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status)) out = INVALID_HANDLE_VALUE;
    return status;
}

// The attributes of the open file itself; INVALID_FILE_ATTRIBUTES when they can't be read.
DWORD attributesOf(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

bool isRealFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool isPlainFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The path the system gives the open file or folder (the \\?\ form); empty when it can't be read.
std::wstring finalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1); // the length it needs, with its terminating zero
    }
    return {};
}

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                               FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
// What an open of a name says when the name stands in its folder but what it leads to doesn't:
// Wine's answer for a Linux link leading nowhere (a missing name is kNameNotFound). Such a link is
// in no listing and has no attributes; only a create at its name collides.
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);

// What an open of a link that leads round to itself says (Wine's answer for ELOOP); such a link,
// like one leading nowhere, is in no listing and opens as nothing.
constexpr NTSTATUS kNotResolved = static_cast<NTSTATUS>(0xC0000280L);

// The name stands in its folder but opens as nothing: a link leading nowhere, or round in a loop.
bool opensAsNothing(NTSTATUS status) { return status == kNoSuchFile || status == kNotResolved; }

// The error of an open: a name that opens as nothing is no_link (a link leading nowhere).
std::error_code openError(NTSTATUS status) {
    return opensAsNothing(status) ? generic(std::errc::no_link) : ntError(status);
}

// The program runs under Wine, whose Linux links open as what they lead to (and whose final paths
// drop trailing dots and blanks), so that no view of an open handle can be trusted to be the
// name's own.
bool underWine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// The folder's listing of the one name, read through a handle of its own (a listing through the
// folder's handle would restart any other listing of it): its attributes, or
// INVALID_FILE_ATTRIBUTES when the listing doesn't show the name as it is given.
DWORD listedAttributes(HANDLE folder, const fs::path& name) {
    HANDLE again;
    if (!NT_SUCCESS(openAt(again, folder, fs::path(), FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE))) {
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::wstring& text = name.native();
    UNICODE_STRING mask;
    mask.Buffer = const_cast<PWSTR>(text.c_str());
    mask.Length = static_cast<USHORT>(std::min<size_t>(text.size() * sizeof(wchar_t), 0xFFFE));
    mask.MaximumLength = mask.Length;
    std::vector<uint64_t> buffer((sizeof(FILE_FULL_DIR_INFO) + mask.Length) / sizeof(uint64_t) + 64);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryDirectoryFile(again, nullptr, nullptr, nullptr, &io, buffer.data(),
                                                 static_cast<ULONG>(buffer.size() * sizeof(uint64_t)),
                                                 FileFullDirectoryInformation, TRUE, &mask, TRUE);
    CloseHandle(again);
    if (!NT_SUCCESS(status)) return INVALID_FILE_ATTRIBUTES;
    const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data());
    // A name holding a wildcard's character may match another entry: only the name itself counts.
    const std::wstring listed(info->FileName, info->FileNameLength / sizeof(wchar_t));
    return CompareStringOrdinal(listed.c_str(), static_cast<int>(listed.size()), text.c_str(),
                                static_cast<int>(text.size()), TRUE) == CSTR_EQUAL
               ? info->FileAttributes
               : INVALID_FILE_ATTRIBUTES;
}

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The two handles are of one file.
bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION one{}, other{};
    return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

// The path with the trailing dots and blanks of each of its names dropped: the part of a name that
// the system's paths may keep (Wine's final paths drop them, of the last name and of some others:
// "...\sub.\notes." comes back as "...\sub\notes").
std::wstring withoutTrailingDots(const std::wstring& path) {
    std::wstring result;
    result.reserve(path.size());
    for (size_t at = 0;;) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        size_t kept = end;
        while (kept > at && (path[kept - 1] == L'.' || path[kept - 1] == L' ')) --kept;
        result.append(path, at, kept - at);
        if (end == path.size()) return result;
        result += L'\\';
        at = end + 1;
    }
}

// The views of the name in the folder other than its open handle's attributes: true when one
// shows a link, that is when the folder's listing of the name holds a reparse point or when the
// open file's own path is another entry than the name in the folder. Wine opens a Linux link as
// what it leads to, so that the handle shows a plain folder or file (and is the target's: a
// removal or a write through it reaches the target) where the listing shows a reparse point (a
// link to a folder), or where only the open file's path shows where it leads (a link to a file).
// A view that can't be read shows nothing.
//
// The paths are compared as the system compares names: letter case aside, and without the
// trailing dots and blanks that a final path drops. A final path that differs from the name's
// only so is the name's own, unless it names another entry that is the open file (a link "x."
// to its sibling "x").
bool otherViewShowsLink(HANDLE folder, const fs::path& name, HANDLE file) {
    const DWORD listed = listedAttributes(folder, name);
    if (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    std::wstring path = finalPathOf(folder);
    const std::wstring opened = finalPathOf(file);
    if (path.empty() || opened.empty()) return false;
    if (path.back() != L'\\') path += L'\\';
    path += name.native();
    if (equalNoCase(opened, path)) return false;
    if (!equalNoCase(withoutTrailingDots(opened), withoutTrailingDots(path))) return true;
    // The same last name in a folder that is this one: the name's own entry, its path spelled
    // otherwise only in a folder's trailing dots or blanks (Wine drops them from the final path of
    // a folder, not from the names on a file's).
    const size_t cut = opened.rfind(L'\\');
    if (cut != std::wstring::npos && equalNoCase(opened.substr(cut + 1), name.native())) {
        const HANDLE parent = CreateFileW(opened.substr(0, cut).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (parent != INVALID_HANDLE_VALUE) {
            const bool here = sameFile(parent, folder);
            CloseHandle(parent);
            if (here) return false;
        }
    }
    const HANDLE other = CreateFileW(opened.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(other, file);
    CloseHandle(other);
    return same;
}

// The open name's attributes as its most cautious view shows them: a reparse point added when a
// view other than the handle shows a link. onlyTarget is set when the handle itself shows none
// then: it holds what the link leads to, and nothing may be done through it.
DWORD cautiousAttributes(HANDLE folder, const fs::path& name, HANDLE file, bool& onlyTarget) {
    const DWORD attributes = attributesOf(file);
    onlyTarget = false;
    // A handle that shows a reparse point is the link itself: the other views can add nothing.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !otherViewShowsLink(folder, name, file)) {
        return attributes;
    }
    onlyTarget = true;
    return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}

DWORD cautiousAttributes(HANDLE folder, const fs::path& name, HANDLE file) {
    bool onlyTarget = false;
    return cautiousAttributes(folder, name, file, onlyTarget);
}

void closeHandle(intptr_t handle) { CloseHandle(asHandle(handle)); }

intptr_t duplicate(intptr_t handle, std::error_code& ec) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), asHandle(handle), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        return asNative(copy);
    }
    ec = lastError();
    return kNone;
}

intptr_t openRoot(const fs::path& path, std::error_code& ec) {
    const HANDLE folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        ec = lastError();
        return kNone;
    }
    const DWORD attributes = attributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ec = attributes == INVALID_FILE_ATTRIBUTES ? lastError() : generic(std::errc::not_a_directory);
        CloseHandle(folder);
        return kNone;
    }
    return asNative(folder);
}

intptr_t openFolderAt(intptr_t parent, const fs::path& name, std::error_code& ec) {
    HANDLE folder;
    const NTSTATUS status = openAt(folder, asHandle(parent), name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_OPEN,
                                   FILE_DIRECTORY_FILE);
    if (!NT_SUCCESS(status)) {
        // A link leading nowhere is no folder (and nothing may be made at its name).
        ec = opensAsNothing(status) ? generic(std::errc::not_a_directory) : ntError(status);
        return kNone;
    }
    // A junction or a folder link opens as itself: it is a folder with a reparse point. Under
    // Wine a Linux link opens as its target, and only the other views show the link.
    if (!isRealFolder(cautiousAttributes(asHandle(parent), name, folder))) {
        CloseHandle(folder);
        ec = generic(std::errc::not_a_directory);
        return kNone;
    }
    return asNative(folder);
}

std::error_code makeFolderAt(intptr_t parent, const fs::path& name) {
    HANDLE folder;
    const NTSTATUS status = openAt(folder, asHandle(parent), name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE);
    if (!NT_SUCCESS(status)) return ntError(status);
    CloseHandle(folder);
    return {};
}

intptr_t createFileAt(intptr_t folder, const fs::path& name, std::error_code& ec) {
    HANDLE file;
    const NTSTATUS status =
        openAt(file, asHandle(folder), name, FILE_GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_SHARE_READ);
    if (!NT_SUCCESS(status)) {
        ec = ntError(status);
        return kNone;
    }
    return asNative(file);
}

bool writeAll(intptr_t file, std::span<const uint8_t> part) {
    for (size_t done = 0; done < part.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(part.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(asHandle(file), part.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool syncFile(intptr_t file) { return FlushFileBuffers(asHandle(file)) != 0; }

bool closeFile(intptr_t file) { return CloseHandle(asHandle(file)) != 0; }

// Reads up to size bytes; 0 at the end. Sets ec on a failure.
size_t readSome(intptr_t file, uint8_t* into, size_t size, std::error_code& ec) {
    DWORD got = 0;
    if (!ReadFile(asHandle(file), into, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &got, nullptr)) {
        ec = lastError();
        return 0;
    }
    return got;
}

// Gives the open file the name in the folder: renamed to it (replacing what stands there) or
// linked as it.
std::error_code setName(HANDLE file, HANDLE folder, const fs::path& name, FILE_INFORMATION_CLASS what, bool replace) {
    const std::wstring& text = name.native();
    const ULONG bytes = static_cast<ULONG>(text.size() * sizeof(wchar_t));
    // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION have the same layout.
    std::vector<uint64_t> buffer((sizeof(FILE_RENAME_INFORMATION) + bytes) / sizeof(uint64_t) + 1);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = bytes;
    std::memcpy(info->FileName, text.data(), bytes);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size() * sizeof(uint64_t)), what);
    return NT_SUCCESS(status) ? std::error_code() : ntError(status);
}

std::error_code renameAt(intptr_t folder, const fs::path& from, const fs::path& to) {
    HANDLE file;
    const NTSTATUS status = openAt(file, asHandle(folder), from, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(status)) return ntError(status);
    const std::error_code ec = setName(file, asHandle(folder), to, FileRenameInformation, true);
    CloseHandle(file);
    return ec;
}

std::error_code linkAt(intptr_t folder, const fs::path& from, const fs::path& to) {
    HANDLE file;
    const NTSTATUS status = openAt(file, asHandle(folder), from, FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(status)) return ntError(status);
    const std::error_code ec = setName(file, asHandle(folder), to, FileLinkInformation, false);
    CloseHandle(file);
    return ec;
}

// The attributes that a removal may clear and set back (FileBasicInfo takes no others).
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{}; // times of zero stay as they are
    basic.FileAttributes = (attributes & kSettableAttributes) != 0 ? attributes & kSettableAttributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The file's identity (volume and index); false when it can't be read.
bool fileId(HANDLE file, std::pair<uint64_t, uint64_t>& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    id = {info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

// Closes the file marked for removal; then checks that the name is gone (Wine's removal on close
// fails without a word where the folder may not be changed): an access denied error when the
// same file still stands at the name.
std::error_code closeRemoved(HANDLE file, intptr_t folder, const fs::path& name) {
    std::pair<uint64_t, uint64_t> id;
    const bool known = fileId(file, id);
    CloseHandle(file);
    HANDLE again;
    if (!known || !NT_SUCCESS(openAt(again, asHandle(folder), name, 0, FILE_OPEN, 0))) return {};
    std::pair<uint64_t, uint64_t> still;
    const bool stays = fileId(again, still) && still == id;
    CloseHandle(again);
    return stays ? win32Error(ERROR_ACCESS_DENIED) : std::error_code();
}

// Marks the open file for removal, closes it and checks that it is gone (closeRemoved).
std::error_code removeThroughHandle(HANDLE file, intptr_t folder, const fs::path& name) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        const std::error_code ec = lastError();
        CloseHandle(file);
        return ec;
    }
    return closeRemoved(file, folder, name);
}

// Removes what stands at the name, never a folder, as itself, without opening it: an empty file
// of this call's own, made at a free short name beside it (short, so that it fits where the name
// is as long as a name may be), is renamed over the name (a rename replaces
// what stands at its target, never what a link there leads to) and then removed through its own
// handle. Under Wine this is how a name goes that may be a Linux link (which opens as what it
// leads to: a removal through its handle would remove the target), leads nowhere or leads round
// to itself (which open as nothing). The system's error when a step fails (the folder refusing
// the file, the rename refused where a link to a folder stands).
std::error_code replaceAndRemove(intptr_t folder, const fs::path& name) {
    for (unsigned n = 1; n <= 100; ++n) {
        const fs::path stand = n == 1 ? std::wstring(L".vdgone") : L".vdgone" + std::to_wstring(n);
        HANDLE own;
        const NTSTATUS status = openAt(own, asHandle(folder), stand, FILE_GENERIC_WRITE | DELETE, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE, 0);
        if (!NT_SUCCESS(status)) {
            const std::error_code ec = ntError(status);
            if (ec == std::errc::file_exists) continue;
            return ec;
        }
        if (const std::error_code ec = setName(own, asHandle(folder), name, FileRenameInformation, true)) {
            (void)removeThroughHandle(own, folder, stand);
            return ec;
        }
        // The file of its own stands at the name now, as itself.
        return removeThroughHandle(own, folder, name);
    }
    return generic(std::errc::file_exists);
}

std::error_code removeAt(intptr_t folder, const fs::path& name, RemoveAs what) {
    HANDLE file;
    const ULONG options = what == RemoveAs::emptyFolder ? FILE_DIRECTORY_FILE : 0;
    // With the right to write the attributes when it is given, else without: Wine refuses that
    // right to an ordinary user for a file without write permission.
    NTSTATUS status = openAt(file, asHandle(folder), name, DELETE | FILE_WRITE_ATTRIBUTES, FILE_OPEN, options);
    if (status == kAccessDenied) status = openAt(file, asHandle(folder), name, DELETE, FILE_OPEN, options);
    // A link leading nowhere or round to itself (Wine's Linux link) is no folder, and goes by a
    // rename over it.
    if (opensAsNothing(status) && what != RemoveAs::emptyFolder) return replaceAndRemove(folder, name);
    if (!NT_SUCCESS(status)) return openError(status);
    bool onlyTarget = false;
    const DWORD attributes = cautiousAttributes(asHandle(folder), name, file, onlyTarget);
    const DWORD handleShows = attributesOf(file);
    const bool opensAsFolder = handleShows != INVALID_FILE_ATTRIBUTES && (handleShows & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::error_code ec;
    // Under Wine a Linux link to a folder opens as its target, which a removal through the handle
    // would remove: the link can't go as itself, and its target is never entered.
    if (onlyTarget && (opensAsFolder || what == RemoveAs::emptyFolder)) ec = generic(std::errc::too_many_symbolic_link_levels);
    if (!ec && what == RemoveAs::nonFolder && isRealFolder(attributes)) ec = generic(std::errc::is_a_directory);
    if (!ec && what == RemoveAs::emptyFolder && !isRealFolder(attributes)) ec = generic(std::errc::not_a_directory);
    if (ec) {
        CloseHandle(file);
        return ec;
    }
    // Anything else than a folder that a view shows as a link, and under Wine every such name (a
    // Linux link to a sibling whose name differs only in trailing dots or blanks looks like that
    // file in every view), goes by a rename over it: its handle may be what it leads to.
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (!opensAsFolder && (onlyTarget || underWine())) {
        CloseHandle(file);
        ec = replaceAndRemove(folder, name);
        // A read-only file that no view shows as a link, where the rename over it is refused,
        // goes as on Windows below (its attribute cleared through its own handle).
        if (!ec || onlyTarget || !readOnly || ec == std::errc::no_such_file_or_directory) return ec;
        status = openAt(file, asHandle(folder), name, DELETE | FILE_WRITE_ATTRIBUTES, FILE_OPEN, options);
        if (status == kAccessDenied) status = openAt(file, asHandle(folder), name, DELETE, FILE_OPEN, options);
        if (!NT_SUCCESS(status)) return ec;
    }
    // A read-only file can't be removed: its attribute is cleared first through the handle (the
    // name itself is open, never a target), and set again when the removal fails. Windows clears
    // it through a handle with the right to write attributes; Wine, as its own SetFileAttributesW
    // does, through any handle of the file, so that a user who may clear it (its owner) can
    // without that right.
    const bool cleared = readOnly && setAttributes(file, attributes & ~FILE_ATTRIBUTE_READONLY);
    // The handle was opened on the name itself: a link or junction goes, never its target.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        ec = lastError();
        if (cleared) (void)setAttributes(file, attributes);
        CloseHandle(file);
        return ec;
    }
    ec = closeRemoved(file, folder, name);
    if (ec && cleared && NT_SUCCESS(openAt(file, asHandle(folder), name, FILE_WRITE_ATTRIBUTES, FILE_OPEN, options))) {
        (void)setAttributes(file, attributes); // it stayed: as it was
        CloseHandle(file);
    }
    return ec;
}

// True when the name is a link that removeAt can't remove as itself: under Wine a Linux link to a
// folder, which opens as that folder.
bool staysAsLink(intptr_t folder, const fs::path& name) {
    HANDLE file;
    if (!NT_SUCCESS(openAt(file, asHandle(folder), name, 0, FILE_OPEN, 0))) return false;
    bool onlyTarget = false;
    (void)cautiousAttributes(asHandle(folder), name, file, onlyTarget);
    const DWORD shows = attributesOf(file);
    CloseHandle(file);
    return onlyTarget && shows != INVALID_FILE_ATTRIBUTES && (shows & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

NameKind kindAt(intptr_t folder, const fs::path& name) {
    HANDLE file;
    const NTSTATUS status = openAt(file, asHandle(folder), name, 0, FILE_OPEN, 0);
    if (!NT_SUCCESS(status)) {
        return openError(status) == std::errc::no_such_file_or_directory ? NameKind::missing : NameKind::other;
    }
    const DWORD attributes = cautiousAttributes(asHandle(folder), name, file);
    CloseHandle(file);
    return isRealFolder(attributes) ? NameKind::folder : isPlainFile(attributes) ? NameKind::file : NameKind::other;
}

std::string whatStandsAt(intptr_t folder, const fs::path& name) {
    HANDLE file;
    const NTSTATUS status = openAt(file, asHandle(folder), name, 0, FILE_OPEN, 0);
    if (status == kNoSuchFile) return "a link leading nowhere";
    if (status == kNotResolved) return "a link that leads round to itself";
    if (!NT_SUCCESS(status)) return "the entry";
    const DWORD attributes = cautiousAttributes(asHandle(folder), name, file);
    CloseHandle(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) return "the entry";
    const bool folderKind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return folderKind ? "a link to a folder" : "a link to a file";
    return folderKind ? "a folder" : "a file";
}

std::vector<Entry> listFolder(intptr_t folder, std::error_code& ec) {
    std::vector<Entry> entries;
    std::vector<uint64_t> buffer(8192);
    for (bool first = true;; first = false) {
        if (!GetFileInformationByHandleEx(asHandle(folder), first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo,
                                          buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(uint64_t)))) {
            const DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES) ec = win32Error(error);
            return entries;
        }
        const auto* at = reinterpret_cast<const uint8_t*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                const DWORD attributes = info->FileAttributes;
                entries.push_back({fs::path(std::move(name)), isRealFolder(attributes) ? NameKind::folder
                                                              : isPlainFile(attributes) ? NameKind::file
                                                                                        : NameKind::other});
            }
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

intptr_t openReadAt(intptr_t folder, const fs::path& name, std::error_code& ec) {
    HANDLE file;
    const NTSTATUS status = openAt(file, asHandle(folder), name, FILE_GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(status)) {
        ec = opensAsNothing(status) ? generic(std::errc::too_many_symbolic_link_levels) : ntError(status);
        return kNone;
    }
    if (!isPlainFile(cautiousAttributes(asHandle(folder), name, file))) {
        CloseHandle(file);
        ec = generic(std::errc::too_many_symbolic_link_levels);
        return kNone;
    }
    return asNative(file);
}

// The lock file opened for reading and writing, made when missing; notAFile when something else
// than a plain file stands at the name (it may go as itself). An existing file is opened; a
// missing one is made exclusively, which never follows a link: under Wine an open that may create
// follows a Linux link leading nowhere and makes what it leads to.
intptr_t openLockAt(intptr_t folder, const fs::path& name, bool& notAFile, std::error_code& ec) {
    HANDLE file = INVALID_HANDLE_VALUE;
    NTSTATUS status = kNameNotFound;
    // A lock file made, or removed, by another run between the two steps: tried again.
    for (int attempt = 0; attempt < 4 && status == kNameNotFound; ++attempt) {
        status = openAt(file, asHandle(folder), name, FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_OPEN,
                        FILE_NON_DIRECTORY_FILE);
        if (status != kNameNotFound) break;
        status = openAt(file, asHandle(folder), name, FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_CREATE,
                        FILE_NON_DIRECTORY_FILE);
        constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
        if (status == kNameCollision) status = kNameNotFound;
    }
    notAFile = true;
    if (!NT_SUCCESS(status)) {
        ec = openError(status);
        // A folder, or a link leading nowhere, stands there; anything else is the system's refusal.
        notAFile = ec == std::errc::no_link || ec == std::errc::is_a_directory ||
                   status == static_cast<NTSTATUS>(0xC00000BAL); // STATUS_FILE_IS_A_DIRECTORY
        return kNone;
    }
    if (!isPlainFile(cautiousAttributes(asHandle(folder), name, file))) {
        CloseHandle(file);
        ec = generic(std::errc::too_many_symbolic_link_levels);
        return kNone;
    }
    notAFile = false;
    return asNative(file);
}

// Takes the lock without waiting: true when taken, false when another holder has it (ec empty)
// or on a failure (ec set).
bool lockFile(intptr_t file, std::error_code& ec) {
    OVERLAPPED whole{};
    if (LockFileEx(asHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) ec = win32Error(error);
    return false;
}

#else

std::error_code errnoCode(int error) { return std::error_code(error != 0 ? error : EIO, std::generic_category()); }

std::error_code lastError() { return errnoCode(errno); }

void closeHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }

intptr_t duplicate(intptr_t handle, std::error_code& ec) {
    const int copy = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) ec = lastError();
    return copy;
}

intptr_t openRoot(const fs::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ec = lastError();
    return fd;
}

intptr_t openFolderAt(intptr_t parent, const fs::path& name, std::error_code& ec) {
    const int fd = ::openat(static_cast<int>(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // ELOOP: a link at the name (O_NOFOLLOW); ENOTDIR: a file or another kind.
    ec = errno == ELOOP || errno == ENOTDIR ? generic(std::errc::not_a_directory) : lastError();
    return kNone;
}

std::error_code makeFolderAt(intptr_t parent, const fs::path& name) {
    return ::mkdirat(static_cast<int>(parent), name.c_str(), 0777) == 0 ? std::error_code() : lastError();
}

intptr_t createFileAt(intptr_t folder, const fs::path& name, std::error_code& ec) {
    const int fd = ::openat(static_cast<int>(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) ec = lastError();
    return fd;
}

bool writeAll(intptr_t file, std::span<const uint8_t> part) {
    for (size_t done = 0; done < part.size();) {
        const ssize_t written = ::write(static_cast<int>(file), part.data() + done, part.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool syncFile(intptr_t file) { return ::fsync(static_cast<int>(file)) == 0; }

bool closeFile(intptr_t file) { return ::close(static_cast<int>(file)) == 0; }

size_t readSome(intptr_t file, uint8_t* into, size_t size, std::error_code& ec) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file), into, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) continue;
        ec = lastError();
        return 0;
    }
}

std::error_code renameAt(intptr_t folder, const fs::path& from, const fs::path& to) {
    const int fd = static_cast<int>(folder);
    return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code linkAt(intptr_t folder, const fs::path& from, const fs::path& to) {
    const int fd = static_cast<int>(folder);
    // Without AT_SYMLINK_FOLLOW: a link at from is linked as itself.
    return ::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0 ? std::error_code() : lastError();
}

std::error_code removeAt(intptr_t folder, const fs::path& name, RemoveAs what) {
    const int fd = static_cast<int>(folder);
    if (what != RemoveAs::emptyFolder) {
        if (::unlinkat(fd, name.c_str(), 0) == 0) return {};
        const std::error_code error = lastError();
        // EISDIR (Linux) or EPERM (POSIX) for a folder; EPERM is also the refusal of a file that
        // may not be removed (immutable, or another user's in a sticky folder): that stays the
        // file's own error.
        struct stat info {};
        if (errno != EISDIR && errno != EPERM) return error;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) return error;
        if (what == RemoveAs::nonFolder) return generic(std::errc::is_a_directory);
    }
    // A link there fails with ENOTDIR: only a real folder, empty, goes.
    return ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code() : lastError();
}

// Every link goes as itself here.
bool staysAsLink(intptr_t, const fs::path&) { return false; }

std::string whatStandsAt(intptr_t folder, const fs::path& name) {
    const int fd = static_cast<int>(folder);
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "the entry";
    if (S_ISLNK(info.st_mode)) {
        if (::fstatat(fd, name.c_str(), &info, 0) != 0) return "a link leading nowhere";
        return S_ISDIR(info.st_mode) ? "a link to a folder" : "a link to a file";
    }
    return S_ISDIR(info.st_mode) ? "a folder" : S_ISREG(info.st_mode) ? "a file" : "a special file";
}

NameKind kindOf(mode_t mode) {
    return S_ISREG(mode) ? NameKind::file : S_ISDIR(mode) ? NameKind::folder : NameKind::other;
}

NameKind kindAt(intptr_t folder, const fs::path& name) {
    struct stat info {};
    if (::fstatat(static_cast<int>(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? NameKind::missing : NameKind::other;
    }
    return kindOf(info.st_mode);
}

std::vector<Entry> listFolder(intptr_t folder, std::error_code& ec) {
    std::vector<Entry> entries;
    // fdopendir takes the descriptor it is given: a copy, read from its start.
    const int copy = ::fcntl(static_cast<int>(folder), F_DUPFD_CLOEXEC, 0);
    DIR* const dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
        ec = lastError();
        if (copy >= 0) ::close(copy);
        return entries;
    }
    ::rewinddir(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) ec = lastError();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        NameKind kind = entry->d_type == DT_REG ? NameKind::file : entry->d_type == DT_DIR ? NameKind::folder : NameKind::other;
        if (entry->d_type == DT_UNKNOWN) kind = kindAt(folder, entry->d_name);
        entries.push_back({fs::path(std::string(name)), kind});
    }
    ::closedir(dir);
    return entries;
}

intptr_t openReadAt(intptr_t folder, const fs::path& name, std::error_code& ec) {
    const int fd = ::openat(static_cast<int>(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = lastError();
        return kNone;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ec = S_ISDIR(info.st_mode) ? generic(std::errc::is_a_directory) : generic(std::errc::invalid_argument);
        ::close(fd);
        return kNone;
    }
    return fd;
}

intptr_t openLockAt(intptr_t folder, const fs::path& name, bool& notAFile, std::error_code& ec) {
    const int fd = ::openat(static_cast<int>(folder), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        ec = lastError();
        // A link (ELOOP) or a folder (EISDIR) may go as itself.
        notAFile = errno == ELOOP || errno == EISDIR;
        return kNone;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        notAFile = false;
        return fd;
    }
    ::close(fd);
    notAFile = true;
    ec = errnoCode(EEXIST);
    return kNone;
}

bool lockFile(intptr_t file, std::error_code& ec) {
    if (::flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) ec = lastError();
    return false;
}

#endif

// The steps built on the system layer.

fs::path withSuffix(const fs::path& name, std::string_view suffix) {
    fs::path result = name;
    result += utf8ToPath(suffix);
    return result;
}

// A zero in a name would end it early for the system ("..\0x" is ".." there).
bool holdsZero(const fs::path& path) { return path.native().find(fs::path::value_type(0)) != fs::path::string_type::npos; }

// The names of relative, refused when one leads out of the folder.
std::vector<fs::path> namesBelow(const fs::path& where, const fs::path& relative) {
    const auto refuse = [&] {
        throw std::invalid_argument(pathToUtf8(where / relative) + " is not below " + pathToUtf8(where));
    };
    if (relative.has_root_path() || holdsZero(relative)) refuse();
    std::vector<fs::path> names;
    for (const fs::path& name : relative) {
        if (name == "..") refuse();
        if (!name.empty() && name != ".") names.push_back(name);
    }
    return names;
}

// A name the file operations take: one name in the folder, never a path through another.
const fs::path& oneName(const fs::path& where, const fs::path& name) {
    if (name.empty() || name == "." || name == ".." || name.has_root_path() || name.has_parent_path() ||
        holdsZero(name)) {
        throw std::invalid_argument("not one name in " + pathToUtf8(where) + ": " + pathToUtf8(name));
    }
    return name;
}

} // namespace

Folder Folder::open(const fs::path& path) {
    std::error_code ec;
    const intptr_t handle = openRoot(path.empty() ? fs::path(".") : path, ec);
    if (handle == kNone) throw fs::filesystem_error("cannot open the folder", path, ec);
    return Folder(handle, path);
}

Folder::Folder(Folder&& other) noexcept : handle(other.handle), where(std::move(other.where)) { other.handle = kNone; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle != kNone) closeHandle(handle);
        handle = other.handle;
        where = std::move(other.where);
        other.handle = kNone;
    }
    return *this;
}

Folder::~Folder() {
    if (handle != kNone) closeHandle(handle);
}

Folder Folder::makeFolder(const fs::path& relative) const {
    const std::vector<fs::path> names = namesBelow(where, relative);
    folderReached(where);
    std::error_code ec;
    if (names.empty()) {
        const intptr_t again = duplicate(handle, ec);
        if (again == kNone) throw fs::filesystem_error("cannot open the folder", where, ec);
        return Folder(again, where);
    }
    std::optional<Folder> at;
    for (const fs::path& name : names) {
        const Folder& parent = at ? *at : *this;
        const fs::path shown = parent.where / name;
        ec.clear();
        intptr_t child = openFolderAt(parent.handle, name, ec);
        if (child == kNone && ec == std::errc::no_such_file_or_directory) {
            // Made here, or by another process just now: either way it is opened below, as itself.
            const std::error_code made = makeFolderAt(parent.handle, name);
            if (made && made != std::errc::file_exists) throw fs::filesystem_error("create_directory", shown, made);
            ec.clear();
            child = openFolderAt(parent.handle, name, ec);
        }
        if (child == kNone) {
            if (ec == std::errc::not_a_directory) {
                throw fs::filesystem_error("a link or a file stands where a folder is made (" +
                                               whatStandsAt(parent.handle, name) + ")",
                                           shown, ec);
            }
            throw fs::filesystem_error("cannot open the folder", shown, ec);
        }
        at = Folder(child, shown);
        folderReached(shown);
    }
    return std::move(*at);
}

std::vector<uint8_t> Folder::readFile(const fs::path& name, size_t atMost) const {
    const fs::path shown = where / oneName(where, name);
    std::error_code ec;
    const intptr_t file = openReadAt(handle, name, ec);
    if (file == kNone) throw std::system_error(ec, "cannot open " + pathToUtf8(shown));
    std::vector<uint8_t> bytes;
    constexpr size_t kChunk = 65536;
    while (bytes.size() < atMost) {
        const size_t have = bytes.size();
        bytes.resize(have + std::min(kChunk, atMost - have));
        const size_t got = readSome(file, bytes.data() + have, bytes.size() - have, ec);
        bytes.resize(have + got);
        if (got == 0) break;
    }
    closeFile(file);
    if (ec) throw std::system_error(ec, "cannot read " + pathToUtf8(shown));
    return bytes;
}

namespace {

// A removal within the folder, after the fault hook (the removal's own step).
std::error_code removeStep(intptr_t folder, const fs::path& name, RemoveAs what, size_t index = 0) {
    fileStep(FileSetStep::remove, index);
    return removeAt(folder, name, what);
}

// Removes the name when a regular file stands there; every failure (the hook's too) is ignored.
void removeIfRegular(intptr_t folder, const fs::path& name, size_t index = 0) {
    try {
        if (kindAt(folder, name) == NameKind::file) (void)removeStep(folder, name, RemoveAs::nonFolder, index);
    } catch (...) {
    }
}

// Creates the file exclusively, not following a link at the name, and writes and flushes the
// bytes. False (nothing made) when the name is taken; throws for every other failure, after
// removing what it made.
bool createAndWrite(intptr_t folder, const fs::path& name, const fs::path& shown, std::span<const uint8_t> bytes) {
    std::error_code ec;
    const intptr_t file = createFileAt(folder, name, ec);
    if (file == kNone) {
        if (ec == std::errc::file_exists) return false;
        throw std::system_error(ec, "cannot create " + pathToUtf8(shown));
    }
    const size_t half = bytes.size() / 2;
    bool ok = writeAll(file, bytes.first(half));
    if (ok) {
        try {
            fileStep(FileSetStep::partWritten, 0);
        } catch (...) {
            closeFile(file);
            removeIfRegular(folder, name);
            throw;
        }
    }
    ok = ok && writeAll(file, bytes.subspan(half)) && syncFile(file);
    std::error_code error = ok ? std::error_code() : lastError();
    const bool closed = closeFile(file);
    if (!ok || !closed) {
        if (ok) error = lastError();
        removeIfRegular(folder, name);
        throw std::system_error(error, "cannot write " + pathToUtf8(shown));
    }
    return true;
}

} // namespace

fs::path Folder::writeNewFile(const fs::path& name, std::span<const uint8_t> bytes) const {
    fs::path at = oneName(where, name);
    for (unsigned n = 1;; ++n) {
        if (createAndWrite(handle, at, where / at, bytes)) return at;
        // Something stands at the name: it goes as itself (a link never leads the write
        // elsewhere); what can't go stays, and the next free name is used.
        if (n == 1 && removeAsItself(at)) continue;
        if (n > 1000) throw std::system_error(generic(std::errc::file_exists), "cannot create " + pathToUtf8(where / name));
        at = withSuffix(name, "." + std::to_string(n + 1));
    }
}

bool Folder::removeAsItself(const fs::path& name) const {
    const std::error_code ec = removeStep(handle, oneName(where, name), RemoveAs::any);
    return !ec || ec == std::errc::no_such_file_or_directory;
}

void Folder::replaceFile(const fs::path& name, std::span<const uint8_t> bytes, std::string_view tmpSuffix) const {
    oneName(where, name);
    fileStep(FileSetStep::writeTemporary, 0);
    const fs::path tmp = writeNewFile(withSuffix(name, tmpSuffix), bytes);
    std::error_code ec;
    try {
        fileStep(FileSetStep::rename, 0);
        ec = renameAt(handle, tmp, name);
    } catch (...) {
        removeIfRegular(handle, tmp);
        throw;
    }
    if (ec) {
        removeIfRegular(handle, tmp);
        throw fs::filesystem_error("cannot replace the file", where / tmp, where / name, ec);
    }
}

void Folder::replaceFiles(std::span<const FileReplacement> files) const {
    const size_t n = files.size();
    std::vector<fs::path> temps(n), backups(n);
    std::vector<bool> hadOld(n, false);
    for (const FileReplacement& file : files) oneName(where, file.target);
    for (size_t i = 0; i < n; ++i) {
        temps[i] = withSuffix(files[i].target, ".tmp");
        backups[i] = withSuffix(files[i].target, ".bak");
        // A killed earlier run may have left these; its targets are whole files either way.
        // A link at either name goes as a link.
        (void)removeStep(handle, temps[i], RemoveAs::any, i);
        (void)removeStep(handle, backups[i], RemoveAs::any, i);
    }
    size_t renamed = 0;
    const auto undo = [&] {
        for (size_t j = 0; j < renamed; ++j) {
            try {
                fileStep(FileSetStep::restore, j);
                // A failed restore leaves the new file, whole, and keeps its backup.
                if (hadOld[j]) (void)renameAt(handle, backups[j], files[j].target);
                else removeIfRegular(handle, files[j].target, j);
            } catch (...) {
            }
        }
        for (size_t j = 0; j < n; ++j) {
            removeIfRegular(handle, temps[j], j);
            if (j >= renamed || !hadOld[j]) removeIfRegular(handle, backups[j], j);
        }
    };
    try {
        for (size_t i = 0; i < n; ++i) {
            fileStep(FileSetStep::writeTemporary, i);
            temps[i] = writeNewFile(temps[i], files[i].bytes);
        }
        for (size_t i = 0; i < n; ++i) {
            if (kindAt(handle, files[i].target) != NameKind::file) continue;
            fileStep(FileSetStep::keepBackup, i);
            // A second link to the same file, or a flushed copy where hard links are refused
            // (then at another name when the backup's is still taken).
            if (linkAt(handle, files[i].target, backups[i])) {
                backups[i] = writeNewFile(backups[i], readFile(files[i].target));
            }
            hadOld[i] = true;
        }
        for (size_t i = 0; i < n; ++i) {
            fileStep(FileSetStep::rename, i);
            if (const std::error_code ec = renameAt(handle, temps[i], files[i].target)) {
                throw fs::filesystem_error("cannot replace the file", where / temps[i], where / files[i].target, ec);
            }
            ++renamed;
        }
    } catch (...) {
        undo();
        throw;
    }
    for (size_t i = 0; i < n; ++i) {
        if (hadOld[i]) removeIfRegular(handle, backups[i], i); // else step 1 removed what stood at its name
    }
}

namespace {

// A removal's failure, naming the entry and, for a link that can't go as itself, what it is.
[[noreturn]] void throwCannotRemove(intptr_t folder, const fs::path& name, const fs::path& shown,
                                    const std::error_code& ec) {
    // removeAt's words for a link that opens only as what it leads to, or as nothing (Wine's
    // Linux links).
    if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::no_link) {
        const char* opens = ec == std::errc::no_link ? "nothing" : "what it leads to";
        throw fs::filesystem_error("cannot remove " + whatStandsAt(folder, name) + " as itself (it opens as " + opens + ")",
                                   shown, generic(std::errc::operation_not_permitted));
    }
    throw fs::filesystem_error("cannot remove", shown, ec);
}

} // namespace

void Folder::removeFile(const fs::path& name) const {
    const fs::path& one = oneName(where, name);
    const std::error_code ec = removeStep(handle, one, RemoveAs::nonFolder);
    if (ec && ec != std::errc::no_such_file_or_directory) throwCannotRemove(handle, one, where / one, ec);
}

void Folder::checkTreeRemovable(const fs::path& relative) const {
    const std::vector<fs::path> names = namesBelow(where, relative);
    if (names.empty()) throw std::invalid_argument("no entry to check below " + pathToUtf8(where));
#ifndef _WIN32
    return; // every link goes as itself
#endif
    const auto refuse = [](const Folder& parent, const fs::path& name) {
        throwCannotRemove(parent.handle, name, parent.where / name, generic(std::errc::too_many_symbolic_link_levels));
    };
    // The folders on the way, as removeTree opens them: a link at one is what it removes.
    std::vector<Folder> way;
    for (size_t i = 0; i < names.size(); ++i) {
        const Folder& parent = way.empty() ? *this : way.back();
        std::error_code ec;
        const intptr_t child = openFolderAt(parent.handle, names[i], ec);
        if (child == kNone) {
            if (staysAsLink(parent.handle, names[i])) refuse(parent, names[i]);
            return; // missing, a file, or a link that goes as itself
        }
        way.push_back(Folder(child, parent.where / names[i]));
    }
    // The tree below, depth first with an explicit stack, never entered through a link.
    std::vector<Folder> stack;
    stack.push_back(std::move(way.back()));
    while (!stack.empty()) {
        Folder folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        std::vector<Entry> entries = listFolder(folder.handle, ec);
        if (ec) throw fs::filesystem_error("cannot list the folder", folder.where, ec);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& entry : entries) {
            if (entry.kind == NameKind::file) continue;
            const intptr_t child = openFolderAt(folder.handle, entry.name, ec);
            if (child != kNone) {
                stack.push_back(Folder(child, folder.where / entry.name));
            } else if (staysAsLink(folder.handle, entry.name)) {
                refuse(folder, entry.name);
            }
            ec.clear();
        }
    }
}

void Folder::removeTree(const fs::path& relative) const {
    const std::vector<fs::path> names = namesBelow(where, relative);
    if (names.empty()) throw std::invalid_argument("no entry to remove below " + pathToUtf8(where));
    // The folders on the way, never entered through a link.
    std::vector<Folder> way;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const Folder& parent = way.empty() ? *this : way.back();
        std::error_code ec;
        const intptr_t child = openFolderAt(parent.handle, names[i], ec);
        if (child != kNone) {
            way.push_back(Folder(child, parent.where / names[i]));
            continue;
        }
        if (ec == std::errc::not_a_directory && kindAt(parent.handle, names[i]) == NameKind::other) {
            // A link: it goes as the link, and nothing below it is reached.
            const std::error_code removed = removeStep(parent.handle, names[i], RemoveAs::nonFolder);
            if (removed && removed != std::errc::no_such_file_or_directory) throwCannotRemove(parent.handle, names[i], parent.where / names[i], removed);
            return;
        }
        if (ec == std::errc::not_a_directory || ec == std::errc::no_such_file_or_directory) return;
        throw fs::filesystem_error("cannot open the folder", parent.where / names[i], ec);
    }

    // The entry, then depth first with an explicit stack (the depth of a tree is outside input):
    // each folder is emptied through its own handle, then removed by its name in its parent.
    struct Level {
        Folder folder;
        fs::path name; // in the folder below it on the stack
        std::vector<Entry> entries;
        size_t next = 0;
    };
    std::vector<Level> stack;
    const Folder& top = way.empty() ? *this : way.back();
    const auto parentOf = [&]() -> const Folder& { return stack.empty() ? top : stack.back().folder; };
    // Removes the entry as itself, or opens it (a real folder) and puts it on the stack. What its
    // folder's listing showed, when it was listed, is one view of it: listed as a link or another
    // kind, it is never entered.
    const auto take = [&](const fs::path& name, std::optional<NameKind> listed) {
        const Folder& parent = parentOf();
        const fs::path shown = parent.where / name;
        if (listed != NameKind::folder) {
            const std::error_code ec = removeStep(parent.handle, name, RemoveAs::nonFolder);
            if (!ec || ec == std::errc::no_such_file_or_directory) return;
            if (ec != std::errc::is_a_directory || listed == NameKind::other) throwCannotRemove(parent.handle, name, shown, ec);
        }
        std::error_code ec;
        const intptr_t child = openFolderAt(parent.handle, name, ec);
        if (child == kNone) {
            if (ec == std::errc::no_such_file_or_directory) return;
            if (ec != std::errc::not_a_directory) throw fs::filesystem_error("cannot open the folder", shown, ec);
            // Swapped for a link or a file since it was listed: it goes as itself.
            const std::error_code removed = removeStep(parent.handle, name, RemoveAs::nonFolder);
            if (removed && removed != std::errc::no_such_file_or_directory) throwCannotRemove(parent.handle, name, shown, removed);
            return;
        }
        Folder folder(child, shown);
        std::vector<Entry> entries = listFolder(child, ec);
        if (ec) throw fs::filesystem_error("cannot list the folder", shown, ec);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        stack.push_back({std::move(folder), name, std::move(entries), 0});
    };
    take(names.back(), std::nullopt);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next < level.entries.size()) {
            const Entry entry = std::move(level.entries[level.next++]);
            take(entry.name, entry.kind);
            continue;
        }
        const fs::path name = std::move(level.name), shown = level.folder.where;
        stack.pop_back(); // its handle closed before it goes
        // Not empty, or no folder, now: another one was swapped in at its name meanwhile, or it
        // holds what its listing doesn't show (Wine lists no link leading nowhere).
        const std::error_code ec = removeStep(parentOf().handle, name, RemoveAs::emptyFolder);
        if (ec == std::errc::directory_not_empty) {
            throw fs::filesystem_error("cannot remove the folder: it holds an entry its listing didn't show (a link "
                                       "leading nowhere or round to itself, or one made meanwhile)",
                                       shown, ec);
        }
        if (ec && ec != std::errc::no_such_file_or_directory) throwCannotRemove(parentOf().handle, name, shown, ec);
    }
}

std::optional<FileLock> FileLock::tryTake(const Folder& folder, const fs::path& name) {
    const fs::path shown = folder.path() / oneName(folder.path(), name);
    for (int attempt = 0;; ++attempt) {
        bool notAFile = false;
        std::error_code ec;
        const intptr_t file = openLockAt(folder.handle, name, notAFile, ec);
        if (file != kNone) {
            if (lockFile(file, ec)) return FileLock(file);
            closeFile(file);
            if (!ec) return std::nullopt;
            throw std::system_error(ec, "cannot lock " + pathToUtf8(shown));
        }
        if (attempt > 0 || !notAFile) throw std::system_error(ec, "cannot lock " + pathToUtf8(shown));
        // A link, a folder or another kind of file at the name goes as itself, once; one that
        // can't is named as any other.
        const std::error_code removed = removeStep(folder.handle, name, RemoveAs::any);
        if (removed && removed != std::errc::no_such_file_or_directory) throwCannotRemove(folder.handle, name, shown, removed);
    }
}

} // namespace nox
