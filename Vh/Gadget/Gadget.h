// Gadgets: the receive stubs of the gadget messages (263-277). They call the
// gadget client (CHAR_MSG_CLIENT_GADGET of Vh/Char/CharMsg.h) with the
// message's fields, except 266, which goes to the character client, and 267,
// which only collects text: a text longer than one message (121 units)
// arrives as several 267 messages and ends with one 268, which hands the
// whole text (or none) with its value to the client and empties the buffer.
//
// Invariants: the collected text is zero-terminated and at most
// GADGET_TEXT_MAX_UNITS units; more from the server is logged and dropped.
// The stubs never reject a message.
#pragma once

#include <cstdint>

constexpr unsigned GADGET_TEXT_MAX_UNITS = 0x10000;

// Message 263's fields 2-4 as the one record the client gets.
struct GadgetMsgRecord {
    uint32_t a;
    uint32_t b;
    uint8_t c;
};

// Puts the gadget stubs into their message slots.
void GadgetMsgInstall();
// Empties the collected text (the game connection's end, tests).
void GadgetMsgReset();
