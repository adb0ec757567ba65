// The skill list and its parts on the recording back end, with skills of
// the table and their names in string files of our own: a group's copies,
// header and grid; the menu button's choices; the skill card; the list's
// groupings, selection, shared preferences and layout.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The owner of whatever a test makes: records notifications (id and the
// selected skill) and answers the drag permission with `allow`.
struct GmSkListTestOwner {
    // Ids of the extended notifications in order of arrival. Tests compare the whole vector, so an
    // extra or misplaced notification fails too, and they clear it before a step they want to look
    // at alone.
    std::vector<uint32_t> notes;
    // Skill ids copied out of the selection notifications, one per notification, so the last
    // element is the latest choice.
    std::vector<uint32_t> selected;
    // The answer written for a drag permission. It stays 0, a refusal, until a test sets it to 1.
    uint32_t allow = 0;
};
// A frame procedure here gets no pointer to the test, so the record is reached through one static
// object. It outlives a single test, and SetUp therefore assigns a fresh one each time.
GmSkListTestOwner& SkListOwner() {
    static GmSkListTestOwner s_skListOwner;
    return s_skListOwner;
}

// Stands in for a window that owns the control under test. Extended notifications are recorded and
// end here with result 0; all other messages, including notifications below FRAME_NOTIFY_EX, go on
// to FrameDefProc.
uint32_t GmSkListTestOwnerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX) {
            SkListOwner().notes.push_back(notify->notifyId);
            // notifyParam is the address the answer is written to, so a zero one is skipped. The
            // card test also gets its permission from this branch, which means
            // GM_CTL_SK_CARD_NOTIFY_ALLOW_DRAG has to keep the same value as the list's id.
            if (notify->notifyId == GM_CTL_SK_LIST_NOTIFY_ALLOW_DRAG && notify->notifyParam)
                *reinterpret_cast<uint32_t*>(notify->notifyParam) = SkListOwner().allow;
            // Only the skill id is copied. The pointed-to entry belongs to the sender and is not
            // kept past this call.
            if (notify->notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED && notify->notifyData)
                SkListOwner().selected.push_back(
                    reinterpret_cast<const GmCtlSkListEntryData*>(notify->notifyData)->skillId);
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// The agent used wherever a test needs a character. TearDown removes its profession entry by this
// id, so a test that sets professions for some other agent would have to clean up itself.
constexpr uint32_t kSkListAgent = 77;

// Fixture for the group, menu, card and list tests. SetUp collects twelve skills from the table,
// gives them short names and creates one owner frame; the helpers make lists, send them entries
// and read back groups, selection, rectangles and texts. Frames and client state are touched
// inside Run, while Tick and Script are called outside it.
class GmCtlSkListFrame : public CFrameHarness {
protected:
    // The order matters: the harness and archive come first, then the strings, then preferences,
    // and the owner frame last, so a control made by a test finds its texts and preference values
    // ready.
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        // Drops what an earlier test recorded and sets the drag permission back to refusal.
        SkListOwner() = GmSkListTestOwner{};
        // Plain skills with an energy cost: three of one attribute and one of
        // each of two others, one of no attribute.
        std::map<uint32_t, std::u16string> names;
        // Takes the first twelve ids that pass the filter, in table order and starting at 1. The
        // filter looks at neither attribute nor profession, so tests that need a certain one
        // search the collected skills for it.
        for (uint32_t id = 1; id < SKILLS && skills.size() < 12; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            // Titled skills are left out as well, so grouping the collected skills by attribute
            // gives only attribute groups and the group for neither. The attribute test of the
            // list relies on that when it works out sort codes.
            if (!row->iconFileId || row->nameTextId >= TEXTSTRS || row->adrenaline ||
                row->scale3[0] == CONST_SKILL_UPKEEP || row->healthSacrifice || row->title < TITLES)
                continue;
            // The id is added before its name is built, so the size is already 1 for the first
            // skill: skills[0] is named "Skill B" and skills[11] "Skill M". Two skills sharing a
            // name text keep the first name, because map insert does not overwrite.
            skills.push_back(id);
            names.insert(
                {row->nameTextId, u"Skill " + std::u16string(1, char16_t('A' + skills.size()))});
        }
        // Tests index into the collection directly, up to skills[7], and add all of it to lists,
        // so a table yielding fewer skills stops the test here.
        ASSERT_EQ(skills.size(), 12u);
        // The header text takes the group's name as its string and the entry count as its number:
        // "Storms" with three entries reads "Storms (3)".
        names.insert({GM_CTL_SK_LIST_GROUP_TEXT_HEADER, u"%str1% (%num1%)"});
        names.insert({GM_CTL_SK_LIST_TEXT_NO_ATTRIBUTE, u"Plain"});
        names.insert({GM_CTL_SK_CARD_TEXT_NONE, u"-"});
        // Text 42 serves as the name of a test group and as a list's heading; tests pass it as
        // TextEncodeId(42).
        names.insert({42, u"Storms"});
        // The letters wrap after 26, so attributes 0 and 26 are both "Attribute a". Tests must
        // therefore tell attributes apart by text id or group code, not by the decoded name.
        for (uint32_t attrib = 0; attrib < CHAR_ATTRIBS; ++attrib)
            names.insert({ConstAttribGetNameTextId(attrib),
                          u"Attribute " + std::u16string(1, char16_t('a' + attrib % 26))});
        TestFont();
        StringFiles().PutStrings(names);
        Run([this] {
            // The path is set before PrefStartup and names a file that does not exist, so the
            // lists start from default preferences and not from values stored on the machine.
            PrefSetLocalPath(u"/nonexistent/vh-gm-sk-list-test/Prefs.ini");
            PrefStartup();
            // The open groups are shared state that outlives the frames. Without the reset, a
            // group toggled in one test would start toggled in the next.
            SkillListContext::Reset();
            // A top-level frame with the recording procedure. Controls made by the tests are its
            // children, so their notifications arrive at GmSkListTestOwnerProc.
            owner = FrameCreate(0, 0, 1, GmSkListTestOwnerProc, 0, u"Owner");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(owner, offset, size);
        });
    }
    // Undoes SetUp in reverse: frames first, then the shared client, context and preference state,
    // then the harness, the archive and finally the game thread, which the Run call above still
    // needs.
    void TearDown() override {
        Run([this] {
            // Ends a drag left over from a test that failed between press and release, before the
            // frame it started from is destroyed.
            FrameEndDrag();
            FrameDestroy(owner);
            // Only the profession test adds this entry, but it is removed after each test so that
            // no later one sees an agent with professions.
            CharClient::CharCliGetContext()->professions.Remove(kSkListAgent);
            SkillListContext::Reset();
            // The sort test changes the sort method and view mode preferences; without the reset
            // later lists would start grouped by cost with large icons.
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    // Three ticks of 16 let work that one tick leaves for the next, such as decoding a text and
    // then laying out and drawing it again, finish before a test reads names, rectangles or
    // invalid layers.
    void Settle() {
        Tick(16);
        Tick(16);
        Tick(16);
    }
    // Makes a list under the owner and settles it. Since it calls Run and Tick itself, tests call
    // it outside Run. Lists all get child code 2, so a test with several keeps the returned ids,
    // and gives them different names.
    FrameId MakeList(const float offset[2], const float size[2], uint32_t styles = 0,
                     const char16_t* name = u"List") {
        FrameId list = 0;
        Run([&] {
            list = FrameCreate(owner, styles, 2, GmCtlSkListProc, 0, name);
            FrameSetRect(list, offset, size);
        });
        Settle();
        return list;
    }
    // Sends one entry to the list. The entry lives on the stack and only has to last for the
    // message. Nothing is settled here, so callers call Settle before they read texts or
    // rectangles.
    void Add(FrameId list, uint32_t skill, uint32_t flags = 0) {
        Run([&] {
            const GmCtlSkListEntryData entry{skill, flags};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        });
    }
    // The list keeps its groups in a frame list that is the page of its scrolling view. Item codes
    // on that page are the group codes of GmCtlSkListGroupOf.
    static FrameId Page(FrameId list) {
        return CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
    }
    // The groups' codes in list order.
    static std::vector<uint32_t> Groups(FrameId list) {
        // Steps from item to item by code, so the result is in display order, not in order of
        // creation. A list without groups gives an empty vector.
        std::vector<uint32_t> codes;
        FrameId item = 0;
        uint32_t code = 0;
        bool found = CtlFrameListFindItem(Page(list), CTL_FRAME_LIST_FIRST, 0, &item, &code);
        while (found) {
            codes.push_back(code);
            // The code just recorded is passed by value as the point to search after, and the same
            // variable then receives the next code.
            found = CtlFrameListFindItem(Page(list), CTL_FRAME_LIST_AFTER, code, &item, &code);
        }
        return codes;
    }
    // The entry starts zeroed, so a skillId of 0 means that the list filled nothing in.
    static GmCtlSkListEntryData Selection(FrameId list) {
        GmCtlSkListEntryData entry{};
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&entry));
        return entry;
    }
    // Gives the frame's outer rectangle as left, bottom, right, top. The vertical axis points up,
    // so index 3 is the upper edge and a greater value is higher on the screen.
    static void Rect(FrameId id, float rect[4]) {
        float client[4], clip[4];
        FrameGetRects(id, rect, client, clip);
    }
    // The group's decoded name as its header shows it, count included. It needs the string files,
    // so tests settle before they ask.
    static std::u16string GroupName(FrameId group) {
        TArray<char16_t> name;
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_GET_NAME, 0,
                     reinterpret_cast<uintptr_t>(&name));
        return std::u16string(name.Ptr());
    }
    // Renders a text control's coded text as text ids, for example "904" for plain text 904. This
    // compares which text was chosen without depending on decoding or on the strings put in by
    // SetUp.
    static std::string Coded(FrameId text) {
        std::u16string coded;
        FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        return CodedToText(coded.c_str());
    }

    // Created after the harness is up and released only after the harness is down, so it outlasts
    // the frames.
    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId owner = 0;
    // The twelve ids SetUp found, in ascending order.
    std::vector<uint32_t> skills;
};

