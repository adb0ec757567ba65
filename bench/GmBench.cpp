// The HUD's chat window: one keystroke in the message line at 120..121
// characters (a character typed, then Backspace), each with what it sets
// off in the window (the check and its marks, the colour query, the tip
// decision) and the frame that redraws the line on the recording fake,
// against the line's check alone on the same text (ValidateChatText and the
// mark comparison, GmChatCheck). Target: at most 6 % of a 60 Hz frame
// (1 ms) of CPU a keystroke; once the line's buffers exist a keystroke
// allocates nothing (allocs/key).
// The HUD's agent status bars: one frame of three status controls (the own
// energy and health bars as the game view makes them and the target frame's
// bar with its name line) whose stats move every frame, each refreshed by
// the frame tick and the frame drawn on the recording fake, against reading
// the same three stats and computing the same fills and numbers alone;
// measured with the stats moving and steady. Target: at most 0.1 ms of CPU
// a frame; a steady frame allocates nothing (allocs/frame).
// The HUD's effects monitor: 30 skill effect icons of agent 5, every one
// blinking (timed effects in their last seconds, renewed untimed before
// they run out), one frame each with its tick, layout and drawing on the
// recording fake, against 30 plain skill images drawing a running time in
// the same frame system, whose opacity the benchmark flips itself. Target: at most 0.2 ms of CPU
// a frame; a steady frame allocates nothing (allocs/frame).
// The framework runs on a recorded device in an interactive property
// context, as in UiRootBench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Input.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmEffectIcon.h"
#include "Vh/Ui/Game/GmProximity.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "bench/AllocCount.h"
#include "bench/BenchArchive.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

namespace {

constexpr uint32_t GM_BENCH_FRAME_MS = 16;
constexpr uint32_t GM_BENCH_LINE = 120;

class CGmChatBench {
public:
    CGmChatBench() {
        // The fake keeps no record of its calls: its own growth is no cost
        // of the window's.
        m_recorder.traceCalls = false;
        m_recorder.playCallbacks = false;
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameInitialize(m_device);
        PrefSetLocalPath(u"/nonexistent/vh-gm-chat-bench/Prefs.ini");
        PrefStartup();
        ChatEditInitialize();
        m_chat = FrameCreate(0, 0, 13, GmChatProc, 0, u"Chat");
        const float offset[2] = {0, 0}, size[2] = {600, 300};
        FrameSetRect(m_chat, offset, size);
        FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
        m_line = FrameGetChild(m_chat, GM_CHAT_CHILD_MESSAGE);
        const std::u16string text(GM_BENCH_LINE, u'a');
        CtlEditSetText(m_line, text.c_str());
        FrameSetKeyFocus(m_line);
        CtlEditSetSelection(m_line, GM_BENCH_LINE, GM_BENCH_LINE);
    }
    ~CGmChatBench() {
        FrameDestroy(m_chat);
        ChatEditReset();
        PrefReset();
        PrefSetLocalPath(nullptr);
        FrameShutdown();
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        IoShutdown();
    }
    CGmChatBench(const CGmChatBench&) = delete;
    CGmChatBench& operator=(const CGmChatBench&) = delete;

    void Stroke(uint32_t msgId, uint32_t code) {
        if (msgId == FRAME_MSG_CHAR) {
            FrameMsgChar ch{code, 0, 0};
            FrameSendTop(FrameGet(m_line), msgId, reinterpret_cast<uintptr_t>(&ch), 0);
        } else {
            FrameMsgKey key{code, 0, 0};
            FrameSendTop(FrameGet(m_line), msgId, reinterpret_cast<uintptr_t>(&key), 0);
        }
    }
    void Draw() {
        const float seconds = float(GM_BENCH_FRAME_MS) / 1000.0f;
        FrameLayoutPass();
        FrameContentStep(seconds);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        FrameCacheRender(seconds);
        GrDeviceEndSubFrame(m_device);
    }
    void EndFrame() {
        FrameReleasePendingIds();
        m_recorder.Clear();
    }
    uint32_t Length() const {
        return CtlEditGetTextLength(m_line);
    }

private:
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    FrameId m_chat = 0;
    FrameId m_line = 0;
};

void BM_GmChatKeystroke(benchmark::State& state) {
    CGmChatBench bench;
    bool timing = false;
    auto stroke = [&](uint32_t msgId, uint32_t code) {
        bench.Stroke(msgId, code);
        bench.Draw();
        if (timing)
            state.PauseTiming();
        bench.EndFrame();
        if (timing)
            state.ResumeTiming();
    };
    auto both = [&] {
        stroke(FRAME_MSG_CHAR, u'x');
        stroke(FRAME_MSG_KEY_DOWN, OS_KEY_BACKSPACE);
    };
    for (int i = 0; i < 3; ++i)  // untimed warm-up: the line's buffers grow once
        both();
    timing = true;
    uint64_t allocs = 0, keys = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        both();
        allocs += s_allocs.load() - before;
        keys += 2;
    }
    state.SetItemsProcessed(int64_t(keys));
    state.counters["allocs/key"] = double(allocs) / double(keys ? keys : 1);
    if (bench.Length() != GM_BENCH_LINE)
        state.SkipWithError("the line did not come back to its length");
}
BENCHMARK(BM_GmChatKeystroke)->Unit(benchmark::kMicrosecond);

