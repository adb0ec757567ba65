// The steps of the per-frame pass and the input routing that the layout,
// content, cursor, timer, key, mouse, gamepad and touch code take; each is
// empty until that code exists. The trace seam names every step as it runs.
#include "Engine/Frame/FrameInt.h"

namespace {

FrameTraceProc s_trace;

}  // namespace

void FrameSetTraceProc(FrameTraceProc proc) {
    s_trace = proc;
}

void FrameTrace(const char* step) {
    if (s_trace)
        s_trace(step);
}

void FrameStepTimers(float rawElapsed) {
    FrameTrace("timers");
    FrameTimersStep(rawElapsed);
}
void FrameStepText(uint32_t ms) {
    FrameTrace("text");
    FrameTextStep(ms);
}
void FrameStepLayout() {
    FrameTrace("layout");
    FrameLayoutPass();
}
void FrameStepMouse() {
    FrameTrace("mouse");
    FrameMouseStep();
}
void FrameStepGamepadRepeat(uint32_t) {
    FrameTrace("gamepad");
    FrameGamepadStep();
}
void FrameStepContent(float elapsed) {
    FrameTrace("content");
    FrameContentStep(elapsed);
}
void FrameStepCursorUpdate() {
    FrameTrace("cursor update");
    FrameCursorUpdate();
}
void FrameStepRender(float elapsed) {
    FrameTrace("render");
    FrameCacheRender(elapsed);
}
void FrameStepCursorRender(float) {
    FrameTrace("cursor render");
    FrameCursorRender();
}
void FrameStepScreen(uint32_t width, uint32_t height, float scale) {
    FrameTrace("screen");
    FrameLayoutApplyScreen(width, height, scale);
    FrameCursorScreenChanged();
}
void FrameInputEvent(uint32_t eventId, const void* payload, uint32_t bytes) {
    if (!FrameKeyInput(eventId, payload, bytes) && !FrameMouseInput(eventId, payload, bytes) &&
        !FrameGamepadInput(eventId, payload, bytes))
        FrameTouchInput(eventId, payload, bytes);
}
