// Received mission records for the mission client's tests, laid out by the
// message's definition as the message layer hands them to a handler: the id
// word, each integer field in a word, each string in its whole slot. A
// repeated group takes its item count, then each item's values.
//     MissionRecord(416, {3, u"", u"", -1, 0.5f, 0.25f, 7, 8})
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/Char/CharMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Turns a flat list of test values into the bytes of one received message. Each value converts
// implicitly to a 32-bit word or a text, so one brace list can mix integers, floats and strings.
// MissionRecord looks up the message's definition words, writes the id and lets Writer walk those
// words, taking values in order and moving a byte position along. Values of the wrong kind or
// number are reported as non-fatal test failures.
struct MissionRecVal {
    MissionRecVal(uint32_t v) : number(v) {  // NOLINT(google-explicit-constructor)
    }
    MissionRecVal(int v) : number(uint32_t(v)) {  // NOLINT(google-explicit-constructor)
    }
    // Keeps the float's bit pattern, not its rounded value: 0.5f becomes 0x3F000000.
    MissionRecVal(float f) {  // NOLINT(google-explicit-constructor)
        memcpy(&number, &f, 4);
    }
    MissionRecVal(const char16_t* s)
        : isText(true), text(s) {  // NOLINT(google-explicit-constructor)
    }
    MissionRecVal(const std::u16string& s)
        : isText(true), text(s) {  // NOLINT(google-explicit-constructor)
    }
    uint32_t number = 0;
    bool isText = false;
    std::u16string text;
};

namespace mission_record_detail {

struct Writer {
    const uint32_t* words;
    uint32_t count;
    const std::vector<MissionRecVal>& values;
    size_t next = 0;
    std::vector<uint8_t> record = std::vector<uint8_t>(MSG_MAX_BUFFER_SIZE);
    size_t at = 0;

    // When the values run out, a shared zero is returned after the failure, so the walk still
    // reaches the end of the definition.
    const MissionRecVal& Take() {
        static const MissionRecVal s_missing(0u);
        if (next >= values.size()) {
            ADD_FAILURE() << "record " << words[0] << ": too few values";
            return s_missing;
        }
        return values[next++];
    }
    void Put(uint32_t v) {
        memcpy(record.data() + at, &v, 4);
        at += 4;
    }
    void Fields(uint32_t first) {
        for (uint32_t i = first; i < count; ++i) {
            const uint32_t word = words[i];
            const uint32_t n = MSG_FIELD_COUNT_GET(word);
            switch (MSG_FIELD_TYPE_GET(word)) {
                case MSG_FIELD_STRING: {
                    const MissionRecVal& v = Take();
                    EXPECT_TRUE(v.isText) << "record " << words[0] << " field " << i;
                    EXPECT_LT(v.text.size(), n) << "record " << words[0] << " field " << i;
                    // Cuts the text to n - 1 units; the zero-filled buffer supplies the
                    // terminator. With n = 8, u"abc" copies 6 bytes and the position moves on by
                    // 16.
                    memcpy(record.data() + at, v.text.data(),
                           2 * std::min<size_t>(v.text.size(), n - 1));
                    at += 2 * n;
                    break;
                }
                case MSG_FIELD_STRUCT: {
                    const uint32_t items = Take().number;
                    Put(items);
                    // The words after the group's own describe one item, so each pass lays them
                    // out again: two plain fields and items = 2 take four more values. The return
                    // then keeps the outer loop off those words, also when items is 0.
                    for (uint32_t k = 0; k < items; ++k)
                        Fields(i + 1);
                    return;
                }
                default: {
                    const MissionRecVal& v = Take();
                    EXPECT_FALSE(v.isText) << "record " << words[0] << " field " << i;
                    Put(v.number);
                    break;
                }
            }
        }
    }
};

}  // namespace mission_record_detail

inline std::vector<uint8_t> MissionRecord(uint32_t msgId,
                                          const std::vector<MissionRecVal>& values) {
    const MsgRecvDef* def = CharMsgFindRecvDef(msgId);
    EXPECT_TRUE(def && def->count) << "no received message " << msgId;
    mission_record_detail::Writer writer{def->words, def->count, values};
    writer.Put(msgId);
    writer.Fields(1);
    EXPECT_EQ(writer.next, values.size()) << "record " << msgId << ": too many values";
    // The whole MSG_MAX_BUFFER_SIZE buffer goes back, not cut to the bytes written.
    return writer.record;
}
