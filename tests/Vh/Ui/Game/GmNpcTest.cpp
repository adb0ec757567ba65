// The dialogue window in the frame harness on a controlled character of the
// character client with its scripted game connection: answer buttons from
// the text's links and from added entries, one answer per dialogue, the
// closing code, web-page answers that wait for the page, the answer mode by
// speaker, the sizes, the bottom row and an empty text from the server.
#include "Vh/Ui/Game/GmNpc.h"

#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/CharMsg.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fixed clock start, the same for each test.
constexpr uint64_t kNpcStartTime = 130000000000000000ull;
constexpr uint32_t kNpcAgent = 30;
// Ids of the texts that SetUp puts into the string files; Open and Entry encode them as the
// server's texts would arrive.
constexpr uint32_t kNpcPlain = 61201, kNpcLinks = 61202, kNpcKinds = 61203, kNpcBye = 61204,
                   kNpcLabel = 61205, kNpcLong = 61206;

// An answer button as the tests see it. The child code tells a button made from a link in the text
// from one added later, and the answer holds its code, icon kind and flags.
struct NpcButton {
    uint32_t childCode;
    GmNpcAnswer answer;
};

// Fixture with a character world and a parent frame. Open creates a dialogue and remembers it in
// m_dialog; Body, Buttons, Button and Codes then work on that latest one, and Answers reports what
// reached the scripted connection.
class GmNpc : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{8, u"%str1%"},
                                  {kNpcPlain, u"Good day to you."},
                                  {kNpcLinks, u"Well met. <a=5>Tell me more</a> <a=6>Farewell</a>"},
                                  {kNpcKinds, u"<a=127>a</a> <a=128>b</a> <a=130>c</a> <a=9>d</a>"},
                                  {kNpcBye, u"Go now. <a=128>Leave</a>"},
                                  {kNpcLabel, u"Show me"},
                                  {kNpcLong, u"<a=1>" + std::u16string(300, u'w') + u"</a>"}});
        // The world does not exist yet when this step starts, so InWorld sets no property context
        // for it.
        InWorld([this] {
            m_world = std::make_unique<CCharCliWorld>();
            m_world->Up();
            TimeStart(kNpcStartTime, 0);
            EXPECT_NE(m_world->CreateControlled(), nullptr);
            // Takes away what bringing up the world and the character has sent, so that Answers
            // starts from an empty list.
            m_world->Sent();
            m_parent = FrameCreate(0, 0, 5, FrameDefProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        // Frames go while the world still stands, since the dialogues under the parent may still
        // refer to it; the world is taken down and released after them.
        InWorld([this] {
            FrameDestroy(m_parent);
            // One test switches the gamepad on; switching it off here keeps that from leaking into
            // the next.
            FrameEnableGamepad(false);
            m_world->Down();
            m_world.reset();
        });
        CFrameHarness::TearDown();
    }
    // Runs a step with the world's property context set. Steps that can reach the character
    // client, such as clicks, broadcasts and creating a dialogue, go through here; plain frame
    // queries use Run.
    void InWorld(const std::function<void()>& step) {
        Run([&] {
            if (m_world)
                PropContextSet(m_world->Props());
            step();
        });
    }
    // Opens the dialog on a text of the string files (0: none) and lets the
    // text decode.
    FrameId Open(uint32_t kind, uint32_t text, const char16_t* coded = nullptr) {
        InWorld([&] {
            // The encoded text must outlive FrameCreate, because the record holds only a pointer
            // into it.
            std::u16string encoded = text ? std::u16string(TextEncodeId(text)) : u"";
            // The string id wins if it is not 0. Otherwise the raw pointer is passed on as it is,
            // so a test can hand over null or an empty text.
            const NpcInteractMsg record{kind, kNpcAgent, text ? encoded.c_str() : coded};
            m_dialog = FrameCreate(m_parent, 0, 1, GmNpcDialogProc,
                                   reinterpret_cast<uintptr_t>(&record), u"NPCInteract");
            const float offset[2] = {100, 100}, size[2] = {600, 500};
            FrameSetRect(m_dialog, offset, size);
        });
        // Creating the dialogue does not yet give it its link buttons; the text is decoded over
        // the frames run here.
        Tick(16);
        Tick(16);
        return m_dialog;
    }
    FrameId Body() {
        FrameId body = 0;
        Run([&] { body = GmNpcDialogGetBody(m_dialog); });
        return body;
    }
    // The body's answer buttons in child order.
    std::vector<NpcButton> Buttons() {
        // Walks the body's children and keeps those for which GmNpcAnswerGet succeeds, which
        // leaves out children that are no answers.
        std::vector<NpcButton> out;
        const FrameId body = Body();
        Run([&] {
            for (FrameId child = FrameGetFirstChild(body); child;
                 child = FrameGetNextSibling(child)) {
                NpcButton button{FrameGetChildCode(child), {}};
                if (GmNpcAnswerGet(child, &button.answer))
                    out.push_back(button);
            }
        });
        return out;
    }
    // Finds the answer at a position counted from 0 among answers only, or returns 0 if there are
    // fewer.
    FrameId Button(size_t index) {
        const FrameId body = Body();
        FrameId found = 0;
        Run([&] {
            size_t i = 0;
            for (FrameId child = FrameGetFirstChild(body); child && !found;
                 child = FrameGetNextSibling(child)) {
                GmNpcAnswer answer{};
                // The counter moves only when the child is an answer, because the right side of &&
                // is not evaluated otherwise. Index 1 is thus the second answer even if other
                // children stand between.
                if (GmNpcAnswerGet(child, &answer) && i++ == index)
                    found = child;
            }
        });
        return found;
    }
    std::vector<uint32_t> Codes() {
        std::vector<uint32_t> codes;
        for (const NpcButton& b : Buttons())
            codes.push_back(b.answer.code);
        return codes;
    }
    // A click: press and release over the button.
    void Click(FrameId button) {
        InWorld([&] {
            FrameMsgMouse mouse{};
            // Marks the pointer as inside the button for both the press and the release.
            mouse.inside = 1;
            FrameSendTop(FrameGet(button), FRAME_MSG_MOUSE_DOWN,
                         reinterpret_cast<uintptr_t>(&mouse), 0);
            // The press may already have destroyed the button, and the frame is looked up again
            // from its id, so the id is checked first.
            if (FrameIsValid(button))
                FrameSendTop(FrameGet(button), FRAME_MSG_MOUSE_UP,
                             reinterpret_cast<uintptr_t>(&mouse), 0);
        });
    }
    // An added answer as the character client broadcasts it.
    void Entry(uint32_t type, uint32_t label, uint32_t code, uint32_t extra = 0) {
        InWorld([&] {
            // Kept in a local so that the pointer in the record stays valid through the broadcast.
            const std::u16string coded = TextEncodeId(label);
            const CharMsgTextRecord record{type, coded.c_str(), code, extra};
            FrameBroadcastMsg(GM_NPC_UI_ENTRY, reinterpret_cast<uintptr_t>(&record), 0);
        });
        // Runs one frame so the new button is in place before a test looks for it.
        Tick(16);
    }
    void Broadcast(uint32_t msg) {
        InWorld([&] { FrameBroadcastMsg(msg, 0, 0); });
    }
    // The answers sent since the last look, as "id code".
    std::vector<std::string> Answers() {
        // Reads the messages sent since the previous call and keeps ids 59 and 83. A click on the
        // answer with code 42 shows up as "59 42"; a message without values counts as 0.
        std::vector<std::string> out;
        InWorld([&] {
            for (const NetPeerMsg& msg : m_world->Sent())
                if (msg.id == 59 || msg.id == 83)
                    out.push_back(std::to_string(msg.id) + " " +
                                  std::to_string(msg.values.empty() ? 0 : msg.values[0].value));
        });
        return out;
    }
    // The pointer onto the centre of a frame, through the input path.
    void MoveOntoFrame(FrameId frame) {
        // Turns the frame's centre from frame units, y up, into window pixels, y down. With a
        // screen and extent both 768 high, a frame from 100 to 140 has its centre at 120 and the
        // pointer goes to row 648.
        float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
        uint32_t width = 0, height = 0;
        Run([&] {
            // Brings the rectangles up to date; a button added since the last layout would
            // otherwise be aimed at wrongly.
            FrameLayoutPass();
            FrameGetRects(frame, rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        Move(int32_t((rect[0] + rect[2]) / 2 * float(width) / extent[0]),
             int32_t(float(height) - (rect[1] + rect[3]) / 2 * float(height) / extent[1]));
        Settle();
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        Run([&] { valid = FrameIsValid(frame); });
        return valid;
    }

    std::unique_ptr<CCharCliWorld> m_world;
    FrameId m_parent = 0;
    // The dialogue opened last. It keeps the old id after that dialogue is destroyed, so a test
    // must open another before using the helpers again.
    FrameId m_dialog = 0;
};

using Strings = std::vector<std::string>;

// Checks the two lookups on their own, without a fixture: icon kind to image list and index, and
// link code to icon kind.
TEST(GmNpcTables, IconsByKindAndLinkCode) {
    struct Case {
        uint32_t kind;
        bool has;
        uint32_t list, index;
    };
    for (const Case c : {Case{0, true, 0, 20}, Case{17, true, 0, 2}, Case{23, true, 0, 4},
                         Case{11, true, 1, 0}, Case{25, true, 1, 12}, Case{28, true, 1, 16},
                         Case{19, true, 1, 20}, Case{12, false, 0, 0}, Case{27, false, 0, 0},
                         Case{29, false, 0, 0}, Case{0xffffffff, false, 0, 0}}) {
        // Start values that no case expects, so an output left unwritten fails the comparison.
        uint32_t list = 9, index = 99;
        EXPECT_EQ(GmNpcIconOf(c.kind, &list, &index), c.has) << c.kind;
        if (c.has) {
            EXPECT_EQ(list, c.list) << c.kind;
            EXPECT_EQ(index, c.index) << c.kind;
        }
    }
    EXPECT_EQ(GmNpcLinkIconKind(127), 26u);
    EXPECT_EQ(GmNpcLinkIconKind(128), 15u);
    EXPECT_EQ(GmNpcLinkIconKind(130), 21u);
    // Link codes without an icon of their own fall back to kind 11, from 0 up to the largest
    // value.
    EXPECT_EQ(GmNpcLinkIconKind(0), 11u);
    EXPECT_EQ(GmNpcLinkIconKind(0xffffffff), 11u);
}

TEST_F(GmNpc, ATextWithoutLinksHasNoButtonsButAnAddedAnswerWorks) {
    Open(GM_NPC_KIND_CHARACTER, kNpcPlain);
    EXPECT_TRUE(Buttons().empty());
    Entry(11, kNpcLabel, 42);
    const std::vector<NpcButton> buttons = Buttons();
    ASSERT_EQ(buttons.size(), 1u);
    // The button came from an entry and not from a link, and its child code says so.
    EXPECT_EQ(buttons[0].childCode, GM_NPC_BODY_CHILD_ANSWER);
    EXPECT_EQ(buttons[0].answer.iconKind, 11u);
    Click(Button(0));
    EXPECT_EQ(Answers(), Strings{"59 42"});
}

TEST_F(GmNpc, LinksBecomeButtonsBeforeTheAddedOnesAndOnlyTheFirstClickIsSent) {
    // The added answer arrives before the text is decoded; the links still
    // stand first.
    InWorld([&] {
        const std::u16string coded = TextEncodeId(kNpcLinks);
        const NpcInteractMsg record{GM_NPC_KIND_CHARACTER, kNpcAgent, coded.c_str()};
        // Built by hand and not with Open, because Open runs frames before it returns and the
        // entry has to be broadcast before the first of them.
        m_dialog = FrameCreate(m_parent, 0, 1, GmNpcDialogProc,
                               reinterpret_cast<uintptr_t>(&record), nullptr);
        const std::u16string label = TextEncodeId(kNpcLabel);
        const CharMsgTextRecord entry{11, label.c_str(), 42, 0};
        FrameBroadcastMsg(GM_NPC_UI_ENTRY, reinterpret_cast<uintptr_t>(&entry), 0);
    });
    Tick(16);
    Tick(16);
    // Links keep the order of the text, 5 then 6, and the entry with code 42 follows although it
    // arrived first.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{5, 6, 42}));
    uint32_t count = 0;
    const FrameId body = Body();
    Run([&] {
        // The count comes back through the pointer in the second parameter.
        FrameSendMsg(body, GM_NPC_BODY_MSG_COUNT_ANSWERS, 0, reinterpret_cast<uintptr_t>(&count));
    });
    EXPECT_EQ(count, 3u);
    // Starts with the second button, so the expected 6 cannot come from simply sending the first
    // answer in the list. The two later clicks must send nothing.
    Click(Button(1));
    Click(Button(0));
    Click(Button(2));
    EXPECT_EQ(Answers(), Strings{"59 6"});
}

// A skill answer shows the skill's image; an id beyond the skill table
// shows it empty (the server's id).
TEST_F(GmNpc, ASkillAnswerShowsItsSkill) {
    Open(GM_NPC_KIND_CHARACTER, kNpcPlain);
    // The last argument is the skill's id: 1 here, and a value far beyond the table in the next
    // entry.
    Entry(GM_NPC_ICON_SKILL, kNpcLabel, 40, 1);
    Entry(GM_NPC_ICON_SKILL, kNpcLabel, 41, 0xfffffff0u);
    Entry(0xffffffffu, kNpcLabel, 42);
    std::vector<bool> skillIcons, icons;
    for (size_t i = 0; i < 3; ++i) {
        const FrameId button = Button(i);
        Run([&] {
            skillIcons.push_back(FrameGetChild(button, GM_NPC_ANSWER_CHILD_SKILL) != 0);
            icons.push_back(FrameGetChild(button, GM_NPC_ANSWER_CHILD_ICON) != 0);
        });
    }
    // The skill child exists for the out-of-range id as well; only the entry whose kind is no
    // skill goes without one.
    EXPECT_EQ(skillIcons, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(icons, (std::vector<bool>{false, false, false})) << "a kind outside the table: none";
    // The answer with the out-of-range skill id stays usable and sends its own code, 41.
    Click(Button(1));
    EXPECT_EQ(Answers(), Strings{"59 41"});
}

TEST_F(GmNpc, LinkCodesPickTheirIcons) {
    Open(GM_NPC_KIND_CHARACTER, kNpcKinds);
    std::vector<uint32_t> kinds;
    for (const NpcButton& b : Buttons()) {
        EXPECT_EQ(b.childCode, GM_NPC_BODY_CHILD_LINK);
        kinds.push_back(b.answer.iconKind);
    }
    // The links' codes 127, 128, 130 and 9 in text order; 9 has no icon of its own and takes the
    // fallback, 11.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{26, 15, 21, 11}));
}

TEST_F(GmNpc, TheClosingCodeClosesWithoutSending) {
    const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcBye);
    ASSERT_EQ(Codes(), std::vector<uint32_t>{128});
    Click(Button(0));
    // The dialogue is checked after a frame has run, so that the closing can complete.
    Tick(16);
    EXPECT_FALSE(Valid(dialog));
    EXPECT_TRUE(Answers().empty());
}

TEST_F(GmNpc, AWebPageAnswerWaitsForThePage) {
    // Opened and declined both release the answer, so each is tried on a dialogue of its own.
    for (const uint32_t page : {GM_NPC_UI_URL_OPENED, GM_NPC_UI_URL_DECLINED}) {
        const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcPlain);
        Entry(GM_NPC_ICON_URL, kNpcLabel, 77, 3);
        Click(Button(0));
        // The click alone sends nothing; the code 77 is held until the page's outcome is
        // broadcast.
        EXPECT_TRUE(Answers().empty()) << page;
        Broadcast(page);
        EXPECT_EQ(Answers(), Strings{"59 77"}) << page;
        // Once answered, a later page sends nothing.
        Broadcast(GM_NPC_UI_URL_OPENED);
        EXPECT_TRUE(Answers().empty()) << page;
        // A broadcast is not aimed at one frame, so the answered dialogue is removed before the
        // next round opens its own.
        Run([&] { FrameDestroy(dialog); });
    }
}

// The page's id is the server's: one the URL table does not hold opens
// nothing and counts as declined.
TEST_F(GmNpc, AWebPageAnswerForAnUnknownPageIsSentAsDeclined) {
    // The table's bound itself and the largest 32-bit value, the two ends of the range of ids it
    // does not hold.
    for (const uint32_t page : {URL_IDS, 0xffffffffu}) {
        CLogCapture log;
        const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcPlain);
        Entry(GM_NPC_ICON_URL, kNpcLabel, 77, page);
        Click(Button(0));
        // Here the click is enough: no page was opened, so there is no outcome to wait for.
        EXPECT_EQ(Answers(), Strings{"59 77"}) << page;
        EXPECT_TRUE(log.Contains(u"names no web page")) << page;
        Run([&] { FrameDestroy(dialog); });
    }
}

TEST_F(GmNpc, TheAnswerGoesOutBySpeakerKind) {
    struct Case {
        uint32_t kind;
        Strings sent;
    };
    // Gadgets answer with message 83 and characters with 59. For other kinds the click sends
    // nothing at all, shown with a small and a very large value.
    for (const Case& c : {Case{GM_NPC_KIND_GADGET, {"83 5"}}, Case{GM_NPC_KIND_CHARACTER, {"59 5"}},
                          Case{2, {}}, Case{0x7fffffff, {}}}) {
        const FrameId dialog = Open(c.kind, kNpcLinks);
        Click(Button(0));
        EXPECT_EQ(Answers(), c.sent) << c.kind;
        Run([&] { FrameDestroy(dialog); });
    }
}

TEST_F(GmNpc, ButtonsStayNarrowAndTheDialogWide) {
    // The only link is labelled with 300 letters without a space, far more than fits the greatest
    // button width on one line.
    const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcLong);
    ASSERT_EQ(Buttons().size(), 1u);
    const FrameId button = Button(0);
    float rect[4] = {}, client[4] = {}, clip[4] = {}, natural[2] = {};
    Run([&] {
        FrameLayoutPass();
        FrameGetRects(button, rect, client, clip);
        FrameCalcNaturalSize(dialog, natural);
    });
    // The small allowance covers float rounding in the difference of two edges.
    EXPECT_LE(rect[2] - rect[0], GM_NPC_ANSWER_MAX_WIDTH + 0.01f);
    // A lower bound too, or a button shrunk to nothing would pass.
    EXPECT_GT(rect[2] - rect[0], 100.0f);
    EXPECT_GE(natural[0], GM_NPC_DIALOG_MIN_WIDTH);
}

TEST_F(GmNpc, TypeTwelveEntriesMakeTheBottomRow) {
    const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcPlain);
    Entry(GM_NPC_ENTRY_BOTTOM, kNpcLabel, 9);
    Entry(GM_NPC_ENTRY_BOTTOM, kNpcLabel, 10);
    // Bottom-row entries are children of the dialogue and not of the body, so they do not count
    // among its answers.
    EXPECT_TRUE(Buttons().empty());
    std::vector<uint32_t> codes;
    FrameId first = 0;
    Run([&] {
        // The newest bottom entry is the dialogue's first child, and it is the one pressed below.
        first = FrameGetFirstChild(dialog);
        for (FrameId child = first; child; child = FrameGetNextSibling(child))
            if (FrameGetChildCode(child) == GM_NPC_DIALOG_CHILD_BOTTOM)
                codes.push_back(uint32_t(FrameGetUserData(child)));
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{10, 9})) << "each new one first";
    // Pressed through InWorld because the answer goes out through the character client.
    InWorld([&] { CtlBtnPress(first); });
    EXPECT_EQ(Answers(), Strings{"59 10"});
}

