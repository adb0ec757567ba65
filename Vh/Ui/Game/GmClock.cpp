// The clock sweep in its least form. See GmClock.h.
#include "Vh/Ui/Game/GmClock.h"

#include "Base/Rtl/Assert.h"

void GmClock::Set(float elapsedSeconds, float seconds) {
    ASSERT_TEXT(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    m_elapsed = elapsedSeconds;
    m_total = seconds;
}

bool GmClock::Advance(float seconds) {
    m_elapsed += seconds;
    if (m_elapsed >= m_total)
        m_elapsed = m_total;
    return m_elapsed < m_total;
}

HGrModel GmClock::Model(const float* /*rect*/) {
    return nullptr;
}
