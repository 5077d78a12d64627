// Helpers of the xfer class tests: the fixture types and a round trip through both dispatchers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/map/object_xfer.h"
#include "tests/formats/map/map_test_util.h"
#include "tests/support/thing_bin_writer.h"

namespace xfertest {

inline const nox::things::ThingDb& fixtureDb() {
    static const nox::things::ThingDb db = vd::test::fixtureThingDb();
    return db;
}

inline nox::map::XferInfo infoOf(std::string_view type) {
    const nox::things::ThingType* t = fixtureDb().typeByName(type);
    EXPECT_NE(t, nullptr) << type;
    return t ? nox::map::xferInfoOf(*t) : nox::map::XferInfo{};
}

// Where the class data starts behind a version and a full header of version 64.
inline constexpr size_t kClassDataOffset = 52;

inline nox::map::XferData decode(std::string_view type, uint16_t version, const std::vector<uint8_t>& bytes) {
    const nox::map::XferInfo info = infoOf(type);
    return nox::map::decodeXferData(info.xferClass, version, bytes, info, kClassDataOffset);
}

inline std::vector<uint8_t> encode(std::string_view type, uint16_t version, const nox::map::XferData& data) {
    return nox::map::encodeXferDataBytes(data, version, infoOf(type), kClassDataOffset);
}

// One row of a family's round-trip table.
struct RoundTrip {
    std::string type;
    uint16_t version = 60;
    nox::map::XferData data;
    size_t size = 0; // the class data's expected byte length
};

// The record encodes to `size` bytes, decodes back to itself, and re-encodes to the same bytes.
inline void expectRoundTrip(const RoundTrip& row) {
    SCOPED_TRACE(row.type + " version " + std::to_string(row.version));
    const std::vector<uint8_t> bytes = encode(row.type, row.version, row.data);
    EXPECT_EQ(bytes.size(), row.size);
    const nox::map::XferData decoded = decode(row.type, row.version, bytes);
    EXPECT_EQ(decoded, row.data);
    EXPECT_EQ(encode(row.type, row.version, decoded), bytes);
}

} // namespace xfertest
