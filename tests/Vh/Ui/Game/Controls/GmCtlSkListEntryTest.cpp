// The skill list entry on the recording back end, with skills of the table
// and their names in string files of our own: the three views (size,
// children, the light under the pointer and as a drop target), the row's
// stat columns (no recharge stat for a skill that never recharges, the
// cost column kept where a stat is missing), the annotation as its own text
// or appended to the name, the drag permission round trip with a recording
// owner, and the name decoded again after a language change.
#include "Vh/Ui/Game/Controls/GmCtlSkListEntry.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The owner: records the entry's notifications, answers the drag permission
// with `allow` and asks for a 40 x 30 drag image.
struct GmSkListEntryTestOwner {
    std::vector<uint32_t> notes;
    uint32_t allow = 0;
};
GmSkListEntryTestOwner& SkListEntryOwner() {
    static GmSkListEntryTestOwner s_owner;
    return s_owner;
}

uint32_t GmSkListEntryTestOwnerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX) {
            SkListEntryOwner().notes.push_back(notify->notifyId);
            if (notify->notifyId == GM_CTL_SK_LIST_ENTRY_NOTIFY_ALLOW_DRAG)
                *reinterpret_cast<uint32_t*>(notify->notifyParam) = SkListEntryOwner().allow;
            if (notify->notifyId == GM_CTL_SK_LIST_ENTRY_NOTIFY_DRAG_SIZE) {
                auto* size = reinterpret_cast<float*>(notify->notifyParam);
                size[0] = 40;
                size[1] = 30;
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSkListEntryTestFind(const std::function<bool(const ConstSkill&)>& test) {
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        if (row->iconFileId && row->nameTextId < TEXTSTRS && test(*row))
            return id;
    }
    return 0;
}

bool GmSkListEntryTestPlain(const ConstSkill& row) {
    return *ConstSkillGetEnergy(row.energy) && row.activation != 0.0f &&
           row.scale3[0] != CONST_SKILL_UPKEEP && !row.healthSacrifice;
}

class GmCtlSkListEntryFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        SkListEntryOwner() = GmSkListEntryTestOwner{};
        full = GmSkListEntryTestFind([](const ConstSkill& row) {
            return GmSkListEntryTestPlain(row) && row.recharge &&
                   row.recharge != CONST_SKILL_NO_RECHARGE;
        });
        noRecharge = GmSkListEntryTestFind([](const ConstSkill& row) {
            return GmSkListEntryTestPlain(row) && row.recharge == CONST_SKILL_NO_RECHARGE;
        });
        ASSERT_TRUE(full && noRecharge);
        TestFont();
        StringFiles().PutStrings({{ConstSkillGetData(full)->nameTextId, u"Storm"},
                                  {ConstSkillGetData(noRecharge)->nameTextId, u"Ward"},
                                  {GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_A, u"Locked"},
                                  {GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_B, u"Unused"},
                                  {GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATED_NAME, u"Name (note)"}});
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-sk-list-entry-test/Prefs.ini");
            PrefStartup();
            owner = FrameCreate(0, 0, 1, GmSkListEntryTestOwnerProc, 0, u"Owner");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(owner, offset, size);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameEndDrag();
            FrameDestroy(owner);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    FrameId Make(uint32_t skill, uint32_t entryFlags, uint32_t view, uint32_t styles = 0) {
        FrameId entry = 0;
        Run([&] {
            const GmCtlSkListEntryData data{skill, entryFlags};
            entry = FrameCreate(owner, styles, 7, GmCtlSkListEntryProc,
                                reinterpret_cast<uintptr_t>(&data), u"Entry");
            FrameSendMsg(entry, GM_CTL_SK_LIST_ENTRY_MSG_SET_VIEW, view, 0);
            float size[2] = {0, 0};
            const float available[2] = {300, 300};
            FrameCalcSize(entry, available, size);
            const float offset[2] = {100, 300};
            FrameSetRect(entry, offset, size);
        });
        Tick(16);
        Tick(16);
        return entry;
    }
    // The codes of the entry's children, in code order.
    static std::string Children(FrameId entry) {
        std::string out;
        for (uint32_t code = 0; code < 8; ++code)
            if (FrameGetChild(entry, code))
                out += char('0' + code);
        return out;
    }
    static float Right(FrameId id) {
        float frame[4], client[4], clip[4];
        FrameGetRects(id, frame, client, clip);
        return frame[2];
    }
    static uint32_t Models(FrameId id) {
        uint32_t count = 0;
        FrameContentGetModels(id, 0, &count);
        return count;
    }
    static std::u16string NameText(FrameId entry) {
        return CtlTextGetDecodedText(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_NAME));
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId owner = 0;
    uint32_t full = 0;
    uint32_t noRecharge = 0;
};

