// The character client's world inside the controls' harness, for the
// windows that act on agents: the product's character and item clients on a
// scripted game connection, the recording agent view (whose agents and
// characters a test fills) and the mission fake, made current on the
// harness's game thread for each step. Player 7's character is agent 5 and
// the controlled one; the map is a game map; the walk controller drives
// player 7 on an open map (its camera and timers scripted). Ctrl is the party
// callout modifier (HoldCallout).
#pragma once

#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGmAgentWorldChars : public CCharCliItemFixture {
public:
    void Up() {
        SetUp();
    }
    void Down() {
        TearDown();
    }
    void TestBody() override {}
    PropContext* Props() const {
        return m_props;
    }
    using CCharCliFixture::CreateChar;
    using CCharCliFixture::CreateControlled;
    using CCharCliFixture::Send;
    using CCharCliFixture::Sent;
    using CCharCliFixture::SentText;
    CMissionFake& Mission() {
        return m_mission;
    }
    CAvCallLog& Av() {
        return m_av;
    }
};

class CGmAgentWorld : public CCtlHarness {
protected:
    static constexpr uint32_t kPlayerAgent = 5;
    static constexpr uint64_t kStartTime = 130000000000000000ull;

    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] {
            m_world = std::make_unique<CGmAgentWorldChars>();
            m_world->Up();
            TimeStart(kStartTime, 0);
            m_world->Mission().playerId = 7;
            m_world->Mission().map = MISSION_MAP_GAME;
            MapSetCurrent(&m_map);
            EXPECT_NE(m_world->CreateControlled(), nullptr);
            m_world->Send({89, {7u, kPlayerAgent, 0u, 0u, 0u, 0u, std::u16string(u"Me")}});
            m_world->Sent();
            AddChar(kPlayerAgent, 1, 7);
            GmWalkRestoreForTest();
            m_walk = GmWalkGetDefaultServices();
            m_walk.camSetMode = [](uint32_t, uint32_t) {};
            m_walk.camGetLook = [] { return Coord3f{1.0f, 0.0f, 0.5f}; };
            m_walk.camIsFreeLook = [] { return false; };
            m_walk.camSetStick = [](const Coord2f&) {};
            m_walk.camClearTurnInput = [] {};
            m_walk.avIsPresent = [](uint32_t agent) { return AgentIsValid(agent); };
            m_walk.avSetWalkDirection = [](const Coord2f&) {};
            m_walk.avShowTargetCursor = [](const AgentPoint&) {};
            m_walk.timerAdd = [](float, uint32_t) {};
            m_walk.timerRemove = [](uint32_t) {};
            GmWalkSetServices(&m_walk);
            GmWalkSetPlayer(7);
            m_savedKeys.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            std::vector<uint32_t> table = m_savedKeys;
            table[OS_KEY_CTRL] = GM_CHAT_KEY_CALLOUT;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
    }
    void TearDown() override {
        KeyUp(OS_KEY_CTRL);
        Settle();
        InWorld([this] {
            for (FrameId frame : m_frames)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
            FrameSetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            GmWalkRestoreForTest();
            GmWalkSetServices(nullptr);
            MapSetCurrent(nullptr);
            m_world->Down();
            m_world.reset();
        });
        CCtlHarness::TearDown();
    }
    // A step on the game thread in the character client's world.
    void InWorld(const std::function<void()>& step) {
        Run([&] {
            PropContextSet(m_world->Props());
            step();
        });
    }
    // An agent view for the agent: a character (with the allegiance and
    // player) or an agent of another kind.
    void AddChar(uint32_t agent, uint32_t allegiance, uint32_t player = 0) {
        CAvCallLog& av = m_world->Av();
        av.agents[agent] = CAvCallLog::Agent{};
        av.characters[agent] = CAvCallLog::Character{player, 0};
        av.characters[agent].allegiance = allegiance;
    }
    void AddOther(uint32_t agent, uint32_t kind) {
        CAvCallLog::Agent other{};
        other.type = kind;
        m_world->Av().agents[agent] = other;
    }
    CAvCallLog& Av() {
        return m_world->Av();
    }
    // The client's messages since the last take ("msg 51 { 9 }").
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        InWorld([&] { out = m_world->SentText(); });
        return out;
    }
    void HoldCallout(bool held) {
        if (held)
            KeyDown(OS_KEY_CTRL);
        else
            KeyUp(OS_KEY_CTRL);
        Settle();
    }
    FrameId Make(FrameId parent, uint32_t styles, uint32_t code, FrameProcFn proc, uintptr_t param,
                 float width, float height, const char16_t* name = nullptr) {
        FrameId id = 0;
        InWorld([&] {
            id = FrameCreate(parent ? parent : FrameRootId(), styles, code, proc, param, name);
            const float offset[2] = {10, 10}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        if (!parent)
            m_frames.push_back(id);
        return id;
    }

    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}};
    std::unique_ptr<CGmAgentWorldChars> m_world;
    GmWalkServices m_walk{};
    std::vector<uint32_t> m_savedKeys;
    std::vector<FrameId> m_frames;
};
