#include "formats/bytes/byte_io.h"

#include <gtest/gtest.h>

namespace {

TEST(Crc32, StandardCheckValue) {
    EXPECT_EQ(nox::crc32(0xFFFFFFFF, nox::asBytes("123456789")), 0xCBF43926u);
}

} // namespace
