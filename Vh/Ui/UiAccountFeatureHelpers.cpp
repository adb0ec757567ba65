// The account unlocks shown by the account features summary at vendors and
// by the game view: which account features each kind counts.
#include "Vh/Account/AccountCli.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Ui/UiApi.h"

#include "Base/Rtl/Assert.h"

namespace {

// Per unlock type: the feature that names it and the features it counts.
struct UnlockType {
    uint32_t nameFeature;
    uint32_t counted[2];  // 0: none
};
constexpr UnlockType UNLOCK_TYPES[ACCOUNT_UNLOCK_TYPES] = {
    {5, {5, 0}}, {36, {36, 0}}, {4, {4, 0}}, {2, {44, 2}}, {3, {45, 3}},
};

}  // namespace

uint32_t UiAccountUnlockGetNameTextId(uint32_t type) {
    ASSERT_TEXT(type < ACCOUNT_UNLOCK_TYPES, "No valid case for switch variable '\"\"'");
    return ConstAccountGetFeatureTextId(UNLOCK_TYPES[type].nameFeature);
}

uint32_t UiAccountUnlockGetCount(uint32_t type) {
    ASSERT_TEXT(type < ACCOUNT_UNLOCK_TYPES, "No valid case for switch variable '\"\"'");
    uint32_t count = 0;
    for (uint32_t feature : UNLOCK_TYPES[type].counted)
        if (feature)
            count += AccountCliGetFeatureAvailable(feature);
    return count;
}

uint32_t UiAccountUnlockTypeFromFeature(uint32_t feature) {
    switch (feature) {
        case 2:
        case 44:
            return 3;
        case 3:
        case 45:
            return 4;
        case 4:
            return 2;
        case 5:
            return 0;
        case 36:
            return 1;
        default:
            return ACCOUNT_UNLOCK_TYPES;
    }
}
