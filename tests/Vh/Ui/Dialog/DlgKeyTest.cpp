// The key binding page and its capture field on the controls' harness with
// the preferences on a scratch file: assigning a key bound elsewhere moves
// it, unbinding shows the unbound text, undo restores the opening table, the
// defaults and undo buttons follow the table, and the capture rules
// (Backspace, Escape, Enter and Tab with and without text, key 116).
#include "Vh/Ui/Dialog/Dlg.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// SetUp starts the preferences and the parent but not the page, so a test can read the key table
// first and then call Open. The helpers go through Run for each access. Child and List look frames
// up by code on the current page, Press and Click act as the player, and Listed, Binding and
// Stored read back what the page shows and what the preferences hold.
class DlgKeyPage : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        // Short texts make the binding line easy to check. Text 164 takes a command's name in
        // %str1%, so an unbound key reads "bound to nothing", with the unbound text filled in.
        StringFiles().Put(100,
                          TextStringFile({{DLG_KEY_TEXT_NO_KEY, TextRecordPlain(u"none")},
                                          {164, TextRecordPlain(u"bound to %str1%")},
                                          {DLG_KEY_TEXT_UNBOUND, TextRecordPlain(u"nothing")}}));
        char pattern[] = "/tmp/vhdlgkeyXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        Run([this] {
            // Set ahead of the startup, so the table starts from the scratch file and a test can
            // count on the default bindings.
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            PrefReset();
            // Done before the folder is removed, so nothing refers to the deleted file.
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    void Open() {
        Run([&] {
            page = FrameCreate(parent, 0, 3, DlgKeyProc, 0, u"Keys");
            const float offset[2] = {0, 0}, size[2] = {900, 700};
            FrameSetRect(page, offset, size);
        });
        Tick(16);
    }
    FrameId Child(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(page, code); });
        return id;
    }
    // The selectable list is the page inside the scrolling view, not the view itself, so the code
    // alone would give the wrong frame.
    FrameId List(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = CtlViewGetPage(FrameGetChild(page, code)); });
        return id;
    }
    void SelectCommand(uint32_t command) {
        const FrameId list = List(DLG_KEY_CHILD_COMMANDS);
        Run([&] { CtlFrameListSelectItem(list, command); });
    }
    // The keys listed for the selected command.
    std::vector<uint32_t> Listed() {
        // Items are identified by key code. Trying each code below DLG_KEYS gives the listed keys
        // in ascending order, whatever order the list shows them in.
        std::vector<uint32_t> out;
        const FrameId list = List(DLG_KEY_CHILD_KEYS);
        Run([&] {
            for (uint32_t k = 0; k < DLG_KEYS; ++k)
                if (CtlFrameListGetItemFrameId(list, k))
                    out.push_back(k);
        });
        return out;
    }
    // The key pressed and released with the frame holding the key focus.
    void Press(FrameId frame, uint32_t key) {
        // The focus is set first because the key goes to the frame that holds it. The tick
        // afterwards lets the page react before the caller checks.
        Run([&] { FrameSetKeyFocus(frame); });
        Key(key);
        Tick(16);
    }
    void Click(uint32_t code) {
        const FrameId button = Child(code);
        Run([&] { CtlBtnPress(button); });
    }
    bool Enabled(uint32_t code) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(page, code)); });
        return enabled;
    }
    std::string Binding() {
        std::string out;
        Run([&] {
            out = Narrow(CtlTextGetDecodedText(FrameGetChild(page, DLG_KEY_CHILD_BINDING)));
        });
        return out;
    }
    // A copy of the stored table: the index is the key, the value the command bound to it. It has
    // to be a copy because the tests compare tables from before and after a change.
    static std::vector<uint32_t> Stored() {
        std::vector<uint32_t> out;
        CGameThread::Run([&] {
            const uint32_t* keys = PrefGetKeys();
            out.assign(keys, keys + DLG_KEYS);
        });
        return out;
    }
    // A key the defaults bind to a command, and that command.
    static void DefaultBinding(uint32_t* key, uint32_t* command) {
        // Takes the first key from 44 up that is bound to a real command. CONST_KEY_FIRST is
        // passed over because the assigning test gives the key to that command and needs a
        // different one as the former owner.
        const uint32_t* map = ConstKeyGetDefaultMap();
        // A plain key (past the modifiers, Escape, the editing keys and F1..F12).
        for (uint32_t k = 44; k < DLG_KEY_UNKNOWN; ++k)
            if (map[k] >= CONST_KEY_FIRST && map[k] < CONST_KEY_TERM && map[k] != CONST_KEY_FIRST) {
                *key = k;
                *command = map[k];
                return;
            }
        // FAIL returns from this function alone, which must therefore be void. That is why the
        // results go out through pointers.
        FAIL() << "the defaults bind no key";
    }

    std::filesystem::path m_folder;
    FrameId parent = 0;
    FrameId page = 0;
};

