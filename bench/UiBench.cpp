// The control library on the frame framework, each against its peer in the
// same run:
// - a screen of 200 labelled push buttons (20 rows of 10), one frame of it
//   (the layout pass, the content step and the render into the recording
//   back end) steady and with every button invalidated, against Dear ImGui
//   building the same 200 buttons headless (no renderer: the frame ends
//   with its draw lists built); targets: at most 1.0x ImGui steady, at most
//   3x invalidated; a steady frame must allocate nothing (allocs/frame);
// - a Tab walk round a dialog of 1,000 controls (10 containers of 100),
//   offered to a callback that takes none, against a plain depth-first walk
//   of the same frame tree (target: at most 3x);
// - keystrokes in a single-line edit of 4 K and 64 K units, each followed
//   by the frame that redraws it: a character typed and taken back with
//   Backspace, and the caret moved Left and Right, against two passes of a
//   plain advance-sum loop over the same text per keystroke (targets: at
//   most 2x, at most 1 ms a keystroke at 4 K); allocs/key counts the heap
//   allocations of a keystroke with its frame, edit/key those of the edit's
//   own handling (no frame drawn);
// - a window of 50 layout nodes (a column of 7 rows of 6 children) measured
//   and arranged by Ui::CLayout, against placing the same 42 rectangles by
//   hand (each child measured and set at its computed place); targets: at
//   most 3x the peer, at most 20 us, no allocation (allocs/run);
// - one glide tick of a scrolling view over a page of 5,000 item frames
//   (the bar's tick, the view's position and the layout pass and content
//   step that follow), against a loop that moves the clip's render offset
//   the same way and runs the same two steps; target: at most 50 us, with
//   no layout of the page or its items (relayouts/tick) and no content
//   built but that of the items scrolled into view (redraws/tick, the same
//   as the peer's);
// - a 16 KB marked-up text with 300 tags (styles, colours, breaks, links)
//   in a marked-up text control, laid out and drawn after each change,
//   against measuring the same text without its tags once (target: at most
//   2x); passes/change counts the markup passes a change costs (one: the
//   layout's, whose placed lines the draw adds); one measuring pass alone
//   is measured against the same peer;
// - a frame list of 5,000 selectable texts: sorted adds, two full sorts
//   and a keystroke (every item shown or hidden by the typed prefix, then
//   the layout pass) against std::stable_sort of the same keys and a plain
//   prefix filter (targets: at most 5x, at most 2 ms a keystroke); the same
//   adds without a sort show the floor under the sorted ones (the item
//   frames made alone);
// - StrCmpNatural over 100,000 names in a merge sort against a plain
//   code-unit compare in the same merge sort (target: at most 3x).
// - a multi-line edit of a 64 K-unit text of 1,024 lines: a click's hit
//   test, a typed character and Page Down with the frame that redraws it,
//   against Dear ImGui's InputTextMultiline on the same text headless
//   (targets: at most 1.0x ImGui, at most 8 ms).
// The framework runs without an event context, as in FrameBench: the root
// is made as FrameInitialize makes it and the per-tick steps are called
// directly; captions are measured and built by the built-in font, as in
// the product (glyph models included).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Input.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

namespace {

constexpr unsigned UI_ROWS = 20, UI_COLUMNS = 10;
constexpr float UI_BUTTON_W = 96, UI_BUTTON_H = 28, UI_GAP = 4;

// The framework's process-wide state, a recorded device and the font.
class CUiFrames {
public:
    CUiFrames() {
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        FrameSetRoot(root);
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        m_recorder.traceCalls = false;
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(m_device);
        m_recorder.playCallbacks = false;
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(1024, 768, 1.0f);
        FrameSetTextTables(nullptr);
        // The built-in font, as the product measures and builds text.
        FrameSetFontEngine(nullptr);
    }
    ~CUiFrames() {
        FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
        FrameDestroyRecord(FrameRoot());
        FrameMsgReset();
        FrameResetRecordState();
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
        FrameMainSetDevice(nullptr);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
    }
    CUiFrames(const CUiFrames&) = delete;
    CUiFrames& operator=(const CUiFrames&) = delete;

    // One frame: layout, content and render; the recorder's records and the
    // device's sub-frame are dropped, and the ids of destroyed frames given
    // back as the tick does, outside the timing.
    void DrawFrame() {
        FrameLayoutPass();
        FrameContentStep(0.016f);
        FrameCacheRender(0.016f);
    }
    void EndFrame() {
        FrameReleasePendingIds();
        m_recorder.Clear();
        GrDeviceEndSubFrame(m_device);
    }

private:
    CDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};

// The labels "Button 0" .. "Button 199".
std::vector<std::u16string> UiLabels() {
    std::vector<std::u16string> labels;
    for (unsigned i = 0; i < UI_ROWS * UI_COLUMNS; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "Button %u", i);
        labels.emplace_back(text, text + std::char_traits<char>::length(text));
    }
    return labels;
}

std::vector<FrameId> UiMakeButtons() {
    std::vector<FrameId> buttons;
    const std::vector<std::u16string> labels = UiLabels();
    for (unsigned i = 0; i < labels.size(); ++i) {
        const FrameId id = FrameCreate(0, 0, i + 1, CtlBtnProc, 0, nullptr);
        CtlBtnSetDecodedText(id, labels[i].c_str());
        const float offset[2] = {UI_GAP + float(i % UI_COLUMNS) * (UI_BUTTON_W + UI_GAP),
                                 UI_GAP + float(i / UI_COLUMNS) * (UI_BUTTON_H + UI_GAP)};
        const float size[2] = {UI_BUTTON_W, UI_BUTTON_H};
        FrameSetRect(id, offset, size);
        buttons.push_back(id);
    }
    return buttons;
}

void UiButtonsFrame(benchmark::State& state, bool invalidate) {
    CUiFrames frames;
    const std::vector<FrameId> buttons = UiMakeButtons();
    for (int i = 0; i < 3; ++i) {  // untimed warm-up: layers and lists grow once
        frames.DrawFrame();
        frames.EndFrame();
    }
    uint64_t allocs = 0, count = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        if (invalidate)
            for (FrameId id : buttons)
                FrameContentClear(id);
        frames.DrawFrame();
        allocs += s_allocs.load() - before;
        ++count;
        state.PauseTiming();
        frames.EndFrame();
        state.ResumeTiming();
    }
    const double perFrame = double(allocs) / double(count ? count : 1);
    state.counters["allocs/frame"] = perFrame;
    if (!invalidate && perFrame != 0)
        state.SkipWithError("a steady frame allocated");
}

void BM_UiButtonsSteady(benchmark::State& state) {
    UiButtonsFrame(state, false);
}
BENCHMARK(BM_UiButtonsSteady)->Unit(benchmark::kMicrosecond);

