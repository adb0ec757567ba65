// Cinematic scripts: the table of script statements and their parameter
// lists, and the receive stubs of the cinematic messages (254-261), which
// forward every field to the cinematic client (CHAR_MSG_CLIENT_CINEMATIC of
// Vh/Char/CharMsg.h) and never reject a message.
//
// Invariants: the statement table has CINE_STATEMENTS entries, fixed at
// build time; a parameter list ends with CINE_PARAM_END.
#pragma once

#include <cstdint>

constexpr uint32_t CINE_STATEMENTS = 95;

// One parameter of a statement: the slot it fills, its parameter id and how
// it is stored in the script data (CINE_VALUE_*).
struct CineStatementParam {
    uint32_t slot;
    uint32_t paramId;
    uint32_t valueKind;
};
enum ECineValue : uint32_t {
    CINE_VALUE_BYTE = 0,
    CINE_VALUE_WORD = 1,   // two bytes
    CINE_VALUE_DWORD = 2,  // four bytes
    CINE_VALUE_TEXT = 3,   // a wide string
    CINE_VALUE_FLOAT = 4,  // four bytes
    CINE_VALUE_END = 5,
};
constexpr CineStatementParam CINE_PARAM_END = {24, 24, CINE_VALUE_END};

// The parameter list of a statement, or null for a statement without one;
// a statement of CINE_STATEMENTS or more asserts.
const CineStatementParam* CinematicGetStatement(uint32_t statement);

// Puts the cinematic stubs into their message slots.
void CineMsgInstall();
