/*
 * Turns the driver's messages, texts and write failures into their final form and hands them on.
 * Sink finishes a message in memory before one call of the callback, and its refusals return 2,
 * which the caller can use as its exit code. writeTextFile likewise collects all bytes first, then
 * replaces the target, and words a failed replacement through cantWriteText. The remaining
 * functions are formatters that keep no state.
 */
#include "tools/vardun_conv/driver/sink.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

std::string cantWriteText(const fs::path& path, std::string_view reason) {
    std::string text = "can't write " + nox::pathToUtf8(path);
    if (!reason.empty()) text += ": " + std::string(reason);
    return text;
}

const char* const kUsageText =
    "vardun_conv: the Vardun Skarl maps made into a Orvane mod pack\n"
    "vardun_conv: Vardun Skarl 맵을 Orvane 모드 팩으로 변환합니다\n"
    "\n"
    "  vardun_conv --game-dir \"<Nox folder>\" [--out \"<output folder>\"] \"<your maps folder>\"\n"
    "\n"
    "  --game-dir  the Nox game folder (thing.bin is read from it; nothing is written there)\n"
    "              Nox 게임 폴더 (thing.bin을 읽기만 하고, 아무것도 쓰지 않습니다)\n"
    "  --out       where the mod pack and the report go (default: a new folder beside this program)\n"
    "              모드 팩과 보고서를 저장할 폴더 (기본값: 이 프로그램 옆의 새 폴더)\n"
    "\n"
    "The same in a window: vardun_conv_gui.exe / 창에서 쓰려면: vardun_conv_gui.exe\n"
    "See README.txt. / 자세한 내용은 README.txt를 참고하세요.\n"
    "\n"
    "Developer modes: --survey, --hashes [--function <name>], --write-known <file>, --write-sources <file> "
    "[--sources-note <text>];\n"
    "                 --rules <dir>, --mod <dir>, --stock-maps <dir>, --release <dir> (the maps' release folder: its\n"
    "                 thing.bin, modifier.bin and string tables, when it isn't above the maps)\n";

// Formats twice: the first vsnprintf only measures, the second fills the buffer. The copy of the
// arguments is needed because the first pass uses them up. With "%d maps" and 12 the size is 7,
// the buffer gets 8 bytes for the terminating zero, and the text is cut back to 7. A formatting
// error gives a negative size and so no message.
void Sink::print(const char* fmt, ...) const {
    if (callback == nullptr || !*callback) return;
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(size));
    }
    // Outside the if, since the copy must be ended even when nothing was formatted.
    va_end(again);
    if (!text.empty()) (*callback)(nox::shownLines(text));
}

void Sink::write(std::string_view text) const {
    if (callback == nullptr || !*callback || text.empty()) return;
    (*callback)(nox::shownLines(text));
}

// Goes through write, not print, so a percent sign in a path stays text. The recorded texts are
// the unescaped ones, and exitCode is left to the caller.
int Sink::fail(const std::string& english, const std::string& korean) const {
    write("\nERROR: " + english + "\n오류: " + korean + "\n");
    if (result != nullptr) {
        result->fatalEnglish = english;
        result->fatalKorean = korean;
    }
    return 2;
}

int Sink::printUsage() const {
    write(kUsageText);
    return 2;
}

void writeTextFile(const fs::path& path, std::string_view text, bool bom, const nox::Folder* within) {
    std::optional<nox::Folder> folder;
    if (within != nullptr) {
        // lexically_relative compares spellings without asking the disk, so path must begin with
        // the same spelling as within->path(): "out/maps/a.map" under "out" gives "maps".
        folder = within->makeFolder(path.parent_path().lexically_relative(within->path()));
    } else if (path.has_parent_path()) {
        // A file where a folder of the path should be: said as every other write failure.
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) throw std::runtime_error(cantWriteText(path, error.message()));
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() + 3);
    if (bom) bytes.insert(bytes.end(), {0xEF, 0xBB, 0xBF});
    const auto body = nox::asBytes(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The system_error handler must come first: that type is also a std::exception, and the
    // general handler would take it and report what() instead of the code's message alone.
    try {
        if (folder) folder->replaceFile(path.filename(), bytes, ".vdtmp");
        else nox::replaceFile(path, bytes, ".vdtmp");
    } catch (const std::system_error& e) {
        // The system's own reason ("No space left on device") is what tells the user what to do.
        throw std::runtime_error(cantWriteText(path, e.code().message()));
    } catch (const std::exception& e) {
        throw std::runtime_error(cantWriteText(path, e.what()));
    }
}

std::string localTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    // The POSIX call takes the time first and the result second, the reverse of localtime_s.
    localtime_r(&now, &local);
#endif
    char buffer[64];
    // strftime returns 0 when the result doesn't fit, leaving the buffer unspecified; building the
    // string from n then gives an empty text.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

std::string withThousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits is left: in 1234567 at i = 1
        // (6 left) and i = 4 (3 left). The test for i > 0 keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string asciiLower(std::string_view text) { return toLower(text); }

} // namespace vd
