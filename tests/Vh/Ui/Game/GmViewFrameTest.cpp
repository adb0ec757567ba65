// The game view's per-frame work through a recording host: one frame's
// calls in order, the handheld's gap rule, the view check, the frustum's
// log lines and the hover pick with its cursor art.
#include "Vh/Ui/Game/GmViewFrame.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "Vh/Ui/Game/GmPartyContext.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the recording host answers, and its log.
struct GmVfWorld {
    bool observing = false;
    bool steamDeck = false;
    bool cinematic = false;
    bool pointerValid = true;
    // The clock counts ten million units a second, so it starts at 100 seconds. It moves only when
    // a test adds to it.
    uint64_t now = 1000000000;
    uint32_t picked = 0;
    // Both maps are read with operator[], so an agent that a test did not set answers 0 and gains
    // an entry with that value.
    std::map<uint32_t, uint32_t> types;
    std::map<uint32_t, uint32_t> allegiance;
    // Host callbacks append one line per call here, in call order. This order is what the tests
    // compare.
    std::vector<std::string> log;
    // Written only by the walk tick callback, so it tells which view transform was in force while
    // the tick message was being handled. When observing keeps the walk tick back, it holds its
    // former value.
    bool viewIdentityAtTick = false;
    uint32_t mapKind = 1;  // a game map
    bool gamepad = false;
    bool party = true;
    uint32_t parties = 3;
    std::vector<std::u16string> chat;
    float effectIcon = 24.0f;
    // Width and height of the action cluster. The mobile layout scales this pair to fit the view,
    // so the 300 and 250 return in the expected rectangles.
    float cluster[2] = {300.0f, 250.0f};
};
constexpr uint32_t GM_VF_TEXT_NAME = 4321;

// The host's callbacks capture nothing, so they reach their answers and their log through this one
// static object. It outlives each test, which is why the fixture assigns a fresh world in SetUp.
GmVfWorld& GmVfW() {
    static GmVfWorld world;
    return world;
}

// The attribute makes the compiler check the arguments against the format, as it does for printf.
void GmVfLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GmVfLog(const char* format, ...) {
    // A longer line is cut to 159 characters and still terminated, because vsnprintf is given the
    // buffer's size.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    GmVfW().log.emplace_back(line);
}

