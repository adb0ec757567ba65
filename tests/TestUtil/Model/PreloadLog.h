// Records the model preload requests (ModelPreload) as archive file ids
// while it lives.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Model/MdlPreload.h"

#include <cstdint>
#include <utility>
#include <vector>

// Installs a preload callback carrying its own address, which appends one id per call, in call
// order and with duplicates kept, until Take drains the list.
class CModelPreloadLog {
public:
    CModelPreloadLog() {
        ModelSetPreloadProc(
            [](void* user, const char16_t* path) {
                uint8_t stream = 0;
                static_cast<CModelPreloadLog*>(user)->m_files.push_back(
                    ExtractArchiveFileId(path, &stream));
            },
            this);
    }
    // Without this the callback would keep a dangling pointer; no earlier callback is restored.
    ~CModelPreloadLog() {
        ModelSetPreloadProc(nullptr, nullptr);
    }
    CModelPreloadLog(const CModelPreloadLog&) = delete;
    CModelPreloadLog& operator=(const CModelPreloadLog&) = delete;

    // Empties the log, so the next call returns just the later requests.
    std::vector<uint32_t> Take() {
        return std::exchange(m_files, {});
    }

private:
    std::vector<uint32_t> m_files;
};
