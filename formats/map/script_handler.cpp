/*
 * Reads, checks and writes a script function reference, with the same limits on version and name
 * length in both directions, so whatever the reader returns can be written again.
 */
#include "formats/map/script_handler.h"

#include "formats/bytes/text.h"

namespace nox::map {

ScriptHandler readScriptHandler(ByteReader& r) {
    ScriptHandler handler;
    // The cast to signed comes before the test: 0xFFFF becomes -1 and passes, while 2 is refused.
    handler.version = static_cast<int16_t>(r.readU16());
    if (handler.version > 1) r.fail(format("unsupported script handler version %d", int{handler.version}));
    const uint32_t length = r.readU32();
    // Tested before the name is read, so an oversized length fails with its own message.
    if (length > kMaxScriptHandlerName) r.fail("script handler name too long");
    handler.name = r.readString(length);
    handler.value = r.readU32();
    return handler;
}

bool isWritableScriptHandler(const ScriptHandler& handler) {
    return handler.version <= 1 && handler.name.size() <= kMaxScriptHandlerName;
}

void writeScriptHandler(ByteWriter& w, const ScriptHandler& handler) {
    if (!isWritableScriptHandler(handler)) throw FormatError("script handler the game can't load");
    w.putU16(static_cast<uint16_t>(handler.version));
    w.putU32(static_cast<uint32_t>(handler.name.size()));
    if (!handler.name.empty()) w.appendCrc(asBytes(handler.name));
    w.putU32(handler.value);
}

} // namespace nox::map
