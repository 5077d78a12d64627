/*
 * Tests the text patch for string tables in its two stages. Parsing turns each line into a set,
 * append, speech or remove entry and reports lines without a usable form. Applying then checks
 * labels, limits and printf conversions and changes the file, collecting what was changed, added
 * or refused; a refused line leaves the file alone and later lines still run. Outcomes are
 * compared through a one-line dump of the whole file, so unwanted side effects show too.
 */
#include "formats/data/strings_patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/string_table.h"

namespace {

using nox::CsfFile;
using nox::StringsPatchLine;

// Without a problem list, malformed lines are dropped and nothing tells the caller.
std::vector<StringsPatchLine> parse(std::string_view text, std::vector<std::string>* problems = nullptr) {
    return nox::parseStringsPatch(nox::asBytes(text), problems);
}

TEST(StringsPatch, LineForms) {
    // An equals sign decides first: "-HELLO = x" sets a label called "-HELLO", and only a line
    // without one can be a removal. The first '=' splits the line, so the text may hold more. A
    // .speech ending counts in either case but needs a name before it. "X " keeps its blank here
    // and is refused only when the patch is applied.
    const struct {
        std::string_view line;
        uint8_t kind;
        std::string label;
        std::u16string text;
    } cases[] = {
        {"HELLO = Hi\\n", StringsPatchLine::Set, "HELLO", u"Hi\n"},
        {"HELLO+ = more", StringsPatchLine::Append, "HELLO", u"more"},
        {"  A  + =x", StringsPatchLine::Append, "A", u"x"},
        {"HELLO.speech = hello.wav", StringsPatchLine::Speech, "HELLO", u"hello.wav"},
        {"X.SPEECH = a", StringsPatchLine::Speech, "X", u"a"},
        {"X .speech = a", StringsPatchLine::Speech, "X ", u"a"},  // not trimmed again
        {".speech = a", StringsPatchLine::Set, ".speech", u"a"},
        {"-HELLO", StringsPatchLine::Remove, "HELLO", u""},
        {"-  HELLO  ", StringsPatchLine::Remove, "HELLO", u""},
        {"-", StringsPatchLine::Remove, "", u""},
        {"-HELLO = x", StringsPatchLine::Set, "-HELLO", u"x"},
        {"A =  two  ", StringsPatchLine::Set, "A", u" two"},  // one blank after '=' goes
        {"A=x=y", StringsPatchLine::Set, "A", u"x=y"},
        {"A = caf\xC3\xA9 \xF0\x9F\x98\x80", StringsPatchLine::Set, "A", u"caf\xE9 \xD83D\xDE00"},
        {"\tA = x\r", StringsPatchLine::Set, "A", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto lines = parse(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].kind, c.kind);
        EXPECT_EQ(lines[0].label, c.label);
        EXPECT_EQ(lines[0].text, c.text);
    }
}

TEST(StringsPatch, SkippedAndBadLines) {
    std::vector<std::string> problems;
    const auto lines = parse("\xEF\xBB\xBF# comment\r\n\r\n   \nno equals sign\nA = 1\r\n  #x = y\nlast", &problems);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label, "A");
    EXPECT_EQ(problems, (std::vector<std::string>{"strings.patch line 4: expected LABEL = text",
                                                  "strings.patch line 7: expected LABEL = text"}));
    EXPECT_EQ(parse("bad\nB = 2").size(), 1u);  // without a list, bad lines go silently
    // The byte order mark has to go before the line is looked at, or the '-' would not come first.
    EXPECT_EQ(parse("\xEF\xBB\xBF-A")[0].label, "A");
}

TEST(StringsPatch, Unescape) {
    // An unknown escape keeps its backslash, as does one at the very end.
    EXPECT_EQ(nox::unescapePatchText("a\\tb\\\\c\\x"), u"a\tb\\c\\x");
    EXPECT_EQ(nox::unescapePatchText("end\\"), u"end\\");
    // A double backslash is taken as a pair, so the n behind it stays a letter.
    EXPECT_EQ(nox::unescapePatchText("\\n\\r\\\\n"), u"\n\r\\n");
    EXPECT_EQ(nox::unescapePatchText("\xC3\xA9\\"), u"\xE9\\");
}

