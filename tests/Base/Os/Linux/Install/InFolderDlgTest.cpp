// The folder chooser's window under SDL's dummy video driver: a made-up
// tree in a throw-away home, navigated with scripted keys and pointer
// presses; "OK" refusing folders that cannot be used; the modal chooser
// ending with a folder, or with nothing when cancelled.
#include "Base/Os/InFolderDlg.h"

#include "Base/Os/Install.h"
#include "Base/Rtl/Str.h"
#include "tests/Base/Os/Linux/Install/InFolderFixture.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/Narrow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Clear(CInFolderDlg& dialog) {
    while (*dialog.GetLocation())
        DlgTap(dialog, OS_KEY_BACKSPACE);
}

// The design y of a tree row's middle.
int32_t RowY(unsigned row) {
    return 76 + 2 + int32_t(row) * INFOLDER_ROW_HEIGHT + INFOLDER_ROW_HEIGHT / 2;
}

std::vector<std::string> RowNames(CInFolderTreeCtl* tree) {
    std::vector<std::string> names;
    for (unsigned i = 1; i < tree->GetRowCount(); ++i)  // below the top
        names.push_back(Narrow(tree->GetRow(i)->name));
    return names;
}

class InFolderDlgTest : public CInFolderFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no dummy video: " << why;
        CInFolderFixture::SetUp();
        for (const char* name : {"alpha", "beta/one", "beta/two", ".hidden"})
            std::filesystem::create_directories(m_home.Path(std::string("tree/") + name));
        WriteWhole(m_home.Path("tree/gamma"), "a file");
        InFolderSetTreeTop(m_home.Program("tree").c_str());
    }
    void TearDown() override {
        InFolderSetTreeTop(nullptr);
        InFolderSetShownProc(nullptr);
        CInFolderFixture::TearDown();
    }
    CDlgDummyVideo m_video;
    // The system form of a path in the home, as the location box shows it.
    std::string Shown(const std::string& relative) const {
        return m_home.Path(relative).string();
    }
};

}  // namespace

