// The character selection screen on the frame harness under a recording
// parent that stands for the pre-game screen, with the network client's
// session filled by the test and its requests recorded: the list in its
// stored order, the buttons by selection and slots, the paid rename
// button's opacity, the selector's picks, play and delete with their
// replies and cancels, the dialogs the buttons and play status 107 open,
// and plays of characters the list no longer holds.
#include "Vh/Ui/Char/UiChSelect.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChSelector.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChSelectParentCode = 78;

std::vector<std::string>* s_chSelectNotes = nullptr;
std::vector<std::string>* s_chSelectRequests = nullptr;
ChSelectPlay s_chSelectPlayed{};

std::string ChSelectNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return text ? out : "-";
}

// One line per notification the pre-game screen would act on.
std::string ChSelectDescribe(uint32_t id, uintptr_t p1) {
    switch (id) {
        case CHSELECT_NOTIFY_SLOT: {
            const auto* slot = reinterpret_cast<const ChSelectSlot*>(p1);
            return "slot " +
                   (slot->record ? ChSelectNarrow(slot->record->name) : std::string("-")) +
                   (slot->record && !slot->model ? " without model" : "");
        }
        case CHSELECT_NOTIFY_CREATE:
            return "create " + std::to_string(p1);
        case CHSELECT_NOTIFY_LIST_RESET:
            return "reset";
        case CHSELECT_NOTIFY_DELETED:
            return "deleted " + ChSelectNarrow(reinterpret_cast<const char16_t*>(p1));
        case CHSELECT_NOTIFY_SELECTED:
            return "selected " +
                   (p1 ? ChSelectNarrow(reinterpret_cast<const char16_t*>(p1)) : std::string("-"));
        case CHSELECT_NOTIFY_PLAY:
            s_chSelectPlayed = *reinterpret_cast<const ChSelectPlay*>(p1);
            return "play " + ChSelectNarrow(s_chSelectPlayed.name);
        default:
            return "notify " + std::to_string(id);
    }
}

class UiChSelectTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_chSelectNotes = &m_notes;
        s_chSelectRequests = &m_requests;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->childCode == PREGAME_SELECT_CODE && notify->notifyId >= 7)
                    s_chSelectNotes->push_back(
                        ChSelectDescribe(notify->notifyId, notify->notifyData));
            }
            return 0;
        };
        static const UiChSelectHost host = {
            [](const char16_t* name) {
                s_chSelectRequests->push_back("play " + ChSelectNarrow(name));
            },
            [](const char16_t* name) {
                s_chSelectRequests->push_back("delete " + ChSelectNarrow(name));
            },
            [](uint32_t kind) { s_chSelectRequests->push_back("cancel " + std::to_string(kind)); },
        };
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-ui-chselect-test/Prefs.ini");
            PrefStartup();
            UiChSelectSetHost(&host);
            GcSession().characters.SetCount(0);
            GcSession().content.SetCount(0);
            std::memset(GcSession().characterName, 0, sizeof(GcSession().characterName));
            m_parent = FrameCreate(FrameRootId(), 0, kChSelectParentCode, CFrameLog::ClassA(), 0,
                                   u"Pregame");
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            UiChSelectSetHost(nullptr);
            GcSession().characters.SetCount(0);
            GcSession().content.SetCount(0);
            std::memset(GcSession().characterName, 0, sizeof(GcSession().characterName));
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameLog::Reset();
        s_chSelectNotes = nullptr;
        s_chSelectRequests = nullptr;
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }

    static constexpr uint32_t PREGAME_SELECT_CODE = 1;

    // A character of the account (play status: the record's last word).
    void AddCharacter(const char16_t* name, uint32_t playStatus = 0, uint8_t key = 0) {
        Run([&] {
            GcCharacter record{};
            StrCopy(record.name, name, 20);
            record.value = playStatus;
            std::memset(record.key, key, sizeof(record.key));
            GcSession().characters.Add(record);
        });
    }
    void SetContent(uint16_t slots, uint16_t renames) {
        Run([&] {
            GcSession().content.SetCount(0);
            GcSession().content.Add(GcContentEntry{CHSELECT_CONTENT_SLOTS, slots});
            GcSession().content.Add(GcContentEntry{CHSELECT_CONTENT_RENAMES, renames});
        });
    }
    void Hold(const char16_t* name) {
        Run([&] { StrCopy(GcSession().characterName, name, 20); });
    }
    void Create() {
        Run([&] {
            m_select = FrameCreate(m_parent, 128, PREGAME_SELECT_CODE, UiChSelectProc, 0, nullptr);
        });
        ASSERT_NE(m_select, 0u);
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_select, code); });
        return child;
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(m_select, code)); });
        return shown;
    }
    bool Enabled(uint32_t code) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(code ? FrameGetChild(m_select, code) : m_select); });
        return enabled;
    }
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(m_select, code)); });
    }
    void NotifyFrom(uint32_t code, uint32_t id, uintptr_t p1 = 0) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_select, code), id, p1, 0); });
    }
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        // As the network client posts it: to every frame registered.
        Run([&] { EventPost(EventContextGetActive(), nullptr, code, data, bytes); });
        Run([] {});
    }
    void Pick(const char16_t* name, int32_t index, bool activate) {
        const ChSelectorPick pick{name, activate ? 1u : 0u, index};
        NotifyFrom(CHSELECT_CHILD_SELECTOR, CHSELECTOR_NOTIFY_PICK,
                   reinterpret_cast<uintptr_t>(&pick));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> notes;
        notes.swap(m_notes);
        return notes;
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> requests;
        requests.swap(m_requests);
        return requests;
    }

    FrameId m_parent = 0;
    FrameId m_select = 0;
    std::vector<std::string> m_notes;
    std::vector<std::string> m_requests;
};

}  // namespace

