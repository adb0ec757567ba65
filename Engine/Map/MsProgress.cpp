/*
 * Turns progress inside nested tasks into one value for the whole operation, by keeping a stack of
 * absolute ranges that pushes narrow and pops complete.
 */
#include "Engine/Map/MsProgress.h"

#include "Base/Rtl/Assert.h"

MsProgress::MsProgress(MsProgressFn callback, uint32_t userData)
    : m_callback(callback), m_userData(userData) {
    m_tasks.SetCount(4, 0);
    m_tasks.Add({0.0f, 1.0f});
}

void MsProgress::PushTask(float cost) {
    ASSERT_TEXT(cost <= 1.0f, "a task is at most its whole range");
    ASSERT_TEXT(m_tasks.Count() != 0, "the root range stays");
    const Range& top = m_tasks[m_tasks.Count() - 1];
    const float start = m_nextStart;
    // The cost is scaled by the parent's width: cost 0.5 in {0.2, 0.6}, starting at 0.2, gives
    // {0.2, 0.4}. Popping it moves the next start to 0.4.
    m_tasks.Add({start, start + cost * (top.end - top.start)});
}

void MsProgress::PopTask() {
    ASSERT_TEXT(m_tasks.Count() >= 2, "only pushed tasks are popped");
    const float end = m_tasks[m_tasks.Count() - 1].end;
    m_value = end;
    m_nextStart = end;
    m_tasks.Trim(m_tasks.Count() - 1);
    Report(end);
}

void MsProgress::SetProgress(float fraction) {
    ASSERT_TEXT(m_tasks.Count() != 0, "the root range stays");
    const Range& top = m_tasks[m_tasks.Count() - 1];
    m_value = top.start + (top.end - top.start) * fraction;
    Report(m_value);
}

void MsProgress::Report(float value) {
    if (!m_callback)
        return;
    // Stored before the call, so a callback that asks Reported() sees the new value. Without a
    // callback it stays 0 while m_value moves.
    m_reported = value;
    m_callback(m_userData, value);
}