// Each view's size and children; the pointer lights the skill image of the
// icon views and the selection behind the row; the drop light follows the
// owner's messages and stays off with the no-drop-light style.
TEST_F(GmCtlSkListEntryFrame, ThreeViewsSizeChildrenAndLights) {
    struct Case {
        uint32_t view;
        uint32_t styles;
        float width;
        float height;
        const char* children;
        bool dropLight;
    };
    const Case cases[] = {
        {GM_CTL_SK_LIST_VIEW_LARGE, 0, 84, 84, "1", true},
        {GM_CTL_SK_LIST_VIEW_SMALL, 0, 44, 44, "1", true},
        {GM_CTL_SK_LIST_VIEW_ROW, 0, 300, 26, "012346", true},
        {GM_CTL_SK_LIST_VIEW_SMALL, GM_CTL_SK_LIST_ENTRY_STYLE_NO_DROP_HIGHLIGHT, 44, 44, "1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const FrameId entry = Make(full, 0, c.view, c.styles);
        const bool row = c.view == GM_CTL_SK_LIST_VIEW_ROW;
        // The light: the selection's highlight art or the image's child.
        auto lit = [&](uint32_t imageChild) {
            bool on = false;
            Run([&] {
                if (row) {
                    on = Models(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_SELECTION)) != 0;
                } else {
                    const FrameId image = FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE);
                    on = FrameGetChild(image, imageChild) != 0;
                }
            });
            return on;
        };
        Run([&] {
            float frame[4], client[4], clip[4];
            FrameGetRects(entry, frame, client, clip);
            EXPECT_FLOAT_EQ(frame[2] - frame[0], c.width);
            EXPECT_FLOAT_EQ(frame[3] - frame[1], c.height);
            EXPECT_EQ(Children(entry), c.children);
            const FrameId image = FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE);
            EXPECT_EQ(FrameGetMouseFlags(image), 0u);
            if (!row) {
                FrameGetRects(image, frame, client, clip);
                EXPECT_FLOAT_EQ(frame[2] - frame[0], c.width - 4) << "inset 2 all round";
            }
        });
        EXPECT_FALSE(lit(GM_CTL_SK_CHILD_HIGHLIGHT));
        Script("hover Entry; tick 16");
        EXPECT_TRUE(lit(GM_CTL_SK_CHILD_HIGHLIGHT)) << "under the pointer";
        Script("move 1000 10; tick 16");
        EXPECT_FALSE(lit(GM_CTL_SK_CHILD_HIGHLIGHT));
        Run([&] { FrameSendMsg(entry, GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_ON, 0, 0); });
        Tick(16);
        EXPECT_EQ(lit(GM_CTL_SK_CHILD_DROP_HIGHLIGHT), c.dropLight);
        Run([&] { FrameSendMsg(entry, GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_OFF, 0, 0); });
        Tick(16);
        EXPECT_FALSE(lit(GM_CTL_SK_CHILD_DROP_HIGHLIGHT));
        Run([&] { FrameDestroy(entry); });
    }
}

// The stats stand in columns from the right, 35 apart at the least: a skill
// that never recharges has no recharge stat, and its activation stays in
// the activation column.
TEST_F(GmCtlSkListEntryFrame, RowKeepsTheStatColumns) {
    float activationRight[2] = {};
    for (const uint32_t skill : {full, noRecharge}) {
        const FrameId entry = Make(skill, 0, GM_CTL_SK_LIST_VIEW_ROW);
        Run([&] {
            const bool recharges = skill == full;
            EXPECT_EQ(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_RECHARGE) != 0, recharges);
            const FrameId activation = FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_ACTIVATION);
            ASSERT_TRUE(activation);
            activationRight[recharges ? 0 : 1] = Right(activation);
            if (!recharges) {
                EXPECT_LE(Right(activation), Right(entry) - 2 - GM_CTL_SK_LIST_ENTRY_STAT_COLUMN);
            }
            EXPECT_LT(Right(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_NAME)),
                      Right(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_COST)));
            FrameDestroy(entry);
        });
    }
    EXPECT_FLOAT_EQ(activationRight[1], activationRight[0]) << "the same column";
}