// New answers ask the gamepad focus for the body: the link buttons, an
// added answer and a bottom-row entry each.
TEST_F(GmNpc, EveryNewAnswerAsksForTheGamepadFocus) {
    // Switched on before the dialogue opens, so that the request made for the link buttons can be
    // seen.
    Run([] { FrameEnableGamepad(true); });
    Open(GM_NPC_KIND_CHARACTER, kNpcLinks);
    const FrameId body = Body();
    // Reads the request flag straight from the body's frame record.
    const auto asked = [&] {
        bool cursor = false;
        Run([&] { cursor = FrameGet(body)->gamepad.cursorRequest; });
        return cursor;
    };
    EXPECT_TRUE(asked()) << "the links' buttons";
    for (const uint32_t type : {11u, GM_NPC_ENTRY_BOTTOM}) {
        // Drops the earlier request, so a request seen afterwards can only come from the entry
        // broadcast next.
        Run([&] { FrameGamepadReleaseFocus(body); });
        ASSERT_FALSE(asked());
        Entry(type, kNpcLabel, 42);
        EXPECT_TRUE(asked()) << "entry type " << type;
    }
}

// The pointer over a button hovers it; a dialog closed while the pointer
// rests there goes without touching the button's label (its children go
// first, and the pointer's focus moves on meanwhile).
TEST_F(GmNpc, ADialogClosedUnderThePointerGoesCleanly) {
    const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, kNpcLinks);
    const FrameId button = Button(0);
    MoveOntoFrame(button);
    GmNpcAnswer answer{};
    Run([&] { GmNpcAnswerGet(button, &answer); });
    // Hovered must be the only flag set, which also shows that the pointer really rests on the
    // button before the dialogue closes.
    EXPECT_EQ(answer.flags, GM_NPC_ANSWER_HOVERED);
    // Closes the dialogue without moving the pointer away; the frame run after it lets the closing
    // finish.
    InWorld([&] { FrameClose(dialog); });
    Tick(16);
    EXPECT_FALSE(Valid(dialog));
}

// The text is the server's: an empty or missing one makes an empty body
// (one debug line) whose added answers still work.
TEST_F(GmNpc, AnEmptyTextMakesAnEmptyBody) {
    for (const char16_t* coded : {static_cast<const char16_t*>(nullptr), u""}) {
        // Capturing begins before the dialogue is created, since the line may be written at any
        // point from creation on.
        CLogCapture log;
        const FrameId dialog = Open(GM_NPC_KIND_CHARACTER, 0, coded);
        ASSERT_TRUE(Valid(dialog));
        EXPECT_TRUE(Buttons().empty());
        size_t lines = 0;
        // Each matching line adds one, so a message repeated on every frame would fail the
        // comparison as surely as a missing one.
        for (const std::u16string& line : log.DrainText())
            lines += line.find(u"empty dialogue text") != std::u16string::npos;
        EXPECT_EQ(lines, 1u);
        Entry(11, kNpcLabel, 42);
        Click(Button(0));
        EXPECT_EQ(Answers(), Strings{"59 42"});
        Run([&] { FrameDestroy(dialog); });
    }
}

}  // namespace