TEST(StringsPatch, Conversions) {
    using V = std::vector<std::string>;
    const struct {
        std::u16string_view text;
        V conversions;
    } cases[] = {
        {u"plain 100%%", {}},
        {u"%d and %s", {"%d", "%s"}},
        {u"%5.2f|%-3d|%ls|%I64u", {"%5.2f", "%-3d", "%ls", "%I64u"}},
        {u"end %", {"%"}},
        {u"%\xE9", {"%"}},  // no conversion character above U+007F
        {u"%%%d", {"%d"}},
    };
    // Percent signs pair up from the left: in "%%%d" the first two are a literal percent and "%d"
    // remains. A '%' without a conversion is listed on its own, so it can't slip through as plain
    // text.
    for (const auto& c : cases) EXPECT_EQ(nox::printfConversions(c.text), c.conversions);

    CsfFile file;
    file.addLabel("S", u"%d then %s");
    file.addLabel("P", u"no conversions");
    // The references are taken after both labels are added, as adding could move the earlier one.
    const nox::CsfLabel& stock = file.labels[0];
    const nox::CsfLabel& plain = file.labels[1];
    const nox::CsfLabel empty{"E", {}};
    // The stock text sets the rule: its conversions must return in the same order and number. A
    // null stock label, one without texts and one with a plain text all allow none. %n is tested
    // ahead of this, so "%d %n" gets its own message.
    const struct {
        std::u16string_view text;
        const nox::CsfLabel* stock;
        std::string problem;
    } checks[] = {
        {u"%d, %s!", &stock, ""},
        {u"%s, %d", &stock, "L: the text must keep the stock text's conversions in order (%d %s)"},
        {u"%d", &stock, "L: the text must keep the stock text's conversions in order (%d %s)"},
        {u"100%%", &plain, ""},
        {u"%d", &plain, "L: a new or plain text can't hold printf conversions (% other than %%)"},
        {u"%d", &empty, "L: a new or plain text can't hold printf conversions (% other than %%)"},
        {u"%d", nullptr, "L: a new or plain text can't hold printf conversions (% other than %%)"},
        {u"%d %n", &stock, "L: %n isn't allowed in a text"},
        {u"%ln", nullptr, "L: %n isn't allowed in a text"},
    };
    for (const auto& c : checks) EXPECT_EQ(nox::checkConversions("L", c.text, c.stock), c.problem) << c.problem;
}

// A label and its texts in one line: tag letter (R " RTS", W "WRTS", r " rtS", w "WrtS"), text
// and speech name.
std::string dump(const CsfFile& file) {
    std::string out;
    for (const nox::CsfLabel& label : file.labels) {
        out += label.name + "{";
        for (const nox::CsfText& text : label.texts) {
            // The last branch takes whatever is not one of the three named tags, so 'w' also
            // stands for an unexpected one.
            const char tag = text.tag == nox::kCsfTagPlain ? 'R' : text.tag == nox::kCsfTagPlainSpeech ? 'W'
                             : text.tag == nox::kCsfTagInverted ? 'r' : 'w';
            // The decoded text is printed, so an inverted text reads normally and only the letter
            // shows how it is stored.
            out += tag + std::string(":") + nox::utf16ToUtf8(text.text());
            if (!text.speech.empty()) out += "|" + text.speech;
            out += ";";
        }
        out += "} ";
    }
    return out;
}

CsfFile fixtureFile() {
    CsfFile file;
    file.addLabel("A", u"Hello %d %s");
    // The reference is used up before the next addLabel, which could move the labels.
    nox::CsfLabel& b = file.addLabel("B", u"Bee");
    b.texts[0].tag = nox::kCsfTagPlainSpeech;
    b.texts[0].speech = "b.wav";
    nox::CsfLabel& inv = file.addLabel("Inv", u"");
    // The tag is changed before the text is set, since the text is stored in the form that the tag
    // calls for.
    inv.texts[0].tag = nox::kCsfTagInverted;
    inv.texts[0].setText(u"x");
    // Two labels equal without case show that a patch line reaches the first match only.
    file.addLabel("Dup", u"first");
    file.addLabel("DUP", u"second");
    // A label without texts takes a path of its own: it can be set, but can't be given a speech
    // file.
    file.labels.push_back({"Empty", {}});
    return file;
}