// The peer: the check of the same line, twice per iteration (one per key).
void BM_PeerChatCheck(benchmark::State& state) {
    const std::u16string text(GM_BENCH_LINE + 1, u'a');
    char16_t checked[GM_CHAT_LINE_CHARS];
    uint32_t marks[GM_CHAT_LINE_CHARS + 2];
    bool marked = false;
    uint64_t keys = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            GmChatCheck(text.c_str(), 0, true, checked, marks, GM_CHAT_LINE_CHARS + 2, &marked));
        benchmark::DoNotOptimize(GmChatCheck(text.c_str() + 1, 0, true, checked, marks,
                                             GM_CHAT_LINE_CHARS + 2, &marked));
        keys += 2;
    }
    state.SetItemsProcessed(int64_t(keys));
}
BENCHMARK(BM_PeerChatCheck)->Unit(benchmark::kMicrosecond);

// The agent view as the bars read it: agent 5 a character whose stats
// move a little every frame.
constexpr uint32_t GM_BENCH_AGENT = 5;
struct GmBenchStats {
    float fill = 0.5f;
    void Step() {
        fill = fill < 0.9f ? fill + 0.001f : 0.5f;
    }
};
GmBenchStats s_gmBenchStats;
AvServices GmBenchAgentView() {
    AvServices view{};
    view.validate = [](void*, uint32_t agent) { return agent == GM_BENCH_AGENT; };
    view.agentGetType = [](void*, uint32_t agent) { return agent == GM_BENCH_AGENT ? 0xdbu : 0u; };
    view.charGetStat = [](void*, uint32_t agent, uint32_t stat, AvStat* out) {
        if (agent != GM_BENCH_AGENT)
            return false;
        const float fill =
            stat == AV_CHAR_STAT_HEALTH ? s_gmBenchStats.fill : 1 - s_gmBenchStats.fill;
        *out = AvStat{fill, stat == AV_CHAR_STAT_HEALTH ? 480u : 50u, 0.01f, 1, 0};
        return true;
    };
    return view;
}

class CGmStatusBench {
public:
    CGmStatusBench() {
        m_recorder.traceCalls = false;
        m_recorder.playCallbacks = false;
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameInitialize(m_device);
        AvSetServices(&m_view);
        const uint32_t styles[3] = {0x92000, 0xA2000, AGENT_SELECTION_STATUS_STYLES};
        for (uint32_t i = 0; i < 3; ++i) {
            m_status[i] = FrameCreate(0, styles[i], 120 + i, GmAgentStatusProc, 0, nullptr);
            const float offset[2] = {10, 10 + 40 * float(i)}, size[2] = {300, 30};
            FrameSetRect(m_status[i], offset, size);
            FrameSendMsg(m_status[i], AGENT_STATUS_MSG_SET_AGENT, GM_BENCH_AGENT, 0);
        }
    }
    ~CGmStatusBench() {
        for (FrameId status : m_status)
            FrameDestroy(status);
        AvSetServices(nullptr);
        FrameShutdown();
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        IoShutdown();
    }
    CGmStatusBench(const CGmStatusBench&) = delete;
    CGmStatusBench& operator=(const CGmStatusBench&) = delete;

