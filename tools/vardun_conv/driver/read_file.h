// Plain reading for the driver's passes over many or large files: one open, one read straight
// into the text, no second copy.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vd {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens for binary reading (wide names on Windows); empty on failure.
FileHandle openForReading(const std::filesystem::path& path);

// Test seam of openForReading: a path for which the hook returns true can't be opened (as a
// file without read permission, which the tests, running as root, can't make). Not
// thread-safe; tests only; an empty hook ends it.
void setOpenForReadingFaultHook(std::function<bool(const std::filesystem::path& path)> hook);

// The whole file as bytes in text, whose storage is reused from call to call. Throws
// std::runtime_error "can't read <path>".
void readWholeFile(const std::filesystem::path& path, std::string& text);

} // namespace vd
