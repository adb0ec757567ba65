// The vendor pages' tests in the frame harness with the product's clients
// behind them: the character client's world with its scripted game
// connection on the harness's game thread, in a property context of its
// own (a controlled character, agent 5, that may buy and sell), the item
// client fed through the same connection (the player's inventory 1), the
// preferences from an empty store, the sounds recorded, and a parent frame
// that records the notifications of the page under test.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CVnMerchantWorld : public CCharCliFixture {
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
    using CCharCliFixture::CreateControlled;
    // The mission client's player id, which names the controlled agent.
    void SetMissionPlayer(uint32_t playerId) {
        m_mission.playerId = playerId;
    }
    // The mission client's map kind (MISSION_MAP_OUTPOST, MISSION_MAP_GAME).
    void SetMissionMap(uint32_t map) {
        m_mission.map = map;
    }
    using CCharCliFixture::Deliver;
    using CCharCliFixture::Sent;
};

class CVnMerchantFixture : public CFrameHarness {
protected:
    static constexpr uint32_t INVENTORY = 1;

    // The notifications the parent heard: (id, p1).
    static std::vector<std::pair<uint32_t, uintptr_t>>& Notes() {
        static std::vector<std::pair<uint32_t, uintptr_t>> notes;
        return notes;
    }
    static uint32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId >= FRAME_NOTIFY_EX)
                Notes().emplace_back(notify->notifyId, notify->notifyData);
            return 0;
        }
        return FrameDefProc(hdr, p1, p2);
    }
    // The chat lines the pages wrote: "channel: coded text readably".
    static std::vector<std::string>& ChatLines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static uint32_t ChatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId == FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT && p1) {
            const auto* line = reinterpret_cast<const CommUiChannelText*>(p1);
            ChatLines().push_back(std::to_string(line->channel) + ": " + CodedToText(line->text));
            return 0;
        }
        return FrameDefProc(hdr, p1, p2);
    }

    void SetUp() override {
        CFrameHarness::SetUp();
        Notes().clear();
        ChatLines().clear();
        TestFont();
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-vendor-pages/Prefs.ini");
            PrefStartup();
            m_world = std::make_unique<CVnMerchantWorld>();
            m_world->Up();
            // The world's own clock, for the harness answers from the
            // current context's.
            TimeStart(130000000000000000ull, 0);
            EXPECT_NE(m_world->CreateControlled(), nullptr);
            ItemCliInstall();
            ItemCliReset();
            m_sounds = std::make_unique<CSndCallLog>();
            Send(324, {INVENTORY, 0u});
            m_parent = FrameCreate(FrameRootId(), 0, 5, ParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_chat = FrameCreate(FrameRootId(), 0, 6, ChatProc, 0, u"Chat");
            FrameRegisterMsg(m_chat, FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT);
        });
    }
    void TearDown() override {
        InWorld([&] {
            FrameDestroy(m_parent);
            FrameDestroy(m_chat);
            if (m_guilds) {
                GuildCliShutdown();
                GuildCliUninstall();
            }
            m_sounds.reset();
            ItemCliReset();
            ItemCliUninstall();
            m_world->Down();
            m_world.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
    }
    // A step on the game thread in the character client's world.
    void InWorld(const std::function<void()>& step) {
        Run([&] {
            PropContextSet(m_world->Props());
            step();
        });
    }
    // A server message (inside InWorld or SetUp).
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_world->Deliver(id, values), 1u) << id;
    }
    // An item with details (inside InWorld); name: coded words or empty.
    void Item(uint32_t id, uint32_t type, uint32_t flags, uint32_t value, uint32_t quantity = 1,
              const std::u16string& name = {}) {
        Send(350, {id, 7000 + id, type, 0u, 0u, 0u, 0u, flags, value});
        Send(352, {id, 0u, quantity, name, 0u});
    }
    // A bag of the player's inventory (inside InWorld).
    void Bag(uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size, uint32_t bagItem = 0) {
        Send(319, {INVENTORY, type, bagSlot, bagId, size, bagItem});
    }
    // The server puts an item into a bag's slot (inside InWorld).
    void Place(uint32_t item, uint32_t bagId, uint32_t slot) {
        Send(318, {INVENTORY, item, bagId, slot});
    }
    // A server message on its own step.
    void ServerSends(uint32_t id, const NetPeerValues& values) {
        InWorld([&] { Send(id, values); });
    }
    // The controlled character as the game names it (player 7 of agent 5),
    // for the code that asks for the controlled agent.
    void NamePlayer() {
        InWorld([&] {
            m_world->SetMissionPlayer(7);
            Send(89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Me")});
        });
    }
    // A trader's price list or estimates: the two value lists, then
    // message 134 with the service.
    void TraderPrices(uint32_t service, const std::vector<uint32_t>& ids,
                      const std::vector<uint32_t>& prices) {
        InWorld([&] {
            Send(132, {NetPeerWordArray(ids)});
            Send(216, {NetPeerWordArray(prices)});
            Send(134, {service});
        });
    }
    // The guild client on the same connection (messages 278-308), for the
    // pages that ask about the player's guild.
    void GuildsUp() {
        InWorld([&] { GuildCliInstall(); });
        m_guilds = true;
    }
    // The player joins guild id as the server tells it: its description
    // (288), then the membership (280) with rank 1.
    void JoinGuild(uint32_t id, const std::u16string& name) {
        const std::string key(GUILD_KEY_BYTES, char(id));
        InWorld([&] {
            Send(288, {id, key, name, std::u16string(u"TAG"), 1u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 1u,
                       100u, 0u});
            Send(280, {id, key, 1u});
        });
    }
    // A guild as the server describes it (288) and the player's membership
    // in it (280) with a rank: its level (a tabard from 20 on), tabard
    // words, side and faction total.
    struct GuildRecord {
        uint32_t id = 7;
        std::u16string name = u"Seven Stars";
        uint32_t level = 1;
        std::vector<uint32_t> tabard = std::vector<uint32_t>(GUILD_EMBLEM_VALUES, 0u);
        uint32_t side = 0;
        uint32_t total = 100;
        uint32_t rank = 1;
    };
    void DescribeGuild(const GuildRecord& guild) {
        const std::string key(GUILD_KEY_BYTES, char(guild.id));
        NetPeerValues values{guild.id, key, guild.name, std::u16string(u"TAG"), guild.level};
        for (uint32_t k = 0; k < GUILD_EMBLEM_VALUES; ++k)
            values.push_back(k < guild.tabard.size() ? guild.tabard[k] : 0u);
        values.push_back(guild.side);
        values.push_back(guild.total);
        values.push_back(0u);
        InWorld([&] { Send(288, values); });
    }
    void JoinGuild(const GuildRecord& guild) {
        DescribeGuild(guild);
        const std::string key(GUILD_KEY_BYTES, char(guild.id));
        InWorld([&] { Send(280, {guild.id, key, guild.rank}); });
    }
    // The character's statistics (233), the first report taken silently.
    void Stats(std::vector<uint32_t> values) {
        values.resize(15);
        InWorld([&] { Send(233, NetPeerValues(values.begin(), values.end())); });
    }
    void LeaveGuild() {
        ServerSends(281, {});
    }
    void Gold(uint32_t add) {
        InWorld([&] { Send(320, {INVENTORY, add}); });
    }
    // What the client sent since the last look.
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        InWorld([&] { sent = m_world->Sent(); });
        return sent;
    }
    // The sounds played since the last look, as "Play #file".
    std::vector<std::string> Plays() {
        std::vector<std::string> out;
        InWorld([&] {
            for (std::string& line : m_sounds->Take())
                if (line.rfind("Play", 0) == 0)
                    out.push_back(line.substr(0, line.find(" flags")));
        });
        return out;
    }

    std::unique_ptr<CVnMerchantWorld> m_world;
    std::unique_ptr<CSndCallLog> m_sounds;
    FrameId m_parent = 0;
    FrameId m_chat = 0;
    bool m_guilds = false;
};
