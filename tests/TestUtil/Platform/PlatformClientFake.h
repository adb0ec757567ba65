// Test double of a gaming platform (IPlatformClient, Vh/Net/Cli/GcPlatform.h):
// a user and capabilities set by the test, web tickets answered when the
// test says so, keyboard and input events queued for the next callbacks
// run, and a record of every request and cancel.
#pragma once

#include "Vh/Net/Cli/GcPlatform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CPlatformClientFake final : public IPlatformClient {
public:
    uint64_t userId = 76561197960287930ull;
    std::u16string displayName = u"Fake Player";
    std::u16string providerName = u"Steam";
    uint32_t appId = 480;
    bool handheld = false;
    bool keyboardCapable = true;
    bool refuseTickets = false;
    bool showResult = true;

    std::vector<std::string> ticketIdentities;  // every request, in order
    std::vector<uint32_t> cancelled;            // handles cancelled
    std::vector<uint32_t> modes;                // keyboard modes shown
    int32_t rect[4] = {};
    int hides = 0;
    int callbackRuns = 0;

    // Runs at the next RunCallbacks, in order.
    std::vector<std::function<void()>> pending;

    uint32_t LastTicketHandle() const {
        return m_nextHandle;
    }
    // Queues the platform's answer to a ticket request.
    void AnswerTicket(uint32_t handle, bool success, std::vector<uint8_t> bytes) {
        pending.push_back([handle, success, bytes] {
            GcPlatformTicketReady(handle, success, bytes.data(), bytes.size());
        });
    }
    void DismissKeyboard() {
        pending.push_back([] { GcPlatformOskDone(); });
    }
    void Deliver(const OsMsg& msg) {
        pending.push_back([msg] { GcPlatformDeliver(msg); });
    }

    uint64_t GetUserId() override {
        return userId;
    }
    void GetDisplayName(char16_t* dst, unsigned dstChars) override {
        unsigned i = 0;
        for (; i + 1 < dstChars && i < displayName.size(); ++i)
            dst[i] = displayName[i];
        dst[i] = 0;
    }
    uint32_t GetAppId() override {
        return appId;
    }
    const char16_t* GetProviderName() override {
        return providerName.c_str();
    }
    bool IsHandheld() override {
        return handheld;
    }
    bool IsKeyboardCapable() override {
        return keyboardCapable;
    }
    uint32_t RequestWebTicket(const char* identity) override {
        ticketIdentities.emplace_back(identity);
        return refuseTickets ? 0 : ++m_nextHandle;
    }
    void CancelWebTicket(uint32_t handle) override {
        cancelled.push_back(handle);
    }
    void RunCallbacks() override {
        ++callbackRuns;
        std::vector<std::function<void()>> run;
        run.swap(pending);
        for (auto& step : run)
            step();
    }
    bool ShowKeyboard(uint32_t platformMode, int32_t left, int32_t top, int32_t width,
                      int32_t height) override {
        modes.push_back(platformMode);
        rect[0] = left;
        rect[1] = top;
        rect[2] = width;
        rect[3] = height;
        return showResult;
    }
    void HideKeyboard() override {
        ++hides;
    }

private:
    uint32_t m_nextHandle = 0;
};
