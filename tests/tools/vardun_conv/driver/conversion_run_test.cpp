#include <gtest/gtest.h>

#include <string>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/test_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = R"(int gValue;
void OnPress()
{
    gValue = 1;
}
void MapInitialize()
{
    OnPress();
}
)";

TEST(ConversionRun, Explore) {
    vd::test::PackSpec spec;
    spec.maps.push_back({"Map01", kScript, {"Map02"}, ""});
    spec.maps.push_back({"Map02", "int Helper(int a)\n{\n    return a + 1;\n}\nvoid MapInitialize()\n{\n    Helper(2);\n}\n", {"Map01:spot"}, ""});
    spec.libraryNames = "Keep\nHelper\n";
    vd::test::TestPack pack(spec);
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    std::cout << run.log << "\nexit " << run.result.exitCode << "\n";
    for (auto& e : run.result.errors) std::cout << "E " << e << "\n";
    system(("find " + out.string() + " -type f | sort; cat " + out.string() + "/report/stubs.tsv; cat " + out.string() + "/REPORT.txt").c_str());
}

} // namespace
