// The UI test harness: the frame framework on the recording back end
// (CDdiRecorder) inside a running event context (CGameThread), driven by a
// script of verbs.
//
// - CFrameHarness (a fixture) starts the framework in SetUp on a recorded
//   device made on the game thread, with the window at 1024 x 768 and 96 DPI
//   given as OS records, and shuts everything down in TearDown (the
//   framework's process-wide state is then as before).
// - Time is the script's: the context's own time and frame events are held
//   back from the framework, and `tick MS` hands it one time event and one
//   frame event of MS milliseconds.
// - Input verbs become OS records of a fake OS source (EventOsSetSource),
//   so the event layer translates and routes them as in the product:
//     tick MS | move X Y | down [BUTTON] | up [BUTTON] | click NAME | hover NAME |
//     key NAME-OR-CODE | keydown CODE | keyrepeat CODE | keyup CODE | char C | wheel DELTA |
//     touch down|move|up ID X Y | pad connect|disconnect|button PAD [BITS] |
//     resize W H | dpi X Y
//   (positions in window pixels, y down, as the OS gives them). A fixture
//   adds verbs by overriding MoreVerb. Input listeners (OsInputAddListener)
//   are polled with the fake source as with the platform's, their records
//   queued after the script's.
// - CFrameLog is a family of recording frame classes (ClassA, ClassB, ...):
//   each logs what it receives as one text line and may be given a base
//   class and a reaction per test.
// - LayoutDump and DrawDump give text for goldens (Golden.h,
//   VH_UPDATE_GOLDEN=1): the tree with ids, codes, names, rectangles to 0.01
//   and state bits; the recorder's viewports and draw batches per frame
//   (with the models drawn, by name, when the test names them).
// - The recorded device has a hardware cursor unless the fixture sets
//   softwareCursor before SetUp.
// - TestFont() installs the fixed-advance test font (FrameTestFont.h) and
//   StringFiles() in-memory string files (tests/TestUtil/Text/TextFiles.h)
//   on the game thread, for the rest of the test; decodes waiting for a
//   file answer from a later tick.
//
// Later UI issues add verbs and fakes here.
#pragma once

#include "Base/Os/Gamepad.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameTestFont.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// The name of a framework message, or its number.
inline std::string FrameMsgName(uint32_t msgId) {
    static const char* const NAMES[FRAME_MSG_EX] = {
        "0",
        "DRAW_ELEMENT",
        "ACTIVATE",
        "CHAR",
        "CLASS_CREATE",
        "PROC_INITIALIZE",
        "PROC_SHUTDOWN",
        "CLOSE",
        "DRAW",
        "CREATE",
        "POST_CREATE",
        "DESTROY",
        "ENABLE",
        "GAMEPAD_CONNECT",
        "GAMEPAD_DISCONNECT",
        "GAMEPAD_ACTION",
        "GAMEPAD_STICK",
        "GAMEPAD_BUTTON_DOWN",
        "GAMEPAD_BUTTON_UP",
        "GAMEPAD_TARGET",
        "GAMEPAD_FLICK",
        "GET_MARGINS",
        "HIT_TEST_CLIENT",
        "HIT_TEST",
        "IME_CANDIDATE_CHANGE",
        "IME_CANDIDATE_CLOSE",
        "IME_CANDIDATE_OPEN",
        "INPUT_LANGUAGE",
        "IME_READING_CLOSE",
        "IME_READING",
        "IME_COMPOSITION_CURSOR",
        "IME_COMPOSITION",
        "KEY_DOWN",
        "KEY_FOCUS",
        "KEY_UP",
        "OPACITY",
        "MOUSE_DOWN",
        "MOUSE_FOCUS",
        "DRAG_END",
        "DRAG_MOVE",
        "DROP",
        "DRAG_TARGET",
        "DRAG_OVER",
        "NONCLIENT_STATE",
        "MOUSE_MOVE",
        "MOUSE_MOVE_RELATIVE",
        "MOUSE_UP",
        "MOUSE_WHEEL",
        "SCROLL_X",
        "NOTIFY",
        "NOTIFY_SELF",
        "NONCLIENT_TOGGLE",
        "PLACED",
        "RENDER_3D",
        "SHOW",
        "LAYOUT",
        "CALC_SIZE",
        "TEXT_STYLE",
        "TEXT_DECODED",
        "TIMER",
        "TOUCH_CANCEL",
        "TOUCH_DOWN",
        "TOUCH_MOVE",
        "TOUCH_UP",
        "MOVE_BEGIN",
        "MOVE_END",
        "RESIZE_BEGIN",
        "RESIZE_END",
        "FRAME",
        "TICK",
        "GAMEPAD_MODE",
        "GAMEPAD_CURSOR_MODE",
        "GAMEPAD_BINDINGS",
        "GAMEPAD_MODIFIER",
        "INPUT_LANGUAGE_CHANGED",
        "KEY_BINDINGS",
        "LANGUAGE",
        "CURSOR_SHOW",
        "MOUSE_FOCUS_CHANGED",
        "POST",
        "TEXT_INPUT",
        "KEYBOARD_DISMISSED",
        "PREPARE",
        "FRAME_DONE",
        "SCREEN_CHANGED",
        "TIP_SHOW",
    };
    if (msgId < FRAME_MSG_EX)
        return NAMES[msgId];
    if (msgId >= FRAME_MSG_GAME)
        return "GAME+" + std::to_string(msgId - FRAME_MSG_GAME);
    return "EX+" + std::to_string(msgId - FRAME_MSG_EX);
}

