// The party windows' test fixture: the frame harness with the mission fake
// (the local player PT_LOCAL_PLAYER in an outpost), the party client fed as
// the server feeds it, the class flags of agents as the test sets them, and
// a recording parent ("List") that keeps the party notifications its child
// raises; a spy class that records the players a label is bound to and the
// slots hero sub-entries get.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtMinionRoster.h"
#include "Vh/Ui/Game/Party/PtUtil.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Ui/GmPartyFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

inline constexpr uint32_t PT_LOCAL_PLAYER = 11;
inline constexpr uint32_t PT_OWN_PARTY = 3;

struct PtNote {
    uint32_t notifyId;
    PartySelection selection;
    uint32_t agentId;
    bool heroFrameAlive;
};
inline std::vector<PtNote> s_ptNotes;
inline FrameId s_ptEntry = 0;

// The entries' list: records their selections and changes.
inline uint32_t PtTestListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return FrameDefProc(hdr, p1, p2);
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify->notifyId != PT_NOTIFY_SELECTION && notify->notifyId != PT_NOTIFY_CHANGED)
        return 0;  // the framework's own notices
    PtNote note{notify->notifyId, {}, 0, false};
    if (notify->notifyId == PT_NOTIFY_SELECTION && notify->notifyData) {
        note.selection = *reinterpret_cast<const PartySelection*>(notify->notifyData);
        uint32_t agent = 0;
        PtSplitWord(note.selection.id, nullptr, &agent);
        note.heroFrameAlive =
            s_ptEntry && FrameGetChild(s_ptEntry, PT_PLAYER_CHILD_HERO + agent) != 0;
    } else if (notify->notifyId == PT_NOTIFY_CHANGED) {
        note.agentId = uint32_t(notify->notifyData);
    }
    s_ptNotes.push_back(note);
    return 0;
}

// Pushed over a frame: records the players a label is bound to and the
// slots a hero sub-entry is given.
inline std::vector<uint32_t> s_ptLabelPlayers;
inline std::map<uint32_t, std::vector<uint32_t>> s_ptHeroSlots;
inline uint32_t PtTestSpyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == AGENT_LABEL_MSG_SET_PLAYER)
        s_ptLabelPlayers.push_back(uint32_t(p1));
    if (hdr->msgId == PT_HERO_MSG_SET_SLOT)
        s_ptHeroSlots[FrameGetChildCode(hdr->frameId) - PT_PLAYER_CHILD_HERO].push_back(
            uint32_t(p1));
    return FrameDefProc(hdr, p1, p2);
}

inline std::map<uint32_t, uint32_t> s_ptClassFlags;

class CPtFixture : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        s_ptNotes.clear();
        s_ptLabelPlayers.clear();
        s_ptHeroSlots.clear();
        s_ptClassFlags.clear();
        s_ptEntry = 0;
        Run([&] {
            LogThrottleClear();
            m_mission = std::make_unique<CMissionFake>();
            m_mission->playerId = PT_LOCAL_PLAYER;
            m_mission->map = MISSION_MAP_OUTPOST;
            m_feed = std::make_unique<CGmPartyFeed>();
            PtSetClassFlagsSource([](uint32_t agent) { return s_ptClassFlags[agent]; });
            m_list = FrameCreate(FrameRootId(), 0, 5, PtTestListProc, 0, u"List");
            const float offset[2] = {100, 100}, size[2] = {300, 400};
            FrameSetRect(m_list, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_list);
            PtSetClassFlagsSource(nullptr);
            CharClient::CharCliGetContext()->pets.Clear();
            m_feed.reset();
            m_mission.reset();
        });
        CFrameHarness::TearDown();
    }
    // A child of the list filling it.
    FrameId Make(FrameProcFn proc, uintptr_t param, uint32_t styles = 0) {
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(m_list, styles, 1, proc, param, u"Entry");
            const float offset[2] = {0, 0}, size[2] = {300, 400};
            FrameSetRect(frame, offset, size);
        });
        Settle();
        return frame;
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        Run([&] { m_feed->Send(id, values); });
        Settle();
    }
    // The player entry of the local player in the own party.
    FrameId MakeOwnPlayerEntry() {
        Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
        FrameId entry = 0;
        Run([&] {
            const PartyUiPlayer msg{0, PartyCliGetPlayer(0, 0)};
            entry =
                FrameCreate(m_list, 0, 1, PtPlayerProc, reinterpret_cast<uintptr_t>(&msg), nullptr);
            const float offset[2] = {0, 0}, size[2] = {300, 400};
            FrameSetRect(entry, offset, size);
        });
        s_ptEntry = entry;
        Settle();
        return entry;
    }
    void AddHero(FrameId entry, uint32_t agent, uint32_t heroId) {
        Send(450, {PT_OWN_PARTY, PT_LOCAL_PLAYER, agent, heroId, 0});
        Run([&] {
            if (const FrameId hero = FrameGetChild(entry, PT_PLAYER_CHILD_HERO + agent))
                FramePushClass(hero, PtTestSpyProc, 0);
        });
    }
    // The hero sub-entries from the top down.
    std::vector<uint32_t> HeroesTopDown(FrameId entry) {
        std::vector<std::pair<float, uint32_t>> tops;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(entry); child;
                 child = FrameGetNextSibling(child)) {
                const uint32_t code = FrameGetChildCode(child);
                if (code < PT_PLAYER_CHILD_HERO)
                    continue;
                float rect[4] = {};
                float client[4] = {}, clip[4] = {};
                FrameGetRects(child, rect, client, clip);
                tops.emplace_back(-rect[3], code - PT_PLAYER_CHILD_HERO);
            }
        });
        std::sort(tops.begin(), tops.end());
        std::vector<uint32_t> out;
        out.reserve(tops.size());
        for (const auto& [top, agent] : tops)
            out.push_back(agent);
        return out;
    }

    std::unique_ptr<CMissionFake> m_mission;
    std::unique_ptr<CGmPartyFeed> m_feed;
    FrameId m_list = 0;
};