void BM_UiButtonsInvalidated(benchmark::State& state) {
    UiButtonsFrame(state, true);
}
BENCHMARK(BM_UiButtonsInvalidated)->Unit(benchmark::kMicrosecond);

// The peer: ImGui's frame of the same buttons at the same places.
void BM_ImGuiButtons(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 0.016f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<std::string> labels;
    for (const std::u16string& label : UiLabels())
        labels.emplace_back(label.begin(), label.end());
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("screen", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        for (unsigned i = 0; i < labels.size(); ++i) {
            ImGui::SetCursorPos(ImVec2(UI_GAP + float(i % UI_COLUMNS) * (UI_BUTTON_W + UI_GAP),
                                       UI_GAP + float(i / UI_COLUMNS) * (UI_BUTTON_H + UI_GAP)));
            benchmark::DoNotOptimize(
                ImGui::Button(labels[i].c_str(), ImVec2(UI_BUTTON_W, UI_BUTTON_H)));
        }
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    const uint64_t allocs = s_allocs.load();
    uint64_t count = 0;
    for (auto _ : state) {
        frame();
        ++count;
    }
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / double(count ? count : 1);
    ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiButtons)->Unit(benchmark::kMicrosecond);

// The Tab walk's tree: a dialog of 10 containers of 100 controls.
uint32_t UiDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}
uint32_t UiControlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}
uint32_t UiBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

uint64_t s_uiVisited;
uint32_t UiCountCandidate(FrameId, void*) {
    ++s_uiVisited;
    return 0;
}

FrameId UiMakeDialog() {
    const FrameId dialog = FrameCreate(0, 0, 1, UiDialogProc, 0, nullptr);
    for (unsigned box = 0; box < 10; ++box) {
        const FrameId container = FrameCreate(dialog, 0, box + 1, UiBoxProc, 0, nullptr);
        for (unsigned i = 0; i < 100; ++i)
            FrameCreate(container, 0, i + 1, UiControlProc, 0, nullptr);
    }
    return dialog;
}

void BM_UiTabWalkOfThousand(benchmark::State& state) {
    CUiFrames frames;
    const FrameId dialog = UiMakeDialog();
    const FrameId start = FrameGetFirstChild(FrameGetFirstChild(dialog));
    s_uiVisited = 0;
    uint64_t walks = 0;
    for (auto _ : state) {
        CtlDefWalkFocus(start, CTL_WALK_SKIP_START, UiCountCandidate, nullptr);
        ++walks;
    }
    state.counters["offered"] = double(s_uiVisited) / double(walks ? walks : 1);
}
BENCHMARK(BM_UiTabWalkOfThousand)->Unit(benchmark::kMicrosecond);

void UiDepthFirst(FrameId id) {
    ++s_uiVisited;
    for (FrameId child = FrameGetFirstChild(id); child; child = FrameGetNextSibling(child))
        UiDepthFirst(child);
}

void BM_PeerDepthFirstOfThousand(benchmark::State& state) {
    CUiFrames frames;
    const FrameId dialog = UiMakeDialog();
    s_uiVisited = 0;
    uint64_t walks = 0;
    for (auto _ : state) {
        UiDepthFirst(dialog);
        ++walks;
    }
    state.counters["visited"] = double(s_uiVisited) / double(walks ? walks : 1);
}
BENCHMARK(BM_PeerDepthFirstOfThousand)->Unit(benchmark::kMicrosecond);

// An edit of n units ("word " repeated) with the keyboard focus.
FrameId UiMakeEdit(uint32_t units) {
    const FrameId edit = FrameCreate(0, 0, 1, CtlEditProc, 0, nullptr);
    const float offset[2] = {10, 10}, size[2] = {600, 28};
    FrameSetRect(edit, offset, size);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, units + 16, 0);
    std::u16string text;
    while (text.size() < units)
        text += u"word ";
    text.resize(units);
    CtlEditSetText(edit, text.c_str());
    FrameSetKeyFocus(edit);
    CtlEditSetSelection(edit, units / 2, units / 2);
    return edit;
}

void UiKey(FrameId edit, uint32_t msgId, uint32_t code) {
    FrameMsgKey key{code, 0, 0};
    FrameSendTop(FrameGet(edit), msgId, reinterpret_cast<uintptr_t>(&key), 0);
}

// Two keystrokes an iteration: 'x' typed and Backspace, or Left and Right,
// each with its frame (or without, for the edit's own allocations).
void UiEditKeys(benchmark::State& state, bool typing, bool draw) {
    CUiFrames frames;
    const FrameId edit = UiMakeEdit(uint32_t(state.range(0)));
    bool timing = false;
    auto stroke = [&](uint32_t msgId, uint32_t code) {
        UiKey(edit, msgId, code);
        if (draw) {
            frames.DrawFrame();
            if (timing)
                state.PauseTiming();
            frames.EndFrame();
            if (timing)
                state.ResumeTiming();
        }
    };
    auto both = [&] {
        if (typing) {
            stroke(FRAME_MSG_CHAR, u'x');
            stroke(FRAME_MSG_KEY_DOWN, OS_KEY_BACKSPACE);
        } else {
            stroke(FRAME_MSG_KEY_DOWN, OS_KEY_LEFT);
            stroke(FRAME_MSG_KEY_DOWN, OS_KEY_RIGHT);
        }
    };
    for (int i = 0; i < 3; ++i)  // untimed warm-up
        both();
    timing = true;
    uint64_t allocs = 0, count = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        both();
        allocs += s_allocs.load() - before;
        count += 2;
    }
    state.SetItemsProcessed(int64_t(count));
    state.counters[draw ? "allocs/key" : "edit/key"] = double(allocs) / double(count ? count : 1);
    const CCtlEditModel* model = CtlEditGetModel(edit);
    if (!model || model->Length() != uint32_t(state.range(0)))
        state.SkipWithError("the text did not come back to its length");
}

void BM_UiEditTyping(benchmark::State& state) {
    UiEditKeys(state, true, true);
}
BENCHMARK(BM_UiEditTyping)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_UiEditCaretMoves(benchmark::State& state) {
    UiEditKeys(state, false, true);
}
BENCHMARK(BM_UiEditCaretMoves)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_UiEditTypingNoFrame(benchmark::State& state) {
    UiEditKeys(state, true, false);
}
BENCHMARK(BM_UiEditTypingNoFrame)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The peer: per keystroke, two passes summing the advances of the text.
void BM_PeerAdvanceSumTwice(benchmark::State& state) {
    const uint32_t units = uint32_t(state.range(0));
    std::u16string text;
    while (text.size() < units)
        text += u"word ";
    text.resize(units);
    float advance[256];
    for (unsigned i = 0; i < 256; ++i)
        advance[i] = 7.0f + float(i % 3);
    uint64_t count = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            float sum = 0;
            for (char16_t ch : text)
                sum += advance[ch & 0xff];
            benchmark::DoNotOptimize(sum);
        }
        benchmark::ClobberMemory();
        ++count;
    }
    state.SetItemsProcessed(int64_t(count));
}
BENCHMARK(BM_PeerAdvanceSumTwice)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);
// ---------------------------------------------------------------------------
// Layout nodes

