// The pre-game screen on the frame harness under a recording parent that
// stands for the state machine: where it starts, its state, the child
// notifications it hands on, the login steps, the character slots with
// their deferred equipment, the creation slot, the title music once its
// file is in the archive, and the download status line.
#include "Vh/Ui/Pregame/UiPregame.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlMaterial.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActFrLogin.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Pregame/CharTypeChoice.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiGameWindows.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPregameParentCode = 77;
// The fake's items are the composites from 500 on; item i needs file 8500 + i.
constexpr uint32_t kPregameItem = 500;
constexpr uint32_t kPregameItemFile = 9000;

struct PregameNote {
    uint32_t id;
    uintptr_t p1;
};

struct PregameRecord {
    std::vector<PregameNote> notes;
    std::vector<std::string> calls;
};
PregameRecord* s_pregameRecord = nullptr;

class UiPregameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_pregameRecord = &m_record;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                s_pregameRecord->notes.push_back({notify->notifyId, notify->notifyData});
            }
            return 0;
        };
        static const UiPregameHost host = {
            [](unsigned count, const uint32_t* ids, uint32_t flags) {
                std::string line = "request";
                for (unsigned i = 0; i < count; ++i)
                    line += " " + std::to_string(ids[i]);
                s_pregameRecord->calls.push_back(line + " flags " + std::to_string(flags));
            },
            [](const char16_t* path, uint32_t flags) {
                uint8_t stream = 0;
                s_pregameRecord->calls.push_back(
                    "play " + std::to_string(ExtractArchiveFileId(path, &stream)) + " flags " +
                    std::to_string(flags));
            },
            [](uint32_t id) { return id >= kPregameItem; },
            [](uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
                for (uint32_t i = 0; i < count; ++i)
                    if (ids[i] >= kPregameItem)
                        files->Add(kPregameItemFile + ids[i] - kPregameItem);
            },
        };
        static UiGameWindows windows{};
        windows.dnStatProc = DnStatProc;
        Run([this] {
            UiPregameSetHost(&host);
            UiGameSetWindows(&windows);
            m_parent = FrameCreate(FrameRootId(), 0, kPregameParentCode, CFrameLog::ClassA(), 0,
                                   u"StateMachine");
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            UiPregameSetHost(nullptr);
            UiGameSetWindows(nullptr);
            // A scene of the alternate materials set the model layer's.
            ModelSetLightingMode(0);
        });
        m_archive.reset();
        CFrameLog::Reset();
        s_pregameRecord = nullptr;
        CFrameHarness::TearDown();
        // Other suites of this binary poll the OS source themselves.
        CGameThread::Stop();
    }

    void Create(const char16_t* account) {
        Run([&] {
            m_pregame = FrameCreate(m_parent, 0x80, UI_GAME_CHILD_PREGAME, UiPregameProc,
                                    reinterpret_cast<uintptr_t>(account), u"Pregame");
        });
        ASSERT_NE(m_pregame, 0u);
        // At selection the selection screen listed the account (no
        // characters: two empty slots, creation asked for, so the type
        // choice opened; the player goes back); the tests list their own
        // slots.
        if (!account) {
            LeaveTypeChoice();
            NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_LIST_RESET);
        }
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_pregame, code); });
        return child;
    }
    // A selection of the test's account (no characters) asks for creation
    // at once: the type choice opens, and the player goes back from it.
    void LeaveTypeChoice() {
        if (Child(PREGAME_CHILD_TYPE_CHOICE))
            NotifyFrom(PREGAME_CHILD_TYPE_CHOICE, CHAR_TYPE_NOTIFY_BACK);
    }
    uint32_t State() {
        uint32_t viaMessage = 0;
        uint32_t direct = 0;
        Run([&] {
            direct = PregameGetState();
            viaMessage = FrameIsValid(m_pregame)
                             ? FrameSendMsg(m_pregame, PREGAME_MSG_GET_STATE, 0, 0)
                             : direct;
        });
        EXPECT_EQ(viaMessage, direct);
        return direct;
    }
    void NotifyFrom(uint32_t child, uint32_t id, uintptr_t p1 = 0) {
        Run([&] {
            const FrameId from = FrameGetChild(m_pregame, child);
            ASSERT_NE(from, 0u) << "child " << child;
            FrameNotifyParent(from, id, p1, 0);
        });
    }
    void Send(uint32_t msg, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        Run([&] { FrameSendMsg(m_pregame, msg, p1, p2); });
    }
    // A selection slot of a character named name, with a model, whose
    // summary wears the composite item (0: none).
    void AddSlot(const char16_t* name, uint32_t item = 0) {
        GcCharacter record{};
        std::memcpy(record.name, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
        uint32_t words[MISSION_SUMMARY_WORDS] = {};
        if (item) {
            words[6] = 1;
            words[7] = item;
        }
        TArray<uint8_t> bytes;
        MissionCliSummaryWrite(words, &bytes);
        record.summaryBytes = bytes.Count();
        std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
        Run([&] {
            CUiChModel* model = CUiChModel::New();
            ChSelectSlot slot{&record, model};
            FrameNotifyParent(FrameGetChild(m_pregame, PREGAME_CHILD_SELECT), CHSELECT_NOTIFY_SLOT,
                              reinterpret_cast<uintptr_t>(&slot), 0);
            model->Release();  // the screen keeps its own reference
        });
    }
    // A slot of a character named name with the given summary bytes.
    void AddSlotBytes(const char16_t* name, const std::vector<uint8_t>& bytes) {
        GcCharacter record{};
        std::memcpy(record.name, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
        record.summaryBytes = uint32_t(bytes.size());
        std::memcpy(record.summary, bytes.data(), bytes.size());
        Run([&] {
            CUiChModel* model = CUiChModel::New();
            ChSelectSlot slot{&record, model};
            FrameNotifyParent(FrameGetChild(m_pregame, PREGAME_CHILD_SELECT), CHSELECT_NOTIFY_SLOT,
                              reinterpret_cast<uintptr_t>(&slot), 0);
            model->Release();
        });
    }
    void AddEmptySlot() {
        Run([&] {
            ChSelectSlot slot{nullptr, nullptr};
            FrameNotifyParent(FrameGetChild(m_pregame, PREGAME_CHILD_SELECT), CHSELECT_NOTIFY_SLOT,
                              reinterpret_cast<uintptr_t>(&slot), 0);
        });
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        Run([&] {
            for (uint32_t i = 0; i < PregameSlotCount(); ++i)
                names.emplace_back(PregameSlotName(i));
        });
        return names;
    }
    std::vector<bool> Models() {
        std::vector<bool> models;
        Run([&] {
            for (uint32_t i = 0; i < PregameSlotCount(); ++i)
                models.push_back(PregameSlotModel(i) != nullptr);
        });
        return models;
    }
    template <class T>
    T Read(const std::function<T()>& read) {
        T value{};
        Run([&] { value = read(); });
        return value;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    PregameRecord m_record;
    FrameId m_parent = 0;
    FrameId m_pregame = 0;
};

// With an account the login frame comes first and keeps the account; without
// one the screen goes straight to selection. Either way the status line is
// child 3, the sound plays and the title music is asked for.
TEST_F(UiPregameTest, CreationStartsAtLoginWithAnAccountElseAtSelection) {
    static const char16_t account[] = u"iris@example.com";
    struct Case {
        const char16_t* account;
        uint32_t state;
    };
    for (const Case& c :
         {Case{account, UI_STATE_PREGAME_LOGIN}, Case{nullptr, UI_STATE_PREGAME_CHAR_SELECT}}) {
        SCOPED_TRACE(c.state);
        m_record.calls.clear();
        Create(c.account);
        EXPECT_EQ(State(), c.state);
        const FrameId login = Child(PREGAME_CHILD_LOGIN);
        EXPECT_EQ(login != 0, c.account != nullptr);
        if (login) {
            EXPECT_EQ(Read<uintptr_t>([&] { return ActFrLoginGetAccount(login); }),
                      reinterpret_cast<uintptr_t>(account));
        }
        EXPECT_EQ(Child(PREGAME_CHILD_SELECT) != 0, c.account == nullptr);
        const FrameId status = Child(PREGAME_CHILD_DNSTAT);
        ASSERT_NE(status, 0u);
        EXPECT_TRUE(Read<bool>([&] { return FrameHasClass(status, DnStatProc); }));
        EXPECT_EQ(m_record.calls,
                  (std::vector<std::string>{"request 134812 flags 17", "play 96693 flags 65"}));
        Run([&] { FrameDestroy(m_pregame); });
        EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME)) << "no screen";
    }
}

