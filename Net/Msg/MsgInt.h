// Internals shared by the files of the message layer. Not for other modules.
#pragma once

#include "Net/Msg/Msg.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "records and the wire share byte order");

// Little-endian u32 loads and stores of records and parameter blocks.
inline uint32_t MsgLoadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void MsgStoreU32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// What validation learns of a definition.
struct MsgDefLayout {
    uint32_t recordBytes;      // the record size (a group counted count + 1 times)
    uint32_t sendRecordBytes;  // a send record: a group counted count times
    uint32_t structField;      // index of the repetition count's word, 0 when none
    uint32_t structMaxCount;
    uint32_t structStartBytes;  // record offset of the first item
    uint32_t itemBytes;         // record bytes of one item
};

// Validates the definition (asserting on faults) and describes it.
MsgDefLayout MsgDefGetLayout(const uint32_t* words, uint32_t count, uint32_t maxFieldBytes);
uint32_t MsgChannelGetProtocol(const CMsgChannel* channel);
// The receive definitions indexed by message id (an entry of count 0 is an
// id the channel does not receive) and their number. The table stays put
// while a connection holds the channel: registering then asserts.
const MsgRecvDef* MsgChannelRecvTable(const CMsgChannel* channel, uint32_t* count);
// The receive definition of an id in such a table; null for an id past it
// or in a gap of it (what MsgChannelFindRecvDef answers).
inline const MsgRecvDef* MsgRecvDefIn(const MsgRecvDef* table, uint32_t count, uint32_t messageId) {
    return messageId < count && table[messageId].count ? &table[messageId] : nullptr;
}

// The client's side of the key exchange: with a 136-byte version-1 block,
// expands the 20-byte key value into the private exponent, writes the low 20
// bytes of the shared value (zero-padded) and the public value with its byte
// count (whole words, at most 64). False for a block it cannot use.
bool MsgDhCompute(uint32_t paramBytes, const void* params, const uint8_t keyValue[MSG_KEY_BYTES],
                  uint8_t shared[MSG_KEY_BYTES], uint8_t publicValue[MSG_DH_NUMBER_BYTES],
                  uint32_t* publicBytes);

// A connection in handshake mode over the output whose key value is given
// directly: no key exchange and no opening record. For the fuzz target and
// the benchmarks, which must not pay for a key exchange per input.
MsgConn* MsgConnCreateRaw(const MsgConnOutput* output, uint32_t protocolId,
                          MsgConnCallback callback, const uint8_t keyValue[MSG_KEY_BYTES]);
