// A music plug-in generator for tests (Engine/Sound/SndMusicPlugin.h): a
// sine tone of `hz` in `format`, `totalBytes` of it (0: without end), handed
// out in pieces of at most `piece` bytes. Its answers and counters are
// public; Record() is the record to install. CSndPluginFolder puts the
// registry's roots in a scratch folder for its lifetime and configures the
// plug-in's folder there (or not).
#pragma once

#include "Base/Os/Registry.h"
#include "Engine/Sound/SndMusicPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class CSndToneGenerator {
public:
    SndWaveFormat format = {1, 1, 22050, 44100, 2, 16, 0};
    double hz = 441.0;
    uint32_t totalBytes = 0;
    uint32_t piece = 4096;
    bool initResult = true;
    bool startResult = true;
    int32_t volume = -300;
    uint32_t overrun = 0;  // when set, a getData answers this much more than its room
    int initializes = 0;
    int destroys = 0;
    int starts = 0;
    int stops = 0;
    SndMusicParams lastParams{};

    // Sample n of the tone, as getData writes it (16-bit, every channel).
    int16_t Sample(uint64_t n) const {
        const double t = double(n) / format.samplesPerSec;
        return int16_t(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * hz * t)));
    }

    SndMusicPlugin Record() {
        return {this,
                [](void* u) { return ++Self(u)->initializes, Self(u)->initResult; },
                [](void* u) { ++Self(u)->destroys; },
                [](void*, bool) {},
                [](void* u, const SndMusicParams* params) {
                    CSndToneGenerator* self = Self(u);
                    ++self->starts;
                    self->lastParams = *params;
                    self->m_at = 0;
                    return self->startResult;
                },
                [](void* u) { ++Self(u)->stops; },
                [](void* u, SndWaveFormat* out) { return *out = Self(u)->format, true; },
                [](void* u, void* buffer, uint32_t bytes) { return Self(u)->Data(buffer, bytes); },
                [](void* u) { return Self(u)->volume; }};
    }

private:
    static CSndToneGenerator* Self(void* user) {
        return static_cast<CSndToneGenerator*>(user);
    }
    uint32_t Data(void* buffer, uint32_t bytes) {
        const uint32_t align = format.blockAlign;
        uint32_t take = std::min(bytes, piece) / align * align;
        if (totalBytes)
            take = std::min(take, totalBytes - uint32_t(m_at));
        auto* out = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < take / align; ++i)
            for (uint32_t c = 0; c < format.channels; ++c)
                out[i * format.channels + c] = Sample(m_at / align + i);
        m_at += take;
        return take ? take + overrun : 0;
    }
    uint64_t m_at = 0;
};

class CSndPluginFolder {
public:
    // folder: the "MusicPath" value in the user's root (empty: none).
    explicit CSndPluginFolder(const std::u16string& folder) {
        const char* tmp = std::getenv("TMPDIR");
        m_root =
            std::filesystem::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
            ("vhsndplugin-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_root);
        OsRegSetRootFolder(false, (m_root / "user").c_str(), true);
        OsRegSetRootFolder(true, (m_root / "machine").c_str(), true);
        if (!folder.empty())
            Set(HKEY_CURRENT_USER, folder);
    }
    ~CSndPluginFolder() {
        OsRegSetRootFolder(false, nullptr, false);
        OsRegSetRootFolder(true, nullptr, false);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    CSndPluginFolder(const CSndPluginFolder&) = delete;
    CSndPluginFolder& operator=(const CSndPluginFolder&) = delete;

    static void Set(OsRegKey root, const std::u16string& folder) {
        OsRegKey key = OsRegCreateKey(root, u"Software\\SongPlugin", KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegWriteString(key, u"MusicPath", folder.c_str());
        OsRegClose(key);
    }

private:
    std::filesystem::path m_root;
};