// The state follows the children: the type panel over selection over login;
// none of them is state 5.
TEST_F(UiPregameTest, StateFollowsTheChildren) {
    Create(u"iris@example.com");
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_LOGIN));
    Send(PREGAME_MSG_LOGIN_DONE);
    LeaveTypeChoice();
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    Run([&] { FrameCreate(m_pregame, 0x80, PREGAME_CHILD_TYPE_CHOICE, FrameDefProc, 0, nullptr); });
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));
    Run([&] {
        for (uint32_t code : {PREGAME_CHILD_TYPE_CHOICE, PREGAME_CHILD_SELECT, PREGAME_CHILD_LOGIN})
            FrameDestroy(FrameGetChild(m_pregame, code));
    });
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME));
}

// Each child notification that the state machine acts on reaches it with
// its id and payload.
TEST_F(UiPregameTest, ChildNotificationsReachTheStateMachine) {
    Create(u"iris@example.com");
    Send(PREGAME_MSG_LOGIN_DONE);  // login and selection both present
    LeaveTypeChoice();
    Run([&] { FrameCreate(m_pregame, 0x80, PREGAME_CHILD_TYPE_CHOICE, FrameDefProc, 0, nullptr); });
    struct Case {
        uint32_t child, id;
        uintptr_t p1;
        uint32_t wantId;
        uintptr_t wantP1;
    };
    const uint32_t record[3] = {1, 2, 3};
    const auto data = reinterpret_cast<uintptr_t>(record);
    for (const Case& c :
         {Case{PREGAME_CHILD_LOGIN, 9, data, 10, 0}, Case{PREGAME_CHILD_SELECT, 7, data, 8, 0},
          Case{PREGAME_CHILD_SELECT, 13, data, 11, data},
          Case{PREGAME_CHILD_SELECT, 15, data, 13, data},
          Case{PREGAME_CHILD_SELECT, 17, data, 14, data},
          Case{PREGAME_CHILD_TYPE_CHOICE, 8, 1, 15, 1}}) {
        SCOPED_TRACE(std::to_string(c.child) + "/" + std::to_string(c.id));
        m_record.notes.clear();
        NotifyFrom(c.child, c.id, c.p1);
        ASSERT_EQ(m_record.notes.size(), 1u);
        EXPECT_EQ(m_record.notes[0].id, c.wantId);
        EXPECT_EQ(m_record.notes[0].p1, c.wantP1);
    }
}

