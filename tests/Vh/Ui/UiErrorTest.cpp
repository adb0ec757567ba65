// Error texts and boxes: every net code and kind of the tables as one golden
// of coded texts (unknown codes, kinds and territories, a hidden account
// name, short records and addresses included), and the boxes on the
// controls' harness: their button rows and notifications, the yes/no box
// and the update box's restart through the OS layer's spawn seam.
#include "Vh/Ui/UiError.h"

#include "Base/Os/Io.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgAuth.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The preferences started (for the hidden account name), restored after.
class UiErrorTexts : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([] {
            PrefSetLocalPath(u"/nonexistent/vh-ui-error-test/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // "text shown=CODE [log lines]" of a record of a kind.
    static std::string Line(uint32_t kind, const void* record, uint32_t bytes) {
        CLogCapture log;
        uint32_t code = 0;
        TextBuffer text;
        UiErrorGetText(kind, record, bytes, &code, &text);
        std::string line = CodedToText(text.Ptr()) + " shown=" + std::to_string(code);
        for (const std::u16string& logged : log.DrainText())
            line += " [" + std::string(logged.begin(), logged.end()) + "]";
        return line;
    }
    static std::string Words(uint32_t kind, std::vector<uint32_t> words) {
        return Line(kind, words.data(), uint32_t(words.size() * 4));
    }
    static void Table(std::string* out);
    static void ThreeDigits();
};

IoAddress UiErrorAddress(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t port) {
    IoAddress address{};
    address.family = 2;
    address.port = uint16_t((port >> 8) | (port << 8));
    const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    std::memcpy(&address.address, bytes, 4);
    return address;
}

TEST_F(UiErrorTexts, EveryCodeKindAndTerritoryAsOneTable) {
    std::string trace;
    Run([&] { Table(&trace); });
    GoldenCompare(GoldenPath("tests/Vh/Ui/Golden", "UiErrorTexts"), trace);
}

void UiErrorTexts::Table(std::string* out) {
    std::string& trace = *out;
    auto add = [&](const std::string& name, const std::string& line) {
        trace += name + ": " + line + "\n";
    };
    // The codes' own texts, each once, and codes the table does not list.
    for (uint32_t code :
         {3u,   5u,   6u,   7u,   9u,   11u,  12u,  17u,  26u,  34u,  35u,  41u,        43u,
          44u,  45u,  47u,  49u,  58u,  93u,  94u,  95u,  102u, 103u, 104u, 105u,       107u,
          116u, 119u, 120u, 121u, 122u, 125u, 126u, 128u, 133u, 140u, 141u, 164u,       165u,
          167u, 180u, 181u, 186u, 207u, 223u, 241u, 247u, 253u, 0u,   999u, 0xffffffffu})
        add("code " + std::to_string(code), Words(22, {code}));

    // Logins: names (shown and hidden), territories, suspensions, the
    // portal's diagnostic and the server's address.
    GcLoginResult login{};
    std::memcpy(login.accountName, u"ann@example.com", 32);
    login.error = 21;
    add("login 21", Line(GC_NET_LOGIN, &login, sizeof(login)));
    PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 1);
    add("login 21 hidden", Line(GC_NET_LOGIN, &login, sizeof(login)));
    login.error = 244;
    add("login 244 hidden", Line(GC_NET_LOGIN, &login, sizeof(login)));
    PrefSetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0);
    for (uint32_t code : {18u, 32u, 128u, 224u, 225u, 226u, 227u, 249u, 250u, 252u, 3u}) {
        login.error = code;
        add("login " + std::to_string(code), Line(GC_NET_LOGIN, &login, sizeof(login)));
    }
    login.error = 8;
    for (uint32_t territory : {0u, 5u, 6u, uint32_t(TERRITORY_INTERNATIONAL), 7u}) {
        login.accountTerritory = territory;
        add("login 8 territory " + std::to_string(int32_t(territory)),
            Line(GC_NET_LOGIN, &login, sizeof(login)));
    }
    login.serverAddress = UiErrorAddress(10, 1, 2, 3, 6112);
    login.accountTerritory = 2;
    add("login 8 with its server", Line(GC_NET_LOGIN, &login, sizeof(login)));
    login.serverAddress = IoAddress{};
    login.error = 45;
    const uint32_t suspensions[][2] = {{0, 7},       {61, 7},      {60, 1},  {525540, 16},
                                       {525600, 16}, {525600, 99}, {61, 99}, {61, 25},
                                       {61, 29},     {525600, 30}, {120, 28}};
    for (const auto& s : suspensions) {
        login.value1 = s[0];
        login.value2 = s[1];
        add("login 45 minutes " + std::to_string(s[0]) + " kind " + std::to_string(s[1]),
            Line(GC_NET_LOGIN, &login, sizeof(login)));
    }
    login.error = 3;
    const uint16_t diagnostic[4] = {42, 7, 9, 0xffff};
    std::memcpy(login.portalError, diagnostic, sizeof(diagnostic));
    add("login 3 with the portal's words", Line(GC_NET_LOGIN, &login, sizeof(login)));
    login.error = 21;
    add("login 21 record of one word", Line(GC_NET_LOGIN, &login, 4));
    add("login 21 no record", Line(GC_NET_LOGIN, nullptr, 0));

    // Names of the name and rename kinds.
    GcNameResult name{};
    std::memcpy(name.name, u"Vera", 10);
    name.error = 22;
    add("kind 13 code 22", Line(13, &name, sizeof(name)));
    name.error = 67;
    add("kind 18 code 67", Line(GC_NET_RESET_PASSWORD, &name, sizeof(name)));
    for (uint32_t code : {21u, 68u, 5u}) {
        name.error = code;
        add("kind 18 code " + std::to_string(code),
            Line(GC_NET_RESET_PASSWORD, &name, sizeof(name)));
    }
    GcChangeNameResult change{};
    std::memcpy(change.newName, u"Ivo", 8);
    for (uint32_t code : {22u, 70u, 9u}) {
        change.error = code;
        add("kind 16 code " + std::to_string(code),
            Line(GC_NET_CHANGE_NAME, &change, sizeof(change)));
    }
    // A name that fills its field: copied with a terminator of its own.
    GcRenameResult rename{};
    for (char16_t& ch : rename.newName)
        ch = u'x';
    for (uint32_t code : {25u, 29u, 31u, 232u, 235u}) {
        rename.error = code;
        add("kind 37 code " + std::to_string(code),
            Line(GC_NET_CHAR_RENAME, &rename, sizeof(rename)));
        add("kind 203 code " + std::to_string(code),
            Line(GC_NET_CHAR_PAID_RENAME, &rename, sizeof(rename)));
    }

    // Map connections: the flag and the server's address.
    GcMapConnectResult map{};
    map.error = 19;
    add("map 19", Line(GC_NET_MAP_CONNECT, &map, sizeof(map)));
    map.value6 = 1;
    add("map 19 flagged", Line(GC_NET_MAP_CONNECT, &map, sizeof(map)));
    map.error = 33;
    map.address = UiErrorAddress(192, 168, 0, 9, 9112);
    add("map 33 with its server", Line(GC_NET_MAP_CONNECT, &map, sizeof(map)));
    map.error = 7;
    add("map 7 with its server", Line(GC_NET_MAP_CONNECT, &map, sizeof(map)));
    add("map 7 short of its address",
        Line(GC_NET_MAP_CONNECT, &map, uint32_t(offsetof(GcMapConnectResult, address) + 4)));

    // The payment provider's sub-codes.
    const uint32_t payments[][3] = {{55, 173, 0},    {55, 174, 0},    {59, 175, 1001},
                                    {59, 175, 1008}, {59, 179, 1009}, {59, 175, 1050},
                                    {59, 179, 1346}, {59, 175, 1347}, {55, 12, 0}};
    for (const auto& p : payments)
        add("payment " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "/" +
                std::to_string(p[2]),
            Words(p[0], {p[1], p[2]}));
}