// ---------------------------------------------------------------------------
// A group.

// Copies of one skill are told apart by the copy index; removing one takes
// the last copy; the header counts the entries; a group without a name has
// no header and no inset; a group narrower than one icon still lays out one
// column.
TEST_F(GmCtlSkListFrame, GroupCopiesHeaderAndGrid) {
    // One group layout. The name only decides whether the group gets a name; the text actually
    // handed over is 42. The column count is checked just for being more than one.
    struct Case {
        const char16_t* name;  // coded name, or null
        float width;
        uint32_t view;
        float listLeft;  // the entry list's left edge
        uint32_t columns;
    };
    // Small icons are 44 wide and large ones 84. Without a header 400 / 44 gives 9 columns; the
    // named group loses 10 to the inset and fits 8. A width of 30 fits no 84 wide icon and must
    // still give one column, and the row view has one column at any width.
    const Case cases[] = {
        {u"\x0108\x0107\x0101", 400, GM_CTL_SK_LIST_VIEW_SMALL, 10, 8},
        {nullptr, 400, GM_CTL_SK_LIST_VIEW_SMALL, 0, 9},
        {nullptr, 30, GM_CTL_SK_LIST_VIEW_LARGE, 0, 1},
        {u"\x0108\x0107\x0101", 400, GM_CTL_SK_LIST_VIEW_ROW, 10, 1},
    };
    const uint32_t skill = skills[0];
    Settle();  // the frames' thread has run its string cache before the first decode
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FrameId group = 0;
        Run([&] {
            // The name pointer is null for a group without a header. The last field is the order
            // function the group sorts its entries with.
            const GmCtlSkListGroupCreate create{3, c.name ? TextEncodeId(42) : nullptr,
                                                GmCtlSkListEntryOrder};
            group = FrameCreate(owner, 0, 9, GmCtlSkListGroupProc,
                                reinterpret_cast<uintptr_t>(&create), u"Group");
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_VIEW, c.view, 0);
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN, 1, 0);
            // Entries 0 and 1 are the same skill and entry 2 is another, so the group holds three
            // entries but only two copies of the first skill.
            for (uint32_t i = 0; i < 3; ++i) {
                const GmCtlSkListEntryData entry{i < 2 ? skill : skills[1], 0};
                FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_ADD,
                             reinterpret_cast<uintptr_t>(&entry), 0);
            }
            // Only the width is prescribed, with 0 offered as height. FrameCalcSize writes back
            // the size the group wants, and the group is then given that size.
            const float available[2] = {c.width, 0};
            float size[2] = {0, 0};
            FrameCalcSize(group, available, size);
            const float offset[2] = {0, 100};
            FrameSetRect(group, offset, size);
        });
        Settle();
        Run([&] {
            const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
            // Item codes are (copy << 16) + skill id. For skill 20 the first copy has code 20 and
            // the second 65536 + 20 = 65556, so the scheme needs skill ids below 65536.
            EXPECT_TRUE(CtlFrameListGetItemFrameId(entries, skill));
            EXPECT_TRUE(CtlFrameListGetItemFrameId(entries, (1u << 16) + skill));
            uint32_t copies = 0;
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_GET_COPY_COUNT, skill,
                         reinterpret_cast<uintptr_t>(&copies));
            EXPECT_EQ(copies, 2u);
            const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER);
            // The header exists exactly when a name was given; a nameless group has no such child
            // at all, not a hidden one.
            EXPECT_EQ(header != 0, c.name != nullptr);
            if (header) {
                // The count covers entries and not different skills: two copies and one other
                // skill make 3.
                EXPECT_EQ(GroupName(group), u"Storms (3)");
            }
            float list[4], group4[4];
            Rect(entries, list);
            Rect(group, group4);
            EXPECT_FLOAT_EQ(list[0] - group4[0], c.listLeft);
            // The columns: how many entries share the first one's top.
            float first[4], second[4];
            Rect(CtlFrameListGetItemFrameId(entries, skill), first);
            Rect(CtlFrameListGetItemFrameId(entries, (1u << 16) + skill), second);
            // Equal upper edges mean that the two copies stand side by side. With a single column
            // the second copy is on another line and the edges differ.
            EXPECT_EQ(first[3] == second[3], c.columns > 1);
            // The icon must keep a width even in the group of 30, which is narrower than the icon.
            EXPECT_GT(first[2] - first[0], 0);
            // Copy 1 goes and copy 0 stays, so the copy indexes in use still run from 0 without a
            // gap and the next copy added can use the count as its index.
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_REMOVE, skill, 0);
            EXPECT_TRUE(CtlFrameListGetItemFrameId(entries, skill));
            EXPECT_FALSE(CtlFrameListGetItemFrameId(entries, (1u << 16) + skill)) << "copy 1 went";
        });
        Settle();
        Run([&] {
            // Read only after settling, because the header's text changes with the removal: one
            // copy and the other skill are left, so the count is 2.
            if (c.name) {
                EXPECT_EQ(GroupName(group), u"Storms (2)");
            }
            FrameDestroy(group);
        });
    }
}

