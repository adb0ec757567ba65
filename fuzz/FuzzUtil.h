// Helpers of the fuzz targets: a quiet log, an input reader that hands out
// the bytes of one input as values and blocks, and a check that stops the
// run where libFuzzer and the corpus replay both see it.
#pragma once

#include "Base/Rtl/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace FuzzUtil {

// Keeps the parsers' log lines off stderr. Call once per input, after the
// work: reading the queue frees its lines, so every input ends with its
// allocations balanced (libFuzzer's leak check scans the heap after runs).
inline void DrainLog() {
    static LogQueue* s_quiet = LogQueueCreate(0);
    unsigned severity;
    while (LogQueueRead(s_quiet, &severity))
        ;
}

// A broken promise of the code under test: names it and aborts, which both
// libFuzzer and the replay report as a failed input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : FuzzUtil::Fail(#condition))

// Reads an input front to back; past the end every read gives zeros.
class CInput {
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }
    uint16_t U16() {
        return uint16_t(U8() | U8() << 8);
    }
    uint32_t U32() {
        return uint32_t(U16()) | uint32_t(U16()) << 16;
    }
    // Up to `bytes` bytes as an exactly sized block (the sanitizers see any
    // access beyond it).
    std::vector<uint8_t> Block(size_t bytes) {
        if (bytes > m_size - m_pos)
            bytes = m_size - m_pos;
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + bytes);
        m_pos += bytes;
        return out;
    }
    std::vector<uint8_t> Rest() {
        return Block(m_size - m_pos);
    }
    size_t Left() const {
        return m_size - m_pos;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace FuzzUtil