// Compares the three rows of four exactly, without a tolerance: a loaded identity holds exact
// zeros and ones, while a computed view that is merely close must not pass.
bool GmVfViewIsIdentity() {
    const GrMatrix* m = GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m->m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// The host is filled by position, so the lambdas must stand in the order of the fields of
// GmViewFrameHost. Two neighbours with the same signature, such as the bool answers at the top,
// can be swapped without a compile error and would then answer each other's question.
GmViewFrameHost GmVfRecordingHost() {
    return GmViewFrameHost{
        [] { return GmVfW().observing; },
        [] { return GmVfW().cinematic; },
        [] { return GmVfW().steamDeck; },
        [] { return false; },
        [] { return true; },
        [] { return GmVfW().now; },
        []() -> uint32_t { return 0xC0FFEE; },
        [](float) {
            // The view transform has to be sampled here, inside the call, because it is put back
            // to the identity once the message has been handled.
            GmVfW().viewIdentityAtTick = GmVfViewIsIdentity();
            GmVfLog("walkTick");
        },
        [](float) { GmVfLog("agentTick"); },
        [](float) { GmVfLog("proximityTick"); },
        [](float) { GmVfLog("missionTick"); },
        [](float) { GmVfLog("lowerClickMeter"); },
        [](uint32_t reason) { GmVfLog("gameDisconnect %u", reason); },
        [] { GmVfLog("downloadFlush"); },
        [](const char* name, int32_t value) {
            // Handing back the value that came in leaves the caller's default in force, which is
            // how the frame test comes to expect a flush of 16 ms.
            GmVfLog("config %s", name);
            return value;
        },
        [](uint32_t ms) { GmVfLog("msgQueueFlushMs %u", ms); },
        [](float, Coord3f* eye, Coord3f* lookAt, float* fov) {
            *eye = Coord3f{0, -500, -300};
            *lookAt = Coord3f{0, 0, 0};
            *fov = 1.0f;
            // The eye set above differs from the point looked at, so each prepare gets a camera
            // with a usable direction.
            GmVfLog("camUpdate");
        },
        [](const Coord3f&, const Coord3f&) { GmVfLog("agentSetCamera"); },
        [] { GmVfLog("agentTextUpdate"); },
        [](float) { GmVfLog("personUpdate"); },
        [](float) { GmVfLog("modelAdvanceTime"); },
        [](float, const Coord3f&, const Coord3f&, const Coord3f&, Coord3f* direction) {
            *direction = Coord3f{0, 1, 0};
            GmVfLog("mapUpdateView");
        },
        [](const Coord3f&, const Coord3f&) { GmVfLog("modelViewSetCurrent"); },
        [](float, TArray<HGrModel>*) { GmVfLog("agentRender"); },
        [](FrameId) { GmVfLog("clearCursor"); },
        [] { return GmVfW().pointerValid; },
        [](uint32_t mask, const float*) {
            // The # flag prints a nonzero mask with its 0x prefix but zero as a bare 0, so an
            // empty mask is expected as "pick 0".
            GmVfLog("pick %#x", mask);
            return GmVfW().picked;
        },
        [] { GmVfLog("clearHover"); },
        [](uint32_t) { return false; },
        [](uint32_t agent) { GmVfLog("setHover %u", agent); },
        [](uint32_t agent) { return GmVfW().types[agent]; },
        [](uint32_t agent) { return GmVfW().allegiance[agent]; },
        [](FrameId, uint32_t fileId) { GmVfLog("cursorArt %u", fileId); },
        [](float, const HGrModel*, uint32_t count, TArray<HGrModel>*, bool*, uint32_t*) {
            GmVfLog("mapPasses %u", count);
        },
        [] { GmVfLog("endSubFrame"); },
        [](uint32_t count, const HGrModel*, bool clear, uint32_t) {
            GmVfLog("postProcRender %u %d", count, clear ? 1 : 0);
        },
        [](uint32_t mode) { GmVfLog("autoTarget %u", mode); },
        [](FrameId, bool form) { GmVfLog("proximity %d", form ? 1 : 0); },
        [] { return GmVfW().mapKind; },
        [] { return GmVfW().gamepad; },
        [](uint32_t mask, bool add) { GmVfLog("marks %u %d", mask, add ? 1 : 0); },
        [] { return GmVfW().party; },
        [] { return GmVfW().parties; },
        []() -> uintptr_t { return 0; },
        [](uint32_t agent) -> const char16_t* {
            // Only agent 5 has a name. The others answer null, as an agent without a name would.
            return agent == 5 ? TextEncodeFormat(GM_VF_TEXT_NAME, {}) : nullptr;
        },
        [] { return GmVfW().effectIcon; },
        [](float* width, float* height) {
            *width = GmVfW().cluster[0];
            *height = GmVfW().cluster[1];
        },
    };
}

// Owns a game view of 1024 x 768 under a plain parent and a host of its own. The Send helpers
// drive the view one message at a time, and TakeLog returns what the host was asked in between.
class GmViewFrame : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        // The world is static, so without this the answers and log lines of the preceding test
        // would carry over.
        GmVfW() = GmVfWorld{};
        m_host = GmVfRecordingHost();
        Run([this] {
            GmViewInitState();
            // Also restarts the count of prepares, on which the hover test relies when it expects
            // a pick on its very first prepare.
            GmViewFrameReset();
            // The host goes in before the view is created, so that a host call made during
            // creation finds the recording one.
            GmViewFrameSetHost(&m_host);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, CtlHarnessSkinProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
        });
        // One harness tick after the rectangle is set, so that the layout has been applied before
        // a test begins.
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            // Destroying the parent takes the view with it while the host is still set. The host
            // must then be unset, because it points into this fixture, which is about to go away.
            FrameDestroy(parent);
            GmViewFrameSetHost(nullptr);
            GmViewFrameReset();
            GmViewInitState();
        });
        CCtlHarness::TearDown();
    }
    // The per-frame messages are broadcasts of the framework: the view's
    // procedure is called as the framework calls it.
    void Send(uint32_t msg, uintptr_t p1) {
        // Run has finished when it returns, so the locals captured by reference, and the message
        // structures the callers keep on their stack, stay valid for the whole call.
        Run([&] {
            uintptr_t word = 0;
            const FrameMsgHdr hdr{view, msg, &word, 0, 0, 0};
            uint32_t result = 0;
            // The procedure has to report the message as handled. One that it passed on would fail
            // here even if the log looked right.
            EXPECT_TRUE(GmViewFrameProc(&hdr, p1, 0, &result));
        });
    }
    void SendTick() {
        FrameMsgTick tick{0.016f, 0.016f};
        Send(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick));
    }
    // Without a check the message carries a zero in its third field. With one, the view writes its
    // answer into the two words, which the caller reads afterwards.
    void SendUpdate(EventTickCheck* check = nullptr) {
        FrameMsgFrame frame{0.016f, 0.016f, reinterpret_cast<uintptr_t>(check)};
        Send(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&frame));
    }
    void SendPrepare() {
        // The prepare message takes a pointer to a bare float, not to a structure as the other
        // three do.
        float elapsed = 0.016f;
        Send(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed));
    }
    void SendRender() {
        FrameMsgRender3d render{0.016f, {0, 0, 1, 1}};
        Send(FRAME_MSG_RENDER_3D, reinterpret_cast<uintptr_t>(&render));
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        // The swap empties the world's log, so each call returns only the lines recorded since the
        // one before it.
        out.swap(GmVfW().log);
        return out;
    }
    // The view is given a pointer to this member, so a test can replace a single callback after
    // SetUp and the next message uses it.
    GmViewFrameHost m_host{};
    FrameId parent = 0;
    FrameId view = 0;
};

