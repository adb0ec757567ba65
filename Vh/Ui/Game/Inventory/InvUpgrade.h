// The upgrade confirmation window (floating dialog "InvUpgrade",
// InvUpgradeProc, declared in Inventory.h): asks whether an upgrade
// component replaces the one already in an item, with the item's picture,
// name and description.
//
// Owns: nothing beyond its frames (the item ids live in the game view's
// upgrade record).
// Invariants: exactly one answer goes to the item client: confirming sends
// the accept (game message 130) and destroys the window without a close, so
// no cancel follows; the cancel button and closing send the cancel (129).
#pragma once

#include <cstdint>

// The create record (a pointer to it is the create parameter).
struct InvUpgradeCreate {
    uint32_t upgradeItemId;  // the new upgrade
    uint32_t unused;
    uint32_t targetItemId;
    uint32_t currentUpgradeItemId;  // the upgrade the target holds now
};

enum EInvUpgradeChild : uint32_t {
    INV_UPGRADE_CHILD_CANCEL = 0,
    INV_UPGRADE_CHILD_CONFIRM = 1,
    INV_UPGRADE_CHILD_QUESTION = 2,
    INV_UPGRADE_CHILD_DESCRIPTION = 3,
    INV_UPGRADE_CHILD_PICTURE = 4,
    INV_UPGRADE_CHILD_NAME = 5,
};
