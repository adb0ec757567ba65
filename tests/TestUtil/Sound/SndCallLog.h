// A recording sound output for the game state modules' tests: installs
// every sound procedure and logs each call as one line ("Play3d #7 1 2 3
// flags 1 last 0 -> 1", "Play #7 flags 64 -> 2", "Stop 1 500", "Close 1",
// "Volume 2 0.5", "TypeScale 3 1 250", "TypeVolume 0 0.8",
// "Callback 0x9f04894d", "Uncallback 0x9f04894d", "Var 0x302fd00d 1").
// Sounds get handles 1, 2, ... and play until Finish(handle). Type volumes
// read typeVolume[type]; Fire(key) calls a registered callback as a sound
// script would.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CSndCallLog {
public:
    CSndCallLog() {
        m_services.user = this;
        m_services.play3d = [](void* u, const char16_t* path, uint32_t flags, const SndPoint* at,
                               uint32_t last) {
            CSndCallLog* self = Self(u);
            const SndHandle sound = ++self->m_next;
            self->m_playing.insert(sound);
            uint8_t stream = 0;
            std::ostringstream line;
            line << "Play3d #" << ExtractArchiveFileId(path, &stream) << " " << at->x << " "
                 << at->y << " " << at->z << " flags " << flags << " last " << last << " -> "
                 << sound;
            self->m_calls.push_back(line.str());
            return sound;
        };
        m_services.stop = [](void* u, SndHandle sound, uint32_t fadeMs) {
            Self(u)->m_playing.erase(sound);
            Self(u)->m_calls.push_back("Stop " + std::to_string(sound) + " " +
                                       std::to_string(fadeMs));
        };
        m_services.isPlaying = [](void* u, SndHandle sound) {
            return Self(u)->m_playing.count(sound) != 0;
        };
        m_services.close = [](void* u, SndHandle sound) {
            Self(u)->m_calls.push_back("Close " + std::to_string(sound));
        };
        m_services.play = [](void* u, const char16_t* path, uint32_t flags) {
            CSndCallLog* self = Self(u);
            const SndHandle sound = ++self->m_next;
            self->m_playing.insert(sound);
            uint8_t stream = 0;
            std::ostringstream line;
            line << "Play #" << ExtractArchiveFileId(path, &stream) << " flags " << flags << " -> "
                 << sound;
            self->m_calls.push_back(line.str());
            return sound;
        };
        m_services.setVolume = [](void* u, SndHandle sound, float volume) {
            std::ostringstream line;
            line << "Volume " << sound << " " << volume;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.getTypeVolume = [](void* u, uint32_t type) { return Self(u)->typeVolume[type]; };
        m_services.setTypeScale = [](void* u, uint32_t type, float scale, uint32_t fadeMs) {
            std::ostringstream line;
            line << "TypeScale " << type << " " << scale << " " << fadeMs;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.setTypeVolume = [](void* u, uint32_t type, float volume) {
            std::ostringstream line;
            line << "TypeVolume " << type << " " << volume;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.registerCallback = [](void* u, SndEventProc proc, uint32_t key, void* param) {
            Self(u)->m_callbacks[key] = {proc, param};
            Self(u)->m_calls.push_back("Callback " + Hex(key));
        };
        m_services.unregisterCallback = [](void* u, uint32_t key) {
            Self(u)->m_callbacks.erase(key);
            Self(u)->m_calls.push_back("Uncallback " + Hex(key));
        };
        m_services.setVar = [](void* u, uint32_t key, float value) {
            std::ostringstream line;
            line << "Var " << Hex(key) << " " << value;
            Self(u)->m_calls.push_back(line.str());
        };
        SndSetServices(&m_services);
    }
    ~CSndCallLog() {
        SndSetServices(nullptr);
    }
    CSndCallLog(const CSndCallLog&) = delete;
    CSndCallLog& operator=(const CSndCallLog&) = delete;

    std::vector<std::string> Take() {
        return std::exchange(m_calls, {});
    }
    // The sound has ended by itself.
    void Finish(SndHandle sound) {
        m_playing.erase(sound);
    }
    // The sound script reaches the key's event; false when nobody listens.
    bool Fire(uint32_t key) {
        const auto found = m_callbacks.find(key);
        if (found == m_callbacks.end())
            return false;
        found->second.first(key, found->second.second);
        return true;
    }

    float typeVolume[SND_TYPES] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

private:
    static CSndCallLog* Self(void* user) {
        return static_cast<CSndCallLog*>(user);
    }
    static std::string Hex(uint32_t value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }

    SndServices m_services{};
    std::vector<std::string> m_calls;
    std::set<SndHandle> m_playing;
    SndHandle m_next = 0;
    std::map<uint32_t, std::pair<SndEventProc, void*>> m_callbacks;
};