constexpr unsigned UI_LAYOUT_ROWS = 7, UI_LAYOUT_COLUMNS = 6;
constexpr float UI_CELL_W = 60, UI_CELL_H = 24;

uint32_t UiCellProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = UI_CELL_W;
        calc->outSize[1] = UI_CELL_H;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiPlainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

FrameId UiMakeCells() {
    const FrameId window = FrameCreate(0, 0, 1, UiPlainProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {600, 400};
    FrameSetRect(window, offset, size);
    for (unsigned i = 0; i < UI_LAYOUT_ROWS * UI_LAYOUT_COLUMNS; ++i)
        FrameCreate(window, 0, i + 1, UiCellProc, 0, nullptr);
    FrameLayoutPass();
    return window;
}

void BM_UiLayoutFiftyNodes(benchmark::State& state) {
    CUiFrames frames;
    const FrameId window = UiMakeCells();
    Ui::CLayout layout;
    layout.SetFrame(window);
    layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, false);
    for (unsigned row = 0; row < UI_LAYOUT_ROWS; ++row) {
        layout.BeginRow(Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_START, true);
        for (unsigned column = 0; column < UI_LAYOUT_COLUMNS; ++column)
            layout.AddChild(row * UI_LAYOUT_COLUMNS + column + 1, Ui::CLayout::PLACE_START,
                            Ui::CLayout::PLACE_START, true);
        layout.End();
    }
    layout.End();
    uint64_t allocs = 0, count = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        float size[2];
        const float available[2] = {600, 400};
        layout.CalcSize(size, available);
        float rect[4] = {0, 0, 600, 400};
        layout.Arrange(rect);
        benchmark::DoNotOptimize(rect);
        allocs += s_allocs.load() - before;
        ++count;
    }
    state.counters["nodes"] = double(1 + UI_LAYOUT_ROWS + UI_LAYOUT_ROWS * UI_LAYOUT_COLUMNS);
    state.counters["allocs/run"] = double(allocs) / double(count ? count : 1);
    if (allocs)
        state.SkipWithError("running the layout allocated");
}
BENCHMARK(BM_UiLayoutFiftyNodes)->Unit(benchmark::kMicrosecond);

// The peer: the same rectangles placed by hand.
void BM_PeerLayoutByHand(benchmark::State& state) {
    CUiFrames frames;
    const FrameId window = UiMakeCells();
    for (auto _ : state) {
        float y = 400;
        for (unsigned row = 0; row < UI_LAYOUT_ROWS; ++row) {
            float x = 0, height = 0;
            for (unsigned column = 0; column < UI_LAYOUT_COLUMNS; ++column) {
                const FrameId child = FrameGetChild(window, row * UI_LAYOUT_COLUMNS + column + 1);
                const float available[2] = {600 - x, y};
                float size[2];
                FrameCalcSize(child, available, size);
                const float offset[2] = {x, y - size[1]};
                FrameSetRect(child, offset, size);
                x += size[0];
                height = std::max(height, size[1]);
            }
            y -= height;
        }
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_PeerLayoutByHand)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// A glide tick of a scrolling view

constexpr unsigned UI_VIEW_ITEMS = 5000;
constexpr float UI_ITEM_H = 6;  // the page stays within the framework's 16-bit scroll offsets
uint64_t s_uiItemLayouts = 0, s_uiItemDraws = 0;

uint32_t UiItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_LAYOUT)
        ++s_uiItemLayouts;
    else if (hdr->msgId == FRAME_MSG_DRAW)
        ++s_uiItemDraws;
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = 300;
        calc->outSize[1] = float(UI_VIEW_ITEMS) * UI_ITEM_H;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        for (unsigned i = 0; i < UI_VIEW_ITEMS; ++i) {
            const FrameId item = FrameCreate(hdr->frameId, 0, i + 1, UiItemProc, 0, nullptr);
            const float offset[2] = {0, float(UI_VIEW_ITEMS - 1 - i) * UI_ITEM_H};
            const float size[2] = {300, UI_ITEM_H};
            FrameSetRect(item, offset, size);
        }
    }
    if (hdr->msgId == FRAME_MSG_LAYOUT || hdr->msgId == FRAME_MSG_DRAW)
        ++(hdr->msgId == FRAME_MSG_LAYOUT ? s_uiItemLayouts : s_uiItemDraws);
    return FrameDefProc(hdr, p1, p2);
}

FrameId UiMakeView() {
    const CtlViewChild page = {0, UiPageProc, 0};
    const FrameId view = FrameCreate(0, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1, CtlViewProc,
                                     reinterpret_cast<uintptr_t>(&page), nullptr);
    const float offset[2] = {100, 100}, size[2] = {320, 400};
    FrameSetRect(view, offset, size);
    return view;
}

void UiSettle(CUiFrames* frames) {
    for (int i = 0; i < 3; ++i) {
        frames->DrawFrame();
        frames->EndFrame();
    }
}

void UiReportCounts(benchmark::State& state, uint64_t count) {
    const double ticks = double(count ? count : 1);
    state.counters["relayouts/tick"] = double(s_uiItemLayouts) / ticks;
    state.counters["redraws/tick"] = double(s_uiItemDraws) / ticks;
}

void BM_UiViewGlideTick(benchmark::State& state) {
    CUiFrames frames;
    const FrameId view = UiMakeView();
    UiSettle(&frames);
    const FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
    if (!bar) {
        state.SkipWithError("no vertical bar");
        return;
    }
    s_uiItemLayouts = s_uiItemDraws = 0;
    int32_t direction = 1;
    uint64_t count = 0;
    const FrameMsgTick tick = {0.016f, 0.016f};
    for (auto _ : state) {
        const int32_t pos = CtlScrollGetPos(bar);
        if (pos > 20000)
            direction = -1;
        else if (pos < 1000)
            direction = 1;
        CtlScrollGlide(bar, direction * 64);
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
        frames.DrawFrame();
        ++count;
        state.PauseTiming();
        frames.EndFrame();
        state.ResumeTiming();
    }
    UiReportCounts(state, count);
}
BENCHMARK(BM_UiViewGlideTick)->Unit(benchmark::kMicrosecond);

