// The UI shell's internal entries between its files.
#pragma once

#include "Engine/Gr/GrDevice.h"

#include <cstdint>

// Embedded texts of start-up's alerts.
constexpr uint32_t UI_TEXT_EMB_CONTINUE = 56;  // "Do you want to continue?"
constexpr uint32_t UI_TEXT_EMB_ADAPTER = 57;   // the unsupported adapter
constexpr uint32_t UI_TEXT_EMB_DRIVER = 58;    // the driver failed while running
constexpr uint32_t UI_TEXT_EMB_NO_3D = 59;     // no device, or no mode it takes
// The help pages the alerts link to (URL table ids).
constexpr unsigned UI_ALERT_URL_NO_3D = 1;
constexpr unsigned UI_ALERT_URL_ADAPTER = 2;
constexpr unsigned UI_ALERT_URL_DRIVER = 6;

// Start-up's adapter warning; false when the player declined it or the
// device did not come back.
bool UiCheckAdapter(HGrDevice device);
