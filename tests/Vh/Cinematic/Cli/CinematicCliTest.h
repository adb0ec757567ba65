// The cinematic client's test fixture: a property context of its own (the
// client's context and agent worlds), the game connection whose server side
// is the scripted peer's session, and the recording sound output, map world,
// agent view and interface. Every call those see, the log and the download
// pauses go into one trace, in that order per step.
#pragma once

#include "Vh/Cinematic/Cli/CinematicCli.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Cinematic/CineScriptBuilder.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapWorldLog.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs the cinematic client against recording doubles and turns what happens into strings that
// tests can compare. A test feeds messages through Recv, SendScript or DefineCharacter, advances
// time with Frame, then collects the effects with Calls or one of its filters. Interface messages
// arrive through TraceUi and download pauses through a static list. Collecting empties the
// recorders, so each call reports only what happened since the one before.
class CinematicCliTest : public ::testing::Test {
protected:
    static constexpr uint32_t AGENT = 11;  // character token 1's agent
    // Base for speaker name texts. DefineCharacter adds the token, so token 1 is named by text
    // 5002 and expected strings must use the same sum.
    static constexpr uint32_t SPEAKER_TEXT = 5001;

    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        // The new context has to be current before the client is installed, and it stays current
        // until the client is uninstalled in TearDown.
        PropContextSet(m_props);
        GameMsgRegisterOnce();
        CinematicCliInstall();
        // The list is static and outlives the fixture object, so entries left by an earlier test
        // would otherwise show up in this one.
        s_pauses.clear();
        // The lambda captures nothing and so cannot reach the fixture; that is why it writes to a
        // static list.
        CinematicCliSetDownloadPauseProc(
            [](bool paused) { s_pauses.push_back(paused ? "pause" : "resume"); });
        m_conn.Open(GameMsgPeerTables());
        PostProcReset();
        const float position[3] = {1100, 2000, 300};
        const float target[3] = {1000, 2000, 0};
        m_ui.SetCameraView(position, target, 0.9f);
        // Registered with this as the user pointer; TearDown must pass the same pair to take it
        // off again before the fixture dies.
        FrameBroadcastRegister(TraceUi, this);
        m_av.agents[AGENT] = {{500, 600, 20}, 120};
    }
    void TearDown() override {
        // The trace goes first, so broadcasts sent while the rest shuts down no longer reach the
        // fixture. The client is then uninstalled while its context is still current, and the
        // context is detached before it is destroyed.
        FrameBroadcastUnregister(TraceUi, this);
        m_conn.Close();
        CinematicCliUninstall();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CinematicCliSetDownloadPauseProc(nullptr);
        TextRecycleScratch();
    }

    // A failed ASSERT returns from Recv alone, so the calling test carries on after the failure is
    // recorded.
    void Recv(uint32_t id, const NetPeerValues& values = {}) {
        ASSERT_EQ(m_conn.Deliver(id, values), 1u)
            << "message " << id << " must keep the connection";
    }
    // The script in 260 chunks of at most 1024 bytes, then the empty one.
    void SendScript(const std::string& blob) {
        // A blob of 2500 bytes goes out as 1024, 1024 and 452. One of exactly 2048 gives two full
        // chunks, and an empty blob sends no data chunk at all; the closing empty message follows
        // in each case.
        for (size_t at = 0; at < blob.size(); at += 1024)
            Recv(260, {blob.substr(at, 1024)});
        Recv(260, {std::string()});
    }
    // A character token whose name is a coded text.
    void DefineCharacter(uint32_t token, uint32_t agent) {
        Recv(258, {token, agent, CodedWords(TextEncodeId(SPEAKER_TEXT + token))});
    }
    static std::u16string Coded(uint32_t id) {
        return CodedWords(TextEncodeId(id));
    }

    // One frame as text: time step, camera in hex floats, result flags.
    std::string Frame(float seconds, CinematicCamera* out = nullptr) {
        CinematicCamera c = {};
        // The camera is zeroed beforehand, so a field the update leaves alone prints as zero
        // instead of stack garbage.
        CinematicCliUpdate(seconds, &c);
        if (out)
            *out = c;
        char line[256];
        // Hex floats show the exact value, so comparing two frame strings catches differences in
        // the last bit that decimal rounding would hide.
        snprintf(line, sizeof(line), "frame %a: pos %a %a %a look %a %a %a fov %a flags %x",
                 double(seconds), double(c.position[0]), double(c.position[1]),
                 double(c.position[2]), double(c.lookAt[0]), double(c.lookAt[1]),
                 double(c.lookAt[2]), double(c.fov), c.flags);
        return line;
    }

    // Everything the doubles saw since the last call, prefixed by who saw it.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const std::string& s : m_snd.Take())
            out.push_back("snd " + s);
        for (const std::string& s : m_map.Take())
            out.push_back("map " + s);
        for (const std::string& s : m_av.Take())
            out.push_back("av " + s);
        for (const std::string& s : m_uiTrace)
            out.push_back("ui " + s);
        m_uiTrace.clear();
        // Drained and thrown away, because the "ui" lines come from TraceUi's own trace.
        m_ui.TakeText();
        // Each UTF-16 unit is narrowed to one char, so expected log lines should be plain ASCII.
        for (const std::u16string& s : m_log.DrainText())
            out.push_back("log " + std::string(s.begin(), s.end()));
        for (const std::string& s : s_pauses)
            out.push_back("download " + s);
        s_pauses.clear();
        return out;
    }
    // Only the calls of one kind ("log ", "ui ", ...) since the last call,
    // without the prefix (the other calls are dropped).
    std::vector<std::string> Only(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& s : Calls())
            if (s.rfind(prefix, 0) == 0)
                out.push_back(s.substr(prefix.size()));
        return out;
    }
    std::vector<std::string> LogLines() {
        return Only("log ");
    }
    std::vector<std::string> UiLines() {
        return Only("ui ");
    }

    // Formats the payload during the broadcast, so the trace holds text and no pointers into the
    // sender's data. Each line starts with the message number relative to FRAME_MSG_GAME, in hex.
    static void TraceUi(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<CinematicCliTest*>(user);
        // Unsigned, so a message below FRAME_MSG_GAME wraps to a large number; with no case of its
        // own it is traced by number alone.
        const uint32_t n = msgId - FRAME_MSG_GAME;
        char line[512];
        const void* p = reinterpret_cast<const void*>(p1);
        switch (n) {
            case CINE_UI_EFFECT_SCALE: {
                auto* r = static_cast<const CineUiEffectScale*>(p);
                snprintf(line, sizeof(line), "0x%x %a %a", n, double(r->amount),
                         double(r->seconds));
                break;
            }
            case CINE_UI_EFFECT_CHANNEL: {
                auto* r = static_cast<const CineUiEffectChannel*>(p);
                snprintf(line, sizeof(line), "0x%x %u %a %a", n, r->channel, double(r->amount),
                         double(r->seconds));
                break;
            }
            case CINE_UI_SERVER_VALUES: {
                auto* r = static_cast<const CineUiServerValues*>(p);
                snprintf(line, sizeof(line), "0x%x %u %u", n, r->first, r->second);
                break;
            }
            // Here p1 is the value itself, not a pointer to a record, so it must not be
            // dereferenced.
            case CINE_UI_STARTED:
                snprintf(line, sizeof(line), "0x%x %u", n, unsigned(p1));
                break;
            case CINE_UI_LINE: {
                auto* r = static_cast<const CineUiLine*>(p);
                // The decoded text is a temporary that lives until the snprintf call ends, which
                // is long enough for c_str().
                snprintf(line, sizeof(line), "0x%x %s %u", n, CodedToText(r->text).c_str(), r->ms);
                break;
            }
            case CINE_UI_TEXT_PAIR: {
                auto* r = static_cast<const CineUiTextPair*>(p);
                snprintf(line, sizeof(line), "0x%x %s %s %u", n, CodedToText(r->first).c_str(),
                         CodedToText(r->second).c_str(), r->value);
                break;
            }
            case CINE_UI_SCREEN_FADE_IN:
                snprintf(line, sizeof(line), "0x%x %a", n,
                         double(static_cast<const CineUiFadeIn*>(p)->seconds));
                break;
            case CINE_UI_SCREEN_FADE_OUT: {
                auto* r = static_cast<const CineUiFadeOut*>(p);
                snprintf(line, sizeof(line), "0x%x %a 0x%08x %u", n, double(r->seconds), r->argb,
                         r->mode);
                break;
            }
            default:
                // Messages without a case still leave a line, so an unexpected one shows up in the
                // comparison instead of passing unseen.
                snprintf(line, sizeof(line), "0x%x", n);
                break;
        }
        self->m_uiTrace.push_back(line);
    }

    // Inline, so that this header can define it and several test sources can include it while
    // sharing one list.
    inline static std::vector<std::string> s_pauses;
    CSndCallLog m_snd;
    CMapWorldLog m_map;
    CAvCallLog m_av;
    CBroadcastRecorder m_ui;
    CLogCapture m_log;
    CGameConn m_conn;
    std::vector<std::string> m_uiTrace;
    // Owned by the fixture: created in SetUp and destroyed in TearDown.
    PropContext* m_props = nullptr;
};
