// A reference to a script function that the game calls on an event, as polygons and object
// records store it:
//   i16  version   at most 1; negative values are accepted
//   u32  n         name length, at most 1023
//   n    name      the function's name, bytes as stored
//   u32  value     kept as stored
// Writer: version (2); putU32 of n; the name as one counted append, only when not empty;
// putU32 of value.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bytes/byte_io.h"

namespace nox::map {

inline constexpr size_t kMaxScriptHandlerName = 1023;

struct ScriptHandler {
    int16_t version = 1;
    std::string name;
    uint32_t value = 0;

    bool operator==(const ScriptHandler&) const = default;
};

// Reads from r's position; failures carry r's name.
ScriptHandler readScriptHandler(ByteReader& r);
// Refuses a version above 1 or a name longer than 1023 bytes: "script handler the game can't
// load" (nothing is appended).
void writeScriptHandler(ByteWriter& w, const ScriptHandler& handler);
// Whether writeScriptHandler accepts the handler.
bool isWritableScriptHandler(const ScriptHandler& handler);

} // namespace nox::map