// EXPECT_DEATH runs its statement in a child process, so the assertion ends only that process. The
// group of this process is untouched and still has to be destroyed afterwards.
TEST_F(GmCtlSkListFrame, RemovingASkillTheGroupLacksIsAssertion) {
    Run([&] {
        const GmCtlSkListGroupCreate create{0, nullptr, GmCtlSkListEntryOrder};
        const FrameId group = FrameCreate(owner, 0, 9, GmCtlSkListGroupProc,
                                          reinterpret_cast<uintptr_t>(&create), u"Group");
        EXPECT_DEATH(FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_REMOVE, skills[0], 0),
                     "skillCopyCount");
        FrameDestroy(group);
    });
}

// ---------------------------------------------------------------------------
// The menu button.

// Opening the sort menu offers the eight methods in their order with their
// icons and labels; choosing the current method again still notifies; a
// second message 88 only changes the face and tooltip (the mode stays).
TEST_F(GmCtlSkListFrame, MenuOffersChoicesAndReportsEveryChoice) {
    FrameId menu = 0;
    Run([&] {
        menu = FrameCreate(owner, 0, 3, GmCtlSkListMenuProc, 0, u"Menu");
        // Turns the button into the sort menu with method 0, grouping by attribute, as the current
        // one.
        FrameSendMsg(menu, GM_CTL_SK_LIST_MENU_MSG_SORT, 0, 0);
        const float offset[2] = {100, 600}, size[2] = {23, 23};
        FrameSetRect(menu, offset, size);
    });
    Settle();
    // The press and release on the button open the drop list; its entries are looked up as
    // children of the drop menu afterwards.
    Script("hover Menu; down; up; tick 16");
    std::vector<uint32_t> values;
    std::vector<std::string> labels;
    Run([&] {
        const FrameId drop = FrameGetChild(menu, GM_CTL_SK_LIST_MENU_CHILD_DROP);
        const FrameId list = FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_LIST);
        // An ASSERT inside a lambda leaves only the lambda. The test goes on behind Run, and the
        // comparisons of values and labels then fail on empty vectors.
        ASSERT_TRUE(list);
        // Each entry carries its sort method as user data and its label in a text child, so both
        // are collected in display order.
        for (FrameId item = FrameGetFirstChild(list); item; item = FrameGetNextSibling(item)) {
            values.push_back(uint32_t(FrameGetUserData(item)));
            labels.push_back(Coded(FrameGetChild(item, UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT)));
            EXPECT_TRUE(FrameGetChild(item, UI_CTL_DROP_MENU_ENTRY_CHILD_ICON));
        }
    });
    // Menu order is not numeric order: attribute (0), profession (4), type (6), cost (2),
    // activation time (7), recharge (5), one-per-bar flag (3), chapter (1). An entry must
    // therefore report its user data and not its position.
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 4, 6, 2, 7, 5, 3, 1}));
    EXPECT_EQ(labels.front(), "901");
    EXPECT_EQ(labels.back(), "57812");
    // The current method chosen again.
    Run([&] {
        // The drop list is still open from the script. Its first entry is method 0, which is
        // already the current one.
        const FrameId drop = FrameGetChild(menu, GM_CTL_SK_LIST_MENU_CHILD_DROP);
        const FrameId list = FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_LIST);
        FrameNotifyParent(FrameGetFirstChild(list), UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK, 0, 0);
    });
    // Exactly one notification in total: opening the drop list told the owner nothing, and the
    // repeated choice is not swallowed.
    EXPECT_EQ(SkListOwner().notes, (std::vector<uint32_t>{GM_CTL_SK_LIST_MENU_NOTIFY_SORT}));
    Run([&] {
        // The menu already is a sort menu, so this only moves it to method 6. The checks after it
        // also show that the drop list closed with the choice and is not opened again.
        FrameSendMsg(menu, GM_CTL_SK_LIST_MENU_MSG_SORT, 6, 0);
        const FrameId drop = FrameGetChild(menu, GM_CTL_SK_LIST_MENU_CHILD_DROP);
        FrameId button = 0;
        FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0,
                     reinterpret_cast<uintptr_t>(&button));
        EXPECT_TRUE(FrameHasTip(button));
        EXPECT_FALSE(FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_LIST));
    });
    // Icons: the face's image per index, pressed one further; a disabled face
    // keeps the normal image of every index.
    EXPECT_EQ(GmCtlSkListMenuIconImage(UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 5, true), 18u);
    EXPECT_EQ(GmCtlSkListMenuIconImage(UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 5, true), 19u);
    EXPECT_EQ(GmCtlSkListMenuIconImage(UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 2, false), 12u);
    EXPECT_EQ(GmCtlSkListMenuIconImage(UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 14, false), 0u);
    Run([&] {
        // The menu as a whole is disabled, and the effect is read on the button inside its drop
        // menu, two levels down.
        FrameEnable(menu, false);
        FrameId button = 0;
        FrameSendMsg(FrameGetChild(menu, GM_CTL_SK_LIST_MENU_CHILD_DROP),
                     UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0, reinterpret_cast<uintptr_t>(&button));
        EXPECT_FLOAT_EQ(FrameGetOpacity(button), 0.5f) << "the disabled face at half opacity";
        FrameDestroy(menu);
    });
}

// ---------------------------------------------------------------------------
// The card.

