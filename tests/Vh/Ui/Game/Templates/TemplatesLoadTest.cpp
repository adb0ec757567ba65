// The template load dialog on the frame harness over template files in a
// temporary user-data folder, with the game connection captured: the buttons
// follow the browser's selection (Open for folders, Load only for templates
// that fit), a double click loads, the target leaving disables Load for
// good, and a load applies the template, tells the chat and closes the
// dialog, or names the store's error when the file went bad meanwhile.
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesList.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTdPlayer = 7;
constexpr uint32_t kTdAgent = 5;
constexpr uint32_t kTdHero = 40;
constexpr uint32_t kTdOtherHero = 41;
constexpr uint32_t kTdPrimary = 2;
constexpr uint32_t kTdOther = 5;

AccountTemplateDataSkill TdSkills(uint32_t primary) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    return data;
}

class TemplatesLoadFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{8, u"%str1%"}});
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        std::string pattern = (fs::temp_directory_path() / "vhtloadXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_skills = m_root / "Templates" / "Skills";
        fs::create_directories(m_skills);
        Run([&] {
            OsResetUserDataDir();
            const std::string root = m_root.string();
            OsSetUserDataDir(std::u16string(root.begin(), root.end()).c_str());
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kTdPlayer, kTdAgent);
            m_player->mission.map = MISSION_MAP_OUTPOST;
            for (uint32_t agent : {kTdAgent, kTdHero, kTdOtherHero})
                CharClient::CharCliGetContext()->professions.Set(agent, kTdPrimary, 0, 0);
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            m_chat = std::make_unique<CBroadcastRecorder>();
            m_chat->Answer(COMM_UI_CHANNEL_TEXT, [this](uintptr_t p1) {
                const auto* line = reinterpret_cast<const CommUiChannelText*>(p1);
                m_lines.emplace_back(line->channel, line->text);
            });
            m_parent = FrameCreate(0, 0, 5, FrameDefProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            m_chat.reset();
            m_conn.Close();
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            CharCliContextReset();
            m_player.reset();
            OsResetUserDataDir();
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        fs::remove_all(m_root);
        CGameThread::Stop();
    }

    void Write(const std::string& name, const AccountTemplateDataSkill& data) {
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(data, &code);
        const fs::path file = m_skills / (name + ".txt");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << Narrow(code.Ptr());
    }
    void Make(uint32_t target = kTdAgent) {
        Run([&] {
            const TemplatesLoadRequest request{ACCOUNT_TEMPLATE_TYPE_SKILL, target};
            m_dialog = FrameCreate(m_parent, 0, 50, TemplatesLoadProc,
                                   reinterpret_cast<uintptr_t>(&request), u"TempltLoadSkill");
            const float offset[2] = {100, 100}, size[2] = {400, 500};
            FrameSetRect(m_dialog, offset, size);
        });
        Tick(16);
        m_conn.Sent();
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_dialog, code); });
        return child;
    }
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); });
        return alive;
    }
    // "shown/enabled" of a child, "-" when it is missing.
    std::string State(uint32_t code) {
        std::string state = "-";
        Run([&] {
            if (const FrameId child = FrameGetChild(m_dialog, code))
                state = std::string(FrameIsShown(child) ? "shown" : "hidden") +
                        (FrameIsEnabled(child) ? "/on" : "/off");
        });
        return state;
    }
    uint32_t IdOf(const char16_t* fullName) {
        uint32_t found = 0;
        Run([&] {
            for (uint32_t id = 0;
                 AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, fullName, &id);)
                if (std::u16string(AccountCliTemplateGetFullName(id)) == fullName)
                    found = id;
        });
        return found;
    }
    uint32_t DirOf(const char16_t* name) {
        uint32_t found = 0;
        Run([&] {
            for (uint32_t id = 0;
                 AccountCliTemplateNextDir(ACCOUNT_TEMPLATE_TYPE_SKILL, name, &id);)
                if (std::u16string(AccountCliTemplateGetDirName(id)) == name)
                    found = id;
        });
        return found;
    }
    // Selects in the browser as a click would (the dialog hears the list's
    // notifications).
    void Select(uint32_t id, uint32_t isTemplate) {
        Run([&] {
            const TemplatesListSelection selection{id, isTemplate};
            FrameSendMsg(FrameGetChild(m_dialog, TEMPLATES_LOAD_CHILD_LIST),
                         TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
        });
        Tick(16);
    }
    void Press(uint32_t code) {
        Run([&] { FrameSendMsg(FrameGetChild(m_dialog, code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    }
    void Notify(uint32_t notifyId, uintptr_t data) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(m_dialog, TEMPLATES_LOAD_CHILD_LIST), notifyId, data,
                              0);
        });
        Tick(16);
    }
    uint32_t OpenText() {
        uint32_t text = 0;
        Run([&] {
            FrameSendMsg(m_dialog, TEMPLATES_LOAD_MSG_GET_OPEN_TEXT, 0,
                         reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }
    bool LoadHasTip() {
        bool tip = false;
        Run([&] { tip = FrameHasTip(FrameGetChild(m_dialog, TEMPLATES_LOAD_CHILD_LOAD)); });
        return tip;
    }
    // The chat line a load writes for a store error.
    std::u16string Line(uint32_t storeError, uint32_t target, const char16_t* name) {
        std::u16string line;
        Run([&] {
            const std::u16string who = CharCliAgentGetName(target);
            const std::u16string kind =
                TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, ACCOUNT_TEMPLATE_TYPE_SKILL);
            line = TextEncodeFormat(
                TemplatesLoadResultTextId(storeError),
                {TextCoded(TEXT_PARAM_CODED1, who.c_str()),
                 TextCoded(TEXT_PARAM_CODED1 + 1, kind.c_str()), TextStr(TEXT_PARAM_STR1, name)});
        });
        return line;
    }
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        Run([&] {
            for (const NetPeerMsg& msg : m_conn.Sent())
                ids.push_back(msg.id);
        });
        return ids;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmPlayerFake> m_player;
    std::unique_ptr<CBroadcastRecorder> m_chat;
    std::vector<std::pair<uint32_t, std::u16string>> m_lines;
    CGameConn m_conn;
    fs::path m_root, m_skills;
    FrameId m_parent = 0;
    FrameId m_dialog = 0;
};

TEST_F(TemplatesLoadFrame, FoldersShowOnlyOpenAndTemplatesLoadWhenTheyFit) {
    Write("sub/x", TdSkills(kTdPrimary));
    Write("Fits", TdSkills(kTdPrimary));
    Write("Other", TdSkills(kTdOther));
    Make();
    // Nothing selected: Load shows, disabled, without an explanation.
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "hidden/on");
    EXPECT_FALSE(LoadHasTip());

    Select(DirOf(u"sub"), 0);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "hidden/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "shown/on");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN);
    Press(TEMPLATES_LOAD_CHILD_OPEN);
    Select(0, 0);  // ".."
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "shown/on");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN_PARENT);
    Press(TEMPLATES_LOAD_CHILD_OPEN);

    // Another primary profession: disabled, with the explanation as tooltip.
    Select(IdOf(u"Other"), 1);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "hidden/on");
    EXPECT_TRUE(LoadHasTip());
    // A double click on it does nothing.
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Other"), true));
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());

    Select(IdOf(u"Fits"), 1);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    EXPECT_FALSE(LoadHasTip());
    // Outside an outpost: disabled, the location's line as tooltip.
    m_player->mission.map = MISSION_MAP_GAME;
    Run([&] {
        const uint32_t locked = 1;
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_LOCK, reinterpret_cast<uintptr_t>(&locked), 0);
    });
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_TRUE(LoadHasTip());
}

