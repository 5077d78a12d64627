// A temporary folder for rules-folder fixtures, removed with everything in it when the
// object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace vd::test {

class TempFolder {
public:
    // A new, empty folder under the system's temporary folder, its name beginning with tag.
    explicit TempFolder(std::string_view tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return root; }

    // Writes text as the file at the '/'-separated relative path, making its folders.
    std::filesystem::path write(std::string_view relative, std::string_view text) const;
    // Makes the folder at the '/'-separated relative path.
    std::filesystem::path makeFolder(std::string_view relative) const;

private:
    std::filesystem::path root;
};

// Writes the three files every rules folder needs: maps.tsv with the rows
// 1 Map01 out01 and 2 Map02 out02, a library.tsv with one keep row for Keep, and a
// library_names.txt naming Keep.
void writeMinimalRules(const TempFolder& folder);

} // namespace vd::test