// An account without characters goes straight to creation in slot 0; the
// buttons of no selection show.
TEST_F(UiChSelectTest, AccountWithoutCharactersPressesCreate) {
    Create();
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"reset", "slot -", "slot -", "selected -", "create 0"}));
    EXPECT_TRUE(Shown(CHSELECT_CHILD_CREATE_NO_CHAR));
    EXPECT_TRUE(Shown(CHSELECT_CHILD_PLAY_NO_CHAR));
    EXPECT_FALSE(Shown(CHSELECT_CHILD_PLAY));
    EXPECT_FALSE(Enabled(CHSELECT_CHILD_PLAY_NO_CHAR)) << "nothing to play";
}

// The slots follow the stored slot order (sort order 0), each character with
// a model of its own, then the empty slots; the character the server holds
// as selected is selected. A sort order chosen in the sort control is stored
// and lists again. The create buttons are enabled only while a slot is free.
TEST_F(UiChSelectTest, ListInStoredOrderSelectionAndFreeSlots) {
    struct Case {
        const char* name;
        uint16_t extraSlots;
        bool createEnabled;
    };
    for (const Case& c : {Case{"a free slot", 2, true}, Case{"every slot taken", 1, false}}) {
        SCOPED_TRACE(c.name);
        Run([] {
            GcSession().characters.SetCount(0);
            // Slots of Ada, Bob, Cid (name order): 2, 0, 1.
            const char16_t order[] = {char16_t(3 | 1 << 8), 2, 0};
            PrefSetString(PREF_STRING_SLOT_ORDER, order);
        });
        AddCharacter(u"Cid");
        AddCharacter(u"Ada");
        AddCharacter(u"Bob");
        SetContent(c.extraSlots, 0);
        Hold(u"Cid");
        Create();
        std::vector<std::string> want = {"reset", "slot Bob", "slot Cid", "slot Ada"};
        if (c.extraSlots == 2)
            want.emplace_back("slot -");
        want.emplace_back("selected Cid");
        EXPECT_EQ(Take(), want);
        EXPECT_TRUE(Shown(CHSELECT_CHILD_PLAY));
        EXPECT_TRUE(Shown(CHSELECT_CHILD_CREATE));
        EXPECT_FALSE(Shown(CHSELECT_CHILD_CREATE_NO_CHAR));
        EXPECT_EQ(Enabled(CHSELECT_CHILD_CREATE), c.createEnabled);
        EXPECT_EQ(Enabled(CHSELECT_CHILD_CREATE_NO_CHAR), c.createEnabled);
        EXPECT_TRUE(Enabled(CHSELECT_CHILD_PLAY));
        EXPECT_TRUE(Enabled(CHSELECT_CHILD_DELETE)) << "a character is selected";
        int32_t slot = -2;
        Run([&] {
            FrameSendMsg(m_select, CHSELECT_MSG_GET_SELECTED_SLOT, 0,
                         reinterpret_cast<uintptr_t>(&slot));
        });
        EXPECT_EQ(slot, 1) << "Cid's card";
        NotifyFrom(CHSELECT_CHILD_SORT, 7, UI_CH_LIST_SORT_NAME);
        uint32_t stored = 0;
        Run([&] { stored = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER); });
        EXPECT_EQ(stored, uint32_t(UI_CH_LIST_SORT_NAME));
        const std::vector<std::string> byName = Take();
        ASSERT_GE(byName.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(byName.begin() + 1, byName.begin() + 4),
                  (std::vector<std::string>{"slot Ada", "slot Bob", "slot Cid"}));
        Run([this] {
            FrameDestroy(m_select);
            PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 0);
        });
    }
}

