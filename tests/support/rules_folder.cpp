/*
 * Makes uniquely named folders on disk for tests to fill, and deletes them when the owning object
 * is destroyed. The constructor fixes the root, and the writers join their relative paths to it.
 */
#include "tests/support/rules_folder.h"

#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

namespace vd::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view tag) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;) {
        const std::string name = std::string(tag) + "_" + std::to_string(random()) + "_" + std::to_string(counter++);
        root = fs::temp_directory_path() / nox::utf8ToPath(name);
        // create_directories gives false when the folder is already there, so a taken name leads
        // to another try instead of sharing a folder; other failures throw.
        if (fs::create_directories(root)) return;
    }
}

TempFolder::~TempFolder() {
    // The error_code overload keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

fs::path TempFolder::write(std::string_view relative, std::string_view text) const {
    const fs::path file = root / nox::utf8ToPath(relative);
    fs::create_directories(file.parent_path());
    nox::writeFile(file, nox::asBytes(text));
    return file;
}

fs::path TempFolder::makeFolder(std::string_view relative) const {
    const fs::path folder = root / nox::utf8ToPath(relative);
    fs::create_directories(folder);
    return folder;
}

void writeMinimalRules(const TempFolder& folder) {
    folder.write("maps.tsv", "# ordinal\tsource\toutput\n1\tMap01\tout01\n2\tMap02\tout02\n");
    folder.write("library.tsv", "Keep\tkeep\n");
    folder.write("library_names.txt", "Keep\n");
}

} // namespace vd::test
