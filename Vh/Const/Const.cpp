#include "Vh/Const/Const.h"

#include "Base/Rtl/Log.h"

void ConstLogBadIndex(const char* table, unsigned index, unsigned count) {
    LogMsg(LOG_ERROR, "Const: %s index %u out of range (%u rows)", table, index, count);
}
