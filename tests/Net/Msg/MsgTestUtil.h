// Helpers of the message-layer tests: the sample protocol's channel with a
// collecting receive handler, and the record forms of NetPeerValues (read
// here from the record layout, independently of the layer's code).
#pragma once

#include "Net/Msg/Msg.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/NetPeer/NetPeerSample.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// What the sample channel's handler saw: each message as values.
struct MsgCollector {
    std::vector<NetPeerMsg> messages;
    // Becomes the return value of both callbacks; set it to false to have them refuse a message or
    // a handshake.
    bool accept = true;
    unsigned handshakeCalls = 0;
    std::vector<uint32_t> codes;
};

// Built on the first call and shared from then on. Workers reach it through SampleCollect and the
// test thread through ValuesToRecord; the static's initialization is synchronized by the language.
inline const CNetPeerTables& SampleTables() {
    static const CNetPeerTables tables = CNetPeerTables::FromWords(
        SAMPLE_PROTOCOL, &SAMPLE_DOWN_DEFS[0][0], 7, SAMPLE_DOWN_WORD_COUNTS, SAMPLE_DOWN_COUNT,
        &SAMPLE_UP_DEFS[0][0], 4, SAMPLE_UP_WORD_COUNTS, SAMPLE_UP_COUNT);
    return tables;
}

// A received record (u32 id, fields; group items back to back) as values.
inline NetPeerMsg RecordToValues(const void* record) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    // Copies instead of casting, since a byte field of odd length can leave p unaligned.
    auto u32 = [&p] {
        uint32_t v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    };
    NetPeerMsg msg;
    msg.id = u32();
    // The definition drives the whole parse, so the id must be one of the sample's down messages.
    const CNetPeerTables::Def* def = SampleTables().Down(msg.id);
    const uint32_t* end = def->words + def->count;
    const uint32_t* groupStart = nullptr;
    uint32_t itemsLeft = 0;
    // Starts behind word 0, which is not treated as a field. At the end of the words a group jumps
    // back to its first field while items are left: with 2 items, itemsLeft starts at 1, the first
    // pass lowers it to 0 and rewinds, and the second pass ends the loop.
    for (const uint32_t* w = def->words + 1;; ++w) {
        if (w == end) {
            if (!itemsLeft)
                break;
            --itemsLeft;
            w = groupStart;
        }
        const uint32_t count = MSG_FIELD_COUNT_GET(*w);
        switch (MSG_FIELD_TYPE_GET(*w)) {
            case 1:
            case 2:
            // The type number is also the word count: type 3 reads 12 bytes and yields one value
            // of three words, not three values.
            case 3: {
                std::vector<uint32_t> words;
                for (unsigned k = 0; k < MSG_FIELD_TYPE_GET(*w); ++k)
                    words.push_back(u32());
                msg.values.push_back(words);
                break;
            }
            case 5:
            case 9:
                msg.values.push_back(std::string(reinterpret_cast<const char*>(p), count));
                p += count;
                break;
            case 7: {
                std::u16string text;
                // The text stops at the first zero unit, yet p moves over the whole slot: "ab" in
                // a slot of 20 units gives two characters and skips 40 bytes.
                for (uint32_t k = 0; k < count; ++k) {
                    char16_t c = char16_t(p[2 * k] | p[2 * k + 1] << 8);
                    if (!c)
                        break;
                    text.push_back(c);
                }
                msg.values.push_back(text);
                p += 2 * count;
                break;
            }
            // A used count, then a slot of fixed size. With n 3, code 1 and count 8, the value is
            // 6 bytes and p skips 16. The field takes two definition words, hence the extra step
            // of w.
            case 11: {
                const uint32_t n = u32();
                const unsigned code = MSG_FIELD_INDEX_GET(*w);
                msg.values.push_back(
                    std::string(reinterpret_cast<const char*>(p), size_t(n) << code));
                p += size_t(count) << code;
                ++w;
                break;
            }
            case 12: {
                const uint32_t n = u32();
                msg.values.push_back(n);
                // The fields behind a group belong to its items, so with no items nothing is left
                // to read.
                if (!n)
                    return msg;
                groupStart = w + 1;
                itemsLeft = n - 1;
                break;
            }
            default:
                msg.values.push_back(u32());
                break;
        }
    }
    return msg;
}