    void Frame() {
        const float seconds = float(GM_BENCH_FRAME_MS) / 1000.0f;
        FrameMsgTick tick{seconds, seconds};
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
        FrameLayoutPass();
        FrameContentStep(seconds);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        FrameCacheRender(seconds);
        GrDeviceEndSubFrame(m_device);
    }
    void EndFrame() {
        FrameReleasePendingIds();
        m_recorder.Clear();
    }
    uint32_t HealthValue() const {
        uint32_t value = 0;
        FrameSendMsg(FrameGetChild(m_status[1], AGENT_STATUS_CHILD_HEALTH),
                     CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
        return value;
    }

private:
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    AvServices m_view = GmBenchAgentView();
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    FrameId m_status[3] = {};
};

// Argument 1: the stats move every frame; 0: a steady frame.
void BM_GmStatusFrame(benchmark::State& state) {
    CGmStatusBench bench;
    bool timing = false;
    const bool moving = state.range(0) != 0;
    auto frame = [&] {
        if (moving || !timing)
            s_gmBenchStats.Step();
        bench.Frame();
        if (timing)
            state.PauseTiming();
        bench.EndFrame();
        if (timing)
            state.ResumeTiming();
    };
    for (int i = 0; i < 3; ++i)  // untimed warm-up: the bars' models are made once
        frame();
    timing = true;
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        frame();
        allocs += s_allocs.load() - before;
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
    state.counters["allocs/frame"] = double(allocs) / double(frames ? frames : 1);
    if (bench.HealthValue() != GmAgentStatusBarFillOf(s_gmBenchStats.fill, 1, -1).fill)
        state.SkipWithError("the health bar does not show the stat");
}
BENCHMARK(BM_GmStatusFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The peer: the same three stats read and their fills and numbers made.
void BM_PeerStatusStats(benchmark::State& state) {
    const AvServices view = GmBenchAgentView();
    AvSetServices(&view);
    uint64_t frames = 0;
    for (auto _ : state) {
        s_gmBenchStats.Step();
        for (uint32_t stat : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH, AV_CHAR_STAT_HEALTH}) {
            AvStat value{};
            if (stat == AV_CHAR_STAT_ENERGY)
                AvGetEnergyStat(GM_BENCH_AGENT, &value);
            else
                AvGetHealthStat(GM_BENCH_AGENT, &value);
            benchmark::DoNotOptimize(GmAgentStatusBarFillOf(value.fill, value.ceiling, -1));
            benchmark::DoNotOptimize(
                TextEncodeFormat(4, {TextNum(1, uint32_t(value.fill * float(value.maxPoints)))}));
        }
        ++frames;
    }
    AvSetServices(nullptr);
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_PeerStatusStats)->Unit(benchmark::kMicrosecond);

// The skill bar on the HUD: eight skills of agent 5 in a framed bar with
// the three status bars, a steady frame on the recording fake.
class CGmSkillBarBench {
public:
    CGmSkillBarBench() {
        PrefSetLocalPath(u"/nonexistent/vh-gm-skill-bar-bench/Prefs.ini");
        PrefStartup();
        uint32_t skills[CHAR_SKILL_HOTKEYS] = {}, copies[CHAR_SKILL_HOTKEYS] = {};
        uint32_t count = 0;
        for (uint32_t id = 1; id < SKILLS && count < CHAR_SKILL_HOTKEYS; ++id)
            if (ConstSkillGetData(id)->nameTextId != TEXTSTRS)
                skills[count++] = id;
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(
            GM_BENCH_AGENT, CHAR_SKILL_HOTKEYS, skills, copies, true);
        m_bar = FrameCreate(0, SKILL_BAR_STYLE_ART | SKILL_SLOT_STYLE_USABLE, 113, GmSkBarProc, 0,
                            u"SkillBar");
        const float offset[2] = {200, 10}, size[2] = {8 * 48, 48};
        FrameSetRect(m_bar, offset, size);
        FrameSendMsg(m_bar, SKILL_BAR_MSG_SET_AGENT, GM_BENCH_AGENT, 0);
    }
    ~CGmSkillBarBench() {
        FrameDestroy(m_bar);
        CharClient::CharCliGetContext()->hotKeys.Reset();
        PrefReset();
        PrefSetLocalPath(nullptr);
        hud.EndFrame();
        files.Close();
    }
    CGmSkillBarBench(const CGmSkillBarBench&) = delete;
    CGmSkillBarBench& operator=(const CGmSkillBarBench&) = delete;

