// The per-window object base: every framework message with an operation
// reaches exactly that operation with the parameters the table names, then
// the class below; a message without one reaches only the class below; the
// object lives from create to destroy in its class entry's word; a close
// refused by the object keeps the frame; the contract breaks stop.
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the object and the class below it saw, one line each.
std::vector<std::string> s_uiCtlInstLog;
// Whether the object refuses a close; its class entry's word when it runs
// OnFrameDestroy; how many objects are alive.
bool s_uiCtlInstRefuseClose = false;
uintptr_t s_uiCtlInstWordAtDestroy = 0;
int s_uiCtlInstAlive = 0;

void UiCtlInstLine(const char* name, uintptr_t p1, uintptr_t p2 = 0) {
    s_uiCtlInstLog.push_back(std::string(name) + " " + std::to_string(p1) + " " +
                             std::to_string(p2));
}

class CUiCtlInstEveryOp : public CUiCtlInstance {
public:
    CUiCtlInstEveryOp() {
        ++s_uiCtlInstAlive;
    }
    ~CUiCtlInstEveryOp() override {
        --s_uiCtlInstAlive;
        s_uiCtlInstLog.push_back("deleted");
    }
    CUiCtlInstEveryOp(const CUiCtlInstEveryOp&) = delete;
    CUiCtlInstEveryOp& operator=(const CUiCtlInstEveryOp&) = delete;

    // Message FRAME_MSG_EX is the class's own: answered here, never
    // dispatched.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != FRAME_MSG_EX)
            return false;
        UiCtlInstLine("own", p1);
        *result = 77;
        return true;
    }

    void OnFrameUpdate(uintptr_t p1) override {
        UiCtlInstLine("Update", p1);
    }
    void OnFrameTick(uintptr_t p1) override {
        UiCtlInstLine("Tick", p1);
    }
    void OnFrameDrawElement(uintptr_t p1) override {
        UiCtlInstLine("DrawElement", p1);
    }
    void OnFrameChar(uintptr_t p1) override {
        UiCtlInstLine("Char", p1);
    }
    void OnFrameClose(uintptr_t p2) override {
        UiCtlInstLine("Close", p2);
        if (s_uiCtlInstRefuseClose)
            *reinterpret_cast<uint32_t*>(p2) = 1;
    }
    void OnFrameDraw(uintptr_t p1) override {
        UiCtlInstLine("Draw", p1);
    }
    void OnFrameCreateEx(uintptr_t p1, uint32_t classFlags) override {
        UiCtlInstLine("CreateEx", *reinterpret_cast<uintptr_t*>(p1), classFlags);
    }
    void OnFrameCreate(uintptr_t p1) override {
        UiCtlInstLine("Create", *reinterpret_cast<uintptr_t*>(p1), m_frameId);
    }
    void OnFrameDestroy() override {
        UiCtlInstLine("Destroy", 0);
        s_uiCtlInstWordAtDestroy = reinterpret_cast<uintptr_t>(this);
    }
    void OnFrameEnable(uintptr_t p1) override {
        UiCtlInstLine("Enable", p1);
    }
    void OnFrameGamepadButton(uintptr_t p1, uintptr_t p2) override {
        UiCtlInstLine("GamepadButton", p1, p2);
    }
    void OnFrameGamepadNavigate(uintptr_t p1, uintptr_t p2) override {
        UiCtlInstLine("GamepadNavigate", p1, p2);
    }
    void OnFrameGetMargins(uintptr_t p2) override {
        UiCtlInstLine("GetMargins", p2);
    }
    void OnFrameKeyDown(uintptr_t p1) override {
        UiCtlInstLine("KeyDown", p1);
    }
    void OnFrameKeyBindings() override {
        UiCtlInstLine("KeyBindings", 0);
    }
    void OnFrameLanguage(uintptr_t p1) override {
        UiCtlInstLine("Language", p1);
    }
    void OnFrameMouseDown(uintptr_t p1) override {
        UiCtlInstLine("MouseDown", p1);
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        UiCtlInstLine("MouseFocus", p1);
    }
    void OnFrameMouseMove(uintptr_t p1) override {
        UiCtlInstLine("MouseMove", p1);
    }
    void OnFrameMouseUp(uintptr_t p1) override {
        UiCtlInstLine("MouseUp", p1);
    }
    void OnFrameMouseWheel(uintptr_t p1) override {
        UiCtlInstLine("MouseWheel", p1);
    }
    void OnFrameMouseMoveRaw(uintptr_t p1) override {
        UiCtlInstLine("MouseMoveRaw", p1);
    }
    void OnFrameNet(uintptr_t p1) override {
        UiCtlInstLine("Net", p1);
    }
    void OnFrameNotify(uintptr_t p1) override {
        UiCtlInstLine("Notify", p1);
    }
    void OnFrameNotifySelf(uintptr_t p1, uintptr_t p2) override {
        UiCtlInstLine("NotifySelf", p1, p2);
    }
    void OnFrameRectChanged(uintptr_t p1) override {
        UiCtlInstLine("RectChanged", p1);
    }
    void OnFramePrepare(uintptr_t p1) override {
        UiCtlInstLine("Prepare", p1);
    }
    void OnFrameRender3d(uintptr_t p1) override {
        UiCtlInstLine("Render3d", p1);
    }
    void OnFrameShow(uintptr_t p1) override {
        UiCtlInstLine("Show", p1);
    }
    void OnFrameLayout(uintptr_t p1) override {
        UiCtlInstLine("Layout", p1);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        UiCtlInstLine("CalcSize", p1);
    }
    void OnFrameTextDecoded(uintptr_t p1) override {
        UiCtlInstLine("TextDecoded", p1);
    }
    void OnFrameTimer(uintptr_t p1) override {
        UiCtlInstLine("Timer", p1);
    }
};

