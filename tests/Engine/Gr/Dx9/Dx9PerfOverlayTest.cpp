// The performance overlay on the fake runtime: a page's calls at present as
// a golden trace, its layout on a 1024 x 768 back buffer, value labels,
// clamped samples, page cycling, toggles, release and teardown.
#include "Engine/Gr/Dx9/Dx9PerfOverlay.h"

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A graph as the core defines it.
struct Dx9OverlayGraph {
    const char16_t* title = u"Frame";
    std::vector<const char16_t*> names = {u"cpu", u"gpu"};
    std::vector<uint32_t> colors = {0xFFFF0000, 0xFF00FF00};
    float range[2] = {0, 100};
    std::vector<const char16_t*> toggles;
    uint32_t mask = 0;
};

// Held at file scope because the table's callbacks are plain functions with no context argument. A
// map keeps each graph at a fixed place while other ids are added, so pointers already handed out
// from one graph survive the insertion of another.
std::map<uint32_t, Dx9OverlayGraph> s_overlayGraphs;
// The id and mask of each toggle call, in order. Nothing writes the mask back to the graph, so a
// mask that builds up over several keys has to come from the overlay's own state.
std::vector<std::pair<uint32_t, uint32_t>> s_overlayToggleCalls;

// An id without a definition answers with zero series and zero toggles and leaves the other
// outputs untouched. Otherwise the pointers given out lead into the graph's own vectors, so they
// hold until those vectors change or the map is cleared.
void Dx9OverlayGetInfo(uint32_t id, const char16_t** title, uint32_t* seriesCount,
                       const char16_t* const** seriesNames, const uint32_t** seriesColors,
                       float range[2], uint32_t* toggleCount, const char16_t* const** toggleNames,
                       uint32_t* toggleState) {
    auto found = s_overlayGraphs.find(id);
    if (found == s_overlayGraphs.end()) {
        *seriesCount = *toggleCount = 0;
        return;
    }
    const Dx9OverlayGraph& g = found->second;
    *title = g.title;
    *seriesCount = uint32_t(g.names.size());
    *seriesNames = g.names.data();
    *seriesColors = g.colors.data();
    range[0] = g.range[0];
    range[1] = g.range[1];
    *toggleCount = uint32_t(g.toggles.size());
    *toggleNames = g.toggles.data();
    *toggleState = g.mask;
}

// Matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats and a colour, 20 bytes. The text draws also
// carry D3DFVF_TEX1, so their vertices cannot be read through this type.
struct Dx9OverlayVertex {
    float x, y, z, rhw;
    uint32_t color;
};