TEST_F(TemplatesLoadFrame, ADoubleClickLoadsOntoTheTargetTellsTheChatAndCloses) {
    Write("Fits", TdSkills(kTdPrimary));
    Make();
    Select(IdOf(u"Fits"), 1);
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Fits"), true));
    EXPECT_FALSE(Alive());
    EXPECT_FALSE(SentIds().empty()) << "the apply's requests reach the peer";
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].first, CHAT_CHANNEL_SYSTEM);
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NONE, kTdAgent, u"Fits"));
}

TEST(TemplatesLoad, StoreErrorsNameTheirChatLine) {
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_NONE), TEMPLATES_LOAD_TEXT_DONE);
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_INVALID),
              TEMPLATES_LOAD_TEXT_ERROR_DATA);
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_FILE),
              TEMPLATES_LOAD_TEXT_ERROR_FILE);
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_NAME),
              TEMPLATES_LOAD_TEXT_ERROR_OTHER);
}

TEST_F(TemplatesLoadFrame, ATemplateDeletedElsewhereLeavesNothingToLoad) {
    Write("Fits", TdSkills(kTdPrimary));
    Write("Other", TdSkills(kTdPrimary));
    Make();
    const uint32_t fits = IdOf(u"Fits");
    Select(fits, 1);
    ASSERT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    Run([&] {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateDelete(fits, &error));
    });
    Tick(16);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    Press(TEMPLATES_LOAD_CHILD_LOAD);
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(fits, true));
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(TemplatesLoadFrame, TheTargetHeroLeavingDisablesLoadForGood) {
    Write("Fits", TdSkills(kTdPrimary));
    Make(kTdHero);
    Select(IdOf(u"Fits"), 1);
    ASSERT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    auto leave = [&](uint32_t agent) {
        Run([&] {
            const CharHeroActive hero{1, agent, 0, 0, {}, 0};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED,
                              reinterpret_cast<uintptr_t>(&hero), 0);
        });
        Tick(16);
    };
    leave(kTdOtherHero);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_NOTICE), "-");

    leave(kTdHero);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_NOTICE), "shown/on");
    // Selecting again, or a press, changes nothing.
    Select(IdOf(u"Fits"), 1);
    Press(TEMPLATES_LOAD_CHILD_LOAD);
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Fits"), true));
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(TemplatesLoadFrame, ABadRequestIsLoggedAndLoadsNothing) {
    Write("Fits", TdSkills(kTdPrimary));
    CLogCapture log;
    Run([&] {
        const TemplatesLoadRequest bad{ACCOUNT_TEMPLATE_TYPES, kTdAgent};
        for (const TemplatesLoadRequest* request :
             {&bad, static_cast<const TemplatesLoadRequest*>(nullptr)})
            m_dialog = FrameCreate(m_parent, 0, 50, TemplatesLoadProc,
                                   reinterpret_cast<uintptr_t>(request), u"TempltLoadSkill");
    });
    Tick(16);
    size_t refused = 0;
    for (const std::u16string& line : log.DrainText())
        refused += line.find(u"Templates: load dialog") != std::u16string::npos;
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
}

}  // namespace