TEST_F(GmCtlSkListFrame, CardWithoutSkillDarkenedOnlyAndForeignAttributes) {
    FrameId card = 0;
    Run([&] {
        card = FrameCreate(owner, 0, 4, GmCtlSkCardProc, 0, u"Card");
        // Lower left corner at (10, 10); the card is placed by the test because no list lays it
        // out here.
        const float offset[2] = {10, 10}, size[2] = {300, 145};
        FrameSetRect(card, offset, size);
    });
    Settle();
    Run([&] {
        // A card without a skill shows text 1 as both name and description, and the stat children
        // are not created at all.
        EXPECT_EQ(Coded(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME)), "1");
        TArray<char16_t> coded;
        // The description is a multi-line text inside a scrolling view, so its page has to be
        // fetched before the coded text can be read.
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_DESC)),
                              &coded);
        EXPECT_EQ(CodedToText(coded.Ptr()), "1");
        // Walks the child codes from cost to upkeep, which works only while the codes of the stats
        // are consecutive.
        for (uint32_t code = GM_CTL_SK_CARD_CHILD_COST; code <= GM_CTL_SK_CARD_CHILD_UPKEEP; ++code)
            EXPECT_FALSE(FrameGetChild(card, code));
    });
    Script("hover Card; down; up; tick 16");
    // The press does not even ask for permission, so an owner never has to answer for an empty
    // card.
    EXPECT_TRUE(SkListOwner().notes.empty()) << "nothing to drag";
    Run([&] {
        // The agent comes first, so the description is made for the agent's rank as soon as the
        // skill arrives.
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_AGENT, kSkListAgent, 0);
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_SKILL, skills[0], 0);
        EXPECT_TRUE(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_COST));
        EXPECT_EQ(GmCtlSkImageGetIconFile(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_ICON)) != 0,
                  true);
    });
    // Setting the skill marks the texts for drawing. They must be drawn before the next step,
    // which takes a clean name layer as its starting point.
    Settle();
    const FrameId name = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME);
    const FrameId tag = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_TAG);
    // Only the darkened bit: no text is set again.
    Run([&] {
        // Confirms the starting point: if the name were still marked from before, the same check
        // after the message would prove nothing.
        EXPECT_EQ(FrameContentGetInvalidLayers(name), 0u);
        // Darkening changes no wording, so the name must not be marked for drawing again, and the
        // tag stays hidden because this flag alone carries no annotation.
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_FLAGS, GM_CTL_SK_LIST_ENTRY_DARKENED, 0);
        EXPECT_EQ(FrameContentGetInvalidLayers(name), 0u);
        EXPECT_FALSE(FrameIsShown(tag));
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_FLAGS,
                     GM_CTL_SK_LIST_ENTRY_DARKENED | GM_CTL_SK_LIST_ENTRY_ANNOTATION_B, 0);
        EXPECT_TRUE(FrameIsShown(tag));
        EXPECT_EQ(Coded(tag), "904");
    });
    Settle();
    // Attribute changes of another agent or another attribute leave it alone.
    const uint32_t attribute = ConstSkillGetData(skills[0])->attribute;
    struct AttribCase {
        uint32_t agent;
        uint32_t attrib;
        bool updates;
    };
    const AttribCase cases[] = {
        {kSkListAgent + 1, attribute, false},
        {kSkListAgent, (attribute + 1) % CHAR_ATTRIBS, false},
        {kSkListAgent, attribute, true},
    };
    for (const AttribCase& c : cases) {
        Run([&] {
            const CharAttrib attrib{c.attrib, 3, 3, 0, 0};
            const CharUiAttrib msg{c.agent, &attrib};
            // The description's page may still wait for its string files.
            const FrameId page = CtlViewGetPage(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_DESC));
            // Only a change from clean to marked counts as an update. A page already marked before
            // the broadcast would otherwise make an ignored message look handled.
            const bool pageBefore = FrameContentGetInvalidLayers(page) != 0;
            // The message and the attribute it points to are on the stack, so receivers must be
            // done with them when the broadcast returns.
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB, reinterpret_cast<uintptr_t>(&msg),
                              0);
            EXPECT_EQ((!pageBefore && FrameContentGetInvalidLayers(page) != 0) ||
                          FrameContentGetInvalidLayers(name) != 0,
                      c.updates)
                << c.agent << " " << c.attrib;
        });
        // Draws what this case marked, so the next one starts clean.
        Settle();
    }
    // With the owner's permission a press on the card drags its skill:
    // permission first, then the drag image's size.
    SkListOwner().notes.clear();
    // From here on the owner grants the drag. The press earlier in this test found no skill, so
    // permission never came up.
    SkListOwner().allow = 1;
    Script("hover Card; down; tick 16");
    // The size is asked for only after permission was given, and a press on the card sends no
    // selection notification.
    EXPECT_EQ(SkListOwner().notes, (std::vector<uint32_t>{GM_CTL_SK_CARD_NOTIFY_ALLOW_DRAG,
                                                          GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE}));
    Run([&] {
        EXPECT_TRUE(FrameIsDragging());
        EXPECT_TRUE(FrameGetDragFrame());
    });
    // Releasing the button away from the card ends the drag, and the frame that showed the drag
    // image must go with it.
    Script("move 900 600; up; tick 16");
    Run([&] {
        EXPECT_FALSE(FrameGetDragFrame()) << "closed at the drag's end";
        FrameDestroy(card);
    });
}

// The description: over the rank range without an agent, at the agent's
// attribute rank with one, and again when that attribute changes.
TEST_F(GmCtlSkListFrame, CardDescribesAtTheAgentsRank) {
    uint32_t skill = 0;
    for (const uint32_t id : skills) {
        const ConstSkill& row = *ConstSkillGetData(id);
        // The first skill with an attribute and two different scale values is taken. With equal
        // values the text would be the same at every rank, and the comparisons below could not
        // tell a right rank from a wrong one.
        if (!skill && row.attribute < CHAR_ATTRIBS && row.scale1[0] != row.scale1[1])
            skill = id;
    }
    ASSERT_TRUE(skill) << "a skill whose description scales with its attribute";
    const uint32_t attribute = ConstSkillGetData(skill)->attribute;
    FrameId card = 0;
    // Held by pointer because the fake has to be made and destroyed inside Run, on the frames'
    // thread, while the variable itself belongs to the test body.
    std::unique_ptr<CGmPlayerFake> player;
    const auto description = [&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_DESC)),
                              &coded);
        return CodedToText(coded.Ptr());
    };
    Run([&] {
        player = std::make_unique<CGmPlayerFake>();
        player->SetAttrib(kSkListAgent, attribute, 4);
        card = FrameCreate(owner, 0, 4, GmCtlSkCardProc, 0, u"Card");
        // No agent is set yet, so no rank is known and the description covers the whole range. The
        // coded text can be read at once; only decoding would need ticks.
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_SKILL, skill, 0);
        const std::string range = CodedToText(GmSkGetDescriptionRange(skill));
        EXPECT_EQ(description(), range);
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_AGENT, kSkListAgent, 0);
        const std::string atFour = CodedToText(GmSkGetDescriptionAt(skill, 4));
        EXPECT_EQ(description(), atFour);
        EXPECT_NE(atFour, range);
        // Changing the rank in the fake does not reach the card. The broadcast that follows makes
        // it read the rank again and go from 4 to 11.
        player->SetAttrib(kSkListAgent, attribute, 11);
        const CharAttrib changed{attribute, 11, 11, 0, 0};
        const CharUiAttrib msg{kSkListAgent, &changed};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB, reinterpret_cast<uintptr_t>(&msg), 0);
        EXPECT_EQ(description(), CodedToText(GmSkGetDescriptionAt(skill, 11)));
        EXPECT_NE(description(), atFour);
        // The card goes before the fake whose attributes it reads.
        FrameDestroy(card);
        player.reset();
    });
}

// ---------------------------------------------------------------------------
// The list.