// The peer: the clip's render offset moved by the same amounts, then the
// same layout pass and content step.
void BM_PeerRenderOffsetTick(benchmark::State& state) {
    CUiFrames frames;
    const FrameId view = UiMakeView();
    UiSettle(&frames);
    const FrameId clip = FrameGetChild(view, CTL_VIEW_CHILD_CLIP);
    s_uiItemLayouts = s_uiItemDraws = 0;
    float offset = 0, direction = 1;
    uint64_t count = 0;
    for (auto _ : state) {
        if (offset > 20000)
            direction = -1;
        else if (offset < 1000)
            direction = 1;
        offset += direction * 64;
        const float at[2] = {0, offset};
        FrameSetRenderOffset(clip, at);
        frames.DrawFrame();
        ++count;
        state.PauseTiming();
        frames.EndFrame();
        state.ResumeTiming();
    }
    UiReportCounts(state, count);
}
BENCHMARK(BM_PeerRenderOffsetTick)->Unit(benchmark::kMicrosecond);

// The marked-up text and the same text without its tags.
constexpr float UI_MARKUP_W = 600, UI_MARKUP_H = 8000;

struct UiMarkupTexts {
    std::u16string markup;
    std::u16string plain;
};

UiMarkupTexts UiMarkupMake() {
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit",    "amet",
                                        "elit",  "sed",   "magna", "aliqua", "tempor"};
    UiMarkupTexts out;
    unsigned tags = 0, word = 0;
    while (out.markup.size() < 16384) {
        std::string piece = words[word % 10];
        piece += ' ';
        ++word;
        std::string open, close;
        if (word % 11 == 0 && tags + 2 <= 300) {
            switch ((word / 11) % 5) {
                case 0:
                    open = "<b>", close = "</b>";
                    break;
                case 1:
                    open = "<c=@Warning>", close = "</c>";
                    break;
                case 2:
                    open = "<a=" + std::to_string(word) + ">", close = "</a>";
                    break;
                case 3:
                    open = "<u>", close = "</u>";
                    break;
                default:
                    open = "<br>";
                    break;
            }
            tags += close.empty() ? 1 : 2;
        }
        const std::string marked = open + piece + close;
        out.markup.append(marked.begin(), marked.end());
        const std::string plain = (open == "<br>" ? "\n" : "") + piece;
        out.plain.append(plain.begin(), plain.end());
    }
    return out;
}

const std::u16string& UiMarkupDecoded() {
    static const std::u16string s_text = UiMarkupMake().markup;
    return s_text;
}

// Answers every decode with the marked-up text.
void UiMarkupDecode(void*, const char16_t*, TextDecodeResultProc result, void* param) {
    result(param, UiMarkupDecoded().c_str());
}
const TextDecoder UI_MARKUP_DECODER = {nullptr, UiMarkupDecode};

void BM_UiMarkupLayoutAndDraw(benchmark::State& state) {
    CUiFrames frames;
    TextSetDecoder(&UI_MARKUP_DECODER);
    const FrameId ml = FrameCreate(0, 0, 1, CtlTextMlProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {UI_MARKUP_W, UI_MARKUP_H};
    FrameSetRect(ml, offset, size);
    CtlTextMlSetText(ml, TextEncodeId(1));
    frames.DrawFrame();
    frames.EndFrame();
    const uint32_t passes = CtlTextMlPassCount();
    uint64_t changes = 0;
    for (auto _ : state) {
        FrameInvalidateLayout(ml);
        FrameContentClear(ml);
        frames.DrawFrame();
        ++changes;
        state.PauseTiming();
        frames.EndFrame();
        state.ResumeTiming();
    }
    state.counters["passes/change"] =
        double(CtlTextMlPassCount() - passes) / double(changes ? changes : 1);
    uint32_t buttons = 0;
    for (FrameId child = FrameGetFirstChild(ml); child; child = FrameGetNextSibling(child))
        ++buttons;
    state.counters["link buttons"] = double(buttons);
    FrameDestroy(ml);
    TextSetDecoder(nullptr);
}
BENCHMARK(BM_UiMarkupLayoutAndDraw)->Unit(benchmark::kMicrosecond);

// One measuring markup pass over the same text, as a size request runs it:
// the pass's own cost against the peer below, without frames or drawing.
void BM_UiMarkupMeasure(benchmark::State& state) {
    CUiFrames frames;
    const FrameId id = FrameCreate(0, 0, 1, FrameDefProc, 0, nullptr);
    const std::u16string& text = UiMarkupDecoded();
    for (auto _ : state) {
        float bounds[4];
        CtlTextMlMeasure(id, text.c_str(), uint32_t(text.size()), UI_MARKUP_W, UI_MARKUP_H, bounds);
        benchmark::DoNotOptimize(bounds);
    }
    FrameDestroy(id);
}
BENCHMARK(BM_UiMarkupMeasure)->Unit(benchmark::kMicrosecond);

// The peer: the same text without tags measured once in the same width.
void BM_PeerMeasurePlainText(benchmark::State& state) {
    CUiFrames frames;
    static const std::u16string s_plain = UiMarkupMake().plain;
    const FrameId id = FrameCreate(0, 0, 1, FrameDefProc, 0, nullptr);
    const float rect[4] = {0, 0, UI_MARKUP_W, UI_MARKUP_H};
    for (auto _ : state) {
        float bounds[4];
        FrameMeasureText(id, s_plain.c_str(), uint32_t(s_plain.size()), rect, 0, -1, bounds);
        benchmark::DoNotOptimize(bounds);
    }
    FrameDestroy(id);
}
BENCHMARK(BM_PeerMeasurePlainText)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The frame list of 5,000 selectable texts and the natural order.

constexpr unsigned UI_LIST_ITEMS = 5000, UI_NAMES = 100000;

// Seeded names: a word, a number (some with leading zeros) and a tail.
std::vector<std::u16string> UiNames(unsigned count) {
    static const char* const WORDS[] = {"item", "Item", "alpha", "beta", "gamma", "x"};
    std::vector<std::u16string> names;
    uint32_t seed = 12345;
    for (unsigned i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        char text[48];
        std::snprintf(text, sizeof(text), "%s%s%u%s", WORDS[(seed >> 8) % 6],
                      (seed >> 12) % 7 ? "" : "0", (seed >> 4) % 100000,
                      (seed >> 20) % 3 ? "" : "b");
        names.emplace_back(text, text + std::char_traits<char>::length(text));
    }
    return names;
}

// The merge sort both natural-order rows use (the natural order is sorted
// only by merge sorts): bottom-up, stable, with one scratch buffer.
template <class Less>
void UiMergeSort(std::vector<const char16_t*>* items, Less less) {
    std::vector<const char16_t*> scratch(items->size());
    const size_t n = items->size();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
                scratch[out++] = less((*items)[b], (*items)[a]) ? (*items)[b++] : (*items)[a++];
            while (a < mid)
                scratch[out++] = (*items)[a++];
            while (b < hi)
                scratch[out++] = (*items)[b++];
        }
        items->swap(scratch);
    }
}