TEST_F(GmViewFrame, OneFrameRunsInThePartsOrder) {
    Run([this] {
        FrameCreate(view, 0, GM_VIEW_CODE_PROXIMITY, CtlHarnessSkinProc, 0, nullptr);
        // With the pointer inside and moved, the first prepare both picks and sets the hover.
        GmViewSetFlags(GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_POINTER_MOVED, 0);
    });
    GmVfW().picked = 7;
    GmVfW().types[7] = 0x200;
    // Both words start nonzero so that the zero expected in the second one proves that the view
    // wrote it.
    EventTickCheck check{{1, 1}};
    SendTick();
    SendUpdate(&check);
    SendPrepare();
    SendRender();
    // The first five lines belong to the tick and the next three to the update. The pick up to
    // endSubFrame come from the prepare, and the render message adds only postProcRender.
    const std::vector<std::string> expected = {
        "walkTick",         "agentTick",          "proximityTick",          "missionTick",
        "lowerClickMeter",  "downloadFlush",      "config MsgQueueFlushMs", "msgQueueFlushMs 16",
        "camUpdate",        "agentSetCamera",     "agentTextUpdate",        "personUpdate",
        "modelAdvanceTime", "mapUpdateView",      "modelViewSetCurrent",    "agentRender",
        "pick 0x60026db",   "setHover 7",         "cursorArt 9075",         "mapPasses 0",
        "endSubFrame",      "postProcRender 0 0",
    };
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(check.word[0], 0xC0FFEEu);
    EXPECT_EQ(check.word[1], 0u);

    // Observing: no walk tick. The raised score summary, or the observer
    // list covering the view while it shows, keep the 3-D pass back; the
    // view's flag clears the colour.
    GmVfW().observing = true;
    // Tick alone is sent, so the one difference from the first five lines above is the missing
    // walkTick.
    SendTick();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"agentTick", "proximityTick", "missionTick",
                                                   "lowerClickMeter"}));
    struct Case {
        uint32_t flags;
        bool listHidden;
        // Null means that the render message must log nothing at all.
        const char* render;
    };
    // The middle two cases differ only in whether the list is hidden: the faded flag alone keeps
    // the pass back, but with the list hidden the pass is drawn again.
    for (const Case& c : {Case{GM_VIEW_FLAG_SCORE_RAISED, false, nullptr},
                          Case{GM_VIEW_FLAG_GAMES_FADED, false, nullptr},
                          Case{GM_VIEW_FLAG_GAMES_FADED, true, "postProcRender 0 0"},
                          Case{GM_VIEW_FLAG_CLEAR_COLOUR, false, "postProcRender 0 1"}}) {
        Run([&] {
            // The first argument sets flags and the second clears them. The case's own flag is in
            // both and has to end up set, while the flags of the case before it are removed.
            GmViewSetFlags(c.flags, GM_VIEW_FLAG_SCORE_RAISED | GM_VIEW_FLAG_GAMES_FADED |
                                        GM_VIEW_FLAG_CLEAR_COLOUR);
            // Forgets the hidden list of an earlier case. Otherwise it would still count as hidden
            // in the last case.
            GmViewResetShown();
            if (c.listHidden)
                GmViewSetShown(view, GM_VIEW_CODE_OBSERVER_GAMES, false, 0);
        });
        SendPrepare();
        // Drops what the prepare logged, so that the comparison below sees the render message
        // alone.
        TakeLog();
        SendRender();
        const std::vector<std::string> log = TakeLog();
        EXPECT_EQ(log, c.render ? std::vector<std::string>{c.render} : std::vector<std::string>{})
            << c.flags << " " << c.listHidden;
    }
    // A render without its prepare draws nothing.
    SendRender();
    EXPECT_TRUE(TakeLog().empty());
}

// The agent view hands each drawn model as a reference of its own: the
// view closes them after the 3-D pass, or at the next prepare when no pass
// came; the map's models are borrowed and stay.
TEST_F(GmViewFrame, TheAgentsReferencesAreClosedOnceEachFrame) {
    // Static because the host's callbacks cannot capture. The test holds one reference on each
    // object, which is the 1 in the counts below.
    static HHandle s_model = nullptr;
    static HHandle s_map = nullptr;
    Run([] {
        s_model = HandleCreate(new CHandleObject, "GmVfModel", HandleKey("gmvf"));
        s_map = HandleCreate(new CHandleObject, "GmVfMap", HandleKey("gmvf"));
    });
    // Each entry is a duplicate, so every call adds three references that the view has to close.
    m_host.agentRender = [](float, TArray<HGrModel>* list) {
        for (int i = 0; i < 3; ++i)
            list->Add(HandleAs<HGrModel>(HandleDuplicate(s_model)));
    };
    // The map's handle goes in without a duplicate. If the view closed it as well, the test's own
    // reference would be lost and the map's count would not stay at 1.
    m_host.mapPasses = [](float, const HGrModel*, uint32_t, TArray<HGrModel>* list, bool*,
                          uint32_t*) { list->Add(HandleAs<HGrModel>(s_map)); };
    m_host.postProcRender = [](uint32_t count, const HGrModel*, bool, uint32_t) {
        GmVfLog("postProcRender %u", count);
    };
    // Reads both counts, the model's first. It calls Run itself, so it must be used outside a Run
    // block.
    const auto references = [this] {
        uint32_t model = 0, map = 0;
        Run([&] {
            model = HandleGetObject(s_model, HandleKey("gmvf"))->RefCount();
            map = HandleGetObject(s_map, HandleKey("gmvf"))->RefCount();
        });
        return std::pair<uint32_t, uint32_t>(model, map);
    };
    SendPrepare();
    // One reference of the test plus three duplicates makes 4. The map still has its single one.
    EXPECT_EQ(references(), std::make_pair(4u, 1u));
    SendRender();
    EXPECT_EQ(references(), std::make_pair(1u, 1u));
    // Two prepares without a pass between them, and a reset.
    SendPrepare();
    // The second prepare has to close the first one's three before it adds its own: 1 + 3 - 3 + 3
    // = 4. If it did not, the count would be 7.
    SendPrepare();
    EXPECT_EQ(references(), std::make_pair(4u, 1u));
    // A reset with no render after the last prepare must release the three references too, or they
    // would leak.
    Run([] { GmViewFrameReset(); });
    EXPECT_EQ(references(), std::make_pair(1u, 1u));
    TakeLog();
    Run([] {
        // These are the last references, so the objects go only after the view has let go of its
        // duplicates.
        HandleClose(s_model);
        HandleClose(s_map);
    });
}

TEST_F(GmViewFrame, AGapOfMoreThanFiveSecondsDisconnectsOnlyTheHandheld) {
    // At ten million clock units a second, 60000000 is six seconds and 40000000 is four, one on
    // each side of the limit. The third case has the long gap without the handheld.
    struct Case {
        bool steamDeck;
        uint64_t gap;
        bool disconnects;
    };
    for (const Case& c :
         {Case{true, 60000000, true}, Case{true, 40000000, false}, Case{false, 60000000, false}}) {
        GmVfW().steamDeck = c.steamDeck;
        // This update gives the view the time from which the gap is measured. The clock has not
        // moved since the case before, so it sees no gap of its own.
        SendUpdate();
        TakeLog();
        GmVfW().now += c.gap;
        SendUpdate();
        const std::vector<std::string> log = TakeLog();
        // The disconnect has to be the first line, ahead of the download flush that the update
        // logs otherwise.
        EXPECT_EQ(!log.empty() && log[0] == "gameDisconnect 1", c.disconnects)
            << c.steamDeck << " " << c.gap;
    }
}