// The first group added becomes the selected one; removing the last copy of
// a skill removes its group; the card follows the selection.
TEST_F(GmCtlSkListFrame, FirstGroupSelectedAndEmptyGroupRemoved) {
    const float offset[2] = {0, 0}, size[2] = {400, 600};
    const FrameId list = MakeList(offset, size);
    // The order of adding decides the first selection: the group of skills[0] is created first and
    // so becomes the selected one, wherever sorting puts it.
    for (const uint32_t skill : skills)
        Add(list, skill);
    Settle();
    Run([&] {
        const std::vector<uint32_t> groups = Groups(list);
        ASSERT_GE(groups.size(), 2u);
        uint32_t selectedGroup = ~0u;
        // The page's selection is a group code, not a skill id, and is compared with the grouping
        // of skills[0] by method 0 without an agent.
        ASSERT_TRUE(CtlFrameListGetSelection(Page(list), &selectedGroup));
        EXPECT_EQ(selectedGroup, GmCtlSkListGroupOf(0, skills[0], 0).groupCode)
            << "the first group added";
        // Starts at the opposite of the expected answer, so a message that wrote nothing would
        // fail. After the clear the same holds the other way round, with 0 before and 1 expected.
        uint32_t empty = 1;
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&empty));
        EXPECT_EQ(empty, 0u);
        // Groups sorted: attribute groups (sort code 0) before the plain one.
        uint32_t last = 0;
        // Sort codes may repeat but never fall. Code 1 belongs to titled skills, which SetUp
        // leaves out, so only 0 and 2 can occur here.
        for (const uint32_t code : groups) {
            const uint32_t sortCode = code < CHAR_ATTRIBS ? 0 : 2;
            EXPECT_GE(sortCode, last);
            last = sortCode;
        }
        // A skill alone in its group.
        uint32_t lone = 0;
        // Compares each skill's group code with those of all the skills. A count of 1 is the skill
        // itself, so removing it must leave its group empty.
        for (const uint32_t skill : skills) {
            uint32_t count = 0;
            for (const uint32_t other : skills)
                count += GmCtlSkListGroupOf(0, other, 0).groupCode ==
                         GmCtlSkListGroupOf(0, skill, 0).groupCode;
            if (count == 1)
                lone = skill;
        }
        ASSERT_TRUE(lone);
        const uint32_t code = GmCtlSkListGroupOf(0, lone, 0).groupCode;
        // Selecting by message moves the list's selection and the card together. The card is
        // checked by its name text id, without waiting for decoding.
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, lone, 0);
        EXPECT_EQ(Selection(list).skillId, lone);
        EXPECT_EQ(Coded(FrameGetChild(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_CARD),
                                      GM_CTL_SK_CARD_CHILD_NAME)),
                  std::to_string(ConstSkillGetData(lone)->nameTextId));
        // The removed skill is also the selected one, so the list has to cope with losing the
        // selected group while the others stay.
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_REMOVE, lone, 0);
        EXPECT_FALSE(CtlFrameListGetItemFrameId(Page(list), code)) << "the empty group went";
        EXPECT_EQ(Groups(list).size(), groups.size() - 1);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_CLEAR, 0, 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&empty));
        EXPECT_EQ(empty, 1u);
    });
}

// A window uses the list as the skill tome does: options, agent, list kind
// and heading, entries with their flags; a click on a skill selects it, the
// window hears the skill and its flags (notification 9) and reads them back,
// and the card shows it.
TEST_F(GmCtlSkListFrame, AWindowHearsTheClickedSkillWithItsFlags) {
    std::unique_ptr<CGmPlayerFake> player;
    Run([&] {
        player = std::make_unique<CGmPlayerFake>();
        // Makes the agent the controlled character, since open groups are remembered only for
        // agents that are users.
        player->SetLocal(5, kSkListAgent);
    });
    const float offset[2] = {0, 0}, size[2] = {400, 700};
    const FrameId list = MakeList(offset, size);
    Run([&] {
        // As an unsigned word, -3 is 0xFFFFFFFD: all bits set but the one worth 2.
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_OPTIONS, uint32_t(-3), 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, kSkListAgent, 0);
        // Groups of kind 2 start open. With kind 1 the attribute groups would start closed, and
        // the entry to be clicked would not be showing.
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, 2, 0);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL,
                     reinterpret_cast<uintptr_t>(TextEncodeId(42)), 0);
    });
    // Entries at odd positions carry flags 3 and those at even positions 0, so the flags read back
    // later show which entry was meant.
    for (uint32_t i = 0; i < skills.size(); ++i)
        Add(list, skills[i], i % 2 ? 3 : 0);
    Settle();
    // A skill of another group than the first one, which is selected by
    // itself.
    uint32_t target = 0, index = 0;
    // Finds the first skill whose group differs from that of skills[0] and keeps its position in
    // index, which later gives the expected flags. The click then has to change both the selected
    // group and the selected skill.
    for (uint32_t i = 1; i < skills.size() && !target; ++i)
        if (GmCtlSkListGroupOf(0, skills[i], kSkListAgent).groupCode !=
            GmCtlSkListGroupOf(0, skills[0], kSkListAgent).groupCode)
            target = skills[index = i];
    ASSERT_TRUE(target);
    // Adding the first group selected its skill and told the owner once; the eleven entries added
    // after it must not have sent another selection.
    EXPECT_EQ(SkListOwner().selected, std::vector<uint32_t>{skills[0]});
    int32_t x = 0, y = 0;
    Run([&] {
        EXPECT_EQ(Coded(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_LABEL)), "42");
        const FrameId group = CtlFrameListGetItemFrameId(
            Page(list), GmCtlSkListGroupOf(0, target, kSkListAgent).groupCode);
        const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
        // Brings the rectangles up to date before the click position is worked out from them.
        FrameLayoutPass();
        float rect[4], client[4], clip[4];
        FrameGetRects(CtlFrameListGetItemFrameId(entries, target), rect, client, clip);
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        FrameGetScreenSize(&width, &height);
        FrameGetScreenExtent(extent);
        // Turns the middle of the entry from layout units into screen pixels. With a width of 1024
        // and an extent of 512, a middle at 150 becomes 300.
        x = int32_t((client[0] + client[2]) / 2 * float(width) / extent[0]);
        // Layout counts up from the lower edge and the pointer script down from the upper one, so
        // the height is flipped. With height and extent both 768, a middle at 600 becomes 168.
        y = int32_t(float(height) - (client[1] + client[3]) / 2 * float(height) / extent[1]);
    });
    Script("move " + std::to_string(x) + " " + std::to_string(y) + "; down; up; tick 16");
    EXPECT_EQ(SkListOwner().selected.back(), target);
    Run([&] {
        const GmCtlSkListEntryData selection = Selection(list);
        EXPECT_EQ(selection.skillId, target);
        // The flags must come back as they were added: 3 at an odd position, 0 at an even one. The
        // card's tag is checked by the same rule.
        EXPECT_EQ(selection.entryFlags, index % 2 ? 3u : 0u);
        const FrameId card = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_CARD);
        EXPECT_EQ(Coded(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME)),
                  std::to_string(ConstSkillGetData(target)->nameTextId));
        EXPECT_EQ(FrameIsShown(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_TAG)), index % 2 == 1);
        FrameDestroy(list);
        player.reset();
    });
}

