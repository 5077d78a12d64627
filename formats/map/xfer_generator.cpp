/*
 * Decodes and encodes the class data of a monster generator, whose templates are whole object
 * records embedded in it. Decoding is one forward pass: the inventory count inside each record
 * just read decides how many further records follow it. Encoding first walks the flat inventory
 * lists to check them against those same counts, then appends the fields in the order the reader
 * takes them. Both directions derive a nested record's padding from its offset within the class
 * data plus classDataOffset, so they must measure from the same origin.
 */
#include "formats/map/xfer_generator.h"

#include "formats/map/object_xfer.h"

namespace nox::map {

namespace {

constexpr size_t kMaxBytes = 3;
constexpr size_t kMaxGroups = 3;
constexpr size_t kMaxTemplates = 4;

// Decodes the record's blob to reach one number. A header without details stands for an empty
// inventory, and a malformed blob fails here, while encoding as well as while decoding.
size_t inventoryCountOf(const ObjectRecord& record) {
    const ObjectXfer x = readObjectXfer(record.data);
    return x.header.details ? x.header.details->inventoryCount : 0;
}

std::vector<uint8_t> readByteList(ByteReader& r) {
    const uint8_t count = r.readU8();
    if (count > kMaxBytes) r.fail("MonsterGenerator: more bytes than the game's buffer holds");
    const auto bytes = r.take(count);
    return {bytes.begin(), bytes.end()};
}

ObjectRecord readNestedRecord(ByteReader& r, size_t classDataOffset) {
    ObjectRecord record;
    record.typeId = r.readU16();
    // Computed after typeId has been read, so the position is already two bytes into the record.
    // With classDataOffset 20 and a record starting at 11, the sum is 13 + 20 = 33 and 7 padding
    // bytes follow.
    const auto padding = r.take(objectPaddingFor(r.position() + classDataOffset));
    record.padding.assign(padding.begin(), padding.end());
    record.size = r.readU32();
    record.high = r.readU32();
    const auto data = r.take(record.size);
    record.data.assign(data.begin(), data.end());
    return record;
}

// The records nested under one at `depth`, appended depth first.
void readNestedInventory(ByteReader& r, size_t classDataOffset, const ObjectRecord& owner, size_t depth,
                         std::vector<ObjectRecord>& out) {
    const size_t count = inventoryCountOf(owner);
    if (count == 0) return;
    // Tested after the empty case, so a record at depth 64 may exist as long as it holds nothing
    // itself.
    if (depth >= kMaxObjectNesting) r.fail("MonsterGenerator: a template's inventories nested too deep");
    for (size_t i = 0; i < count; ++i) {
        out.push_back(readNestedRecord(r, classDataOffset));
        // A copy, because the recursion appends to out and a reallocation would leave a reference
        // to out.back() dangling.
        const ObjectRecord item = out.back();
        readNestedInventory(r, classDataOffset, item, depth + 1, out);
    }
}

// Whether reading the template back would take exactly its inventory list: the counts of the
// records' headers, depth first, must use up the list.
bool inventoryMatchesCounts(const GeneratorTemplate& t) {
    size_t next = 0;
    // The lambda takes itself as a parameter to recurse, and all levels advance the one next
    // index. If the template counts 2 items and the first of them counts 1, the walk takes list
    // entries 0, 1 and 2 as first item, its child, second item.
    auto consume = [&](auto& self, const ObjectRecord& owner, size_t depth) -> bool {
        const size_t count = inventoryCountOf(owner);
        // The same limit as in readNestedInventory, so nothing is encoded that decoding would
        // refuse for its depth.
        if (count != 0 && depth >= kMaxObjectNesting) return false;
        for (size_t i = 0; i < count; ++i) {
            if (next >= t.inventory.size()) return false;
            if (!self(self, t.inventory[next++], depth + 1)) return false;
        }
        return true;
    };
    // A list that runs short fails inside the walk; one with surplus records fails the comparison
    // with next.
    return consume(consume, t.record, 0) && next == t.inventory.size();
}

// Generator encoders active on this thread: a RecordWriter that re-encodes nested records calls
// back into this encoder for a template that is itself a generator.
thread_local size_t activeGenerators = 0;

// Counts one running encoder for as long as it lives, and gives the count back when an exception
// unwinds too. The constructor throws before incrementing, so a refused encoder, whose destructor
// doesn't run, leaves the count balanced. Copying is deleted because a copy would decrement twice.
struct NestingGuard {
    NestingGuard() {
        if (activeGenerators >= kMaxObjectNesting) throw FormatError("MonsterGenerator: templates nested too deep");
        ++activeGenerators;
    }
    ~NestingGuard() { --activeGenerators; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// Appends nested records for one encoder call. It must be constructed before the first byte of
// class data is appended, since start marks that origin for the padding. It keeps references to
// the writer and the callback, so both must outlive it.
class NestedWriter {
public:
    NestedWriter(ByteWriter& w, size_t classDataOffset, const RecordWriter& writeRecord)
        : w(w), start(w.bytes.size()), classDataOffset(classDataOffset), writeRecord(writeRecord) {}

    void record(const ObjectRecord& record, std::string_view name) {
        // The reader takes exactly size bytes as data, so a differing size would shift everything
        // after this record.
        if (record.size != record.data.size()) throw FormatError("MonsterGenerator: template size doesn't match its data");
        w.putU16(record.typeId);
        // Aligned as the reader aligned it: from the start of the enclosing record's data, not of
        // whatever the writer holds before it.
        const size_t padding = objectPaddingFor(uint64_t{w.bytes.size() - start} + classDataOffset);
        // Padding kept from reading is reused while its length still fits, which preserves its
        // bytes. If an earlier field changed length and moved the record, zeros of the new length
        // replace it.
        if (record.padding.size() == padding) w.appendRaw(record.padding);
        else w.bytes.resize(w.bytes.size() + padding, 0);
        w.putRawU32(record.size);
        w.putRawU32(record.high);
        if (writeRecord) writeRecord(w, record, name);
        else w.appendCrc(record.data);
    }

private:
    ByteWriter& w;
    size_t start;
    size_t classDataOffset;
    const RecordWriter& writeRecord;
};

} // namespace

MonsterGeneratorXfer readMonsterGeneratorXfer(ByteReader& r, uint16_t version, size_t classDataOffset) {
    MonsterGeneratorXfer x;
    x.bytes1 = readByteList(r);
    x.byte1 = r.readU8();
    x.byte2 = r.readU8();
    x.word = r.readU32();
    for (ScriptHandler& handler : x.handlers) handler = readScriptHandler(r);
    const uint8_t groups = r.readU8();
    if (groups > kMaxGroups) r.fail("MonsterGenerator: more than three template groups");
    for (uint8_t g = 0; g < groups; ++g) {
        auto& group = x.groups.emplace_back();
        const uint8_t templates = r.readU8();
        if (templates > kMaxTemplates) r.fail("MonsterGenerator: more than four templates in a group");
        for (uint8_t t = 0; t < templates; ++t) {
            GeneratorTemplate& tmpl = group.emplace_back();
            tmpl.name = r.readString(r.readU8());
            tmpl.record = readNestedRecord(r, classDataOffset);
            // The items go to a separate vector, so the reference to tmpl.record stays valid while
            // the list grows.
            readNestedInventory(r, classDataOffset, tmpl.record, 0, tmpl.inventory);
        }
    }
    // Below version 62 neither field is stored, so bytes2 stays empty and finalWord stays 0.
    if (version >= 62) x.bytes2 = readByteList(r);
    if (version >= 63) x.finalWord = r.readU32();
    return x;
}

void writeMonsterGeneratorXfer(ByteWriter& w, const MonsterGeneratorXfer& x, uint16_t version,
                               size_t classDataOffset, const RecordWriter& writeRecord) {
    if (x.bytes1.size() > kMaxBytes || x.bytes2.size() > kMaxBytes || x.groups.size() > kMaxGroups) {
        throw FormatError("MonsterGenerator: more entries than the game holds");
    }
    for (const auto& group : x.groups) {
        for (const GeneratorTemplate& t : group) {
            if (!inventoryMatchesCounts(t)) {
                throw FormatError("MonsterGenerator: a template's inventory doesn't match its counts");
            }
        }
    }
    // Held to the end of the function, because writeRecord may re-enter this function from inside
    // the template loop.
    const NestingGuard guard;
    NestedWriter nested(w, classDataOffset, writeRecord);
    w.putU8(static_cast<uint8_t>(x.bytes1.size()));
    w.putBytes(x.bytes1);
    w.putU8(x.byte1);
    w.putU8(x.byte2);
    w.putU32(x.word);
    for (const ScriptHandler& handler : x.handlers) writeScriptHandler(w, handler);
    w.putU8(static_cast<uint8_t>(x.groups.size()));
    for (const auto& group : x.groups) {
        if (group.size() > kMaxTemplates) throw FormatError("MonsterGenerator: more than four templates in a group");
        w.putU8(static_cast<uint8_t>(group.size()));
        for (const GeneratorTemplate& t : group) {
            w.putStringU8(t.name);
            nested.record(t.record, t.name);
            // The flat list is already in file order, so a plain loop reproduces the depth-first
            // layout.
            for (const ObjectRecord& item : t.inventory) nested.record(item, {});
        }
    }
    if (version >= 62) {
        w.putU8(static_cast<uint8_t>(x.bytes2.size()));
        for (uint8_t b : x.bytes2) w.putU8(b);
    }
    if (version >= 63) w.putU32(x.finalWord);
}

} // namespace nox::map
