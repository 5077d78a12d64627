#include "tools/vardun_conv/driver/export_folder.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/driver/tree_walk.h"

namespace vd {

namespace fs = std::filesystem;

std::string comparablePath(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) canonical = absolute;
    std::string text = nox::pathToUtf8(canonical);
    for (char& c : text) c = c == '/' ? '\\' : nox::asciiLower(c);
    while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

bool isInsideText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (b.empty() || a.size() <= b.size() || a.substr(0, b.size()) != b) return false;
    // b ends in a separator only when it is a root such as "\".
    return b.back() == '\\' || a[b.size()] == '\\';
}

bool isInside(const fs::path& path, const fs::path& folder) {
    if (isInsideText(comparablePath(path), comparablePath(folder))) return true;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    fs::path at = fs::absolute(path, ec);
    if (ec) return false;
    for (;;) {
        if (sameFileSystemObject(at, folder)) return true;
        fs::path parent = at.parent_path();
        if (parent.empty() || parent == at) return false;
        at = std::move(parent);
    }
}

ModLayout modLayout(const fs::path& exportFolder, std::string_view modName) {
    const fs::path mod = exportFolder / "mods" / nox::utf8ToPath(modName);
    ModLayout layout;
    layout.maps = mod / "maps";
    layout.report = exportFolder / "report";
    layout.texts = mod / "server" / "text";
    layout.names = mod / "server" / "names";
    layout.creatures = mod / "server" / "creatures";
    layout.assets = mod / "assets";
    layout.exportFolder = exportFolder;
    return layout;
}

void copyModFolder(const fs::path& modTemplate, const fs::path& target, const nox::Folder& within) {
    static constexpr std::array<std::string_view, 7> kLeftOut = {
        "maps", "saves", "data", "server/text", "server/names", "server/creatures", ".gitignore"};
    const fs::path below = target.lexically_relative(within.path());
    (void)within.makeFolder(below);
    walkTree(modTemplate, [&](const fs::path& path, const fs::path::string_type& relativeText, TreeEntryKind kind) {
        const fs::path relative(relativeText);
        std::string key = asciiLower(nox::pathToUtf8(relative));
#ifdef _WIN32
        for (char& c : key) c = c == '\\' ? '/' : c;
#endif
        for (std::string_view name : kLeftOut) {
            if (key == name) return false;
        }
        const fs::path to = below / relative;
        if (kind == TreeEntryKind::Folder) {
            (void)within.makeFolder(to);
            return true;
        }
        if (kind == TreeEntryKind::File) {
            // Written as every file of the export is: a failure names the copy, not its temporary.
            const std::vector<uint8_t> bytes = nox::readFile(path);
            writeTextFile(target / relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false,
                          &within);
        }
        return false;
    });
}

std::string exportMarkerText(std::string_view date) {
    return std::string(kExportMarkerStart) + std::string(date) +
           "): mods\\vardun_skarl is the mod pack, REPORT.html the report.\n"
           "Running the tool again with this --out folder replaces mods\\vardun_skarl, report\\ and REPORT.*.\n";
}

namespace {

// A time of kExportMarkerTimeFormat's shape, a zero where each digit stands.
constexpr std::string_view kMarkerTimeShape = "0000-00-00 00:00";

} // namespace

bool isMarkerTextBeginning(std::string_view text) {
    static const std::string pattern = exportMarkerText(kMarkerTimeShape);
    const size_t timeAt = kExportMarkerStart.size(), timeEnd = timeAt + kMarkerTimeShape.size();
    if (text.size() > pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool timeDigit = i >= timeAt && i < timeEnd && pattern[i] == '0';
        if (timeDigit ? text[i] < '0' || text[i] > '9' : text[i] != pattern[i]) return false;
    }
    return true;
}

bool holdsExportMarker(const nox::Folder& folder) {
    try {
        const std::vector<uint8_t> start = folder.readFile(kExportMarkerName, kExportMarkerStart.size());
        return std::string_view(reinterpret_cast<const char*>(start.data()), start.size()) == kExportMarkerStart;
    } catch (const std::system_error&) {
        return false; // none, a link, or no regular file
    }
}

bool holdsExportMarker(const fs::path& folder) {
    try {
        return holdsExportMarker(nox::Folder::open(folder));
    } catch (const std::system_error&) {
        return false;
    }
}