// The box texts: the code behind the text, "%03d".
TEST_F(UiErrorTexts, TheCodeIsShownWithThreeDigits) {
    Run([] { ThreeDigits(); });
}

void UiErrorTexts::ThreeDigits() {
    TextBuffer text;
    TextBuffer shown;
    UiErrorWithCode(UiErrorGetCodeText(5, &text), 5, &shown);
    EXPECT_EQ(CodedToText(shown.Ptr()), "1240(10=[1258],8=\"005\")");
    UiErrorWithCode(text.Ptr(), 1751050, &shown);
    EXPECT_EQ(CodedToText(shown.Ptr()), "1240(10=[1258],8=\"1751050\")");
}

// A recording parent with boxes under it; the spawn seam and the system's
// quit recorded.
class UiErrorBoxes : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        // Text 1262 (a link text): the second file's record 1262 - 1024.
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 2);
        files.Put(100, TextStringFile({}));
        files.Put(101, TextStringFile({{1262 - TEXT_STRINGS_PER_FILE,
                                        TextRecordPlain(u"See <a=2>help</a> or <a=12>more</a>")}}));
        s_spawned.clear();
        Run([this] {
            m_system.Install();
            OsPatchSetSpawnProc(Spawn);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            OsPatchSetSpawnProc(nullptr);
            m_system.Remove();
        });
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    FrameId Dialog(uint32_t code) {
        FrameId dialog = 0;
        Run([&] {
            if (const FrameId box = FrameGetChild(parent, code))
                dialog = FrameGetChild(box, 0);
        });
        return dialog;
    }
    // The dialog's buttons and styles: "styles=... 2 5" (the children that exist).
    std::string Row(uint32_t code) {
        std::string row;
        Run([&] {
            const FrameId dialog = FrameGetChild(FrameGetChild(parent, code), 0);
            if (!dialog)
                return;
            char styles[32];
            std::snprintf(styles, sizeof(styles), "styles=0x%x", FrameTestStyles(dialog, 0x7ff000));
            row = styles;
            for (uint32_t child = DLG_MSG_CHILD_BTN_2; child <= DLG_MSG_CHILD_BTN_6; ++child)
                if (const FrameId button = FrameGetChild(dialog, child)) {
                    row += " " + std::to_string(child);
                    if (!FrameHasClass(button, UiCtlBtnProc))
                        row += "(engine)";
                }
            if (!FrameHasClass(dialog, UiCtlDlgProc))
                row += " no game dialog class";
        });
        return row;
    }
    void Press(uint32_t code, uint32_t button) {
        Run([&] {
            CtlBtnPress(FrameGetChild(FrameGetChild(FrameGetChild(parent, code), 0), button));
        });
        Tick(16);
    }
    bool BoxAlive(uint32_t code) {
        bool alive = false;
        Run([&] { alive = FrameGetChild(parent, code) != 0; });
        return alive;
    }

    FrameId parent = 0;
    CUiSystemRecorder m_system;
    static inline std::vector<std::string> s_spawned;