TEST_F(InFolderDlgTest, TheTreeOpensAtTheStartAndSelectingProposesTheFolderWithTheProductName) {
    CInFolderDlg dialog(m_home.Program("tree/beta/two/Verdanthold").c_str(), MAX_PATH);
    ASSERT_TRUE(dialog.HasWindow());
    CInFolderTreeCtl* tree = dialog.GetTree();
    // Opened down to the start's deepest existing folder; hidden folders
    // and files are not listed; the start stays in the location box.
    EXPECT_EQ(RowNames(tree), (std::vector<std::string>{"alpha", "beta", "one", "two"}));
    EXPECT_EQ(Narrow(tree->GetSelected()->name), "two");
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/beta/two/Verdanthold"));
    // The texts come from the installation strings, without mnemonics.
    EXPECT_STREQ(dialog.GetControl(INFOLDER_ID_LOCATION_LABEL)->GetText(), "Location");
    EXPECT_STREQ(dialog.GetControl(INFOLDER_ID_FOLDERS_LABEL)->GetText(), "Folders");
    EXPECT_STREQ(dialog.GetControl(INFOLDER_ID_OK)->GetText(), "OK");
    EXPECT_STREQ(dialog.GetControl(INFOLDER_ID_CANCEL)->GetText(), "Cancel");
    EXPECT_STREQ(SDL_GetWindowTitle(SDL_GetWindowFromID(uint32_t(dialog.GetHandle()))),
                 "Select installation folder");

    // Keys, with the focus moved from the location box to the tree.
    DlgTap(dialog, OS_KEY_TAB);
    ASSERT_TRUE(tree->m_flags & DLG_CTL_FOCUS);
    DlgTap(dialog, OS_KEY_UP);
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/beta/one/Verdanthold"));
    DlgTap(dialog, OS_KEY_LEFT);  // not open: to the parent
    EXPECT_EQ(Narrow(tree->GetSelected()->name), "beta");
    DlgTap(dialog, OS_KEY_LEFT);  // open: closed
    EXPECT_EQ(RowNames(tree), (std::vector<std::string>{"alpha", "beta"}));
    DlgTap(dialog, OS_KEY_RIGHT);
    EXPECT_EQ(RowNames(tree), (std::vector<std::string>{"alpha", "beta", "one", "two"}));
    DlgTap(dialog, OS_KEY_HOME);
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/Verdanthold"));

    // The pointer: a press on a row selects it, one on its box opens it (a
    // folder without subfolders loses the box), a double click toggles.
    DlgClick(dialog, 200, RowY(1));
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/alpha/Verdanthold"));
    DlgClick(dialog, 9 + 4 + INFOLDER_INDENT + 3, RowY(1));
    EXPECT_FALSE(tree->GetRow(1)->hasChildren);
    EXPECT_EQ(tree->GetRowCount(), 5u);
    DlgClick(dialog, 200, RowY(2), true);
    EXPECT_EQ(RowNames(tree), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/beta/Verdanthold"));
    // Below the last row nothing changes.
    DlgClick(dialog, 200, RowY(8));
    EXPECT_EQ(dialog.GetLocation(), Shown("tree/beta/Verdanthold"));

    // Drawn: the focused tree marks the selected row.
    TDlgCapture<CInFolderDlg> capture(m_home.Program("tree/beta/Verdanthold").c_str(), MAX_PATH);
    DlgTap(capture, OS_KEY_TAB);
    capture.Redraw();
    ASSERT_FALSE(capture.shot.empty());
    // "beta" is row 2 at depth 1: its mark starts right of the box.
    const uint8_t* mark = capture.At(9 + 4 + INFOLDER_INDENT + 9 + 3, RowY(2));
    EXPECT_EQ(mark[0], 0xD7);
    EXPECT_EQ(mark[1], 0x75);
    EXPECT_EQ(mark[2], 0x38);
}

TEST_F(InFolderDlgTest, OkRefusesAFolderItCannotUseAndStaysOpen) {
    struct Case {
        std::string location;
        uint64_t free;
        std::string message;  // start of the refusal
    };
    const std::string notFound =
        "Invalid folder name|Invalid folder name The system cannot find the path specified. (3)";
    std::vector<Case> cases = {
        {"", 100000000000ull, notFound},
        {"/sys/vh-chooser-test", 100000000000ull,
         "Invalid folder name|Error: unable to create folder. "},
        {Shown("tree/gamma/Verdanthold"), 100000000000ull, notFound},  // a file in the way
        {Shown("tree/alpha/Verdanthold"), 3599999999ull,
         "Invalid folder name|The location you've chosen"},
        {std::string(300, 'x'), 100000000000ull,
         "Invalid folder name|Error: unable to create folder. "},
    };
    if (geteuid() != 0) {
        std::filesystem::create_directories(m_home.Path("tree/locked"));
        chmod(m_home.Path("tree/locked").c_str(), 0555);
        cases.push_back({Shown("tree/locked"), 100000000000ull,
                         "Invalid folder name|Error: unable to create folder. "});
    }
    const std::set<std::string> before = m_home.Snapshot({"reg-", "run"});
    for (const Case& c : cases) {
        CInFolderDlg dialog(m_home.Program("tree").c_str(), MAX_PATH);
        s_free = c.free;
        s_messages.clear();
        Clear(dialog);
        DlgType(dialog, c.location);
        DlgTap(dialog, OS_KEY_ENTER);  // the default button, from the location box
        EXPECT_FALSE(dialog.IsDone()) << c.location;
        EXPECT_TRUE(dialog.HasWindow());
        ASSERT_EQ(s_messages.size(), 1u) << c.location;
        EXPECT_EQ(s_messages[0].rfind(c.message, 0), 0u) << s_messages[0];
        EXPECT_EQ(m_home.Snapshot({"reg-", "run"}), before) << c.location;
    }
}

TEST_F(InFolderDlgTest, OkWithAUsableFolderEndsWithItsAbsoluteForm) {
    CInFolderDlg dialog(m_home.Program("tree").c_str(), MAX_PATH);
    const std::set<std::string> before = m_home.Snapshot({"reg-", "run"});
    Clear(dialog);
    DlgType(dialog, "~/games/../games/vh");
    DlgClick(dialog, 400, 15);  // "OK"
    EXPECT_TRUE(s_messages.empty()) << s_messages[0];
    EXPECT_TRUE(dialog.IsDone());
    EXPECT_TRUE(dialog.IsAccepted());
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_EQ(Narrow(dialog.GetChosen()), Narrow(m_home.Program("home/games/vh").c_str()));
    // The check made the folders only to test them.
    EXPECT_EQ(m_home.Snapshot({"reg-", "run"}), before);

    // While a refusal is shown the dialog takes no input: "OK" pressed
    // again from inside the message box does not check a second time.
    static CInFolderDlg* s_reentered;
    CInFolderDlg again(m_home.Program("tree/gamma/Verdanthold").c_str(), MAX_PATH);
    s_reentered = &again;
    InstallSetMessageProc([](const char* caption, const char* text) {
        RecordMessage(caption, text);
        DlgTap(*s_reentered, OS_KEY_ENTER);
    });
    s_messages.clear();
    DlgTap(again, OS_KEY_ENTER);
    EXPECT_EQ(s_messages.size(), 1u);
    EXPECT_FALSE(again.IsDone());
    InstallSetMessageProc(RecordMessage);

    // A caller's buffer too small for the folder: refused.
    s_messages.clear();
    CInFolderDlg small(m_home.Program("tree").c_str(), 8);
    DlgTap(small, OS_KEY_ENTER);
    EXPECT_FALSE(small.IsDone());
    EXPECT_EQ(s_messages.size(), 1u);
}

namespace {

// Scripted input for the modal chooser: queued before its loop runs.
std::vector<SDL_Scancode> s_keys;
bool s_closeWindow;

void PushKeys(uintptr_t window) {
    for (SDL_Scancode code : s_keys) {
        for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
            SDL_Event event{};
            event.type = type;
            event.key.windowID = uint32_t(window);
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = code;
            event.key.keysym.sym = SDL_GetKeyFromScancode(code);
            SDL_PushEvent(&event);
        }
    }
    if (s_closeWindow) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = uint32_t(window);
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&close);
    }
}

}  // namespace