// The class below: logs the messages it is given and answers 1000 + id.
// Create, destroy and post-create are the framework's own deliveries.
uint32_t UiCtlInstBelow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId != FRAME_MSG_DESTROY &&
        hdr->msgId != FRAME_MSG_POST_CREATE)
        UiCtlInstLine("below", hdr->msgId, p1 + p2);
    return 1000 + hdr->msgId;
}

uint32_t UiCtlInstWindow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = UiCtlInstBelow;
        return 0;
    }
    return UiCtlInstanceProc<CUiCtlInstEveryOp>(hdr, p1, p2);
}

// The object's own lines of the log (no notifications, nothing below).
std::vector<std::string> UiCtlInstOwnLines() {
    std::vector<std::string> own;
    for (const std::string& line : s_uiCtlInstLog)
        if (line.rfind("below", 0) && line.rfind("NotifySelf", 0))
            own.push_back(line);
    return own;
}

class UiCtlInstance : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_uiCtlInstLog.clear();
        s_uiCtlInstRefuseClose = false;
        s_uiCtlInstWordAtDestroy = 0;
    }
    void TearDown() override {
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // A window of the recording class (create parameter 42, class flags 0)
    // on the game thread.
    static FrameId MakeWindow() {
        return FrameCreate(0, 0, 1, UiCtlInstWindow, 42, u"Window");
    }
};

