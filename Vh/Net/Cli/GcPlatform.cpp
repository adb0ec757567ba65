// Gaming-platform integration as an input listener. See Vh/Net/Cli/GcPlatform.h.
#include "Vh/Net/Cli/GcPlatform.h"

#include "Base/Os/ErrDump.h"

namespace {

class CGcPlatform final : public OsInputListener {
public:
    void Poll(OsInputDeliverProc deliver, void* context) override {
        m_deliver = deliver;
        m_context = context;
        m_provider->runCallbacks();
        m_deliver = nullptr;
        m_context = nullptr;
    }

    bool IsOskAvailable() override {
        return m_provider && m_oskCapable;
    }

    uint32_t ShowOsk(uint32_t mode, const char16_t*, uint32_t, uint32_t, const float rect[4],
                     uint32_t* id) override {
        if (m_requestId) {
            *id = m_requestId;
            return 1;
        }
        int32_t left = static_cast<int32_t>(rect[0]);
        int32_t top = static_cast<int32_t>(rect[1]);
        int32_t width = static_cast<int32_t>(rect[2] - rect[0]);
        int32_t height = static_cast<int32_t>(rect[3] - rect[1]);
        if (!m_provider->showKeyboard(GcPlatformOskMode(mode), left, top, width, height))
            return 0;
        if (++s_nextRequestId == 0)
            ++s_nextRequestId;
        m_requestId = s_nextRequestId;
        *id = m_requestId;
        return 1;
    }

    void HideOsk() override {
        if (!m_requestId)
            return;
        m_provider->hideKeyboard();
        m_requestId = 0;
    }

    void Deliver(const OsMsg& osMsg) {
        ASSERT_TEXT(m_deliver, "platform callbacks run inside Poll");
        m_deliver(&osMsg, m_context);
    }

    void OskDone() {
        OsMsg osMsg{};
        osMsg.kind = OS_MSG_OSK_DONE;
        osMsg.value = m_requestId;
        m_requestId = 0;
        Deliver(osMsg);
    }

    const GcPlatformProvider* m_provider = nullptr;
    bool m_oskCapable = false;

private:
    static uint32_t s_nextRequestId;
    OsInputDeliverProc m_deliver = nullptr;
    void* m_context = nullptr;
    uint32_t m_requestId = 0;
};

uint32_t CGcPlatform::s_nextRequestId = 0;

CGcPlatform s_platform;

}  // namespace

uint32_t GcPlatformOskMode(uint32_t mode) {
    switch (mode) {
    case 1: return 2;
    case 3: return 3;
    case 4: return 1;
    default: return 0;
    }
}

bool GcPlatformStartup(const GcPlatformProvider* provider, bool oskCapable) {
    if (!provider || s_platform.m_provider)
        return false;
    s_platform.m_provider = provider;
    s_platform.m_oskCapable = oskCapable;
    OsInputAddListener(&s_platform, GC_PLATFORM_LISTENER_PRIORITY);
    return true;
}

void GcPlatformShutdown() {
    if (!s_platform.m_provider)
        return;
    OsInputRemoveListener(&s_platform);
    s_platform.m_provider = nullptr;
    s_platform.m_oskCapable = false;
}

void GcPlatformDeliver(const OsMsg& osMsg) {
    s_platform.Deliver(osMsg);
}

void GcPlatformOskDone() {
    s_platform.OskDone();
}
