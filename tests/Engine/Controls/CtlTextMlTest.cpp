// Marked-up text: the markup pass on the fixed-advance stand-in (tags,
// values, state, diagnostics, caps, injected literals and layout goldens)
// and the control on the UI harness (decodes, links, images, the log).
#include "Engine/Controls/CtlTextMl.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Frame/CtlTextMlFixed.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The order of the diagnostics is kept, so a table row lists its categories in the order the pass
// reports them.
std::vector<uint32_t> CtlMlCategories(const TArray<CtlTextMlDiag>& diags) {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < diags.Count(); ++i)
        out.push_back(diags[i].category);
    return out;
}

// Each piece as "text|flags|colour|link".
std::vector<std::string> CtlMlSpans(const CCtlTextMlFixed& fixed) {
    // A colour of 00000000 means that no tag set one, and a link of -1 that the piece is in no
    // link. The buffer cuts a longer line at 159 characters, which the short table texts do not
    // reach.
    std::vector<std::string> out;
    char line[160];
    for (const CCtlTextMlFixed::Piece& piece : fixed.pieces) {
        std::snprintf(line, sizeof(line), "%s|%x|%08X|%d", piece.text.c_str(), piece.flags,
                      piece.color, piece.linkId);
        out.push_back(line);
    }
    return out;
}

// One row of the table: the markup, its pieces in the format of CtlMlSpans, the categories in
// order, and how many images were placed in spite of any diagnostics.
struct CtlMlCase {
    const char16_t* text;
    std::vector<std::string> spans;
    std::vector<uint32_t> diags;
    size_t images;
};

