// A recording sound output for the game state modules' tests: installs the
// positioned sounds' procedures and logs each call as one line ("Play3d #7
// 1 2 3 flags 1 last 0 -> 1", "Stop 1 500", "Close 1"). Sounds get handles
// 1, 2, ... and play until Finish(handle).
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CSndCallLog {
public:
    CSndCallLog() {
        m_services.user = this;
        m_services.play3d = [](void* u, const char16_t* path, uint32_t flags, const SndPoint* at, uint32_t last) {
            CSndCallLog* self = Self(u);
            const SndHandle sound = ++self->m_next;
            self->m_playing.insert(sound);
            uint8_t stream = 0;
            std::ostringstream line;
            line << "Play3d #" << ExtractArchiveFileId(path, &stream) << " " << at->x << " " << at->y << " " << at->z
                 << " flags " << flags << " last " << last << " -> " << sound;
            self->m_calls.push_back(line.str());
            return sound;
        };
        m_services.stop = [](void* u, SndHandle sound, uint32_t fadeMs) {
            Self(u)->m_playing.erase(sound);
            Self(u)->m_calls.push_back("Stop " + std::to_string(sound) + " " + std::to_string(fadeMs));
        };
        m_services.isPlaying = [](void* u, SndHandle sound) { return Self(u)->m_playing.count(sound) != 0; };
        m_services.close = [](void* u, SndHandle sound) {
            Self(u)->m_calls.push_back("Close " + std::to_string(sound));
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

private:
    static CSndCallLog* Self(void* user) {
        return static_cast<CSndCallLog*>(user);
    }

    SndServices m_services{};
    std::vector<std::string> m_calls;
    std::set<SndHandle> m_playing;
    SndHandle m_next = 0;
};
