/*
 * Turns deciphered thing.bin bytes into a ThingDb and answers look-ups on it. Loading deciphers,
 * parses section by section and ends the parse with reindex, after which content packs may patch
 * the result. Look-ups by type name or spell id use an index while the recorded list size still
 * matches, and scan the list otherwise. The fingerprint covers the object types from a given
 * position on, and equality leaves the indexes out.
 */
#include "formats/data/thing_db.h"

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"

namespace nox::things {

namespace {

// The array of five fixes a tag at four characters and the terminator, so a shorter name has to be
// padded, as in "AUD ".
bool tagIs(std::span<const uint8_t> stored, const char (&tag)[5]) {
    // Stored last-first.
    for (int i = 0; i < 4; ++i) {
        if (stored[3 - i] != static_cast<uint8_t>(tag[i])) return false;
    }
    return true;
}

// Nothing is reserved from the count, so a wrong count of four billion allocates no memory up
// front; the loop ends when a record read runs past the data.
template <class Record, class Reader>
void readCountedRecords(ByteReader& r, uint64_t count, std::vector<Record>& list, Reader readRecord) {
    for (uint64_t i = 0; i < count; ++i) list.push_back(readRecord(r));
}

} // namespace

ThingDb parseThingDb(std::span<const uint8_t> deciphered) {
    ByteReader r(deciphered, "thing.bin");
    ThingDb db;
    while (r.remaining() != 0) {
        const auto tag = r.take(4);
        if (tagIs(tag, "FLOR")) {
            db.floors.push_back(readFloorRecord(r));
        } else if (tagIs(tag, "EDGE")) {
            db.edges.push_back(readEdgeRecord(r));
        } else if (tagIs(tag, "WALL")) {
            db.walls.push_back(readWallRecord(r));
        } else if (tagIs(tag, "AUD ")) {
            // A count of 0xFFFFFFFF turns into -1, the loop is skipped and the next tag is read
            // right behind the count.
            const auto count = static_cast<int32_t>(r.readU32());
            for (int32_t i = 0; i < count; ++i) db.audio.push_back(readAudioRecord(r));
        } else if (tagIs(tag, "AVNT")) {
            db.audioEvents.push_back(readAudioEventRecord(r));
        } else if (tagIs(tag, "SPEL")) {
            readCountedRecords(r, r.readU32(), db.spells, readSpellRecord);
        } else if (tagIs(tag, "ABIL")) {
            readCountedRecords(r, r.readU32(), db.abilities, readAbilityRecord);
        } else if (tagIs(tag, "IMAG")) {
            readCountedRecords(r, r.readU32(), db.images, readImageRecord);
        } else if (tagIs(tag, "THNG")) {
            db.types.push_back(readThingType(r));
        } else if (tag[0] == 0 && tag[1] == 0 && tag[2] == 0 && tag[3] == 0) {
            const size_t left = r.remaining();
            auto rest = r.take(left);
            bool allZero = true;
            for (uint8_t b : rest) allZero = allZero && b == 0;
            if (left > 7 || !allZero) r.fail("unexpected data after the end tag");
            break;
        } else {
            // Sections carry no length, so an unknown one can't be stepped over and the parse has
            // to stop here.
            r.fail("unknown section tag");
        }
    }
    db.reindex();
    return db;
}

ThingDb loadThingDb(std::vector<uint8_t> bytes, bool applyContentPacks) {
    // Works in place on this function's own vector; parsing needs the plain data, so this comes
    // first.
    gameCipherFor(GameFileKind::Thing).decrypt(bytes);
    ThingDb db = parseThingDb(bytes);
    if (applyContentPacks) db.applyPackPatches();
    return db;
}

ThingDb readThingDb(const std::filesystem::path& path) { return loadThingDb(readFile(path), true); }

void ThingDb::reindex() {
    typeIndex.clear();
    typeIndex.reserve(types.size());
    for (size_t i = 0; i < types.size(); ++i) typeIndex.try_emplace(types[i].name, i);
    // Look-ups compare this number with the list's size. A rename in place leaves the size alone,
    // so it needs a reindex before the next look-up by name.
    typesIndexed = static_cast<int64_t>(types.size());

    for (ThingType& t : types) {
        const TypeBits bits = typeBits(t);
        t.cachedClass = bits.classBits;
        t.cachedSubclass = bits.subclassBits;
        t.cachedFlags = bits.flagBits;
        t.bitsCached = true;
    }

    // One pass over the records, keeping the first record of each spell's name.
    spellIndex.fill(-1);
    for (size_t i = 0; i < spells.size(); ++i) {
        const auto id = spellIdByName(spells[i].name);
        // Id 0 stays out, in line with spellById, which answers null for it.
        if (id && *id != 0 && spellIndex[*id] < 0) spellIndex[*id] = static_cast<int32_t>(i);
    }
    spellsIndexed = static_cast<int64_t>(spells.size());
}

const ThingType* ThingDb::typeByName(std::string_view name) const {
    if (typesIndexed == static_cast<int64_t>(types.size())) {
        auto it = typeIndex.find(name);
        // The pointer goes into the types vector, so appending a type can invalidate it.
        return it == typeIndex.end() ? nullptr : &types[it->second];
    }
    for (const ThingType& t : types) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

const SpellRecord* ThingDb::spellById(uint32_t id) const {
    if (id == 0 || id >= kSpellCount) return nullptr;
    if (spellsIndexed == static_cast<int64_t>(spells.size())) {
        const int32_t pos = spellIndex[id];
        return pos < 0 ? nullptr : &spells[static_cast<size_t>(pos)];
    }
    const std::string_view name = spellName(id);
    for (const SpellRecord& s : spells) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

uint64_t ThingDb::fingerprint(size_t from) const {
    if (from >= types.size()) return 0;
    Fnv1a64 h;
    // The start position is mixed in, so the same types at another position are hashed as
    // different input.
    h.addU64(from);
    auto addImage = [&h](const std::optional<ImageRef>& image) {
        h.addU64(image ? 1 : 0);
        if (!image) return;
        h.addU64(static_cast<uint64_t>(static_cast<int64_t>(image->index)));
        h.addU64(image->nameByte);
        h.add(image->name);
        h.add(uint8_t{0});
    };
    for (size_t i = from; i < types.size(); ++i) {
        const ThingType& t = types[i];
        h.add(t.name);
        h.add(uint8_t{0});
        h.addU64(t.lines.size());
        for (const std::string& line : t.lines) {
            h.add(line);
            // The zero byte marks where a text ends, so the lines "ab", "c" and "a", "bc" feed
            // different bytes to the hash.
            h.add(uint8_t{0});
        }
        h.addU64(t.hasDraw ? 1 : 0);
        if (t.hasDraw) {
            h.add(t.drawName);
            h.add(uint8_t{0});
            h.addU64(t.drawData.size());
            h.add(std::span<const uint8_t>(t.drawData));
        }
        addImage(t.menuIcon);
        addImage(t.prettyImage);
    }
    // A hash that happens to be 0 is given out as 1, since 0 stands for no types.
    return h.value == 0 ? 1 : h.value;
}

bool ThingDb::operator==(const ThingDb& o) const {
    return floors == o.floors && edges == o.edges && walls == o.walls && audio == o.audio &&
           audioEvents == o.audioEvents && spells == o.spells && abilities == o.abilities && images == o.images &&
           types == o.types;
}

} // namespace nox::things
