// Frame timers: one-shot timers by code, counted from the raw elapsed time
// of the framework's time event, delivered as FRAME_MSG_TIMER.
//
// Invariants:
// - A frame is in the list of frames with timers exactly while it holds a
//   timer (markers of a running walk aside).
// - A walk keeps its place with a marker after the node or frame it is
//   at, so a handler may set and kill timers and create and destroy frames;
//   the walk over a frame ends when its list was emptied (or the frame
//   destroyed).
// - Every timer (not a marker) is in the table by its frame and code, so a
//   kill finds its timers without walking the frame's others.
// - A timer set during a step starts counting at the next step: a handler
//   that sets its timer again for a period no longer than the tick would
//   otherwise be called again and again in one step.
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"

#include <cmath>

namespace {

TList<FrameTimers> s_frames{&FrameTimers::link};
THashDeclare<FrameTimerNode, &FrameTimerNode::hashLink> s_timersByCode;

uint64_t FrameTimerKey(FrameId frameId, uint32_t code) {
    return uint64_t(frameId) << 32 | code;
}
TFrameRecycled<FrameTimerNode, 64> s_nodes;
uint32_t s_step;   // the running step's number, 0 between steps
uint32_t s_steps;  // steps so far

void Leave(FrameTimers* timers) {
    bool any = false;
    for (FrameTimerNode* node = timers->nodes.Head(); node && !any; node = timers->nodes.Next(node))
        any = !node->marker;
    if (!any && timers->link.IsLinked())
        s_frames.Unlink(timers);
}

void StepFrame(Frame* frame, float elapsed) {
    const FrameId id = frame->msg.m_id;
    TList<FrameTimerNode>& nodes = frame->timers.nodes;
    FrameTimerNode mark;
    mark.marker = true;
    for (FrameTimerNode* node = nodes.Head(); node;) {
        if (node->marker || node->setInStep == s_step) {
            node = nodes.Next(node);
            continue;
        }
        node->elapsed += elapsed;
        if (node->elapsed < node->seconds) {
            node = nodes.Next(node);
            continue;
        }
        nodes.Link(&mark, LIST_LINK_AFTER, node);
        FrameMsgTimer msg{node->code, node->elapsed};
        nodes.Unlink(node);
        s_nodes.Drop(node);
        FrameSendTop(frame, FRAME_MSG_TIMER, reinterpret_cast<uintptr_t>(&msg), 0);
        if (!CMsg::Validate(id))
            return;  // the frame's timers went with it (and the mark with them)
        node = nodes.Next(&mark);
        nodes.Unlink(&mark);
    }
    Leave(&frame->timers);
}

}  // namespace

void FrameSetTimer(FrameId frameId, uint32_t code, float seconds) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(seconds >= 0, "seconds >= 0");
    ASSERT_TEXT(seconds < float(HUGE_VAL), "seconds < (float)HUGE_VAL");
    Frame* frame = FrameGet(frameId);
    frame->timers.owner = frame;
    FrameTimerNode* node = s_nodes.Make();
    node->code = code;
    node->seconds = seconds;
    node->setInStep = s_step;
    node->SetKey(FrameTimerKey(frameId, code));
    s_timersByCode.Add(node);
    frame->timers.nodes.LinkTail(node);
    // A frame already in the list keeps its place: moving it behind a
    // running walk would step its timers twice in one tick.
    if (!frame->timers.link.IsLinked())
        s_frames.LinkTail(&frame->timers);
}

void FrameKillTimer(FrameId frameId, uint32_t code) {
    Frame* frame = FrameGet(frameId);
    TList<FrameTimerNode>& nodes = frame->timers.nodes;
    const uint64_t key = FrameTimerKey(frameId, code);
    while (FrameTimerNode* node = s_timersByCode.Find(key)) {
        nodes.Unlink(node);
        s_nodes.Drop(node);  // leaves the table
    }
    Leave(&frame->timers);
}

void FrameTimersDestroy(Frame* frame) {
    TList<FrameTimerNode>& nodes = frame->timers.nodes;
    while (FrameTimerNode* node = nodes.Head()) {
        nodes.Unlink(node);
        if (!node->marker)
            s_nodes.Drop(node);
    }
    if (frame->timers.link.IsLinked())
        s_frames.Unlink(&frame->timers);
}

void FrameTimersRelease() {
    s_nodes.Release();
}

void FrameTimersStep(float rawElapsed) {
    s_steps = s_steps + 1 ? s_steps + 1 : 1;
    s_step = s_steps;
    FrameTimers mark;
    for (FrameTimers* timers = s_frames.Head(); timers;) {
        if (!timers->owner) {
            timers = s_frames.Next(timers);
            continue;
        }
        s_frames.Link(&mark, LIST_LINK_AFTER, timers);
        StepFrame(timers->owner, rawElapsed);
        timers = s_frames.Next(&mark);
        s_frames.Unlink(&mark);
    }
    s_step = 0;
}