// The login frame's result reaches the state machine as its login record:
// the account key and the account name, terminated even when the record's
// field is full.
TEST_F(UiPregameTest, LoginResultBecomesTheLoginRecord) {
    Create(u"iris@example.com");
    static UiLoginInfo s_seen;
    static std::u16string s_seenName;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                     uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId == PREGAME_NOTIFY_LOGGED_IN) {
                s_seen = *reinterpret_cast<const UiLoginInfo*>(notify->notifyData);
                s_seenName = s_seen.accountName;
                s_seen.accountName = nullptr;
            }
        }
        return 0;
    };
    GcLoginResult result{};
    const std::u16string full(64, u'n');
    std::memcpy(result.accountName, full.data(), sizeof(result.accountName));
    StrCopy(result.characterName, u"Iris Vale", 20);  // right behind, no terminator between
    result.accountKey[0] = 0x12;
    result.accountKey[4] = 0x34;
    NotifyFrom(PREGAME_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&result));
    EXPECT_EQ(s_seenName, full);
    EXPECT_EQ(s_seen.accountKey[0], 0x12u);
    EXPECT_EQ(s_seen.accountKey[1], 0x34u);
}

// Message 95 hands the login dialog only the password; message 96 fades the
// login frame out and enters selection.
TEST_F(UiPregameTest, LoginForwardAndLoginDone) {
    Create(u"iris@example.com");
    CFrameLog::Spec& spy = CFrameLog::Of(CFrameLog::ClassB());
    spy.quiet = false;
    // The login dialog's own answer to 86 would start a login: the spy
    // over it keeps the message.
    spy.reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t, bool* pass) -> uint32_t {
        if (hdr->msgId == ACT_DLG_LOGIN_MSG_LOGIN)
            *pass = false;
        return 0;
    };
    const FrameId loginFrame = Child(PREGAME_CHILD_LOGIN);
    Run([&] {
        const FrameId dialog = FrameGetChild(loginFrame, ACT_FR_LOGIN_CHILD_LOGIN);
        ASSERT_NE(dialog, 0u);
        FramePushClass(dialog, CFrameLog::ClassB(), 0);
    });
    CFrameLog::Take();
    const char16_t* login[3] = {u"iris@example.com", u"secret", u"Iris Vale"};
    Send(PREGAME_MSG_LOGIN_FORWARD, reinterpret_cast<uintptr_t>(login));
    const std::vector<std::string> lines = CFrameLog::Take({ACT_DLG_LOGIN_MSG_LOGIN});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" p1=" + std::to_string(reinterpret_cast<uintptr_t>(login[1]))),
              std::string::npos)
        << lines[0];

    Send(PREGAME_MSG_LOGIN_DONE);
    EXPECT_FALSE(Read<bool>([&] { return FrameIsEnabled(loginFrame); }));
    Tick(300);
    EXPECT_EQ(Read<float>([&] { return FrameGetOpacity(loginFrame); }), 0.0f);
    EXPECT_NE(Child(PREGAME_CHILD_SELECT), 0u);
    LeaveTypeChoice();
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    EXPECT_EQ(Read<int32_t>([] { return PregameGetCameraMode(); }), PREGAME_CAM_SELECT);
}

