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
// Record bytes of a field; an array's data takes the slot of its count
// (varSlot, the count word's count << code).
inline uint32_t CharMsgFieldBytes(uint32_t word, uint32_t varSlot) {
    switch (MSG_FIELD_TYPE_GET(word)) {
        case MSG_FIELD_VECTOR2:
            return 8;
        case MSG_FIELD_VECTOR3:
            return 12;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT:
            return MSG_FIELD_COUNT_GET(word);
        case MSG_FIELD_STRING:
            return 2 * MSG_FIELD_COUNT_GET(word);
        case MSG_FIELD_VAR_BYTES:
        case MSG_FIELD_VAR_BYTES_ALT:
            return varSlot;
        default:
            return 4;
    }
}

// The character module's stub for every character message.
uint32_t CharMsgCharacterStub(const void* record, void* param);
