#include "Vh/Const/ConstStore.h"

uint32_t ConstStoreGetTabKind(uint32_t mode, uint32_t type) {
    if (mode != 2)
        return 1;
    switch (type) {
        case 2:
            return 3;
        case 3:
            return 5;
        case 4:
            return 4;
        case 5:
            return 6;
        default:
            return 2;
    }
}
