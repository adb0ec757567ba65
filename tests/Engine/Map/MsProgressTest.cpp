// Load progress: nested task ranges, the values the callback hears, and the
// share a list of chunk tasks moves the value by.
#include "Engine/Map/MsProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The callback hands back a 32-bit value: an index into this list.
std::vector<std::vector<float>*> s_lists;
void Record(uint32_t index, float value) {
    s_lists[index]->push_back(value);
}

}  // namespace

TEST(MsProgress, ChunkTasksAndNestedHalves) {
    std::vector<float> heard;
    s_lists = {&heard};
    MsProgress progress(Record, 0);
    for (int i = 0; i < 3; ++i) {
        progress.PushTask(1.0f / 19);
        progress.PopTask();
    }
    EXPECT_FLOAT_EQ(progress.Value(), 3.0f / 19);
    EXPECT_FLOAT_EQ(progress.Reported(), 3.0f / 19);

    // A chunk that reports half its range after its first half task.
    const float base = 3.0f / 19, chunk = 1.0f / 19;
    progress.PushTask(chunk);
    progress.PushTask(0.5f);
    progress.PopTask();
    EXPECT_FLOAT_EQ(progress.Value(), base + 0.5f * chunk);
    progress.PushTask(0.5f);
    progress.SetProgress(0.5f);
    EXPECT_FLOAT_EQ(progress.Value(), base + 0.75f * chunk);
    progress.PopTask();
    EXPECT_FLOAT_EQ(progress.Value(), base + chunk);
    progress.PopTask();
    EXPECT_FLOAT_EQ(progress.Value(), base + chunk);
    EXPECT_EQ(heard.size(), 7u);
    s_lists.clear();
}

TEST(MsProgress, WithoutCallbackReportsNothing) {
    MsProgress progress(nullptr, 0);
    progress.PushTask(0.25f);
    progress.PopTask();
    EXPECT_FLOAT_EQ(progress.Value(), 0.25f);
    EXPECT_FLOAT_EQ(progress.Reported(), 0.0f);
    progress.SetProgress(0.0f);  // the root range: the value goes back to 0
    EXPECT_FLOAT_EQ(progress.Value(), 0.0f);
}
