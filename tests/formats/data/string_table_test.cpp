/*
 * Tests reading a CSF string table from bytes, tidying and finding its texts, and converting
 * between UTF-16 and UTF-8. A small builder writes the records field by field, including counts
 * and tags that don't fit the data, so that both good and broken files can be made. Parsing reads
 * the records, lets the texts vote on whether the tags mean the opposite of what they say, then
 * decodes and tidies. Look-ups go through an active overlay, the table's own labels and the
 * fallback, in that order, ignoring ASCII case.
 */
#include "formats/data/string_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

namespace {

using nox::StringTable;

// CSF bytes written field by field, independent of the reader under test.
struct Csf {
    nox::ByteWriter w;

    // The header takes 20 bytes, or 24 from version 2 on, where the language is added; offsets in
    // the expected messages build on this. The counts are written as given and aren't derived from
    // the records that follow.
    explicit Csf(uint32_t version, uint32_t labels = 0, uint32_t texts = 0, uint32_t language = 0) {
        w.putU32(nox::kCsfMagic);
        w.putU32(version);
        w.putU32(labels);
        w.putU32(texts);
        w.putU32(0xDEADBEEF);  // reserved
        if (version >= 2) w.putU32(language);
    }
    // The text count is only a claim: nothing checks that as many text() calls follow, which lets
    // a test announce more texts than it writes.
    Csf& label(std::string_view name, uint32_t texts) {
        w.putU32(nox::kCsfLabelTag);
        w.putU32(texts);
        w.putU32(static_cast<uint32_t>(name.size()));
        w.putBytes(nox::asBytes(name));
        return *this;
    }
    // The length counts UTF-16 units, not bytes. A speech name is written only for a tag that
    // carries one; with another tag it is dropped silently. Units go out as they are, so text for
    // an inverted tag must be passed through inverted() first.
    Csf& text(uint32_t tag, std::u16string_view units, std::string_view speech = {}) {
        w.putU32(tag);
        w.putU32(static_cast<uint32_t>(units.size()));
        for (char16_t u : units) w.putU16(u);
        if (nox::csfTagHasSpeech(tag)) {
            w.putU32(static_cast<uint32_t>(speech.size()));
            w.putBytes(nox::asBytes(speech));
        }
        return *this;
    }
    Csf& u32(uint32_t v) {
        w.putU32(v);
        return *this;
    }
    StringTable parse() const { return StringTable::parse(w.bytes); }
};

// Applying it twice gives the text back. The cast is needed because ~ works on int: 'a', 0x0061,
// becomes 0xFF9E.
std::u16string inverted(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = static_cast<char16_t>(~c);
    return out;
}

TEST(StringTable, HeaderOnlyFiles) {
    // Seven labels and nine texts are announced and none follows, yet this is a valid empty table.
    const StringTable v1 = Csf(1, 7, 9).parse();
    EXPECT_EQ(v1.version, 1u);
    EXPECT_EQ(v1.language, 0u);
    EXPECT_TRUE(v1.labels.empty());
    EXPECT_FALSE(v1.inverted);
    // The counts stay as read and bound nothing.
    EXPECT_EQ(v1.headerLabelCount, 7u);
    EXPECT_EQ(v1.headerTextCount, 9u);

    const StringTable v2 = Csf(2, 0, 0, 3).parse();
    EXPECT_EQ(v2.language, 3u);
    EXPECT_TRUE(v2.labels.empty());
}

TEST(StringTable, ReaderFailures) {
    // The builder is taken by value, so cutting leaves "good" whole for the next case.
    auto cut = [](Csf c, size_t keep) {
        c.w.bytes.resize(keep);
        return c;
    };
    const Csf good = Csf(2).label("A", 1).text(nox::kCsfTagPlain, u"hi");  // 24 + 13 + 12 bytes
    // A wrong tag is reported at the position after it: version 1 has 20 header bytes, so a bad
    // label tag gives offset 24. Missing data is reported where the read began: in the 49-byte
    // file cut to 48, the second unit starts at 47 and has 1 byte of 2.
    const struct {
        const char* what;
        Csf csf;
        std::string message;
    } cases[] = {
        {"bad magic", Csf(1).u32(0), ""},
        {"no LBL", Csf(1).u32(0x12345678), "csf: expected LBL at offset 24"},
        {"unknown tag", Csf(1).label("A", 1).u32(0x53545221), "csf: unknown string tag at offset 37"},
        {"cut in a unit", cut(good, good.w.bytes.size() - 1),
         "csf: unexpected end of data (need 2 bytes, have 1) at offset 47"},
        {"cut in the header", cut(good, 22), "csf: unexpected end of data (need 4 bytes, have 2) at offset 20"},
        // Counts from the file that no data backs: refused without allocating for them.
        {"4 G texts", Csf(1).label("A", 0xFFFFFFFF).text(nox::kCsfTagPlain, u"x"),
         "csf: unexpected end of data (need 4 bytes, have 0) at offset 43"},
        {"4 G units", Csf(1).label("A", 1).u32(nox::kCsfTagPlain).u32(0xFFFFFFFF).u32(0x410041),
         "csf: unexpected end of data (need 2 bytes, have 0) at offset 45"},
        {"4 G name bytes", Csf(1).u32(nox::kCsfLabelTag).u32(1).u32(0xFFFFFFFF).u32(0),
         "csf: unexpected end of data (need 4294967295 bytes, have 4) at offset 32"},
        {"4 G speech bytes", Csf(1).label("A", 1).u32(nox::kCsfTagPlainSpeech).u32(0).u32(0xFFFFFFFF),
         "csf: unexpected end of data (need 4294967295 bytes, have 0) at offset 45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = c.csf.w.bytes;
        // An empty message marks the bad magic case; the builder can't write a wrong magic, so the
        // first byte is spoiled here.
        if (c.message.empty()) bytes[0] = 'X';
        try {
            StringTable::parse(bytes);
            ADD_FAILURE() << "no error";
        } catch (const nox::FormatError& e) {
            EXPECT_EQ(e.what(), c.message.empty() ? std::string("csf: not a CSF file at offset 4") : c.message);
        }
    }
}

TEST(StringTable, RecordsAndCountsAsStored) {
    // The header's 99 labels and 0 texts are both wrong on purpose: reading goes by the data and
    // textsRead counts what was found. The speech name "x" is stored plainly even under the
    // inverted tag.
    const StringTable t = Csf(2, 99, 0, 5)
                              .label("Intro", 2)
                              .text(nox::kCsfTagPlain, u"Hello")
                              .text(nox::kCsfTagPlainSpeech, u"Bye", "intro.wav")
                              .label("", 0)
                              .label("Third", 1)
                              .text(nox::kCsfTagInvertedSpeech, inverted(u"Inv"), "x")
                              .parse();
    ASSERT_EQ(t.labels.size(), 3u);
    EXPECT_EQ(t.headerLabelCount, 99u);
    EXPECT_EQ(t.textsRead, 3u);
    EXPECT_EQ(t.labels[0].texts[0].text, u"Hello");
    EXPECT_EQ(t.labels[0].texts[0].speech, "");
    EXPECT_EQ(t.labels[0].texts[1].speech, "intro.wav");
    EXPECT_TRUE(t.labels[1].texts.empty());
    EXPECT_EQ(t.labels[2].texts[0].text, u"Inv");
    EXPECT_EQ(t.labels[2].texts[0].speech, "x");
}

TEST(StringTable, InversionVote) {
    const std::u16string high = inverted(u"ab");  // all units in U+F800 and above
    // One label per text, named A, B, C...
    auto oneEach = [](std::initializer_list<std::pair<uint32_t, std::u16string>> texts) {
        // The count of 1 per label matches the single text() call, so the records stay in step.
        Csf csf(1);
        char name = 'A';
        for (const auto& [tag, units] : texts) csf.label(std::string(1, name++), 1).text(tag, units);
        return csf.parse();
    };
    // Three plain tags of which two look inverted, and a " rtS" text whose units invert into
    // the same range: 3 of 4 vote inverted, so every tag's meaning flips.
    const StringTable flipped = oneEach({{nox::kCsfTagPlain, high},
                                         {nox::kCsfTagPlain, inverted(u"cd")},
                                         {nox::kCsfTagPlain, u"ef"},
                                         {nox::kCsfTagInverted, u"gh"},
                                         {nox::kCsfTagPlain, u""}});  // empty texts don't vote
    EXPECT_TRUE(flipped.inverted);
    EXPECT_EQ(flipped.labels[0].texts[0].text, u"ab");
    EXPECT_EQ(flipped.labels[1].texts[0].text, u"cd");
    // The price of the flip: a text that really was plain is now decoded by inversion and comes
    // out garbled.
    EXPECT_EQ(flipped.labels[2].texts[0].text, inverted(u"ef"));
    EXPECT_EQ(flipped.labels[3].texts[0].text, u"gh");  // taken plain

    // Two of four: not above half.
    const StringTable tie = oneEach({{nox::kCsfTagPlain, high},
                                     {nox::kCsfTagPlain, inverted(u"cd")},
                                     {nox::kCsfTagPlain, u"ef"},
                                     {nox::kCsfTagInverted, inverted(u"gh")}});
    EXPECT_FALSE(tie.inverted);
    // Without the flip, the texts under plain tags stay as stored, even those that look inverted.
    EXPECT_EQ(tie.labels[0].texts[0].text, high);
    EXPECT_EQ(tie.labels[3].texts[0].text, u"gh");

    using nox::RawCsfText;
    // The flag says whether the tag asks for inversion; the vote looks at the units after that
    // decoding.
    const std::vector<RawCsfText> twoOfFour = {{high, false}, {high, false}, {u"x", false}, {u"y", false}};
    EXPECT_FALSE(nox::voteCsfInversion(twoOfFour));
    // With no texts there is no majority, so the tags keep their meaning.
    EXPECT_FALSE(nox::voteCsfInversion({}));
    // A lower-case tag decodes by inversion before it votes.
    EXPECT_TRUE(nox::voteCsfInversion(std::vector<RawCsfText>{{inverted(high), true}}));
}

TEST(StringTable, DecodeAndTidy) {
    using namespace std::literals;
    // The sv suffix keeps the length of the literal; a view made from a bare pointer would end at
    // the zero and test nothing.
    EXPECT_EQ(nox::decodeCsfText(u"A\0B"sv, false), u"A");
    // U+FFFF inverts to 0 and so ends the text, leaving out the C behind it.
    EXPECT_EQ(nox::decodeCsfText(inverted(u"AB") + u"\xFFFF" + inverted(u"C"), true), u"AB");
    EXPECT_EQ(nox::decodeCsfText(u"\xFFBE\0\xFFBD"sv, true), u"A");  // a raw 0 ends it too

    // A run of blanks shrinks to one, and blanks go at both ends and next to a line feed or tab.
    // In the first row "a   b" keeps one blank, while those around the line feed vanish. The blank
    // before a CR stays, since only the line feed counts as a line break.
    const struct {
        std::u16string_view in, out;
    } cases[] = {
        {u"  a   b \n   c  ", u"a b\nc"},
        {u"a \tb", u"a\tb"},
        {u"a \r\n b", u"a \r\nb"},  // CR is ordinary
        {u"   ", u""},
        {u"\t  x\t ", u"\tx\t"},
        {u"a\xA0 b", u"a\xA0 b"},  // only U+0020 is a blank
    };
    for (const auto& c : cases) EXPECT_EQ(nox::normalizeSpaces(c.in), c.out);

    // Parse tidies every text once.
    const StringTable t = Csf(1).label("A", 1).text(nox::kCsfTagPlain, u"  two  words ").parse();
    EXPECT_EQ(*t.firstText("A"), u"two words");
}

TEST(StringTable, FindIgnoresAsciiCaseOnly) {
    // Two labels differ only in case, so the look-ups must settle on the first. The two "caf"
    // labels differ in their last byte, which is outside ASCII, and must stay apart.
    const StringTable t = Csf(1)
                              .label("Gui:Title", 1)
                              .text(nox::kCsfTagPlain, u"first")
                              .label("GUI:TITLE", 1)
                              .text(nox::kCsfTagPlain, u"second")
                              .label("caf\xC3\x89", 1)
                              .text(nox::kCsfTagPlain, u"upper")
                              .label("caf\xC3\xA9", 0)
                              .label("Blank", 1)
                              .text(nox::kCsfTagPlain, u"   ")
                              .parse();
    for (const char* ask : {"gui:title", "GUI:TITLE", "gUi:TiTlE"}) {
        // Comparing addresses shows that it is this very label, not another with the same name.
        ASSERT_EQ(t.find(ask), &t.labels[0]) << ask;
        EXPECT_EQ(*t.firstText(ask), u"first");
    }
    EXPECT_EQ(t.find("CAF\xC3\x89"), &t.labels[2]);
    EXPECT_EQ(t.find("caf\xC3\xA9"), &t.labels[3]);  // bytes above 0x7F don't fold
    EXPECT_FALSE(t.firstText("caf\xC3\xA9").has_value());  // no texts
    EXPECT_FALSE(t.firstText("missing").has_value());
    EXPECT_EQ(t.find("missing"), nullptr);
    // A text of blanks is tidied to an empty one but still exists, unlike a label without texts,
    // which gives no value.
    ASSERT_TRUE(t.firstText("blank").has_value());
    EXPECT_TRUE(t.firstText("blank")->empty());

    // Labels added after parsing are found by a search instead of the stale index.
    StringTable grown = Csf(1).label("Old", 0).parse();
    // Inserting at the front moves Old from position 0 to 1, so an index from before the change
    // would point at the wrong label for "old".
    grown.labels.insert(grown.labels.begin(), StringTable::Label{"New", {{u"new", ""}}});
    EXPECT_EQ(grown.find("NEW"), &grown.labels[0]);
    EXPECT_EQ(grown.find("old"), &grown.labels[1]);

    // Every pair of bytes, inside an 8-byte word and in the tail: equal exactly when they are
    // equal after folding 'A'..'Z' alone.
    const nox::LabelEqual equal;
    // Of the 19 bytes, 16 fill two words and 3 are left over: position 3 lies in the first word,
    // 17 in the rest. All other positions hold q against Q, so the strings can only be equal if
    // those fold too.
    for (size_t at : {3u, 17u}) {
        std::string a(19, 'q');
        std::string b(19, 'Q');
        for (int x = 0; x < 256; ++x) {
            for (int y = 0; y < 256; ++y) {
                a[at] = static_cast<char>(x);
                b[at] = static_cast<char>(y);
                const bool want = nox::asciiLower(a[at]) == nox::asciiLower(b[at]);
                if (equal(a, b) != want) ADD_FAILURE() << x << " " << y << " at " << at;
            }
        }
    }
    EXPECT_FALSE(equal("abc", "abcd"));

    // Labels that compare equal must have the same hash, or a hashed look-up would miss them.
    EXPECT_EQ(nox::labelHash("Gui:Title"), nox::labelHash("gUI:tITLE"));
    EXPECT_NE(nox::labelHash("caf\xC3\x89"), nox::labelHash("caf\xC3\xA9"));
    // FNV-1a 64 published vectors, over the folded bytes.
    EXPECT_EQ(nox::labelHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(nox::labelHash("A"), 0xaf63dc4c8601ec8cull);  // fnv1a64("a")
    EXPECT_EQ(nox::labelHash("foobar"), 0x85944171f73967e8ull);
}

TEST(StringTable, OverlayFallbackAndMove) {
    StringTable t = Csf(2, 1, 1, 4).label("Own", 1).text(nox::kCsfTagPlain, u"own").parse();
    auto fallback = std::make_shared<StringTable::Fallback>();
    fallback->labels["Extra"] = StringTable::Label{"Extra", {{u"from fallback", ""}}};
    // This label shares its name with one of the table's own and must stay hidden behind it.
    fallback->labels["Own"] = StringTable::Label{"Own", {{u"hidden", ""}}};
    t.fallback = fallback;
    t.overlay["OWN"] = StringTable::Label{"OWN", {{u"overlay", ""}}};
    // The overlay applies only on the thread recorded here, and only while overlayActive is set.
    t.overlayThread = std::this_thread::get_id();

    EXPECT_EQ(*t.firstText("own"), u"own");  // the overlay is inactive
    EXPECT_EQ(*t.firstText("EXTRA"), u"from fallback");
    t.overlayActive = true;
    EXPECT_EQ(*t.firstText("own"), u"overlay");
    std::u16string seenElsewhere;
    // The join comes before the result is read, so the string isn't shared between running
    // threads.
    std::thread([&] { seenElsewhere = *t.firstText("own"); }).join();
    EXPECT_EQ(seenElsewhere, u"own");  // the overlay belongs to one thread

    StringTable target = Csf(1).label("Gone", 0).parse();
    target.overlay["x"] = StringTable::Label{"x", {}};
    target.overlayActive = true;
    // The move replaces labels, header values and fallback, and drops the overlays of both sides:
    // neither "OWN" from t nor "x" from the target survives, and the active flag is cleared.
    target = std::move(t);
    EXPECT_TRUE(target.overlay.empty());
    EXPECT_FALSE(target.overlayActive);
    EXPECT_EQ(target.fallback, fallback);
    EXPECT_EQ(target.version, 2u);
    EXPECT_EQ(target.language, 4u);
    // The moved labels are still found by name, now without the overlay that covered "own" before.
    EXPECT_EQ(*target.firstText("own"), u"own");
    EXPECT_EQ(*target.firstText("extra"), u"from fallback");
    EXPECT_EQ(target.find("Gone"), nullptr);
}

TEST(StringTable, LoadReadsTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "vd_string_table_load";
    std::filesystem::create_directories(dir);
    const Csf csf = Csf(1).label("L", 1).text(nox::kCsfTagPlain, u"text");
    nox::writeFile(dir / "nox.csf", csf.w.bytes);
    EXPECT_EQ(*StringTable::load(dir / "nox.csf").firstText("l"), u"text");
    // A file that can't be opened is a system error, distinct from the FormatError for bad
    // contents.
    EXPECT_THROW(StringTable::load(dir / "missing.csf"), std::system_error);
    std::filesystem::remove_all(dir);
}

TEST(Utf, SixteenToEight) {
    // A valid pair becomes four bytes: D83D DE00 is U+1F600. A surrogate without its partner
    // becomes U+FFFD and what follows is looked at afresh, so in D83D D83D DE00 the second still
    // pairs up. Some literals are split before A because it is a hexadecimal digit and would
    // extend the escape.
    const struct {
        std::u16string_view in;
        std::string_view out;
    } cases[] = {
        {u"", ""},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD83D", "\xEF\xBF\xBD"},
        {u"\xDE00" u"A", "\xEF\xBF\xBD" "A"},
        {u"\xD83D" u"A", "\xEF\xBF\xBD" "A"},
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {u"\x7F\x80\x7FF\x800\xFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(nox::utf16ToUtf8(c.in), c.out);
}

// Invalid UTF-8 follows the decoder's own rules, which are not Python's or the standard's.
TEST(Utf, EightToSixteenInvalidForms) {
    // When a continuation byte is missing, only the lead is used up and reading goes on at the
    // next byte, so in E2 41 AC the A survives. A sequence of the right form is used up whole even
    // if its value is too large: F4 90 80 80 decodes to 0x110000 and gives one U+FFFD. The view
    // over "\0" needs its length given, or it would be empty.
    const struct {
        std::string_view in;
        std::u16string_view out;
    } cases[] = {
        {"", u""},
        {"\xC3" "A", u"\xFFFD" u"A"},
        {"\xC3", u"\xFFFD"},
        {"\xE2\x82\xAC", u"\x20AC"},
        {"\xE2\x82", u"\xFFFD\xFFFD"},              // cut short: the lead, then the stray byte
        {"\x80\xBF", u"\xFFFD\xFFFD"},              // continuation bytes alone
        {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xC0\x80", std::u16string_view(u"\0", 1)},  // overlong forms are taken as decoded
        {"\xC1\xBF", u"\x7F"},
        {"\xED\xA0\x80", u"\xD800"},                // an encoded surrogate too
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"\xF4\x90\x80\x80" "A", u"\xFFFD" u"A"},    // above U+10FFFF: one U+FFFD
        {"\xF7\xBF\xBF\xBF", u"\xFFFD"},
        {"\xE2" "A\xAC", u"\xFFFD" u"A\xFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(nox::utf8ToUtf16(c.in), c.out) << c.in;
}

} // namespace