// A gamepad switches the auto-target to what the character faces and the
// proximity list re-evaluates with its form; without one, back to the pointer.
TEST_F(GmViewFrame, TheGamepadModeSetsTheAutoTargetAndTheProximityList) {
    const FrameMsgGamepadMode on{0, 1}, off{-1, 0};
    Send(FRAME_MSG_GAMEPAD_MODE, reinterpret_cast<uintptr_t>(&on));
    // The order counts as well: the auto-target changes before the proximity list is evaluated
    // again.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"autoTarget 1", "proximity 1"}));
    Send(FRAME_MSG_GAMEPAD_MODE, reinterpret_cast<uintptr_t>(&off));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"autoTarget 0", "proximity 0"}));
}

TEST_F(GmViewFrame, TheViewIsSetBeforeAMessageOnlyWhenTheEyeLeavesTheLookAt) {
    Run([] {
        // Eye and target are the same point, so there is no direction to look in. The identity
        // loaded here must therefore still be in place when the walk tick samples the transform.
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GmViewSetCamera(GmViewCamera{{5, 5, 5}, {5, 5, 5}, 1.0f});
    });
    SendTick();
    EXPECT_TRUE(GmVfW().viewIdentityAtTick);
    Run([] { GmViewSetCamera(GmViewCamera{{0, -500, -300}, {0, 0, 0}, 1.0f}); });
    SendTick();
    EXPECT_FALSE(GmVfW().viewIdentityAtTick);
    // The message's view does not outlive it.
    Run([] { EXPECT_TRUE(GmVfViewIsIdentity()); });
}

TEST_F(GmViewFrame, AnInvalidFrustumIsLoggedAndLeavesTheIdentity) {
    CLogCapture capture;
    bool identity = false;
    Run([&] {
        // A valid camera comes first: the transform must leave the identity and the log must stay
        // empty, so that the lines drained later belong to the bad camera alone.
        GmViewSetView(view, Coord3f{0, -500, -300}, Coord3f{0, 0, 0}, 1.0f);
        identity = GmVfViewIsIdentity();
    });
    EXPECT_FALSE(identity);
    EXPECT_TRUE(capture.DrainText().empty());
    Run([&] {
        // Three million units out, with the target one unit further along x. Both values are exact
        // in a float, so the printed position and target can be compared digit by digit.
        GmViewSetView(view, Coord3f{3000000, 0, -300}, Coord3f{3000001, 0, -300}, 1.0f);
        identity = GmVfViewIsIdentity();
    });
    EXPECT_TRUE(identity);
    std::vector<std::pair<unsigned, std::u16string>> lines = capture.Drain();
    // Five heading lines and eight points make 13.
    ASSERT_EQ(lines.size(), 13u);
    const std::u16string heads[5] = {
        u"Invalid frustum:", u"Fov = 1.000000", u"Position = 3000000.000000, 0.000000, -300.000000",
        u"Target = 3000001.000000, 0.000000, -300.000000", u"Fov = 1.000000"};
    for (unsigned i = 0; i < 13; ++i) {
        EXPECT_EQ(lines[i].first, unsigned(LOG_ERROR)) << i;
        if (i < 5)
            EXPECT_EQ(lines[i].second, heads[i]);
        else
            EXPECT_EQ(lines[i].second.rfind(
                          u"Point " + std::u16string(1, char16_t(u'0' + i - 5)) + u": ", 0),
                      0u)
                << i;
    }
}

