// The gaming-platform integration of the network client: when the program
// runs under a gaming platform's client, it names the player's platform
// account, obtains web-API login tickets for the portal login, tells whether
// the machine is the platform's handheld, and offers the platform's
// on-screen keyboard to the input layer.
//
// The platform itself is an IPlatformClient installed from above
// (GcPlatformSetClient); there is none by default, and then everything here
// is absent and the program runs normally. Nothing is loaded from the data
// archive for it.
//
// While a platform is started it is listed with OsInputAddListener at
// priority 1000; its callbacks run only inside IPlatformClient::RunCallbacks,
// called from the input layer's poll, and report through
// GcPlatformTicketReady, GcPlatformDeliver and GcPlatformOskDone.
//
// Invariants:
// - At most one web ticket is pending; an answer for any other handle is
//   ignored. A received ticket is kept until the next request, a cancel or
//   shutdown, then wiped; it is never logged.
// - At most one keyboard request is open; request ids come from a
//   process-wide counter that never yields 0.
// - Platform ids and names are logged at Debug only.
// - Everything runs on the net client's event context, which is the one
//   that polls the input layer.
//
// The gaming platform is an interface installed from above (GcPlatformSetClient with an
// IPlatformClient, Vh/Net/Cli/GcPlatform.h); there is none by default and nothing is loaded for it.
// GcApiInitialize starts it when its user has an id; its web tickets end as net code 213 and a
// store checkout without its user is refused with GC_ERROR_PLATFORM. The test double is
// CPlatformClientFake in tests/TestUtil/Platform.
#pragma once

#include "Base/Os/Input.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t GC_PLATFORM_LISTENER_PRIORITY = 1000;
constexpr unsigned GC_PLATFORM_TICKET_MAX_BYTES = 2560;
constexpr unsigned GC_PLATFORM_ACCOUNT_ID_CHARS = 64;
constexpr const char* GC_PLATFORM_TICKET_IDENTITY = "auth";

// What the platform offers. The client's answers about the user (id, name)
// are fixed while it is installed.
class IPlatformClient {
public:
    // The signed-in platform user's 64-bit id; 0 when there is none.
    virtual uint64_t GetUserId() = 0;
    // The user's display name (terminated, cut to dstChars).
    virtual void GetDisplayName(char16_t* dst, unsigned dstChars) = 0;
    virtual uint32_t GetAppId() = 0;
    // The provider's name the portal knows ("Steam", ...).
    virtual const char16_t* GetProviderName() = 0;
    // The machine is the platform's handheld device.
    virtual bool IsHandheld() = 0;
    // The platform can show its on-screen keyboard.
    virtual bool IsKeyboardCapable() = 0;
    // Asks for a web-API ticket for identity; a handle, or 0 when refused.
    // The answer comes later through GcPlatformTicketReady.
    virtual uint32_t RequestWebTicket(const char* identity) = 0;
    virtual void CancelWebTicket(uint32_t handle) = 0;
    // Runs the platform's pending callbacks.
    virtual void RunCallbacks() = 0;
    // The platform's keyboard mode (0..3) and rectangle in whole pixels;
    // true when shown.
    virtual bool ShowKeyboard(uint32_t platformMode, int32_t left, int32_t top, int32_t width,
                              int32_t height) = 0;
    virtual void HideKeyboard() = 0;

protected:
    ~IPlatformClient() = default;
};

// Installs the platform (null: none) for the next GcPlatformInitialize; a
// started one stays until GcPlatformShutdown. The client must outlive it.
void GcPlatformSetClient(IPlatformClient* client);

// What the net client hears: kind 0 when a ticket request ended, with the
// ticket text (lowercase hexadecimal) or null when there is none.
struct GcPlatformNotice {
    uint32_t kind;
    const char* ticket;
};
constexpr uint32_t GC_PLATFORM_NOTICE_TICKET = 0;
using GcPlatformNotifyProc = void (*)(const GcPlatformNotice& notice, uintptr_t user);

// Starts the integration with the installed platform; false (and nothing
// started but notify) when there is none or its user has no id.
bool GcPlatformInitialize(GcPlatformNotifyProc notify, uintptr_t user);
void GcPlatformShutdown();
bool GcPlatformIsPresent();

// Web tickets. A request cancels the pending one; a refused request, or
// one without a platform, is answered at once with no ticket. Without a
// platform the others do nothing.
void GcPlatformRequestAuthTicket();
void GcPlatformCancelAuthTicket();
// The received ticket text, or null.
const char* GcPlatformGetAuthTicket();

// The provider's name ("" without a platform) and the user's id as decimal
// text ("" without a platform), and as a number (0 without a platform).
const char16_t* GcPlatformGetProviderName();
const char* GcPlatformGetAccountIdText();
uint64_t GcPlatformGetUserId();
bool GcPlatformIsSteamDeck();

// The platform report of the game connection.
struct GcPlatformClientInfo {
    uint32_t physicalMemoryMb;
    uint32_t processors;
    char16_t platformName[16];  // "Steam Deck" on the handheld, else "Linux"
    char16_t userAgent[128];    // "Vh/<build>.0 (Linux)"
};
void GcPlatformGetClientInfo(GcPlatformClientInfo* out);

// The coded text the login dialogs show for a platform error 1..9; an
// empty text for 0 or an unknown code.
const char16_t* GcPlatformGetErrorText(uint32_t code);
// Capabilities the login dialogs ask about.
bool GcPlatformCanSaveCredentials();
bool GcPlatformQueryOff();

// From the platform's callbacks, during RunCallbacks only.
void GcPlatformTicketReady(uint32_t handle, bool success, const uint8_t* ticket, size_t bytes);
void GcPlatformDeliver(const OsMsg& osMsg);
// The shown keyboard was dismissed: delivers OS_MSG_OSK_DONE with the request id.
void GcPlatformOskDone();

// The platform's keyboard mode for an edit control's mode.
uint32_t GcPlatformOskMode(uint32_t mode);
