// The shaded clock sweep over a rectangle (a recharge or a countdown), in
// its least form (see GmLeast.h): it keeps its elapsed and total seconds
// and advances, but has no model yet.
#pragma once

#include "Base/Rtl/Handle.h"

HANDLE_DECLARE(HGrModel);

class GmClock {
public:
    // asserts "elapsedSeconds <= seconds"
    void Set(float elapsedSeconds, float seconds);
    // True while the elapsed time is below the total (it stops there).
    bool Advance(float seconds);
    // The sweep's model over the rectangle; none in the least form.
    HGrModel Model(const float rect[4]);

private:
    float m_elapsed = 0.0f;
    float m_total = 0.0f;
};
