/*
 * Encodes and decodes the class data of monsters and NPCs. Each field list is written once as a
 * template over Io, the reader or the writer, so the order of the calls is the stored layout in
 * both directions. The two xfer overloads walk their record and pass the parts they share to
 * helpers; the shop belongs to monsters alone. The xfer version, and for monsters the type's
 * subclass bits, decide which parts are present.
 */
#include "formats/map/xfer_creatures.h"

#include <algorithm>

#include "formats/map/object_xfer.h"
#include "formats/map/xfer_io.h"

namespace nox::map {

// The size is fixed at 32, so an entry dropped without lowering it would leave an empty view at
// the end, and isEnchantmentName would then accept an empty name.
const std::array<std::string_view, 32> enchantmentNames = {
    "ENCHANT_INVISIBLE",
    "ENCHANT_MOONGLOW",
    "ENCHANT_BLINDED",
    "ENCHANT_CONFUSED",
    "ENCHANT_SLOWED",
    "ENCHANT_HELD",
    "ENCHANT_DETECTING",
    "ENCHANT_ETHEREAL",
    "ENCHANT_RUN",
    "ENCHANT_HASTED",
    "ENCHANT_VILLAIN",
    "ENCHANT_AFRAID",
    "ENCHANT_BURNING",
    "ENCHANT_VAMPIRISM",
    "ENCHANT_ANCHORED",
    "ENCHANT_LIGHT",
    "ENCHANT_DEATH",
    "ENCHANT_PROTECT_FROM_FIRE",
    "ENCHANT_PROTECT_FROM_POISON",
    "ENCHANT_PROTECT_FROM_MAGIC",
    "ENCHANT_PROTECT_FROM_ELECTRICITY",
    "ENCHANT_INFRAVISION",
    "ENCHANT_SHOCK",
    "ENCHANT_INVULNERABLE",
    "ENCHANT_TELEKINESIS",
    "ENCHANT_FREEZE",
    "ENCHANT_SHIELD",
    "ENCHANT_REFLECTIVE_SHIELD",
    "ENCHANT_CHARMING",
    "ENCHANT_ANTI_MAGIC",
    "ENCHANT_CROWN",
    "ENCHANT_SNEAK",
};

bool isEnchantmentName(std::string_view name) {
    return std::find(enchantmentNames.begin(), enchantmentNames.end(), name) != enchantmentNames.end();
}

namespace {

using detail::ListRule;
using detail::RecordOf;
using detail::XferIn;
using detail::XferOut;

constexpr std::string_view kShieldBuff = "ENCHANT_SHIELD";

// The smallest spell takes 5 bytes: a length byte of 0 and the u32 value.
const ListRule kSpells{.what = "monster spells",
                       .limit = kMaxMonsterSpells,
                       .readFailure = "more monster spells than exist",
                       .writeFailure = "monster spells: more entries than exist",
                       .minEntryBytes = 5};

template <class Io, RecordOf<CreatureHandlers> X>
void xferHandlers(Io& io, X& x) {
    io.handler(x.handlers[0]);
    io.handler(x.handlers[1]);
    io.u16(x.short1);
    for (size_t i = 2; i < x.handlers.size(); ++i) io.handler(x.handlers[i]);
}

template <class Io, class Spells>
void xferSpells(Io& io, Spells& spells) {
    io.template list<uint32_t>(spells, kSpells, [&](auto& spell) {
        io.stringU8(spell.name);
        io.u32(spell.value);
    });
}

template <class Io, RecordOf<Buffs> X>
void xferBuffs(Io& io, X& x) {
    io.u16(x.version);
    // The decoder knows the version only once it is read, so the test follows the transfer.
    if (x.version != 1 && x.version != 2) io.fail("unsupported buff version");
    // The smallest buff by layout is 6 bytes: length byte, u8 and u32. A shield in version 2 takes
    // 24: 1 + 14 for the name, 1, 4 and 4 more.
    io.template list<uint8_t>(x.entries, detail::countOnly("buffs", 6), [&](auto& buff) {
        // The encoder tests the name before appending it; the decoder can test it only after
        // reading it.
        if constexpr (!Io::reading) {
            if (!isEnchantmentName(buff.name)) io.fail("unknown enchantment " + buff.name);
        }
        io.stringU8(buff.name);
        if constexpr (Io::reading) {
            if (!isEnchantmentName(buff.name)) io.fail("unknown enchantment " + buff.name);
        }
        io.u8(buff.byte1);
        io.u32(buff.word);
        if (buff.name == kShieldBuff && x.version > 1) io.u32(buff.shieldWord);
    });
}

template <class Io, RecordOf<Shop> X>
void xferShop(Io& io, X& x, uint16_t version) {
    io.u32(x.word1);
    // This is the MonsterXfer version; unlike the buffs, a shop stores none of its own.
    if (version >= 61) io.u32(x.word2);
    io.stringU8(x.text);
    // The smallest item is 7 bytes: the u8, then a zero length byte for each of its six texts.
    io.template list<uint8_t>(x.items, detail::countOnly("shop items", 7), [&](auto& item) {
        io.u8(item.byte1);
        io.stringU8(item.name);
        io.stringU8OrZero(item.secondName);
        for (auto& name : item.names) io.stringU8OrZero(name);
    });
}

template <class Io, class X>
void xferTriples(Io& io, X& triples) {
    for (auto& triple : triples) io.block(triple);
}

template <class Io, class X>
void xferAi(Io& io, X& ai) {
    if constexpr (Io::reading) ai = readActionData(io.reader());
    else writeActionData(io.writer(), ai);
}

// An optional part stored exactly when `stored`; the encoder has checked that it is held then.
template <class Io, class T, class Part>
void xferOptional(Io&, T& value, bool stored, Part&& part) {
    // A part that isn't stored is left untouched. emplace is compiled for the decoder only, as the
    // encoder's record is const.
    if (!stored) return;
    if constexpr (Io::reading) value.emplace();
    part(*value);
}

template <class Io, RecordOf<MonsterXfer> X>
void xfer(Io& io, X& x, uint16_t version, const XferInfo& info) {
    const bool shopkeeper = (info.subclassBits & kShopkeeperSubclassBit) != 0;
    const bool female = (info.subclassBits & kFemaleNpcSubclassBit) != 0;
    // The version counts as well as the bit: at 62 a type with bit 0x80000 still gives false, so a
    // record holding woundedNpcText is refused; at 63 the same record passes this part of the
    // check.
    const bool wounded = version >= 63 && (info.subclassBits & kWoundedNpcSubclassBit) != 0;
    // Past this check the encoder can dereference every stored part. The decoder needs none, as it
    // creates the parts from the same flags.
    if constexpr (!Io::reading) {
        if (x.shop.has_value() != shopkeeper || x.triples.has_value() != female ||
            x.femaleNpcText.has_value() != female || x.woundedNpcText.has_value() != wounded) {
            io.fail("MonsterXfer: optional parts don't match the type");
        }
    }
    io.u32Block(x.words12);
    xferHandlers(io, x.handlers);
    io.u32(x.word3);
    io.u8(x.byte1);
    for (auto& word : x.words4) io.u32(word);
    io.stringU8(x.text1);
    xferSpells(io, x.spells);
    for (auto& s : x.shorts) io.u16(s);
    for (auto& word : x.words10) io.u32(word);
    for (auto& text : x.texts2) io.stringU8(text);
    io.stringU8(x.text5);
    xferAi(io, x.ai);
    io.u8(x.byte2);
    xferOptional(io, x.shop, shopkeeper, [&](auto& shop) { xferShop(io, shop, version); });
    for (auto& word : x.words13) io.u32(word);
    io.u16(x.short1);
    io.eachByte(x.bytes);
    xferOptional(io, x.triples, female, [&](auto& triples) { xferTriples(io, triples); });
    xferOptional(io, x.femaleNpcText, female, [&](auto& text) { io.stringU8OrZero(text); });
    // Monsters store buffs from 62 on, NPCs already from 61.
    if (version >= 62) xferBuffs(io, x.buffs);
    xferOptional(io, x.woundedNpcText, wounded, [&](auto& text) { io.stringU8OrZero(text); });
    if (version >= 64) io.u8(x.byte3);
}

// Triples and text6 are stored for every NPC, so the subclass bits play no part here.
template <class Io, RecordOf<NPCXfer> X>
void xfer(Io& io, X& x, uint16_t version, const XferInfo&) {
    io.u32Block(x.words12);
    xferHandlers(io, x.handlers);
    io.u32(x.word3);
    xferTriples(io, x.triples);
    io.u8(x.byte1);
    for (auto& word : x.words4) io.u32(word);
    io.u16(x.short1);
    io.u32(x.word9);
    io.stringU8(x.text1);
    xferSpells(io, x.spells);
    for (auto& s : x.shorts) io.u16(s);
    for (auto& word : x.words10) io.u32(word);
    io.u8(x.byte2);
    for (auto& word : x.words12b) io.u32(word);
    for (auto& text : x.texts2) io.stringU8(text);
    io.stringU8(x.text5);
    xferAi(io, x.ai);
    io.u8(x.byte3);
    for (auto& word : x.words14) io.u32(word);
    io.u16(x.short2);
    io.u32(x.word17);
    io.stringU8OrZero(x.text6);
    if (version >= 61) xferBuffs(io, x.buffs);
    if (version >= 62) io.u8(x.byte4);
}

} // namespace

// The second argument is the call to make, written with the names io, x, version and info; the
// record's type picks the xfer overload.
NOX_XFER_CODEC(MonsterXfer, xfer(io, x, version, info))
NOX_XFER_CODEC(NPCXfer, xfer(io, x, version, info))

} // namespace nox::map