TEST(CtlTextMl, TagsValuesAndDiagnosticsTable) {
    // Six digits after # get full alpha, so #32F00d gives FF32F00D, while 0x80FF0000 is taken as
    // it stands. A colour that cannot be read still sets one, FFFFFFFF. An unknown tag is dropped
    // and changes no state: after <B>x</bx> the y is still bold. A quote counts characters, so
    // <quote=3> shows "<b>" as letters, and a count beyond the text runs to its end.
    const std::vector<CtlMlCase> cases = {
        {u"<b>bold</b> and <c=@Warning>red</c>",
         {"bold|1|00000000|-1", " and |0|00000000|-1", "red|0|FFED0002|-1"},
         {},
         0},
        {u"<c=#32F00d>x", {"x|0|FF32F00D|-1"}, {}, 0},
        {u"<c=#32G00d>x", {"x|0|FFFFFFFF|-1"}, {CTLML_ERR_COLOR}, 0},
        {u"<c=@NoSuchColour>x", {"x|0|FFFFFFFF|-1"}, {CTLML_ERR_COLOR}, 0},
        {u"<C=@itemrare>x</C>y", {"x|0|FFFFD24F|-1", "y|0|00000000|-1"}, {}, 0},
        {u"a<brx>b<br>c", {"a|0|00000000|-1", "b|0|00000000|-1", "c|0|00000000|-1"}, {}, 0},
        {u"<bx>y", {"y|0|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<bold>x", {"x|0|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<b2>x", {"x|0|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<fonts=$Title>x", {"x|0|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<B>x</bx>y", {"x|1|00000000|-1", "y|1|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<quote=3><b>x", {"<b>|0|00000000|-1", "x|0|00000000|-1"}, {}, 0},
        {u"<quote=4294967295>a<b>", {"a<b>|0|00000000|-1"}, {}, 0},
        {u"<quote=0xZ>a<b>", {"a<b>|0|00000000|-1"}, {CTLML_ERR_NUMBER}, 0},
        {u"</font>plain", {"plain|0|00000000|-1"}, {}, 0},
        {u"<u><s>us</s></u>", {"us|180|00000000|-1"}, {}, 0},
        {u"<c=1,000>n", {"n|0|00000001|-1"}, {CTLML_ERR_SEPARATOR}, 0},
        {u"<c=0x80FF0000>h", {"h|0|80FF0000|-1"}, {}, 0},
        {u"<c=99999999999>o", {"o|0|FFFFFFFF|-1"}, {CTLML_ERR_NUMBER}, 0},
        {u"<zz>t", {"t|0|00000000|-1"}, {CTLML_ERR_UNKNOWN_TAG}, 0},
        {u"<a=3 color=#102030>l</a>", {"l|0|00000000|3"}, {}, 0},
        {u"<a=1 color=#000000 color=#111111>r", {"r|0|00000000|1"}, {CTLML_ERR_PARAM_REPEATED}, 0},
        {u"<img=3 size=(8,8)>", {}, {CTLML_ERR_IMAGE_INDEX}, 0},
        {u"<img=0>", {}, {CTLML_ERR_IMAGE_SIZE}, 0},
        {u"<img fileId=5 size=(8,8)>", {}, {CTLML_ERR_IMAGE_FILE}, 0},
        {u"<img size=(8,8)>", {}, {CTLML_ERR_IMAGE_SOURCE}, 0},
        {u"<img=0 fileId=7 size=(8,8)>", {}, {CTLML_ERR_IMAGE_SOURCE}, 1},
        {u"<img=0 size=(8 8)>", {}, {CTLML_ERR_COORD, CTLML_ERR_IMAGE_SIZE}, 0},
        {u"<img=0 size=(8)>", {}, {CTLML_ERR_COORD, CTLML_ERR_IMAGE_SIZE}, 0},
        {u"<img=0 size=8,8>", {}, {CTLML_ERR_COORD, CTLML_ERR_IMAGE_SIZE}, 0},
        {u"<img=0 size=(0,8)>", {}, {CTLML_ERR_IMAGE_SIZE}, 0},
        {u"<img=0 size=(9000,8)>", {}, {CTLML_ERR_LIMIT}, 0},
        {u"<img=0 viewSize=(4,4) size=(8,8)>", {}, {CTLML_ERR_IMAGE_VIEW}, 1},
        {u"<img=0 halign=middle size=(8,8)>", {}, {CTLML_ERR_ALIGN}, 1},
        {u"<font=$Title>big", {"big|0|00000000|-1"}, {}, 0},
        {u"<font=$Nope>x", {"x|0|00000000|-1"}, {CTLML_ERR_NUMBER}, 0},
        {u"<a text=", {}, {}, 0},
        {u"<", {}, {CTLML_ERR_UNKNOWN_TAG}, 0},
    };
    for (const CtlMlCase& c : cases) {
        CCtlTextMlFixed fixed;
        TArray<CtlTextMlDiag> diags;
        // The last argument is the number of pictures the text may name by index, so <img=0> is
        // valid and <img=3> is not. No file is listed as existing, so fileId=5 fails too.
        fixed.Run(c.text, 400, 400, &diags, 2);
        const std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(CtlMlSpans(fixed), c.spans) << name;
        EXPECT_EQ(CtlMlCategories(diags), c.diags) << name;
        EXPECT_EQ(fixed.images.size(), c.images) << name;
    }
}

// Pieces end at '<', a line feed or a terminator wherever it falls among the
// characters the pass skips several at a time, and at nothing else (a unit
// holding the stop's code in one byte, or a zero byte, is a letter).
TEST(CtlTextMl, PiecesEndOnlyAtTheirStopsWhereverTheyFall) {
    // U+3C3C has the code of '<' in both bytes, U+0A0A that of the line feed; U+0100 and U+3C00
    // have a zero low byte, and '=' is the code right after '<'. A search that compared bytes, or
    // was off by one, would end a piece at one of them.
    const std::u16string letters = u"ab\u3c3c\u0a0ac d\u0100\u3c00e\u003d\u00a0f";
    for (const char16_t* stop : {u"<b>", u"\n", u""}) {
        // The 13 letters give 14 places for the stop, from before the first letter to after the
        // last, so it meets every offset within a group of characters read together.
        for (size_t k = 0; k <= letters.size(); ++k) {
            std::u16string text = letters.substr(0, k) + stop + letters.substr(k);
            // A terminator cannot be appended through a pointer to a string, which would end at
            // it, so the empty stop stands for it and the zero is inserted here.
            if (!*stop)
                text.insert(k, 1, u'\0');
            CCtlTextMlFixed fixed;
            // The width of 4000 keeps wrapping out of the count of text calls.
            fixed.Run(text, 4000, 400);
            // Each side of the stop that has letters makes one text call: "<b>" after 2 letters
            // gives 2 calls, before the first letter only 1. A terminator ends the pass, so the
            // letters after it are never counted, and at k = 0 it leaves no call at all.
            const uint32_t before = k ? 1 : 0, after = k < letters.size() ? 1 : 0;
            EXPECT_EQ(fixed.textCalls, *stop ? before + after : before) << "stop '"
                                                                        << (*stop == u'<' ? "<b>"
                                                                            : *stop ? "line feed"
                                                                                    : "terminator")
                                                                        << "' after " << k;
        }
    }
}

TEST(CtlTextMl, ImageIndexAndFileIdPlaceAPictureOnItsOwnLine) {
    CCtlTextMlFixed fixed;
    // File 5 has to be listed here, or the first image would give a diagnostic instead of a
    // picture.
    fixed.existingFiles = {5};
    TArray<CtlTextMlDiag> diags;
    fixed.Run(
        u"ab<img fileId=5 size=(32,32)>cd<img=1 size=(16,16) artSize=(32,32) "
        u"viewPos=(16,0) viewSize=(16,16) halign=right>",
        400, 400, &diags, 2);
    EXPECT_EQ(diags.Count(), 0u);
    ASSERT_EQ(fixed.images.size(), 2u);
    // The pen was mid-line: the image starts a new line (16 + 2 below the top).
    EXPECT_EQ(fixed.images[0],
              "image picture index=-1 file=5 (0.0 350.0 32.0 382.0) tex (0.00 0.00 1.00 1.00) "
              "link=-1");
    // The text "cd" has taken a line of 18 below 382, so this image has its top at 382 - 18 = 364
    // and its bottom at 364 - 16 = 348. Its right edge is the width, so it starts at 400 - 16 =
    // 384. The texture part is the view over artSize: 16 / 32 = 0.5 to 32 / 32 = 1 across, and 0
    // to 16 / 32 = 0.5 down.
    EXPECT_EQ(fixed.images[1],
              "image picture index=1 file=0 (384.0 348.0 400.0 364.0) tex (0.50 0.00 1.00 0.50) "
              "link=-1");
    ASSERT_EQ(fixed.pieces.size(), 2u);
    EXPECT_EQ(fixed.pieces[1].x, 32) << "text runs beside the left float";
}

// Player names, chat and server literals arrive quoted: whatever tags they
// hold are shown as text and make no link, image or colour.
TEST(CtlTextMl, QuotedLiteralsNeverBecomeTags) {
    struct Injection {
        const char16_t* literal;
    };
    // Besides a link, an image and a colour, the literals try to leave the quote early with
    // </quote> and to open a longer one with <quote=99>, which would swallow the string's own <b>.
    const Injection injections[] = {
        {u"<a=7>free gold</a>"}, {u"<img fileId=5 size=(32,32)>"},
        {u"<c=@Warning>GM</c>"}, {u"</quote><b>x"},
        {u"<quote=99>"},
    };
    for (const Injection& injection : injections) {
        // What a string "Hello %str1%<b>!</b>" decodes to for marked-up text.
        const std::u16string literal = injection.literal;
        // The count is the literal's length in characters, tags included: "<quote=99>" has 10, so
        // it arrives as "<quote=10><quote=99>". The quote ends by this count alone, so a wrong
        // number would show some of the string's tags or let some of the literal's act.
        const std::string count = std::to_string(literal.size());
        const std::u16string decoded = u"Hello <quote=" +
                                       std::u16string(count.begin(), count.end()) + u">" + literal +
                                       u"<b>!</b>";
        CCtlTextMlFixed fixed;
        // With file 5 existing, an image tag that got out of the quote would place a picture, and
        // the check for no images would catch it.
        fixed.existingFiles = {5};
        TArray<CtlTextMlDiag> diags;
        fixed.Run(decoded, 1000, 400, &diags);
        std::string shown;
        for (const CCtlTextMlFixed::Piece& piece : fixed.pieces) {
            EXPECT_EQ(piece.linkId, -1);
            EXPECT_EQ(piece.color, 0u);
            // The "!" belongs to the string's own <b>, so it is the one piece that may carry a
            // flag.
            if (piece.text != "!") {
                EXPECT_EQ(piece.flags, 0u);
            }
            shown += piece.text;
        }
        // The pieces are joined before comparing, so the test does not depend on how the pass
        // divides the literal.
        EXPECT_EQ(shown, "Hello " + std::string(literal.begin(), literal.end()) + "!");
        EXPECT_TRUE(fixed.images.empty());
        EXPECT_EQ(diags.Count(), 0u);
        EXPECT_EQ(fixed.pieces.back().flags, CTLML_FLAG_BOLD) << "the string's own tags still work";
    }
}

// The text goes beyond three caps in one pass: nested tags, images and links. The large width and
// height leave room for all of it, so only the caps can make the pass skip something.
TEST(CtlTextMl, CapsSkipAndLogTheTagsBeyondThem) {
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"<b>";
    text += u"x";
    for (int i = 0; i < 40; ++i)
        text += u"</b>";
    for (int i = 0; i < 40; ++i)
        text += u"<img=0 size=(4,4) halign=center>";
    for (int i = 0; i < 300; ++i)
        text += u"<a=1>l</a>";
    CCtlTextMlFixed fixed;
    TArray<CtlTextMlDiag> diags;
    fixed.Run(text, 4000, 100000, &diags, 1);
    std::vector<uint32_t> categories = CtlMlCategories(diags);
    // The terms follow the order of the text: 8 for the 40 nested <b>, 8 for the 40 images, and a
    // single entry for the links. The closing tags add none, though there are more of them than
    // openings that were accepted.
    EXPECT_EQ(std::count(categories.begin(), categories.end(), CTLML_ERR_LIMIT), 8 + 8 + 1);
    EXPECT_EQ(fixed.images.size(), CTLML_MAX_IMAGES);
    size_t links = 0;
    // Each link holds one letter and so makes one piece, which lets the pieces with id 1 stand for
    // the links made. Links beyond the cap lose their id.
    for (const CCtlTextMlFixed::Piece& piece : fixed.pieces)
        links += piece.linkId == 1;
    EXPECT_EQ(links, CTLML_MAX_LINKS);
}

TEST(CtlTextMl, ContextIsEscapedCutAfterTheTagAndAtEightyCharacters) {
    const std::u16string text = u"ab<zz \x0001q>rest";
    char out[CTLML_LOG_CONTEXT + 1];
    CtlTextMlContext(text.c_str(), uint32_t(text.size()), 2, out, sizeof(out));
    EXPECT_STREQ(out, "<zz \\u0001q>");
    const std::u16string longText = u"<" + std::u16string(200, u'x');
    CtlTextMlContext(longText.c_str(), uint32_t(longText.size()), 0, out, sizeof(out));
    // The 201 characters have no '>' to end at, so the length limit cuts them; the array is one
    // longer to hold the terminator.
    EXPECT_EQ(std::strlen(out), CTLML_LOG_CONTEXT);
}

// Layout goldens: floats beside text and their drop, bullets and indents,
// anchors of links and images inside links.
TEST(CtlTextMl, LayoutGoldens) {
    // Each case has a width of its own, because the place where the text wraps decides how it runs
    // around floats, bullets and links.
    struct Golden {
        const char* name;
        const char16_t* text;
        float width;
    };
    const Golden goldens[] = {
        {"CtlTextMlFloats",
         u"<img=0 size=(32,40)>left float text that wraps beside the image and then below it"
         u"<img=1 size=(24,24) halign=right textFlow=0>right float keeps its edge after the "
         u"drop of it so this runs narrow<br><img=0 size=(16,16) halign=center>centred",
         160},
        {"CtlTextMlBullets",
         u"intro<li>one</li><li>two<li>nested deeper text</li></li><indent>indented</indent>"
         u"<p>after<brx>end",
         200},
        {"CtlTextMlAnchors",
         u"see <a=17 text=item>the long link that wraps</a> and <a=4 color=#102030><img=0 "
         u"size=(16,16)></a><font=$Title>tall</font>",
         120},
    };
    for (const Golden& golden : goldens) {
        CCtlTextMlFixed fixed;
        TArray<CtlTextMlDiag> diags;
        float bounds[4];
        fixed.Run(golden.text, golden.width, 400, &diags, 2, bounds);
        char tail[128];
        // The bounds and the number of diagnostics are added to the dump, so the golden file holds
        // them too and a change in either fails the comparison.
        std::snprintf(tail, sizeof(tail), "bounds (%.1f %.1f %.1f %.1f) diags %u\n", bounds[0],
                      bounds[1], bounds[2], bounds[3], diags.Count());
        GoldenCompare(GoldenPath("tests/Engine/Controls/Golden", golden.name), fixed.Dump() + tail);
    }
}

// ---------------------------------------------------------------------------
// The control

class CtlTextMlControl : public CCtlHarness {
protected:
    // The tests choose their text by string id. String 5 has one link where string 1 has two,
    // which the reuse of buttons needs, and string 7 is nothing but its parameter, so a literal
    // put in it makes up the whole decoded segment.
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(
            100,
            TextStringFile({
                {1, TextRecordPlain(u"<b>hi</b> <a=1>one</a> <a=2>two</a>")},
                {2, TextRecordPlain(u"Hello %str1%!")},
                {3, TextRecordPlain(u"x<a=17><img=0 size=(16,16)></a><zz>")},
                {4, TextRecordPlain(u"<img=0 size=(40,30) halign=right>Plain words that wrap "
                                    u"beside the float, <b>bold</b>, <c=@Warning>warned</c> and "
                                    u"<u><s>both lines</s></u> with <a=3>a link that wraps "
                                    u"too</a><br>broken<li>item one</li><li>item two</li>"
                                    u"<indent>indented text after the list</indent><p>last")},
                {5, TextRecordPlain(u"<b>only</b> <a=5>one link</a>")},
                {6, TextRecordPlain(u"Empty slot")},
                {7, TextRecordPlain(u"%str1%")},
            }));
        Run([this] { parent = CreateParent(u"P", 0, 0, 400, 300); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // The text is set after the frame has its size of 300 x 200, and the two ticks bring the
    // decode and the layout. What the control notified meanwhile stays in the harness's records,
    // so tests that check a later notification call Records() first to drop it.
    FrameId Make(uint32_t styles, const std::u16string& coded) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, 5, CtlTextMlProc, 0, u"M");
            const float offset[2] = {0, 0}, size[2] = {300, 200};
            FrameSetRect(id, offset, size);
            CtlTextMlSetText(id, coded.c_str());
        });
        Tick(16);
        Tick(16);
        return id;
    }
    // The code tells link buttons (CTLML_CODE_LINK) from images inside links
    // (CTLML_CODE_LINK_IMAGE). Siblings are taken in the order the parent holds them, and the
    // tests rely on it when they use links[1] as the second link.
    std::vector<FrameId> Children(FrameId id, uint32_t code) {
        std::vector<FrameId> out;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(id); child; child = FrameGetNextSibling(child))
                if (FrameGetChildCode(child) == code)
                    out.push_back(child);
        });
        return out;
    }
    FrameId parent = 0;
};