TEST_F(UiCtlInstance, EveryOperationGetsItsMessageThenTheClassBelow) {
    struct Case {
        uint32_t msgId;
        const char* op;  // nullptr: no operation
        bool passesP1;
        bool passesP2;
    };
    static const Case CASES[] = {
        {FRAME_MSG_FRAME, "Update", true, false},
        {FRAME_MSG_TICK, "Tick", true, false},
        {FRAME_MSG_DRAW_ELEMENT, "DrawElement", true, false},
        {FRAME_MSG_CHAR, "Char", true, false},
        {FRAME_MSG_DRAW, "Draw", true, false},
        {FRAME_MSG_ENABLE, "Enable", true, false},
        {FRAME_MSG_GAMEPAD_ACTION, "GamepadButton", true, true},
        {FRAME_MSG_GAMEPAD_TARGET, "GamepadNavigate", true, true},
        {FRAME_MSG_GET_MARGINS, "GetMargins", false, true},
        {FRAME_MSG_KEY_DOWN, "KeyDown", true, false},
        {FRAME_MSG_KEY_BINDINGS, "KeyBindings", false, false},
        {FRAME_MSG_LANGUAGE, "Language", true, false},
        {FRAME_MSG_MOUSE_DOWN, "MouseDown", true, false},
        {FRAME_MSG_MOUSE_FOCUS, "MouseFocus", true, false},
        {FRAME_MSG_MOUSE_MOVE, "MouseMove", true, false},
        {FRAME_MSG_MOUSE_UP, "MouseUp", true, false},
        {FRAME_MSG_MOUSE_WHEEL, "MouseWheel", true, false},
        {FRAME_MSG_SCROLL_X, "MouseMoveRaw", true, false},
        {FRAME_MSG_POST, "Net", true, false},
        {FRAME_MSG_NOTIFY, "Notify", true, false},
        {FRAME_MSG_NOTIFY_SELF, "NotifySelf", true, true},
        {FRAME_MSG_PLACED, "RectChanged", true, false},
        {FRAME_MSG_PREPARE, "Prepare", true, false},
        {FRAME_MSG_RENDER_3D, "Render3d", true, false},
        {FRAME_MSG_SHOW, "Show", true, false},
        {FRAME_MSG_LAYOUT, "Layout", true, false},
        {FRAME_MSG_CALC_SIZE, "CalcSize", true, false},
        {FRAME_MSG_TEXT_DECODED, "TextDecoded", true, false},
        {FRAME_MSG_TIMER, "Timer", true, false},
        // No operation: the class below only.
        {FRAME_MSG_ACTIVATE, nullptr, false, false},
        {FRAME_MSG_KEY_UP, nullptr, false, false},
        {FRAME_MSG_MOUSE_MOVE_RELATIVE, nullptr, false, false},
        {FRAME_MSG_GAMEPAD_STICK, nullptr, false, false},
    };
    Run([&] {
        const FrameId window = MakeWindow();
        s_uiCtlInstLog.clear();
        for (const Case& c : CASES) {
            const uintptr_t p1 = 3, p2 = 5;
            const uint32_t result = FrameSendTop(FrameGet(window), c.msgId, p1, p2);
            std::vector<std::string> want;
            if (c.op)
                want.push_back(std::string(c.op) + " " +
                               (c.passesP1   ? "3"
                                : c.passesP2 ? "5"
                                             : "0") +
                               " " + (c.passesP1 && c.passesP2 ? "5" : "0"));
            want.push_back("below " + std::to_string(c.msgId) + " 8");
            EXPECT_EQ(s_uiCtlInstLog, want) << FrameMsgName(c.msgId);
            EXPECT_EQ(result, 1000 + c.msgId) << "the answer of the class below";
            s_uiCtlInstLog.clear();
        }
        // The class's own message goes to its hook alone.
        EXPECT_EQ(FrameSendMsg(window, FRAME_MSG_EX, 9, 0), 77u);
        EXPECT_EQ(s_uiCtlInstLog, std::vector<std::string>{"own 9 0"});
        FrameDestroy(window);
    });
}

TEST_F(UiCtlInstance, LivesFromCreateToDestroyInItsClassWord) {
    Run([&] {
        const FrameId window = MakeWindow();
        // Create, then CreateEx, with the frame id already set.
        EXPECT_EQ(
            UiCtlInstOwnLines(),
            (std::vector<std::string>{"Create 42 " + std::to_string(window), "CreateEx 42 0"}));
        EXPECT_EQ(s_uiCtlInstAlive, 1);
        const Frame* frame = FrameGet(window);
        ASSERT_NE(frame, nullptr);
        s_uiCtlInstLog.clear();
        FrameDestroy(window);
        // Destroy runs on the living object, then it is deleted.
        EXPECT_EQ(UiCtlInstOwnLines(), (std::vector<std::string>{"Destroy 0 0", "deleted"}));
        EXPECT_NE(s_uiCtlInstWordAtDestroy, 0u);
        EXPECT_EQ(s_uiCtlInstAlive, 0);
    });
}

TEST(UiCtlInstanceProc, WithoutObjectCallsNothing) {
    s_uiCtlInstLog.clear();
    // The once-per-procedure messages come with no object in the word.
    uintptr_t word = 0;
    const FrameMsgHdr hdr{0, FRAME_MSG_PROC_INITIALIZE, &word, 0, 0, 0};
    EXPECT_EQ(UiCtlInstanceProc<CUiCtlInstEveryOp>(&hdr, 1, 2), 0u);
    EXPECT_TRUE(s_uiCtlInstLog.empty());
    EXPECT_EQ(word, 0u);
}