// A send record of the client's direction (a group reserves its maximum).
inline std::string ValuesToRecord(uint32_t id, const NetPeerValues& values) {
    const CNetPeerTables::Def* def = SampleTables().Up(id);
    std::string record;
    auto u32 = [&record](uint32_t v) { record.append(reinterpret_cast<const char*>(&v), 4); };
    u32(id);
    size_t vi = 0;
    const uint32_t* end = def->words + def->count;
    for (const uint32_t* w = def->words + 1; w < end; ++w) {
        const uint32_t count = MSG_FIELD_COUNT_GET(*w);
        const NetPeerValue& v = values[vi++];
        switch (MSG_FIELD_TYPE_GET(*w)) {
            // Written without padding or a length, so the value must hold exactly count bytes;
            // otherwise the fields after it shift.
            case 5:
            case 9:
                record += v.bytes;
                break;
            case 7: {
                std::u16string slot = v.text;
                // Zeros fill the slot up to count units and longer text is cut; "hi" in a slot of
                // 8 gives 4 bytes of text and 12 of zeros.
                slot.resize(count, u'\0');
                record.append(reinterpret_cast<const char*>(slot.data()), 2 * count);
                break;
            }
            case 11: {
                const unsigned code = MSG_FIELD_INDEX_GET(*w);
                // The count is in elements, not bytes: 6 bytes with code 1 are written as 3, and
                // the slot is then padded to its full size.
                u32(uint32_t(v.bytes.size() >> code));
                std::string slot = v.bytes;
                slot.resize(size_t(count) << code, '\0');
                record += slot;
                ++w;
                break;
            }
            // Items take the remaining values in order, and the first one written gives the item
            // size. One pair of integers is 8 bytes; if the group allows 4, the record is padded
            // to 32 bytes of items. A group ends the definition, so the record is complete here.
            case 12: {
                u32(v.value);
                const size_t itemStart = record.size();
                size_t itemBytes = 0;
                for (uint32_t k = 0; k < v.value; ++k) {
                    for (const uint32_t* g = w + 1; g < end; ++g)
                        u32(values[vi++].value);  // the sample groups hold integers only
                    if (!itemBytes)
                        itemBytes = record.size() - itemStart;
                }
                // With no items there is nothing to measure, so the size is worked out as 4 bytes
                // for each field behind the group word.
                if (!itemBytes)
                    itemBytes = 4 * size_t(end - (w + 1));
                record.resize(itemStart + count * itemBytes, '\0');
                return record;
            }
            default:
                u32(v.value);
                break;
        }
    }
    return record;
}

// Decodes the record during the call, so the collected values do not depend on the receive buffer
// afterwards.
inline uint32_t SampleCollect(const void* record, void* param) {
    auto* collector = static_cast<MsgCollector*>(param);
    collector->messages.push_back(RecordToValues(record));
    return collector->accept ? 1 : 0;
}

// Without a collector the handshake is accepted and nothing is recorded.
inline uint32_t SampleHandshake(void* param, uint32_t code) {
    auto* collector = static_cast<MsgCollector*>(param);
    if (!collector)
        return 1;
    ++collector->handshakeCalls;
    collector->codes.push_back(code);
    return collector->accept ? 1 : 0;
}

// Registers the sample definitions as the client side of `protocol`, every
// receive going to `handler`.
inline void SampleRegisterAs(uint32_t protocol, MsgRecvHandler handler) {
    // The channel points at the tables for good: they live to the exit.
    static std::vector<std::unique_ptr<MsgRecvDef[]>> s_recv;
    // Growing the vectors moves only the owning pointers; the arrays stay where they are, so
    // addresses registered earlier remain valid.
    static std::vector<std::unique_ptr<MsgSendDef[]>> s_send;
    MsgRecvDef* recv = s_recv.emplace_back(new MsgRecvDef[SAMPLE_DOWN_COUNT]).get();
    MsgSendDef* send = s_send.emplace_back(new MsgSendDef[SAMPLE_UP_COUNT]).get();
    for (uint32_t i = 0; i < SAMPLE_DOWN_COUNT; ++i)
        recv[i] = {SAMPLE_DOWN_DEFS[i], SAMPLE_DOWN_WORD_COUNTS[i], handler};
    for (uint32_t i = 0; i < SAMPLE_UP_COUNT; ++i)
        send[i] = {SAMPLE_UP_DEFS[i], SAMPLE_UP_WORD_COUNTS[i]};
    MsgChannelRegister(protocol, 0, send, SAMPLE_UP_COUNT, recv, SAMPLE_DOWN_COUNT);
}

// The sample protocol with the collecting handler, once per process.
inline void SampleRegister() {
    // The comma expression runs the registration as part of the static's initialization, so
    // repeated SetUp calls register the protocol once.
    static const bool registered = (SampleRegisterAs(SAMPLE_PROTOCOL, SampleCollect), true);
    (void)registered;
}

// A file that cannot be opened gives an empty string rather than an error, so an empty result may
// mean a wrong name.
inline std::string ReadGolden(const std::string& name) {
    std::ifstream file(std::string(VH_TEST_DATA_DIR) + "/Msg/Golden/" + name + ".bin",
                       std::ios::binary);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}