void UiNaturalSortRow(benchmark::State& state, bool natural) {
    const std::vector<std::u16string> names = UiNames(UI_NAMES);
    std::vector<const char16_t*> base;
    for (const std::u16string& name : names)
        base.push_back(name.c_str());
    for (auto _ : state) {
        std::vector<const char16_t*> items = base;
        if (natural)
            UiMergeSort(&items, [](const char16_t* a, const char16_t* b) {
                return StrCmpNatural(a, b) < 0;
            });
        else
            UiMergeSort(&items,
                        [](const char16_t* a, const char16_t* b) { return StrCmp(a, b) < 0; });
        benchmark::DoNotOptimize(items.data());
    }
}

void BM_UiStrCmpNaturalMergeSort(benchmark::State& state) {
    UiNaturalSortRow(state, true);
}
BENCHMARK(BM_UiStrCmpNaturalMergeSort)->Unit(benchmark::kMillisecond);

void BM_PeerCodeUnitMergeSort(benchmark::State& state) {
    UiNaturalSortRow(state, false);
}
BENCHMARK(BM_PeerCodeUnitMergeSort)->Unit(benchmark::kMillisecond);

// A selectable text whose create parameter is its plain text, so that a
// sorted list places it by its text when it is added.
uint32_t UiNamedItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = CtlTextSelectableProc;
        *create->baseCreateParam = 0;  // no coded text
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlTextSelectableSetText(
            hdr->frameId, reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1)));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A list of the names under the root, 300 units wide, sorted by the items'
