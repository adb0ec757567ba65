// The completion celebration on the frame harness with the model fake: the
// model and sequence each notice chooses (and the choices for notices
// outside the table), the title and rewards texts with their chat copies,
// the texts' lives and the window's end, a model without the sequence and
// rewards that outgrow their text.
#include "Vh/Ui/Game/GmQuestComplete.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t QC_TEST_MISSION = 301;
constexpr uint32_t QC_TEST_TITLE = 610;
constexpr float QC_TEST_SEQUENCE_SECONDS = 3.0f;

std::vector<std::string> s_qcChat;

uint32_t QcTestChatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT && p1) {
        const auto* line = reinterpret_cast<const CommUiChannelText*>(p1);
        s_qcChat.push_back(std::to_string(line->channel) + " " + CodedToText(line->text));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

std::u16string QcPath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

class GmQuestCompleteFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        s_qcChat.clear();
        Run([this] {
            m_models = std::make_unique<CModelFake>();
            // Every model of the table has every sequence of the table but
            // one (0xB23844D1), which model 9179 lacks.
            const uint32_t files[] = {301094, 301107, 293044, 175190, 229493, 9179};
            const uint32_t keys[] = {0x3000A470, 0x31E4DA33, 0x35E6AE29, 0x36375250,
                                     0xCB8A2E7F, 0xD08981E2, 0xEED59343, 0xEFFC3528};
            CModelFake::File file;
            for (uint32_t key : keys)
                file.sequences.push_back({key, QC_TEST_SEQUENCE_SECONDS});
            for (uint32_t id : files)
                m_models->AddFile(QcPath(id), file);
            m_mission = std::make_unique<CMissionFake>();
            m_mission->missionId = QC_TEST_MISSION;
            ConstMission row = *ConstMissionGetClientData(QC_TEST_MISSION);
            row.world = 2;  // the mission's kind
            ConstMissionSetTestRow(QC_TEST_MISSION, &row);
            m_view = FrameCreate(0, 0, 7, QcTestChatProc, 0, u"View");
            FrameRegisterMsg(m_view, FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT);
            const float offset[2] = {0, 0}, size[2] = {1000, 700};
            FrameSetRect(m_view, offset, size);
            m_window = FrameCreate(m_view, 0x80, 8, GmQuestCompleteProc, 0, nullptr);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_view);
            ConstMissionSetTestRow(QC_TEST_MISSION, nullptr);
            m_mission.reset();
        });
        Tick(0);
        Run([this] { m_models.reset(); });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Notice(uint32_t n, std::vector<CharNoticeEntry> entries, uint32_t before = 0,
                uint32_t gained = 0) {
        Run([&] {
            const CharUiNotice notice{0,
                                      uint32_t(entries.size()),
                                      entries.empty() ? nullptr : entries.data(),
                                      {before, gained}};
            FrameSendMsg(m_window, FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(&notice), 0);
        });
        Tick(16);
    }
    void Report(uint32_t medal, std::vector<CharReportRecord> records, bool title = true) {
        Run([&] {
            const std::u16string text = title ? TextEncodeId(QC_TEST_TITLE) : u"";
            const CharUiReport report{title ? text.c_str() : nullptr, uint32_t(records.size()),
                                      records.empty() ? nullptr : records.data(), medal};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_REPORT, reinterpret_cast<uintptr_t>(&report),
                              0);
        });
        Tick(16);
    }
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(m_window); });
        return alive;
    }
    bool Child(uint32_t code) {
        bool found = false;
        Run([&] { found = FrameIsValid(m_window) && FrameGetChild(m_window, code); });
        return found;
    }
    // The model shown: its file and sequence, or "none".
    std::string Model() {
        std::string out = "none";
        Run([&] {
            if (m_models->LiveModels() && m_models->lastCreated) {
                out = std::string(m_models->lastCreated->name.begin(),
                                  m_models->lastCreated->name.end());
                char key[16];
                snprintf(key, sizeof(key), " %08X", m_models->lastCreated->sequence);
                out += key;
            }
        });
        return out;
    }
    static std::string Expect(uint32_t file, uint32_t sequence) {
        const std::u16string path = QcPath(file);
        char key[16];
        snprintf(key, sizeof(key), " %08X", sequence);
        return std::string(path.begin(), path.end()) + key;
    }
    void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100)
            Tick(100);
    }

    std::unique_ptr<CModelFake> m_models;
    std::unique_ptr<CMissionFake> m_mission;
    FrameId m_view = 0;
    FrameId m_window = 0;
};