    CBenchEmptyArchive files;  // first: opened in the default context
    CGmStatusBench hud;        // the frame system the bar lives in

private:
    FrameId m_bar = 0;
};

void BM_GmSkillBarFrame(benchmark::State& state) {
    CGmSkillBarBench bench;
    auto frame = [&](bool timing) {
        bench.hud.Frame();
        if (timing)
            state.PauseTiming();
        bench.hud.EndFrame();
        if (timing)
            state.ResumeTiming();
    };
    for (int i = 0; i < 3; ++i)  // untimed warm-up
        frame(false);
    // The frame runs on this thread; the I/O system's worker threads
    // allocate now and then on their own (a handful per run, none of it the
    // frame's), counted apart.
    uint64_t allocs = 0, others = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t before = t_allocs, beforeAll = s_allocs.load();
        frame(true);
        allocs += t_allocs - before;
        others += s_allocs.load() - beforeAll - (t_allocs - before);
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
    state.counters["allocs/frame"] = double(allocs) / double(frames ? frames : 1);
    state.counters["workerAllocs"] = double(others);
}
BENCHMARK(BM_GmSkillBarFrame)->Unit(benchmark::kMicrosecond);

// The peer: what the bar's slots read of the character client per frame,
// the eight hot keys' skills and recharges.
void BM_PeerSkillBarReads(benchmark::State& state) {
    uint64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            uint32_t skill = 0, copy = 0;
            CharCliSkillBarGetSkill(GM_BENCH_AGENT, k, &skill, &copy);
            benchmark::DoNotOptimize(skill);
            benchmark::DoNotOptimize(CharCliSkillBarGetRechargeRemaining(GM_BENCH_AGENT, k));
        }
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_PeerSkillBarReads)->Unit(benchmark::kMicrosecond);

// The effects monitor: 30 skills of the table on agent 5, each a timed
// effect of one second (blinking from its start), renewed every
// GM_BENCH_EFFECT_RENEW frames outside the timing.
constexpr uint32_t GM_BENCH_EFFECTS = 30;
constexpr uint32_t GM_BENCH_EFFECT_RENEW = 50;

class CGmEffectBench {
public:
    explicit CGmEffectBench(bool monitor) {
        PrefSetLocalPath(u"/nonexistent/vh-gm-effect-bench/Prefs.ini");
        PrefStartup();
        uint32_t count = 0;
        for (uint32_t id = 1; id < SKILLS && count < GM_BENCH_EFFECTS; ++id)
            if (ConstSkillGetData(id)->nameTextId != TEXTSTRS &&
                id != EFFECT_SKILL_MISSION_PROGRESS)
                m_skills[count++] = id;
        if (monitor) {
            m_monitor = FrameCreate(0, 0, 77, GmEffectProc, 0, u"Effects");
            const float offset[2] = {400, 500}, size[2] = {520, 156};
            FrameSetRect(m_monitor, offset, size);
            FrameSendMsg(m_monitor, GM_EFFECT_MSG_SET_AGENT, GM_BENCH_AGENT, 0);
            for (uint32_t i = 0; i < GM_BENCH_EFFECTS; ++i) {
                const CharEffectTarget record{m_skills[i], 5, 1000 + i, 0, 1.0f, TimeGetMs()};
                const CharUiEffectTarget added{GM_BENCH_AGENT, &record};
                FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_ADDED,
                                  reinterpret_cast<uintptr_t>(&added), 0);
            }
        } else {
            for (uint32_t i = 0; i < GM_BENCH_EFFECTS; ++i) {
                m_images[i] = FrameCreate(0, 0x1000, 200 + i, GmCtlSkImageProc, 0, nullptr);
                const float offset[2] = {400 + 52 * float(i % 10), 500 + 52 * float(i / 10)};
                const float size[2] = {52, 52};
                FrameSetRect(m_images[i], offset, size);
                FrameSendMsg(m_images[i], GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, m_skills[i], 0);
                // The running time each effect icon's picture draws.
                const GmCtlSkImageTime time{1.0f, 1.0f};
                FrameSendMsg(m_images[i], GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS,
                             reinterpret_cast<uintptr_t>(&time), 0);
            }
        }
    }
    ~CGmEffectBench() {
        if (m_monitor)
            FrameDestroy(m_monitor);
        for (FrameId image : m_images)
            if (image)
                FrameDestroy(image);
        PrefReset();
        PrefSetLocalPath(nullptr);
        hud.EndFrame();
        files.Close();
    }
    CGmEffectBench(const CGmEffectBench&) = delete;
    CGmEffectBench& operator=(const CGmEffectBench&) = delete;

    // Untimed: the timers (the peer's running times) start again before
    // they run out.
    void Renew() {
        const GmCtlSkImageTime time{1.0f, 1.0f};
        for (FrameId image : m_images)
            if (image)
                FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS,
                             reinterpret_cast<uintptr_t>(&time), 0);
        for (uint32_t i = 0; m_monitor && i < GM_BENCH_EFFECTS; ++i) {
            const CharUiEffectExtended renewed{1000 + i, 5, 1.0f};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_EXTENDED,
                              reinterpret_cast<uintptr_t>(&renewed), 0);
        }
    }
    // The peer's own blinking.
    void Flip() {
        for (FrameId image : m_images)
            FrameSetOpacity(image, FrameGetOpacity(image) <= 0.25f ? 1.0f : 0.25f);
    }
    uint32_t Icons() const {
        uint32_t n = 0;
        for (FrameId c = FrameGetFirstChild(m_monitor); c; c = FrameGetNextSibling(c))
            ++n;
        return n;
    }

    CBenchEmptyArchive files;  // first: opened in the default context
    CGmStatusBench hud;        // the frame system the monitor lives in

