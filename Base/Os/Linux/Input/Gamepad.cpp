// Gamepads through SDL's game-controller layer. See Base/Os/Gamepad.h.
#include "Base/Os/Gamepad.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Math.h"

#include <SDL.h>

namespace {

// Polls SDL game controllers into fixed slots and turns the raw axes and buttons of one slot into
// a normalised state record. Both queries go through Load, which starts SDL's controller subsystem
// on the first call; a state query then runs Refresh, so plugging and unplugging is noticed only
// when somebody asks. The shared Pads object owns the open controllers, and its destructor runs
// the same shutdown a caller may already have run, which then finds nothing left to close.
struct Pads {
    SDL_GameController* pad[OS_INPUT_MAX_GAMEPADS] = {};
    bool loaded = false;  // the start was tried (once per process)
    bool available = false;
    ~Pads() {
        OsGamepadShutdown();
    }
};

Pads& GetPads() {
    static Pads s_pads;
    return s_pads;
}

void Load() {
    Pads& pads = GetPads();
    if (pads.loaded)
        return;
    // Set before the attempt, so a failed start is not retried. It also stays set after
    // OsGamepadShutdown, so the pads remain unavailable from then on.
    pads.loaded = true;
    // Pads are read whether or not the window has the focus, as the state
    // query of the system pads did; the event system decides what to ignore.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    pads.available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

// Frees the slots of detached pads and gives new pads the lowest free slots.
void Refresh() {
    Pads& pads = GetPads();
    SDL_GameControllerUpdate();
    // Detached pads go first, so the search below can reuse their slots. The others keep their
    // index: when the pad in slot 0 is pulled, the one in slot 1 stays there.
    for (SDL_GameController*& pad : pads.pad) {
        if (pad && !SDL_GameControllerGetAttached(pad)) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
    bool opened = false;
    int count = SDL_NumJoysticks();
    for (int device = 0; device < count; ++device) {
        if (!SDL_IsGameController(device))
            continue;
        // Device indices shift as pads come and go, so an open pad is recognised by its instance
        // id.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        unsigned freeSlot = OS_INPUT_MAX_GAMEPADS;
        bool open = false;
        for (unsigned slot = 0; slot < OS_INPUT_MAX_GAMEPADS && !open; ++slot) {
            SDL_GameController* pad = pads.pad[slot];
            if (!pad) {
                if (freeSlot == OS_INPUT_MAX_GAMEPADS)
                    freeSlot = slot;
            } else if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) {
                open = true;
            }
        }
        if (open || freeSlot == OS_INPUT_MAX_GAMEPADS)
            continue;
        // A failed open leaves null here, so the slot still counts as free and the next refresh
        // tries again.
        pads.pad[freeSlot] = SDL_GameControllerOpen(device);
        opened = true;
    }
    // A pad reads its rest values until the update after it was opened.
    if (opened)
        SDL_GameControllerUpdate();
}

struct ButtonMap {
    SDL_GameControllerButton button;
    uint32_t bit;
};
constexpr ButtonMap s_buttons[] = {
    {SDL_CONTROLLER_BUTTON_A, OS_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, OS_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, OS_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, OS_GAMEPAD_Y},
    {SDL_CONTROLLER_BUTTON_START, OS_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, OS_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, OS_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, OS_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, OS_GAMEPAD_LEFT_STICK},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, OS_GAMEPAD_RIGHT_STICK},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, OS_GAMEPAD_PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, OS_GAMEPAD_PAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, OS_GAMEPAD_PAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, OS_GAMEPAD_PAD_RIGHT},
};

// Fraction of the full stick radius, about 7864 raw units. It must stay below 1, as the rescaling
// divides by 1 - DEAD_ZONE.
constexpr float DEAD_ZONE = 0.24f;

float Clamp1(float value) {
    return value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
}

}  // namespace

void OsGamepadNormalizeStick(int16_t a, int16_t b, float* x, float* y) {
    // The half step makes the uneven range symmetric: -32768 gives -1 and 32767 gives 1.
    float u = (static_cast<float>(a) + 0.5f) / 32767.5f;
    float v = (static_cast<float>(b) + 0.5f) / 32767.5f;
    float s = u * u + v * v;
    if (s < DEAD_ZONE * DEAD_ZONE) {
        *x = 0.0f;
        *y = 0.0f;
        return;
    }
    float r = s;
    MathSqrt(&r);
    // The length beyond the dead zone is stretched to 0..1 and the direction is kept. A push of
    // 0.5 along one axis gives (0.5 - 0.24) / 0.76, about 0.34; a corner with u = v = 1 is cut to
    // m = 1 and gives about 0.71 on both axes.
    float m = r < 1.0f ? r : 1.0f;
    float t = (m - DEAD_ZONE) / (1.0f - DEAD_ZONE);
    *x = Clamp1(t * u / r);
    *y = Clamp1(t * v / r);
}

uint8_t OsGamepadTriggerByte(int16_t value) {
    if (value <= 0)
        return 0;
    // Rounds to the nearest of 255 steps: 64 still gives 0, 65 gives 1 and 32767 gives 255.
    return static_cast<uint8_t>((static_cast<int32_t>(value) * 255 + 16383) / 32767);
}

int16_t OsGamepadFlipAxis(int16_t value) {
    // The mirror image of the range -32768..32767 (0 becomes -1, which the
    // normaliser's half-step centre treats like 0).
    return static_cast<int16_t>(~value);
}

uint32_t OsGamepadGetStatus(unsigned index) {
    ASSERT_TEXT(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    Load();
    // The answer is about the subsystem, not the slot: 2 also comes back for an index with no pad.
    return GetPads().available ? 2 : 1;
}

uint32_t OsGamepadGetState(unsigned index, OsGamepadState* state) {
    ASSERT_TEXT(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    Load();
    Pads& pads = GetPads();
    if (!pads.available)
        return 0;
    Refresh();
    SDL_GameController* pad = pads.pad[index];
    if (!pad)
        return 0;
    auto axis = [pad](SDL_GameControllerAxis which) {
        return SDL_GameControllerGetAxis(pad, which);
    };
    // SDL's Y axes grow downwards; the flip makes up positive.
    OsGamepadNormalizeStick(axis(SDL_CONTROLLER_AXIS_LEFTX),
                            OsGamepadFlipAxis(axis(SDL_CONTROLLER_AXIS_LEFTY)), &state->leftX,
                            &state->leftY);
    OsGamepadNormalizeStick(axis(SDL_CONTROLLER_AXIS_RIGHTX),
                            OsGamepadFlipAxis(axis(SDL_CONTROLLER_AXIS_RIGHTY)), &state->rightX,
                            &state->rightY);
    // The analogue value and the button bit both come from the rounded byte, so a trigger that
    // reads 0 does not have its bit set.
    uint8_t left = OsGamepadTriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    uint8_t right = OsGamepadTriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state->leftTrigger = static_cast<float>(left / 255.0);
    state->rightTrigger = static_cast<float>(right / 255.0);
    uint32_t buttons = 0;
    for (const ButtonMap& map : s_buttons) {
        if (SDL_GameControllerGetButton(pad, map.button))
            buttons |= map.bit;
    }
    if (left)
        buttons |= OS_GAMEPAD_LEFT_TRIGGER;
    if (right)
        buttons |= OS_GAMEPAD_RIGHT_TRIGGER;
    state->buttons = buttons;
    return 1;
}

void OsGamepadShutdown() {
    Pads& pads = GetPads();
    for (SDL_GameController*& pad : pads.pad) {
        if (pad)
            SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (pads.available)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    pads.available = false;
}