// The choices of the table, and those for notices outside it.
TEST(GmQuestCompleteChoice, EachNoticeChoosesItsModelAndSequence) {
    struct Row {
        uint32_t n;
        bool flag4;
        uint32_t kind, medal, before, gained;
        GmQuestCompleteChoice choice;
        uint32_t fallbacks;
    };
    const Row rows[] = {
        {0x155, false, 0, 0, 0, 0, {301094, 0x35E6AE29}, 0},
        {0x156, false, 0, 0, 0, 0, {301107, 0x35E6AE29}, 0},
        {0x159, false, 0, 0, 0, 0, {293044, 0xD08981E2}, 0},
        {0x157, true, 2, 1, 0, 0, {293044, 0xEED59343}, 0},
        {0x157, true, 2, 3, 0, 0, {293044, 0x3000A470}, 0},
        {0x157, false, 2, 1, 0, 0, {175190, 0x31E4DA33}, 0},
        {0x157, false, 4, 2, 0, 0, {229493, 0x36375250}, 0},
        {0x157, false, 5, 3, 0, 0, {229493, 0x3000A470}, 0},
        {0x157, false, 2, 7, 0, 0, {175190, 0x31E4DA33}, GM_QUEST_COMPLETE_FALLBACK_MEDAL},
        {0x157, false, 6, 2, 0, 0, {293044, 0x36375250}, GM_QUEST_COMPLETE_FALLBACK_KIND},
        {0x158, true, 0, 0, 1, 2, {293044, 0x36375250}, 0},
        {0x158, true, 0, 0, 0, 1, {293044, 0xEED59343}, 0},
        {0x158, true, 0, 0, 2, 0, {293044, 0xEFFC3528}, 0},
        {0x158, false, 0, 0, 2, 1, {9179, 0xCB8A2E7F}, 0},
        {0x158, false, 0, 0, 0, 1, {9179, 0xEED59343}, 0},
        {0x158, false, 0, 0, 1, 2, {9179, 0xB23844D1}, 0},
        {0x158, false, 0, 0, 0, 2, {9179, 0xEFFC3528}, 0},
        {0x158, false, 0, 0, 3, 0, {0, 0}, GM_QUEST_COMPLETE_FALLBACK_FLAGS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << row.n << " medal " << row.medal << " kind " << row.kind
                     << " flags " << row.before << "/" << row.gained);
        uint32_t fallbacks = 0;
        const GmQuestCompleteChoice choice = GmQuestCompleteChoose(
            row.n, row.flag4, row.kind, row.medal, row.before, row.gained, &fallbacks);
        EXPECT_EQ(choice.modelFile, row.choice.modelFile);
        EXPECT_EQ(choice.sequence, row.choice.sequence);
        EXPECT_EQ(fallbacks, row.fallbacks);
    }
}

// A mission medal without rewards shows the model and the title, and writes
// only the title to the chat; the model goes when its sequence ends.
TEST_F(GmQuestCompleteFrame, AMedalWithoutRewardsShowsModelAndTitle) {
    Report(2, {});
    EXPECT_EQ(Model(), Expect(175190, 0x36375250));
    Run([this] { EXPECT_EQ(m_models->lastCreated->createFlags, GM_QUEST_COMPLETE_MODEL_FLAGS); });
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_TITLE));
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_EQ(s_qcChat, std::vector<std::string>{"10 610"});
    Pass(3100);
    EXPECT_EQ(Model(), "none");
    EXPECT_TRUE(Alive());
}

// Notice 0x155 shows its rewards but keeps them out of the chat; 0x156
// copies them.
TEST_F(GmQuestCompleteFrame, OnlyTheQuietNoticeKeepsRewardsOutOfTheChat) {
    Notice(0x155, {{4, {50, 0, 7}}});
    EXPECT_EQ(Model(), Expect(301094, 0x35E6AE29));
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_TRUE(s_qcChat.empty());
    Notice(0x156, {{4, {50, 0, 7}}});
    EXPECT_EQ(s_qcChat, std::vector<std::string>{"10 64899(1=50,2=7)"});
}

// A non-medal completion that gains the primary flag with the secondary
// held plays 0xCB8A2E7F on model 9179 and writes text 1235; the window
// stays while a text lives (7 s and its fade) and goes about a second after.
TEST_F(GmQuestCompleteFrame, APrimaryAfterTheSecondaryAndTheWindowsEnd) {
    Notice(0x158, {{4, {80, 0, 0}}}, 2, 1);
    EXPECT_EQ(Model(), Expect(9179, 0xCB8A2E7F));
    EXPECT_EQ(s_qcChat, (std::vector<std::string>{"10 1235", "10 1237(1=80)"}));
    Pass(7000);
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    Pass(1100);
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_TRUE(Alive());
    Pass(1100);
    EXPECT_FALSE(Alive());
}

// Left open: a notice gaining neither flag shows texts only; a model file
// without the sequence shows no model; both logged once.
TEST_F(GmQuestCompleteFrame, NoModelForNeitherFlagOrAMissingSequence) {
    CLogCapture log;
    Notice(0x158, {{4, {80, 0, 0}}}, 3, 0);
    EXPECT_EQ(Model(), "none");
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    Notice(0x158, {}, 3, 0);
    Notice(0x158, {}, 1, 2);  // 0xB23844D1, which the file lacks
    EXPECT_EQ(Model(), "none");
    Notice(0x158, {}, 1, 2);
    size_t neither = 0, sequence = 0;
    for (const std::u16string& line : log.DrainText()) {
        neither += line.find(u"neither completion flag") != std::u16string::npos;
        sequence += line.find(u"lacks the sequence") != std::u16string::npos;
    }
    EXPECT_EQ(neither, 1u);
    EXPECT_EQ(sequence, 1u);
    Pass(9000);
    EXPECT_FALSE(Alive());
}

// Medal rewards list every record in one text and one chat line each, until
// the text would outgrow its 128 words: the rest are left out of both.
TEST_F(GmQuestCompleteFrame, MedalRewardsStopWhereTheirTextIsFull) {
    Report(1, {{{1, 10, 20, 30}}, {{2, 11, 21, 31}}});
    EXPECT_EQ(s_qcChat.size(), 3u);  // the title and a line per record
    ASSERT_GE(s_qcChat.size(), 2u);
    EXPECT_EQ(s_qcChat[1].rfind("10 33632(1=10,2=20,3=30,10=[", 0), 0u) << s_qcChat[1];

    s_qcChat.clear();
    CLogCapture log;
    std::vector<CharReportRecord> many(200, CharReportRecord{{1, 1000, 2000, 3000}});
    Report(1, many, false);
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_GT(s_qcChat.size(), 1u);
    EXPECT_LT(s_qcChat.size(), 200u);
    size_t cut = 0;
    for (const std::u16string& line : log.DrainText())
        cut += line.find(u"outgrow") != std::u16string::npos;
    EXPECT_EQ(cut, 1u);
}

}  // namespace