class Dx9PerfOverlayTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        s_overlayGraphs.clear();
        s_overlayToggleCalls.clear();
        // The callbacks and both metrics are put in place before Open, because the back buffer
        // gets its size there; the asserts below confirm that metrics 10 and 11 became its width
        // and height.
        scripted.table.PerfGraphGetInfo = Dx9OverlayGetInfo;
        scripted.table.PerfGraphSetToggles = [](uint32_t id, uint32_t mask) {
            s_overlayToggleCalls.emplace_back(id, mask);
        };
        scripted.metrics[{GR_MODE_WINDOWED, 10}] = 1024;
        scripted.metrics[{GR_MODE_WINDOWED, 11}] = 768;
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
        ASSERT_EQ(context->backBufferDesc.Width, 1024u);
        ASSERT_EQ(context->backBufferDesc.Height, 768u);
    }
    void TearDown() override {
        // The base tears down first, so the strings and arrays lent out by the info callback still
        // exist while the device goes away.
        CDx9Test::TearDown();
        s_overlayGraphs.clear();
    }

    static uint32_t Show(uint32_t show) {
        CDx9Buffer buffer;
        buffer.Add<DdiCmdSetStatsDisplay>(DDI_CMD_SET_STATS_DISPLAY).show = show;
        return Run(0, buffer);
    }
    // Taking the vector by value keeps the floats alive until Run returns, as the command carries
    // just their address. An empty vector sends a null address, which the refusal test relies on.
    static uint32_t Sample(uint32_t id, std::vector<float> values) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdPerfGraph>(DDI_CMD_PERF_GRAPH);
        cmd.graphId = id;
        DdiAddrSet(cmd.values, values.empty() ? nullptr : values.data());
        return Run(0, buffer);
    }
    static void Release(uint32_t id) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
        cmd.idType = DDI_ID_PERF_GRAPH;
        cmd.id = id;
        EXPECT_EQ(Run(0, buffer), 0u);
    }
    void Notice(uint32_t event, int32_t value) {
        Dx9DeviceWindowEvent({event, value, 0}, nullptr, context);
    }
    // The line vertices of one recorded DrawPrimitiveUP.
    static std::vector<Dx9OverlayVertex> Lines(const CDx9FakeDrawUp& draw) {
        std::vector<Dx9OverlayVertex> v(draw.vertices.size() / sizeof(Dx9OverlayVertex));
        std::memcpy(v.data(), draw.vertices.data(), v.size() * sizeof(Dx9OverlayVertex));
        return v;
    }
    // The label strings drawn into text textures, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        // The text is cut from after the first quote up to the last character, which must be the
        // closing quote. For a line such as TextOutW "10", the quote is at 9 and the size is 13,
        // so 13 - 9 - 2 = 2 characters are taken from position 10.
        for (const std::string& line : fake.trace)
            if (line.rfind("TextOutW", 0) == 0)
                texts.push_back(line.substr(line.find('"') + 1, line.size() - line.find('"') - 2));
        return texts;
    }

    DxContext* context = nullptr;
};

TEST_F(Dx9PerfOverlayTest, PageDrawsItsCallsInOrder) {
    s_overlayGraphs[1].toggles = {u"wire", u"lod"};
    s_overlayGraphs[1].mask = 0x1;
    ASSERT_EQ(Show(1), 0u);
    // Cleared after the overlay is switched on, so the golden trace holds both samples and both
    // presents but none of the device's opening calls.
    fake.trace.clear();
    ASSERT_EQ(Sample(1, {50, 25}), 0u);  // dropped: the page is not laid out yet
    ASSERT_EQ(Present(0), 0u);
    ASSERT_EQ(Sample(1, {50, 25}), 0u);
    ASSERT_EQ(Present(0), 0u);
    std::string trace;
    for (const std::string& line : fake.trace)
        trace += line + "\n";
    GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", "PerfOverlayPage"), trace);
    // Two samples were sent, yet the graph may be made resident just once.
    EXPECT_EQ(std::count(scripted.resident.begin(), scripted.resident.end(),
                         std::make_pair(uint32_t(DDI_ID_PERF_GRAPH), 1u)),
              1);
    EXPECT_EQ(fake.stages[0], nullptr);  // stage 0 left clear for the stage cache
    EXPECT_EQ(fake.redundant["SetFVF"], 0u);
}