TEST_F(GmViewFrame, TheHoverPickRunsOnEveryFourthPrepareAndTheCursorFollowsTheType) {
    Run([] { GmViewSetFlags(GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_POINTER_MOVED, 0); });
    // Agents 7 and 8 share type and allegiance and so the cursor art 9077. Agent 9 differs in both
    // and gets 9075.
    GmVfW().types = {{7, 0xdb}, {8, 0xdb}, {9, 0x200}};
    GmVfW().allegiance = {{7, 3}, {8, 3}, {9, 1}};
    // Keeps only the pick, hover and cursor lines, because each prepare also logs its camera,
    // agent and map calls. It takes the whole log, so the dropped lines are gone too.
    auto hoverCalls = [this] {
        std::vector<std::string> out;
        for (const std::string& line : TakeLog())
            if (line.rfind("pick", 0) == 0 || line.rfind("setHover", 0) == 0 ||
                line.rfind("cursor", 0) == 0 || line == "clearCursor" || line == "clearHover")
                out.push_back(line);
        return out;
    };
    // Picks on prepares 1 and 5 only; the second hostile character keeps
    // the cursor.
    GmVfW().picked = 7;
    for (int i = 0; i < 4; ++i)
        SendPrepare();
    EXPECT_EQ(hoverCalls(),
              (std::vector<std::string>{"pick 0x60026db", "setHover 7", "cursorArt 9077"}));
    GmVfW().picked = 8;
    // Prepares 5 to 8. Agent 8 needs the same art as agent 7, so the hover changes but no
    // cursorArt line may follow.
    for (int i = 0; i < 4; ++i)
        SendPrepare();
    EXPECT_EQ(hoverCalls(), (std::vector<std::string>{"pick 0x60026db", "setHover 8"}));
    // Another type, then nothing under the pointer.
    GmVfW().picked = 9;
    // This is prepare 9, the third that picks. Three more then pass without a pick, which brings
    // prepare 13 to the empty pick.
    SendPrepare();
    EXPECT_EQ(hoverCalls(),
              (std::vector<std::string>{"pick 0x60026db", "setHover 9", "cursorArt 9075"}));
    for (int i = 0; i < 3; ++i)
        SendPrepare();
    GmVfW().picked = 0;
    SendPrepare();
    EXPECT_EQ(hoverCalls(),
              (std::vector<std::string>{"pick 0x60026db", "setHover 0", "clearCursor"}));
    // The masks of observing and of a drag hovering; an invalid pointer
    // clears the hover; the pointer at rest keeps the hovered agent.
    struct Case {
        bool observing;
        uint32_t flags;
        bool pointerValid;
        std::vector<std::string> calls;
    };
    // Observing removes bit 0x2000000 from the full mask 0x60026db, which leaves 0x40026db. A drag
    // keeps nothing but that bit, so both together leave 0. The last case lacks the low flag bit
    // the others have: its pick runs but sets no hover.
    const Case cases[] = {
        {true, GM_VIEW_FLAG_POINTER_INSIDE | 1, true, {"pick 0x40026db", "setHover 0"}},
        {false,
         GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER | 1,
         true,
         {"pick 0x2000000", "setHover 0"}},
        {true,
         GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER | 1,
         true,
         {"pick 0", "setHover 0"}},
        {false, GM_VIEW_FLAG_POINTER_INSIDE | 1, false, {"clearHover", "setHover 0"}},
        {false, 1, true, {"setHover 0"}},
        {false, GM_VIEW_FLAG_POINTER_INSIDE, true, {"pick 0x60026db"}},
    };
    for (const Case& c : cases) {
        GmVfW().observing = c.observing;
        GmVfW().pointerValid = c.pointerValid;
        Run([&] {
            // Clears both pointer flags and the two low bits before the case's own are set, so
            // that nothing carries over from the case before.
            GmViewSetFlags(c.flags, GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER | 3);
        });
        // Four prepares in a row contain exactly one that picks, whatever the count stood at, so
        // each case shows a single round of calls.
        for (int i = 0; i < 4; ++i)
            SendPrepare();
        EXPECT_EQ(hoverCalls(), c.calls) << c.observing << " " << c.flags;
    }
    // A cinematic clears the cursor on every prepare and picks nothing.
    GmVfW().cinematic = true;
    // The last picking prepare was number 37, that is 13 plus six cases of four, so this one would
    // not pick in any case. The cursor is cleared all the same.
    SendPrepare();
    EXPECT_EQ(hoverCalls(), (std::vector<std::string>{"clearCursor"}));
}

// The game view's own windows' broadcasts: the dropped proximity records
// and the skill log's chat lines.
void GmVfBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId == FRAME_MSG_GAME + 0x145 && p1) {
        // A record has three words, but only the first two are logged. That is enough to tell the
        // records and their order apart.
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        GmVfLog("dropped %u %u", words[0], words[1]);
    } else if (msgId == GM_UI_CHAT_TEXT && p1) {
        const auto* line = reinterpret_cast<const CharUiSpeech*>(p1);
        GmVfW().chat.emplace_back(line->text);
        GmVfLog("chat %u", line->channel);
    }
}

// Adds preferences and a broadcast listener to the frame fixture, for the windows the game view
// opens itself. It calls their functions directly and hands in their notifications through Notify.
class GmViewAux : public GmViewFrame {
protected:
    void SetUp() override {
        GmViewFrame::SetUp();
        Run([] {
            // The path must be set before the startup reads it. It names a file that does not
            // exist, so the preferences of the machine running the test have no effect.
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-aux-test/Prefs.ini");
            PrefStartup();
            FrameBroadcastRegister(GmVfBroadcast, nullptr);
        });
    }
    void TearDown() override {
        // The listener goes first, so broadcasts sent while the view is destroyed are not
        // recorded. The preferences are reset only after the view has gone.
        Run([] { FrameBroadcastUnregister(GmVfBroadcast, nullptr); });
        GmViewFrame::TearDown();
        Run([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
    }
    // A child's notification as the framework hands it to the game view.
    void Notify(FrameId child, uint32_t id, uintptr_t data) {
        // Calls the view directly without Run, so callers place it inside a Run block of their
        // own.
        GmViewNotify(view, FrameMsgNotify{child, FrameGetChildCode(child), id, data, 0});
    }
    // Returns 0 when the view has no such child. It uses Run itself, so code already inside a Run
    // block calls FrameGetChild instead.
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(view, code); });
        return child;
    }
};

