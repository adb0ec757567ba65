// The character module's senders written by hand: those that copy lists,
// texts and points into their records. The others are generated from their
// definitions (declared in Vh/Char/Gen/CharMsgRecords.h). Every sender sends
// on the game connection of CharMsgSetConn and does nothing without one.
#pragma once

#include <cstdint>

constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;

// Two lists of attribute values of an agent; each is cut to 16 entries.
void CharMsgSend16(uint32_t agent, const uint32_t* first, unsigned firstCount,
                   const uint32_t* second, unsigned secondCount);
// Up to 16 minimap points (x, y), each sent as x in the low and y in the high
// 16 bits; more asserts.
void CharMsgSend43(uint32_t value, const int32_t (*points)[2], unsigned knotCount);
// Up to 4 items; more asserts.
void CharMsgSend52(uint32_t value, uint32_t flag, const uint32_t* items, unsigned itemCount);
// The texts are copied into slots of 32 and 6 units (cut to fit).
void CharMsgSend54(uint32_t value, const char16_t* text, const char16_t* shortText);
// The value, then the caller's 7-word record.
void CharMsgSend56(uint32_t value, const uint32_t record[7]);
// Up to 256 bytes; more asserts.
void CharMsgSend69(const void* data, unsigned bytes);
// A transaction request: a value and the items given, a value and the items
// asked for (at most 16 a side, more asserts). Sent as message 77 when a
// quantity list is given for either side (a side without one counts 1 per
// item), else as 74.
void CharMsgSend74(uint32_t kind, uint32_t giveValue, const uint32_t* giveItems,
                   unsigned giveItemCount, const uint8_t* giveQuantities, uint32_t recvValue,
                   const uint32_t* recvItems, unsigned recvItemCount,
                   const uint8_t* recvQuantities);
// As 74 with a flag (sent as 0 or 1) and no quantities.
void CharMsgSend76(uint32_t kind, uint32_t flag, uint32_t giveValue, const uint32_t* giveItems,
                   unsigned giveItemCount, uint32_t recvValue, const uint32_t* recvItems,
                   unsigned recvItemCount);
// The text is copied into a 122-unit slot (cut to fit).
void CharMsgSend78(uint32_t value, const char16_t* text);
// A skill bar of an agent; the list is cut to 8 entries.
void CharMsgSend93(uint32_t agent, const uint32_t* skills, unsigned skillCount);
// A vote: the text copied into a 32-unit slot (cut to fit), then the vote.
void CharMsgSend192(const char16_t* text, uint32_t vote);