TEST_F(Dx9PerfOverlayTest, LayoutOf1024By768) {
    s_overlayGraphs[1].toggles = {u"wire", u"lod"};
    s_overlayGraphs[1].mask = 0x2;
    ASSERT_EQ(Show(1), 0u);
    ASSERT_EQ(Sample(1, {0, 0}), 0u);
    // Cleared right before Present so that the indices below count this frame's draws from 0.
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    // Lines, two series, then labels, headings, names and toggle names.
    ASSERT_EQ(fake.drawsUp.size(), 7u);
    // Two vertices make a line. The frame's four lines take vertices 0 to 7, so the grid begins at
    // vertex 8.
    const std::vector<Dx9OverlayVertex> lines = Lines(fake.drawsUp[0]);
    EXPECT_EQ(fake.drawsUp[0].type, D3DPT_LINELIST);
    EXPECT_EQ(fake.drawsUp[0].fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // The frame: (4, 154) to (836, 614), white.
    EXPECT_EQ(lines[0].x, 4);
    EXPECT_EQ(lines[0].y, 154);
    EXPECT_EQ(lines[1].x, 836);
    EXPECT_EQ(lines[3].y, 614);
    EXPECT_EQ(lines[0].color, 0xFFFFFFFFu);
    // Nine grid lines from x 5, the first a tenth down.
    EXPECT_EQ(lines[8].x, 5);
    // The frame is 614 - 154 = 460 high, and a tenth of that is 46, which gives 154 + 46 = 200.
    EXPECT_EQ(lines[8].y, 200);
    EXPECT_EQ(lines[8].color, DX9_OVERLAY_GRID);
    // Frame 4 + grid 9 + legend 4 + toggles outline 4 + two boxes 8 + one check mark 2.
    EXPECT_EQ(lines.size(), 2u * (4 + 9 + 4 + 4 + 8 + 2));
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(fake.drawsUp[s].type, D3DPT_LINESTRIP);
        const std::vector<Dx9OverlayVertex> series = Lines(fake.drawsUp[s]);
        // Points stand two pixels apart from x 4: point 1 is at 4 + 2 = 6 and point 415 at 4 + 830
        // = 834, one step short of the frame's right edge at 836.
        ASSERT_EQ(series.size(), 416u);
        EXPECT_EQ(series[1].x, 6);
        EXPECT_EQ(series[415].x, 834);
        EXPECT_EQ(series[5].color, s_overlayGraphs[1].colors[s - 1]);
    }
    for (size_t t = 3; t < 7; ++t) {
        EXPECT_EQ(fake.drawsUp[t].type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(fake.drawsUp[t].fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        EXPECT_NE(fake.drawsUp[t].texture, nullptr);
    }
    // Each string is one quad of two triangles, so a primitive count is twice the number of
    // strings.
    EXPECT_EQ(fake.drawsUp[3].count, 20u);  // ten labels
    EXPECT_EQ(fake.drawsUp[4].count, 6u);   // title, "Legend", "Toggles"
    EXPECT_EQ(fake.drawsUp[6].count, 4u);   // two toggle names
}

TEST_F(Dx9PerfOverlayTest, LabelsFollowTheRange) {
    // Labels go up in tenths of the range and leave out the minimum. A range of 0 to 100 steps by
    // 10 without decimals; 0 to 0.5 steps by 0.05 and needs two.
    const struct {
        float low, high;
        std::vector<std::string> labels;
    } cases[] = {
        {0, 100, {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
        {0, 0.5f, {"0.05", "0.10", "0.15", "0.20", "0.25", "0.30", "0.35", "0.40", "0.45", "0.50"}},
    };
    ASSERT_EQ(Show(1), 0u);
    uint32_t id = 1;
    for (const auto& c : cases) {
        s_overlayGraphs[id].range[0] = c.low;
        s_overlayGraphs[id].range[1] = c.high;
        ASSERT_EQ(Sample(id, {0, 0}), 0u);
        fake.trace.clear();
        ASSERT_EQ(Present(0), 0u);
        const std::vector<std::string> texts = Texts();
        // The whole list is compared, so this Present must write the ten labels and no title,
        // legend or name through TextOutW.
        EXPECT_EQ(texts, c.labels) << c.high;
        // Releasing the page lets the next id be the one shown; otherwise the following Present
        // would still have this page to draw.
        Release(id++);
    }
}

TEST_F(Dx9PerfOverlayTest, SamplesAreClampedToTheGrid) {
    // The subscript alone defines graph 1 with the default title, two series, range 0 to 100 and
    // no toggles.
    s_overlayGraphs[1];
    ASSERT_EQ(Show(1), 0u);
    // This sample and the Present after it get the page laid out, since samples sent before that
    // are dropped. The next two then land at points 0 and 1.
    ASSERT_EQ(Sample(1, {0, 0}), 0u);
    ASSERT_EQ(Present(0), 0u);
    ASSERT_EQ(Sample(1, {-5, 150}), 0u);
    ASSERT_EQ(Sample(1, {50, std::nanf("")}), 0u);
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    // One draw fewer than in the layout test, as a graph without toggles has no toggle names to
    // draw.
    ASSERT_EQ(fake.drawsUp.size(), 6u);
    const std::vector<Dx9OverlayVertex> low = Lines(fake.drawsUp[1]);
    const std::vector<Dx9OverlayVertex> high = Lines(fake.drawsUp[2]);
    EXPECT_EQ(low[0].y, 614);   // below the minimum: the bottom line
    EXPECT_EQ(high[0].y, 154);  // above the maximum: the top line
    // Half of the range is half of the height: 614 - 460 / 2 = 384.
    EXPECT_EQ(low[1].y, 384);   // the middle
    EXPECT_EQ(high[1].y, 614);  // NaN: the bottom
    EXPECT_EQ(low[2].y, 614);   // not sampled yet
}

TEST_F(Dx9PerfOverlayTest, TabCyclesExistingPages) {
    ASSERT_EQ(Show(1), 0u);
    for (uint32_t id : {2u, 5u, 7u})
        s_overlayGraphs[id];
    for (uint32_t id : {2u, 5u, 7u, 9u})  // 9 has no definition: no page
        ASSERT_EQ(Sample(id, {1, 2}), 0u);
    // 0 means that no page is shown; sampling makes pages but does not pick one.
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 0u);
    ASSERT_EQ(Present(0), 0u);
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 2u);  // the first draw cycles to a page
    Notice(GR_WINDOW_EVENT_TAB, 1);                 // Shift+Tab from the first: the last
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 7u);
    // Going forward from the last page, 7, wraps round to the first, 2.
    Notice(GR_WINDOW_EVENT_TAB, 0);
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 2u);
    Notice(GR_WINDOW_EVENT_TAB, 0);
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 5u);
    Release(5);  // the page shown goes: the next one is shown
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 7u);
    Release(7);
    Release(2);
    // With the last page released the current id falls back to 0, and Present then has nothing to
    // draw although the overlay is still switched on.
    EXPECT_EQ(Dx9PerfOverlayCurrent(context), 0u);
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    EXPECT_TRUE(fake.drawsUp.empty());
}

