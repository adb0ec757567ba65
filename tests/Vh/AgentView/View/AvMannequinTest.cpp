// Mannequins: the character client's messages through the agent view's
// seam make, place and take away stand-alone player composites; those far
// from the camera are not drawn, and indices or item counts out of range
// from the server are refused with a line.
#include "Vh/AgentView/View/AvModules.h"

#include "Base/Rtl/Handle.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Composite/Data/CpsData.h"
#include "Vh/Download/Download.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace IAgentView;

class AvMannequinTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        AvSetCameraEye({0, 0, 0});
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    // Receive 137, then 135 with no items.
    static void Place(uint32_t index, float x) {
        const float position[3] = {x, 0, 0};
        ::AvMannequinPlace(index, position, 0, 1);
        AvMannequin values{};
        ::AvMannequinSet(index, values);
    }
    static unsigned Drawn() {
        TArray<HGrModel> drawn;
        AvMannequinCollect(&drawn);
        const unsigned count = drawn.Count();
        for (HGrModel model : drawn)
            HandleClose(HandleFrom(model));
        return count;
    }
};

TEST_F(AvMannequinTest, PlacedMannequinsNearTheCameraAreDrawn) {
    Place(3, 4000);
    ASSERT_TRUE(AvMannequinShown(3));
    const unsigned one = Drawn();
    EXPECT_GT(one, 0u) << "within 5000 of the eye";
    Place(9, 5000);
    EXPECT_TRUE(AvMannequinShown(9));
    EXPECT_EQ(Drawn(), one) << "at 5000: not drawn";
    AvSetCameraEye({1000, 0, 0});
    EXPECT_EQ(Drawn(), 2 * one);

    ::AvMannequinRemove(3);
    EXPECT_FALSE(AvMannequinShown(3));
    EXPECT_EQ(Drawn(), one);
    ::AvMannequinRemove(40);  // never used: nothing
    AvMannequin values{};
    ::AvMannequinSet(3, values);
    EXPECT_TRUE(AvMannequinShown(3)) << "the record kept its place";
    EXPECT_EQ(Drawn(), 2 * one);
}

// Server indices of 64 and more, and more than five items, are refused by
// each entry with one line; nothing is made.
TEST_F(AvMannequinTest, IndicesAndCountsOutOfRangeAreRefused) {
    m_log.DrainText();
    const float position[3] = {0, 0, 0};
    ::AvMannequinPlace(64, position, 1, 0);
    AvMannequin values{};
    ::AvMannequinSet(64, values);
    ::AvMannequinRemove(200);
    EXPECT_FALSE(AvMannequinShown(64));
    EXPECT_EQ(m_log.DrainText().size(), 3u) << "one line each";
    values.words[1] = AV_MANNEQUIN_ITEMS + 1;
    ::AvMannequinSet(2, values);
    EXPECT_FALSE(AvMannequinShown(2));
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(Drawn(), 0u);
}

// A mannequin asks the download system for its pieces' files with high
// priority: the composite data's manifest of the ids (writer-made data: an
// item, a development record, a record that is no item).
class AvMannequinFilesTest : public AvMannequinTest {
protected:
    void SetUp() override {
        AvMannequinTest::SetUp();
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(14, 1), {{0, 2000}, {1, 2001}});
        w.Record(CCpsDataWriter::Info(15, 1, COMPOSITE_INFO_DEV), {{0, 3000}});
        w.Record(CCpsDataWriter::Info(11, 1), {{0, 4000}});
        const std::vector<uint8_t> bytes = w.Build();
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        s_requests = &m_requests;
        DownloadSetRequestProc([](unsigned count, const uint32_t* ids, uint32_t flags, uint32_t) {
            std::string line;
            for (unsigned i = 0; i < count; ++i)
                line += std::to_string(ids[i]) + " ";
            s_requests->push_back(line + "flags " + std::to_string(flags));
        });
    }
    void TearDown() override {
        DownloadSetRequestProc(nullptr);
        s_requests = nullptr;
        AvMannequinTest::TearDown();
        CompositeDataFree();
    }
    static void Set(uint32_t index, std::vector<uint32_t> ids) {
        AvMannequin values{};
        values.words[0] = 1u << 20;  // profession 1
        values.words[1] = uint32_t(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            values.words[2 + i] = ids[i];
        ::AvMannequinSet(index, values);
    }
    static bool Logged(const std::vector<std::u16string>& lines, const char16_t* part) {
        for (const auto& line : lines)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    static inline std::vector<std::string>* s_requests = nullptr;
    std::vector<std::string> m_requests;
};

TEST_F(AvMannequinFilesTest, CreationRequestsThePiecesFiles) {
    const struct {
        std::vector<uint32_t> ids;
        std::vector<std::string> requests;
    } cases[] = {
        {{}, {}},                               // no pieces, no request
        {{1}, {"2000 2001 flags 16"}},          // an item's non-zero files
        {{2}, {}},                              // a development record names none
        {{1, 3}, {"2000 2001 4000 flags 16"}},  // no item: logged, still its files
        {{99}, {}},                             // unknown: logged, nothing
    };
    for (const auto& c : cases) {
        m_requests.clear();
        Set(5, c.ids);
        EXPECT_EQ(m_requests, c.requests) << c.ids.size() << " pieces";
    }
    m_log.DrainText();
    Set(5, {3});
    EXPECT_TRUE(Logged(m_log.DrainText(), u"Non-item composite 3 requested for manifest"));
}

// Id 0 from the server is no piece: refused with a line, the others apply.
TEST_F(AvMannequinFilesTest, APieceWithoutAnIdIsSkipped) {
    m_log.DrainText();
    Set(6, {0, 1});
    EXPECT_TRUE(Logged(m_log.DrainText(), u"mannequin 6 piece 0 has no id"));
    EXPECT_EQ(m_requests, (std::vector<std::string>{"2000 2001 flags 16"}));
}

}  // namespace
