// The mission client's state tests: a context clock the test moves, the
// recorded game UI messages and the log, and the record helper.
#pragma once

#include "Vh/Mission/Cli/MissionState.h"

#include "Base/Rtl/LogThrottle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CMissionStateTest : public ::testing::Test {
protected:
    static constexpr uint32_t START_MS = 100000;

    void SetUp() override {
        // Throttled lines of earlier tests (or runs) must not hide this one's.
        LogThrottleClear();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock(true);
        TimeStart(TIME_2001 + 500 * TIME_FILETIME_PER_SECOND, START_MS);
    }
    void TearDown() override {
        TimeUseContextClock(false);
        TextRecycleScratch();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    // Puts the millisecond clock at ms (the time of day stays).
    static void SetMs(uint32_t ms) {
        static_cast<TimeContext*>(PropGet(PROP_SLOT_TIME))->ms = ms;
    }
    // The coded text of one string id, kept by the test.
    static std::u16string Coded(uint32_t id) {
        return CodedWords(TextEncodeId(id));
    }
    // The word messages since the last take, each cut to the length of the
    // expected one: {n, {words}} with n the number past FRAME_MSG_GAME.
    void ExpectUi(const std::vector<RecordedUiMsg>& expected) {
        EXPECT_EQ(m_ui.TakeLike(expected), expected);
    }
    // The log lines since the last call.
    size_t LogLines() {
        return m_log.Drain().size();
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    CBroadcastRecorder m_ui{2};
    CLogCapture m_log;
};
