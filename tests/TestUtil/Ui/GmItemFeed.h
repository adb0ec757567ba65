// Items for the game controls' tests, fed to the item client as the server
// sends them (messages 350 and 352 on a game connection with the scripted
// peer's tables): an item with its file, type, flags, quantity and coded
// base name. Construct and use it on the game thread (inside Run); the
// destructor empties the item client and uninstalls it.
#pragma once

#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class CGmItemFeed {
public:
    CGmItemFeed() {
        GameMsgRegisterOnce();
        m_conn.Open(GameMsgPeerTables());
        ItemCliInstall();
    }
    ~CGmItemFeed() {
        ItemCliReset();
        ItemCliUninstall();
        m_conn.Close();
    }
    CGmItemFeed(const CGmItemFeed&) = delete;
    CGmItemFeed& operator=(const CGmItemFeed&) = delete;

    // An item with details; name is a coded base name.
    void Add(uint32_t itemId, uint32_t fileId, uint32_t type, uint32_t flags, uint32_t quantity,
             const std::u16string& name) {
        EXPECT_EQ(m_conn.Deliver(350, {itemId, fileId, type, 0, 0, 0, 0, flags, 7}), 1u);
        EXPECT_EQ(m_conn.Deliver(352, {itemId, 0, quantity, name, 0}), 1u);
    }
    // The server changes the item's quantity (the item client broadcasts
    // the change).
    void SetQuantity(uint32_t itemId, uint32_t quantity) {
        EXPECT_EQ(m_conn.Deliver(313, {itemId, quantity}), 1u);
    }

    // Any other server message (inventories, bags, places).
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }

private:
    CGameConn m_conn;
};
