// Drives a ByteReader with operations taken from the input itself: every read either
// succeeds within the span or throws FormatError, and the position never passes the end.
#include <cstddef>
#include <cstdint>

#include "formats/bytes/byte_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::ByteReader ops({data, size}, "ops");
    nox::ByteReader r({data, size}, "data");
    try {
        while (ops.remaining() > 0) {
            const uint8_t op = ops.readU8();
            switch (op % 9) {
            case 0: r.readU8(); break;
            case 1: r.readU16(); break;
            case 2: r.readU32(); break;
            case 3: r.readU64(); break;
            case 4: r.readF32(); break;
            case 5: r.readString(op / 9); break;
            case 6: r.align(1 + op / 9); break;
            case 7: r.checkCount(ops.readU32(), op / 9); break;
            default: r.take(ops.readU16()); break;
            }
            if (r.position() > size) __builtin_trap();
        }
        r.expectEnd();
    } catch (const nox::FormatError&) {
    }
    return 0;
}
