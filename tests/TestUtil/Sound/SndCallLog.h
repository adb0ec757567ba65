// A recording sound system for the game state modules' tests: installs the
// test seam of Engine/Sound (SndSetServices) and logs each call as one line
// ("Play3d #7 1 2 3 flags 1 last 0 -> 1" (last: the distance), "Play #7
// flags 64 -> 2", "Stop 1 500", "Close 1", "Volume 2 0.5", "TypeScale 3 1
// 250", "TypeVolume 0 0.8", "Callback 0x9f04894d", "Uncallback 0x9f04894d",
// "Var 0x302fd00d 1", "StopAll 0", "Listener 1 2 3", "Start 4" (a held
// sound released)). Sounds are numbered 1,
// 2, ... and are HSound handles that control nothing once the log is gone
// (HandleClose logs "Close n"); a
// fire-and-forget request gets a number but no handle. Sounds play until
// Finish(number). Type volumes read typeVolume[type]; Fire(key) calls a
// registered callback as a sound script would. With refusePlays set, every
// start is refused ("... -> refused", no handle). Global variables read
// back what was set (GetVar); a sound's own variables are kept apart from the
// lines (SoundVar(number, key)). One call log at a time.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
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
        s_current = this;
        m_services.user = this;
        m_services.play3d = [](void* u, const char16_t* path, uint32_t flags, const Coord3f* at,
                               float distance) {
            uint8_t stream = 0;
            Self(u)->paths3d.emplace_back(path);
            std::ostringstream line;
            line << "Play3d #" << ExtractArchiveFileId(path, &stream) << " " << at->x << " "
                 << at->y << " " << at->z << " flags " << flags << " last " << distance;
            return Self(u)->Start(line.str(), flags);
        };
        m_services.play = [](void* u, const char16_t* path, uint32_t flags) {
            uint8_t stream = 0;
            std::ostringstream line;
            line << "Play #" << ExtractArchiveFileId(path, &stream) << " flags " << flags;
            return Self(u)->Start(line.str(), flags);
        };
        m_services.stop = [](void* u, HSound sound, uint32_t fadeMs) {
            const uint32_t number = Self(u)->NumberOf(sound);
            Self(u)->m_playing.erase(number);
            Self(u)->m_calls.push_back("Stop " + std::to_string(number) + " " +
                                       std::to_string(fadeMs));
        };
        m_services.stopAll = [](void* u, uint32_t fadeMs) {
            Self(u)->m_playing.clear();
            Self(u)->m_calls.push_back("StopAll " + std::to_string(fadeMs));
        };
        m_services.isActive = [](void* u, HSound sound) {
            return Self(u)->m_playing.count(Self(u)->NumberOf(sound)) != 0;
        };
        m_services.setVolume = [](void* u, HSound sound, float volume) {
            std::ostringstream line;
            line << "Volume " << Self(u)->NumberOf(sound) << " " << volume;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.getTypeVolume = [](void* u, uint32_t type) { return Self(u)->typeVolume[type]; };
        m_services.rampTypeScale = [](void* u, uint32_t type, float scale, uint32_t fadeMs) {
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
        m_services.setVar = [](void* u, uint32_t key, int32_t value) {
            std::ostringstream line;
            line << "Var " << Hex(key) << " " << value;
            Self(u)->m_calls.push_back(line.str());
            Self(u)->m_vars[key] = value;
        };
        m_services.getVar = [](void* u, uint32_t key) {
            const auto found = Self(u)->m_vars.find(key);
            return found == Self(u)->m_vars.end() ? 0 : found->second;
        };
        m_services.setSoundVar = [](void* u, HSound sound, uint32_t key, int32_t value) {
            Self(u)->m_soundVars[{Self(u)->NumberOf(sound), key}] = value;
        };
        m_services.start = [](void* u, HSound sound) {
            Self(u)->m_calls.push_back("Start " + std::to_string(Self(u)->NumberOf(sound)));
        };
        m_services.setListener = [](void* u, const Coord3f* at, const Coord3f*) {
            std::ostringstream line;
            line << "Listener " << at->x << " " << at->y << " " << at->z;
            Self(u)->m_calls.push_back(line.str());
        };
        SndSetServices(&m_services);
    }
    ~CSndCallLog() {
        SndSetServices(nullptr);
        s_current = nullptr;
    }
    CSndCallLog(const CSndCallLog&) = delete;
    CSndCallLog& operator=(const CSndCallLog&) = delete;

    std::vector<std::string> Take() {
        return std::exchange(m_calls, {});
    }
    // The sound has ended by itself.
    void Finish(uint32_t number) {
        m_playing.erase(number);
    }
    // The sound script reaches the key's event; false when nobody listens.
    bool Fire(uint32_t key) {
        const auto found = m_callbacks.find(key);
        if (found == m_callbacks.end())
            return false;
        found->second.first(key, found->second.second);
        return true;
    }
    // A sound's own variable as last set (-1 when never set).
    int32_t SoundVar(uint32_t number, uint32_t key) const {
        const auto found = m_soundVars.find({number, key});
        return found == m_soundVars.end() ? -1 : found->second;
    }
    // A second handle of a sound (HandleDuplicate) answers as the sound.
    void Alias(HSound copy, HSound original) {
        m_numbers[copy] = NumberOf(original);
    }
    // The number of a handle the current call log gave out (0: none).
    static uint32_t Number(HSound sound) {
        return s_current ? s_current->NumberOf(sound) : 0;
    }

    float typeVolume[SND_NUM_TYPES] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The path of every Play3d, in order.
    std::vector<std::u16string> paths3d;
    bool refusePlays = false;

private:
    static CSndCallLog* Self(void* user) {
        return static_cast<CSndCallLog*>(user);
    }
    static std::string Hex(uint32_t value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }
    static void OnClose(HHandle handle) {
        if (!s_current)
            return;
        const auto found = s_current->m_numbers.find(HandleAs<HSound>(handle));
        if (found == s_current->m_numbers.end())
            return;
        s_current->m_calls.push_back("Close " + std::to_string(found->second));
        s_current->m_numbers.erase(found);
    }
    HSound Start(const std::string& what, uint32_t flags) {
        if (refusePlays) {
            m_calls.push_back(what + " -> refused");
            return nullptr;
        }
        const uint32_t number = ++m_next;
        m_playing.insert(number);
        m_calls.push_back(what + " -> " + std::to_string(number));
        if (flags & SND_FLAG_NO_HANDLE)
            return nullptr;
        HSound sound = SndCreateEmptyHandle(&OnClose);
        m_numbers[sound] = number;
        return sound;
    }
    uint32_t NumberOf(HSound sound) const {
        const auto found = m_numbers.find(sound);
        return found == m_numbers.end() ? 0 : found->second;
    }

    static inline CSndCallLog* s_current = nullptr;
    SndServices m_services{};
    std::vector<std::string> m_calls;
    std::set<uint32_t> m_playing;
    std::map<HSound, uint32_t> m_numbers;
    uint32_t m_next = 0;
    std::map<uint32_t, std::pair<SndEventProc, void*>> m_callbacks;
    std::map<uint32_t, int32_t> m_vars;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> m_soundVars;
};