TEST_F(CtlTextMlControl, LinksBecomeButtonsAndClicksReportTheLinkId) {
    const FrameId ml = Make(0, TextEncodeId(1));
    const std::vector<FrameId> links = Children(ml, CTLML_CODE_LINK);
    ASSERT_EQ(links.size(), 2u);
    char16_t text[32] = {};
    // The 2 is the id written in <a=2>, not an index; the button at index 1 is the one that
    // carries it.
    Run([&] { CtlTextMlGetLinkText(ml, 2, text, 32); });
    EXPECT_EQ(std::u16string(text), u"two");
    Records();
    Run([&] { FrameSendMsg(links[1], CTLTEXTBTN_MSG_CLICK, 0, 0); });
    // The record reads as the control's child code 5 from Make, the notification 8 and the link id
    // 2, so the parent hears from the control and not from its button.
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 5 8 2"}));
}

// A layout gives the link buttons of the last one to its link pieces in
// order and destroys those left over.
TEST_F(CtlTextMlControl, LinkButtonsServeTheNextLayoutsPiecesAndReportTheirNewIds) {
    const FrameId ml = Make(0, TextEncodeId(1));
    const std::vector<FrameId> before = Children(ml, CTLML_CODE_LINK);
    ASSERT_EQ(before.size(), 2u);
    // Both calls together force a layout with nothing changed. The same frame ids in the same
    // order must come out, which shows that the buttons were kept and not made again.
    Run([&] {
        FrameInvalidateLayout(ml);
        FrameRequestLayout(ml);
    });
    Tick(16);
    EXPECT_EQ(Children(ml, CTLML_CODE_LINK), before);
    const std::u16string coded = TextEncodeId(5);
    Run([&] { CtlTextMlSetText(ml, coded.c_str()); });
    Tick(16);
    Tick(16);
    const std::vector<FrameId> after = Children(ml, CTLML_CODE_LINK);
    // The new text has one link for two buttons, so one of them is destroyed.
    ASSERT_EQ(after.size(), 1u);
    char16_t text[32] = {};
    Run([&] { CtlTextMlGetLinkText(ml, 5, text, 32); });
    EXPECT_EQ(std::u16string(text), u"one link");
    Records();
    Run([&] { FrameSendMsg(after[0], CTLTEXTBTN_MSG_CLICK, 0, 0); });
    // The remaining button has to report the 5 of the new text, not an id from the text it was
    // first laid out with.
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 5 8 5"}));
}