// Recording frame classes. Each class N logs every message it receives as
// "<frame> <class> <message> [details]" and then runs its reaction, if any;
// without one (or when the reaction leaves `pass` set) it passes the message
// on with FrameDefProc.
class CFrameLog {
public:
    using Reaction =
        std::function<uint32_t(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool* pass)>;
    struct Spec {
        FrameProcFn base = nullptr;  // named in FRAME_MSG_CLASS_CREATE
        uint32_t baseFlags = 0;
        uintptr_t baseCreateParam = 0;
        bool keepCreateParam = true;  // the base gets this class's create parameter
        Reaction reaction;
        bool quiet = false;  // logs nothing
    };

    template <unsigned N>
    static uint32_t Class(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        return Receive(N, hdr, p1, p2);
    }
    static FrameProcFn ClassA() {
        return Class<0>;
    }
    static FrameProcFn ClassB() {
        return Class<1>;
    }
    static FrameProcFn ClassC() {
        return Class<2>;
    }
    static FrameProcFn ClassD() {
        return Class<3>;
    }
    static FrameProcFn ClassE() {
        return Class<4>;
    }
    static Spec& Of(FrameProcFn proc) {
        return Specs()[ClassTag(proc)];
    }
    static void Reset() {
        Specs().clear();
        Lines().clear();
    }
    // The lines since the last call; only those of these messages when given.
    static std::vector<std::string> Take(std::initializer_list<uint32_t> only = {}) {
        std::vector<std::string> out;
        for (const Entry& entry : Lines())
            if (!only.size() || std::find(only.begin(), only.end(), entry.msgId) != only.end())
                out.push_back(entry.text);
        Lines().clear();
        return out;
    }

private:
    struct Entry {
        uint32_t msgId;
        std::string text;
    };
    static std::vector<Entry>& Lines() {
        static std::vector<Entry> s_lines;
        return s_lines;
    }
    static std::map<char, Spec>& Specs() {
        static std::map<char, Spec> s_specs;
        return s_specs;
    }
    static char ClassTag(FrameProcFn proc) {
        const FrameProcFn procs[] = {Class<0>, Class<1>, Class<2>, Class<3>, Class<4>};
        for (unsigned i = 0; i < 5; ++i)
            if (procs[i] == proc)
                return char('A' + i);
        return '?';
    }
    static std::string Details(const FrameMsgHdr* hdr, uintptr_t p1) {
        char text[96] = "";
        switch (hdr->msgId) {
            case FRAME_MSG_CREATE:
                std::snprintf(text, sizeof(text), " param=%lu",
                              static_cast<unsigned long>(*reinterpret_cast<uintptr_t*>(p1)));
                break;
            case FRAME_MSG_NOTIFY:
            case FRAME_MSG_NOTIFY_SELF: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                std::snprintf(text, sizeof(text), " child=%u code=%u notify=%u",
                              notify->childFrameId, notify->childCode, notify->notifyId);
                break;
            }
            case FRAME_MSG_KEY_DOWN:
            case FRAME_MSG_KEY_UP:
            case FRAME_MSG_CHAR: {
                const auto* key = reinterpret_cast<const uint32_t*>(p1);
                std::snprintf(text, sizeof(text), " %u %u %u", key[0], key[1], key[2]);
                break;
            }
            case FRAME_MSG_MOUSE_DOWN:
            case FRAME_MSG_MOUSE_MOVE:
            case FRAME_MSG_MOUSE_UP: {
                const auto* mouse = reinterpret_cast<const uint32_t*>(p1);
                std::snprintf(text, sizeof(text), " button=%u inside=%u held=%u%s", mouse[0],
                              mouse[4], mouse[5], (mouse[1] & 1) ? " double" : "");
                break;
            }
            case FRAME_MSG_TOUCH_DOWN:
            case FRAME_MSG_TOUCH_MOVE:
            case FRAME_MSG_TOUCH_UP:
            case FRAME_MSG_TOUCH_CANCEL: {
                const auto* touch = reinterpret_cast<const uint32_t*>(p1);
                std::snprintf(text, sizeof(text), " index=%u inside=%u up=%u held=%u", touch[0],
                              touch[4], touch[5], touch[6]);
                break;
            }
            case FRAME_MSG_DRAG_END:
            case FRAME_MSG_DRAG_MOVE: {
                uintptr_t result;
                std::memcpy(&result, reinterpret_cast<const char*>(p1) + 24, sizeof(result));
                std::snprintf(text, sizeof(text), " result=%d", int(result));
                break;
            }
            case FRAME_MSG_KEY_FOCUS:
            case FRAME_MSG_MOUSE_FOCUS:
            case FRAME_MSG_DRAG_TARGET:
            case FRAME_MSG_ENABLE:
            case FRAME_MSG_SHOW:
                std::snprintf(text, sizeof(text), " %lu", static_cast<unsigned long>(p1));
                break;
            default:
                if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_MSG_GAME)
                    std::snprintf(text, sizeof(text), " p1=%lu", static_cast<unsigned long>(p1));
                break;
        }
        return text;
    }
    static uint32_t Receive(unsigned n, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        const char tag = char('A' + n);
        Spec& spec = Specs()[tag];
        if (!spec.quiet) {
            std::string line = std::to_string(hdr->frameId) + " " + tag + " " +
                               FrameMsgName(hdr->msgId) + Details(hdr, p1);
            Lines().push_back({hdr->msgId, line});
        }
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            auto* create = reinterpret_cast<FrameClassCreate*>(p1);
            *create->baseProc = spec.base;
            *create->baseFlags = spec.baseFlags;
            if (!spec.keepCreateParam)
                *create->baseCreateParam = spec.baseCreateParam;
        }
        bool pass = true;
        uint32_t result = 0;
        if (spec.reaction)
            result = Reaction(spec.reaction)(hdr, p1, p2, &pass);
        return pass ? FrameDefProc(hdr, p1, p2) : result;
    }
};