TEST_F(Dx9PerfOverlayTest, AltKeysFlipToggles) {
    s_overlayGraphs[3].toggles = {u"a", u"b", u"c"};
    s_overlayGraphs[3].mask = 0x1;
    ASSERT_EQ(Show(1), 0u);
    Notice(GR_WINDOW_EVENT_SYSCHAR, '1');  // no page shown yet: nothing
    EXPECT_TRUE(s_overlayToggleCalls.empty());
    ASSERT_EQ(Sample(3, {0, 0}), 0u);
    ASSERT_EQ(Present(0), 0u);
    const size_t lineCount = Lines(fake.drawsUp[0]).size();
    // A digit flips the bit of its own value, so '1' turns 0x1 into 0x3. Small letters go on from
    // bit 10: 'a' is bit 10 and 'v' is 10 + 21 = 31. 'w' would be 32 and wraps to bit 0, which
    // clears it. For the keys that do nothing, the mask expected is that of the last call.
    const struct {
        int32_t key;
        uint32_t mask;
    } keys[] = {{'1', 0x3},        {'a', 0x403},      {'v', 0x80000403},
                {'w', 0x80000402}, {'A', 0x80000402}, {'#', 0x80000402}};
    for (const auto& k : keys) {
        Notice(GR_WINDOW_EVENT_SYSCHAR, k.key);
        EXPECT_EQ(s_overlayToggleCalls.empty() ? 0 : s_overlayToggleCalls.back().second, k.mask)
            << char(k.key);
    }
    EXPECT_EQ(s_overlayToggleCalls.size(), 4u);  // 'A' and '#' do nothing
    EXPECT_EQ(s_overlayToggleCalls.back().first, 3u);
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    // Bit 0 went, bit 1 came: one check mark still.
    EXPECT_EQ(Lines(fake.drawsUp[0]).size(), lineCount);
    // Bit 2 joins bit 1, so a second check mark appears: two more lines, which is four vertices.
    // Bits 10 and 31 are set as well but have no toggle among the three to mark.
    Notice(GR_WINDOW_EVENT_SYSCHAR, '2');
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    EXPECT_EQ(Lines(fake.drawsUp[0]).size(), lineCount + 4);
}

