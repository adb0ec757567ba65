// The template dialogs on the frame harness: template files in a temporary
// user-data folder, the local player's character (and a hero's agent) of
// one profession in an outpost, the game connection captured (what the
// dialogs' requests send), the item client installed, and the chat lines
// the dialogs show collected.
#pragma once

#include "Base/Os/UserData.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Templates/TemplatesList.h"
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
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

// Sets up a small game around one dialog: a temporary template folder, an outpost with a local
// player, the item client and a connection whose outgoing messages can be read. A test writes
// template files or delivers messages, creates its dialog with MakeDialog under m_parent, and acts
// on it through the helpers. Frame work goes through Run, and helpers that change something tick
// one frame afterwards so that its effects can be read at once. TearDown takes the frames away
// before the clients they use.
constexpr uint32_t kTdPlayer = 7;
constexpr uint32_t kTdAgent = 5;
constexpr uint32_t kTdHero = 40;
constexpr uint32_t kTdOtherHero = 41;
constexpr uint32_t kTdPrimary = 2;
constexpr uint32_t kTdOther = 5;

// Everything but the profession is zero, so the build has no skills and no ranked attributes, and
// whether it fits depends on the profession alone.
inline AccountTemplateDataSkill TdSkills(uint32_t primary) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    return data;
}

