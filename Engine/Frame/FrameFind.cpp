// Hit search in drawing order and the interface settings (language,
// interface size, text size). See the hit search section of
// Engine/Frame/Frame.h.
//
// The searches read the render cache's drawing list, bottom to top, and walk
// it from the top; a hit test may call out to the frame, which may destroy
// frames and so rebuild the list, so each step takes the list again and
// stops when it shrank below the current index.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"

#include <cfloat>

namespace {

// The interface and text size steps a settings file may ask for: the font
// scale needs dpi + interface step above -10.
constexpr int32_t SIZE_STEP_MIN = -9;
constexpr int32_t SIZE_STEP_MAX = 20;
constexpr float NEAREST_START = 100000.0f;

bool s_stepLogged = false;

// The drawing list as a walk sees it: taken once, and taken again after
// every step that called out to a frame (only a call out can rebuild it).
class CDrawWalk {
public:
    CDrawWalk() {
        Retake();
    }
    uint32_t Count() const {
        return m_count;
    }
    Frame* At(uint32_t index) const {
        return index < m_count ? m_list[index] : nullptr;
    }
    void Retake() {
        m_list = FrameCacheDrawList(&m_count);
    }

private:
    Frame* const* m_list = nullptr;
    uint32_t m_count = 0;
};

int32_t HoldStep(const char* what, int32_t step) {
    if (step >= SIZE_STEP_MIN && step <= SIZE_STEP_MAX)
        return step;
    if (!s_stepLogged)
        LogMsg(LOG_ERROR, "Frame: %s step %d out of range, held to %d..%d", what, int(step),
               int(SIZE_STEP_MIN), int(SIZE_STEP_MAX));
    s_stepLogged = true;
    return step < SIZE_STEP_MIN ? SIZE_STEP_MIN : SIZE_STEP_MAX;
}

bool Encloses(const float outer[4], const float inner[4]) {
    return outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] &&
           outer[3] >= inner[3];
}

// The topmost frame that the tried test lets be hit-tested and whose hit
// test answers for the point, stopping below a modal frame.
template <typename Tried>
Frame* WalkAt(const float point[2], uint32_t* element, const Tried& tried) {
    ASSERT_TEXT(element, "element");
    *element = 0;
    CDrawWalk walk;
    for (uint32_t i = walk.Count(); i-- > 0;) {
        Frame* frame = walk.At(i);
        if (!frame)
            continue;  // the list shrank under a hit test
        const bool modal = (frame->styles & FRAME_STYLE_MODAL) != 0;
        if (tried(frame)) {
            const FrameId id = frame->msg.m_id;
            const uint32_t hit = FrameHitTestRecord(frame, point);
            walk.Retake();
            if (hit && CMsg::Validate(id)) {
                *element = hit;
                return frame;
            }
        }
        if (modal)
            break;
    }
    return nullptr;
}

}  // namespace

Frame* FrameFindRecordAt(const float point[2], uint32_t mouseMask, uint32_t* element) {
    return WalkAt(point, element, [mouseMask](const Frame* frame) {
        return (frame->mouse.flags & mouseMask) == mouseMask;
    });
}

Frame* FrameFindRecordNearest(const float point[2], float radius, uint32_t mouseMask,
                              uint32_t* element) {
    ASSERT_TEXT(element, "element");
    *element = 0;
    Frame* best = nullptr;
    FrameId bestId = 0;
    float bestDist = FLT_MAX;
    float bestRect[4] = {};
    const float radiusSq = radius * radius;
    CDrawWalk walk;
    for (uint32_t i = walk.Count(); i-- > 0;) {
        Frame* frame = walk.At(i);
        if (!frame)
            continue;  // the list shrank under a hit test
        if (best && Encloses(frame->rect.frame, bestRect))
            continue;  // a panel under the best candidate; not an end even when modal
        const bool modal = (frame->styles & FRAME_STYLE_MODAL) != 0;
        if ((frame->mouse.flags & mouseMask) == mouseMask) {
            const FrameId id = frame->msg.m_id;
            float dist = NEAREST_START;
            const uint32_t hit = FrameHitTestRadius(frame, point, radiusSq, &dist);
            walk.Retake();
            if (hit && CMsg::Validate(id) && dist < bestDist) {
                best = frame;
                bestId = id;
                bestDist = dist;
                for (unsigned k = 0; k < 4; ++k)
                    bestRect[k] = frame->rect.frame[k];
                *element = hit;
            }
        }
        if (modal)
            break;
    }
    if (best && !CMsg::Validate(bestId)) {
        *element = 0;
        return nullptr;  // a later hit test destroyed it
    }
    return best;
}

FrameId FrameFindAt(const float point[2], uint32_t mouseMask, uint32_t* element) {
    Frame* frame = FrameFindRecordAt(point, mouseMask, element);
    return frame ? frame->msg.m_id : 0;
}

FrameId FrameFindNearest(const float point[2], float radius, uint32_t mouseMask,
                         uint32_t* element) {
    Frame* frame = FrameFindRecordNearest(point, radius, mouseMask, element);
    return frame ? frame->msg.m_id : 0;
}

FrameId FrameFindTouchAt(const float point[2], uint32_t touchMask, uint32_t mouseMask,
                         uint32_t* element) {
    // One hit test serves both tries: its answer does not depend on which
    // flags let the frame be tried.
    Frame* frame = WalkAt(point, element, [touchMask, mouseMask](const Frame* f) {
        const bool byMouse = mouseMask && (f->mouse.flags & mouseMask) == mouseMask;
        return byMouse || (f->touch.flags & touchMask) == touchMask;
    });
    return frame ? frame->msg.m_id : 0;
}

void FrameSetLanguage(uint32_t language, uint32_t flags) {
    if (!(flags & FRAME_LANGUAGE_KEEP_FONTS)) {
        FrameFontSetFontSet(language);
        FrameMainReapplyScreen();
        FrameLayoutResetAllRects();
    }
    FrameSizeChangedAll();
    FrameTitlesLanguageChanged();
    FrameMsgPair change{language, (flags & FRAME_LANGUAGE_NOTICE) ? 1u : 0u};
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE, reinterpret_cast<uintptr_t>(&change), 0);
}

uint32_t FrameGetLanguage() {
    return FrameFontGetFontSet();
}

void FrameSetInterfaceSize(int32_t step) {
    FrameFontSetInterfaceSize(HoldStep("interface size", step));
    FrameMainReapplyScreen();
    FrameLayoutResetAllRects();
}

int32_t FrameGetInterfaceSize() {
    return FrameFontGetInterfaceSize();
}

bool FrameIsAutoInterfaceSize() {
    return false;
}

void FrameSetTextSize(int32_t step) {
    FrameFontSetTextSize(HoldStep("text size", step));
    FrameLayoutResetAllRects();
}

int32_t FrameGetTextSize() {
    return FrameFontGetTextSize();
}
