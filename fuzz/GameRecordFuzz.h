// Received game records made from fuzz input the way the message layer
// hands them over: every field within its definition's width and limits.
// An integer field (and each float of a vector, as its bits) is one byte:
// 0xff reads a full u32 next (ids beyond every limit), otherwise the byte
// mod 32 (so ids meet each other). Strings, arrays and groups take a length
// byte, fixed byte fields their bytes.
#pragma once

#include "fuzz/FuzzUtil.h"

#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GameRecordFuzz {

inline uint32_t Value(FuzzUtil::CInput& in, uint32_t width) {
    const uint8_t b = in.U8();
    uint32_t v = b == 0xff ? in.U32() : b % 32u;
    if (width < 4)
        v &= (1u << (8 * width)) - 1;
    return v;
}

inline void Put(std::vector<uint8_t>& record, size_t& at, uint32_t v) {
    memcpy(record.data() + at, &v, 4);
    at += 4;
}

// Writes one field (or an array with its data word) at `at`; returns the
// number of definition words used.
inline uint32_t Field(FuzzUtil::CInput& in, const uint32_t* words, uint32_t i, uint32_t count,
                      std::vector<uint8_t>& record, size_t& at) {
    const uint32_t word = words[i];
    const uint32_t n = MSG_FIELD_COUNT_GET(word);
    switch (MSG_FIELD_TYPE_GET(word)) {
        case MSG_FIELD_STRING: {
            const uint32_t len = in.U8() % n;  // terminator included in n
            for (uint32_t k = 0; k < len; ++k) {
                const char16_t c = char16_t(u'a' + in.U8() % 26);
                memcpy(record.data() + at + 2 * k, &c, 2);
            }
            at += 2 * n;
            return 1;
        }
        case MSG_FIELD_VAR_COUNT: {
            const uint32_t size = 1u << MSG_FIELD_INDEX_GET(word);
            const uint32_t used = in.U8() % (n + 1);
            Put(record, at, used);
            for (uint32_t k = 0; k < used; ++k) {
                const uint32_t v = Value(in, size);
                memcpy(record.data() + at + size * k, &v, size);
            }
            at += size_t(n) * size;
            return i + 1 < count ? 2 : 1;
        }
        case MSG_FIELD_STRUCT: {
            const uint32_t items = in.U8() % (n + 1);
            Put(record, at, items);
            for (uint32_t k = 0; k < items; ++k)
                for (uint32_t g = i + 1; g < count;)
                    g += Field(in, words, g, count, record, at);
            return count - i;
        }
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_VECTOR2:
        case MSG_FIELD_VECTOR3:
            for (uint32_t k = 0; k < MSG_FIELD_TYPE_GET(word); ++k)
                Put(record, at, Value(in, 4));
            return 1;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT: {
            const uint32_t bytes = MsgFieldRecordBytes(word, 0);
            for (uint32_t k = 0; k < n && k < bytes; ++k)
                record[at + k] = in.U8();
            at += bytes;
            return 1;
        }
        case MSG_FIELD_DWORD:
            Put(record, at, Value(in, 4));
            return 1;
        default:
            Put(record, at, Value(in, n));
            return 1;
    }
}

// Fills `record` (MSG_MAX_BUFFER_SIZE bytes) with a message of the
// definition: its id word, then its fields.
inline void Make(FuzzUtil::CInput& in, const MsgRecvDef& def, std::vector<uint8_t>& record) {
    std::fill(record.begin(), record.end(), 0);
    size_t at = 0;
    Put(record, at, def.words[0]);
    for (uint32_t i = 1; i < def.count;)
        i += Field(in, def.words, i, def.count, record, at);
}

}  // namespace GameRecordFuzz
