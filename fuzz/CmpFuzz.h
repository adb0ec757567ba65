// The bodies of the compression fuzz targets, shared by the libFuzzer
// programs (built with clang by `make fuzz`) and the replay of the seed
// corpus in the unit tests (built with g++ by `make test`).
//
// Every buffer handed to the codec is a heap block of exactly its size, so
// the sanitizers see any access outside it.
#pragma once

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CmpFuzz {

// An exactly sized copy of some input bytes.
struct CExactCopy {
    uint8_t* data;
    uint32_t bytes;
    CExactCopy(const uint8_t* from, size_t n) : bytes(uint32_t(n)) {
        data = static_cast<uint8_t*>(MEM_ALLOC(n, 0));
        if (n)
            std::memcpy(data, from, n);
    }
    ~CExactCopy() {
        MemFree(data);
    }
    CExactCopy(const CExactCopy&) = delete;
    CExactCopy& operator=(const CExactCopy&) = delete;
};

constexpr size_t MAX_OUTPUT = 1 << 18;

// What decoding through a window handed on, checked against the whole
// output as it arrives.
struct CSinkCheck {
    const uint8_t* whole;
    size_t bytes;
    size_t done = 0;
    bool same = true;
    static bool Proc(const void* data, size_t n, void* context) {
        auto* c = static_cast<CSinkCheck*>(context);
        c->same = c->same && c->done + n <= c->bytes && !std::memcmp(c->whole + c->done, data, n);
        c->done += n;
        return true;
    }
};

// Decoder input: [flags][2 bytes output size][1 spare byte][old data, if
// flags & 1: its length is the next byte times 7][stream]. The size is 12
// bits; flags & 2 makes it 64 times larger (many blocks). Most runs stay
// small so that the fuzzer spends its time on varied streams. An output
// larger than the smallest decoding window is decoded through one as well;
// false when that differs from decoding it whole (verdict or bytes).
inline bool DecompressOne(const uint8_t* data, size_t size) {
    if (size < 4)
        return true;
    uint8_t flags = data[0];
    size_t outBytes = size_t((data[1] | data[2] << 8) & 0xfff) * ((flags & 2) ? 64 : 1);
    data += 4;
    size -= 4;
    size_t oldBytes = 0;
    const uint8_t* old = nullptr;
    if ((flags & 1) && size) {
        oldBytes = size_t(data[0]) * 7;
        ++data;
        --size;
        if (oldBytes > size)
            oldBytes = size;
        old = data;
        data += oldBytes;
        size -= oldBytes;
    }
    if (size > MAX_OUTPUT)
        size = MAX_OUTPUT;
    if (outBytes < size)
        outBytes = size;  // a stored size above the output size breaks the contract
    CExactCopy stream(data, size);
    CExactCopy oldCopy(old, oldBytes);
    uint8_t* output = static_cast<uint8_t*>(MEM_ALLOC(outBytes, 0));
    bool ok = CmpDecompress(output, uint32_t(outBytes), stream.data, stream.bytes,
                            old ? oldCopy.data : nullptr, oldCopy.bytes);
    bool same = true;
    if (outBytes > CMP_SINK_WINDOW_MIN) {
        uint8_t* window = static_cast<uint8_t*>(MEM_ALLOC(CMP_SINK_WINDOW_MIN, 0));
        CSinkCheck check{output, outBytes};
        uint64_t bits = 0;
        bool sinkOk = CmpDecompressToSink(uint32_t(outBytes), stream.data, stream.bytes,
                                          old ? oldCopy.data : nullptr, oldCopy.bytes, window,
                                          CMP_SINK_WINDOW_MIN, CSinkCheck::Proc, &check, &bits);
        same = sinkOk == ok && check.same && (!ok || check.done == outBytes);
        MemFree(window);
    }
    MemFree(output);
    return same;
}

// Round trip: [flags][data]. With flags & 1 the data splits into old and
// new at a point set by the next two bytes, and new is coded against old.
// Returns false when the decoded bytes differ from the source or the stored
// size breaks the format's rules.
inline bool RoundTripOne(const uint8_t* data, size_t size) {
    if (size < 1)
        return true;
    uint8_t flags = data[0];
    ++data;
    --size;
    const uint8_t* old = nullptr;
    size_t oldBytes = 0;
    if ((flags & 1) && size >= 2) {
        size_t split = (data[0] | data[1] << 8) % (size - 1);
        data += 2;
        size -= 2;
        old = data;
        oldBytes = split;
        data += split;
        size -= split;
    }
    CExactCopy source(data, size);
    CExactCopy oldCopy(old, oldBytes);
    uint8_t* stored = static_cast<uint8_t*>(MEM_ALLOC(size, 0));
    uint32_t storedBytes = 0;
    CmpCompress(stored, &storedBytes, source.data, source.bytes, old ? oldCopy.data : nullptr,
                oldCopy.bytes, 0);
    bool ok = storedBytes == size || storedBytes + 4 <= size;
    if (ok) {
        CExactCopy exact(stored, storedBytes);
        uint8_t* back = static_cast<uint8_t*>(MEM_ALLOC(size, 0));
        ok = CmpDecompress(back, uint32_t(size), exact.data, exact.bytes,
                           old ? oldCopy.data : nullptr, oldCopy.bytes) &&
             (size == 0 || std::memcmp(back, source.data, size) == 0);
        MemFree(back);
    }
    MemFree(stored);
    return ok;
}

}  // namespace CmpFuzz
