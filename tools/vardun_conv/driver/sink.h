// The run's output channel and the small text and file helpers the driver shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/bytes/files.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/rules/rules_text.h"  // tsvField, splitsTsvRow

namespace vd {

// The usage text, passed as one message.
extern const char* const kUsageText;

// What the converter's main writes through. Lives on the stack of runConverter; owns nothing.
struct Sink {
    const LogCallback* callback = nullptr;
    RunResult* result = nullptr;

    // Everything passed on is shown as nox::shownLines shows it: the program's own lines kept,
    // every other control byte and every byte that is not UTF-8 escaped, so no text from outside
    // reaches the console or the window's log raw.
    // Formats printf-style and passes the text on; nothing for an empty text or callback.
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void print(const char* fmt, ...) const;
    // Passes the text on; nothing for an empty text or callback.
    void write(std::string_view text) const;
    // Prints "\nERROR: <english>\n오류: <korean>\n", records both texts, returns 2.
    int fail(const std::string& english, const std::string& korean) const;
    // Passes the usage text, returns 2.
    int printUsage() const;
};

// Writes the text (after the UTF-8 byte-order mark when bom is set) as the file, making its
// folders first: with within (the export folder held open, for the files of an export) each
// folder below it opened relative to the one above, never through a link, and the file written
// in the last (nox::Folder::makeFolder, nox::Folder::replaceFile); with within empty, as
// std::filesystem::create_directories makes them (a list at a place the user chose). The bytes
// go through a flushed temporary <path>.vdtmp, made exclusively and never through a link, that
// replaces the file in one step; any failure of the open, the write or the close throws
// std::runtime_error "can't write <path>: <reason>", the reason being the system's text for the
// failure (such as "No space left on device"), and leaves an earlier file as it was. Without
// within, folders that can't be made (a file where one should be) throw the same; below within,
// a link or file at a folder's name throws the file system's error, which names it.
void writeTextFile(const std::filesystem::path& path, std::string_view text, bool bom, const nox::Folder* within);

// "can't write <path>", then ": " and the reason when there is one: every write failure's text.
std::string cantWriteText(const std::filesystem::path& path, std::string_view reason);

// The present local time formatted by strftime (at most 63 bytes).
std::string localTimeText(const char* format);

// 1234567 -> "1,234,567".
std::string withThousands(uint64_t value);

// The text with 'A'-'Z' made 'a'-'z'; every other byte as it is.
std::string asciiLower(std::string_view text);

} // namespace vd
