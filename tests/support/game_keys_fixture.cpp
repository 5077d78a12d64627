#include "tests/support/game_keys_fixture.h"

#include <cstdlib>
#include <mutex>

#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"

namespace vd::test {

std::filesystem::path testDataDir() {
    // A copy elsewhere, for a program run as a user who can't read the source tree.
    if (const char* copy = std::getenv("VD_TEST_DATA_DIR"); copy != nullptr && *copy != '\0') return nox::utf8ToPath(copy);
    return nox::utf8ToPath(VD_TEST_DATA_DIR);
}

void installSyntheticGameKeys() {
    static std::once_flag once;
    std::call_once(once, [] { nox::installGameKeys(nox::loadGameKeys(testDataDir() / "game_keys.synthetic.txt")); });
}

} // namespace vd::test
