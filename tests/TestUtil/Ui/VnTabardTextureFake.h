// The recording fake of the tabard editor's emblem textures: installed for
// one scope as the editor's texture operations, it hands out numbered
// handles that are never dereferenced and writes each call as a line:
// "load #<file id> <flags> -> <n>", "removeLevel <n>",
// "adjust <n> <brightness> <contrast> <hue> <saturation> <value>",
// "setImage <n>" and "close <n>". Game thread only.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Vh/Ui/Game/Vendor/VnGuildTabard.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CVnTabardTextureFake {
public:
    CVnTabardTextureFake() {
        Calls().clear();
        Next() = 0;
        VnGuildTabardSetTextureOps(&OPS);
    }
    ~CVnTabardTextureFake() {
        VnGuildTabardSetTextureOps(nullptr);
    }
    CVnTabardTextureFake(const CVnTabardTextureFake&) = delete;
    CVnTabardTextureFake& operator=(const CVnTabardTextureFake&) = delete;

    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }

private:
    static uint32_t& Next() {
        static uint32_t next = 0;
        return next;
    }
    static uint32_t Id(HGrTexture texture) {
        return uint32_t(reinterpret_cast<uintptr_t>(texture) - BASE);
    }
    static HGrTexture Load(const char16_t* fileName, uint32_t flags) {
        const uint32_t n = ++Next();
        Calls().push_back("load #" + std::to_string(ExtractArchiveFileId(fileName, nullptr)) + " " +
                          std::to_string(flags) + " -> " + std::to_string(n));
        return reinterpret_cast<HGrTexture>(BASE + n);
    }
    static void RemoveLevel(HGrTexture texture, bool /*notify*/) {
        Calls().push_back("removeLevel " + std::to_string(Id(texture)));
    }
    static void Adjust(HGrTexture texture, float b, float c, float h, float s, float v) {
        char line[128];
        std::snprintf(line, sizeof(line), "adjust %u %g %g %g %g %g", Id(texture), double(b),
                      double(c), double(h), double(s), double(v));
        Calls().push_back(line);
    }
    static void SetImage(HFrameImageList /*list*/, uint32_t /*index*/, HGrTexture texture) {
        Calls().push_back("setImage " + std::to_string(Id(texture)));
    }
    static void Close(HGrTexture texture) {
        Calls().push_back("close " + std::to_string(Id(texture)));
    }

    static constexpr uintptr_t BASE = 0x7e000000;
    static constexpr VnGuildTabardTextureOps OPS = {Load, RemoveLevel, Adjust, SetImage, Close};
};