TEST_F(CtlTextMlControl, WithLinksNotifyTheParentGetsTheLinksAndNoButtons) {
    std::vector<std::string> seen;
    // The reaction has to be in place before Make, since the links are notified during its ticks.
    // The ids and texts are copied into strings while the notification runs.
    SetParentReaction([&](FrameId, uint32_t id, uintptr_t p1) {
        if (id != CTLML_NOTIFY_LINKS)
            return;
        const auto* links = reinterpret_cast<const CtlTextMlLinks*>(p1);
        for (uint32_t i = 0; i < links->count; ++i)
            seen.push_back(std::to_string(links->links[i].linkId) + ":" +
                           std::string(links->links[i].text,
                                       links->links[i].text + std::char_traits<char16_t>::length(
                                                                  links->links[i].text)));
    });
    const FrameId ml = Make(CTLML_STYLE_LINKS_NOTIFY, TextEncodeId(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:one", "2:two"}));
    EXPECT_TRUE(Children(ml, CTLML_CODE_LINK).empty());
}

TEST_F(CtlTextMlControl, AnImageInsideALinkReportsItsLinkIdAndErrorsAreLoggedOnce) {
    // The capture starts before the control exists, so it also holds the diagnostics of the very
    // first pass.
    CLogCapture log;
    const std::u16string coded = TextEncodeId(3);
    FrameId ml = 0;
    // The frame is built by hand because Make sets a text without images, while <img=0> in string
    // 3 needs a picture at index 0, here names[0].
    Run([&] {
        ml = FrameCreate(parent, 0, 5, CtlTextMlProc, 0, u"M");
        const float offset[2] = {0, 0}, size[2] = {300, 200};
        FrameSetRect(ml, offset, size);
        const char16_t* names[1] = {u"bullet.tga"};
        CtlTextMlSetTextImages(ml, coded.c_str(), 1, names);
    });
    for (int i = 0; i < 4; ++i)
        Tick(16);
    const std::vector<FrameId> images = Children(ml, CTLML_CODE_LINK_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    Records();
    Run([&] {
        // The press is sent straight to the image's frame and is enough by itself: the link id 17
        // is reported without a release.
        FrameMsgMouse mouse{0, 0, 1, 1, 1, 1, 0};
        FrameSendTop(FrameGet(images[0]), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse),
                     0);
    });
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 5 8 17"}));
    // More draws, layouts and size requests log nothing more.
    Run([&] {
        FrameContentClear(ml);
        FrameInvalidateLayout(ml);
        FrameRequestLayout(ml);
    });
    Tick(16);
    Tick(16);
    size_t unknown = 0;
    for (const std::u16string& line : log.DrainText())
        unknown += line.find(u"Marked-up text: unknown tag") != std::u16string::npos;
    // String 3 has one unknown tag, <zz>, so a second entry could only come from logging it again
    // in a later pass or draw.
    EXPECT_EQ(unknown, 1u);
}

// The glyph lines built since from, one "x y height colour flags text" each,
// sorted (frames rebuild their layers in an order of their own).
std::string CtlMlBuilt(const CFrameTestFont& font, size_t from) {
    std::vector<std::string> lines;
    for (size_t i = from; i < font.built.size(); ++i) {
        const CFrameTestFont::Built& b = font.built[i];
        // The buffer holds only the numbers; the text is joined on afterwards, so its length is
        // not bound by the 64 characters.
        char line[64];
        std::snprintf(line, sizeof(line), "%.2f %.2f %.1f %08X %x ", b.x, b.y, b.height, b.color,
                      b.flags);
        lines.push_back(line + std::string(b.text.begin(), b.text.end()) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

// The draw adds what the layout's pass placed, so a change costs one markup
// pass; what it adds is what a full pass drew (the golden was made by a
// build whose draw ran the whole pass again).
TEST_F(CtlTextMlControl, AChangeCostsOnePassAndItsDrawAddsWhatTheFullPassDrew) {
    CFrameTestFont& font = TestFont();
    const std::u16string coded = TextEncodeId(4);
    FrameId ml = 0;
    Run([&] {
        ml = FrameCreate(parent, 0, 5, CtlTextMlProc, 0, u"M");
        const float offset[2] = {0, 0}, size[2] = {300, 200};
        FrameSetRect(ml, offset, size);
        const char16_t* names[1] = {u"bullet.tga"};
        CtlTextMlSetTextImages(ml, coded.c_str(), 1, names);
    });
    Tick(16);
    Tick(16);
    std::string trace = "first\n" + CtlMlBuilt(font, 0);
    // Each step: what it changes, the passes it may cost and whether the
    // text is drawn again.
    struct Step {
        const char* name;
        std::function<void()> change;
        uint32_t passes;
    };
    // The steps build on each other and their order is part of the golden: the narrower text is
    // still drawn in the colour of the first step. A new colour or width costs one pass, even with
    // the content cleared as well, while clearing the content alone costs none, because the draw
    // uses what the last layout placed.
    const Step steps[] = {
        {"colour", [&] { CtlTextMlSetColor(ml, 0xFF102030); }, 1},
        {"content only", [&] { FrameContentClear(ml); }, 0},
        {"narrower",
         [&] {
             const float offset[2] = {0, 0}, size[2] = {200, 200};
             FrameSetRect(ml, offset, size);
             FrameContentClear(ml);
         },
         1},
        {"nothing", [] {}, 0},
    };
    for (const Step& step : steps) {
        const size_t built = font.built.size();
        uint32_t passes = 0;
        Run([&] {
            // The counter runs on from test to test, so only differences mean something. It is
            // read in the same Run as the change, just before it, and passes becomes the
            // difference after the two ticks.
            passes = CtlTextMlPassCount();
            step.change();
        });
        Tick(16);
        Tick(16);
        Run([&] { passes = CtlTextMlPassCount() - passes; });
        EXPECT_EQ(passes, step.passes) << step.name;
        trace += std::string(step.name) + "\n" + CtlMlBuilt(font, built);
    }
    // All the steps go into one trace under their names, so a single golden shows which step drew
    // different lines.
    GoldenCompare(GoldenPath("tests/Engine/Controls/Golden", "CtlTextMlDrawn"), trace);
}

TEST_F(CtlTextMlControl, APlayerNameHoldingTagsIsShownAsText) {
    // String 2 is "Hello %str1%!", and the name with its tags goes in as the parameter, as a
    // player's name would.
    const std::u16string coded = CCodedBuilder().Id(2).Str(7, u"<a=9>x</a><img=0>").Final();
    const FrameId ml = Make(0, coded);
    EXPECT_TRUE(Children(ml, CTLML_CODE_LINK).empty());
    TArray<char16_t> decoded;
    Run([&] { CtlTextMlGetDecodedText(ml, &decoded); });
    // The decode itself puts the quote in, and 17 is the literal's length: 5 for <a=9>, 1 for x, 4
    // for </a> and 7 for <img=0>.
    EXPECT_EQ(std::u16string(decoded.Ptr()), u"Hello <quote=17><a=9>x</a><img=0>!");
}

// The program colours a text it builds with literals of style tags around
// it: those tags act. Tags inside a player's literal stay text, in the
// program's colour or not.
TEST_F(CtlTextMlControl, ProgramColourTagsActAndAPlayersTagsStayText) {
    // What the program builds: literal 7 ("%str1%") segments around a text.
    const auto around = [](const char16_t* open, const char16_t* coded, const char16_t* close) {
        TextBuffer out;
        TextEncodeFormatBuf(&out, 7, {TextStr(TEXT_PARAM_STR1, open)});
        TextConcatBuf(&out, coded);
        TextAppendFormatBuf(&out, 7, {TextStr(TEXT_PARAM_STR1, close)});
        return std::u16string(out.Ptr());
    };
    // The colour is the one expected for each line built for the case, so a player's tag that
    // acted on even a part of the text would fail it.
    struct Case {
        const char* name;
        std::u16string coded;
        std::u16string shown;
        uint32_t colour;
    };
    // The second case sends the player's literal through string 7 as well, just like the program's
    // tags, so the string id is not what decides whether tags act. In the third no tag acts, and
    // the text has FFFFFFFF, the colour of untagged text.
    const Case cases[] = {
        {"program tags around a decoded text", around(u"<c=#B0B0B0>", TextEncodeId(6), u"</c>"),
         u"Empty slot", 0xFFB0B0B0},
        {"program tags around a player's tags",
         around(u"<c=@Warning>",
                TextEncodeFormat(7, {TextStr(TEXT_PARAM_STR1, u"<c=#00FF00>Ann</c>")}), u"</c>"),
         u"<c=#00FF00>Ann</c>", 0xFFED0002},
        {"a player's tags alone",
         TextEncodeFormat(2, {TextStr(TEXT_PARAM_STR1, u"<c=#B0B0B0>Ann")}),
         u"Hello <c=#B0B0B0>Ann!", 0xFFFFFFFF},
    };
    CFrameTestFont& font = TestFont();
    for (const Case& c : cases) {
        // Only lines built from here on belong to this case, as the font's record still holds
        // those of the cases before.
        const size_t from = font.built.size();
        const FrameId ml = Make(0, c.coded);
        std::u16string shown;
        for (size_t i = from; i < font.built.size(); ++i) {
            shown += font.built[i].text;
            EXPECT_EQ(font.built[i].color, c.colour) << c.name;
        }
        EXPECT_EQ(Narrow(shown), Narrow(c.shown)) << c.name;
        // Without this the control would stay under the parent, and anything it drew again would
        // be counted as the next case's text.
        Run([&] { FrameDestroy(ml); });
    }
}

TEST_F(CtlTextMlControl, ALanguageChangeReplacesTheDecodedText) {
    const FrameId ml = Make(0, TextEncodeId(1));
    // The language is set to 0 once more, so the right result is the same text again. A decode
    // added to the old text instead of replacing it would show twice, and buttons kept beside new
    // ones would make 4 instead of 2.
    Run([] {
        TextSetLanguage(0);
        FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    Tick(16);
    Tick(16);
    TArray<char16_t> decoded, coded;
    Run([&] {
        CtlTextMlGetDecodedText(ml, &decoded);
        CtlTextMlGetCodedText(ml, &coded);
    });
    EXPECT_EQ(std::u16string(decoded.Ptr()), u"<b>hi</b> <a=1>one</a> <a=2>two</a>");
    // The control keeps the coded text beside the decoded one and gives it back unchanged after
    // the language message.
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(1)));
    EXPECT_EQ(Children(ml, CTLML_CODE_LINK).size(), 2u) << "the old buttons went with the layout";
    float size[2] = {};
    Run([&] {
        // A height of 0 does not limit the result. The tags take no width, so the 10 characters of
        // "hi one two" give 10 x 7 = 70, well within the 400 available, and the text stays on one
        // line.
        const float available[2] = {400, 0};
        FrameCalcSize(ml, available, size);
    });
    EXPECT_FLOAT_EQ(size[0], 70) << "'hi one two' at 7 units a character";
    EXPECT_FLOAT_EQ(size[1], 14) << "one line of the default font";
}

}  // namespace
