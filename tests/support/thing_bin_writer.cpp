/*
 * Encodes thing databases as thing.bin bytes and supplies sample records to fill them.
 * ThingBinWriter appends to one growing buffer: its small calls write single values, and its
 * record calls chain those in the exact order of the format, so the order within a chain is the
 * file layout. encodeThingBin runs a whole ThingDb through the writer, encipherThingBin pads and
 * enciphers the result, and writeThingBinFile saves it. The functions at the end build types and a
 * fixture database that reaches the writer's different branches.
 */
#include "tests/support/thing_bin_writer.h"

#include <stdexcept>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"

namespace vd::test {

using namespace nox::things;

// Writes the letters last to first, so "WALL" goes out as L, L, A, W. The index is tested before
// it is lowered, which lets an unsigned counter stop at zero; an empty tag writes nothing.
ThingBinWriter& ThingBinWriter::tag(std::string_view readable) {
    for (size_t i = readable.size(); i-- > 0;) out.putU8(static_cast<uint8_t>(readable[i]));
    return *this;
}

// Writes no length. Where the size varies, the caller has to put the count in front, as type and
// spells do.
ThingBinWriter& ThingBinWriter::raw(std::span<const uint8_t> bytes) {
    out.putBytes(bytes);
    return *this;
}

ThingBinWriter& ThingBinWriter::u8(uint8_t v) {
    out.putU8(v);
    return *this;
}

ThingBinWriter& ThingBinWriter::u16(uint16_t v) {
    out.putU16(v);
    return *this;
}

ThingBinWriter& ThingBinWriter::u32(uint32_t v) {
    out.putU32(v);
    return *this;
}

ThingBinWriter& ThingBinWriter::shortString(std::string_view s) {
    out.putStringU8(std::string(s));
    return *this;
}

// The length takes 16 bits here, so the text may have at most 65535 bytes; the cast would drop the
// higher bits of a longer length while all the bytes were still written.
ThingBinWriter& ThingBinWriter::longString(std::string_view s) {
    out.putU16(static_cast<uint16_t>(s.size()));
    out.putBytes(nox::asBytes(s));
    return *this;
}

// Pads to a multiple of 8 counted from the start of the whole buffer, then writes the count as 8
// bytes, low half first. With 13 bytes written, 3 pad bytes bring the count to offset 16 and the
// data to offset 24. The padding depends on everything written before, so a record encoded alone
// can't simply be appended to another buffer.
ThingBinWriter& ThingBinWriter::alignedCount(uint64_t count, uint8_t padByte) {
    while (out.bytes.size() % 8 != 0) out.putU8(padByte);
    out.putU32(static_cast<uint32_t>(count));
    out.putU32(static_cast<uint32_t>(count >> 32));
    return *this;
}

// An index of -1 means that the image is given by name, and only then do the extra byte and the
// name follow. Any other index takes just its 4 bytes.
ThingBinWriter& ThingBinWriter::imageRef(const ImageRef& ref) {
    out.putU32(static_cast<uint32_t>(ref.index));
    if (ref.index == -1) {
        out.putU8(ref.nameByte);
        shortString(ref.name);
    }
    return *this;
}

// No count goes in front; a single zero byte closes the list, so an empty list is that byte alone.
void ThingBinWriter::stringList(const std::vector<std::string>& list) {
    for (const std::string& s : list) shortString(s);
    out.putU8(0);
}

// The images follow without a count of their own, so sizeX, sizeY and frameCount have to agree
// with the list. The fixture's floor has 2, 1 and 1 with two images. The writer doesn't check
// this.
ThingBinWriter& ThingBinWriter::floor(const FloorRecord& f) {
    tag("FLOR").u32(1).shortString(f.name).raw(f.minimapColor).u32(f.material).u32(f.flags);
    u8(f.unused).u8(f.sizeX).u8(f.sizeY).u8(f.frameCount).u8(f.delay);
    for (const ImageRef& ref : f.images) imageRef(ref);
    return tag("END ");
}

// Close to floor but not the same layout: the frame count and delay come before the two sizes
// here, and after them in floor.
ThingBinWriter& ThingBinWriter::edge(const EdgeRecord& e) {
    tag("EDGE").u32(1).shortString(e.name).u32(e.material).u32(e.flags);
    u8(e.unused).u8(e.frameCount).u8(e.delay).u8(e.unknown).u8(e.sizeX).u8(e.sizeY);
    for (const ImageRef& ref : e.images) imageRef(ref);
    return tag("END ");
}

// Debris and each direction carry an aligned count, so the amount of padding inside a wall changes
// with the lengths of its strings and with whatever precedes it.
ThingBinWriter& ThingBinWriter::wall(const WallRecord& w) {
    tag("WALL").u32(1).shortString(w.name).u32(w.flags).u32(static_cast<uint32_t>(w.material));
    u32(static_cast<uint32_t>(w.unused)).u8(w.unusedByte).u8(w.health);
    alignedCount(w.debris.size());
    for (const std::string& s : w.debris) shortString(s);
    shortString(w.openSound).shortString(w.closeSound).shortString(w.breakSound).u8(w.variations);
    // An empty direction still writes its padding and a zero count, which keeps the later
    // directions in their places. The images within an element have no count.
    for (const auto& direction : w.directions) {
        alignedCount(direction.size());
        for (const WallElement& element : direction) {
            for (const WallImage& entry : element) {
                u32(static_cast<uint32_t>(entry.offsetX)).u32(static_cast<uint32_t>(entry.offsetY)).imageRef(entry.image);
            }
        }
    }
    return tag("END ");
}

// All sounds share one tag and one count, with no END tag after them. Signed values go out as
// their two's complement bits: a range of -1 becomes 0xFFFF and a pitch of -3 becomes 0xFD.
ThingBinWriter& ThingBinWriter::audio(std::span<const AudioRecord> records) {
    tag("AUD ").u32(static_cast<uint32_t>(records.size()));
    for (const AudioRecord& a : records) {
        shortString(a.name).u16(static_cast<uint16_t>(a.hearing)).u8(a.volume).u16(static_cast<uint16_t>(a.range));
        u8(static_cast<uint8_t>(a.mostInstances)).u8(static_cast<uint8_t>(a.pitch[0])).u8(static_cast<uint8_t>(a.pitch[1]));
        u8(static_cast<uint8_t>(a.priority));
        stringList(a.files);
    }
    return *this;
}

// Only the fields that are set get written, each after a code byte that says which it is; a zero
// code ends the event. An event with nothing set is just the tag, the name and that zero.
ThingBinWriter& ThingBinWriter::audioEvent(const AudioEventRecord& e) {
    tag("AVNT").shortString(e.name);
    // The position in this array fixes the code: priority is 1, flags 2, volume 3, mostInstances 4
    // and loops 5. Reordering it would change the format.
    const std::optional<uint8_t>* bytes[] = {&e.priority, &e.flags, &e.volume, &e.mostInstances, &e.loops};
    for (uint8_t i = 0; i < 5; ++i) {
        // Tests whether the field is set, not its value, so a field set to 0 is written too.
        if (*bytes[i]) u8(static_cast<uint8_t>(i + 1)).u8(**bytes[i]);
    }
    if (e.pitch) u8(6).u8(static_cast<uint8_t>((*e.pitch)[0])).u8(static_cast<uint8_t>((*e.pitch)[1]));
    if (e.files) {
        u8(7);
        stringList(*e.files);
    }
    if (e.delay) u8(8).u32((*e.delay)[0]).u32((*e.delay)[1]);
    if (e.range) u8(9).u16(static_cast<uint16_t>(*e.range));
    if (e.hearing) u8(10).u16(static_cast<uint16_t>(*e.hearing));
    return u8(0);
}

ThingBinWriter& ThingBinWriter::spells(std::span<const SpellRecord> records) {
    tag("SPEL").u32(static_cast<uint32_t>(records.size()));
    for (const SpellRecord& s : records) {
        // The phoneme count is one byte, so a spell can carry at most 255 of them.
        shortString(s.name).u8(s.manaCost).u16(s.price).u8(static_cast<uint8_t>(s.phonemes.size())).raw(s.phonemes);
        imageRef(s.icon).imageRef(s.enabledIcon).u32(s.flags);
        shortString(s.title).longString(s.description).shortString(s.castSound).shortString(s.onSound).shortString(s.offSound);
    }
    return *this;
}

// Neither the images nor the sounds have a count, so an empty sound name must still be written to
// hold its place.
ThingBinWriter& ThingBinWriter::abilities(std::span<const AbilityRecord> records) {
    tag("ABIL").u32(static_cast<uint32_t>(records.size()));
    for (const AbilityRecord& a : records) {
        shortString(a.name).u8(a.unknown);
        for (const ImageRef& ref : a.images) imageRef(ref);
        shortString(a.title).longString(a.tooltip);
        for (const std::string& s : a.sounds) shortString(s);
    }
    return *this;
}

// A byte after the name tells the two forms apart: 2 for an animation, 1 for a single image. The
// animation wins if a record has both, and its frame count has to fit in one byte.
ThingBinWriter& ThingBinWriter::images(std::span<const ImageRecord> records) {
    tag("IMAG").u32(static_cast<uint32_t>(records.size()));
    for (const ImageRecord& img : records) {
        shortString(img.name);
        if (img.animation) {
            const ImageAnimation& a = *img.animation;
            u8(2).u8(static_cast<uint8_t>(a.frames.size())).u8(a.unknown).shortString(a.modeName);
            for (const ImageRef& ref : a.frames) imageRef(ref);
        } else {
            // A record with neither form is written as a default ImageRef, so the leading 1 is
            // always followed by a reference.
            u8(1).imageRef(img.image.value_or(ImageRef{}));
        }
    }
    return *this;
}

// The text lines come first, then the binary extras, each led by a keyword written as a short
// string just like a line. A zero byte ends the type.
ThingBinWriter& ThingBinWriter::type(const ThingType& t) {
    tag("THNG").shortString(t.name);
    for (const std::string& line : t.lines) shortString(line);
    // The flag decides, not the data: a type with hasDraw and no draw data still writes the
    // keyword, the draw name and a zero count.
    if (t.hasDraw) {
        shortString("DRAW").shortString(t.drawName).alignedCount(t.drawData.size()).raw(t.drawData);
    }
    if (t.menuIcon) shortString("MENUICON").imageRef(*t.menuIcon);
    if (t.prettyImage) shortString("PRETTYIMAGE").imageRef(*t.prettyImage);
    return u8(0);
}

// Four zero bytes stand where the next tag would begin. Further zeros can be added to imitate a
// padded file.
ThingBinWriter& ThingBinWriter::end(size_t trailingZeros) {
    u32(0);
    for (size_t i = 0; i < trailingZeros; ++i) u8(0);
    return *this;
}

// Enciphers a copy of the buffer, so the writer itself keeps its plain bytes and can go on being
// used.
std::vector<uint8_t> ThingBinWriter::enciphered() const { return encipherThingBin(out.bytes); }

// Sections follow the fixed order below. The kinds that share one tag and count are left out when
// empty, as they would otherwise write a tag with a count of 0; the other kinds write a tag per
// record and need no such test.
std::vector<uint8_t> encodeThingBin(const ThingDb& db) {
    ThingBinWriter w;
    for (const auto& f : db.floors) w.floor(f);
    for (const auto& e : db.edges) w.edge(e);
    for (const auto& wall : db.walls) w.wall(wall);
    if (!db.audio.empty()) w.audio(db.audio);
    for (const auto& e : db.audioEvents) w.audioEvent(e);
    if (!db.spells.empty()) w.spells(db.spells);
    if (!db.abilities.empty()) w.abilities(db.abilities);
    if (!db.images.empty()) w.images(db.images);
    for (const auto& t : db.types) w.type(t);
    w.end();
    return w.deciphered();
}

// Needs the game keys installed beforehand. The size is rounded up to whole 8-byte blocks, so 21
// bytes become 24 and 24 stay 24, and the cipher then works on the vector in place.
std::vector<uint8_t> encipherThingBin(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    nox::gameCipherFor(nox::GameFileKind::Thing).encrypt(bytes);
    return bytes;
}

void writeThingBinFile(const std::filesystem::path& path, const ThingDb& db) {
    nox::writeFile(path, encipherThingBin(encodeThingBin(db)));
}

ThingType makeType(std::string name, std::vector<std::string> lines) {
    ThingType t;
    t.name = std::move(name);
    t.lines = std::move(lines);
    return t;
}

// Pass any index but -1, which imageRef takes as the sign of a named image.
ImageRef imageIndex(int32_t index) { return ImageRef{index, 0, {}}; }

ImageRef imageNamed(std::string name, uint8_t nameByte) { return ImageRef{-1, nameByte, std::move(name)}; }

namespace {

// Appends the XFER line after the given ones, so it is always the last line of the type.
ThingType xferType(std::string name, std::string_view xfer, std::vector<std::string> lines) {
    lines.push_back("XFER = " + std::string(xfer));
    return makeType(std::move(name), std::move(lines));
}

SpellRecord spell(std::string name, uint8_t mana, std::string title) {
    SpellRecord s;
    s.name = std::move(name);
    s.manaCost = mana;
    // Even the highest mana of 255 gives 25500, which fits in 16 bits; a mana of 30 gives 3000.
    s.price = static_cast<uint16_t>(mana * 100);
    s.phonemes = {0, 3, 8};
    // One icon goes by index and the other by name, so each spell takes both paths through
    // imageRef.
    s.icon = imageIndex(131000 + mana);
    s.enabledIcon = imageNamed("SpellIconEnabled", 2);
    s.flags = 0x10;
    s.title = std::move(title);
    s.description = "SPELL:Description";
    s.castSound = "AnchorCast";
    return s;
}

} // namespace

// The result depends on i alone. i must not be negative, because i % 5 picks the class: 7 gives
// "OBSTACLE + IMMOBILE". The other lines keep the same form for each class, including the
// MonsterXfer.
ThingType typicalType(int i) {
    static const char* const kClasses[] = {"MONSTER", "WEAPON + WAND", "OBSTACLE + IMMOBILE", "DOOR", "ARMOR"};
    const std::string n = std::to_string(i);
    ThingType t = makeType("Type" + n, {
        "CLASS = " + std::string(kClasses[i % 5]),
        "SUBCLASS = SMALL_MONSTER + HAS_SOUL",
        "FLAGS = SHADOW + ENABLED",
        "XFER = MonsterXfer",
        "PRETTYNAME = thing.db:Type" + n,
        "DESCRIPTION = thing.db:Type" + n + "Description",
        "EXTENT = CIRCLE 10",
        "HEALTH = " + n,
        "MASS = 5",
        "SPEED = 3",
        "WEIGHT = 10",
        "MATERIAL = FLESH",
        "LIGHTINTENSITY = 0",
        "COLLIDE = ObjectCollide",
        "UPDATE = MonsterUpdate",
    });
    t.hasDraw = true;
    t.drawName = "MonsterDraw";
    // Keeps the low byte of i: type 300 gets 64 bytes of 44.
    t.drawData.assign(64, static_cast<uint8_t>(i));
    t.menuIcon = imageIndex(i);
    return t;
}

// A small database with at least one record of each kind that encodeThingBin writes. The values
// are mixed on purpose-built lines: images by index and by name, negative numbers, set and unset
// options. TestPack uses it when a spec brings no types.
ThingDb fixtureThingDb() {
    ThingDb db;

    FloorRecord floor;
    floor.name = "GrassDense";
    floor.minimapColor = {10, 120, 20};
    floor.material = 6;
    floor.flags = 0x200;
    floor.sizeX = 2;
    floor.sizeY = 1;
    floor.frameCount = 1;
    floor.images = {imageIndex(100), imageNamed("GrassTile2", 1)};
    db.floors.push_back(floor);

    EdgeRecord edge;
    edge.name = "GrassEdge";
    edge.material = 6;
    edge.frameCount = 1;
    edge.sizeX = 1;
    edge.sizeY = 0;
    edge.images = {imageIndex(200), imageIndex(201)};
    db.edges.push_back(edge);

    WallRecord wall;
    wall.name = "StoneWall";
    wall.flags = 4;
    // Written as 0xFFFFFFFF, since wall casts the material to an unsigned 32-bit value.
    wall.material = -1;
    wall.health = 100;
    wall.debris = {"Rock1", "Rock2"};
    wall.openSound = "SecretWallStoneOpen";
    wall.closeSound = "SecretWallStoneClose";
    wall.breakSound = "WallDestroyedStone";
    wall.variations = 2;
    // One element with four images, among them negative offsets and a named image. The other
    // directions stay empty and so cover the zero count.
    wall.directions[0].push_back({WallImage{0, -3, imageIndex(300)}, WallImage{1, 2, imageIndex(301)},
                                  WallImage{0, 0, imageNamed("StoneWallDamaged")}, WallImage{-5, 7, imageIndex(303)}});
    db.walls.push_back(wall);

    AudioRecord sound;
    sound.name = "AnchorCast";
    sound.hearing = 300;
    sound.volume = 90;
    sound.range = -1;
    sound.mostInstances = 2;
    sound.pitch = {-3, 4};
    sound.priority = 5;
    sound.files = {"anchor1.wav", "anchor2.wav"};
    db.audio.push_back(sound);
    // Reuses the record above: only the name and files change, so hearing, volume, pitch and the
    // rest carry over.
    sound.name = "PlayerExit";
    sound.files = {"exit.wav"};
    db.audio.push_back(sound);

    // Leaves flags, mostInstances, loops and hearing unset, so its codes run 1, 3, 6, 7, 8, 9 and
    // then the closing 0.
    AudioEventRecord event;
    event.name = "TriggerPressed";
    event.priority = 3;
    event.volume = 100;
    event.pitch = std::array<int8_t, 2>{-1, 1};
    event.files = std::vector<std::string>{"trigger.wav"};
    event.delay = std::array<uint32_t, 2>{10, 20};
    event.range = 600;
    db.audioEvents.push_back(event);
    AudioEventRecord quiet;
    quiet.name = "NoSound";
    db.audioEvents.push_back(quiet);

    db.spells.push_back(spell("SPELL_ANCHOR", 10, "SPELL:Anchor"));
    db.spells.push_back(spell("SPELL_FIREBALL", 30, "SPELL:Fireball"));
    db.spells.push_back(spell("SPELL_TELEPORT_TO_MARKER", 20, "SPELL:TeleportToMarker"));
    db.spells.push_back(spell("NOT_A_GAME_SPELL", 1, "SPELL:Nothing"));

    AbilityRecord ability;
    ability.name = "ABILITY_BERSERKER_CHARGE";
    ability.unknown = 1;
    ability.images = {imageIndex(400), imageIndex(401), imageNamed("BerserkerIcon")};
    ability.title = "ABILITY:BerserkerCharge";
    ability.tooltip = "ABILITY:BerserkerChargeDesc";
    ability.sounds = {"BerserkerChargeInvoke", "BerserkerChargeOn", ""};
    db.abilities.push_back(ability);

    ImageRecord portrait;
    portrait.name = "HorvathPortrait";
    portrait.image = imageIndex(1500);
    db.images.push_back(portrait);
    ImageRecord named;
    named.name = "MaidenPortrait";
    named.image = imageNamed("MaidenPic", 3);
    db.images.push_back(named);
    ImageRecord torch;
    torch.name = "TorchFlame";
    torch.animation = ImageAnimation{4, "Loop", 3, {imageIndex(1600), imageIndex(1601), imageNamed("TorchLast")}};
    db.images.push_back(torch);

    auto& t = db.types;
    t.push_back(makeType("Rock1", {"CLASS = OBSTACLE + IMMOBILE", "FLAGS = NO_COLLIDE", "WEIGHT = 20"}));
    t.push_back(xferType("SpellPagePedestal", "SpellPagePedestalXfer", {"CLASS = OBSTACLE"}));
    t.push_back(xferType("Sign", "ReadableXfer", {"CLASS = READABLE + IMMOBILE"}));
    // TestPack::writeMap places an object of this name for each exit of a map.
    t.push_back(xferType("Exit", "ExitXfer", {"CLASS = EXIT", "FLAGS = NO_COLLIDE"}));
    t.push_back(xferType("QuestExit", "ExitXfer", {"CLASS = EXIT", "SUBCLASS = QUEST_EXIT"}));
    t.push_back(xferType("WoodenDoor", "DoorXfer", {"CLASS = DOOR + IMMOBILE"}));
    t.push_back(xferType("PressurePlate", "TriggerXfer", {"CLASS = TRIGGER", "FLAGS = BELOW"}));
    t.push_back(xferType("Pit", "HoleXfer", {"CLASS = HOLE"}));
    t.push_back(xferType("Teleporter", "TransporterXfer", {"CLASS = TRANSPORTER"}));
    t.push_back(xferType("Elevator", "ElevatorXfer", {"CLASS = ELEVATOR"}));
    t.push_back(xferType("ElevatorShaft", "ElevatorShaftXfer", {"CLASS = ELEVATOR_SHAFT"}));
    t.push_back(xferType("SpikeBlock", "MoverXfer", {"CLASS = DANGEROUS"}));
    t.push_back(xferType("Glyph", "GlyphXfer", {"CLASS = TRIGGER"}));
    t.push_back(xferType("InvisibleLightBlueHigh", "InvisibleLightXfer", {"CLASS = LIGHT"}));
    t.push_back(xferType("SentryGlobe", "SentryXfer", {"CLASS = DANGEROUS"}));
    t.push_back(xferType("SpellBook", "SpellRewardXfer", {"CLASS = READABLE", "SUBCLASS = SPELL_BOOK"}));
    t.push_back(xferType("AbilityBook", "AbilityRewardXfer", {"CLASS = READABLE", "SUBCLASS = ABILITY_BOOK"}));
    t.push_back(xferType("FieldGuide", "FieldGuideXfer", {"CLASS = READABLE", "SUBCLASS = FIELD_GUIDE"}));
    t.push_back(xferType("Sword", "WeaponXfer", {"CLASS = WEAPON", "SUBCLASS = SWORD", "WEIGHT = 10"}));
    t.push_back(xferType("StaffWooden", "WeaponXfer", {"CLASS = WEAPON", "SUBCLASS = STAFF"}));
    t.push_back(xferType("LesserFireballWand", "WeaponXfer", {"CLASS = WEAPON + WAND", "SUBCLASS = STAFF_FIREBALL"}));
    t.push_back(xferType("DeathRayWand", "WeaponXfer", {"CLASS = WEAPON + WAND", "SUBCLASS = STAFF_DEATH_RAY"}));
    t.push_back(xferType("OblivionOrb", "WeaponXfer", {"CLASS = WEAPON + WAND", "SUBCLASS = STAFF_OBLIVION_ORB"}));
    t.push_back(xferType("OblivionHalberd", "WeaponXfer", {"CLASS = WEAPON + WAND", "SUBCLASS = STAFF_OBLIVION_HALBERD"}));
    t.push_back(xferType("LeatherHelm", "ArmorXfer", {"CLASS = ARMOR", "SUBCLASS = HELMET"}));
    t.push_back(xferType("Quiver", "AmmoXfer", {"CLASS = WEAPON", "SUBCLASS = QUIVER"}));
    t.push_back(xferType("Crown", "TeamXfer", {"CLASS = FLAG"}));
    t.push_back(xferType("Gold", "GoldXfer", {"CLASS = TREASURE"}));
    t.push_back(xferType("Obelisk", "ObeliskXfer", {"CLASS = OBSTACLE", "SUBCLASS = VISIBLE_OBELISK"}));
    t.push_back(xferType("ToxicCloud", "ToxicCloudXfer", {"CLASS = DANGEROUS"}));
    t.push_back(xferType("RewardMarker", "RewardMarkerXfer", {"CLASS = NULL"}));
    t.push_back(xferType("Bat", "MonsterXfer", {"CLASS = MONSTER", "SUBCLASS = SMALL_MONSTER"}));
    t.push_back(xferType("Shopkeeper", "MonsterXfer", {"CLASS = MONSTER", "SUBCLASS = SHOPKEEPER + NPC"}));
    t.push_back(xferType("Maiden", "MonsterXfer", {"CLASS = MONSTER", "SUBCLASS = NPC + FEMALE_NPC"}));
    t.push_back(xferType("WoundedApprentice", "MonsterXfer", {"CLASS = MONSTER", "SUBCLASS = NPC + WOUNDED_NPC"}));
    t.push_back(xferType("NPC", "NPCXfer", {"CLASS = MONSTER", "SUBCLASS = NPC"}));
    t.push_back(xferType("BatGenerator", "MonsterGeneratorXfer", {"CLASS = MONSTERGENERATOR", "SUBCLASS = GENERATOR_NW"}));

    // Binary extras on a few types.
    auto typeNamed = [&t](std::string_view name) -> ThingType& {
        for (ThingType& type : t) {
            if (type.name == name) return type;
        }
        // Reached only if a name looked up below no longer matches a type in the list above.
        throw std::logic_error("fixture type missing");
    };
    // These references point into the vector, so the last push_back has to be done by now; another
    // one could move the types and leave them dangling.
    ThingType& sword = typeNamed("Sword");
    sword.menuIcon = imageIndex(2000);
    sword.prettyImage = imageNamed("SwordPretty", 7);
    ThingType& bat = typeNamed("Bat");
    bat.hasDraw = true;
    bat.drawName = "MonsterDraw";
    // Nine bytes, so whatever follows the draw data starts off an 8-byte boundary and the next
    // aligned count has to pad.
    bat.drawData = {1, 2, 3, 4, 5, 0, 0, 9, 11};
    bat.menuIcon = imageNamed("BatIcon");

    // Comes last, once the records are complete.
    db.reindex();
    return db;
}

} // namespace vd::test
