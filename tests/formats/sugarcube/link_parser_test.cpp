/*
 * Checks how link markup is read at three levels: parse_link and parse_image_link build a Link
 * node, read_link_markup finds just the end of the markup or the fault in it, and LinkMarkupReader
 * answers that same question repeatedly over one text. The parsing calls share a cursor that the
 * caller sets just past the opener and finds past the markup afterwards. Cursors count from the
 * start of the text passed in, while spans also carry the body offset, so both are checked. Tables
 * pin the forms, and generated texts hold the reader to the lexer's answers.
 */
#include "formats/sugarcube/parser/link_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace lp = tolm_formats::sugarcube::parser::link_parser;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::LinkMarkupForm;
using Link = tolm_formats::sugarcube::ast::AstNode::Link;

// Line feeds become the two characters \n, so a failure message stays on one line. Other bytes
// pass through unchanged.
std::string markup_text(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Parses the markup at the start of `text` as the scanner would.
Link parse(const std::string& text, std::size_t& pos, std::size_t offset = 0) {
    // Searching with rfind from position 0 can match only at the start, so this is a prefix test.
    // "[[img[" does not match it and goes to parse_link like the other "[[" forms.
    if (text.rfind("[img[", 0) == 0) {
        pos = 5;
        return lp::parse_image_link(text, pos, offset, 0);
    }
    // The cursor is overwritten whatever the caller held, so a test may reuse one pos over several
    // calls.
    pos = 2;
    return lp::parse_link(text, pos, offset, 0);
}

struct Case {
    std::string text;
    LinkMarkupForm form;
    std::string target;
    std::optional<std::string> display;
    std::optional<std::string> setter;
    std::optional<std::string> image;
    // Cursor after the parse, counted from the start of the text. The cases parse with offset 0,
    // so it is also the end of the link's span.
    std::size_t resume;
};

TEST(LinkParser, Forms) {
    // In "[[ Go home |Home ]]" the separator is at 11: the display starts at 3 and keeps its
    // trailing space, while the target loses its own. A plain "[[Home ]]" keeps that space in the
    // target. A setter yields the name of its variable, "$gold"; "setup.x = 1" yields none, yet
    // the cursor still passes it.
    const std::vector<Case> cases = {
        {"[[Home]]", LinkMarkupForm::Plain, "Home", std::nullopt, std::nullopt, std::nullopt, 8},
        {"[[ Go home |Home ]]", LinkMarkupForm::Pipe, "Home", "Go home ", std::nullopt, std::nullopt, 19},
        {"[[Go->Home]]", LinkMarkupForm::ArrowRight, "Home", "Go", std::nullopt, std::nullopt, 12},
        {"[[Home<-Go]]", LinkMarkupForm::ArrowLeft, "Home", "Go", std::nullopt, std::nullopt, 12},
        // The first separator splits; the rest, separators too, is the
        // other part. A double-quoted string holds none.
        {"[[A->B|C]]", LinkMarkupForm::ArrowRight, "B|C", "A", std::nullopt, std::nullopt, 10},
        {"[[A->B->C]]", LinkMarkupForm::ArrowRight, "B->C", "A", std::nullopt, std::nullopt, 11},
        {"[[A<-B<-C]]", LinkMarkupForm::ArrowLeft, "A", "B<-C", std::nullopt, std::nullopt, 11},
        {"[[A|B|C]]", LinkMarkupForm::Pipe, "B|C", "A", std::nullopt, std::nullopt, 9},
        {"[[A<-B|C]]", LinkMarkupForm::ArrowLeft, "A", "B|C", std::nullopt, std::nullopt, 10},
        {"[[A|B<-C]]", LinkMarkupForm::Pipe, "B<-C", "A", std::nullopt, std::nullopt, 10},
        {"[[A<->B]]", LinkMarkupForm::ArrowLeft, "A", ">B", std::nullopt, std::nullopt, 9},
        {"[[End|A-1|]]", LinkMarkupForm::Pipe, "A-1|", "End", std::nullopt, std::nullopt, 12},
        {"[[\"a|b\" c->X]]", LinkMarkupForm::ArrowRight, "X", "\"a|b\" c", std::nullopt, std::nullopt, 14},
        {"[[\"a\\\"|b\"|X]]", LinkMarkupForm::Pipe, "X", "\"a\\\"|b\"", std::nullopt, std::nullopt, 13},
        {"[[Home ]]", LinkMarkupForm::Plain, "Home ", std::nullopt, std::nullopt, std::nullopt, 9},
        {"[[]]", LinkMarkupForm::Plain, "", std::nullopt, std::nullopt, std::nullopt, 4},
        {"[[a [[b]] c]]", LinkMarkupForm::Plain, "a [[b]] c", std::nullopt, std::nullopt, std::nullopt, 13},
        {"[[a]]]", LinkMarkupForm::Plain, "a", std::nullopt, std::nullopt, std::nullopt, 5},
        {"[[Home", LinkMarkupForm::Plain, "Home", std::nullopt, std::nullopt, std::nullopt, 6},
        {"[[Take|Shop][$gold to $gold - 5]]", LinkMarkupForm::Pipe, "Shop", "Take", "$gold", std::nullopt, 33},
        {"[[Shop][setup.x = 1]]", LinkMarkupForm::Plain, "Shop", std::nullopt, std::nullopt, std::nullopt, 21},
        {"[[Shop][_t\xE2\x80\x83to 1]]", LinkMarkupForm::Plain, "Shop", std::nullopt, "_t", std::nullopt, 19},
        // Every bracket counts: the markup ends with the "]]" that closes
        // the link's own bracket.
        {"[[img[pic.png][Room]]]", LinkMarkupForm::Image, "Room", std::nullopt, std::nullopt, "pic.png", 22},
        {"[[img[pic.png]]]", LinkMarkupForm::Plain, "img[pic.png]", std::nullopt, std::nullopt, std::nullopt, 16},
        {"[[Room [2]]]", LinkMarkupForm::Plain, "Room [2]", std::nullopt, std::nullopt, std::nullopt, 12},
        {"[[a [b][c] d|X]]", LinkMarkupForm::Pipe, "X", "a [b][c] d", std::nullopt, std::nullopt, 16},
        {"[[Go|X][$a to [1][0]]]", LinkMarkupForm::Pipe, "X", "Go", "$a", std::nullopt, 22},
        {"[[Say \"]]\"|X]]", LinkMarkupForm::Pipe, "X", "Say \"]]\"", std::nullopt, std::nullopt, 14},
        {"[img[Title|pic.png][Room]]", LinkMarkupForm::Image, "Room", "Title", std::nullopt, "pic.png", 26},
        {"[img[pic.png]]", LinkMarkupForm::Image, "", std::nullopt, std::nullopt, "pic.png", 14},
        {"[img[pic.png][Room][$x to 1]]", LinkMarkupForm::Image, "Room", std::nullopt, std::nullopt, "pic.png", 19},
        // An image's link part is its target whole: no separator splits it,
        // and its white space stays.
        {"[img[a.png][Go| Room ]]", LinkMarkupForm::Image, "Go| Room ", std::nullopt, std::nullopt, "a.png", 23},
        {"[img[a.png][A->B]]", LinkMarkupForm::Image, "A->B", std::nullopt, std::nullopt, "a.png", 18},
        {"[img[a.png][B<-A]]", LinkMarkupForm::Image, "B<-A", std::nullopt, std::nullopt, "a.png", 18},
        {"[img[T|a.png][~A|B]]", LinkMarkupForm::Image, "A|B", "T", std::nullopt, "a.png", 20},
        {"[img[a.png", LinkMarkupForm::Image, "", std::nullopt, std::nullopt, "a.png", 10},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        Link link = parse(c.text, pos);
        EXPECT_EQ(link.form, c.form) << c.text;
        EXPECT_EQ(link.target, c.target) << c.text;
        EXPECT_EQ(link.display, c.display) << c.text;
        EXPECT_EQ(link.setter, c.setter) << c.text;
        EXPECT_EQ(link.image_source, c.image) << c.text;
        // The cursor may stop before the text does: "[[a]]]" resumes at 5 and leaves the last
        // bracket to the caller, and the image followed by a setter resumes at 19, just before
        // "[$x to 1]]". Unclosed markup resumes at the end of the text.
        EXPECT_EQ(pos, c.resume) << c.text;
        EXPECT_EQ(link.span, (ByteSpan{0, c.resume})) << c.text;
    }
}

// SugarCube's link lexer: where the markup ends, where its setter opens,
// and why it is plain text instead.
TEST(LinkParser, ReadLinkMarkup) {
    using F = lp::LinkMarkupFault;
    struct LexCase {
        std::string text;
        F fault;
        // Without a fault, one past the closing "]]". With one, where reading stopped: the opening
        // quote of an unterminated string, the line feed or end of text, the byte after a stray
        // ']', or the '[' of a second setter.
        std::size_t end;
        // Offset of the ']' in the "][" that opens the setter. In "[[Go|Hall][$a to 1]]" the
        // target fills 5 to 9, so this is 9 and the setter's own text starts at 11.
        std::optional<std::size_t> setter;
    };
    // An apostrophe opens a string in the setter but not in the link part: "[[it's|A][$a to 'x]]"
    // reads past the one at 4 and faults at the one at 16. A backslash outside a string escapes
    // nothing, so a quote after it still opens one.
    const std::vector<LexCase> cases = {
        {"[[Home]] x", F::None, 8, std::nullopt},
        {"[[Go|Hall][$a to 1]]", F::None, 20, 9},
        {"[[a]]]", F::None, 5, std::nullopt},
        {"[[a [[b]] c]]", F::None, 13, std::nullopt},
        {"[[Go|Hall][$a to \"]\"]]", F::None, 22, 9},
        {"[[Go|Hall][$a to ']']]", F::None, 22, 9},
        // A line feed or the end of the text before the end.
        {"[[Go on|First\n[[Next]]", F::Unterminated, 13, std::nullopt},
        {"[[Home", F::Unterminated, 6, std::nullopt},
        {"[[a [[b]]\n", F::Unterminated, 9, std::nullopt},
        {"[[\"Go\n\"]]", F::UnterminatedString, 2, std::nullopt},
        {"[[Go \"a\\\"b\"|A]]", F::None, 15, std::nullopt},
        {"[[Go \\\"x|A]]", F::UnterminatedString, 6, std::nullopt},
        {"[[it's|A][$a to 'x]]", F::UnterminatedString, 16, std::nullopt},
        // A ']' back at the link's level needs '[' or ']' after it.
        {"[[a]b]]", F::StrayBracket, 4, std::nullopt},
        {"[[a[b]]", F::StrayBracket, 7, std::nullopt},
        {"[[Go|A][$x to 1]b]]", F::StrayBracket, 16, std::nullopt},
        {"[[Stay|StayB][$a to 1][$b to 2]]", F::SecondSetter, 22, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto extent = lp::read_link_markup(c.text, 2);
        EXPECT_EQ(extent.fault, c.fault) << c.text;
        EXPECT_EQ(extent.end, c.end) << c.text;
        // The nullopt beside a fault is a filler: the setter is compared only where the markup was
        // read without one.
        if (c.fault == F::None) EXPECT_EQ(extent.setter_opener, c.setter) << c.text;
        if (c.fault != F::None) EXPECT_FALSE(lp::link_markup_fault_message(c.fault).empty());
    }
    EXPECT_THROW(lp::read_link_markup("[[", 3), std::out_of_range);
}

// The reader gives what the lexer gives, read after read, on texts made of
// the characters the lexer looks at.
TEST(LinkParser, ReaderAgreesWithTheLexer) {
    // Brackets appear twice so that they are drawn twice as often. Drawing goes byte by byte, so
    // the two bytes of the last character also turn up alone, as broken UTF-8.
    const std::string alphabet = "[[]]\"'\\\n|a\xC3\xA9";
    std::uint32_t seed = 12345;
    auto next = [&] {
        // A fixed seed and unsigned wraparound give the same texts on each run. The low bits of
        // such a generator repeat quickly, so the draw takes higher ones.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t size = next() % 40;
        for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[next() % alphabet.size()]);
        // The base of 100 applies to both the positions asked for and the offsets returned, while
        // read_link_markup counts from 0.
        lp::LinkMarkupReader shared(text, 100);
        // Steps of one to three bytes land inside strings and brackets too, not just after an
        // opener. The end of the text is a legal position.
        for (std::size_t pos = 0; pos <= text.size(); pos += 1 + next() % 3) {
            const auto direct = lp::read_link_markup(text, pos);
            for (lp::LinkMarkupReader* reader : {&shared}) {
                const auto read = reader->read(100 + pos);
                EXPECT_EQ(read.fault, direct.fault) << markup_text(text) << " at " << pos;
                EXPECT_EQ(read.end, 100 + direct.end) << markup_text(text) << " at " << pos;
                EXPECT_EQ(read.setter_opener.has_value(), direct.setter_opener.has_value()) << markup_text(text);
                if (read.setter_opener && direct.setter_opener) EXPECT_EQ(*read.setter_opener, 100 + *direct.setter_opener);
            }
            // A reader with no earlier reads must give the same end, which tells an error in the
            // reading itself from one in what the shared reader keeps.
            lp::LinkMarkupReader fresh(text, 100);
            EXPECT_EQ(fresh.read(100 + pos).end, 100 + direct.end) << markup_text(text) << " at " << pos;
        }
    }
    // With base 10 and two bytes of text, positions 10 to 12 are in range; 9 and 13 lie just
    // outside.
    lp::LinkMarkupReader reader("ab", 10);
    EXPECT_THROW(reader.read(9), std::out_of_range);
    EXPECT_THROW(reader.read(13), std::out_of_range);
}

// Many "[[" on one long line that never closes: each is plain text, and
// reading them all takes one pass over the line.
TEST(LinkParser, ManyOpenersOnOneLineReadInOnePass) {
    std::string text;
    while (text.size() < (1u << 20)) text += "[[a\"";
    text += "]]";
    lp::LinkMarkupReader reader(text, 0);
    std::size_t faults = 0;
    // The openers are four bytes apart, so position 2 and each fourth one after it is just past a
    // "[[". That makes 262,144 reads over one line, which would be very slow if each scanned to
    // the end again.
    for (std::size_t pos = 2; pos < text.size(); pos += 4) {
        faults += reader.read(pos).fault != lp::LinkMarkupFault::None ? 1 : 0;
    }
    EXPECT_GT(faults, 0u);
}

TEST(LinkParser, SpansAreBodyOffsets) {
    std::size_t pos = 0;
    Link plain = parse("[[Home]]", pos);
    EXPECT_EQ(plain.target_span, (ByteSpan{2, 6}));
    EXPECT_FALSE(plain.display_span);

    Link pipe = parse("[[ Go home |Home ]]", pos, 100);
    EXPECT_EQ(pipe.display_span, (ByteSpan{103, 111}));
    EXPECT_EQ(pipe.target_span, (ByteSpan{112, 116}));
    EXPECT_EQ(pipe.span, (ByteSpan{100, 119}));

    // The space before "<-" belongs to neither part: the target ends at 6, the arrow fills 7 to 9
    // and the display starts at 9.
    Link left = parse("[[Home <-Go]]", pos);
    EXPECT_EQ(left.target_span, (ByteSpan{2, 6}));
    EXPECT_EQ(left.display_span, (ByteSpan{9, 11}));

    // The setter's span covers its whole expression without the trailing space, not just the
    // variable's name.
    Link setter = parse("[[Take|Shop][$gold to $gold - 5 ]]", pos);
    EXPECT_EQ(setter.setter_span, (ByteSpan{13, 31}));
    EXPECT_EQ(setter.target_span, (ByteSpan{7, 11}));

    // An image inside "[[ ]]" does have its link part split at the separator, unlike the "[img["
    // form below, whose target span 14 to 21 takes in "Go|Room" whole.
    Link image_in_link = parse("[[img[pic.png][Go|Room]]]", pos);
    EXPECT_EQ(image_in_link.display, "Go");
    EXPECT_EQ(image_in_link.display_span, (ByteSpan{15, 17}));
    EXPECT_EQ(image_in_link.target_span, (ByteSpan{18, 22}));

    Link image = parse("[img[T|p.png][Go|Room]]", pos);
    EXPECT_EQ(image.display_span, (ByteSpan{5, 6}));
    EXPECT_EQ(image.target_span, (ByteSpan{14, 21}));

    // With no link part the target span is empty and sits at the end of the markup, 12.
    Link bare_image = parse("[img[p.png]]", pos);
    EXPECT_EQ(bare_image.target_span, (ByteSpan{12, 12}));
}

TEST(LinkParser, ScanStartsInsideALargerText) {
    std::string text = "go [[Home]] now";
    std::size_t pos = 5;
    // The markup starts at 3 and the body offset is 10, so the span starts at 13. The cursor
    // leaves the offset out and stops at 11.
    Link link = lp::parse_link(text, pos, 10, 3);
    EXPECT_EQ(link.span, (ByteSpan{13, 21}));
    EXPECT_EQ(link.target_span, (ByteSpan{15, 19}));
    EXPECT_EQ(pos, 11u);
    std::size_t bad = 50;
    EXPECT_THROW(lp::parse_link(text, bad, 0, 3), std::out_of_range);
}

TEST(LinkParser, DisplayTargetSplit) {
    auto s = lp::parse_link_display_target_with_spans("  a | b ");
    EXPECT_EQ(s.form, LinkMarkupForm::Pipe);
    EXPECT_EQ(s.display, "a ");
    // The display loses its leading white space but keeps the trailing space; the target is
    // trimmed on both sides.
    EXPECT_EQ(s.display_span, (ByteSpan{2, 4}));
    EXPECT_EQ(s.target, "b");
    EXPECT_EQ(s.target_span, (ByteSpan{6, 7}));
}

TEST(LinkParser, HugeAndBinaryInput) {
    // Over a million brackets open and none closes, so the nesting depth must not use up the
    // stack, and the cursor must still reach the end.
    std::string text = "[[" + std::string(1 << 20, '[') ;
    std::size_t pos = 2;
    Link link = lp::parse_link(text, pos, 0, 0);
    EXPECT_EQ(pos, text.size());
    std::string junk = "[[";
    // 37 is odd, so the values run through all 256 bytes before repeating: NUL, quotes, brackets
    // and invalid UTF-8 included.
    for (int i = 0; i < 2000; ++i) junk.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    pos = 2;
    EXPECT_NO_THROW(lp::parse_link(junk, pos, 0, 0));
    (void)link;
}

}  // namespace