TEST(StringsPatch, Apply) {
    using V = std::vector<std::string>;
    // The dump of the untouched fixture; cases in which every line is refused expect exactly this.
    const std::string stock = "A{R:Hello %d %s;} B{W:Bee|b.wav;} Inv{r:x;} Dup{R:first;} DUP{R:second;} Empty{} ";
    // The labels behind B, for the cases that change only A or B.
    const std::string tail = "Inv{r:x;} Dup{R:first;} DUP{R:second;} Empty{} ";
    // The first set of a label replaces all its texts, even ones appended just before; a further
    // set in the same patch appends. So two sets of A leave two texts, but an append followed by a
    // set leaves one. Removing a label forgets this: after -NEW, "new = b" adds it afresh. An
    // appended text keeps the label's inverted or plain form but gets no speech name.
    const struct {
        const char* patch;
        std::string file;
        // Reports use the patch line's spelling, while an existing label keeps its own: "a = y" is
        // listed as "a" but changes A. A text added to a label the patch created counts as
        // changed, with (+).
        V changed, added, problems;
    } cases[] = {
        {"A+ = Hi %d %s", "A{R:Hello %d %s;R:Hi %d %s;} B{W:Bee|b.wav;} " + tail, {"A (+)"}, {}, {}},
        {"A = one %d %s\nA = two %d %s", "A{R:one %d %s;R:two %d %s;} B{W:Bee|b.wav;} " + tail, {"A", "A (+)"}, {}, {}},
        {"A+ = x %d %s\na = y %d %s", "A{R:y %d %s;} B{W:Bee|b.wav;} " + tail, {"A (+)", "a"}, {}, {}},
        {"B = new", "A{R:Hello %d %s;} B{W:new|b.wav;} " + tail, {"B"}, {}, {}},  // a set keeps the speech
        {"B+ = more", "A{R:Hello %d %s;} B{W:Bee|b.wav;R:more;} " + tail, {"B (+)"}, {}, {}},  // an append drops it
        {"Inv+ = y", "A{R:Hello %d %s;} B{W:Bee|b.wav;} Inv{r:x;r:y;} Dup{R:first;} DUP{R:second;} Empty{} ", {"Inv (+)"}, {}, {}},
        {"Empty = t\nEmpty+ = u", "A{R:Hello %d %s;} B{W:Bee|b.wav;} Inv{r:x;} Dup{R:first;} DUP{R:second;} Empty{R:t;R:u;} ",
         {"Empty", "Empty (+)"}, {}, {}},
        {"New = 50%%\nNew = again", stock + "New{R:50%%;R:again;} ", {"New (+)"}, {"New"}, {}},
        // A label the patch added can be removed again.
        {"New = a\n-NEW\nnew = b", stock + "new{R:b;} ", {"-NEW"}, {"New", "new"}, {}},
        {"-dup\n-Dup\n-Dup", "A{R:Hello %d %s;} B{W:Bee|b.wav;} Inv{r:x;} Empty{} ", {"-dup", "-Dup"}, {}, {"Dup: nothing to remove"}},
        {"B.speech = c.wav\nA.SPEECH = a.wav\nInv.speech = i.wav",
         "A{W:Hello %d %s|a.wav;} B{W:Bee|c.wav;} Inv{w:x|i.wav;} Dup{R:first;} DUP{R:second;} Empty{} ",
         {"B.speech", "A.speech", "Inv.speech"}, {}, {}},
        {"Empty.speech = x\nMissing.speech = x\nA.speech = caf\xC3\xA9.wav\nA.speech = \\t", stock, {}, {},
         {"Empty: no text to give a speech file", "Missing: no text to give a speech file",
          "A: a speech file's name is plain ASCII", "A: a speech file's name is plain ASCII"}},
        {"-\nX .speech = a\nThisLabelIsFortyNineCharactersLongXXXXXXXXXXXXXXX = a\ncaf\xC3\xA9 = x", stock, {}, {},
         {": no label", "X : a label is printable ASCII without blanks",
          "ThisLabelIsFortyNineCharactersLongXXXXXXXXXXXXXXX: a label is at most 48 characters (this one is 49)",
          "caf\xC3\xA9: a label is printable ASCII without blanks"}},
        {"A = %s %d\nA = %n\nNew = %d", stock, {}, {},
         {"A: the text must keep the stock text's conversions in order (%d %s)", "A: %n isn't allowed in a text",
          "New: a new or plain text can't hold printf conversions (% other than %%)"}},
        {"Inv = a\xEF\xBF\xBF\nB = a\xEF\xBF\xBF", "A{R:Hello %d %s;} B{W:a\xEF\xBF\xBF|b.wav;} " + tail, {"B"}, {},
         {"Inv: this label's texts are stored inverted: U+FFFF would become the end of the text"}},
        // The conversions are those of the file before the patch, whatever earlier lines did.
        {"A = x\n-A\nA = %d %s", "B{W:Bee|b.wav;} " + tail + "A{R:%d %s;} ", {"-A"}, {"A"},
         {"A: the text must keep the stock text's conversions in order (%d %s)"}},
        {"A = now %d %s\nA+ = %u", "A{R:now %d %s;} B{W:Bee|b.wav;} " + tail, {"A"}, {},
         {"A: the text must keep the stock text's conversions in order (%d %s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        // Each case starts from a new fixture, as applying a patch changes the file in place.
        CsfFile file = fixtureFile();
        std::vector<std::string> parseProblems;
        const nox::StringsPatchResult result = nox::applyStringsPatch(file, parse(c.patch, &parseProblems));
        // The lines refused below are all well formed; the objections come from applying them.
        EXPECT_TRUE(parseProblems.empty());
        EXPECT_EQ(dump(file), c.file);
        EXPECT_EQ(result.changed, c.changed);
        EXPECT_EQ(result.added, c.added);
        EXPECT_EQ(result.problems, c.problems);
    }
}

TEST(StringsPatch, TextLimits) {
    CsfFile file;
    nox::CsfLabel& many = file.addLabel("Many", u"t");
    // Filled to the limit of 255 texts, so a single append is one too many.
    many.texts.resize(255, many.texts[0]);
    // 10,240 characters, one above the limit; further down the last is cut off to reach exactly
    // 10,239.
    const std::string longText = "A = " + std::string(10240, 'x');
    auto result = nox::applyStringsPatch(file, parse("Many+ = x\n" + longText));
    EXPECT_EQ(result.problems, (std::vector<std::string>{"Many: a label has at most 255 texts",
                                                        "A: a text is at most 10,239 characters (this one is 10240)"}));
    // The refused text must not leave an empty label A behind.
    EXPECT_EQ(file.labels.size(), 1u);
    EXPECT_EQ(file.labels[0].texts.size(), 255u);
    // A set replaces the 255 texts with one, so a full label can still be set.
    result = nox::applyStringsPatch(file, parse("Many = one\n" + longText.substr(0, longText.size() - 1)));
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(file.labels[0].texts.size(), 1u);
    EXPECT_EQ(file.labels[1].texts[0].units.size(), 10239u);
}

// The patched file written out and read as a string table: the header counts follow.
TEST(StringsPatch, PatchedFileWritesAndParses) {
    // The fixture is written and read back first, so the patch works on a file with a header from
    // disk form, not one only built in memory.
    CsfFile file = CsfFile::read(fixtureFile().write());
    nox::applyStringsPatch(file, parse("-Dup\nNew = fresh\nA+ = again %d %s"));
    const std::vector<uint8_t> bytes = file.write();
    // Offsets 8 and 12 are the label and text counts, after magic and version. Dup takes one label
    // and one text away, New brings one of each, and A+ adds a text.
    EXPECT_EQ(nox::loadU32(bytes.data() + 8), 6u);   // 6 - 1 + 1
    EXPECT_EQ(nox::loadU32(bytes.data() + 12), 6u);  // 5 - 1 + 1 + 1
    const nox::StringTable table = nox::StringTable::parse(bytes);
    // Only the first of the two labels was removed, so the look-up now reaches DUP.
    EXPECT_EQ(*table.firstText("dup"), u"second");
    EXPECT_EQ(table.find("A")->texts[1].text, u"again %d %s");
    EXPECT_EQ(*table.firstText("NEW"), u"fresh");
}

} // namespace
