/*
 * Opens files for binary reading, unless a hook refuses the path, and loads a whole one by growing
 * a string until a read returns nothing.
 */
#include "tools/vardun_conv/driver/read_file.h"

#include <stdexcept>
#include <system_error>

#include "formats/bytes/text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

std::function<bool(const fs::path&)>& openFaultHook() {
    static std::function<bool(const fs::path&)> hook;
    return hook;
}

} // namespace

void setOpenForReadingFaultHook(std::function<bool(const fs::path&)> hook) { openFaultHook() = std::move(hook); }

FileHandle openForReading(const fs::path& path) {
    if (openFaultHook() && openFaultHook()(path)) return FileHandle();
#ifdef _WIN32
    return FileHandle(_wfopen(path.c_str(), L"rb"));
#else
    return FileHandle(std::fopen(path.c_str(), "rb"));
#endif
}

void readWholeFile(const fs::path& path, std::string& text) {
    const FileHandle file = openForReading(path);
    if (!file) throw std::runtime_error("can't read " + nox::pathToUtf8(path));
    text.clear();
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // The size is a hint only: the file may change while it is read.
    if (!ec && size < (uintmax_t{1} << 31)) text.resize(static_cast<size_t>(size));
    size_t have = 0;
    for (;;) {
        // A right size hint fills the buffer before the end is seen: a 10-byte file is read in
        // full, the text grows to 65546, the next read gives 0 and the text is cut back to 10.
        if (have == text.size()) text.resize(have + 65536);
        const size_t got = std::fread(text.data() + have, 1, text.size() - have, file.get());
        have += got;
        if (got == 0) break;
    }
    // A zero count means end of file or an error alike, so the two are told apart here.
    if (std::ferror(file.get())) throw std::runtime_error("can't read " + nox::pathToUtf8(path));
    text.resize(have);
}

} // namespace vd
