// The two directions of an xfer class codec (not part of the library's interface). Each class
// lists its fields once, in a function template run with an XferIn (decoding from the class
// reader) or an XferOut (encoding into a writer), so the two directions can't drift apart.
// Each XferOut call is one append kind:
//   u8, u16, u32              putU8, putU16, putU32 (one step)
//   u32Block                  several u32 in one step (putU32Array)
//   block                     n bytes in one step
//   eachByte                  one putU8 per byte
//   stringU32                 u32 length (one step), then the text (one step, also when empty)
//   stringU8                  putStringU8: length byte, then the text (one step, also when empty)
//   stringU8OrZero            putStringU8 when the text is not empty, else one zero byte
//   handler                   writeScriptHandler
// A list's count is read, checked against the reader's limit and followed by its entries; on
// writing the list is checked against the same limit (encoders refuse what decoders refuse)
// and its size narrowed to the count's width.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/codec_checks.h"
#include "formats/map/script_handler.h"

namespace nox::map::detail {

// A class record as the field lists take it: mutable when decoding, const when encoding.
template <class X, class Record>
concept RecordOf = std::is_same_v<std::remove_const_t<X>, Record>;

// How a counted list is checked. A limit of 0 means none beyond the count's width.
struct ListRule {
    std::string_view what;         // "<what>: too many entries (<n>)" when the width can't hold it
    uint64_t limit = 0;            // most entries the game's buffer holds
    std::string_view readFailure;  // reader text past the limit
    std::string_view writeFailure; // writer text past the limit
    size_t minEntryBytes = 1;      // least bytes one stored entry takes
};

// A list limited only by its count's width.
inline ListRule countOnly(std::string_view what, size_t minEntryBytes = 1) {
    ListRule rule;
    rule.what = what;
    rule.minEntryBytes = minEntryBytes;
    return rule;
}

class XferIn {
public:
    static constexpr bool reading = true;

    explicit XferIn(ByteReader& r) : r(r) {}

    void u8(uint8_t& v) { v = r.readU8(); }
    void u16(uint16_t& v) { v = r.readU16(); }
    void u32(uint32_t& v) { v = r.readU32(); }
    template <size_t N>
    void u32Block(std::array<uint32_t, N>& v) {
        for (uint32_t& x : v) x = r.readU32();
    }
    template <size_t N>
    void block(std::array<uint8_t, N>& v) {
        const auto piece = r.take(N);
        std::copy(piece.begin(), piece.end(), v.begin());
    }
    template <size_t N>
    void eachByte(std::array<uint8_t, N>& v) {
        block(v);
    }
    void stringU32(std::string& s) { s = r.readString(r.readU32()); }
    void stringU8(std::string& s) { s = r.readString(r.readU8()); }
    void stringU8OrZero(std::string& s) { stringU8(s); }
    void handler(ScriptHandler& h) { h = readScriptHandler(r); }

    template <class Count, class T, class Entry>
    void list(std::vector<T>& v, const ListRule& rule, Entry&& entry) {
        Count count;
        if constexpr (sizeof(Count) == 1) count = r.readU8();
        else if constexpr (sizeof(Count) == 2) count = r.readU16();
        else count = r.readU32();
        if (rule.limit != 0 && count > rule.limit) r.fail(rule.readFailure);
        v.clear();
        v.reserve(reserveFor(count, r, rule.minEntryBytes));
        for (uint64_t i = 0; i < count; ++i) entry(v.emplace_back());
    }

    [[noreturn]] void fail(std::string_view text) const { r.fail(text); }
    ByteReader& reader() { return r; }

private:
    ByteReader& r;
};

class XferOut {
public:
    static constexpr bool reading = false;

    explicit XferOut(ByteWriter& w) : w(w) {}

    void u8(uint8_t v) { w.putU8(v); }
    void u16(uint16_t v) { w.putU16(v); }
    void u32(uint32_t v) { w.putU32(v); }
    template <size_t N>
    void u32Block(const std::array<uint32_t, N>& v) {
        w.putU32Array(v);
    }
    template <size_t N>
    void block(const std::array<uint8_t, N>& v) {
        w.appendCrc(v);
    }
    template <size_t N>
    void eachByte(const std::array<uint8_t, N>& v) {
        for (uint8_t b : v) w.putU8(b);
    }
    void stringU32(const std::string& s) {
        w.putU32(countToU32(s.size(), "text"));
        w.appendCrc(asBytes(s));
    }
    void stringU8(const std::string& s) { w.putStringU8(s); }
    void stringU8OrZero(const std::string& s) {
        if (s.empty()) w.putU8(0);
        else w.putStringU8(s);
    }
    void handler(const ScriptHandler& h) { writeScriptHandler(w, h); }

    template <class Count, class T, class Entry>
    void list(const std::vector<T>& v, const ListRule& rule, Entry&& entry) {
        if (rule.limit != 0 && v.size() > rule.limit) throw FormatError(std::string(rule.writeFailure));
        if constexpr (sizeof(Count) == 1) w.putU8(countToU8(v.size(), rule.what));
        else if constexpr (sizeof(Count) == 2) w.putU16(countToU16(v.size(), rule.what));
        else w.putU32(countToU32(v.size(), rule.what));
        for (const T& x : v) entry(x);
    }

    [[noreturn]] void fail(std::string_view text) const { throw FormatError(std::string(text)); }
    ByteWriter& writer() { return w; }

private:
    ByteWriter& w;
};

} // namespace nox::map::detail

// Defines a class's readClassData and writeClassData (in namespace nox::map) from one field-list
// expression over io, x, version and info, run once with an XferIn and once with an XferOut.
#define NOX_XFER_CODEC(Class, FIELDS)                                                            \
    void readClassData(ByteReader& r, [[maybe_unused]] uint16_t version,                        \
                       [[maybe_unused]] const XferInfo& info, Class& x) {                       \
        XferIn io(r);                                                                            \
        FIELDS;                                                                                  \
    }                                                                                            \
    void writeClassData(ByteWriter& w, const Class& x, [[maybe_unused]] uint16_t version,       \
                        [[maybe_unused]] const XferInfo& info) {                                \
        XferOut io(w);                                                                           \
        FIELDS;                                                                                  \
    }
