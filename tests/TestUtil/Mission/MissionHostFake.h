// The mission client's outside world for its tests and for the tests of the
// modules built on it: installed, it stands in for the network client, the
// event system, the preferences, the archive and the map world
// (MissionCliHost), and writes every call it takes as one line of a trace
// ("mapConnect 7 0 0 -3 ...", "timerAdd 60 upkeep"). The archive's files are
// kept in memory; the notice handler the client registers is kept for the
// test's posts (tests/TestUtil/Event/NoticePoster.h). With ResetRecorders the
// game reset's steps, with RecordGuild the guild client's entries write into
// the same trace ("reset account", "guild shutdown"). The download layer's
// requests, callbacks and cancels are traced too ("download 9 101,355",
// "downloadAddCallback 0", "downloadCancel"); EndDownloads runs the held end
// callbacks.
#pragma once

#include "Vh/Mission/Cli/MissionClient.h"

#include "Base/Os/Io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CMissionHostFake {
public:
    CMissionHostFake() {
        s_self = this;
        MissionCliHost host{};
        host.mapConnect = [](int32_t mapValue, uint32_t value2, uint32_t value3,
                             int32_t territoryValue, const char16_t* name,
                             const uint8_t district[16], const uint8_t target[16],
                             uint32_t value5) {
            std::ostringstream line;
            line << "mapConnect " << mapValue << " " << value2 << " " << value3 << " "
                 << territoryValue << " " << Narrow(name) << " " << Words(district, 4) << " "
                 << Words(target, 4) << " " << int32_t(value5);
            s_self->Log(line.str());
        };
        host.mapConnectDefault = [] { s_self->Log("mapConnectDefault"); };
        host.gameConnect = [](uint32_t server, uint32_t mission, const IoAddress& block,
                              uint32_t key, uint32_t guild, uint32_t extra) {
            std::ostringstream line;
            line << "gameConnect " << server << " " << mission << " "
                 << Words(reinterpret_cast<const uint8_t*>(&block), 6) << " " << key << " " << guild
                 << " " << extra;
            s_self->Log(line.str());
        };
        host.cancel = [](uint32_t kind) { s_self->Log("cancel " + std::to_string(kind)); };
        host.gameDisconnect = [](uint32_t reason) {
            s_self->Log("gameDisconnect " + std::to_string(reason));
        };
        host.getClientId = [](uint8_t out[16]) { memcpy(out, s_self->clientId, 16); };
        host.getAccountTerritory = [] { return s_self->accountTerritory; };
        host.getTerritory = [] { return s_self->territory; };
        host.setTerritory = [](int32_t value) {
            s_self->Log("setTerritory " + std::to_string(value));
        };
        host.registerPost = [](EventHandler handler) {
            s_self->post = handler;
            s_self->Log("registerPost");
        };
        host.unregisterPost = [](EventHandler handler) {
            if (s_self->post == handler)
                s_self->post = nullptr;
            s_self->Log("unregisterPost");
        };
        host.timerAdd = [](float seconds, EventHandler handler, uint32_t user) {
            s_self->timers.push_back({handler, user});
            std::ostringstream line;
            line << "timerAdd " << seconds << " " << user;
            s_self->Log(line.str());
        };
        host.timerRemove = [](EventHandler handler, uint32_t user) {
            for (auto it = s_self->timers.begin(); it != s_self->timers.end(); ++it)
                if (it->first == handler && it->second == user) {
                    s_self->timers.erase(it);
                    s_self->Log("timerRemove " + std::to_string(user));
                    return;
                }
        };
        host.setMapId = [](uint32_t mission) {
            s_self->Log("setMapId " + std::to_string(mission));
        };
        host.prefValue = [](uint32_t index) {
            const auto found = s_self->prefs.find(index);
            return found == s_self->prefs.end() ? 0u : found->second;
        };
        host.recordRead = [](uint32_t fileId, uint8_t* bytes, uint32_t room, uint32_t* count) {
            *count = 0;
            const auto found = s_self->files.find(fileId);
            if (found == s_self->files.end() || found->second.size() > room)
                return false;
            memcpy(bytes, found->second.data(), found->second.size());
            *count = uint32_t(found->second.size());
            return true;
        };
        host.recordWrite = [](uint32_t fileId, const void* bytes, uint32_t count) {
            s_self->files[fileId] = std::string(static_cast<const char*>(bytes), count);
            s_self->Log("write " + std::to_string(fileId));
            return true;
        };
        host.fileDelete = [](uint32_t fileId) {
            s_self->files.erase(fileId);
            s_self->Log("delete " + std::to_string(fileId));
        };
        host.fileIdRange = [](uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
            const auto found = s_self->idRanges.find(fileId);
            *lowest = found == s_self->idRanges.end() ? 0 : found->second.first;
            *highest = found == s_self->idRanges.end() ? 0 : found->second.second;
            return found != s_self->idRanges.end();
        };
        host.mapIsCreated = [] { return s_self->mapCreated; };
        host.mapPathDataInSync = [] { return s_self->pathDataInSync; };
        host.useServerPositions = [] { s_self->Log("useServerPositions"); };
        // The network client's server performance values.
        host.setServerPerf = [](float value, int32_t count) {
            std::ostringstream line;
            line << "setServerPerf " << value << " " << count;
            s_self->Log(line.str());
        };
        // The download layer: requests are written as "download <flags>
        // <ids>", end callbacks are held until EndDownloads.
        host.downloadRequest = [](unsigned count, const uint32_t* ids, uint32_t flags) {
            std::ostringstream line;
            line << "download " << flags << " ";
            for (unsigned i = 0; i < count; ++i)
                line << (i ? "," : "") << ids[i];
            s_self->Log(line.str());
        };
        host.downloadAddCallback = [](void (*procedure)(), uint32_t list) {
            s_self->downloadCallbacks.push_back(procedure);
            s_self->Log("downloadAddCallback " + std::to_string(list));
        };
        host.downloadRemoveCallback = [](void (*procedure)()) {
            auto& held = s_self->downloadCallbacks;
            held.erase(std::remove(held.begin(), held.end(), procedure), held.end());
            s_self->Log("downloadRemoveCallback");
        };
        host.downloadCancel = [] { s_self->Log("downloadCancel"); };
        host.downloadIsLoadingScreenActive = [] { return s_self->loadingScreen; };
        m_host = host;
        MissionCliSetHost(&m_host);
    }
    ~CMissionHostFake() {
        if (m_resetsJoined)
            for (uint32_t step = 0; step < MISSION_RESET_STEPS; ++step)
                if (step != MISSION_RESET_INSTANCE)
                    MissionCliJoinReset(EMissionCliReset(step), m_savedResets[step]);
        if (m_guildRecorded)
            MissionCliSetGuildProcs(nullptr);
        MissionCliSetHost(nullptr);
        s_self = nullptr;
    }
    CMissionHostFake(const CMissionHostFake&) = delete;
    CMissionHostFake& operator=(const CMissionHostFake&) = delete;

    // The network client and the event system are the program's own (for
    // tests against the scripted servers on a running event context); the
    // preferences, the archive and the map world stay the fake's.
    void UseProgramNetwork() {
        m_host.mapConnect = nullptr;
        m_host.mapConnectDefault = nullptr;
        m_host.gameConnect = nullptr;
        m_host.cancel = nullptr;
        m_host.gameDisconnect = nullptr;
        m_host.getClientId = nullptr;
        m_host.getAccountTerritory = nullptr;
        m_host.getTerritory = nullptr;
        m_host.setTerritory = nullptr;
        m_host.registerPost = nullptr;
        m_host.unregisterPost = nullptr;
        m_host.timerAdd = nullptr;
        m_host.timerRemove = nullptr;
        m_host.setMapId = nullptr;
        m_host.setServerPerf = nullptr;
        MissionCliSetHost(&m_host);
    }

    // The reconnect record's file and the archive are the program's own.
    void UseProgramFiles() {
        m_host.recordRead = nullptr;
        m_host.recordWrite = nullptr;
        m_host.fileDelete = nullptr;
        m_host.fileIdRange = nullptr;
        MissionCliSetHost(&m_host);
    }

    // Every reset step (but the context's own) writes "reset <step>" into
    // the trace instead of resetting its module; the steps are restored
    // when the fake goes.
    void ResetRecorders() {
        static constexpr MissionCliResetProc recorders[MISSION_RESET_STEPS] = {
            [] { s_self->Log("reset manifest"); }, nullptr,
            [] { s_self->Log("reset account"); },  [] { s_self->Log("reset cinematic"); },
            [] { s_self->Log("reset comm"); },     [] { s_self->Log("reset party"); },
            [] { s_self->Log("reset char"); },     [] { s_self->Log("reset item"); },
            [] { s_self->Log("reset guild"); },    [] { s_self->Log("reset trade"); },
        };
        for (uint32_t step = 0; step < MISSION_RESET_STEPS; ++step) {
            if (step == MISSION_RESET_INSTANCE)
                continue;
            if (!m_resetsJoined)
                m_savedResets[step] = MissionCliGetResetStep(EMissionCliReset(step));
            MissionCliJoinReset(EMissionCliReset(step), recorders[step]);
        }
        m_resetsJoined = true;
    }

    // The guild client's entries write "guild shutdown" and "guild clear"
    // into the trace; its top value is guildTopValue.
    void RecordGuild() {
        static const MissionCliGuildProcs procs{nullptr,
                                                [](void*) { return s_self->guildTopValue; },
                                                [](void*) { s_self->Log("guild shutdown"); },
                                                [](void*) { s_self->Log("guild clear"); }};
        MissionCliSetGuildProcs(&procs);
        m_guildRecorded = true;
    }

    // The downloads end: the held end callbacks run, oldest first.
    void EndDownloads() {
        for (void (*procedure)() : std::exchange(downloadCallbacks, {}))
            procedure();
    }

    // The trace since the last take.
    std::vector<std::string> Take() {
        return std::exchange(trace, {});
    }
    // Adds a line of the test's own (a marker between steps).
    void Log(const std::string& line) {
        trace.push_back(line);
    }
    // Runs the newest timer of the handler (as the event system would).
    bool FireTimer(EventHandler handler) {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it)
            if (it->first == handler) {
                const uint32_t user = it->second;
                timers.erase(std::next(it).base());
                EventTimerPayload payload{user, 0.0f};
                uint32_t stop = 0;
                const EventInfo info{0, EVENT_TIMER, sizeof(payload), &stop, nullptr};
                handler(&info, &payload);
                return true;
            }
        return false;
    }

    std::vector<std::string> trace;
    EventHandler post = nullptr;  // the registered notice handler
    std::vector<std::pair<EventHandler, uint32_t>> timers;
    std::map<uint32_t, uint32_t> prefs;
    std::map<uint32_t, std::string> files;                       // the archive's files
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> idRanges;  // map file id -> stored ids
    uint8_t clientId[16] = {0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7,
                            0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf};
    uint32_t accountTerritory = 0;
    uint32_t territory = 0;
    bool mapCreated = false;
    bool pathDataInSync = true;
    uint32_t guildTopValue = 0;
    std::vector<void (*)()> downloadCallbacks;  // held until EndDownloads
    bool loadingScreen = false;

private:
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; text && *text; ++text)
            out += *text < 0x80 ? char(*text) : '?';
        return "\"" + out + "\"";
    }
    static std::string Words(const uint8_t* bytes, unsigned count) {
        std::ostringstream out;
        for (unsigned i = 0; i < count; ++i) {
            uint32_t word;
            memcpy(&word, bytes + 4 * i, 4);
            out << (i ? "," : "") << word;
        }
        return out.str();
    }

    inline static CMissionHostFake* s_self = nullptr;
    MissionCliHost m_host{};
    MissionCliResetProc m_savedResets[MISSION_RESET_STEPS] = {};
    bool m_resetsJoined = false;
    bool m_guildRecorded = false;
};