TEST_F(DlgKeyPage, AssigningAKeyBoundElsewhereMovesItAndUndoRestoresTheOpeningTable) {
    uint32_t key = 0, other = 0;
    DefaultBinding(&key, &other);
    // Read before Open, so it is independent of whatever the page keeps for its undo.
    const std::vector<uint32_t> opening = Stored();
    Open();
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS)) << "the table is the default one";
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_UNDO)) << "and the opening one";
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN)) << "no key yet";
    EXPECT_EQ(Binding(), "none");

    SelectCommand(CONST_KEY_FIRST);
    Press(Child(DLG_KEY_CHILD_CAPTURE), key);
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_ASSIGN));
    Click(DLG_KEY_CHILD_ASSIGN);
    // The table holds one command per key, so storing the new command replaces the old one. That
    // is how the key moves without a separate unbinding.
    EXPECT_EQ(Stored()[key], CONST_KEY_FIRST) << "stored at once";
    const std::vector<uint32_t> listed = Listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end());
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_UNDO));
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN)) << "the capture was emptied";
    // Starts at a value that cannot pass the check, in case the read does not happen.
    uint32_t length = 99;
    Run([&] { length = CtlEditGetTextLength(FrameGetChild(page, DLG_KEY_CHILD_CAPTURE)); });
    EXPECT_EQ(length, 0u);

    SelectCommand(other);
    const std::vector<uint32_t> otherKeys = Listed();
    EXPECT_EQ(std::find(otherKeys.begin(), otherKeys.end(), key), otherKeys.end())
        << "no longer listed for the command it was bound to";

    // A second change, then undo.
    if (!otherKeys.empty()) {
        // If the former command has another key, that one is unbound as well, and undo then has
        // two changes to take back. Otherwise it reverts the assignment alone.
        const FrameId keyList = List(DLG_KEY_CHILD_KEYS);
        Run([&] { CtlFrameListSelectItem(keyList, otherKeys[0]); });
        EXPECT_TRUE(Enabled(DLG_KEY_CHILD_UNBIND));
        Click(DLG_KEY_CHILD_UNBIND);
    }
    Click(DLG_KEY_CHILD_UNDO);
    // The full table is compared, so a change undo missed in any key would show.
    EXPECT_EQ(Stored(), opening) << "the table of the page's opening, stored";
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_UNDO));
    // The defaults button goes off too, because the opening table was the default one.
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS));
}

TEST_F(DlgKeyPage, UnbindingWritesTheKeysOwnCodeAndTheBindingLineSaysUnbound) {
    uint32_t key = 0, command = 0;
    DefaultBinding(&key, &command);
    Open();
    SelectCommand(command);
    const FrameId keyList = List(DLG_KEY_CHILD_KEYS);
    Run([&] { CtlFrameListSelectItem(keyList, key); });
    ASSERT_TRUE(Enabled(DLG_KEY_CHILD_UNBIND));
    Click(DLG_KEY_CHILD_UNBIND);
    // An unbound key is stored as its own code, not as zero.
    EXPECT_EQ(Stored()[key], key);
    // The unbound key has left the list, so nothing is selected to unbind.
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_UNBIND));
    const std::vector<uint32_t> listed = Listed();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), key), listed.end());
    // Capturing a key looks up its binding, which is now the unbound text.
    Press(Child(DLG_KEY_CHILD_CAPTURE), key);
    EXPECT_EQ(Binding(), "bound to nothing");
    Click(DLG_KEY_CHILD_DEFAULTS);
    EXPECT_EQ(Stored()[key], command) << "defaults repair it";
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS));
}

// The capture field alone under the recording parent.
TEST_F(DlgKeyPage, CaptureRulesForBackspaceEscapeEnterTabAndTheUnknownKey) {
    FrameId field = 0;
    // Created directly under the harness's parent instead of the page, so its notifications end up
    // in the harness's records. Its code 8 is the first number in them.
    Run([&] { field = FrameCreate(parent, 0, 8, DlgKeyCaptureProc, 0, u"Capture"); });
    // Discards what the creation recorded.
    Records();
    struct Case {
        const char* name;
        const char16_t* text;
        uint32_t key;
        // Expected records: the field's code, the notification 13, then the captured key. Clearing
        // the field sends 4294967295, the largest 32-bit value, in place of a key.
        std::vector<std::string> notified;
        // The length is checked just where this is true. In the other rows it is left open.
        bool emptied;
    };
    // Backspace is 18, Escape 9, Enter 20 and Tab 22. With text in the field Backspace clears it
    // and the other three are left to the edit control; on an empty field all four are captured
    // like ordinary keys. Key 60 is captured even with text present.
    const Case cases[] = {
        {"Backspace with text clears it", u"Q", 18, {"notify 8 13 4294967295"}, true},
        {"Backspace on an empty field is a key", u"", 18, {"notify 8 13 18"}, false},
        {"Escape with text goes to the edit", u"Q", 9, {}, false},
        {"Escape on an empty field is a key", u"", 9, {"notify 8 13 9"}, false},
        {"Enter with text goes to the edit", u"Q", 20, {}, false},
        {"Enter on an empty field is a key", u"", 20, {"notify 8 13 20"}, false},
        {"Tab with text goes to the edit", u"Q", 22, {}, false},
        {"Tab on an empty field is a key", u"", 22, {"notify 8 13 22"}, false},
        {"any other key", u"Q", 60, {"notify 8 13 60"}, false},
        {"the unknown key is never captured", u"", DLG_KEY_UNKNOWN, {}, false},
    };
    for (const Case& c : cases) {
        // Each case sets its own text, so it does not depend on the one before. The records are
        // drained afterwards, so a notification caused by setting the text is not counted as the
        // key's.
        Run([&] { CtlEditSetText(field, c.text); });
        Records();
        Press(field, c.key);
        EXPECT_EQ(Records("notify 8 13"), c.notified) << c.name;
        uint32_t length = 99;
        Run([&] { length = CtlEditGetTextLength(field); });
        if (c.emptied) {
            EXPECT_EQ(length, 0u) << c.name;
        }
    }
    // Typing puts nothing in.
    Run([&] {
        CtlEditSetText(field, u"");
        FrameSetKeyFocus(field);
    });
    // A character event, as opposed to the key events above. The field shows captured keys, so
    // typed characters must leave it empty.
    Char(u'x');
    Tick(16);
    uint32_t length = 99;
    Run([&] { length = CtlEditGetTextLength(field); });
    EXPECT_EQ(length, 0u);
}

}  // namespace
