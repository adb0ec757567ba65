// The walk's limit line while the event context replays a record file: not
// logged, and the once-per-run line is still there to log afterwards.
#include "Base/Os/Io.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

namespace {

// Kept at file scope because the playback callback captures nothing, yet has to reach the same
// path as the test body.
IPath::PathState* s_column;

// A walk through 600 stacked trapezoids: past the 500 crossings.
bool WalkTooFar() {
    IPath::PathPoint points[4];
    // Starts nonzero so that a failed walk which leaves the count untouched is noticed. The result
    // is false only when the walk fails and also sets the count to 0.
    uint32_t count = 9;
    // From y 0.5 straight up by 599 the walk would end at 599.5, in the last trapezoid, after 599
    // crossings.
    return PathDirPoints(s_column, IPath::PathPoint{5, 0.5f, 0, nullptr}, Coord2f{0, 1}, 599, false,
                         4, &count, points) ||
           count != 0;
}

}  // namespace

TEST(PathDirReplay, TheLimitLineWaitsForTheEndOfAReplay) {
    CGameThread::Stop();  // one interactive context at a time
    PathMapBuilder column;
    for (int i = 0; i < 600; ++i)
        column.AddRect(0, 0, float(i), 10, float(i + 1));
    s_column = column.Build();
    // The line is logged once per process, so an earlier test could already have used it up.
    PathDirResetLimitLine();
    CTextureDir dir;
    CEvtRec record;
    const EventCreateHdr create{132223104000000000ull, 1000, 0};
    record.Append(EVENT_CREATE, sizeof(create), &create, false);
    const std::u16string file = dir.Path("replay.rtve");
    ASSERT_TRUE(record.WriteFile(file.c_str()));

    // Capture starts before playback and is drained twice, which separates lines logged during the
    // replay from those logged after it.
    CLogCapture log;
    // The callbacks capture nothing, so they report through statics. These are set again by hand
    // below because they keep their values if the test is repeated in one process.
    static CTestState* s_state;
    static bool s_ended, s_walkFailed, s_playback;
    CTestState state;
    s_state = &state;
    s_ended = s_walkFailed = s_playback = false;
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(
        [](const EventInfo*, const void*) {
            EventContextSetUnpaced();
            // Sampled right beside the walk, to prove that it ran while replaying; without this, a
            // silent log would show nothing.
            s_playback = MapEventsReplaying();
            s_walkFailed = !WalkTooFar();
            // The quit handler sets the flag through the state object that the test waits on, so
            // the wait below ends with the replay.
            EventRegisterHandler(
                EVENT_QUIT,
                [](const EventInfo*, const void*) { s_state->Change([] { s_ended = true; }); }, -1);
        },
        file.c_str(), error, sizeof(error)))
        << error;
    EXPECT_TRUE(state.WaitUntil([] { return s_ended; }));
    IoWaitForExit();
    IoShutdown();
    EXPECT_TRUE(s_playback);
    EXPECT_TRUE(s_walkFailed);
    for (const std::u16string& line : log.DrainText())
        EXPECT_EQ(line.find(u"PathDir"), std::u16string::npos) << "logged during the replay";

    // The same walk outside the replay must fail again, and this time log its line.
    EXPECT_FALSE(WalkTooFar());
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u) << "the once was not used up";
    EXPECT_NE(lines[0].find(u"  value < 500"), std::u16string::npos);
    PathDirResetLimitLine();
    PathDestroy(s_column);
}
