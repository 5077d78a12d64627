/*
 * Checks the folder fields in order and builds either a message in two languages or an argument
 * list. The first failed check decides the message, and arguments stay empty in that case.
 */
#include "tools/vardun_conv/gui/conversion_args.h"

#include <filesystem>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/gui/command_line.h"

namespace vd::gui {

namespace fs = std::filesystem;

ConversionPlan planConversion(const std::array<std::string, 3>& fields, const std::vector<std::string>& passThrough) {
    ConversionPlan plan;
    const std::string& game = fields[kGameField];
    const std::string& maps = fields[kMapsField];
    const std::string& out = fields[kOutField];
    std::error_code ec;
    // The empty field is ruled out before any path is built. With ec, a file-system error counts
    // as "not there" instead of throwing.
    const bool gameOk =
        !game.empty() && fs::is_regular_file(nox::resolvePathNoCase(nox::utf8ToPath(game), "thing.bin"), ec);
    if (!gameOk) {
        plan.checkEnglish = "the Nox game folder has no thing.bin: choose the folder with thing.bin and the maps folder";
        plan.checkKorean = "Nox 게임 폴더에 thing.bin이 없습니다. thing.bin과 maps 폴더가 있는 폴더를 고르세요";
    } else if (maps.empty() || !fs::exists(nox::utf8ToPath(maps), ec)) {
        plan.checkEnglish = "choose your maps folder (the folder with your .map files)";
        plan.checkKorean = "맵 폴더(.map 파일이 있는 폴더)를 고르세요";
    }
    // accepted() looks at checkEnglish alone, so each failure above must set it, and the mark may
    // be added only inside this branch.
    if (!plan.accepted()) {
        plan.checkEnglish = "▶ " + plan.checkEnglish;
        plan.checkKorean = "▶ " + plan.checkKorean;
        return plan;
    }
    plan.arguments = {"--game-dir", game};
    if (!out.empty()) {
        plan.arguments.push_back("--out");
        plan.arguments.push_back(out);
    }
    plan.arguments.insert(plan.arguments.end(), passThrough.begin(), passThrough.end());
    // The maps folder goes last, after the options: --game-dir G --out O, the passed-through
    // pairs, then M.
    plan.arguments.push_back(maps);
    return plan;
}

} // namespace vd::gui