// A sort method chosen in one list is stored as the preference, and every
// list regroups by it keeping its own selection; the view mode follows the
// same way.
TEST_F(GmCtlSkListFrame, SortMethodSharedAcrossListsKeepingSelections) {
    const float left[2] = {0, 0}, right[2] = {500, 0}, size[2] = {400, 600};
    const FrameId a = MakeList(left, size, 0, u"ListA");
    // The second list has no card, so the shared preferences are also tried on a list of another
    // style.
    const FrameId b = MakeList(right, size, GM_CTL_SK_LIST_STYLE_NO_CARD, u"ListB");
    for (const uint32_t skill : skills) {
        Add(a, skill);
        Add(b, skill);
    }
    Settle();
    Run([&] {
        EXPECT_FALSE(FrameGetChild(b, GM_CTL_SK_LIST_CHILD_CARD)) << "style 0x1000: no card";
        EXPECT_FALSE(FrameGetChild(a, GM_CTL_SK_LIST_CHILD_SEALED_MENU)) << "not sealed-deck";
        // The two lists select different skills on purpose: a regrouping that carried the
        // selection of one list over to the other would show.
        FrameSendMsg(a, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skills[3], 0);
        FrameSendMsg(b, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skills[7], 0);
        // The sort menu of list A reports method 2 (cost).
        const FrameId menu = FrameGetChild(a, GM_CTL_SK_LIST_CHILD_SORT_MENU);
        // Plays the menu's part by sending its notification to list A. The stored preference and
        // both regrouped lists are checked in the same Run, so the change has to take effect
        // without a tick.
        FrameNotifyParent(menu, GM_CTL_SK_LIST_MENU_NOTIFY_SORT, 2, 0);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 2u);
        for (const FrameId list : {a, b}) {
            // Cost groups have code 0 for no cost and 0x20000 plus the energy otherwise, such as
            // 0x2000A for 10. The adrenaline codes from 0x10000 cannot occur, because SetUp leaves
            // out skills with adrenaline.
            for (const uint32_t code : Groups(list))
                EXPECT_TRUE(code == 0 || code > 0x20000u) << "grouped by energy cost: " << code;
        }
        EXPECT_EQ(Selection(a).skillId, skills[3]);
        EXPECT_EQ(Selection(b).skillId, skills[7]);
        // The view mode.
        FrameNotifyParent(FrameGetChild(b, GM_CTL_SK_LIST_CHILD_VIEW_MENU),
                          GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE, GM_CTL_SK_LIST_VIEW_LARGE, 0);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE),
                  uint32_t(GM_CTL_SK_LIST_VIEW_LARGE));
    });
    Settle();
    Run([&] {
        // After the regrouping the skill has to be looked up under its cost group; its attribute
        // code no longer names an item.
        const uint32_t code = GmCtlSkListGroupOf(2, skills[3], 0).groupCode;
        const FrameId group = CtlFrameListGetItemFrameId(Page(a), code);
        const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
        float rect[4];
        Rect(CtlFrameListGetItemFrameId(entries, skills[3]), rect);
        // The view mode was chosen in list B, but the entry measured here is in list A.
        EXPECT_FLOAT_EQ(rect[2] - rect[0], 84) << "large icons in list A too";
        // Bad preference values from outside change nothing.
        const std::vector<uint32_t> before = Groups(a);
        // The methods run from 0 to 7, so 99 is out of range. The message is broadcast directly,
        // without going through the preference store, and the list has to ignore it.
        const PrefMsgValue bad{PREF_VALUE_SKILL_LIST_SORT_METHOD, 99};
        FrameBroadcastMsg(PREF_MSG_VALUE, reinterpret_cast<uintptr_t>(&bad), 0);
        EXPECT_EQ(Groups(a), before);
    });
}

// The open groups are remembered per user, list kind and grouping: for the
// controlled character's lists of kind 1 grouped by attribute the attribute
// groups start closed; opening one in one list opens it in every such list,
// and a list of another kind keeps its own.
TEST_F(GmCtlSkListFrame, OpenGroupsRememberedPerUserKindAndGrouping) {
    // The character client's state lives on the frames' thread.
    std::unique_ptr<CGmPlayerFake> player;
    Run([&] {
        player = std::make_unique<CGmPlayerFake>();
        player->SetLocal(5, kSkListAgent);
    });
    uint32_t skill = 0;
    // Only a skill with an attribute will do, as the closed start applies to attribute groups and
    // not to the group for neither.
    for (const uint32_t id : skills)
        if (ConstSkillGetData(id)->attribute < CHAR_ATTRIBS)
            skill = id;
    ASSERT_TRUE(skill);
    // Grouped by attribute, the group's code is the attribute itself.
    const uint32_t code = ConstSkillGetData(skill)->attribute;
    const float size[2] = {300, 500};
    const float at[3][2] = {{0, 0}, {310, 0}, {620, 0}};
    // Two lists of kind 1 share their open groups; the third has the same agent and grouping but
    // another kind.
    const uint32_t kinds[3] = {1, 1, 2};
    FrameId lists[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        lists[i] = MakeList(at[i], size, 0, i == 0 ? u"L0" : i == 1 ? u"L1" : u"L2");
        Run([&] {
            // Agent and kind are set before the skill is added, so the group is created under the
            // right user and kind and takes its starting state from them.
            FrameSendMsg(lists[i], GM_CTL_SK_LIST_MSG_SET_AGENT, kSkListAgent, 0);
            FrameSendMsg(lists[i], GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, kinds[i], 0);
        });
        Add(lists[i], skill);
    }
    Settle();
    // A group counts as open when its entry list is shown. The group is looked up anew on each
    // call, so the answer does not depend on an old frame id.
    auto open = [&](FrameId list) {
        const FrameId group = CtlFrameListGetItemFrameId(Page(list), code);
        return FrameIsShown(FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES));
    };
    Run([&] {
        EXPECT_FALSE(open(lists[0])) << "kind 1 by attribute starts closed";
        EXPECT_FALSE(open(lists[1]));
        EXPECT_TRUE(open(lists[2])) << "kind 2 starts open";
        // The header of list 0's group asks to open it.
        const FrameId group = CtlFrameListGetItemFrameId(Page(lists[0]), code);
        FrameNotifyParent(FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER),
                          UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 1, 0);
        // The toggle goes through the shared context, whose announcement reaches both lists of
        // kind 1 within the notification. List 2 was open already and must not be flipped.
        EXPECT_TRUE(open(lists[0]));
        EXPECT_TRUE(open(lists[1])) << "the same user, kind and grouping";
        EXPECT_TRUE(open(lists[2]));
        bool checked = false;
        FrameSendMsg(FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER),
                     UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0, reinterpret_cast<uintptr_t>(&checked));
        EXPECT_TRUE(checked) << "the header shows it open";
        // A list without an agent remembers nothing: its header goes back.
        FrameSendMsg(lists[2], GM_CTL_SK_LIST_MSG_SET_AGENT, 0, 0);
        const FrameId other = CtlFrameListGetItemFrameId(Page(lists[2]), code);
        const FrameId header = FrameGetChild(other, GM_CTL_SK_LIST_GROUP_CHILD_HEADER);
        // A real click would already have unchecked the button when the header notifies, so the
        // test unchecks it first. The list must then set the header back to open, or it would
        // disagree with the entries still shown.
        CtlBtnSetChecked(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_EXPAND), false);
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
        EXPECT_TRUE(open(lists[2]));
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0,
                     reinterpret_cast<uintptr_t>(&checked));
        EXPECT_TRUE(checked);
        for (const FrameId list : lists)
            FrameDestroy(list);
        player.reset();
    });
}

