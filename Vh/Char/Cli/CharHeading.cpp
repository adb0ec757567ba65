// The controlled character's heading and the camera's inside flag. See
// Vh/Char/Cli/CharCli.h.
#include "Vh/Char/Cli/CharCli.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"

#include <cmath>

namespace {

// Keeps the last accepted heading, the time of the last noted turn and the camera flag in file
// statics, each written by one function and read by another.
constexpr uint32_t TURNED_RECENTLY_MS = 2500;

float s_heading[2] = {1.0f, 0.0f};
bool s_turned = false;
uint32_t s_turnedMs = 0;
bool s_cameraInside = false;
bool s_loggedBadHeading = false;

}  // namespace

void CharCliSetHeading(float x, float y) {
    // NaN would pass the zero comparison, so finiteness is tested separately; a refused vector
    // leaves the previous heading standing.
    if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0f && y == 0.0f)) {
        if (!s_loggedBadHeading)
            LogMsg(LOG_ERROR, "Character: heading refused: the vector is zero or not finite");
        s_loggedBadHeading = true;
        return;
    }
    s_heading[0] = x;
    s_heading[1] = y;
}

void CharCliGetHeading(float out[2]) {
    out[0] = s_heading[0];
    out[1] = s_heading[1];
}

void CharCliNoteTurned() {
    s_turned = true;
    s_turnedMs = TimeGetMs();
}

bool CharCliTurnedRecently() {
    // Without s_turned, the initial time 0 would count as a turn.
    return s_turned && TimeGetMs() - s_turnedMs < TURNED_RECENTLY_MS;
}

void CharCliSetCameraInside(bool inside) {
    s_cameraInside = inside;
}

bool CharCliGetCameraInside() {
    return s_cameraInside;
}