std::vector<FolderRole> exportFolderRoles(const Options& options) {
    std::vector<FolderRole> roles = {
        {options.gameDir, "the game folder", "게임 폴더"},
        {options.stockMaps, "the stock maps folder", "기본 맵 폴더"},
        {options.rulesDir, "the rules folder", "rules 폴더"},
        {options.modDir, "the tool's mod folder", "도구의 mod 폴더"},
    };
    std::erase_if(roles, [](const FolderRole& role) { return role.path.empty(); });
    return roles;
}

fs::path chooseExportFolder(const Options& options, const fs::path& programDir) {
    if (!options.outDir.empty()) return fs::absolute(options.outDir);
    const std::string base = "export_" + localTimeText("%Y%m%d_%H%M%S");
    fs::path folder = fs::absolute(programDir / nox::utf8ToPath(base));
    // Two runs in one second would otherwise share the folder.
    for (unsigned n = 2;; ++n) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(folder, ec);
        if (!fs::exists(status)) return folder;
        folder = fs::absolute(programDir / nox::utf8ToPath(base + "_" + std::to_string(n)));
    }
}

namespace {

// The refusal of a folder another run is writing into.
int refuseBusy(const std::string& out, const Sink& sink) {
    return sink.fail("--out \"" + out +
                         "\" is in use by another run of vardun_conv; wait until it ends or choose another folder",
                     "--out \"" + out +
                         "\" 폴더를 다른 vardun_conv 실행이 쓰고 있습니다. 그 실행이 끝날 때까지 기다리거나 다른 "
                         "폴더를 지정하세요");
}

// A regular file itself, not a link or reparse point.
bool isPlainFile(const fs::directory_entry& entry) {
    return !isLinkOrReparsePoint(entry.path()) && fs::is_regular_file(entry.symlink_status());
}

// The file holds a beginning of the marker's text, or all of it: the marker's temporary,
// part-written or whole, of a run killed before it renamed it into place. One byte more than
// the marker is read, so that a longer file is told apart without reading it all.
bool holdsMarkerTextBeginning(const fs::path& file) {
    static const size_t markerSize = exportMarkerText(kMarkerTimeShape).size();
    std::ifstream in(file, std::ios::binary);
    std::string text(markerSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return false;
    text.resize(static_cast<size_t>(in.gcount()));
    return isMarkerTextBeginning(text);
}

// The folder holds nothing, or only what a run killed before its marker stood left: the lock
// file and the marker's temporary.
bool emptyButForOwnLeftovers(const fs::path& folder) {
    const fs::path markerTemporary = fs::path(kExportMarkerName) += ".vdtmp";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path name = entry.path().filename();
        const bool own = isPlainFile(entry) &&
                         (name == kExportLockName || (name == markerTemporary && holdsMarkerTextBeginning(entry.path())));
        if (!own) return false;
    }
    return true;
}

// The export folder itself, or the first of its ancestors that exists as a name, when it is a
// link whose target doesn't exist; else empty.
fs::path danglingLink(const fs::path& exportFolder) {
    for (fs::path at = exportFolder;; at = at.parent_path()) {
        std::error_code ec;
        if (isLinkOrReparsePoint(at)) return fs::exists(fs::status(at, ec)) ? fs::path() : at;
        if (fs::exists(fs::symlink_status(at, ec)) || !at.has_relative_path()) return {};
    }
}

} // namespace

