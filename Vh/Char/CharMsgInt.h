// Internals shared by the files of the game message tables.
#pragma once

#include "Vh/Char/CharMsg.h"

#include <cstring>

constexpr unsigned CHAR_MSG_MAX_ARGS = 32;  // the longest argument list a stub makes

inline uint32_t CharMsgLoadU32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint32_t CharMsgRecordId(const void* record) {
    return CharMsgLoadU32(record);
}
// The character module's stub for every character message.
uint32_t CharMsgCharacterStub(const void* record, void* param);