// In a sealed-deck mission the list has the sealed-deck menu (three menus in
// the row); its choice is broadcast with the sealed-deck preferences.
TEST_F(GmCtlSkListFrame, SealedDeckMenuInSealedDeckMissions) {
    uint32_t sealed = 0;
    // Searches for the first sealed-deck mission in place of a fixed number, so the test follows
    // the constant table.
    for (uint32_t mission = 1; mission < 2000 && !sealed; ++mission)
        if (ConstSealedDeckIsMission(mission))
            sealed = mission;
    ASSERT_TRUE(sealed);
    std::unique_ptr<CGmPlayerFake> player;
    Run([&] {
        player = std::make_unique<CGmPlayerFake>();
        // The mission is set before the list is made, and the menu is looked for right after its
        // creation.
        player->mission.missionId = sealed;
    });
    const float offset[2] = {0, 0}, size[2] = {400, 500};
    const FrameId list = MakeList(offset, size);
    // The receiver is a lambda without captures and can reach only static storage. It is cleared
    // on entry because it keeps its contents when the test runs again in one process.
    static std::vector<GmCtlSkListSealedChoice> s_choices;
    s_choices.clear();
    // Other broadcasts pass through here too, so the id is checked before p1 is read. The choice
    // is copied, since its address is good only during the call.
    const auto receive = [](void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId == GM_CTL_SK_LIST_MSG_SEALED_CHOICE)
            s_choices.push_back(*reinterpret_cast<const GmCtlSkListSealedChoice*>(p1));
    };
    Run([&] {
        const FrameId menu = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_SEALED_MENU);
        ASSERT_TRUE(menu);
        float sealedRect[4], sortRect[4];
        Rect(menu, sealedRect);
        Rect(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_SORT_MENU), sortRect);
        // The row is built from the right, so the right edge of this menu meets the left edge of
        // the sort menu.
        EXPECT_FLOAT_EQ(sealedRect[2], sortRect[0]) << "left of the sort menu";
        uint32_t count = 0;
        const GmCtlSkListMenuChoice* choices =
            GmCtlSkListMenuChoices(GM_CTL_SK_LIST_MENU_SEALED, &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(choices[0].labelTextId, 89070u);
        // Registered just around the one notification, so the single record expected below can
        // only come from this choice.
        FrameBroadcastRegister(receive, nullptr);
        FrameNotifyParent(menu, GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE, 1, 0);
        FrameBroadcastUnregister(receive, nullptr);
        FrameDestroy(list);
        player.reset();
    });
    ASSERT_EQ(s_choices.size(), 1u);
    EXPECT_EQ(s_choices[0].seedPref, uint32_t(PREF_VALUE_SEALED_SEED));
    EXPECT_EQ(s_choices[0].countPref, uint32_t(PREF_VALUE_SEALED_COUNT));
    EXPECT_EQ(s_choices[0].choicePrefs[0], uint32_t(PREF_FLAG_SEALED_C0));
    EXPECT_EQ(s_choices[0].choicePrefs[4], uint32_t(PREF_FLAG_SEALED_C4));
    EXPECT_EQ(s_choices[0].value, 1u);
}

// Profession grouping: with an agent the primary and secondary groups get
// fixed texts; without one every profession has sort code 4 and a group
// named after it.
TEST_F(GmCtlSkListFrame, ProfessionGroupingWithAndWithoutAgent) {
    uint32_t skill = 0;
    for (const uint32_t id : skills)
        if (ConstSkillGetData(id)->profession)
            skill = id;
    ASSERT_TRUE(skill);
    const uint32_t profession = ConstSkillGetData(skill)->profession;
    // Gives a profession from 1 to 10 that always differs from the skill's own: 3 gives 4, and 10
    // wraps to 1.
    const uint32_t other = profession % 10 + 1;
    struct Case {
        uint32_t agent;
        uint32_t primary;
        uint32_t secondary;
        uint32_t sortCode;
        std::string name;
    };
    // The skill's profession is in turn without an agent, the primary, the secondary and neither.
    // Sort codes 1, 2 and 3 put the character's own professions first; without an agent the code
    // is 4 and the text takes the profession's name as an argument.
    const Case cases[] = {
        {0, 0, 0, 4, "57821(10=[" + std::to_string(ConstCharGetProfessionName(profession)) + "])"},
        {kSkListAgent, profession, other, 1, "57820"},
        {kSkListAgent, other, profession, 2, "57822"},
        {kSkListAgent, other, other, 3, "57819"},
    };
    for (const Case& c : cases) {
        Run([&] {
            // Each case overwrites the entry of the same agent. The case without an agent comes
            // first and sets nothing.
            if (c.agent)
                CharClient::CharCliGetContext()->professions.Set(c.agent, c.primary, c.secondary,
                                                                 0);
            const GmCtlSkListGrouping grouping = GmCtlSkListGroupOf(4, skill, c.agent);
            // The group code is the profession in each case; only the place in the list and the
            // heading depend on the agent.
            EXPECT_EQ(grouping.groupCode, profession);
            EXPECT_EQ(grouping.sortCode, c.sortCode);
            TArray<char16_t> name;
            EXPECT_EQ(CodedToText(GmCtlSkListGroupName(4, skill, c.agent, &name)), c.name);
        });
    }
}

// Grouping by attribute: the attribute, the title (code title + 52) or
// neither (code 51), in that order; the skill table's skills with both an
// attribute and a title go with their attribute.
TEST_F(GmCtlSkListFrame, AttributeGroupingOfTheSkillTable) {
    uint32_t attributeOnly = 0, both = 0, titleOnly = 0, neither = 0;
    // One pass keeps the first skill of each of the four combinations. The combinations exclude
    // each other, so a further skill of a kind already found matches no branch.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        const bool attribute = row->attribute < CHAR_ATTRIBS, title = row->title < TITLES;
        if (attribute && !title && !attributeOnly)
            attributeOnly = id;
        else if (attribute && title && !both)
            both = id;
        else if (!attribute && title && !titleOnly)
            titleOnly = id;
        else if (!attribute && !title && !neither)
            neither = id;
    }
    struct Case {
        uint32_t skill;
        uint32_t code;
        uint32_t sortCode;
        std::string name;
    };
    std::vector<Case> cases;
    for (const uint32_t skill : {attributeOnly, both})
        if (skill)
            cases.push_back(
                {skill, ConstSkillGetData(skill)->attribute, 0,
                 std::to_string(ConstAttribGetNameTextId(ConstSkillGetData(skill)->attribute))});
    if (both)
        cases.push_back(
            {both, ConstSkillGetData(both)->attribute, 0,
             std::to_string(ConstAttribGetNameTextId(ConstSkillGetData(both)->attribute))});
    // Titles come after the attributes and the group for neither: code 51 is neither, title 0 gets
    // 52 and title 3 gets 55, so no title can collide with an attribute.
    if (titleOnly)
        cases.push_back(
            {titleOnly, ConstSkillGetData(titleOnly)->title + 52u, 1,
             std::to_string(
                 ConstTitleGetClientData(ConstSkillGetData(titleOnly)->title)->nameTextId)});
    // The group for neither uses CHAR_ATTRIBS itself, one past the last attribute, and has the
    // highest sort code of this grouping, so it stands last.
    if (neither)
        cases.push_back({neither, CHAR_ATTRIBS, 2, "886"});
    // These two kinds must be in the table, or the rule that the attribute wins over the title
    // would go untested. The other two are checked only if found.
    EXPECT_TRUE(attributeOnly && both) << "the table has both kinds";
    for (const Case& c : cases) {
        const GmCtlSkListGrouping grouping = GmCtlSkListGroupOf(0, c.skill, 0);
        EXPECT_EQ(grouping.groupCode, c.code) << c.skill;
        EXPECT_EQ(grouping.sortCode, c.sortCode) << c.skill;
        TArray<char16_t> name;
        EXPECT_EQ(CodedToText(GmCtlSkListGroupName(0, c.skill, 0, &name)), c.name) << c.skill;
    }
}

