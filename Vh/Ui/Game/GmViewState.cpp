// The game view's state that its parts share: the layout flag, the hide
// bytes and the HUD customisation tables. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Mission/Cli/MissionClient.h"

namespace {

bool s_mobileLayout = false;
uint8_t s_hideBytes[CONTROL_DIRECTLY_MAPPED_TERM] = {};

// The HUD children the player can place: child code, window preference and
// table flags (0x1 no check box, 0x2 not placed, 0x4 always shown) of each,
// in the order they are placed.
constexpr uint32_t PLAYING_COUNT = 30;
constexpr uint32_t s_playingCodes[PLAYING_COUNT] = {
    11,  13,  14,  15,  16,  78,  79,  77,  85,  90,  91,  100, 103, 104, 105,
    106, 107, 108, 113, 114, 115, 116, 122, 120, 121, 123, 125, 126, 124, 82};
constexpr uint32_t s_playingPrefs[PLAYING_COUNT] = {3,  4,  7,  8,  6,  10, 11, 12, 32, 15,
                                                    16, 21, 22, 0,  1,  2,  13, 18, 23, 24,
                                                    26, 27, 29, 31, 33, 34, 37, 38, 36, 14};
constexpr uint32_t s_playingFlags[PLAYING_COUNT] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 2};
constexpr uint32_t OBSERVING_COUNT = 9;
constexpr uint32_t s_observingCodes[OBSERVING_COUNT] = {13, 15, 91, 96, 98, 114, 116, 122, 123};
constexpr uint32_t s_observingPrefs[OBSERVING_COUNT] = {5, 9, 17, 19, 20, 25, 28, 30, 35};
constexpr uint32_t s_observingFlags[OBSERVING_COUNT] = {0, 0, 0, 0, 0, 0, 0, 1, 0};

}  // namespace

bool GmViewIsMobileLayout() {
    return s_mobileLayout;
}

void GmViewSetMobileLayout(bool mobile) {
    s_mobileLayout = mobile;
}

void GmViewSetShown(FrameId gameView, uint32_t code, bool show, uint32_t showType) {
    ASSERT_TEXT(code < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERT_TEXT(showType < SHOW_TYPES, "showType < SHOW_TYPES");
    uint8_t& byte = s_hideBytes[code];
    const auto bit = uint8_t(1u << showType);
    byte = show ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
    if (const FrameId child = FrameGetChild(gameView, code))
        FrameShow(child, byte == 0);
}

bool GmViewIsCodeHidden(FrameId /*gameView*/, uint32_t code) {
    return code < CONTROL_DIRECTLY_MAPPED_TERM && s_hideBytes[code] != 0;
}

void GmViewResetShown() {
    for (uint8_t& byte : s_hideBytes)
        byte = 0;
}

void GmViewGetCustomizeInfo(FrameId gameView, GmMovableWindows* out) {
    ASSERT_TEXT(out, "create");
    if (MissionCliIsObserver())
        *out = {gameView,         GM_VIEW_FIRST_FREE_CODE, OBSERVING_COUNT,
                s_observingCodes, s_observingFlags,        s_observingPrefs};
    else
        *out = {gameView,       GM_VIEW_FIRST_FREE_CODE, PLAYING_COUNT,
                s_playingCodes, s_playingFlags,          s_playingPrefs};
}

// The party window and the observer game list come with the game view's
// own windows; until then their start-menu items change nothing.
void GmViewTogglePartyWindow(FrameId /*gameView*/) {}
void GmViewToggleObserverList(FrameId /*gameView*/) {}
