// The party client for the party windows' tests, fed as the server feeds
// it: a fresh party client context installed on a game connection with the
// scripted peer's tables; Send delivers one server message, Build makes a
// party of players (434 makes it the own party), Sent reads back what the
// client sent. Construct and use it on the game thread (inside Run); the
// destructor uninstalls the client and drops its context.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class CGmPartyFeed {
public:
    CGmPartyFeed() {
        GameMsgRegisterOnce();
        Fresh();
        m_conn.Open(GameMsgPeerTables());
        PartyCliInstall();
    }
    ~CGmPartyFeed() {
        PartyCliUninstall();
        m_conn.Close();
        Fresh();
    }
    CGmPartyFeed(const CGmPartyFeed&) = delete;
    CGmPartyFeed& operator=(const CGmPartyFeed&) = delete;

    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    // Party partyId of the players, in order; own: made the own party (the
    // local player leading when leader).
    void Build(uint32_t partyId, const std::vector<uint32_t>& players, bool own = false,
               bool leader = true) {
        Send(466, {partyId});
        for (uint32_t player : players)
            Send(459, {partyId, player, 1u});
        Send(467, {partyId});
        if (own)
            Send(434, {partyId, leader ? 1u : 0u});
    }
    // The ids of the messages the client sent since the last look.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : m_conn.Sent())
            ids.push_back(msg.id);
        return ids;
    }
    std::vector<NetPeerMsg> Sent() {
        return m_conn.Sent();
    }

private:
    static void Fresh() {
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
    }

    CGameConn m_conn;
};