TEST_F(InFolderDlgTest, ChooseReturnsThePickedFolderOrNothingWhenCancelled) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    InFolderSetShownProc(PushKeys);
    struct Case {
        std::vector<SDL_Scancode> keys;
        bool close;
        bool chosen;
        std::string folder;
    };
    const std::string start = Narrow(m_home.Program("tree").c_str());
    const Case cases[] = {
        // To the tree, down to "alpha", Enter: "OK".
        {{SDL_SCANCODE_TAB, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN},
         false,
         true,
         Narrow(m_home.Program("tree/alpha/Verdanthold").c_str())},
        {{SDL_SCANCODE_TAB, SDL_SCANCODE_DOWN, SDL_SCANCODE_ESCAPE}, false, false, start},
        {{SDL_SCANCODE_TAB, SDL_SCANCODE_DOWN}, true, false, start},
    };
    for (const Case& c : cases) {
        s_keys = c.keys;
        s_closeWindow = c.close;
        char16_t folder[MAX_PATH];
        StrCopy(folder, m_home.Program("tree").c_str(), MAX_PATH);
        EXPECT_EQ(InFolderChoose(MAX_PATH, folder), c.chosen);
        EXPECT_EQ(Narrow(folder), c.folder);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    EXPECT_TRUE(s_messages.empty());
}