int checkExportFolder(const fs::path& exportFolder, const std::vector<FolderRole>& roles, const fs::path& releaseDir,
                      const std::vector<fs::path>& mapsArguments, const Sink& sink, bool defaultFolder) {
    const std::string out = tsvField(nox::pathToUtf8(exportFolder));
    const auto refuseHolding = [&](const FolderRole& role) {
        return sink.fail("--out \"" + out + "\" holds " + role.englishName + "; choose another folder",
                         "--out \"" + out + "\" 안에 " + role.koreanName + "이(가) 있습니다. 다른 폴더를 지정하세요");
    };
    for (const FolderRole& role : roles) {
        if (isInside(exportFolder, role.path)) {
            return sink.fail("--out \"" + out + "\" is inside " + role.englishName + "; choose another folder",
                             "--out \"" + out + "\"이(가) " + role.koreanName + " 안에 있습니다. 다른 폴더를 지정하세요");
        }
    }
    // A marked export holding one of these folders would have it cleared.
    for (const FolderRole& role : roles) {
        if (isInside(role.path, exportFolder)) return refuseHolding(role);
    }
    for (const fs::path& argument : mapsArguments) {
        std::error_code ec;
        const fs::path folder = fs::is_directory(argument, ec) ? argument : argument.parent_path();
        if (isInside(exportFolder, folder) || isInside(argument, exportFolder)) {
            const std::string maps = tsvField(nox::pathToUtf8(argument));
            return sink.fail("--out \"" + out + "\" and the maps folder \"" + maps +
                                 "\" overlap; choose an output folder outside it",
                             "--out \"" + out + "\"과(와) 맵 폴더 \"" + maps +
                                 "\"이(가) 겹칩니다. 그 밖의 출력 폴더를 지정하세요");
        }
    }
    // The release folder is only read; an export inside it is harmless, one around it is not.
    if (!releaseDir.empty() && isInside(releaseDir, exportFolder)) {
        return refuseHolding(FolderRole(releaseDir, "the release folder", "릴리스 폴더"));
    }
    if (defaultFolder) return 0;
    if (const fs::path link = danglingLink(exportFolder); !link.empty()) {
        const std::string text = tsvField(nox::pathToUtf8(link));
        return sink.fail("--out \"" + out + "\": \"" + text +
                             "\" is a link to something that doesn't exist; give an existing folder or a new name",
                         "--out \"" + out + "\": \"" + text +
                             "\"은(는) 없는 대상을 가리키는 링크입니다. 있는 폴더나 새 이름을 지정하세요");
    }
    const fs::file_status status = fs::status(exportFolder);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return sink.fail("--out \"" + out + "\" is a file", "--out \"" + out + "\"은(는) 파일입니다");
        }
        if (!emptyButForOwnLeftovers(exportFolder) && !holdsExportMarker(exportFolder)) {
            // Another run may be making this export right now (its marker not yet written).
            if (nox::FileLock::heldElsewhere(exportFolder / kExportLockName)) return refuseBusy(out, sink);
            return sink.fail("--out \"" + out +
                                 "\" isn't empty (and isn't an earlier export of this tool); choose a new or empty folder",
                             "--out \"" + out +
                                 "\" 폴더가 비어 있지 않습니다(이 도구로 만든 이전 출력도 아닙니다). 새 폴더나 빈 폴더를 "
                                 "지정하세요");
        }
    }
    return 0;
}

int takeExportFolder(fs::path& exportFolder, const Options& options, const fs::path& programDir,
                     std::optional<nox::Folder>& folder, std::optional<nox::FileLock>& lock, const Sink& sink) {
    if (options.outDir.empty()) {
        // Made here, not found: two runs started in one second never share a default folder.
        for (;;) {
            std::error_code ec;
            if (fs::create_directory(exportFolder, ec)) break;
            if (!fs::exists(fs::symlink_status(exportFolder))) {
                throw fs::filesystem_error("create_directory", exportFolder, ec);
            }
            exportFolder = chooseExportFolder(options, programDir);
        }
    } else {
        std::error_code error;
        fs::create_directories(exportFolder, error);
        if (error) throw std::runtime_error(cantWriteText(exportFolder, error.message()));
    }
    folder = nox::Folder::open(exportFolder);
    lock = nox::FileLock::tryTake(*folder, kExportLockName);
    if (!lock) return refuseBusy(tsvField(nox::pathToUtf8(exportFolder)), sink);
    return 0;
}

ModLayout makeExportFolder(const nox::Folder& exportFolder, const fs::path& modTemplate, const Sink& sink) {
    if (holdsExportMarker(exportFolder)) {
        // "mods" itself may be a link: then it goes as a link, so that nothing below is
        // reached through it.
        const fs::path mod = fs::path("mods") / nox::utf8ToPath(kModName);
        // A link that can't go as itself (under Wine one to a folder) stops the run before anything
        // of the earlier export is removed.
        exportFolder.checkTreeRemovable(mod);
        for (const char* name : {"report", "REPORT.html", "REPORT.txt"}) exportFolder.checkTreeRemovable(name);
        exportFolder.removeTree(mod);
        for (const char* name : {"report", "REPORT.html", "REPORT.txt"}) exportFolder.removeTree(name);
    }
    const fs::path& path = exportFolder.path();
    if (sink.result != nullptr) sink.result->outputFolder = path;
    writeTextFile(path / kExportMarkerName, exportMarkerText(localTimeText(kExportMarkerTimeFormat)), false,
                  &exportFolder);
    ModLayout layout = modLayout(path, kModName);
    layout.folder = &exportFolder;
    copyModFolder(modTemplate, path / "mods" / nox::utf8ToPath(kModName), exportFolder);
    return layout;
}

} // namespace vd