// natural order when sorted is set.
FrameId UiMakeList(const std::vector<std::u16string>& names, bool sorted) {
    const FrameId list = FrameCreate(0, 0, 1, CtlFrameListProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {300, 700};
    FrameSetRect(list, offset, size);
    if (sorted)
        CtlFrameListSetSortProc(list, CtlTextSelectableCompareFrames);
    for (unsigned i = 0; i < names.size(); ++i)
        CtlFrameListAddItem(list, 0, i + 1, UiNamedItemProc,
                            reinterpret_cast<uintptr_t>(names[i].c_str()));
    return list;
}

void BM_UiFrameListSortedAdds(benchmark::State& state) {
    CUiFrames frames;
    const std::vector<std::u16string> names = UiNames(UI_LIST_ITEMS);
    for (auto _ : state) {
        const FrameId list = UiMakeList(names, true);
        state.PauseTiming();
        FrameDestroy(list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UiFrameListSortedAdds)->Unit(benchmark::kMillisecond);

// The floor under the sorted adds: the same items added to a list without
// a sort, so only the item frames are made.
void BM_UiFrameListUnsortedAdds(benchmark::State& state) {
    CUiFrames frames;
    const std::vector<std::u16string> names = UiNames(UI_LIST_ITEMS);
    for (auto _ : state) {
        const FrameId list = UiMakeList(names, false);
        state.PauseTiming();
        FrameDestroy(list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UiFrameListUnsortedAdds)->Unit(benchmark::kMillisecond);

// Two full sorts a round: by the natural order, then by its reverse.
uint32_t UiCompareReversed(FrameId a, FrameId b) {
    return CtlTextSelectableCompareFrames(b, a);
}
void BM_UiFrameListTwoFullSorts(benchmark::State& state) {
    CUiFrames frames;
    const FrameId list = UiMakeList(UiNames(UI_LIST_ITEMS), false);
    for (auto _ : state) {
        CtlFrameListSetSortProc(list, CtlTextSelectableCompareFrames);
        CtlFrameListSetSortProc(list, UiCompareReversed);
    }
}
BENCHMARK(BM_UiFrameListTwoFullSorts)->Unit(benchmark::kMillisecond);

// The peer of both: std::stable_sort of the same keys, in both directions,
// by code unit.
void BM_PeerStableSortTwice(benchmark::State& state) {
    const std::vector<std::u16string> names = UiNames(UI_LIST_ITEMS);
    for (auto _ : state) {
        std::vector<std::u16string> keys = names;
        std::stable_sort(keys.begin(), keys.end());
        std::stable_sort(keys.begin(), keys.end(), std::greater<>());
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_PeerStableSortTwice)->Unit(benchmark::kMillisecond);

const char16_t* const UI_PREFIXES[] = {u"i", u"it", u"ite", u"item", u"item1", u"item", u"a", u"al",
                                       u"",  u"b",  u"be",  u"g",    u"x",     u"x9",   u""};

bool UiStartsWith(const char16_t* text, const char16_t* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (*text != *prefix)
            return false;
    return true;
}

// A keystroke: every item shown or hidden by the typed prefix, then the
// layout pass of the list.
void BM_UiFrameListKeystroke(benchmark::State& state) {
    CUiFrames frames;
    const std::vector<std::u16string> names = UiNames(UI_LIST_ITEMS);
    const FrameId list = UiMakeList(names, true);
    frames.DrawFrame();
    frames.EndFrame();
    unsigned at = 0;
    for (auto _ : state) {
        const char16_t* prefix = UI_PREFIXES[at++ % (sizeof(UI_PREFIXES) / sizeof(*UI_PREFIXES))];
        for (unsigned i = 0; i < names.size(); ++i)
            CtlFrameListShowItem(list, i + 1, UiStartsWith(names[i].c_str(), prefix));
        FrameLayoutPass();
    }
    FrameDestroy(list);
}
BENCHMARK(BM_UiFrameListKeystroke)->Unit(benchmark::kMicrosecond);

void BM_PeerPlainFilter(benchmark::State& state) {
    const std::vector<std::u16string> names = UiNames(UI_LIST_ITEMS);
    unsigned at = 0;
    for (auto _ : state) {
        const char16_t* prefix = UI_PREFIXES[at++ % (sizeof(UI_PREFIXES) / sizeof(*UI_PREFIXES))];
        std::vector<const char16_t*> shown;
        for (const std::u16string& name : names)
            if (UiStartsWith(name.c_str(), prefix))
                shown.push_back(name.c_str());
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_PeerPlainFilter)->Unit(benchmark::kMicrosecond);

// The multi-column list and the drop list:
// - a 4-column list of 1,000 and of 100,000 rows scrolled by one row with
//   warm field caches, each scroll followed by the frame that redraws it,
//   against a plain hand-written list producing the same visible records
//   (the models of the cells laid out and moved to their places; see
//   BM_PeerListPlainScroll) and ImGui's ImGuiListClipper over the same data
//   (targets: at most 2x the plain list, at most 1.0x ImGui, 100,000 rows
//   at most 1.2x 1,000);
// - 100,000 appended rows against std::vector::push_back of the same
//   records (at most 3x), 10,000 rows inserted at 0 against
//   std::vector::insert at the front (at most 3x, at most 50 ms);
// - a drop-list sort of 10,000 decoded entries against std::sort with the
//   same comparison (at most 2x); both sort the reverse of their order.
// Texts are coded string ids that the bench's decoder answers at once.
constexpr uint32_t UI_LIST_COLUMNS = 4;
constexpr float UI_LIST_WIDTH = 800, UI_LIST_HEIGHT = 600, UI_LIST_ROW = 16;

// The texts: string id R x 4 + C + 1 reads "Row R col C".
std::u16string UiListText(unsigned row, unsigned column) {
    char text[48];
    std::snprintf(text, sizeof(text), "Row %u col %u", row, column);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

void UiListDecode(void*, const char16_t* coded, TextDecodeResultProc result, void* param) {
    uint64_t id = 0;
    for (const char16_t* p = coded; *p >= TEXT_WORD_VALUE_BASE; ++p) {
        id = id * TEXT_NUMBER_BASE + ((*p & 0x7fff) - TEXT_WORD_VALUE_BASE);
        if (!(*p & TEXT_WORD_BIT_MORE))
            break;
    }
    const unsigned index = unsigned(id ? id - 1 : 0);
    result(param, UiListText(index / UI_LIST_COLUMNS, index % UI_LIST_COLUMNS).c_str());
}
const TextDecoder UI_LIST_DECODER = {nullptr, UiListDecode};

std::u16string UiListCoded(unsigned row, unsigned column) {
    return TextEncodeId(row * UI_LIST_COLUMNS + column + 1);
}

FrameId UiListMake(unsigned rows, bool text) {
    static const float widths[UI_LIST_COLUMNS - 1] = {0.25f, 0.25f, 0.25f};
    const CtlListCreate create = {UI_LIST_COLUMNS, widths, nullptr};
    const FrameId list =
        FrameCreate(0, 0, 900, CtlListProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    const float offset[2] = {0, 0}, size[2] = {UI_LIST_WIDTH, UI_LIST_HEIGHT};
    FrameSetRect(list, offset, size);
    for (unsigned r = 0; r < rows; ++r) {
        std::u16string coded[UI_LIST_COLUMNS];
        CtlListItem items[UI_LIST_COLUMNS] = {};
        for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
            items[c].fieldMask = CtlListItem::FIELD_VALUE;
            items[c].value = r;
            if (text) {
                coded[c] = UiListCoded(r, c);
                items[c].fieldMask |= CtlListItem::FIELD_TEXT;
                items[c].text = coded[c].c_str();
            }
        }
        CtlListAddRow(list, items);
    }
    return list;
}

void BM_UiListScroll(benchmark::State& state) {
    CUiFrames frames;
    TextSetDecoder(&UI_LIST_DECODER);
    const unsigned rows = unsigned(state.range(0));
    const FrameId list = UiListMake(rows, true);
    const uint32_t top = rows / 2;
    for (int i = 0; i < 4; ++i) {  // untimed warm-up: both positions drawn once
        CtlListScrollTo(list, top + uint32_t(i % 2));
        frames.DrawFrame();
        frames.EndFrame();
    }
    // The scroll and its frame are timed by hand: pausing the library's
    // timers around EndFrame reads the thread's CPU clock twice a frame,
    // which costs more than the frame's own steps on a virtual machine and
    // leaked into the figure. The CPU column includes EndFrame.
    unsigned at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CtlListScrollTo(list, top + (at++ % 2));
        frames.DrawFrame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames.EndFrame();
    }
    FrameDestroy(list);
    TextSetDecoder(nullptr);
}
BENCHMARK(BM_UiListScroll)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The first peer, kept for comparison with earlier figures: the visible
// rows' records {x, y, width, text} computed by a plain loop. It lays out
// no text, builds and places no model and draws nothing, so it is not the
// work the list's scroll stands for; the row is held against the next peer.
struct UiListRecord {
    float x, y, width;
    const char16_t* text;
};
void BM_PeerListVisibleRecords(benchmark::State& state) {
    const unsigned rows = unsigned(state.range(0));
    std::vector<std::u16string> texts;
    texts.reserve(size_t(rows) * UI_LIST_COLUMNS);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c)
            texts.push_back(UiListText(r, c));
    std::vector<UiListRecord> visible;
    const unsigned shown = unsigned(UI_LIST_HEIGHT / UI_LIST_ROW);
    unsigned at = 0;
    for (auto _ : state) {
        const unsigned top = rows / 2 + (at++ % 2);
        visible.clear();
        for (unsigned r = top; r < std::min(rows, top + shown); ++r)
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c)
                visible.push_back({float(c) * UI_LIST_WIDTH / UI_LIST_COLUMNS,
                                   UI_LIST_HEIGHT - float(r - top + 1) * UI_LIST_ROW,
                                   UI_LIST_WIDTH / UI_LIST_COLUMNS,
                                   texts[size_t(r) * UI_LIST_COLUMNS + c].c_str()});
        benchmark::DoNotOptimize(visible.data());
    }
}
BENCHMARK(BM_PeerListVisibleRecords)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The peer the row is held against: a hand-written 4-column list producing
// the records the list hands on for one scroll by one row, with the warm
// caches such a list keeps. It holds the decoded texts in one array and,
// per visible row, the models of its four cells. A scroll releases the
// models of the row that left the view, lays out the four cells of the
// row that came into it with the same text layout call the list makes
// (each cell at its origin, the font's glyph models appended), then writes
// every visible cell's snapped position, moves its models there as the
// list does (world transform of the cell's origin), and emits one draw
// record per cell with the thumb's quad moved to the new position. It
// measures nothing (every row one font height), sends no message, keeps
// no content layers and renders nothing; the list's figure includes its
// layout pass, its content step and the render into the recording back
// end.
struct UiPlainListCell {
    float pos[2];
    float width;
    const HGrModel* models;
    uint32_t modelCount;
};
struct UiPlainListRow {
    unsigned row = 0;
    std::vector<HGrModel> models[UI_LIST_COLUMNS];
};
class CUiPlainList {
public:
    CUiPlainList(unsigned rows, float fontHeight) : m_rows(rows), m_height(fontHeight) {
        m_texts.reserve(size_t(rows) * UI_LIST_COLUMNS);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c)
                m_texts.push_back(UiListText(r, c));
        m_shown = unsigned((UI_LIST_HEIGHT + 0.25f) / m_height);
        m_visible.resize(m_shown);
        m_spare.resize(m_shown);
        m_cells.reserve(size_t(m_shown) * UI_LIST_COLUMNS);
        m_material = GrMaterialCreateSolid(0xff808080, FRAME_MATERIAL_FLAGS, 0);
        const float thumb[4] = {0, 0, 16, 32}, texPos[2] = {0, 0}, texEnd[2] = {1, 1};
        m_thumb = FrameModelCreateQuad(thumb, texPos, texEnd, m_material);
    }
    ~CUiPlainList() {
        for (UiPlainListRow& row : m_visible)
            Release(row);
        HandleClose(HandleFrom(m_thumb));
        HandleClose(HandleFrom(m_material));
    }
    CUiPlainList(const CUiPlainList&) = delete;
    CUiPlainList& operator=(const CUiPlainList&) = delete;

    // Shows the rows from top on; the records are in Cells().
    void ScrollTo(unsigned top) {
        const unsigned oldTop = m_top;
        const unsigned end = std::min(m_rows, top + m_shown);
        for (unsigned r = top; r < end; ++r) {
            UiPlainListRow& to = m_spare[r - top];
            if (m_filled && r >= oldTop && r < oldTop + m_count) {
                std::swap(to, m_visible[r - oldTop]);  // still visible: its models stay
            } else {
                to.row = r;
                for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c)
                    LayOut(to.models[c], r, c);
            }
        }
        for (unsigned i = 0; i < m_count; ++i)
            Release(m_visible[i]);  // the rows that left the view
        std::swap(m_visible, m_spare);
        m_top = top;
        m_count = end - top;
        m_filled = true;
        Place();
    }
    const std::vector<UiPlainListCell>& Cells() const {
        return m_cells;
    }

private:
    void LayOut(std::vector<HGrModel>& models, unsigned row, unsigned column) {
        float cursor[2] = {0, 0};
        FrameTextParams params = {FRAME_TEXT_HAS_CURSOR, nullptr, nullptr, nullptr, cursor};
        const float rect[4] = {0, 0, UI_LIST_WIDTH / UI_LIST_COLUMNS, m_height};
        models.clear();
        FrameTextLayout(0, m_texts[size_t(row) * UI_LIST_COLUMNS + column].c_str(),
                        GR_FONT_TEXT_NUL, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params,
                        &models);
    }
    static void Release(UiPlainListRow& row) {
        for (std::vector<HGrModel>& models : row.models) {
            for (HGrModel model : models)
                HandleClose(HandleFrom(model));
            models.clear();
        }
    }
    static void Move(const float pos[2], const HGrModel* models, size_t count) {
        if (!count)
            return;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{pos[0], pos[1], 0});
        for (size_t i = 0; i < count; ++i)
            GrModelSetTransform(models[i], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    void Place() {
        m_cells.clear();
        const float width = UI_LIST_WIDTH / UI_LIST_COLUMNS;
        for (unsigned i = 0; i < m_count; ++i) {
            const float y = UI_LIST_HEIGHT - float(i + 1) * m_height;
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
                float pos[2] = {float(c) * width, y};
                FrameSnapPoint(pos);
                const std::vector<HGrModel>& models = m_visible[i].models[c];
                Move(pos, models.data(), models.size());
                m_cells.push_back(
                    {{pos[0], pos[1]}, width, models.data(), uint32_t(models.size())});
            }
        }
        const float track = UI_LIST_HEIGHT - 32;
        float thumb[2] = {UI_LIST_WIDTH,
                          track - track * float(m_top) / float(std::max(m_rows, 1u))};
        FrameSnapPoint(thumb);
        Move(thumb, &m_thumb, 1);
    }

    unsigned m_rows;
    float m_height;
    unsigned m_shown = 0, m_top = 0, m_count = 0;
    bool m_filled = false;
    std::vector<std::u16string> m_texts;
    std::vector<UiPlainListRow> m_visible, m_spare;
    std::vector<UiPlainListCell> m_cells;
    HGrMaterial m_material = nullptr;
    HGrModel m_thumb = nullptr;
};

void BM_PeerListPlainScroll(benchmark::State& state) {
    CUiFrames frames;
    const unsigned rows = unsigned(state.range(0));
    CUiPlainList list(rows, FrameGetDefaultFontHeight());
    const unsigned top = rows / 2;
    for (int i = 0; i < 4; ++i)  // untimed warm-up, as the list's
        list.ScrollTo(top + unsigned(i % 2));
    unsigned at = 0;
    for (auto _ : state) {
        list.ScrollTo(top + (at++ % 2));
        benchmark::DoNotOptimize(list.Cells().data());
    }
    state.counters["cells"] = double(list.Cells().size());
}
BENCHMARK(BM_PeerListPlainScroll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The peer: ImGui's clipper over the same rows, scrolled by one row a frame.
void BM_ImGuiListClipper(benchmark::State& state) {
    const unsigned rows = unsigned(state.range(0));
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 0.016f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<std::string> texts;
    texts.reserve(size_t(rows) * UI_LIST_COLUMNS);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
            const std::u16string text = UiListText(r, c);
            texts.emplace_back(text.begin(), text.end());
        }
    unsigned at = 0;
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(UI_LIST_WIDTH, UI_LIST_HEIGHT));
        ImGui::Begin("list", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const float line = ImGui::GetTextLineHeightWithSpacing();
        ImGui::SetScrollY(float(rows / 2 + (at++ % 2)) * line);
        ImGuiListClipper clipper;
        clipper.Begin(int(rows), line);
        while (clipper.Step())
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r)
                for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
                    if (c)
                        ImGui::SameLine(float(c) * UI_LIST_WIDTH / UI_LIST_COLUMNS);
                    ImGui::TextUnformatted(texts[size_t(r) * UI_LIST_COLUMNS + c].c_str());
                }
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    for (int i = 0; i < 4; ++i)
        frame();
    for (auto _ : state)
        frame();
    ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiListClipper)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_UiListAppend100k(benchmark::State& state) {
    CUiFrames frames;
    for (auto _ : state) {
        const FrameId list = UiListMake(100000, false);
        state.PauseTiming();
        FrameDestroy(list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UiListAppend100k)->Unit(benchmark::kMillisecond);

void BM_PeerVectorAppend100k(benchmark::State& state) {
    struct Row {
        CtlListItem items[UI_LIST_COLUMNS];
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        for (unsigned r = 0; r < 100000; ++r) {
            Row row = {};
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
                row.items[c].fieldMask = CtlListItem::FIELD_VALUE;
                row.items[c].value = r;
            }
            rows.push_back(row);
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PeerVectorAppend100k)->Unit(benchmark::kMillisecond);

void BM_UiListInsertFront10k(benchmark::State& state) {
    CUiFrames frames;
    for (auto _ : state) {
        const FrameId list = UiListMake(0, false);
        for (unsigned r = 0; r < 10000; ++r) {
            CtlListItem items[UI_LIST_COLUMNS] = {};
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
                items[c].fieldMask = CtlListItem::FIELD_VALUE;
                items[c].value = r;
            }
            items[0].fieldMask |= CtlListItem::FIELD_INDEX;
            items[0].index = 0;
            CtlListAddRow(list, items);
        }
        state.PauseTiming();
        FrameDestroy(list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UiListInsertFront10k)->Unit(benchmark::kMillisecond);

void BM_PeerVectorInsertFront10k(benchmark::State& state) {
    struct Row {
        CtlListItem items[UI_LIST_COLUMNS];
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        for (unsigned r = 0; r < 10000; ++r) {
            Row row = {};
            for (unsigned c = 0; c < UI_LIST_COLUMNS; ++c) {
                row.items[c].fieldMask = CtlListItem::FIELD_VALUE;
                row.items[c].value = r;
            }
            rows.insert(rows.begin(), row);
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PeerVectorInsertFront10k)->Unit(benchmark::kMillisecond);

uint32_t UiSortAscending(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    return StrCmp(a, b) > 0 ? 1 : 0;
}
uint32_t UiSortDescending(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    return StrCmp(a, b) < 0 ? 1 : 0;
}

void BM_UiDropListSort10k(benchmark::State& state) {
    CUiFrames frames;
    TextSetDecoder(&UI_LIST_DECODER);
    const FrameId drop = FrameCreate(0, 0, 901, CtlDropListProc, 0, nullptr);
    for (unsigned i = 0; i < 10000; ++i)
        CtlDropListAddItem(drop, UiListCoded(i * 7919 % 10000, 0).c_str(), i);
    CtlDropListSetSort(drop, UiSortAscending);
    unsigned at = 0;
    for (auto _ : state)
        CtlDropListSetSort(drop, at++ % 2 ? UiSortAscending : UiSortDescending);
    FrameDestroy(drop);
    TextSetDecoder(nullptr);
}
BENCHMARK(BM_UiDropListSort10k)->Unit(benchmark::kMicrosecond);

void BM_PeerStdSort10k(benchmark::State& state) {
    struct Entry {
        std::u16string text;
        uint32_t data;
    };
    std::vector<Entry> entries;
    for (unsigned i = 0; i < 10000; ++i)
        entries.push_back({UiListText(i * 7919 % 10000, 0), i});
    std::vector<Entry*> order;
    for (Entry& entry : entries)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        return UiSortAscending(b->text.c_str(), b->data, a->text.c_str(), a->data) != 0;
    });
    unsigned at = 0;
    for (auto _ : state) {
        const auto sortProc = at++ % 2 ? UiSortAscending : UiSortDescending;
        std::sort(order.begin(), order.end(), [sortProc](const Entry* a, const Entry* b) {
            return sortProc(b->text.c_str(), b->data, a->text.c_str(), a->data) != 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_PeerStdSort10k)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Multi-line edit

// A 64 K-unit text of 1,024 lines of 63 characters and a line feed: no line
// wraps in 600 units of the built-in font, nor in ImGui's, so both sides do
// the same line work.
constexpr uint32_t UI_ML_LINES = 1024;
std::string UiMultiLineText() {
    std::string text;
    for (uint32_t line = 0; line < UI_ML_LINES; ++line) {
        std::string row;
        while (row.size() < 63)
            row += "word ";
        row.resize(63);
        text += row + '\n';
    }
    return text;
}

// An iteration: a click hit-tests a point of the displayed lines, an 'x' is
// typed there, Page Down moves a page on, then the frame that redraws it.
void BM_UiMultiLineEditKeyPageHit(benchmark::State& state) {
    CUiFrames frames;
    const std::string narrow = UiMultiLineText();
    const std::u16string text(narrow.begin(), narrow.end());
    const FrameId edit = FrameCreate(0, CTL_EDIT_STYLE_MULTILINE, 1, CtlEditProc, 0, nullptr);
    const float offset[2] = {10, 10}, size[2] = {600, 400};
    FrameSetRect(edit, offset, size);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, 1u << 20, 0);
    CtlEditSetText(edit, text.c_str());
    FrameSetKeyFocus(edit);
    UiSettle(&frames);
    uint64_t count = 0;
    for (auto _ : state) {
        FrameMsgMouse mouse{0, 0, 100, 200, 1, 1, 0};
        FrameSendTop(FrameGet(edit), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), 0);
        FrameMsgChar ch{u'x', 0, 0};
        FrameSendTop(FrameGet(edit), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(&ch), 0);
        UiKey(edit, FRAME_MSG_KEY_DOWN, OS_KEY_PAGE_DOWN);
        frames.DrawFrame();
        ++count;
        state.PauseTiming();
        frames.EndFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(count));
    const CCtlEditModel* model = CtlEditGetModel(edit);
    if (!model || model->Length() != text.size() + count)
        state.SkipWithError("the typed characters went missing");
    FrameDestroy(edit);
}
BENCHMARK(BM_UiMultiLineEditKeyPageHit)->Unit(benchmark::kMicrosecond);

// The peer: Dear ImGui's InputTextMultiline on the same text, headless, the
// same click, character and Page Down in one frame and their releases in
// the next.
void BM_ImGuiInputTextMultiline(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 0.016f;
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_PageDown] = ImGuiKey_PageDown;
    io.MouseDoubleClickTime = 0;  // every click a single one, as on our side
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    const std::string text = UiMultiLineText();
    std::vector<char> buffer(1u << 20, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("screen", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorPos(ImVec2(10, 10));
        benchmark::DoNotOptimize(
            ImGui::InputTextMultiline("##edit", buffer.data(), buffer.size(), ImVec2(600, 400)));
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    auto press = [&](bool down) {
        io.MousePos = ImVec2(110, 210);
        io.MouseDown[0] = down;
        io.KeysDown[ImGuiKey_PageDown] = down;
        if (down)
            io.AddInputCharacter('x');
    };
    for (int i = 0; i < 3; ++i) {  // focus the edit
        press(true);
        frame();
        press(false);
        frame();
    }
    const size_t start = std::char_traits<char>::length(buffer.data());
    uint64_t count = 0;
    for (auto _ : state) {
        press(true);
        frame();
        press(false);
        frame();
        ++count;
    }
    state.SetItemsProcessed(int64_t(count));
    if (std::char_traits<char>::length(buffer.data()) != start + count) {
        state.SkipWithError("the typed characters went missing");
    }
    ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiInputTextMultiline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
