// The quest windows' test world: the product's character client with its
// scripted game connection, run on the frame harness's game thread in a
// property context of its own (so character-client and frame tests share
// one thread model in the binary). Steps run through InWorld.
#pragma once

#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Quest/QuestGroups.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQuestCharWorld : public CCharCliFixture {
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
    using CCharCliFixture::Send;
    using CCharCliFixture::Sent;
    CMissionFake& Mission() {
        return m_mission;
    }
};

class CQuestWorld : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-quest-world/Prefs.ini");
            PrefStartup();
            m_world = std::make_unique<CQuestCharWorld>();
            m_world->Up();
            // The world's own clock, for the preferences' save timer.
            TimeStart(130000000000000000ull, 0);
            m_world->Sent();
        });
    }
    void TearDown() override {
        InWorld([this] {
            m_world->Down();
            m_world.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
    }
    void InWorld(const std::function<void()>& step) {
        Run([&] {
            PropContextSet(m_world->Props());
            step();
        });
    }
    void Send(const NetPeerMsg& msg) {
        InWorld([&] { m_world->Send(msg); });
    }
    // The ids of the client's messages since the last look.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        InWorld([&] {
            for (const NetPeerMsg& msg : m_world->Sent())
                ids.push_back(msg.id);
        });
        return ids;
    }
    // A coded text of one string, as the server sends names and texts.
    static std::u16string Coded(uint32_t id) {
        return std::u16string(TextEncodeId(id));
    }

    std::unique_ptr<CQuestCharWorld> m_world;
};

inline bool operator==(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.challengeCode == b.challengeCode;
}
