// A stand-in for the download layer and the composites as the item file
// table sees them (ItemCliSetDownload): requests are recorded as lines of
// text, end-of-downloads procedures wait until EndDownloads() (or run at
// once while Idle(true)), and a composite's manifest is its id + 1000 and
// + 2000.
#pragma once

#include "Vh/Item/ItemCli.h"

#include <string>
#include <vector>

class CItemDownloadFake {
public:
    CItemDownloadFake() {
        s_self = this;
        m_download.request = [](unsigned count, const uint32_t* ids, uint32_t flags) {
            std::string line = "request " + std::to_string(flags);
            for (unsigned i = 0; i < count; ++i)
                line += " " + std::to_string(ids[i]);
            s_self->m_calls.push_back(line);
        };
        m_download.addCallback = [](void (*procedure)()) {
            s_self->m_calls.push_back("addCallback");
            if (s_self->m_idle)
                procedure();
            else
                s_self->m_callbacks.push_back(procedure);
        };
        m_download.removeCallback = [](void (*procedure)()) {
            s_self->m_calls.push_back("removeCallback");
            std::erase(s_self->m_callbacks, procedure);
        };
        m_download.compositeManifest = [](uint32_t compositeId, uint32_t* ids, uint32_t room) {
            const uint32_t manifest[2] = {compositeId + 1000, compositeId + 2000};
            for (uint32_t i = 0; i < 2 && i < room; ++i)
                ids[i] = manifest[i];
            return 2u;
        };
        ItemCliSetDownload(&m_download);
    }
    ~CItemDownloadFake() {
        ItemCliSetDownload(nullptr);
        s_self = nullptr;
    }
    CItemDownloadFake(const CItemDownloadFake&) = delete;
    CItemDownloadFake& operator=(const CItemDownloadFake&) = delete;

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }
    void Idle(bool idle) {
        m_idle = idle;
    }
    // Runs and forgets the waiting procedures, as the layer does once.
    void EndDownloads() {
        std::vector<void (*)()> callbacks;
        callbacks.swap(m_callbacks);
        for (auto* procedure : callbacks)
            procedure();
    }
    size_t Waiting() const {
        return m_callbacks.size();
    }

private:
    static inline CItemDownloadFake* s_self = nullptr;
    ItemCliDownload m_download{};
    std::vector<std::string> m_calls;
    std::vector<void (*)()> m_callbacks;
    bool m_idle = false;
};