// Without an unused paid rename "CharRename" is transparent; new account
// rights with one make it visible and usable at once.
TEST_F(UiChSelectTest, RenameButtonOpacityFollowsPaidRenames) {
    AddCharacter(u"Ada");
    Hold(u"Ada");
    // The renames used in this run count against those bought.
    const auto used = uint16_t(GcApiGetRenamesUsed());
    SetContent(0, used);
    Create();
    Tick(16);
    float opacity = -1;
    Run([&] { opacity = FrameGetOpacity(FrameGetChild(m_select, CHSELECT_CHILD_RENAME)); });
    EXPECT_EQ(opacity, 0.0f);
    SetContent(0, uint16_t(used + 1));
    Run([] { FrameBroadcastMsg(UI_MSG_ACCOUNT_COUNTS, 0, 0); });
    Tick(16);
    Run([&] { opacity = FrameGetOpacity(FrameGetChild(m_select, CHSELECT_CHILD_RENAME)); });
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_TRUE(Enabled(CHSELECT_CHILD_RENAME));
}

// "CharDelete" opens the delete dialog and "CharRename" the paid rename
// over the selected name, a play status of 107 the forced rename instead
// of playing; the screen is disabled while one is open. A rename reported
// by a dialog renames the selection.
TEST_F(UiChSelectTest, ButtonsAndPlayStatusOpenTheDialogs) {
    AddCharacter(u"Ada");
    AddCharacter(u"Bob", CHSELECT_PLAY_STATUS_RENAME);
    SetContent(0, 1);
    Hold(u"Ada");
    Create();
    Take();
    struct Case {
        uint32_t button;
        uint32_t dialog;
    };
    for (const Case& c : {Case{CHSELECT_CHILD_DELETE, CHSELECT_CHILD_DELETE_DIALOG},
                          Case{CHSELECT_CHILD_RENAME, CHSELECT_CHILD_PAID_RENAME_DIALOG}}) {
        SCOPED_TRACE(c.button);
        Press(c.button);
        ASSERT_NE(Child(c.dialog), 0u);
        EXPECT_FALSE(Enabled(0)) << "disabled under the dialog";
        EXPECT_FALSE(Enabled(c.button));
        Run([&] { FrameDestroy(FrameGetChild(m_select, c.dialog)); });
        EXPECT_TRUE(Enabled(0));
    }
    Pick(u"Bob", 1, false);
    Take();
    Press(CHSELECT_CHILD_PLAY);
    EXPECT_TRUE(Requests().empty()) << "not played";
    EXPECT_TRUE(Take().empty());
    EXPECT_NE(Child(CHSELECT_CHILD_RENAME_DIALOG), 0u);
    EXPECT_EQ(Child(CHSELECT_CHILD_ERROR), 0u);
    ChSelectRename names{};
    std::memcpy(names.oldName, u"Bob", 4 * sizeof(char16_t));
    std::memcpy(names.newName, u"Bob Vale", 9 * sizeof(char16_t));
    NotifyFrom(CHSELECT_CHILD_RENAME_DIALOG, 7, reinterpret_cast<uintptr_t>(&names));
    EXPECT_EQ(Take(), (std::vector<std::string>{"notify 14"}));
    Run([this] { FrameDestroy(FrameGetChild(m_select, CHSELECT_CHILD_RENAME_DIALOG)); });
    Run([] { GcSession().characters[1] = GcCharacter{}; });
    Run([] { StrCopy(GcSession().characters[1].name, u"Bob Vale", 20); });
    Press(CHSELECT_CHILD_PLAY);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"play Bob Vale"}));
}