private:
    static bool Spawn(const char*, const char* const* argv) {
        std::string line = "spawn";
        for (const char* const* arg = argv + 1; *arg; ++arg)
            line += std::string(" ") + *arg;
        s_spawned.push_back(line);
        return true;
    }
};

TEST_F(UiErrorBoxes, ButtonRowsAndNotifications) {
    Run([&] {
        UiErrorShowSimple(parent, 1, 999);
        UiErrorShowSimple(parent, 2, UI_ERROR_CODE_YES_NO);
        UiErrorShowSimple(parent, 3, UI_ERROR_CODE_MODAL);
        UiErrorCreateBox(parent, 4, TextEncodeId(1262), true, false);
        UiErrorShowCodeParam(parent, 5, 25, u"Vera");
    });
    Tick(16);
    EXPECT_EQ(Row(1), "styles=0x188000 5");
    EXPECT_EQ(Row(2), "styles=0x49000 2 5");
    EXPECT_EQ(Row(3), "styles=0x588000 5") << "code 227 is modal";
    EXPECT_EQ(Row(4), "styles=0x108000 5");
    EXPECT_EQ(Row(5), "styles=0x188000 5");
    Records();

    // The plain box: its button notifies 7 and the box goes.
    Press(1, DLG_MSG_CHILD_BTN_5);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 1 7 0"});
    EXPECT_FALSE(BoxAlive(1));
    // Yes/no: the fifth button is the first choice (8), the second the other (7).
    Press(2, DLG_MSG_CHILD_BTN_5);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 2 8 0"});
    EXPECT_FALSE(BoxAlive(2));
    Run([&] { UiErrorShowSimple(parent, 2, UI_ERROR_CODE_YES_NO); });
    Press(2, DLG_MSG_CHILD_BTN_2);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 2 7 0"});
    EXPECT_FALSE(BoxAlive(2));
    EXPECT_TRUE(s_spawned.empty());
}