// Base of the template dialog tests. A derived SetUp has to call this one first and a derived
// TearDown has to call it last, because the members exist only in between.
class CTemplatesDialogFrame : public CFrameHarness {
protected:
    using Lines = std::vector<std::pair<uint32_t, std::u16string>>;

    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{8, u"%str1%"}});
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        // mkdtemp replaces the six X in place with a unique ending, so the path has to be a
        // writable string and is taken over only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "vhtdlgXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_skills = m_root / "Templates" / "Skills";
        std::filesystem::create_directories(m_skills);
        Run([&] {
            OsResetUserDataDir();
            const std::string root = m_root.string();
            // The path is widened one char at a time, which is right for ASCII paths.
            OsSetUserDataDir(std::u16string(root.begin(), root.end()).c_str());
            // Template lists loaded for another folder must not carry over into this test.
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kTdPlayer, kTdAgent);
            m_player->mission.map = MISSION_MAP_OUTPOST;
            // All three agents share one profession, so a build for kTdPrimary suits each of them
            // and one for kTdOther none.
            for (uint32_t agent : {kTdAgent, kTdHero, kTdOtherHero})
                CharClient::CharCliGetContext()->professions.Set(agent, kTdPrimary, 0, 0);
            // The messages are registered before the connection is opened with their tables.
            GameMsgRegisterOnce();
            ItemCliInstall();
            ItemCliReset();
            m_conn.Open(GameMsgPeerTables());
            m_chat = std::make_unique<CBroadcastRecorder>();
            m_chat->Answer(COMM_UI_CHANNEL_TEXT, [this](uintptr_t p1) {
                const auto* line = reinterpret_cast<const CommUiChannelText*>(p1);
                // Channel and text are copied, because tests read the lines after the broadcast
                // has ended.
                m_lines.emplace_back(line->channel, line->text);
            });
            m_parent = FrameCreate(0, 0, 5, FrameDefProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            // The dialogs are children of this frame, so they go with it, while the player, the
            // connection and the item client still exist.
            FrameDestroy(m_parent);
            m_chat.reset();
            m_conn.Close();
            ItemCliReset();
            ItemCliUninstall();
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            CharCliContextReset();
            m_player.reset();
            OsResetUserDataDir();
        });
        // One more pass of the frame loop with no time elapsed, after the frames were destroyed
        // and before the harness goes down.
        Tick(0);
        CFrameHarness::TearDown();
        // The archive and the folder outlive the harness, so nothing it still holds loses its
        // files.
        m_archive.reset();
        std::filesystem::remove_all(m_root);
        CGameThread::Stop();
    }

    // The name may contain folders: "Dir/Build" becomes Skills/Dir/Build.txt, and the missing
    // folder is created. The temporary stream closes at the end of its statement, so the file is
    // complete on return. Lists that are already loaded are not refreshed.
    void Write(const std::string& name, const AccountTemplateDataSkill& data) {
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(data, &code);
        const std::filesystem::path file = m_skills / (name + ".txt");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << Narrow(code.Ptr());
    }
    // The dialog of proc made with the request (copied by the dialog).
    template <class Request>
    void MakeDialog(FrameProcFn proc, const Request& request, const char16_t* name) {
        // The request travels as a pointer in the creation parameter and has to live only until
        // Run returns. m_dialog is replaced, so the helpers act on the newest dialog.
        Run([&] {
            m_dialog =
                FrameCreate(m_parent, 0, 50, proc, reinterpret_cast<uintptr_t>(&request), name);
            const float offset[2] = {100, 100}, size[2] = {400, 500};
            FrameSetRect(m_dialog, offset, size);
        });
        Tick(16);
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_dialog, code); });
        return child;
    }
    bool Alive() {
        bool alive = false;
        // Destruction can be under way while the id is still valid, so both are asked.
        Run([&] { alive = FrameIsValid(m_dialog) && !FrameIsDestroying(m_dialog); });
        return alive;
    }
    // "shown/on" (shown or hidden, enabled or not) of a child, "-" when missing.
    std::string State(uint32_t code) {
        // Stays "-" when the dialog has no such child, which keeps a missing child apart from a
        // hidden or disabled one.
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
            // The id is both cursor and result, starting from 0. The full name is compared
            // exactly, and 0 is returned when nothing matches.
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
            // The same walk as in IdOf, but over folders and their names.
            for (uint32_t id = 0;
                 AccountCliTemplateNextDir(ACCOUNT_TEMPLATE_TYPE_SKILL, name, &id);)
                if (std::u16string(AccountCliTemplateGetDirName(id)) == name)
                    found = id;
        });
        return found;
    }
    // Selects in the browser (child listCode) as a click would.
    void Select(uint32_t listCode, uint32_t id, uint32_t isTemplate) {
        Run([&] {
            const TemplatesListSelection selection{id, isTemplate};
            FrameSendMsg(FrameGetChild(m_dialog, listCode), TEMPLATES_LIST_MSG_SELECT,
                         reinterpret_cast<uintptr_t>(&selection), 0);
        });
        Tick(16);
    }
    TemplatesListSelection Selection(uint32_t listCode) {
        // The 9s are a marker: if the list does not answer, they remain and cannot be mistaken for
        // an empty selection of zeros.
        TemplatesListSelection selection{9, 9};
        Run([&] {
            FrameSendMsg(FrameGetChild(m_dialog, listCode), TEMPLATES_LIST_MSG_GET_SELECTION,
                         reinterpret_cast<uintptr_t>(&selection), 0);
        });
        return selection;
    }
    std::string Path(uint32_t listCode) {
        // Zeroed, so a message without an answer reads as an empty path.
        char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
        Run([&] {
            FrameSendMsg(FrameGetChild(m_dialog, listCode), TEMPLATES_LIST_MSG_GET_PATH,
                         reinterpret_cast<uintptr_t>(path), 0);
        });
        return Narrow(path);
    }
    void Press(uint32_t code) {
        Run([&] { FrameSendMsg(FrameGetChild(m_dialog, code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    }
    // A notification of a child to the dialog.
    void Notify(uint32_t childCode, uint32_t notifyId, uintptr_t data) {
        // Sent from the child, so the dialog receives it with that child as the source, just as
        // when the control itself reports a change.
        Run([&] { FrameNotifyParent(FrameGetChild(m_dialog, childCode), notifyId, data, 0); });
        Tick(16);
    }
    uint32_t OpenText() {
        uint32_t text = 0;
        Run([&] {
            // This answer is written through the second parameter, whereas the list messages above
            // use the first.
            FrameSendMsg(m_dialog, TEMPLATES_LOAD_MSG_GET_OPEN_TEXT, 0,
                         reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }
    void HeroLeaves(uint32_t agent) {
        // Only the broadcast is sent; the hero's data in the character client stays as it was.
        Run([&] {
            const CharHeroActive hero{1, agent, 0, 0, {}, 0};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED,
                              reinterpret_cast<uintptr_t>(&hero), 0);
        });
        Tick(16);
    }
    // Takes the ids in sending order. Tests rely on each call returning only what was sent since
    // the one before, and may call it just to discard earlier requests.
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
    Lines m_lines;
    CGameConn m_conn;
    std::filesystem::path m_root, m_skills;
    FrameId m_parent = 0;
    // Keeps its value after the dialog has closed, so Alive has to be asked before it is used as a
    // living frame.
    FrameId m_dialog = 0;
};