// The list shows while a gamepad is active (or the layout is mobile) and
// the player plays outside a cinematic; its mask follows the map; hiding it
// drops the queued records newest first.
TEST_F(GmViewAux, TheProximityListFollowsTheGamepadAndDropsItsQueueNewestFirst) {
    struct Case {
        bool gamepad;
        bool observing;
        bool cinematic;
        uint32_t map;
        std::vector<std::string> calls;
        bool shown;
    };
    // The cases build on one another: the fifth repeats the fourth and must log nothing, and the
    // sixth takes the list down again. The map changes only while the list is hidden, so marks are
    // removed with the same mask that added them.
    const Case cases[] = {
        {false, false, false, 1, {}, false},
        {true, true, false, 1, {}, false},
        {true, false, true, 1, {}, false},
        {true, false, false, 1, {"marks 1777 1"}, true},
        {true, false, false, 1, {}, true},
        {false, false, false, 1, {"marks 1777 0"}, false},
        {true, false, false, 0, {"marks 1696 1"}, true},
        {true, true, false, 0, {"marks 1696 0"}, false},
    };
    for (const Case& c : cases) {
        GmVfW().gamepad = c.gamepad;
        GmVfW().observing = c.observing;
        GmVfW().cinematic = c.cinematic;
        GmVfW().mapKind = c.map;
        Run([this] { GmViewUpdateProximityList(view, false); });
        EXPECT_EQ(TakeLog(), c.calls) << c.gamepad << c.observing << c.cinematic << c.map;
        EXPECT_EQ(Child(GM_VIEW_CODE_PROXIMITY) != 0, c.shown);
    }
    // The last case left the list hidden, so a fresh world without a gamepad agrees with the
    // view's state.
    GmVfW() = GmVfWorld{};
    GmVfW().gamepad = true;
    Run([this] {
        GmViewUpdateProximityList(view, true);
        for (uint32_t i = 1; i <= 3; ++i) {
            const uint32_t record[3] = {i, 10 * i, 99};
            // The queue accepts records while the list is shown, and reports so by returning true.
            EXPECT_TRUE(GmViewQueueProximityRecord(record));
        }
    });
    GmVfW().gamepad = false;
    Run([this] { GmViewUpdateProximityList(view, false); });
    // The marks are removed before the queue is emptied. Records went in as 1, 2, 3 and come out
    // as 3, 2, 1, each with its second word of ten times the first.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"marks 1777 1", "marks 1777 0", "dropped 3 30",
                                                   "dropped 2 20", "dropped 1 10"}));
    // A rebuild of the HUD (or the view's end) takes the list down the same
    // way; the next update brings it back.
    GmVfW().gamepad = true;
    Run([this] {
        GmViewUpdateProximityList(view, false);
        const uint32_t record[3] = {4, 40, 0};
        GmViewQueueProximityRecord(record);
        // The gamepad is still active here, so it is this call and not the mode that takes the
        // list down. That is also why the next update can show it again.
        GmViewAuxDropHud(view);
        EXPECT_FALSE(GmViewProximityListShown());
        EXPECT_EQ(FrameGetChild(view, GM_VIEW_CODE_PROXIMITY), 0u);
        GmViewUpdateProximityList(view, false);
    });
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"marks 1777 1", "marks 1777 0", "dropped 4 40",
                                                   "marks 1777 1"}));
}

// The observer game list fades in (0), shows over the hidden HUD (2, the
// view's timer) and fades out to its end (1); the toggle and the list's own
// close notification hide it.
TEST_F(GmViewAux, TheObserverListMovesThroughItsStates) {
    // The state is kept in the user data of the list's own frame, so it can be read only while
    // that frame exists.
    const auto state = [this] {
        uint32_t value = 0;
        Run([&] { value = uint32_t(FrameGetUserData(FrameGetChild(view, 146))); });
        return value;
    };
    Run([this] { GmViewShowObserverList(view, true); });
    const FrameId list = Child(GM_VIEW_CODE_OBSERVER_GAMES);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(state(), GM_VIEW_OBSERVER_LIST_FADING_IN);
    // The view's timer shows it over the hidden HUD.
    Run([&] {
        EXPECT_FALSE(GmViewObserverListIsOpen(view));
        // The test stands in for the timer: it writes the shown state and raises the flag itself.
        // Both are in place before the list is expected to count as open.
        FrameSetUserData(list, GM_VIEW_OBSERVER_LIST_SHOWN);
        GmViewSetFlags(GM_VIEW_FLAG_GAMES_FADED, 0);
        EXPECT_TRUE(GmViewObserverListIsOpen(view));
        GmViewToggleObserverList(view);
        // The flag drops as soon as the fade out starts, not at its end, so the list stops
        // counting as open at once.
        EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_GAMES_FADED);
        EXPECT_FALSE(GmViewObserverListIsOpen(view));
    });
    EXPECT_EQ(state(), GM_VIEW_OBSERVER_LIST_FADING_OUT);
    // Shown again while it fades out: the same list fades back in; a second
    // show changes nothing.
    Run([this] {
        GmViewToggleObserverList(view);
        GmViewShowObserverList(view, true);
    });
    // The same frame id shows that the fading list was turned round and not replaced by a new one.
    EXPECT_EQ(Child(GM_VIEW_CODE_OBSERVER_GAMES), list);
    EXPECT_EQ(state(), GM_VIEW_OBSERVER_LIST_FADING_IN);
    // Notification 7 is the list's request to close. It starts the fade out and does not remove
    // the frame at once.
    Run([&] { Notify(list, 7, 0); });
    EXPECT_EQ(state(), GM_VIEW_OBSERVER_LIST_FADING_OUT);
}

