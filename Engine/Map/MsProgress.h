// The progress of a long map operation (a load, a create, a conversion):
// nested ranges of 0..1, each task a share of the range it was pushed in,
// with a callback that hears the value whenever a task ends or a value is
// set.
//
// Invariants: the root range {0, 1} stays at the bottom of the stack; a
// task's cost is at most 1; only pushed tasks are popped (contract errors,
// asserted: the callers pass constants and pair their calls).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

using MsProgressFn = void (*)(uint32_t userData, float value);

class MsProgress {
public:
    MsProgress(MsProgressFn callback, uint32_t userData);

    // Pushes the next cost share of the top range, starting where the last
    // popped task ended. Reports nothing.
    void PushTask(float cost);
    // Ends the top task: the value moves to its end and is reported.
    void PopTask();
    // Sets the value to fraction of the top range and reports it.
    void SetProgress(float fraction);

    float Value() const {
        return m_value;
    }
    float Reported() const {
        return m_reported;
    }

private:
    struct Range {
        float start;
        float end;
    };
    void Report(float value);

    MsProgressFn m_callback;
    uint32_t m_userData;
    float m_value = 0.0f;
    float m_nextStart = 0.0f;
    float m_reported = 0.0f;
    TArray<Range> m_tasks{32};
};