// Slots keep their indices: a deletion empties its slot; a rename and a
// deletion find their slot by name, and an unknown name changes nothing; a
// list reset empties the array.
TEST_F(UiPregameTest, SlotsByNameKeepTheirIndices) {
    Create(nullptr);
    AddSlot(u"Iris Vale");
    AddEmptySlot();
    AddSlot(u"Bram Holt");
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Iris Vale", u"", u"Bram Holt"}));
    EXPECT_EQ(Models(), (std::vector<bool>{true, false, true}));
    CUiChModel* kept = Read<CUiChModel*>([] { return PregameSlotModel(0); });
    EXPECT_EQ(Read<uint32_t>([&] { return kept->RefCount(); }), 1u) << "the screen's reference";

    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED,
               reinterpret_cast<uintptr_t>(u"Bram Holt"));
    EXPECT_EQ(Read<uint32_t>([] { return PregameGetFocusSlot(); }), 2u);

    ChSelectRename rename{};
    std::memcpy(rename.oldName, u"Bram Holt", sizeof(u"Bram Holt"));
    std::memcpy(rename.newName, u"Cato Reed", sizeof(u"Cato Reed"));
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_RENAMED, reinterpret_cast<uintptr_t>(&rename));
    ChSelectRename unknown{};
    std::memcpy(unknown.oldName, u"Nobody", sizeof(u"Nobody"));
    std::memcpy(unknown.newName, u"Somebody", sizeof(u"Somebody"));
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_RENAMED,
               reinterpret_cast<uintptr_t>(&unknown));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Iris Vale", u"", u"Cato Reed"}));

    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_DELETED,
               reinterpret_cast<uintptr_t>(u"Nobody"));
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_DELETED, 0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Iris Vale", u"", u"Cato Reed"}));
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_DELETED,
               reinterpret_cast<uintptr_t>(u"Cato Reed"));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Iris Vale", u"", u""}));
    EXPECT_EQ(Models(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Read<uint32_t>([] { return PregameGetFocusSlot(); }), uint32_t(-1))
        << "the focused slot was deleted";

    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_LIST_RESET);
    EXPECT_EQ(Read<uint32_t>([] { return PregameSlotCount(); }), 0u);
}

