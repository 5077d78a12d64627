/*
 * Encodes and decodes the class data of a level's fixtures, one short field list per record type.
 * Each list serves both reader and writer, so its call order is the stored order and reordering
 * two calls changes the format. The lists depend at most on the xfer version, never on the type's
 * info, and the codec lines at the end bind each record to its list.
 */
#include "formats/map/xfer_fixtures.h"

#include "formats/map/xfer_io.h"

namespace nox::map {

namespace {

using detail::ListRule;
using detail::XferIn;
using detail::XferOut;

// One field list per class, run in both directions.

template <class Io, detail::RecordOf<DefaultXfer> X>
void xfer(Io&, X&, uint16_t) {}

// Takes any record with a u32 value; the classes that share this layout name it directly in their
// codec lines.
template <class Io, class X>
void xferValue(Io& io, X& x) {
    io.u32(x.value);
}

template <class Io, detail::RecordOf<ReadableXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    io.stringU32(x.text);
}

// The text length is a u32 here: a 5-byte destination makes 4 + 5 + 4 + 4 = 17 bytes.
template <class Io, detail::RecordOf<ExitXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    io.stringU32(x.destination);
    io.u32(x.x);
    io.u32(x.y);
}

template <class Io, detail::RecordOf<DoorXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    for (auto& word : x.words) io.u32(word);
}

template <class Io, detail::RecordOf<TriggerXfer> X>
void xfer(Io& io, X& x, uint16_t version) {
    io.u32(x.word1);
    io.u32(x.word2);
    // eachByte makes a step per byte where block makes one for the whole array; swapping them
    // keeps the bytes but changes the CRC steps.
    io.eachByte(x.bytesA);
    io.eachByte(x.bytesB);
    io.u32(x.word3);
    for (auto& handler : x.handlers) io.handler(handler);
    io.u32(x.word4);
    io.u32(x.word5);
    io.u8(x.byte1);
    io.u8(x.byte2);
    // Version 61 adds 6 bytes at the end: 1 + 1 + 4.
    if (version >= 61) {
        io.u8(x.byte3);
        io.u8(x.byte4);
        io.u32(x.word6);
    }
}

template <class Io, detail::RecordOf<HoleXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    io.u32(x.word1);
    io.handler(x.handler);
    // Both words go in one step, so two u32 calls would not be equivalent.
    io.u32Block(x.words23);
    io.u32(x.word4);
    io.u16(x.short1);
}

template <class Io, detail::RecordOf<ElevatorXfer> X>
void xfer(Io& io, X& x, uint16_t version) {
    io.u32(x.word1);
    io.u32(x.word2);
    if (version >= 61) io.u8(x.byte1);
}

template <class Io, detail::RecordOf<MoverXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    for (auto& word : x.words1) io.u32(word);
    io.u8(x.byte1);
    for (auto& word : x.words2) io.u32(word);
    io.u32(x.x);
    io.u32(x.y);
}

template <class Io, detail::RecordOf<GlyphXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    io.u8(x.byte1);
    io.u32(x.x);
    io.u32(x.y);
    // The count is a u8. Without spells a glyph is 10 bytes (1 + 4 + 4 + 1); each spell adds its
    // length byte and its text.
    io.template list<uint8_t>(x.spells, detail::countOnly("glyph spells"), [&](auto& spell) { io.stringU8(spell); });
}

template <class Io, detail::RecordOf<InvisibleLightXfer> X>
void xfer(Io& io, X& x, uint16_t) {
    io.u32(x.word1);
    io.u32(x.intensity);
    io.u32(x.word2);
    io.u32(x.word3);
    io.u32Block(x.colour);
    io.u16(x.short1);
    io.u16(x.short2);
    io.u32(x.word4);
    io.u16(x.short3);
    // The three blocks cover offsets 38 to 117 (48 + 16 + 16 bytes), one step each.
    io.block(x.colours);
    io.block(x.bytes1);
    io.block(x.bytes2);
    for (auto& s : x.shorts4) io.u16(s);
    io.u32(x.word5);
    io.u16(x.short5);
    io.u16(x.short6);
    io.u8(x.byte1);
    io.u32(x.word6);
}

template <class Io, detail::RecordOf<SentryXfer> X>
void xfer(Io& io, X& x, uint16_t version) {
    io.u32(x.float1);
    io.u32(x.float2);
    if (version >= 61) io.u32(x.float3);
}

template <class Io, detail::RecordOf<ObeliskXfer> X>
void xfer(Io& io, X& x, uint16_t version) {
    // At version 60 nothing is read or appended; at 61 the data is 5 bytes.
    if (version >= 61) {
        io.u32(x.word);
        io.u8(x.byte1);
    }
}

} // namespace

// The overloads differ only in the record type they accept, so the type of x selects the field
// list.
NOX_XFER_CODEC(DefaultXfer, xfer(io, x, version))
NOX_XFER_CODEC(ReadableXfer, xfer(io, x, version))
NOX_XFER_CODEC(ExitXfer, xfer(io, x, version))
NOX_XFER_CODEC(DoorXfer, xfer(io, x, version))
NOX_XFER_CODEC(TriggerXfer, xfer(io, x, version))
NOX_XFER_CODEC(HoleXfer, xfer(io, x, version))
NOX_XFER_CODEC(ElevatorXfer, xfer(io, x, version))
NOX_XFER_CODEC(MoverXfer, xfer(io, x, version))
NOX_XFER_CODEC(GlyphXfer, xfer(io, x, version))
NOX_XFER_CODEC(InvisibleLightXfer, xfer(io, x, version))
NOX_XFER_CODEC(SentryXfer, xfer(io, x, version))
NOX_XFER_CODEC(ObeliskXfer, xfer(io, x, version))

// The one-value classes share a layout.
NOX_XFER_CODEC(SpellPagePedestalXfer, xferValue(io, x))
NOX_XFER_CODEC(TransporterXfer, xferValue(io, x))
NOX_XFER_CODEC(ElevatorShaftXfer, xferValue(io, x))
NOX_XFER_CODEC(ToxicCloudXfer, xferValue(io, x))

} // namespace nox::map