// A darkened entry shows its annotation as a text of its own and no stats;
// a bright one appends it to the name.
TEST_F(GmCtlSkListEntryFrame, AnnotationStandsAloneOnADarkenedRowOnly) {
    const FrameId dark =
        Make(full, GM_CTL_SK_LIST_ENTRY_DARKENED | GM_CTL_SK_LIST_ENTRY_ANNOTATION_A,
             GM_CTL_SK_LIST_VIEW_ROW);
    Run([&] {
        EXPECT_EQ(Children(dark), "0167");
        EXPECT_EQ(CtlTextGetDecodedText(FrameGetChild(dark, GM_CTL_SK_LIST_ENTRY_CHILD_ANNOTATION)),
                  u"Locked");
        EXPECT_EQ(NameText(dark), u"Storm");
        FrameDestroy(dark);
    });
    const FrameId bright = Make(full, GM_CTL_SK_LIST_ENTRY_ANNOTATION_B, GM_CTL_SK_LIST_VIEW_ROW);
    Run([&] {
        EXPECT_EQ(Children(bright), "012346");
        std::u16string coded;
        FrameSendMsg(FrameGetChild(bright, GM_CTL_SK_LIST_ENTRY_CHILD_NAME), CTLTEXT_MSG_GET_CODED,
                     0, reinterpret_cast<uintptr_t>(&coded));
        EXPECT_EQ(CodedToText(coded.c_str()), "31485(7=\"Storm\",10=[904])");
        GmCtlSkListEntryData data{};
        FrameSendMsg(bright, GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY, 0,
                     reinterpret_cast<uintptr_t>(&data));
        EXPECT_EQ(data.skillId, full);
        EXPECT_EQ(data.entryFlags, GM_CTL_SK_LIST_ENTRY_ANNOTATION_B);
        FrameDestroy(bright);
    });
}

// A press asks the owner to select the entry and for the permission; without
// it no drag starts. With it the owner gives the drag image's size and the
// drag of the skill from a list begins; its end closes the drag image.
TEST_F(GmCtlSkListEntryFrame, DragStartsOnlyWithTheOwnersPermission) {
    Make(full, 0, GM_CTL_SK_LIST_VIEW_SMALL);
    SkListEntryOwner().notes.clear();
    Script("hover Entry; down; tick 16");
    Run([] {
        EXPECT_FALSE(FrameIsDragging());
        EXPECT_FALSE(FrameGetDragFrame());
    });
    EXPECT_EQ(SkListEntryOwner().notes, (std::vector<uint32_t>{8, 10}));
    Script("up; tick 16");
    SkListEntryOwner().notes.clear();
    SkListEntryOwner().allow = 1;
    Script("down; tick 16");
    EXPECT_EQ(SkListEntryOwner().notes, (std::vector<uint32_t>{8, 10, 9}));
    Run([&] {
        EXPECT_TRUE(FrameIsDragging());
        const FrameId drag = FrameGetDragFrame();
        ASSERT_TRUE(drag);
        float frame[4], client[4], clip[4];
        FrameGetRects(drag, frame, client, clip);
        EXPECT_FLOAT_EQ(frame[2] - frame[0], 40);
        EXPECT_FLOAT_EQ(frame[3] - frame[1], 30);
        const uint32_t icon = GmCtlSkImageGetIconFile(drag);
        EXPECT_TRUE(icon == ConstSkillGetData(full)->iconFileId ||
                    icon == ConstSkillGetData(full)->largeIconFileId)
            << "the entry's skill";
    });
    Script("move 900 100; up; tick 16");
    Run([] {
        EXPECT_FALSE(FrameIsDragging());
        EXPECT_FALSE(FrameGetDragFrame()) << "closed at the drag's end";
    });
}

// Every decode of the name asks the owner to sort again, except one after a
// language change with the notice flag; the name follows either way.
TEST_F(GmCtlSkListEntryFrame, LanguageChangeWithTheNoticeDoesNotResort) {
    const FrameId entry = Make(full, 0, GM_CTL_SK_LIST_VIEW_ROW);
    auto resorts = [] {
        uint32_t count = 0;
        for (const uint32_t note : SkListEntryOwner().notes)
            count += note == GM_CTL_SK_LIST_ENTRY_NOTIFY_RESORT;
        SkListEntryOwner().notes.clear();
        return count;
    };
    EXPECT_EQ(resorts(), 1u) << "the first decode";
    for (const uint32_t flags :
         {FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE, uint32_t(FRAME_LANGUAGE_KEEP_FONTS)}) {
        Run([&] { FrameSetLanguage(0, flags); });
        Tick(16);
        Tick(16);
        EXPECT_EQ(resorts(), (flags & FRAME_LANGUAGE_NOTICE) ? 0u : 1u) << flags;
        Run([&] {
            EXPECT_EQ(NameText(entry), u"Storm");
            TArray<char16_t> name;
            FrameSendMsg(entry, GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME, 0,
                         reinterpret_cast<uintptr_t>(&name));
            EXPECT_EQ(std::u16string(name.Ptr()), u"Storm");
        });
    }
}

}  // namespace