// Code 58: the update box restarts the program with its own arguments and
// quits; its second button only closes it.
TEST_F(UiErrorBoxes, UpdateBoxRestartsTheProgram) {
    Run([&] { UiErrorShowSimple(parent, 1, UI_ERROR_CODE_UPDATE); });
    Tick(16);
    EXPECT_EQ(Row(1), "styles=0x49000 2 5");
    Records();
    Press(1, DLG_MSG_CHILD_BTN_5);
    ASSERT_EQ(s_spawned.size(), 1u);
    EXPECT_EQ(s_spawned[0].find("-image"), std::string::npos) << s_spawned[0];
    EXPECT_EQ(m_system.calls, std::vector<std::string>{"quit"});
    EXPECT_TRUE(Records("notify").empty());
    EXPECT_FALSE(BoxAlive(1));

    m_system.calls.clear();
    Run([&] { UiErrorShowSimple(parent, 1, UI_ERROR_CODE_UPDATE); });
    Tick(16);
    Press(1, DLG_MSG_CHILD_BTN_2);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 1 7 0"});
    EXPECT_EQ(s_spawned.size(), 1u);
    EXPECT_TRUE(m_system.calls.empty());
}

void UiErrorLaunched(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId == UI_MSG_LAUNCH_URL)
        static_cast<std::vector<std::string>*>(user)->push_back(reinterpret_cast<const char*>(p1));
}

// A link in an error text opens its page by the link's kind; a kind the
// table does not know opens nothing and logs. The box stays.
TEST_F(UiErrorBoxes, LinksOpenTheirPages) {
    std::vector<std::string> launched;
    Run([&] {
        FrameBroadcastRegister(UiErrorLaunched, &launched);
        UiErrorCreateBox(parent, 4, TextEncodeId(1262), true, false);
    });
    for (int i = 0; i < 4; ++i)
        Tick(16);
    std::vector<FrameId> links;
    const FrameId dialog = Dialog(4);
    Run([&] {
        const FrameId page = CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
        for (FrameId child = FrameGetFirstChild(page); child; child = FrameGetNextSibling(child))
            if (FrameGetChildCode(child) == CTLML_CODE_LINK)
                links.push_back(child);
    });
    ASSERT_EQ(links.size(), 2u);
    CLogCapture log;
    Run([&] { FrameSendMsg(links[0], CTLTEXTBTN_MSG_CLICK, 0, 0); });
    char help[URL_OPEN_CHARS];
    UrlGet(8, sizeof(help), help);
    EXPECT_EQ(launched, std::vector<std::string>{help});
    Run([&] { FrameSendMsg(links[1], CTLTEXTBTN_MSG_CLICK, 0, 0); });
    EXPECT_EQ(launched.size(), 1u);
    size_t said = 0;
    for (const std::u16string& line : log.DrainText())
        said += line.find(u"kind 12") != std::u16string::npos;
    EXPECT_EQ(said, 1u);
    EXPECT_TRUE(BoxAlive(4));
    EXPECT_TRUE(Records("notify").empty()) << "a link is no answer";
    Run([&] { FrameBroadcastUnregister(UiErrorLaunched, &launched); });
}

// A restart that cannot start quits nothing; the log says why.
TEST_F(UiErrorBoxes, FailedRestartKeepsRunning) {
    Run([&] {
        OsPatchSetSpawnProc([](const char*, const char* const*) { return false; });
        UiErrorShowSimple(parent, 1, UI_ERROR_CODE_UPDATE);
    });
    Tick(16);
    CLogCapture log;
    Press(1, DLG_MSG_CHILD_BTN_5);
    EXPECT_TRUE(m_system.calls.empty());
    bool said = false;
    for (const std::u16string& line : log.DrainText())
        said |= line.find(u"OsRestartProgram") != std::u16string::npos;
    EXPECT_TRUE(said);
}

// Code 14: the re-authentication box holds the re-authentication dialog;
// its Cancel closes the box as the confirmation (7).
TEST_F(UiErrorBoxes, ReauthenticationBoxHoldsTheDialog) {
    Run([&] { UiErrorShowSimple(parent, 1, UI_ERROR_CODE_REAUTH); });
    Tick(16);
    Run([&] {
        const FrameId box = FrameGetChild(parent, 1);
        EXPECT_EQ(FrameTestStyles(box, 0xffff), UI_ERROR_AUTH_BOX_STYLES);
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, 0), ActDlgAuthProc));
    });
    Records();
    Press(1, ACT_DLG_AUTH_CHILD_BTN_CANCEL);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 1 7 0"});
    EXPECT_FALSE(BoxAlive(1));
}

}  // namespace
