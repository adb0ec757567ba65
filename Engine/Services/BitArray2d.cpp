/*
 * Stores 2-bit values for index pairs, sixteen to a 32-bit word, in a linked chain of word rows
 * that starts at the object itself. SetPair grows the chain and then writes, while GetPair reads
 * without growing and answers 0 outside the stored area. Rows are found by walking the chain, so
 * access cost rises with the first index.
 */
#include "Engine/Services/BitArray2d.h"

CBitArray2d::~CBitArray2d() {
    // Rows are freed iteratively so that a long chain cannot exhaust the stack.
    CBitArray2d* row = m_next;
    m_next = nullptr;
    while (row) {
        CBitArray2d* next = row->m_next;
        // Unlinked first, so the row's own destructor finds no chain and does not recurse.
        row->m_next = nullptr;
        delete row;
        row = next;
    }
}

TArray<uint32_t>& CBitArray2d::GetRow(unsigned row) {
    CBitArray2d* array = this;
    for (unsigned i = 0; i < row && array; ++i)
        array = array->m_next;
    ASSERT_TEXT(array, "array");
    return array->m_words;
}

void CBitArray2d::EnsureRows(unsigned row) {
    CBitArray2d* array = this;
    unsigned words = m_words.Count();
    for (unsigned i = 0; i < row; ++i) {
        if (!array->m_next) {
            array->m_next = new CBitArray2d;
            array->m_next->m_words.SetCount(words);
            array->m_next->m_words.Zero(0, words);
        }
        array = array->m_next;
    }
}

void CBitArray2d::EnsureColumns(unsigned word) {
    for (CBitArray2d* array = this; array; array = array->m_next) {
        unsigned count = array->m_words.Count();
        if (count >= word + 1)
            continue;
        array->m_words.SetCount(word + 1);
        array->m_words.Zero(count, word + 1 - count);
    }
}

unsigned CBitArray2d::GetPair(unsigned i, unsigned j) {
    CBitArray2d* array = this;
    for (unsigned r = 0; r < i / 16 && array; ++r)
        array = array->m_next;
    if (!array || j >= array->m_words.Count())
        return 0;
    return array->m_words[j] >> (2 * (i % 16)) & 3;
}

void CBitArray2d::SetPair(unsigned i, unsigned j, unsigned value) {
    // Columns come before rows, because a new row takes its word count from row 0. For i = 37 the
    // row is 2 and the shift 10.
    EnsureColumns(j);
    EnsureRows(i / 16);
    uint32_t& word = GetRow(i / 16)[j];
    unsigned shift = 2 * (i % 16);
    word = (word & ~(3u << shift)) | (value & 3u) << shift;
}