TEST_F(UiCtlInstance, ClosingAsksTheObjectFirst) {
    Run([&] {
        const FrameId window = MakeWindow();
        s_uiCtlInstRefuseClose = true;
        FrameClose(window);
        EXPECT_TRUE(FrameIsValid(window)) << "the object set the flag: the frame stays";
        s_uiCtlInstRefuseClose = false;
        FrameClose(window);
        EXPECT_FALSE(FrameIsValid(window));
        EXPECT_EQ(s_uiCtlInstAlive, 0);
    });
}

// A plain dialog's object: made on create with the create parameter word,
// handed back for every other message, deleted on destroy.
struct UiCtlInstDialog {
    UiCtlInstDialog() {
        ++s_uiCtlInstAlive;
    }
    ~UiCtlInstDialog() {
        --s_uiCtlInstAlive;
    }
    UiCtlInstDialog(const UiCtlInstDialog&) = delete;
    UiCtlInstDialog& operator=(const UiCtlInstDialog&) = delete;
    FrameId frameId = 0;
    uintptr_t made = 0;
};

TEST(UiCtlDialogLife, KeepsTheObjectFromCreateToDestroy) {
    s_uiCtlInstAlive = 0;
    uintptr_t word = 0;
    const auto life = [&](uint32_t msgId, uintptr_t p1) {
        const FrameMsgHdr hdr{7, msgId, &word, 0, 0, 0};
        return UiCtlDialogLife<UiCtlInstDialog>(
            &hdr, p1, [](UiCtlInstDialog* made, uintptr_t param) { made->made = param + 1; });
    };
    EXPECT_EQ(life(FRAME_MSG_NOTIFY, 0), nullptr) << "no object yet";
    uintptr_t param = 41;
    EXPECT_EQ(life(FRAME_MSG_CREATE, reinterpret_cast<uintptr_t>(&param)), nullptr)
        << "create goes on to the class below";
    ASSERT_EQ(s_uiCtlInstAlive, 1);
    UiCtlInstDialog* d = life(FRAME_MSG_NOTIFY, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d), word);
    EXPECT_EQ(d->frameId, 7u);
    EXPECT_EQ(d->made, 42u) << "the create callback got the parameter word";
    EXPECT_EQ(life(FRAME_MSG_DESTROY, 0), nullptr);
    EXPECT_EQ(s_uiCtlInstAlive, 0);
    EXPECT_EQ(word, 0u);
    // Without a create parameter the callback gets word 0.
    EXPECT_EQ(life(FRAME_MSG_CREATE, 0), nullptr);
    EXPECT_EQ(life(FRAME_MSG_LAYOUT, 0)->made, 1u);
    life(FRAME_MSG_DESTROY, 0);
    EXPECT_EQ(s_uiCtlInstAlive, 0);
}

// A second create on a class entry that holds an object.
void UiCtlInstCreateTwice() {
    CUiCtlInstEveryOp held;
    uintptr_t word = reinterpret_cast<uintptr_t>(static_cast<CUiCtlInstance*>(&held));
    uintptr_t param = 1;
    const FrameMsgHdr hdr{7, FRAME_MSG_CREATE, &word, 0, 0, 0};
    UiCtlInstanceProc<CUiCtlInstEveryOp>(&hdr, reinterpret_cast<uintptr_t>(&param), 0);
}

// Window code reaching for its object where there is none.
void UiCtlInstPtrWithoutObject() {
    uintptr_t word = 0;
    const FrameMsgHdr hdr{7, FRAME_MSG_EX, &word, 0, 0, 0};
    CUiCtlInstance::Ptr<CUiCtlInstEveryOp>(hdr);
}

TEST(UiCtlInstanceDeathTest, ContractBreaksStop) {
    EXPECT_DEATH(UiCtlInstCreateTwice(), Literal("!*hdr.param"));
    EXPECT_DEATH(UiCtlInstPtrWithoutObject(), Literal("ptr"));
}

}  // namespace