TEST_F(Dx9PerfOverlayTest, HiddenAndRefusedDrawNothing) {
    s_overlayGraphs[1];
    ASSERT_EQ(Sample(1, {1, 2}), 0u);  // no overlay yet: nothing
    // Taken after the dropped sample, so the comparison below shows that the refused ids and the
    // null values make nothing resident, even though each command still returns 0.
    const size_t resident = scripted.resident.size();
    ASSERT_EQ(Show(1), 0u);
    for (uint32_t id : {0u, DX9_OVERLAY_MAX_GRAPHS, 0xFFFFFFFFu})
        EXPECT_EQ(Sample(id, {1, 2}), 0u) << id;
    EXPECT_EQ(Sample(1, {}), 0u);  // no values
    EXPECT_EQ(scripted.resident.size(), resident);
    ASSERT_EQ(Sample(1, {1, 2}), 0u);
    ASSERT_EQ(Show(0), 0u);
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    EXPECT_TRUE(fake.drawsUp.empty());
    ASSERT_EQ(Show(1), 0u);  // shown again with its page
    ASSERT_EQ(Present(0), 0u);
    EXPECT_EQ(fake.drawsUp.size(), 6u);
}

TEST_F(Dx9PerfOverlayTest, TeardownFreesTexturesAndGdiObjects) {
    const uint32_t before = fake.liveObjects;
    s_overlayGraphs[1].toggles = {u"x"};
    ASSERT_EQ(Show(1), 0u);
    ASSERT_EQ(Sample(1, {1, 2}), 0u);
    ASSERT_EQ(Present(0), 0u);
    EXPECT_GT(fake.liveObjects, before);  // names, toggles, headings, labels
    // One texture for each group of strings, not one for each string.
    EXPECT_EQ(fake.calls["CreateTexture"], 4u);
    // Checked while the page is still live: the GDI objects used to draw the text must be gone
    // once the textures are made, not held until teardown.
    EXPECT_EQ(fake.gdiObjects, 0u);
    Release(1);
    // Releasing the page gives back all it created at once, with the device still open.
    EXPECT_EQ(fake.liveObjects, before);
    s_overlayGraphs[2];
    // This page is never presented or released, so Destroy has to free whatever it holds along
    // with the device's own objects.
    ASSERT_EQ(Sample(2, {1, 2}), 0u);
    EXPECT_EQ(Destroy(0), 0u);
    EXPECT_EQ(fake.liveObjects, 0u);
}

TEST_F(Dx9PerfOverlayTest, TextTextureFailureLeavesTheTextOut) {
    s_overlayGraphs[1];
    // Set before the first sample because the names' texture is the first one created; the later
    // textures succeed, and both the sample and the Present still return 0.
    fake.FailCall("CreateTexture", 1, E_FAIL);  // the series names
    ASSERT_EQ(Show(1), 0u);
    ASSERT_EQ(Sample(1, {1, 2}), 0u);
    fake.drawsUp.clear();
    ASSERT_EQ(Present(0), 0u);
    // Lines, two series, labels and headings; no names.
    ASSERT_EQ(fake.drawsUp.size(), 5u);
    EXPECT_EQ(fake.drawsUp[4].count, 4u);  // title and "Legend"
}

}  // namespace
