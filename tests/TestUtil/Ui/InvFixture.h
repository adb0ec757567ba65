// The inventory windows' tests in the frame harness over the vendor pages'
// world (VnMerchantFixture.h: the character client with a controlled
// character, agent 5, the item client fed through the scripted game
// connection, sounds recorded): a player's inventory with a 20-slot
// backpack at bag slot 0 and a 5-slot pouch at bag slot 4, the worn pieces'
// bag, and a host frame that keeps every notification of its children as
// text ("11 {item split}", "12 item", ...). The inventory's requests to the
// game view are recorded by a broadcast recorder as "0x1ab {w0 w1 w2 w3}".
// Heroes made active by a test are cleared at its end.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

template <unsigned N>
struct InvWords {
    uint32_t w[N];
};
template <unsigned N>
std::ostream& operator<<(std::ostream& out, const InvWords<N>& words) {
    out << "{";
    for (unsigned i = 0; i < N; ++i)
        out << (i ? " " : "") << std::dec << words.w[i];
    return out << "}";
}

class CInvFixture : public CVnMerchantFixture {
protected:
    // Bags and the items in them (bag ids and item ids).
    static constexpr uint32_t BACKPACK = 10, POUCH = 14, WORN = 20;
    static constexpr uint32_t BACKPACK_ITEM = 50, POUCH_ITEM = 54;
    static constexpr uint32_t BACKPACK_SLOTS = 20, POUCH_SLOTS = 5;
    static constexpr uint32_t SWORD = 5;       // type 2 (hand slot, mask 0x1), backpack slot 0
    static constexpr uint32_t STACK = 6;       // type 11, 2 of them, slot 1
    static constexpr uint32_t SINGLE = 7;      // type 11, 1, slot 2
    static constexpr uint32_t DYE = 8;         // type 10, usable, slot 3
    static constexpr uint32_t KIT = 9;         // type 29, tool kind 7, usable, slot 4
    static constexpr uint32_t LOOSE_BAG = 11;  // type 3 with no bag, slot 5
    static constexpr uint32_t BOOTS = 12;      // type 4 (mask 0x20), slot 6
    static constexpr uint32_t POTION = 13;     // type 2, usable and equippable, slot 7
    static constexpr uint32_t USABLE = 0x1000000;

