// CBitArray2d: a growable two-dimensional array of 32-bit words, rows of
// equal length chained from row 0 (the object itself). The agent worlds keep
// a 2-bit state per pair of agents in one: agent i's value towards agent j
// sits in word j of row i / 16 at bit 2 x (i mod 16).
//
// Invariants:
// - Every row has at least as many words as row 0 had when the row was made,
//   and EnsureColumns grows every row alike; new words are zero.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CBitArray2d {
public:
    CBitArray2d() : m_words(64) {}
    ~CBitArray2d();
    CBitArray2d(const CBitArray2d&) = delete;
    CBitArray2d& operator=(const CBitArray2d&) = delete;

    // The words of row `row`, which must exist (EnsureRows).
    TArray<uint32_t>& GetRow(unsigned row);
    // Makes rows 0..row exist; a new row gets as many zero words as row 0.
    void EnsureRows(unsigned row);
    // Gives every row at least word + 1 words.
    void EnsureColumns(unsigned word);

    // The 2-bit state of pair (i, j), with rows and words made as needed
    // on write; 0 for a pair never written.
    unsigned GetPair(unsigned i, unsigned j);
    void SetPair(unsigned i, unsigned j, unsigned value);

private:
    TArray<uint32_t> m_words;
    CBitArray2d* m_next = nullptr;
};