// Observing, the party window splits parties off into frames of their own
// while fewer are open than the map has parties; the toggle hides the
// window with every frame.
TEST_F(GmViewAux, ObserverPartyFramesAreLimitedByTheMapsParties) {
    GmVfW().observing = true;
    GmVfW().parties = 3;
    Run([this] { GmViewShowPartyWindow(view, true); });
    const FrameId party = Child(GM_VIEW_CODE_PARTY);
    ASSERT_NE(party, 0u);
    EXPECT_NE(Child(GM_VIEW_CODE_PARTY_MISSION), 0u);
    const float rect[4] = {100, 200, 300, 260};
    std::vector<FrameId> frames;
    Run([&] {
        // Three requests on a map of three parties leave two frames, one fewer than the parties.
        // The third request is refused without harm.
        for (int i = 0; i < 3; ++i)
            Notify(party, 8, uintptr_t(rect));
        EXPECT_EQ(GmViewGetObserverFrameCount(), 2u);
        // The callback captures nothing, so the vector travels through the user pointer. Returning
        // true keeps the walk going to the next child.
        FrameWalkChildren(
            view, FRAME_RELATION_FIRST_CHILD,
            [](void* user, FrameId child) {
                // The split-off frames are found by this code and not by a fixed one of their own,
                // so a walk over the children is needed to collect them.
                if (FrameGetChildCode(child) == CONTROL_DIRECTLY_MAPPED_TERM)
                    static_cast<std::vector<FrameId>*>(user)->push_back(child);
                return true;
            },
            &frames);
    });
    ASSERT_EQ(frames.size(), 2u);
    // The toggle hides the window and its frames; a closed frame opens room
    // for another.
    Run([&] {
        GmViewTogglePartyWindow(view);
        EXPECT_FALSE(FrameIsShown(party));
        EXPECT_FALSE(FrameIsShown(frames[0]));
        // Preference flag 36 follows the toggle: 0 while the window is hidden and 1 once it shows
        // again.
        EXPECT_EQ(PrefGetFlag(36), 0u);
        GmViewTogglePartyWindow(view);
        EXPECT_TRUE(FrameIsShown(frames[1]));
        EXPECT_EQ(PrefGetFlag(36), 1u);
        // Closing one frame lowers the count from 2 to 1, which is below the limit again, so the
        // next request succeeds.
        Notify(frames[0], 7, 0);
        EXPECT_EQ(GmViewGetObserverFrameCount(), 1u);
        Notify(party, 8, uintptr_t(rect));
        EXPECT_EQ(GmViewGetObserverFrameCount(), 2u);
    });
    // Playing without a party there is no window.
    GmVfW() = GmVfWorld{};
    // The fresh world is not observing either. The window left from observing has to go, and the
    // toggle after it must not open a new one.
    GmVfW().party = false;
    Run([this] {
        GmViewShowPartyWindow(view, false);
        GmViewTogglePartyWindow(view);
        EXPECT_EQ(FrameGetChild(view, GM_VIEW_CODE_PARTY), 0u);
    });
}

