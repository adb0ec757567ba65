// Helpers of the game protocol tests: protocol 0 registered once with every
// game module's stubs, the test peer's tables read from the same generated
// tables, a keyed connection fed by the peer's session, and values for any
// definition (largest in range) with their record form read back.
#pragma once

#include "Base/Rtl/LogThrottle.h"
#include "Net/Msg/Msg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Cinematic/Cinematic.h"
#include "Vh/Gadget/Gadget.h"
#include "tests/TestUtil/GameMsg/ChannelCheck.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/GameMsg/RecordingClients.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Registers the game protocol's tables unless they are registered already
// (see ChannelCheck.h); the cinematic and gadget handlers live in the
// protocol's own table and survive a registration that went away.
inline void GameMsgRegisterOnce() {
    CharMsgRegisterOnce();
    static const bool installed = [] {
        CineMsgInstall();
        GadgetMsgInstall();
        return true;
    }();
    (void)installed;
}

inline const CNetPeerTables& GameMsgPeerTables() {
    static const std::vector<MsgRecvDef> recv = [] {
        std::vector<MsgRecvDef> all;
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.recv, m.recv + m.recvCount);
        return all;
    }();
    static const std::vector<MsgSendDef> send = [] {
        std::vector<MsgSendDef> all;
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.send, m.send + m.sendCount);
        return all;
    }();
    static const CNetPeerTables tables(CHAR_MSG_PROTOCOL, recv.data(), unsigned(recv.size()),
                                       send.data(), unsigned(send.size()));
    return tables;
}

// Largest in-range values of a definition; a group repeats `items` times
// (its maximum when items is -1).
inline NetPeerValues GameMsgValues(const uint32_t* words, uint32_t count, int items = -1) {
    NetPeerValues values;
    uint32_t seed = 0x11;
    auto next = [&seed] { return seed = seed * 0x01000193u + 0x9e3779b9u; };
    auto field = [&](uint32_t word, uint32_t following) {
        const uint32_t n = MSG_FIELD_COUNT_GET(word);
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_DWORD:
                values.push_back(next());
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                values.push_back(n == 4 ? next() : next() & ((1u << (8 * n)) - 1));
                break;
            case MSG_FIELD_VECTOR1:
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3: {
                std::vector<uint32_t> w;
                for (unsigned k = 0; k < MSG_FIELD_TYPE_GET(word); ++k)
                    w.push_back(next());
                values.push_back(w);
                break;
            }
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT: {
                std::string b;
                for (uint32_t k = 0; k < n; ++k)
                    b.push_back(char(next()));
                values.push_back(b);
                break;
            }
            case MSG_FIELD_STRING: {
                std::u16string t;
                for (uint32_t k = 0; k + 1 < n; ++k)
                    t.push_back(char16_t(u'a' + next() % 26));
                values.push_back(t);
                break;
            }
            case MSG_FIELD_VAR_COUNT: {
                std::string b;
                const uint32_t bytes = n << MSG_FIELD_INDEX_GET(word);
                for (uint32_t k = 0; k < bytes; ++k)
                    b.push_back(char(next()));
                values.push_back(b);
                (void)following;
                break;
            }
            default:
                break;
        }
    };
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t word = words[i];
        if (MSG_FIELD_TYPE_GET(word) == MSG_FIELD_VAR_COUNT) {
            field(word, words[i + 1]);
            ++i;
        } else if (MSG_FIELD_TYPE_GET(word) == MSG_FIELD_STRUCT) {
            const uint32_t n = items < 0 ? MSG_FIELD_COUNT_GET(word) : uint32_t(items);
            values.push_back(n);
            for (uint32_t k = 0; k < n; ++k) {
                for (uint32_t g = i + 1; g < count; ++g) {
                    field(words[g], g + 1 < count ? words[g + 1] : 0);
                    if (MSG_FIELD_TYPE_GET(words[g]) == MSG_FIELD_VAR_COUNT)
                        ++g;
                }
            }
            break;
        } else {
            field(word, 0);
        }
    }
    return values;
}

// Values read back from a received record by its definition.
inline NetPeerValues GameMsgRecordValues(const uint32_t* words, uint32_t count,
                                         const std::string& record) {
    NetPeerValues values;
    size_t at = 4;
    auto u32 = [&] {
        uint32_t v = 0;
        memcpy(&v, record.data() + at, 4);
        at += 4;
        return v;
    };
    uint32_t itemsLeft = 0;
    uint32_t groupStart = 0;
    for (uint32_t i = 1;; ++i) {
        if (i == count) {
            if (!itemsLeft)
                break;
            --itemsLeft;
            i = groupStart;
        }
        const uint32_t word = words[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(word);
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_VECTOR1:
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3: {
                std::vector<uint32_t> w;
                for (unsigned k = 0; k < MSG_FIELD_TYPE_GET(word); ++k)
                    w.push_back(u32());
                values.push_back(w);
                break;
            }
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                values.push_back(record.substr(at, n));
                at += n;
                break;
            case MSG_FIELD_STRING: {
                std::u16string t(n, u'\0');
                memcpy(t.data(), record.data() + at, 2 * n);
                values.push_back(t.substr(0, t.find(u'\0')));
                at += 2 * n;
                break;
            }
            case MSG_FIELD_VAR_COUNT: {
                const uint32_t used = u32() << MSG_FIELD_INDEX_GET(word);
                values.push_back(record.substr(at, used));
                at += n << MSG_FIELD_INDEX_GET(word);
                ++i;
                break;
            }
            case MSG_FIELD_STRUCT: {
                const uint32_t items = u32();
                values.push_back(items);
                if (!items)
                    return values;
                itemsLeft = items - 1;
                groupStart = i + 1;
                break;
            }
            default:
                values.push_back(u32());
                break;
        }
    }
    return values;
}

// A keyed game connection whose server side is the peer's session
// (tests/TestUtil/GameMsg/GameConn.h), with protocol 0 registered and the
// recording game clients installed.
class CGameConnFixture : public ::testing::Test, protected CGameConn {
protected:
    void SetUp() override {
        // Throttled lines of earlier tests (or runs) must not hide this one's.
        LogThrottleClear();
        Register();
        GadgetMsgReset();
        Open();
    }
    // Protocol 0 as the test needs it, and the peer's view of it.
    virtual void Register() {
        GameMsgRegisterOnce();
    }
    virtual const CNetPeerTables& PeerTables() {
        return GameMsgPeerTables();
    }
    void TearDown() override {
        Close();
    }
    void Open() {
        CGameConn::Open(PeerTables());
    }

    CRecordingGameClients m_clients;
};
