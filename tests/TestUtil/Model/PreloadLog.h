// Records the model preload requests (ModelPreload) as archive file ids
// while it lives.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Model/MdlPreload.h"

#include <cstdint>
#include <utility>
#include <vector>

class CModelPreloadLog {
public:
    CModelPreloadLog() {
        s_files().clear();
        ModelSetPreloadProc([](const char16_t* path) {
            uint8_t stream = 0;
            s_files().push_back(ExtractArchiveFileId(path, &stream));
        });
    }
    ~CModelPreloadLog() {
        ModelSetPreloadProc(nullptr);
    }
    CModelPreloadLog(const CModelPreloadLog&) = delete;
    CModelPreloadLog& operator=(const CModelPreloadLog&) = delete;

    std::vector<uint32_t> Take() {
        return std::exchange(s_files(), {});
    }

private:
    static std::vector<uint32_t>& s_files() {
        static std::vector<uint32_t> files;
        return files;
    }
};