// Playing, the party window's question (remove or invite its target) opens
// the party context menu; accepting it hands the words back to the window.
std::vector<uint32_t> s_gmVfConfirmed;
// Sits on top of the party window's own class. It takes the one message that carries the answer
// and passes the others on, so the window keeps working. The three words are copied because the
// pointer belongs to the sender.
uint32_t GmVfConfirmSpy(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_EX + 1 && p1) {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        s_gmVfConfirmed.assign(words, words + 3);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

TEST_F(GmViewAux, ThePartyWindowsQuestionIsAskedAndItsAnswerGoesBack) {
    // The vector lives outside the fixture, so SetUp does not empty it.
    s_gmVfConfirmed.clear();
    GmVfW().mapKind = 0;  // an outpost
    Run([this] { GmViewShowPartyWindow(view, true); });
    const FrameId party = Child(GM_VIEW_CODE_PARTY);
    ASSERT_NE(party, 0u);
    Run([&] {
        // The spy must be in place before the question is asked, because the answer is sent to the
        // window within this same block.
        FramePushClass(party, GmVfConfirmSpy, 0);
        GmPartyContextOptions options{
            TextEncodeId(79597), TextEncodeId(68602), TextEncodeId(24), {1, 9, 121}};
        // Notification 9 carries the question. Its options hold three texts and the three words
        // that identify what is being asked.
        Notify(party, 9, reinterpret_cast<uintptr_t>(&options));
        const FrameId menu = DialogGetFrame(view, GM_DLG_PARTY_CONTEXT_MENU);
        ASSERT_NE(menu, 0u) << "the question is shown outside observing too";
        const uint32_t words[3] = {1, 9, 121};
        // Plays the menu's part: notification 7 with the words means that the question was
        // accepted. The view must close the menu and pass the words to the party window.
        GmViewNotify(view, FrameMsgNotify{menu, FrameGetChildCode(menu), 7,
                                          reinterpret_cast<uintptr_t>(words), 0});
        EXPECT_EQ(DialogGetFrame(view, GM_DLG_PARTY_CONTEXT_MENU), 0u);
    });
    EXPECT_EQ(s_gmVfConfirmed, (std::vector<uint32_t>{1, 9, 121}));
}

// The inventory's notify 10 (the equipment panel's "ConfigEquipSets")
// toggles the equipment set dialog: opened with its own window, closed by
// the next one.
TEST_F(GmViewAux, TheInventorysNotify10TogglesTheEquipmentSetDialog) {
    // The child is 0 because no inventory frame exists here. The view recognises the sender by its
    // dialog code alone.
    const FrameMsgNotify fromInventory{0, GM_DLG_FIRST_CODE + GM_DLG_INVENTORY, 10, 0, 0};
    Run([&] {
        GmViewNotify(view, fromInventory);
        const FrameId dialog = DialogGetFrame(view, GM_DLG_INV_EQUIP_SET);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(FrameHasClass(dialog, InvEquipSetProc));
        // The same notification a second time must close the dialog, so the view decides by
        // whether the dialog is open.
        GmViewNotify(view, fromInventory);
        EXPECT_EQ(DialogGetFrame(view, GM_DLG_INV_EQUIP_SET), 0u);
    });
}

// The party window takes the placement stored for it; one never stored
// (no extent) leaves the window its own width.
TEST_F(GmViewAux, ThePartyWindowTakesOnlyAStoredPlacement) {
    GmVfW().mapKind = 0;
    // An edge-anchored position gives the width as the difference of its two x values; otherwise
    // their sum is the width. The stored placement is anchored left, so 330 - 10 = 320.
    const auto width = [this] {
        float w = 0;
        Run([&] {
            FramePosition position{};
            FrameGetPosition(FrameGetChild(view, GM_VIEW_CODE_PARTY), &position);
            w = (position.flags & (FRAME_POS_LEFT | FRAME_POS_RIGHT)) ? position.x1 - position.x0
                                                                      : position.x0 + position.x1;
        });
        return w;
    };
    Run([this] { GmViewShowPartyWindow(view, true); });
    ASSERT_NE(Child(GM_VIEW_CODE_PARTY), 0u);
    EXPECT_FLOAT_EQ(width(), 200.0f) << "the window's minimum width";
    Run([this] {
        // The window is taken down before the placement is stored, so that showing it again has to
        // read the stored one.
        GmViewShowPartyWindow(view, false);
        PrefFramePosition stored{FRAME_POS_LEFT, {10, 20, 330, 220}};
        PrefWindow window{};
        // The same index 76 is used to convert and to store, and it is the one the party window
        // reads its placement from.
        PrefWindowFromPosition(76, stored, &window);
        PrefSetWindow(76, window);
        GmViewShowPartyWindow(view, true);
    });
    EXPECT_FLOAT_EQ(width(), 320.0f) << "the stored placement";
}

// Every mobile child's rectangle {x, y, width, height} (y grows upward) at
// two screen sizes, computed here from the layout's steps; the harness's
// children have no natural size, the action cluster gives 300 x 250 and an
// effect icon is 24 units.
TEST_F(GmViewAux, TheMobileLayoutPlacesEveryChildByTheViewsSize) {
    // The same 21 codes appear as keys in the table of expected rectangles. A child added to one
    // list needs its entry in the other.
    const uint32_t codes[] = {84, 12, 103, 85,  121, 120, 123, 114, 115, 93, 99,
                              13, 94, 14,  124, 90,  95,  104, 105, 100, 77};
    Run([&] {
        for (uint32_t code : codes)
            FrameCreate(view, 0, code, CtlHarnessSkinProc, 0, nullptr);
    });
    struct Size {
        float w;
        float h;
    };
    // The sizes are passed to the layout as arguments. The harness view itself stays at 1024 x
    // 768, so the results must follow the arguments and not the frame's own rectangle.
    for (const Size size : {Size{1280, 720}, Size{2560, 1080}}) {
        // The margin is 15/1024 of the width: 18.75 at 1280 and 37.5 at 2560.
        const float W = size.w, H = size.h, e = W * 0.0146484375f;
        // The cluster scale is the smaller of what the height and the width allow. At 1280 x 720
        // that is 305.25 / 250 = 1.221 against 461.7 / 300 = 1.539, so the height decides, as it
        // also does at 2560 x 1080.
        const float s = std::min((0.45f * H - e) / 250.0f, (0.39f * W - 2 * e) / 300.0f);
        const float c0 = 0.39f * W;
        const float rightEdge = W - e - s / 2;
        // The scaled cluster with a margin below and above it: 18.75 + 305.25 + 18.75 = 342.75 at
        // 1280 x 720.
        const float partyBottom = e + 250 * s + e;
        const float leftTop = H - e - 18;
        // The left column is worked out downwards from here, each step using the one before. At
        // 1280 x 720 the compass ends at 449.25, the tracker starts at 430.5 and the effects start
        // at 363.75.
        const float compassBottom = leftTop - 0.325f * H;
        const float trackerTop = compassBottom - e;
        const float effectsTop = trackerTop - 48 - e;
        const float x = e + 24, top = H - e - 48, d = 0.14322917f * H, reach = 0.39f * W - e;
        // A zero extent marks a side the layout takes from the child, since these children have no
        // natural size. The middle column stacks upwards with gaps of 5: 4 + 20 + 5 = 29, then 54,
        // 91 and 136.
        const std::map<uint32_t, std::array<float, 4>> expected = {
            {84, {0, 0, 0.3f * W, H}},
            {12, {0.3f * W, 0.2f * H, 0.7f * W, 0.8f * H}},
            {103, {W / 2 + 38.4f, H / 2 - 96, 192, 128}},
            {85, {c0 + 5, 4, 0.22f * W - 10, 20}},
            {121, {c0 + 5, 29, 0.11f * W - 5, 20}},
            {120, {c0 + 0.11f * W, 29, 0.11f * W - 5, 20}},
            {123, {c0, 54, 0.22f * W, 32}},
            {114, {c0, 91, 0.22f * W, 40}},
            {115, {c0, 136, 0.22f * W, 52}},
            {93, {W - e - 300 * s, e, 300 * s, 250 * s}},
            {99, {rightEdge - 7.75f * s, partyBottom, 7.75f * s, H - e - partyBottom}},
            {13, {e, e, 0.39f * W - 2 * e, 256}},
            {94, {e + 4 * s, e, 10 * s, 2.5f * s}},
            {14, {e, compassBottom, 0, 0.325f * H}},
            {124, {0.07f * W, trackerTop, 0, 0}},
            {90, {e, trackerTop - 48, 0.39f * W - 2 * e, 48}},
            {95, {x, top, 0, 48}},
            {104, {x, top - d, reach - x, d}},
            {105, {x + d, top - 1.2f * d, reach - x - d, d}},
            {100, {e + (0.39f * W - 2 * e - 0.16f * W) / 2, H - e - 20, 0.16f * W, 0}},
            {77, {e + H / 4, effectsTop, reach - e - H / 4, 0}},
        };
        Run([&] { GmViewMobileLayout(view, W, H); });
        Tick(16);  // the layout pass
        Run([&] {
            for (const auto& [code, rect] : expected) {
                float offset[2] = {}, extent[2] = {};
                FrameGetPlacement(FrameGetChild(view, code), offset, extent, nullptr, nullptr);
                const float got[4] = {offset[0], offset[1], extent[0], extent[1]};
                // The tolerance covers the rounding of float sums that the layout and this table
                // may form in a different order.
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(got[i], rect[size_t(i)], 0.01f)
                        << "child " << code << " at " << W << " x " << H << ", value " << i;
            }
        });
    }
    // A view of no size places nothing.
    Run([this] { GmViewMobileLayout(view, 0, 720); });
}

}  // namespace