// A pick selects; with the activate flag it presses Play for a character
// and create for an empty slot.
TEST_F(UiChSelectTest, ActivatedPickPressesPlayOrCreate) {
    AddCharacter(u"Ada");
    AddCharacter(u"Bob");
    SetContent(1, 0);  // a third slot, empty
    Hold(u"Ada");
    Create();
    Take();
    Pick(u"Bob", 1, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"selected Bob"}));
    EXPECT_TRUE(Requests().empty());
    Pick(u"Bob", 1, true);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"play Bob"}));
    EXPECT_NE(Child(CHSELECT_CHILD_WAIT_PLAY), 0u);
    const uint32_t cancelled = GC_TRANS_ERROR_CANCELLED;
    Post(GC_NET_CHAR_PLAY, &cancelled, sizeof(cancelled));
    Take();
    Pick(nullptr, 2, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"selected -", "create 2"}));
}

// The character the server holds as selected plays at once; the record
// carries its key, name and the chosen online status (the status list's
// first entry).
TEST_F(UiChSelectTest, HeldCharacterPlaysWithoutARequest) {
    AddCharacter(u"Ada", 0, 0x5a);
    Hold(u"Ada");
    Create();
    Take();
    Press(CHSELECT_CHILD_PLAY);
    EXPECT_EQ(Take(), (std::vector<std::string>{"play Ada"}));
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(s_chSelectPlayed.key[15], 0x5a);
    EXPECT_EQ(s_chSelectPlayed.status, 1u);
}