// The six other groupings on rows of the skill table: chapter (0 is the core
// group), cost (energy above adrenaline strikes above nothing), the
// one-per-bar flag (present first), recharge, type (a profession's type
// apart by profession, type 16 with type 10) and activation time.
TEST_F(GmCtlSkListFrame, TheOtherGroupingsOfTheSkillTable) {
    // Gives the first skill that fits, or 0 if none does. Rows whose own id differs from their
    // position are passed over, as the groupings look a skill up by that position.
    const auto find = [](const std::function<bool(const ConstSkill&)>& fits) {
        for (uint32_t id = 1; id < SKILLS; ++id)
            if (ConstSkillGetData(id)->id == id && fits(*ConstSkillGetData(id)))
                return id;
        return 0u;
    };
    const uint32_t core = find([](const ConstSkill& r) { return r.chapter == 0; });
    const uint32_t chapter = find([](const ConstSkill& r) { return r.chapter > 1; });
    const uint32_t energy =
        find([](const ConstSkill& r) { return *ConstSkillGetEnergy(r.energy) == 10; });
    // Adrenaline counts in strikes of 25 (the table holds whole strikes).
    const uint32_t strikes = find([](const ConstSkill& r) {
        // Only the low 16 bits hold the adrenaline amount. More than 25 means at least two
        // strikes, so a group code that ignored the amount could not pass.
        return !*ConstSkillGetEnergy(r.energy) && (r.adrenaline & 0xFFFF) > 25;
    });
    // Rounds up to whole strikes: 100 gives 4, and a remainder would count as one more. The guard
    // avoids reading a row for id 0 when no skill was found.
    const uint32_t strikeCount =
        strikes ? uint32_t(std::ceil((ConstSkillGetData(strikes)->adrenaline & 0xFFFF) / 25.0)) : 0;
    // Neither energy nor adrenaline; this is the group with code 0, below both ranges of costs.
    const uint32_t free = find([](const ConstSkill& r) {
        return !*ConstSkillGetEnergy(r.energy) && !(r.adrenaline & 0xFFFF);
    });
    const uint32_t onePerBar =
        find([](const ConstSkill& r) { return r.flags & CONST_SKILL_FLAG_ONE_PER_BAR; });
    const uint32_t anyPerBar =
        find([](const ConstSkill& r) { return !(r.flags & CONST_SKILL_FLAG_ONE_PER_BAR); });
    const uint32_t noRecharge = find([](const ConstSkill& r) { return r.recharge == 0; });
    const uint32_t recharge = find([](const ConstSkill& r) { return r.recharge == 20; });
    const uint32_t ofProfession =
        find([](const ConstSkill& r) { return r.type == 22 && r.profession == 3; });
    const uint32_t type16 = find([](const ConstSkill& r) { return r.type == 16; });
    const uint32_t type10 = find([](const ConstSkill& r) { return r.type == 10; });
    const uint32_t instant = find([](const ConstSkill& r) { return r.activation == 0; });
    const uint32_t slow = find([](const ConstSkill& r) { return r.activation == 2.0f; });
    struct Case {
        const char* what;
        uint32_t method;
        uint32_t skill;
        uint32_t code;
        uint32_t sortCode;
        std::string name;  // empty: not checked here
    };
    // Cost codes add the amount to a base, so energy 10 is 0x2000A and four strikes are 0x10004.
    // Type codes shift the type up by 8 bits and put the profession in the low byte: type 22 of
    // profession 3 gives 0x40001603. Type 16 is counted as type 10, and both carry 11 there,
    // giving 0x40000A0B. Activation is in milliseconds, so 2.0 becomes 2000.
    const Case cases[] = {
        {"core chapter", 1, core, 0, 0, "888"},
        {"chapter", 1, chapter, chapter ? ConstSkillGetData(chapter)->chapter : 0,
         chapter ? ConstSkillGetData(chapter)->chapter : 0,
         chapter ? std::to_string(ConstChapterGetTextId(ConstSkillGetData(chapter)->chapter)) : ""},
        {"energy 10", 2, energy, 0x2000A, 0x2000A, "58916(1=10)"},
        {"adrenaline in strikes", 2, strikes, 0x10000 + strikeCount, 0x10000 + strikeCount,
         "58915(1=" + std::to_string(strikeCount) + ")"},
        {"no cost", 2, free, 0, 0, "892"},
        {"one per bar", 3, onePerBar, 0, 0, "59869"},
        {"any number per bar", 3, anyPerBar, 1, 1, "59870"},
        {"no recharge time", 5, noRecharge, 0, 0, "58917"},
        {"recharge 20", 5, recharge, 20, 20, "58919(1=20)"},
        {"profession type of profession 3", 6, ofProfession, ((22u + (4u << 20)) << 8) | 3, 0, ""},
        {"type 16", 6, type16, ((10u + (4u << 20)) << 8) | 11, 0, ""},
        {"type 10", 6, type10, ((10u + (4u << 20)) << 8) | 11, 0,
         type10 ? std::to_string(GmSkGetTypeTextId(type10, true)) : ""},
        {"instant", 7, instant, 0, 0, "58920"},
        {"two seconds", 7, slow, 2000, 2000,
         "58921(10=[" + CodedToText(GmSkFormatFraction(2.0f)) + "])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing skill is reported as a failure, but the remaining cases still run. Going on
        // with id 0 would check a row that was never chosen.
        if (!c.skill) {
            ADD_FAILURE() << "the skill table has no such skill";
            continue;
        }
        const GmCtlSkListGrouping grouping = GmCtlSkListGroupOf(c.method, c.skill, kSkListAgent);
        EXPECT_EQ(grouping.groupCode, c.code);
        EXPECT_EQ(grouping.sortCode, c.sortCode);
        TArray<char16_t> name;
        // An empty name means that the case checks only the codes.
        if (!c.name.empty()) {
            EXPECT_EQ(CodedToText(GmCtlSkListGroupName(c.method, c.skill, kSkListAgent, &name)),
                      c.name);
        }
    }
}

// The list's layout: the menus in a row from the right, the card along the
// lower edge, the view between; a list too short for the card hides it.
TEST_F(GmCtlSkListFrame, LayoutRowCardAndShortList) {
    // The height of the list and whether its card fits into it.
    struct Case {
        float height;
        bool card;
    };
    for (const Case c : {Case{600, true}, Case{200, false}}) {
        // The list stands at (0, 0), so the absolute rectangles read below are also positions
        // inside the list, measured from its lower left corner.
        const float offset[2] = {0, 0}, size[2] = {400, c.height};
        const FrameId list = MakeList(offset, size);
        Run([&] {
            const FrameId card = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_CARD);
            EXPECT_EQ(FrameIsShown(card), c.card);
            float view[4], sort[4], viewMenu[4];
            Rect(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW), view);
            Rect(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_SORT_MENU), sort);
            Rect(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW_MENU), viewMenu);
            EXPECT_FLOAT_EQ(viewMenu[2], 400) << "the view menu rightmost";
            // The sort menu's right edge touches the view menu's left edge, leaving no gap in the
            // row.
            EXPECT_FLOAT_EQ(sort[2], viewMenu[0]);
            EXPECT_FLOAT_EQ(sort[2] - sort[0], GM_CTL_SK_LIST_MENU_SIDE);
            // The upper edge of the view keeps one menu side and 2 more free for the row of menus,
            // whether the card is shown or not.
            EXPECT_FLOAT_EQ(view[3], c.height - GM_CTL_SK_LIST_MENU_SIDE - 2);
            if (c.card) {
                float cardRect[4];
                Rect(card, cardRect);
                EXPECT_FLOAT_EQ(cardRect[3] - cardRect[1], GM_CTL_SK_LIST_CARD_HEIGHT);
                // With the card shown, the view begins 3 above the card's upper edge.
                EXPECT_FLOAT_EQ(view[1], cardRect[3] + 3);
            } else {
                // With the card hidden, its space goes to the view, which then reaches down to the
                // list's lower edge.
                EXPECT_FLOAT_EQ(view[1], 0);
            }
            FrameDestroy(list);
        });
    }
}

}  // namespace