    void SetUp() override {
        CVnMerchantFixture::SetUp();
        // Item pictures read their art from the default archive.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        HostLines().clear();
        NamePlayer();
        InWorld([&] {
            Item(BACKPACK_ITEM, ITEM_TYPE_BAG, 0, 0);
            Item(POUCH_ITEM, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, BACKPACK, BACKPACK_SLOTS, BACKPACK_ITEM);
            Bag(ITEM_BAG_TYPE_BASIC, 4, POUCH, POUCH_SLOTS, POUCH_ITEM);
            Bag(ITEM_BAG_TYPE_EQUIPPED, 0, WORN, ITEM_EQUIP_SLOTS);
            Item(SWORD, 2, 0, 0);
            Item(STACK, 11, 0, 0, 2);
            Item(SINGLE, 11, 0, 0, 1);
            Item(DYE, 10, USABLE, 0);
            Tool(KIT, 7);
            Item(LOOSE_BAG, ITEM_TYPE_BAG, 0, 0);
            Item(BOOTS, 4, 0, 0);
            Item(POTION, 2, USABLE, 0);
            uint32_t slot = 0;
            for (uint32_t item : {SWORD, STACK, SINGLE, DYE, KIT, LOOSE_BAG, BOOTS, POTION})
                Place(item, BACKPACK, slot++);
            m_host = FrameCreate(m_parent, 0, 20, HostProc, 0, u"InvHost");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_host, offset, size);
            m_ui = std::make_unique<CBroadcastRecorder>();
            for (uint32_t n : {0x1a6u})
                m_ui->Typed<InvWords<1>>(n);
            for (uint32_t n : {0x19au, 0x102u, 0x1aau, 0x1adu})
                m_ui->Typed<InvWords<2>>(n);
            for (uint32_t n : {0x1abu, 0x1b1u})
                m_ui->Typed<InvWords<4>>(n);
        });
        Sent();
        Plays();
    }
    void TearDown() override {
        InWorld([&] {
            m_ui.reset();
            CharClient::CharCliGetContext()->heroes.Clear();
        });
        CVnMerchantFixture::TearDown();
        m_archive.reset();
    }

    // A tool item of the kind (modifier 606), usable.
    void Tool(uint32_t id, uint32_t kind) {
        Send(350, {id, 7000 + id, 29u, 0u, 0u, 0u, 0u, USABLE, 0u});
        Send(352, {id, 0u, 1u, std::u16string(), 1u, (606u << 20) | (kind << 8)});
    }

    // A hero of the player's pool active on an agent with its own inventory
    // (inside InWorld); the fixture's teardown clears the heroes.
    static void ActivateHero(uint32_t hero, uint32_t agent, uint32_t inventory) {
        CharMsgArg args[14] = {};
        args[0] = CharMsgArg::Value(hero);
        args[1] = CharMsgArg::Value(20);
        CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
        CharClient::CharCliGetContext()->heroes.Activate(hero, agent, inventory, 0);
    }

    // The host's notifications since the last look.
    static std::vector<std::string>& HostLines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string> TakeHost() {
        return std::exchange(HostLines(), {});
    }
    static uint32_t HostProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return FrameDefProc(hdr, p1, p2);
        const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify.notifyId < FRAME_NOTIFY_EX)
            return 0;
        std::string line = std::to_string(notify.notifyId);
        switch (notify.notifyId) {
            case INV_SLOT_NOTIFY_STORE: {
                // (The window's notify 11, PvP item creation, has no record.)
                if (const auto* store = reinterpret_cast<const InvSlotStore*>(notify.notifyData))
                    line += " {" + std::to_string(store->itemId) + " " +
                            std::to_string(store->split) + "}";
                break;
            }
            case INV_SLOT_NOTIFY_HOVER:
            case INV_SLOT_NOTIFY_EQUIP:
                line += " " + std::to_string(notify.notifyData);
                break;
            default:
                break;
        }
        HostLines().push_back(line);
        return 0;
    }

    // The inventory's requests since the last look (other broadcasts
    // dropped), e.g. "0x1ab {5 0 3 0}".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        InWorld([&] {
            for (const std::string& line : m_ui->TakeText())
                if (line.find('{') != std::string::npos)
                    out.push_back(line);
        });
        return out;
    }
    // The client's game messages since the last look, as "id v1 v2 ...".
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        for (const NetPeerMsg& msg : Sent())
            out.push_back(NetPeerDescribe(msg));
        return out;
    }
    // The pointer as the gamepad's cursor drives it, at a point of the host
    // (frame units, y up), inside the world's property context (the
    // harness's own pointer events run in the event context's).
    void Pointer(uint32_t msgId, float x, float y, bool doubleClick = false) {
        InWorld([&] {
            float extent[2] = {1, 1};
            FrameGetScreenExtent(extent);
            FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, msgId, x / extent[0], y / extent[1],
                              doubleClick);
        });
    }
    // A tick of the frame timers and drawing in the world's context.
    void WorldTick(uint32_t ms) {
        Settle();
        InWorld([ms] {
            uint32_t stop = 0;
            EventTickCheck check{};
            EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
            FrameOnTime(&time, &ms);
            EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
            FrameOnFrame(&frame, &ms);
        });
    }

    // A slot child of the host at (x, y) of 39 x 48 with flags, mask and item.
    FrameId Slot(uint32_t code, float x, float y, uint32_t flags, uint32_t mask, uint32_t item) {
        FrameId slot = 0;
        InWorld([&] {
            slot = FrameCreate(m_host, 0, code, InvSlotProc, 0, nullptr);
            const float offset[2] = {x, y}, size[2] = {39, 48};
            FrameSetRect(slot, offset, size);
            FrameSendMsg(slot, INV_SLOT_MSG_FLAGS, flags, 0);
            FrameSendMsg(slot, INV_SLOT_MSG_EQUIP_MASK, mask, 0);
            FrameSendMsg(slot, INV_SLOT_MSG_ITEM, item, 0);
        });
        return slot;
    }
    InvSlotState State(FrameId slot) {
        InvSlotState state{};
        InWorld([&] { EXPECT_TRUE(InvSlotGetState(slot, &state)); });
        return state;
    }

    FrameId m_host = 0;
    std::unique_ptr<CBroadcastRecorder> m_ui;
    std::unique_ptr<CUiModelArchive> m_archive;
};