// Play of another character waits for the play reply: success plays,
// cancel only enables the screen again, an error shows the box. A play
// status other than 0 shows its own box without a request.
TEST_F(UiChSelectTest, PlayReplies) {
    AddCharacter(u"Ada");
    AddCharacter(u"Bob");
    AddCharacter(u"Zed", 7);
    Hold(u"Ada");
    Create();
    struct Case {
        const char* name;
        uint32_t error;
        std::vector<std::string> notes;
        bool box;
    };
    const Case cases[] = {
        {"success", GC_TRANS_ERROR_NONE, {"play Bob"}, false},
        {"cancelled", GC_TRANS_ERROR_CANCELLED, {}, false},
        {"refused", 8, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pick(u"Bob", 1, false);
        Take();
        Press(CHSELECT_CHILD_PLAY);
        EXPECT_EQ(Requests(), (std::vector<std::string>{"play Bob"}));
        EXPECT_FALSE(Enabled(0)) << "disabled while the request runs";
        GcPlayResult result{};
        result.error = c.error;
        Post(GC_NET_CHAR_PLAY, &result, sizeof(result));
        EXPECT_EQ(Child(CHSELECT_CHILD_WAIT_PLAY), 0u);
        EXPECT_TRUE(Enabled(0));
        EXPECT_EQ(Take(), c.notes);
        EXPECT_EQ(Child(CHSELECT_CHILD_ERROR) != 0, c.box);
        Run([this] {
            if (const FrameId box = FrameGetChild(m_select, CHSELECT_CHILD_ERROR))
                FrameDestroy(box);
        });
    }
    Pick(u"Zed", 2, false);
    Press(CHSELECT_CHILD_PLAY);
    EXPECT_TRUE(Requests().empty());
    EXPECT_NE(Child(CHSELECT_CHILD_ERROR), 0u) << "play status 7";
}

// The delete dialog's confirmation sends the request behind its wait box;
// the reply deletes (the last character then asks for creation in slot 0),
// cancels or shows the box. The wait boxes cancel their own transaction
// kinds.
TEST_F(UiChSelectTest, DeleteRepliesAndCancels) {
    AddCharacter(u"Ada");
    Hold(u"Ada");
    Create();
    Take();
    // The delete dialog stands open: its confirmations carry the name.
    Run([&] { FrameCreate(m_select, 48, CHSELECT_CHILD_DELETE_DIALOG, FrameDefProc, 0, nullptr); });
    const auto confirm = [&] {
        NotifyFrom(CHSELECT_CHILD_DELETE_DIALOG, 7, reinterpret_cast<uintptr_t>(u"Ada"));
    };
    for (uint32_t error : {GC_TRANS_ERROR_CANCELLED, uint32_t(GC_TRANS_ERROR_LOST)}) {
        SCOPED_TRACE(error);
        confirm();
        EXPECT_EQ(Requests(), (std::vector<std::string>{"delete Ada"}));
        EXPECT_FALSE(Enabled(0));
        const GcCharNameResult result{error, u"Ada"};
        Post(GC_NET_CHAR_DELETE, &result, sizeof(result));
        EXPECT_TRUE(Enabled(0));
        EXPECT_EQ(Child(CHSELECT_CHILD_WAIT_DELETE), 0u);
        EXPECT_EQ(Child(CHSELECT_CHILD_ERROR) != 0, error != GC_TRANS_ERROR_CANCELLED);
        EXPECT_TRUE(Take().empty());
    }
    confirm();
    NotifyFrom(CHSELECT_CHILD_WAIT_DELETE, 8);
    Run([this] { FrameCreate(m_select, 0, CHSELECT_CHILD_WAIT_PLAY, FrameDefProc, 0, nullptr); });
    NotifyFrom(CHSELECT_CHILD_WAIT_PLAY, 8);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"delete Ada", "cancel 12", "cancel 17"}));
    // A success that names no character deletes nothing: the list is shown
    // again, with a line.
    {
        confirm();
        Requests();
        CLogCapture log;
        const GcCharNameResult nameless{GC_TRANS_ERROR_NONE, u""};
        Post(GC_NET_CHAR_DELETE, &nameless, sizeof(nameless));
        const std::vector<std::string> notes = Take();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "reset");
        EXPECT_TRUE(log.Contains(u"names no character"));
        confirm();
    }
    // The server removed the record with its reply.
    Run([] { GcSession().characters.SetCount(0); });
    const GcCharNameResult deleted{GC_TRANS_ERROR_NONE, u"Ada"};
    Post(GC_NET_CHAR_DELETE, &deleted, sizeof(deleted));
    const std::vector<std::string> notes = Take();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0], "deleted Ada");
    EXPECT_EQ(notes[1], "create 0") << "the last character is gone";
    EXPECT_TRUE(Shown(CHSELECT_CHILD_CREATE_NO_CHAR));
}

// A character the list no longer holds under its name, or holds with a
// status word that makes it unplayable, is never played: the list is shown
// again and the play reply's box tells the player.
TEST_F(UiChSelectTest, PlayOfACharacterNoLongerListedRefreshes) {
    struct Case {
        const char* name;
        bool held;  // played at once, else after the play reply
        bool removed;
    };
    for (const Case& c :
         {Case{"gone before the reply", false, true}, Case{"held but deleted", true, false}}) {
        SCOPED_TRACE(c.name);
        Run([] { GcSession().characters.SetCount(0); });
        AddCharacter(u"Ada");
        AddCharacter(u"Bob");
        Hold(c.held ? u"Bob" : u"Ada");
        Create();
        Pick(u"Bob", 1, false);
        Take();
        CLogCapture log;
        if (c.held) {
            Run([] { GcSession().characters[1].status = 3600; });
            Press(CHSELECT_CHILD_PLAY);
        } else {
            Press(CHSELECT_CHILD_PLAY);
            Run([] { GcSession().characters.SetCount(1); });
            const GcPlayResult result{};
            Post(GC_NET_CHAR_PLAY, &result, sizeof(result));
        }
        const std::vector<std::string> notes = Take();
        for (const std::string& note : notes)
            EXPECT_EQ(note.rfind("play", 0), std::string::npos) << note;
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], "reset");
        EXPECT_NE(Child(CHSELECT_CHILD_ERROR), 0u);
        EXPECT_TRUE(log.Contains(u"no longer in the character list"));
        Requests();
        Run([this] { FrameDestroy(m_select); });
    }
}
