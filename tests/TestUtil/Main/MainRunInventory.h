// Test helper of the short recorded run: the inventory window. The game
// server gives the player's inventory a 20-slot backpack in bag slot 0 with
// a sword in its first slot; the window's key opens "Inventory" with the
// backpack (the stored bag's default), the sword is dragged to the second
// slot, and the server takes the move (message 114) and answers it.
//
// - MainRunInventoryBindKey: the account's key bindings with F bound to the
//   inventory's command (F is unbound by default and in no typed text).
// - MainRunInventoryScript: the server's inventory, bag and sword; then it
//   waits for the move, answers it (the sword taken out and put into slot
//   1) and holds.
// - MainRunInventorySlots: the two slots' centres, in window pixels, from
//   the bag view's last logged place.
// - MainRunExpectInventory: in the replay, the capture differs around the
//   bag's slots between the frame before the window showed and the frame
//   before it closed.
#pragma once

#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Main/MainRunSession.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr uint32_t kMainRunInventoryCommand = 139;  // the game view's "Inventory" toggle
constexpr uint32_t kMainRunInventoryOsKey = 'F';
constexpr uint32_t kMainRunInventoryId = 1;
constexpr uint32_t kMainRunInventoryBag = 10, kMainRunInventoryBagItem = 50;
constexpr uint32_t kMainRunInventorySword = 41;
constexpr uint32_t kMainRunInventoryMove = 114;  // the client's move {item, bag id, slot}
constexpr char kMainRunInventoryShown[] = "Inventory window: shown, bag slot 0 open";
constexpr char kMainRunInventoryClosed[] = "Inventory window: closed";
constexpr char kMainRunInventoryPlace[] = "Bag view: bag slot 0, slot 0 at ";

inline void MainRunInventoryBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunInventoryOsKey] = kMainRunInventoryCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunInventoryScript(CNetPeerScript& game) {
    const uint32_t inv = kMainRunInventoryId, bag = kMainRunInventoryBag,
                   bagItem = kMainRunInventoryBagItem, sword = kMainRunInventorySword;
    game.Send(324, {inv, 0u})
        .Send(350, {bagItem, 7000u + bagItem, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u})
        .Send(319, {inv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, bag, 20u, bagItem})
        .Send(350, {sword, 7000u + sword, 2u, 0u, 0u, 0u, 0u, 0u, 10u})
        .Send(352, {sword, 0u, 1u, std::u16string(), 0u})
        .Send(318, {inv, sword, bag, 0u})
        .SkipUntil(kMainRunInventoryMove)
        .Send(333, {inv, sword})
        .Send(318, {inv, sword, bag, 1u})
        .Hold();
}

// "x0,y0, slot 1 at x1,y1" after the mark of the log's last place line.
inline bool MainRunInventorySlots(const std::string& log, int from[2], int to[2]) {
    const size_t at = log.rfind(kMainRunInventoryPlace);
    if (at == std::string::npos)
        return false;
    const char* text = log.c_str() + at + sizeof(kMainRunInventoryPlace) - 1;
    char* end = nullptr;
    from[0] = int(std::strtol(text, &end, 10));
    from[1] = int(std::strtol(end + 1, &end, 10));
    const char* second = std::strstr(end, "at ");
    if (!second)
        return false;
    to[0] = int(std::strtol(second + 3, &end, 10));
    to[1] = int(std::strtol(end + 1, &end, 10));
    return true;
}

inline void MainRunExpectInventory(const fs::path& capture, const std::string& replayed) {
    const int before = MainRunFrameBefore(replayed, kMainRunInventoryShown);
    const int open = MainRunFrameBefore(replayed, kMainRunInventoryClosed);
    ASSERT_GT(before, 0) << replayed;
    ASSERT_GT(open, before + 1) << replayed;
    int from[2] = {}, to[2] = {};
    ASSERT_TRUE(MainRunInventorySlots(replayed, from, to)) << replayed;
    // The two slots with a margin, from the 1024 x 768 window into the
    // 640 x 480 capture.
    const auto scaled = [](int value, int limit) {
        return std::clamp(int(float(value) * 0.625f), 0, limit);
    };
    const int rect[4] = {
        scaled(std::min(from[0], to[0]) - 30, 640), scaled(std::min(from[1], to[1]) - 30, 480),
        scaled(std::max(from[0], to[0]) + 30, 640), scaled(std::max(from[1], to[1]) + 30, 480)};
    ASSERT_TRUE(rect[0] < rect[2] && rect[1] < rect[3]) << "the slots in the capture";
    const double drawn =
        MainRunRegionDifference(MainRunFrame(capture, before), MainRunFrame(capture, open), rect);
    EXPECT_GT(drawn, 10.0) << "the open bag drawn at " << rect[0] << "," << rect[1] << "-"
                           << rect[2] << "," << rect[3] << ", frames " << before << " and " << open;
    std::printf("inventory window: frames %d and %d differ by %.2f around the slots\n", before,
                open, drawn);
}
