// Installs the synthetic cipher keys that every test fixture is enciphered with.
#pragma once

#include <filesystem>

namespace vd::test {

// The folder of committed test data files (tests/data), or the copy VD_TEST_DATA_DIR names.
std::filesystem::path testDataDir();

// Installs tests/data/game_keys.synthetic.txt as the process's keys (idempotent).
void installSyntheticGameKeys();

} // namespace vd::test
