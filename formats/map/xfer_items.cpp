/*
 * Decodes and encodes the class data of item objects from a single field list per class. The macro
 * lines at the end run each list twice, with an XferIn that fills the record and with an XferOut
 * that reads a const one. The order of calls in an xfer body is the file layout, so moving a line
 * changes both directions at once.
 */
#include "formats/map/xfer_items.h"

#include "formats/map/object_xfer.h"
#include "formats/map/xfer_io.h"

namespace nox::map {

bool weaponHasCharges(uint32_t classBits, uint32_t subclassBits, uint16_t xferVersion) {
    if ((classBits & kWandClassBit) == 0 || (subclassBits & kChargedStaffSubclassBits) == 0) return false;
    // Having another staff bit doesn't help an orb type before version 62: subclass 0x04010000
    // passes the mask test above but still yields false at 61, and true at 62.
    return xferVersion >= 62 || (subclassBits & kOblivionOrbSubclassBit) == 0;
}

namespace {

using detail::ListRule;
using detail::RecordOf;
using detail::XferIn;
using detail::XferOut;

template <class Io, class Names>
void xferItemNames(Io& io, Names& names) {
    for (auto& name : names) io.stringU8OrZero(name);
}

// A reward's one name, refused past the game's buffer in both directions.
template <class Io, class Name>
void xferRewardName(Io& io, Name& name, size_t longest, std::string_view failure, std::string_view className) {
    // The reader learns the length by reading the name, while the writer checks first and so
    // refuses before appending it. A name of exactly longest bytes passes: with 127, a 128-byte
    // name is refused although its length byte could hold it.
    if constexpr (Io::reading) {
        io.stringU8(name);
        if (name.size() > longest) io.fail(failure);
    } else {
        if (name.size() > longest) io.fail(std::string(className) + ": " + std::string(failure));
        io.stringU8(name);
    }
}

// RecordOf ignores const, so this overload serves both directions, and it keeps the xfer overloads
// apart by record type.
template <class Io, RecordOf<SpellRewardXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    xferRewardName(io, x.spell, 127, "spell name too long", "SpellRewardXfer");
}

template <class Io, RecordOf<AbilityRewardXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    xferRewardName(io, x.ability, 127, "ability name too long", "AbilityRewardXfer");
}

template <class Io, RecordOf<FieldGuideXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    xferRewardName(io, x.creature, 63, "creature name too long", "FieldGuideXfer");
}

template <class Io, RecordOf<WeaponXfer> X>
void xfer(Io& io, X& x, uint16_t version, const XferInfo& info) {
    const bool charged = weaponHasCharges(info.classBits, info.subclassBits, version);
    if constexpr (!Io::reading) {
        // Charges that the type can't store would otherwise be dropped silently, and missing ones
        // would be dereferenced below.
        if (charged != x.charges.has_value()) io.fail("WeaponXfer: charges present/absent doesn't match the type");
    }
    xferItemNames(io, x.names);
    if (charged) {
        // The optional must hold a value before its fields are read into.
        if constexpr (Io::reading) x.charges.emplace();
        io.u8(x.charges->byte1);
        io.u8(x.charges->byte2);
        if (version >= 61) io.u32(x.charges->word);
    }
    io.u16(x.short1);
    // Equality, not a minimum version: 63 stores the byte, and 64 stores the u32 without it.
    if (version == 63) io.u8(x.byte1);
    if (version == 64) io.u32(x.word);
}

template <class Io, RecordOf<ArmorXfer> X>
void xfer(Io& io, X& x, uint16_t version, const XferInfo&) {
    xferItemNames(io, x.names);
    io.u16(x.short1);
    if (version == 61) io.u8(x.byte1);
    if (version == 62) io.u32(x.word);
}

template <class Io, RecordOf<AmmoXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    xferItemNames(io, x.names);
    io.u8(x.byte1);
    io.u8(x.byte2);
}

template <class Io, RecordOf<TeamXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    xferItemNames(io, x.names);
}

template <class Io, RecordOf<GoldXfer> X>
void xfer(Io& io, X& x, uint16_t, const XferInfo&) {
    io.u32(x.amount);
}

template <class Io, RecordOf<RewardMarkerXfer> X>
void xfer(Io& io, X& x, uint16_t version, const XferInfo&) {
    io.u32(x.word1);
    io.u32(x.word2);
    for (auto& names : x.nameLists) {
        // Each list has its own u16 count, and countOnly sets no lower limit than that width. The
        // template keyword is needed because io has a dependent type.
        io.template list<uint16_t>(names, detail::countOnly("name list"), [&](auto& name) { io.stringU8(name); });
    }
    for (auto& word : x.words) io.u32(word);
    // Cumulative here, so version 63 stores both this word and the byte.
    if (version >= 62) io.u32(x.word8);
    if (version >= 63) io.u8(x.byte1);
}

} // namespace

// These stand outside the unnamed namespace so that they define the functions declared in the
// header.
NOX_XFER_CODEC(SpellRewardXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(AbilityRewardXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(FieldGuideXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(WeaponXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(ArmorXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(AmmoXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(TeamXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(GoldXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(RewardMarkerXfer, xfer(io, x, version, info))

} // namespace nox::map