// Message 87 takes the chosen slot, or the first empty one when the chosen
// one holds a character; a second 87 keeps the first creation slot. A
// creation request opens the type choice, which 86 shows again and whose
// Back returns to selection.
TEST_F(UiPregameTest, CreationSlotIsTheFirstEmptyAndKept) {
    Create(nullptr);
    AddSlot(u"Iris Vale");
    AddEmptySlot();
    AddEmptySlot();
    Send(PREGAME_MSG_CREATE_BEGIN);
    EXPECT_EQ(Read<uint32_t>([] { return PregameGetCreationSlot(); }), uint32_t(-1))
        << "no slot chosen yet";
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_CREATE, 0);
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE)) << "the type choice";
    const FrameId panel = Child(PREGAME_CHILD_TYPE_CHOICE);
    ASSERT_NE(panel, 0u);
    EXPECT_TRUE(Read<bool>([&] { return FrameHasClass(panel, CharTypeChoiceProc); }));
    Send(PREGAME_MSG_CREATE_BEGIN);
    EXPECT_EQ(Read<uint32_t>([] { return PregameGetCreationSlot(); }), 1u);
    const FrameId select = Child(PREGAME_CHILD_SELECT);
    EXPECT_FALSE(Read<bool>([&] { return FrameIsShown(select); }));
    Send(PREGAME_MSG_CREATE_BEGIN);
    uint32_t slot = 0;
    Send(PREGAME_MSG_GET_CREATE_SLOT, 0, reinterpret_cast<uintptr_t>(&slot));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(Models(), (std::vector<bool>{true, true, false}));
    Send(PREGAME_MSG_SET_CREATE_APPEARANCE, 0x1234);
    EXPECT_EQ(Read<uint32_t>([] { return PregameSlotModel(1)->Appearance(); }), 0x1234u);
    Send(PREGAME_MSG_CREATE_END);
    EXPECT_TRUE(Read<bool>([&] { return FrameIsShown(panel); })) << "back to the type choice";
    EXPECT_EQ(Models(), (std::vector<bool>{true, false, false}));
    NotifyFrom(PREGAME_CHILD_TYPE_CHOICE, CHAR_TYPE_NOTIFY_BACK);
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    EXPECT_TRUE(Read<bool>([&] { return FrameIsShown(select); }));
}

// The slot's model takes the appearance of the character's summary: the
// list's short forms too; an unreadable summary is logged and the model
// gets none, as does an appearance of a race beyond the known ones.
TEST_F(UiPregameTest, SlotAppearanceFromTheSummary) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[0] = 0x00345678;
    TArray<uint8_t> record;
    MissionCliSummaryWrite(words, &record);
    const std::vector<uint8_t> v8(record.Ptr(), record.Ptr() + record.Count());
    std::vector<uint8_t> race3 = v8;
    race3[11] |= 0xc0;  // appearance bits 30-31
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t appearance;
        bool logged;
    };
    const Case cases[] = {
        {"record", v8, 0x00345678, false},
        {"eight bytes of appearance", {0x21, 0x43, 0x05, 0x00, 9, 9, 9, 9}, 0x00054321, false},
        {"one zero byte", {0}, 0, false},
        {"unreadable", {8, 0, 1}, 0, true},
        {"race beyond the known ones", race3, 0, false},
    };
    Create(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        AddSlotBytes(u"Iris Vale", c.bytes);
        EXPECT_EQ(c.logged, log.Contains(u"Character summary invalid for 'Iris Vale'"));
        EXPECT_EQ(c.appearance, Read<uint32_t>([] {
                      return PregameSlotModel(PregameSlotCount() - 1)->Appearance();
                  }));
    }
}

