// The performance overlay. See Vh/Ui/Game/GmPerf.h.
#include "Vh/Ui/Game/GmPerf.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <string>

namespace {

// Shows a line of performance numbers in each overlay frame and feeds one graph that the frames
// share. Each frame has a record linked into the module's list; the first record starts the graph
// and the timer, and removing the last stops both. On a timer tick PerfRefresh encodes the line
// once and asks for it to be decoded per frame; the decoded text returns as a message, is stored
// in the record and is drawn from there. The graph takes its own path: FRAME_MSG_PREPARE samples
// the sound statistics directly into it.
constexpr uint32_t PERF_TEXT_FLAGS = 16;
constexpr uint32_t PERF_TEXT_LAYER_MASK = 64;
// Turns bytes into mebibytes by multiplication: 52428800 bytes become 50.
constexpr float PERF_MEBIBYTE = 1.0f / 1048576.0f;

// The coded line is kept beside the decoded one so that it can be decoded again when the language
// changes. The link is a member of the record, so removing a frame needs no search of the list.
struct PerfRecord {
    std::u16string coded;
    std::u16string decoded;
    FrameId frameId = 0;
    TLink<PerfRecord> link;
};

struct PerfState {
    TList<PerfRecord> frames{ListMemberOffset(&PerfRecord::link)};
    HGrPerfGraph graph = nullptr;
};
PerfState s_perf;

// Null before creation and after destruction, so each branch that uses the record tests it first.
PerfRecord* Record(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<PerfRecord*>(*hdr->param) : nullptr;
}

// Handles one tick and arms the next, so the chain lasts until PerfStop removes the pending timer.
void PerfRefresh(const EventInfo*, const void*) {
    // The line has room for one message rate, so the larger of the two is shown: rates of 12 and
    // 30 give 30.
    const uint32_t messages = std::max(MsgPerfGetRate(1), MsgPerfGetRate(0));
    const std::u16string coded = TextEncodeFormat(
        GM_PERF_TEXT,
        {TextNum(1, GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME)),
         TextNum(2, GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY)), TextNum(3, messages)});
    for (PerfRecord* record = s_perf.frames.Head(); record; record = s_perf.frames.Next(record)) {
        // Each record gets its own copy, and the decoder is handed that copy rather than the local
        // string, which ends with this function.
        record->coded = coded;
        FrameDecodeText(record->frameId, record->coded.c_str(), 0);
    }
    EventTimerAdd(GM_PERF_REFRESH_SECONDS, PerfRefresh, 0);
}

// Runs once the first record is linked, so the first tick already has a frame to fill.
void PerfStart() {
    static const char16_t* const names[GM_PERF_SERIES] = {u"Sounds", u"Streams", u"Scripts",
                                                          u"Memory", u"Cache Misses"};
    static const uint32_t colours[GM_PERF_SERIES] = {0xff00ff00, 0xffffff40, 0xff8080ff, 0xffff0000,
                                                     0xffff00ff};
    const float range[2] = {0, 100};
    // The names stand in the order of the SndGetStat indices that PerfSample reads, so series 3 is
    // the memory figure in both places.
    s_perf.graph = GrPerfGraphCreate(u"Sounds", GM_PERF_SERIES, names, colours, range, 0, nullptr);
    // No delay for the first tick; the later ones follow at GM_PERF_REFRESH_SECONDS.
    EventTimerAdd(0, PerfRefresh, 0);
}

// The timer is identified by the same procedure and parameter it was added with; both have to
// match those in PerfStart and PerfRefresh.
void PerfStop() {
    EventTimerRemove(PerfRefresh, 0);
    if (s_perf.graph)
        HandleClose(HandleFrom(s_perf.graph));
    s_perf.graph = nullptr;
}

void PerfSample() {
    if (!s_perf.graph)
        return;
    float values[GM_PERF_SERIES];
    for (uint32_t i = 0; i < GM_PERF_SERIES; ++i)
        values[i] = float(SndGetStat(i));
    // Memory is scaled to mebibytes so that it can share the graph's 0 to 100 range with the plain
    // counts.
    values[3] *= PERF_MEBIBYTE;
    GrPerfGraphSetValues(s_perf.graph, values);
}

}  // namespace

uint32_t GmPerfProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    PerfRecord* record = Record(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(hdr->param && !*hdr->param, "!*hdr.param");
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
            auto* made = new PerfRecord;
            made->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(made);
            // Has to be read before LinkTail, since afterwards the list is never empty.
            const bool first = !s_perf.frames.Head();
            s_perf.frames.LinkTail(made);
            if (first)
                PerfStart();
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                *hdr->param = 0;
                // The order counts: unlinked before the record is freed, and the list tested only
                // then, so the last frame finds it empty and stops the graph and the timer.
                record->link.Unlink();
                delete record;
                if (!s_perf.frames.Head())
                    PerfStop();
            }
            break;
        case FRAME_MSG_DRAW:
            if (record) {
                ASSERT_TEXT(hdr->frameId == record->frameId, "frameId == prop->frameId");
                const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
                // Until the first decoded text arrives there is nothing to draw.
                if (!record->decoded.empty() && draw) {
                    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                    FrameContentAddText(hdr->frameId, record->decoded.c_str(),
                                        uint32_t(record->decoded.size()), rect, PERF_TEXT_FLAGS, 0,
                                        0, 0xffffffff, nullptr, nullptr, 0);
                }
            }
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateLayout(hdr->frameId);
            FrameContentClear(hdr->frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (record && p1) {
                ASSERT_TEXT(hdr->frameId == record->frameId, "frameId == prop->frameId");
                const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
                // The text is copied into the record because drawing happens in a later message; a
                // null text becomes an empty line.
                record->decoded = decoded->text ? decoded->text : u"";
                FrameContentClearLayers(hdr->frameId, PERF_TEXT_LAYER_MASK);
                FrameInvalidateLayout(hdr->frameId);
            }
            break;
        case FRAME_MSG_LANGUAGE:
            if (record) {
                ASSERT_TEXT(hdr->frameId == record->frameId, "frameId == prop->frameId");
                // Decodes the stored line again at once, with its old numbers, instead of leaving
                // the former language up until the next tick.
                if (!record->coded.empty())
                    FrameDecodeText(hdr->frameId, record->coded.c_str(), 0);
            }
            break;
        case FRAME_MSG_PREPARE:
            // Each overlay frame samples on its own message, so two frames simply set the shared
            // graph twice.
            PerfSample();
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

bool GmPerfHasGraph() {
    return s_perf.graph != nullptr;
}

uint32_t GmPerfFrameCount() {
    uint32_t count = 0;
    for (PerfRecord* record = s_perf.frames.Head(); record; record = s_perf.frames.Next(record))
        ++count;
    return count;
}

// The pointer leads into the record and holds only until the next decoded text or the frame's
// destruction.
const char16_t* GmPerfGetText(FrameId frameId) {
    for (PerfRecord* record = s_perf.frames.Head(); record; record = s_perf.frames.Next(record))
        if (record->frameId == frameId)
            return record->decoded.c_str();
    return u"";
}
