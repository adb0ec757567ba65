// The security matrix card dialog (row ACT_FR_LOGIN_DLG_MATRIX_CARD of the
// login frame's table, which nothing opens yet): a code card of
// ACT_MATRIX_ROW_COUNT x ACT_MATRIX_COLUMN_COUNT cells with three
// challenged cells marked "1", "2" and "3", an answer field with hidden
// characters, and a digit keypad whose order is shuffled at every layout.
// The create parameter points to the challenge (three cell indices, row =
// index / 9, column = index % 9). The first button raises notify 7; the
// second (enabled while an answer is typed) raises notify 8 with the answer
// (at most ACT_MATRIX_ANSWER_CHARS units) and empties the field.
//
// Invariants: the answer read for notify 8 is wiped after the parent had
// it; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t ACT_MATRIX_ROW_COUNT = 9;
constexpr uint32_t ACT_MATRIX_COLUMN_COUNT = 9;
constexpr uint32_t ACT_MATRIX_CHALLENGES = 3;
constexpr uint32_t ACT_MATRIX_ANSWER_CHARS = 32;
struct ActMatrixChallenge {
    uint32_t cells[ACT_MATRIX_CHALLENGES];
};

// Dialog children.
constexpr uint32_t ACT_MATRIX_CHILD_TITLE = 0;
constexpr uint32_t ACT_MATRIX_CHILD_BTN_FIRST = 1;
constexpr uint32_t ACT_MATRIX_CHILD_BTN_ANSWER = 2;
constexpr uint32_t ACT_MATRIX_CHILD_EDIT = 3;
constexpr uint32_t ACT_MATRIX_CHILD_TEXT = 4;
constexpr uint32_t ACT_MATRIX_CHILD_CARD = 5;
constexpr uint32_t ACT_MATRIX_CHILD_KEYPAD = 6;
// The keypad's children: digits 0..9 by code, then the clear button.
constexpr uint32_t ACT_MATRIX_KEYPAD_CLEAR = 10;
// The card's cells: code row * 10 + column over a 10 x 10 grid whose row 0
// and column 0 hold the labels.
constexpr uint32_t ACT_MATRIX_CARD_CELLS = 100;
enum EActMatrixCell : uint32_t {
    ACT_MATRIX_CELL_PLAIN = 0,
    ACT_MATRIX_CELL_LABEL = 1,
    ACT_MATRIX_CELL_CHALLENGED = 2,
};
// Cell messages: p1 the character shown.
constexpr uint32_t ACT_MATRIX_CELL_MSG_LABEL = 86;
constexpr uint32_t ACT_MATRIX_CELL_MSG_CHALLENGE = 87;

constexpr uint32_t ACT_MATRIX_NOTIFY_FIRST = 7;
constexpr uint32_t ACT_MATRIX_NOTIFY_ANSWER = 8;  // p1 const char16_t* the answer

uint32_t ActMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The cell's kind and character (for tests and the pixel harness).
EActMatrixCell ActMatrixCellGetType(FrameId cell);
char16_t ActMatrixCellGetChar(FrameId cell);