// Each named slot gets its own preview, built from the composite data, in
// a row of its own places: every frame runs the composites' work and
// animates each preview, which hands its graphics models to draw; an empty
// slot has none. Without the data the slot keeps an empty preview.
TEST_F(UiPregameTest, EachNamedSlotGetsItsOwnAnimatedPreview) {
    CModelFake models;
    CCpsTextureFake textures;
    CCpsGameFake game;
    // The body hands out one graphics model of the test's own.
    CGrSceneObjects objects;
    CModelFake::File body;
    Run([&] {
        HGrGeoset geoset = objects.Geoset({{0, 0, 0}});
        body.graphics = {objects.Model({HandleFrom(geoset)}, {objects.Material(1)})};
        CpsTestDataLoad(models);
        models.AddFile(CpsPath(CPS_SKELETON_2_FILE), body);
    });
    Create(nullptr);
    const std::vector<uint8_t> appearance = {0, 0, 0x10, 0, 0, 0, 0, 0};  // profession 1
    AddSlotBytes(u"Iris Vale", appearance);
    AddEmptySlot();
    AddSlotBytes(u"Cato Reed", appearance);
    Tick(100);
    Tick(100);
    struct Shown {
        bool model;
        float x;
        size_t animations;
        uint32_t drawn;
    };
    std::vector<Shown> shown;
    Run([&] {
        for (uint32_t i = 0; i < PregameSlotCount(); ++i) {
            const CUiChModel* preview = PregameSlotModel(i);
            const CModelFake::CModel* model = preview ? models.Get(preview->Model()) : nullptr;
            shown.push_back({model != nullptr, model ? model->position.x : -1,
                             model ? model->animations.size() : 0,
                             preview ? preview->FrameModelCount() : 0});
        }
    });
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].model);
    EXPECT_FALSE(shown[1].model) << "an empty slot";
    EXPECT_TRUE(shown[2].model);
    EXPECT_EQ(shown[0].x, shown[2].x) << "every preview stands at the scene's place";
    EXPECT_EQ(shown[0].animations, 2u);
    EXPECT_EQ(shown[2].drawn, 1u);

    Run([] { CompositeDataFree(); });
    CLogCapture log;
    AddSlotBytes(u"Bram Holt", appearance);
    EXPECT_TRUE(log.Contains(u"no model for appearance"));
    EXPECT_TRUE(Read<bool>([] { return PregameSlotModel(3) && !PregameSlotModel(3)->Model(); }));
    Run([&] {
        FrameDestroy(m_pregame);
        CompositeShutdown();
        objects.CloseAll();
    });
}

// Equipment whose files are missing waits; timer 1 polls each second and
// dresses the model once the files are in the archive. A slot cleared
// before the timer fires leaves it an empty list: it only stops.
TEST_F(UiPregameTest, DeferredEquipmentWaitsForItsFiles) {
    // The I/O layer stays up: the harness's event context runs on it.
    m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    Create(nullptr);
    m_record.calls.clear();
    AddSlot(u"Iris Vale", kPregameItem + 1);
    EXPECT_EQ(m_record.calls, (std::vector<std::string>{"request 9001 flags 16"}));
    EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 1u);
    Tick(1100);
    EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 1u) << "still missing";
    m_archive->Put(kPregameItemFile + 1, 0, {1, 2, 3});
    Tick(1100);
    EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 0u);
    EXPECT_EQ(Read<uint32_t>([] { return PregameSlotModel(0)->ItemCount(); }), 1u);

    // Cleared between the timer's start and its firing, by a deletion and
    // by a list reset.
    for (uint32_t clearBy : {CHSELECT_NOTIFY_DELETED, CHSELECT_NOTIFY_LIST_RESET}) {
        SCOPED_TRACE(clearBy);
        AddSlot(u"Cato Reed", kPregameItem + 2);
        EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 1u);
        NotifyFrom(PREGAME_CHILD_SELECT, clearBy, reinterpret_cast<uintptr_t>(u"Cato Reed"));
        EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 0u);
        Tick(1100);
        Tick(1100);
        EXPECT_EQ(Read<uint32_t>([] { return PregameDeferredCount(); }), 0u);
    }
}

// The title music plays once its file is in the archive, asked each second.
TEST_F(UiPregameTest, TitleMusicPlaysOnceItsFileArrives) {
    // The I/O layer stays up: the harness's event context runs on it.
    m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    Create(u"iris@example.com");
    m_record.calls.clear();
    Tick(100);
    Tick(1100);
    EXPECT_TRUE(m_record.calls.empty());
    m_archive->Put(PREGAME_MUSIC_FILE, 0, {1, 2, 3});
    Tick(1100);
    EXPECT_EQ(m_record.calls, (std::vector<std::string>{"play 134812 flags 67"}));
    Tick(1100);
    Tick(1100);
    EXPECT_EQ(m_record.calls.size(), 1u) << "played once";
}

}  // namespace