private:
    uint32_t m_skills[GM_BENCH_EFFECTS] = {};
    FrameId m_monitor = 0;
    FrameId m_images[GM_BENCH_EFFECTS] = {};
};

void GmEffectBenchRun(benchmark::State& state, bool monitor) {
    CGmEffectBench bench(monitor);
    uint32_t frameNo = 0;
    uint64_t allocs = 0, others = 0, frames = 0;
    // The frame's own allocations are counted; the renewals are the
    // server's doing, outside the timing and the count.
    auto frame = [&](bool timing) {
        const uint64_t before = t_allocs, beforeAll = s_allocs.load();
        if (!monitor)
            bench.Flip();
        bench.hud.Frame();
        if (timing) {
            allocs += t_allocs - before;
            others += s_allocs.load() - beforeAll - (t_allocs - before);
            state.PauseTiming();
        }
        bench.hud.EndFrame();
        if (++frameNo % GM_BENCH_EFFECT_RENEW == 0)
            bench.Renew();
        if (timing)
            state.ResumeTiming();
    };
    for (int i = 0; i < 40; ++i)  // untimed warm-up: the arrival floaters come and go
        frame(false);
    if (monitor && bench.Icons() != GM_BENCH_EFFECTS)
        state.SkipWithError("the monitor does not show every effect");
    for (auto _ : state) {
        frame(true);
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
    state.counters["allocs/frame"] = double(allocs) / double(frames ? frames : 1);
    state.counters["workerAllocs"] = double(others);
}

void BM_GmEffectFrame(benchmark::State& state) {
    GmEffectBenchRun(state, true);
}
BENCHMARK(BM_GmEffectFrame)->Unit(benchmark::kMicrosecond);

void BM_PeerSkillImagesFrame(benchmark::State& state) {
    GmEffectBenchRun(state, false);
}
BENCHMARK(BM_PeerSkillImagesFrame)->Unit(benchmark::kMicrosecond);

// The proximity tracker: 500 agents in the agent view (20 talkable ones
// within reach of the focus, 480 others around it, a third of them inside
// the query's square), one 60 Hz frame each, the 0.2 s rescan amortised
// over its twelve frames; against the same pruning and scanning written
// plainly over the same world (std::vector candidates, a set of the listed).
// Target: at most 0.1 ms of CPU a frame; a frame between rescans allocates
// nothing (allocs/steadyFrame).
struct GmPxBenchWorld {
    static constexpr unsigned AGENTS = 500;
    static constexpr unsigned LISTED = 20;
    Coord3f positions[AGENTS + 1] = {};
    uint32_t actions[AGENTS + 1] = {};
    GmPxBenchWorld() {
        for (unsigned i = 1; i <= AGENTS; ++i) {
            const float angle = float(i) * 0.7f;
            // The listed ones at 20..115 units, then rings at 170..600.
            const float radius =
                i <= LISTED ? 20.0f + 5.0f * float(i) : 170.0f + float(i % 160) * 3.0f;
            positions[i] = {radius * std::cos(angle), radius * std::sin(angle), 0.0f};
            actions[i] = i <= LISTED ? 2u : 0u;
        }
    }
    mutable uint64_t queries = 0;
    void Query(float x0, float y0, float x1, float y1, TArray<uint32_t>* out) const {
        ++queries;
        for (uint32_t i = 1; i <= AGENTS; ++i)
            if (positions[i].x >= x0 && positions[i].x <= x1 && positions[i].y >= y0 &&
                positions[i].y <= y1)
                out->Add(i);
    }
};
const GmPxBenchWorld& GmPxWorld() {
    static const GmPxBenchWorld world;
    return world;
}
const GmProximityHost GM_PX_BENCH_HOST = {
    [] { return 1u; },
    [] {
        return Coord3f{0, 0, 0};
    },
    [](uint32_t agent) { return agent >= 1 && agent <= GmPxBenchWorld::AGENTS; },
    [](uint32_t agent) { return GmPxWorld().positions[agent]; },
    [](float x0, float y0, float x1, float y1, uint32_t, TArray<uint32_t>* out) {
        GmPxWorld().Query(x0, y0, x1, y1, out);
    },
    [](uint32_t agent) { return GmPxWorld().actions[agent]; },
    [] { return false; },
};
constexpr float GM_PX_FRAME = 1.0f / 60.0f;

void BM_GmProximityFrame(benchmark::State& state) {
    GmProximitySetHost(&GM_PX_BENCH_HOST);
    GmProximityTrackerInit();
    for (int i = 0; i < 24; ++i)  // untimed warm-up: the entries' storage is made once
        GmProximityTrackerUpdate(GM_PX_FRAME);
    uint64_t steadyAllocs = 0, steadyFrames = 0, frames = 0;
    for (auto _ : state) {
        const uint64_t queries = GmPxWorld().queries;
        const uint64_t before = s_allocs.load();
        GmProximityTrackerUpdate(GM_PX_FRAME);
        const uint64_t allocs = s_allocs.load() - before;
        // A frame whose rescan ran is the one that queried the view.
        if (GmPxWorld().queries == queries) {
            steadyAllocs += allocs;
            ++steadyFrames;
        }
        ++frames;
    }
    if (GmProximityTrackerCount() != GmPxBenchWorld::LISTED)
        state.SkipWithError("the tracker does not list the twenty talkable agents");
    GmProximityClear();
    GmProximityTrackerDestroy();
    GmProximitySetHost(nullptr);
    state.SetItemsProcessed(int64_t(frames));
    state.counters["allocs/steadyFrame"] =
        double(steadyAllocs) / double(steadyFrames ? steadyFrames : 1);
}
BENCHMARK(BM_GmProximityFrame)->Unit(benchmark::kMicrosecond);

// The peer: the same prune every frame and scan every twelfth frame over the
// same world, with standard containers.
void BM_PeerProximityFrame(benchmark::State& state) {
    const GmProximityHost& host = GM_PX_BENCH_HOST;
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    uint64_t frames = 0;
    auto distanceSq = [](const Coord3f& a, const Coord3f& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    };
    for (auto _ : state) {
        const Coord3f focus = host.focusPosition();
        for (size_t i = listed.size(); i-- > 0;)
            if (!host.present(listed[i].first) ||
                distanceSq(host.position(listed[i].first), focus) > GM_PROXIMITY_KEEP_SQ)
                listed.erase(listed.begin() + long(i));
        if (frames % 12 == 11) {
            TArray<uint32_t> found;
            host.query(focus.x - 156, focus.y - 156, focus.x + 156, focus.y + 156,
                       GM_PROXIMITY_FILTER, &found);
            std::vector<uint32_t> candidates(found.begin(), found.end());
            std::set<uint32_t> kept;
            for (uint32_t agent : candidates) {
                if (distanceSq(host.position(agent), focus) > GM_PROXIMITY_KEEP_SQ)
                    continue;
                kept.insert(agent);
                const bool known = std::any_of(listed.begin(), listed.end(),
                                               [&](const auto& e) { return e.first == agent; });
                if (!known && distanceSq(host.position(agent), focus) <= GM_PROXIMITY_ADD_SQ &&
                    GmProximityIsInteraction(host.primaryAction(agent)))
                    listed.emplace_back(agent, host.primaryAction(agent));
            }
            std::erase_if(listed, [&](const auto& e) { return !kept.count(e.first); });
        }
        benchmark::DoNotOptimize(listed.data());
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_PeerProximityFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