// The game thread lives for the whole binary and ends with it.
class CFrameGameThreadEnv : public ::testing::Environment {
public:
    void TearDown() override {
        CGameThread::Stop();
    }
};
inline ::testing::Environment* const g_frameGameThread =
    ::testing::AddGlobalTestEnvironment(new CFrameGameThreadEnv);

class CFrameHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());
        CFrameLog::Reset();
        OsSource().Reset();
        TimeUseContextClock(true);
        Run([this] {
            EventOsSetSource(&SOURCE);
            EventOsReset();
            EventRegisterHandler(EVENT_TIME, HoldBack, 1);
            EventRegisterHandler(EVENT_FRAME, HoldBack, 1);
            GrDeviceResetInterfaceChoice();
            recorder.caps = (softwareCursor ? 0 : GR_CAPS_HARDWARE_CURSOR) | extraCaps;
            m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
            ASSERT_NE(m_device, nullptr);
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
            FrameInitialize(m_device);
        });
        Resize(1024, 768);
        Dpi(96, 96);
        Settle();
        recorder.Clear();
    }
    void TearDown() override {
        Run([this] {
            // On the game thread, which may still be handling the test's last
            // input: the reactions may point at the test's locals.
            CFrameLog::Reset();
            FrameSetTraceProc(nullptr);
            FrameShutdown();
            m_testFont.reset();
            m_textFiles.reset();
            if (m_device)
                HandleClose(HandleFrom(m_device));
            m_device = nullptr;
            GrDeviceShutdown();
            GrTransformReset();
            EventUnregisterHandler(EVENT_TIME, HoldBack);
            EventUnregisterHandler(EVENT_FRAME, HoldBack);
            EventOsReset();
            EventOsSetSource(nullptr);
        });
        TimeUseContextClock(false);
    }

    CFrameTestFont& TestFont() {
        if (!m_testFont)
            Run([this] { m_testFont = std::make_unique<CFrameTestFont>(); });
        return *m_testFont;
    }
    CTextFiles& StringFiles() {
        if (!m_textFiles)
            Run([this] { m_textFiles = std::make_unique<CTextFiles>(); });
        return *m_textFiles;
    }

    // Runs a step on the game thread, where every frame function belongs.
    void Run(const std::function<void()>& step) {
        ASSERT_TRUE(CGameThread::Run(step));
    }
    // Lets the context take and handle the OS records queued so far: steps
    // until the source is empty (a loaded machine may leave records for a
    // later pass), then one more so the last one taken is handled. The
    // source is looked at from a step, on the game thread: a tick takes a
    // record and queues its event in one go, so a step that finds the source
    // empty runs after that event was queued, and the next step after it
    // was handled. Looked at from this thread, the record could be gone
    // while its event was not queued yet, and the last step ran first.
    // A source still not empty after SETTLE_STEPS steps fails the test: the
    // context stopped taking records, and what follows would read a log
    // that misses their messages.
    void Settle() {
        bool empty = false;
        for (int i = 0; i < SETTLE_STEPS && !empty; ++i)
            ASSERT_TRUE(CGameThread::Run([&empty] {
                std::lock_guard<std::mutex> lock(OsSource().lock);
                empty = OsSource().pending.empty();
            }));
        if (!empty)
            ADD_FAILURE() << "the context took no OS records in " << SETTLE_STEPS << " steps";
        Run([] {});
    }
    static constexpr int SETTLE_STEPS = 1000;

    // --- Verbs
    void Tick(uint32_t ms) {
        Settle();
        Run([ms] {
            uint32_t stop = 0;
            EventTickCheck check{};
            EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
            FrameOnTime(&time, &ms);
            EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
            FrameOnFrame(&frame, &ms);
        });
    }
    void Resize(int32_t width, int32_t height) {
        Queue({OS_MSG_WINDOW_SIZE, width, height, 0, 0, nullptr});
    }
    void Dpi(int32_t x, int32_t y) {
        Queue({OS_MSG_DPI_CHANGED, x, y, 0, 0, nullptr});
    }
    void Move(int32_t x, int32_t y) {
        m_x = x;
        m_y = y;
        Queue({OS_MSG_MOUSE_MOVE, x, y, 0, 0, nullptr});
    }
    void Down(uint32_t button = OS_MOUSE_LEFT) {
        Queue({OS_MSG_MOUSE_DOWN, m_x, m_y, button, 0, nullptr});
    }
    void Up(uint32_t button = OS_MOUSE_LEFT) {
        Queue({OS_MSG_MOUSE_UP, m_x, m_y, button, 0, nullptr});
    }
    // Where the last move went (window pixels, y down).
    int32_t MouseX() const {
        return m_x;
    }
    int32_t MouseY() const {
        return m_y;
    }
    // Moves to the centre of the frame's rectangle and clicks it; frames
    // moved since the last tick are placed first, as a tick would.
    void Click(const char16_t* name) {
        MoveOnto(name);
        Down();
        Up();
    }
    // Moves the pointer to the centre of the placed frame of that name.
    void MoveOnto(const char16_t* name) {
        int32_t x = 0, y = 0;
        if (WindowCentre(name, &x, &y))
            Move(x, y);
    }
    // The centre of the placed frame of that name in window pixels, y down.
    bool WindowCentre(const char16_t* name, int32_t* x, int32_t* y) {
        float at[2] = {};
        bool found = false;
        Run([&] {
            FrameLayoutPass();
            found = Centre(FrameRootId(), name, at);
        });
        EXPECT_TRUE(found) << "no frame of that name";
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        *x = int32_t(at[0] * float(width) / extent[0]);
        *y = int32_t(float(height) - at[1] * float(height) / extent[1]);
        return found;
    }
    // A double click with the first button at the middle of the frame `target`
    // returns (asked on the game thread, after a tick and a layout pass).
    void DoubleClickOn(const std::function<FrameId()>& target) {
        int32_t x = 0, y = 0;
        Tick(16);
        Run([&] {
            FrameLayoutPass();
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(target(), frame, client, clip);
            const float point[2] = {(client[0] + client[2]) / 2, (client[1] + client[3]) / 2};
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            x = int32_t(point[0] * float(width) / extent[0]);
            y = int32_t(float(height) - point[1] * float(height) / extent[1]);
        });
        // The second press comes as the OS reports a double click.
        Script("move " + std::to_string(x) + " " + std::to_string(y) + "; down; up");
        Queue({OS_MSG_MOUSE_DOWN, x, y, OS_MOUSE_LEFT, 1, nullptr});
        Up();
        Tick(16);
    }
    void KeyDown(uint32_t code) {
        Queue({OS_MSG_KEY_DOWN, 0, 0, code, 0, nullptr});
    }
    void KeyUp(uint32_t code) {
        Queue({OS_MSG_KEY_UP, 0, 0, code, 0, nullptr});
    }
    void Key(uint32_t code) {
        KeyDown(code);
        KeyUp(code);
    }
    void Char(char16_t ch) {
        Queue({OS_MSG_CHAR, 0, 0, ch, 0, nullptr});
    }
    void Wheel(int32_t delta) {
        Queue({OS_MSG_MOUSE_WHEEL, m_x, m_y, uint32_t(delta), 0, nullptr});
    }
    void Touch(uint32_t kind, uint32_t id, int32_t x, int32_t y) {
        Queue({kind, x, y, id, 0, nullptr});
    }
    // A pad's state as the OS reports it from the next poll on (disconnect:
    // not reported).
    void Pad(unsigned pad, bool connected, uint32_t buttons = 0) {
        std::lock_guard<std::mutex> lock(OsSource().lock);
        OsSource().pads[pad] = {connected, OsGamepadState{0, 0, 0, 0, 0, 0, buttons}};
    }

    // A script of verbs, one per line (or ';'-separated).
    void Script(const std::string& text) {
        std::string normal = text;
        for (char& c : normal)
            if (c == ';')
                c = '\n';
        std::istringstream lines(normal);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string verb;
            if (!(words >> verb))
                continue;
            if (!Verb(verb, words))
                ADD_FAILURE() << "bad script line: " << line;
        }
        Settle();
    }

    // --- Dumps
    std::string LayoutDump() {
        std::string out;
        Run([&] { DumpFrame(FrameRootId(), 0, &out); });
        return out;
    }
    // With model names: the models each batch draws, sorted by name on one
    // line ("    draw NAME NAME"; the model's id when it has no name): the
    // renderer sorts the models of one call by its own rules.
    std::string DrawDump(const std::map<uint32_t, std::string>* modelNames = nullptr) {
        std::ostringstream out;
        unsigned frame = 0;
        bool open = false;
        std::vector<std::string> drawn;
        auto flush = [&] {
            if (drawn.empty())
                return;
            std::sort(drawn.begin(), drawn.end());
            out << "    draw";
            for (const std::string& name : drawn)
                out << " " << name;
            out << "\n";
            drawn.clear();
        };
        for (size_t i = 0; i < recorder.Count(); ++i) {
            if (recorder[i].nested) {
                if (modelNames && recorder[i].type == DDI_CMD_DRAW_GEOSET) {
                    const uint32_t model = recorder.As<DdiCmdDraw>(i).modelId;
                    auto name = modelNames->find(model);
                    drawn.push_back(name != modelNames->end() ? name->second
                                                              : std::to_string(model));
                }
                continue;
            }
            flush();
            if (!open) {
                out << "frame " << frame << "\n";
                open = true;
            }
            switch (recorder[i].type) {
                case DDI_CMD_SET_VIEWPORT: {
                    auto cmd = recorder.As<DdiCmdSetViewport>(i);
                    char text[96];
                    std::snprintf(text, sizeof(text), "  viewport %.2f %.2f %.2f %.2f\n", cmd.x0,
                                  cmd.y0, cmd.x1, cmd.y1);
                    out << text;
                    break;
                }
                case DDI_CMD_CLEAR:
                    out << "  clear " << recorder.As<DdiCmdClear>(i).flags << "\n";
                    break;
                case DDI_CMD_DRAW_BATCH:
                    out << "  batch " << recorder.As<DdiCmdDrawBatch>(i).batchBytes << "\n";
                    break;
                case DDI_CMD_READ_PIXELS:
                    out << "  read pixels\n";
                    break;
                case DDI_CMD_END_FRAME:
                    out << "  end\n";
                    ++frame;
                    open = false;
                    break;
                default:
                    break;
            }
        }
        flush();
        return out.str();
    }

    // Hands a record to the context as the OS layer would (the end-to-end
    // tests forward the real layer's records through here).
    void Queue(const OsMsg& record) {
        std::lock_guard<std::mutex> lock(OsSource().lock);
        OsSource().pending.push_back(record);
    }

    static FrameId FrameRootId() {
        return 1;
    }

    // The Caps Lock toggle the OS source reports.
    static void SetCapsLock(bool on) {
        OsSource().capsLock = on;
    }

    // A fixture's own verbs; false: not one.
    virtual bool MoreVerb(const std::string& /*verb*/, std::istringstream& /*words*/) {
        return false;
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    // The device shows the cursor as the window's cursor image, as the
    // OpenGL ES 3 back end does; true (set before SetUp): the framework draws
    // it as the last model of every frame.
    bool softwareCursor = false;
    // More capability bits of the recorded device (set before SetUp).
    uint32_t extraCaps = 0;
    HGrDevice m_device = nullptr;
    std::unique_ptr<CFrameTestFont> m_testFont;
    std::unique_ptr<CTextFiles> m_textFiles;

private:
    struct PadState {
        bool connected = false;
        OsGamepadState state{};
    };
    struct Source {
        std::mutex lock;
        std::deque<OsMsg> pending;
        PadState pads[EVENT_PADS];
        std::atomic<bool> capsLock{false};
        void Reset() {
            std::lock_guard<std::mutex> guard(lock);
            pending.clear();
            capsLock = false;
            for (PadState& pad : pads)
                pad = PadState{};
        }
    };
    static Source& OsSource() {
        static Source s_source;
        return s_source;
    }
    static uint32_t Pump(uint32_t* quit) {
        *quit = 0;
        OsInputPollListeners(FromListener, nullptr);
        return 0;
    }
    static void FromListener(const OsMsg* record, void*) {
        std::lock_guard<std::mutex> lock(OsSource().lock);
        OsSource().pending.push_back(*record);
    }
    static uint32_t GetRecord(OsMsg* record) {
        std::lock_guard<std::mutex> lock(OsSource().lock);
        if (OsSource().pending.empty())
            return 0;
        *record = OsSource().pending.front();
        OsSource().pending.pop_front();
        return 1;
    }
    static uint32_t PadStateOf(unsigned pad, OsGamepadState* state) {
        std::lock_guard<std::mutex> lock(OsSource().lock);
        if (pad >= EVENT_PADS || !OsSource().pads[pad].connected)
            return 0;
        *state = OsSource().pads[pad].state;
        return 1;
    }
    static uint32_t MouseLock() {
        return 1;
    }
    static void MouseUnlock() {}
    static bool CapsLock() {
        return OsSource().capsLock;
    }
    static constexpr EventOsSource SOURCE = {Pump,      GetRecord,   PadStateOf,
                                             MouseLock, MouseUnlock, CapsLock};

    // Keeps the context's own time and frame events from the framework.
    static void HoldBack(const EventInfo* info, const void*) {
        *info->stop = 1;
    }

    bool Verb(const std::string& verb, std::istringstream& words) {
        int64_t a = 0, b = 0, c = 0;
        std::string word;
        if (verb == "tick" && words >> a) {
            Tick(uint32_t(a));
        } else if (verb == "move" && words >> a >> b) {
            Move(int32_t(a), int32_t(b));
        } else if (verb == "down" || verb == "up") {
            uint32_t button = words >> a ? uint32_t(a) : OS_MOUSE_LEFT;
            verb == "down" ? Down(button) : Up(button);
        } else if (verb == "click" && words >> word) {
            Click(std::u16string(word.begin(), word.end()).c_str());
        } else if (verb == "hover" && words >> word) {
            MoveOnto(std::u16string(word.begin(), word.end()).c_str());
        } else if (verb == "key" && words >> word) {
            if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z')
                Key(OS_KEY_A + uint32_t(word[0] - 'A'));
            else
                Key(uint32_t(std::stoul(word)));
        } else if (verb == "keydown" && words >> a) {
            KeyDown(uint32_t(a));
        } else if (verb == "keyrepeat" && words >> a) {
            Queue({OS_MSG_KEY_DOWN, 0, 0, uint32_t(a), OS_MSG_FLAG_REPEAT, nullptr});
        } else if (verb == "keyup" && words >> a) {
            KeyUp(uint32_t(a));
        } else if (verb == "char" && words >> word && !word.empty()) {
            Char(char16_t(word[0]));
        } else if (verb == "wheel" && words >> a) {
            Wheel(int32_t(a));
        } else if (verb == "touch" && words >> word >> a >> b >> c) {
            const uint32_t kind = word == "down"   ? OS_MSG_TOUCH_DOWN
                                  : word == "move" ? OS_MSG_TOUCH_MOVE
                                                   : OS_MSG_TOUCH_UP;
            Touch(kind, uint32_t(a), int32_t(b), int32_t(c));
        } else if (verb == "pad" && words >> word >> a) {
            if (word == "button" && words >> b)
                Pad(unsigned(a), true, uint32_t(b));
            else
                Pad(unsigned(a), word == "connect");
        } else if (verb == "resize" && words >> a >> b) {
            Resize(int32_t(a), int32_t(b));
        } else if (verb == "dpi" && words >> a >> b) {
            Dpi(int32_t(a), int32_t(b));
        } else {
            return MoreVerb(verb, words);
        }
        return true;
    }

    static bool Centre(FrameId id, const char16_t* name, float at[2]) {
        const char16_t* own = FrameGetName(id);
        if (own && std::u16string(own) == name) {
            float frame[4], client[4], clip[4];
            FrameGetRects(id, frame, client, clip);
            at[0] = (frame[0] + frame[2]) / 2;
            at[1] = (frame[1] + frame[3]) / 2;
            return true;
        }
        for (FrameId child = FrameGetFirstChild(id); child; child = FrameGetNextSibling(child))
            if (Centre(child, name, at))
                return true;
        return false;
    }

    static void DumpFrame(FrameId id, unsigned depth, std::string* out) {
        float rects[3][4];
        FrameGetRects(id, rects[0], rects[1], rects[2]);
        std::string name;
        if (const char16_t* own = FrameGetName(id))
            for (const char16_t* p = own; *p; ++p)
                name += *p < 0x80 ? char(*p) : '?';
        char line[320];
        int used = std::snprintf(line, sizeof(line), "%*s%u code=%u name=%s", int(2 * depth), "",
                                 id, FrameGetChildCode(id), name.empty() ? "-" : name.c_str());
        const char* labels[3] = {"frame", "client", "clip"};
        for (unsigned r = 0; r < 3 && used > 0 && size_t(used) < sizeof(line); ++r)
            used +=
                std::snprintf(line + used, sizeof(line) - size_t(used), " %s=(%.2f %.2f %.2f %.2f)",
                              labels[r], rects[r][0], rects[r][1], rects[r][2], rects[r][3]);
        *out += line;
        char state[32];
        std::snprintf(state, sizeof(state), " state=0x%x\n", FrameGetState(id));
        *out += state;
        for (FrameId child = FrameGetFirstChild(id); child; child = FrameGetNextSibling(child))
            DumpFrame(child, depth + 1, out);
    }

    int32_t m_x = 0;
    int32_t m_y = 0;
};