// The scene follows the preference (message 0x10000142): values 0..2 pick
// chapters 1..3, any other (3 here) chapter 4. A scene whose material set differs
// from the model layer's rebuilds every slot's model under the new set and
// brings the selection back; a scene with the same set keeps the models.
TEST_F(UiPregameTest, SceneFollowsThePreferenceAndRebuildsSlotsOnAMaterialChange) {
    Run([] {
        PrefSetLocalPath(u"/nonexistent/vh-pregame-test/Prefs.ini");
        PrefStartup();
        PrefSetValue(PREF_VALUE_PREGAME_SCENE, 0);
        ModelSetLightingMode(0);
    });
    Create(nullptr);
    AddSlot(u"Iris Vale");
    const auto chapterAndModel = [&] {
        return Read<std::pair<int32_t, CUiChModel*>>(
            [] { return std::make_pair(PregameGetChapter(), PregameSlotModel(0)); });
    };
    const auto [first, model] = chapterAndModel();
    EXPECT_EQ(first, 0);
    ASSERT_NE(model, nullptr);
    Run([] { PrefSetValue(PREF_VALUE_PREGAME_SCENE, 1); });
    EXPECT_EQ(chapterAndModel(), std::make_pair(1, model)) << "the same materials: kept";
    Run([] { PrefSetValue(PREF_VALUE_PREGAME_SCENE, 3); });
    const auto [fourth, rebuilt] = chapterAndModel();
    EXPECT_EQ(fourth, 3);
    // The old model went; the selection, brought back, lists the account
    // afresh (the test's selection lists nobody).
    EXPECT_NE(rebuilt, model) << "the alternate materials: the model dropped";
    EXPECT_EQ(Read<uint32_t>([] { return ModelGetLightingMode(); }), 1u);
    LeaveTypeChoice();
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT)) << "the selection is back";
    Run([] { PrefSetValue(PREF_VALUE_PREGAME_SCENE, 2); });
    EXPECT_EQ(chapterAndModel(), std::make_pair(2, rebuilt));
    Run([] {
        ModelSetLightingMode(0);
        PrefReset();
        PrefSetLocalPath(nullptr);
    });
}

// The orbit camera: the springs' targets per mode, the heading drag wrapping
// at pi, the elevation and the distance held within their limits by drag and
// wheel, and neither zoom in the login and the wide creation modes.
TEST_F(UiPregameTest, CameraModesDragAndWheelKeepTheirLimits) {
    Create(nullptr);
    const auto camera = [&] {
        return Read<PregameCameraState>([] {
            PregameCameraState state;
            PregameGetCamera(&state);
            return state;
        });
    };
    // Pointer messages as the frame layer delivers them to the screen.
    const auto deliver = [&](uint32_t msg, const FrameMsgMouse& mouse) {
        Run([&] {
            uintptr_t word = 0;
            const FrameMsgHdr hdr{m_pregame, msg, &word, 0, 0, 0};
            UiPregameProc(&hdr, reinterpret_cast<uintptr_t>(&mouse), 0);
        });
    };
    const auto move = [&](uint32_t held, float x, float y) {
        FrameMsgMouse mouse{};
        mouse.buttons = held;
        mouse.x = x;
        mouse.y = y;
        deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, mouse);
    };
    const auto wheel = [&](float amount) {
        FrameMsgMouse mouse{};
        std::memcpy(&mouse.button, &amount, sizeof(amount));
        deliver(FRAME_MSG_MOUSE_WHEEL, mouse);
    };
    // Selection (from login): a slight pitch, 100 away, facing ahead.
    PregameCameraState c = camera();
    EXPECT_EQ(Read<int32_t>([] { return PregameGetCameraMode(); }), PREGAME_CAM_SELECT);
    EXPECT_FLOAT_EQ(c.pitchTarget, 0.019005800f);
    EXPECT_EQ(c.distanceTarget, 100.0f);
    EXPECT_FLOAT_EQ(c.fovTarget, 1.3089970f);
    EXPECT_EQ(c.yawTarget, 0.0f);

    // Heading: half a turn and a bit lands just past -pi, value and target.
    move(0x4, (3.14159265f + 0.1f) / 0.0013962634f, 0);
    c = camera();
    EXPECT_NEAR(c.yaw, -3.14159265f + 0.1f, 1e-3f);
    EXPECT_EQ(c.yaw, c.yawTarget);
    // Elevation stops at its limits however far the mouse goes.
    move(0x4, 0, -1e6f);
    EXPECT_FLOAT_EQ(camera().pitch, 0.94247788f);
    move(0x4, 0, 1e6f);
    EXPECT_FLOAT_EQ(camera().pitch, -0.24504423f);
    // Zoom by wheel and by drag, held within 85..250.
    wheel(-120.0f);
    EXPECT_FLOAT_EQ(camera().distance, 113.75f);
    wheel(-120.0f * 100);
    EXPECT_EQ(camera().distance, 250.0f);
    move(0x2, 0, -1.0f);
    EXPECT_EQ(camera().distance, 250.0f);
    move(0x2, 0, 1.0f);
    EXPECT_EQ(camera().distance, 85.0f);

    // Close creation: 85 away at 50 degrees, facing ahead.
    Send(PREGAME_MSG_SET_CAMERA_MODE, PREGAME_CAM_CREATE_CLOSE);
    c = camera();
    EXPECT_EQ(c.distanceTarget, 85.0f);
    EXPECT_FLOAT_EQ(c.fovTarget, 0.87266469f);
    EXPECT_EQ(c.yawTarget, 0.0f);
    // Wide creation: heading only.
    Send(PREGAME_MSG_SET_CAMERA_MODE, PREGAME_CAM_CREATE_WIDE);
    c = camera();
    EXPECT_FLOAT_EQ(c.distanceTarget, 120.00001f);
    const float pitch = c.pitch;
    move(0x4, 100, 100);
    wheel(-1200.0f);
    move(0x2, 0, 1.0f);
    c = camera();
    EXPECT_EQ(c.pitch, pitch);
    EXPECT_NE(c.yaw, 0.0f);
    EXPECT_EQ(c.distance, 85.0f) << "no zoom";
    // Login: no input at all.
    Send(PREGAME_MSG_SET_CAMERA_MODE, PREGAME_CAM_LOGIN);
    const float yaw = camera().yaw;
    move(0x4, 100, 100);
    wheel(-1200.0f);
    c = camera();
    EXPECT_EQ(c.yaw, yaw);
    EXPECT_EQ(c.distance, 85.0f);
}

