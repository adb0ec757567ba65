// Test helper of the short recorded run: the player's own name over the
// character in the 3-D view. On a game map the names key leaves out the own
// character; its name shows while it is targeted, so the run targets it the
// way a player does, with the target-self key.
//
// - MainRunOwnNameBindKey: the account's key bindings with K bound to the
//   target-self command (the default bindings leave it unbound).
// - MainRunOwnNameStrings: the text player names are coded with.
// - MainRunExpectOwnName: in the replay, the own label's logged box is a
//   text line, and within a few captured frames after it was first drawn
//   the capture differs from the frame before it inside that box.
#pragma once

#include "tests/TestUtil/Main/MainRunNames.h"
#include "tests/TestUtil/Main/MainRunSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kMainRunOwnNameCommand = 160;  // the game view's "target self"
constexpr uint32_t kMainRunOwnNameOsKey = 'K';    // unbound by default; in no typed text

inline void MainRunOwnNameBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunOwnNameOsKey] = kMainRunOwnNameCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunOwnNameStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    MainRunNamesStrings(files);
}

inline std::string MainRunOwnNameLine(uint32_t agent) {
    return "Name label: agent " + std::to_string(agent) + " drawn";
}

inline void MainRunExpectOwnName(const fs::path& capture, const std::string& replayed,
                                 uint32_t agent) {
    const MainRunNamesBox seen = MainRunNamesLabel(replayed, agent);
    ASSERT_TRUE(seen.found) << "the own name's label, agent " << agent << "\n" << replayed;
    EXPECT_GT(seen.box[2] - seen.box[0], 20.0f) << "the own name's width";
    EXPECT_GT(seen.box[3] - seen.box[1], 8.0f) << "the own name's line height";
    const int before = MainRunFrameBefore(replayed, MainRunOwnNameLine(agent));
    ASSERT_GT(before, 0) << replayed;
    const std::vector<uint8_t> empty = MainRunFrame(capture, before);
    // The 1024 x 768 view (y up) in the 640 x 480 capture (y down).
    const auto clamp = [](float value, int limit) { return std::clamp(int(value), 0, limit); };
    const int rect[4] = {clamp(seen.box[0] * 0.625f, 640), clamp((768 - seen.box[3]) * 0.625f, 480),
                         clamp(seen.box[2] * 0.625f + 1, 640),
                         clamp((768 - seen.box[1]) * 0.625f + 1, 480)};
    ASSERT_TRUE(rect[0] < rect[2] && rect[1] < rect[3]) << "the own name's box in the capture";
    // How many frames the label takes to show depends on the replay's pace: the largest change
    // among the next few captured frames counts.
    double drawn = 0;
    int at = -1;
    for (int frame = before + 1; frame <= before + 12; ++frame) {
        const std::vector<uint8_t> shown = MainRunFrame(capture, frame);
        if (shown.empty())
            continue;
        const double difference = MainRunRegionDifference(empty, shown, rect);
        if (difference > drawn) {
            drawn = difference;
            at = frame;
        }
    }
    EXPECT_GT(drawn, 10.0) << "the own name drawn at " << rect[0] << "," << rect[1] << "-"
                           << rect[2] << "," << rect[3] << " in frames after " << before;
    std::printf("own name label at %d,%d-%d,%d: differs by %.1f in frame %d\n", rect[0], rect[1],
                rect[2], rect[3], drawn, at);
}
