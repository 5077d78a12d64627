// nox::Folder over arbitrary names and relative paths (as rules and map names give them): each
// operation stays inside the open folder or refuses the name; nothing appears, changes or goes
// beside it. The input is a list of lines "<op> <name>"; op m makes a folder, w writes a new
// file, r removes a name as itself, t removes a tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

namespace {

namespace fs = std::filesystem;

// Every name below root with its kind, links not followed.
std::string listing(const fs::path& root) {
    std::string text;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        text += nox::pathToUtf8(it->path().lexically_relative(root)) + (it->is_directory() ? "/\n" : "\n");
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2000) return 0;
    static const fs::path root = fs::temp_directory_path() / "vd_fuzz_folder_names";
    static const fs::path inside = root / "inside";
    static const std::string beside = [] {
        fs::remove_all(root);
        fs::create_directories(inside);
        fs::create_directories(root / "beside" / "sub");
        nox::writeFile(root / "beside" / "kept.txt", nox::asBytes("kept"));
        return listing(root / "beside");
    }();
    fs::remove_all(inside);
    fs::create_directories(inside);
    const nox::Folder folder = nox::Folder::open(inside);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < input.size();) {
        const size_t end = std::min(input.find('\n', at), input.size());
        const std::string_view line = input.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        const fs::path name = nox::utf8ToPath(line.substr(2));
        try {
            switch (line[0]) {
            case 'm': (void)folder.makeFolder(name); break;
            case 'w': (void)folder.writeNewFile(name, nox::asBytes("x")); break;
            case 'r': (void)folder.removeAsItself(name); break;
            case 't': folder.removeTree(name); break;
            default: break;
            }
        } catch (const std::invalid_argument&) {
            // a name that leads out of the folder, or more than one name: refused
        } catch (const std::system_error&) {
            // a name the system refuses
        }
    }
    // Nothing beside the folder changed, nothing was made above it.
    if (listing(root / "beside") != beside) std::abort();
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        const fs::path name = entry.path().filename();
        if (name != "inside" && name != "beside") std::abort();
    }
    return 0;
}