// The focused character is framed by its heights: a model that reports no
// heights is framed as 70 units tall, its look-at offset centred on it or
// raised to keep its top in view.
TEST_F(UiPregameTest, FocusedCharacterFramedByItsHeights) {
    Create(nullptr);
    AddSlot(u"Iris Vale");
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED,
               reinterpret_cast<uintptr_t>(u"Iris Vale"));
    const PregameCameraState c = Read<PregameCameraState>([] {
        PregameCameraState state;
        PregameGetCamera(&state);
        return state;
    });
    EXPECT_EQ(c.modelHeight, 70.0f);
    EXPECT_EQ(c.lookOffsetTarget.x, 0.0f);
    EXPECT_GE(c.lookOffsetTarget.y, 35.0f);
    EXPECT_LE(c.lookOffsetTarget.y, 70.0f);
}

// A list reset drops the focused preview: the scene lets it go first.
TEST_F(UiPregameTest, ListResetTakesTheFocusOffTheScene) {
    Create(nullptr);
    AddSlot(u"Iris Vale");
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_SELECTED,
               reinterpret_cast<uintptr_t>(u"Iris Vale"));
    EXPECT_NE(Read<CUiChModel*>([] { return PregameGetScene()->FocusModel(); }), nullptr);
    NotifyFrom(PREGAME_CHILD_SELECT, CHSELECT_NOTIFY_LIST_RESET);
    EXPECT_EQ(Read<CUiChModel*>([] { return PregameGetScene()->FocusModel(); }), nullptr);
}

// Outside the world nothing else moves the model clock: the screen moves it
// by each frame's time, so previews that waited for their textures fade in
// (a still clock left them at opacity 0, never drawn). Once the screen is
// gone the clock stands again.
TEST_F(UiPregameTest, TheModelClockMovesWithTheScreensFrames) {
    Create(nullptr);
    Tick(100);
    const uint32_t before = Read<uint32_t>([] { return ModelClock(); });
    for (int frame = 0; frame < 3; ++frame)
        Tick(100);
    const uint32_t after = Read<uint32_t>([] { return ModelClock(); });
    // Ticks of 10 microseconds: the frames' time, at most the 0.3 s that
    // passed (the frame layer smooths each frame's elapsed time).
    EXPECT_GT(after - before, 0u);
    EXPECT_LE(after - before, 3u * 10000u);
    Run([this] { FrameDestroy(m_pregame); });
    Tick(100);
    Tick(100);
    EXPECT_EQ(Read<uint32_t>([] { return ModelClock(); }), after);
}
