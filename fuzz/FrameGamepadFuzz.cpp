// libFuzzer target: gamepad events as a replayed record file or a pad layer
// could hand them to the frame framework (buttons, sticks with any values,
// short payloads, numbers outside the tables) between ticks, on a small
// tree with a cursor user, flick targets, a focusable frame with overrides,
// a registered frame and a modal dialog. Whatever the events, nothing may
// assert; the active pad stays a pad number or -1, cursor mode holds only
// with a cursor frame, and the cursor stays on the screen.
//
// Input: records of [u8 kind][payload]: kind % 5 = 0 button down, 1 button
// up ([u8 bytes][that many bytes]), 2 stick ([u8 bytes][bytes]), 3 tick
// ([u8 ms]), 4 a key down and up ([u8 key]).
#include "fuzz/FuzzUtil.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"

#include <algorithm>
#include <vector>

namespace {

FrameId FrameGamepadFuzzPlace(FrameId parent, float x, float y, float w, float h,
                              uint32_t styles = 0) {
    const FrameId id = FrameCreate(parent, styles, 0, FrameDefProc, 0, nullptr);
    const float offset[2] = {x, y}, size[2] = {w, h};
    FrameSetRect(id, offset, size);
    return id;
}

void FrameGamepadFuzzSetUp(bool modal) {
    Frame* root = new Frame(nullptr, 0, 0, nullptr);
    FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
    root->mouse.flags = 0;
    FrameSetRoot(root);
    FrameEnableGamepad(true);
    constexpr uint32_t none = FRAME_KEY_NONE;
    FrameGamepadBinding plain[GAMEPAD_BUTTON_COUNT];
    FrameGamepadBinding modified[GAMEPAD_BUTTON_COUNT];
    std::fill(plain, plain + GAMEPAD_BUTTON_COUNT, FRAME_GAMEPAD_UNBOUND);
    std::fill(modified, modified + GAMEPAD_BUTTON_COUNT, FRAME_GAMEPAD_UNBOUND);
    plain[FRAME_PAD_X] = {none, 60, 61};
    plain[FRAME_PAD_Y] = {70, none, none};
    plain[FRAME_PAD_B] = {0, none, none};  // Alt
    plain[FRAME_PAD_LEFT_SHOULDER] = {0x10001, none, none};
    modified[FRAME_PAD_Y] = {none, 71, none};
    const uint32_t axes[GAMEPAD_AXIS_COUNT] = {1, 2, 3, 4, 0, 0};
    FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, plain, GAMEPAD_AXIS_COUNT, axes);
    FrameSetGamepadBindings(1, GAMEPAD_BUTTON_COUNT, modified, GAMEPAD_AXIS_COUNT, axes);
    const uint32_t modifierKeys[FRAME_GAMEPAD_MODIFIER_COUNT] = {none, 0x10001, none};
    FrameSetGamepadModifierKeys(FRAME_GAMEPAD_MODIFIER_COUNT, modifierKeys);
    const FrameId scope = FrameGamepadFuzzPlace(0, 0, 0, 700, 500);
    for (int i = 0; i < 4; ++i) {
        const FrameId target =
            FrameGamepadFuzzPlace(scope, float(40 + 150 * i), float(40 + 80 * (i % 2)), 90, 60);
        FrameSetGamepadFlags(target,
                             FRAME_GAMEPAD_FLICK_TARGET | FRAME_GAMEPAD_AUTO_SNAP |
                                 (i == 2 ? FRAME_GAMEPAD_FOCUSABLE | FRAME_GAMEPAD_ACTIONS : 0),
                             0);
        const FrameGamepadOverride entries[] = {{FRAME_PAD_Y, 80}, {FRAME_PAD_B, 81}};
        if (i == 2)
            FrameSetGamepadOverrides(target, 2, entries);
        FrameSetGamepadFlags(target, FRAME_GAMEPAD_BUTTONS | FRAME_GAMEPAD_AXES, 0);
        FrameGamepadRegister(target);
    }
    const uint32_t dims[2] = {32, 32}, hot[2] = {4, 4};
    FrameSetGamepadCursor(u"GamepadCursor.tga", dims, hot, 16);
    FrameGamepadRequestFocus(scope);
    if (modal) {
        const FrameId dialog =
            FrameGamepadFuzzPlace(0, 200, 200, 300, 200, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
        const FrameId inside = FrameGamepadFuzzPlace(dialog, 10, 10, 50, 50);
        FrameSetGamepadFlags(inside, FRAME_GAMEPAD_FLICK_TARGET | FRAME_GAMEPAD_FOCUSABLE, 0);
        FrameGamepadRequestFocus(dialog);
    }
    FrameLayoutPass();
}

void FrameGamepadFuzzTearDown() {
    FrameDestroyRecord(FrameRoot());
    FrameKeyReset();
    FrameMouseReset();
    FrameGamepadReset();
    FrameMsgReset();
    FrameResetRecordState();
}

void FrameGamepadFuzzCheck() {
    const int32_t pad = FrameGamepadGetActivePad();
    FUZZ_CHECK(pad >= -1 && pad < int32_t(EVENT_PADS));
    FUZZ_CHECK(!FrameGamepadIsCursorMode() || FrameGetGamepadCursorFrame());
    float pos[2], extent[2];
    FrameGetGamepadCursorPos(pos);
    FrameGetScreenExtent(extent);
    FUZZ_CHECK(pos[0] >= 0 && pos[1] >= 0);
    FUZZ_CHECK(pos[0] <= std::max(extent[0], 1.0f) && pos[1] <= std::max(extent[1], 1.0f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    FrameGamepadFuzzSetUp(input.U8() & 1);
    for (int records = 0; input.Left() && records < 256; ++records) {
        const uint8_t kind = input.U8() % 5;
        if (kind <= 2) {
            const std::vector<uint8_t> payload = input.Block(input.U8() % 24);
            const uint32_t ids[3] = {EVENT_GAMEPAD_BUTTON_DOWN, EVENT_GAMEPAD_BUTTON_UP,
                                     EVENT_GAMEPAD_STICK};
            FrameInputEvent(ids[kind], payload.empty() ? nullptr : payload.data(),
                            uint32_t(payload.size()));
        } else if (kind == 3) {
            FrameMouseAdvance(input.U8());
            FrameLayoutPass();
            FrameGamepadStep();
        } else {
            const uint32_t key = input.U8() % 117;
            FrameKeyDown(key, 0, 0);
            FrameKeyUp(key, 0);
        }
        FrameGamepadFuzzCheck();
    }
    FrameGamepadFuzzTearDown();
    FuzzUtil::DrainLog();
    return 0;
}
