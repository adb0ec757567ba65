// Helpers of the compression tests: hand-built streams, a bit reader for
// checking written bits, the decoder's symbol trace, and test inputs.
#pragma once

#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpInt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Canonical codes from per-symbol lengths (0 = no code), written out
// independently of the library: lengths ascending from 1, symbols ascending
// within a length, codes counting down from a running value that doubles
// plus one between lengths.
inline std::vector<HuffCode> TestCanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<HuffCode> codes(lengths.size(), HuffCode{0, 0});
    int64_t c = 0;
    for (unsigned len = 1; len <= 31; ++len) {
        c = 2 * c + 1;
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len)
                codes[s] = {len, uint32_t(c--)};
    }
    return codes;
}

// Builds a stream bit by bit.
class CStreamBuilder {
public:
    explicit CStreamBuilder(size_t capacity = 1 << 20)
        : m_buffer(capacity), m_writer(m_buffer.data(), m_buffer.size()) {}

    CStreamBuilder& Bits(uint32_t value, unsigned n) {
        m_writer.Write(value, n);
        return *this;
    }
    // Raw table entries: symbol count, then (length, repeat) from the top symbol down.
    CStreamBuilder& Entries(unsigned count,
                            std::initializer_list<std::pair<unsigned, unsigned>> entries) {
        Bits(count, 16);
        for (auto [len, repeat] : entries)
            HuffWriteLengthSymbol(&m_writer, repeat - 1, len);
        return *this;
    }
    // A table of the given lengths in runs of up to 8; remembers the codes.
    CStreamBuilder& Table(const std::vector<uint8_t>& lengths, std::vector<HuffCode>* codes) {
        Bits(unsigned(lengths.size()), 16);
        for (size_t s = lengths.size(); s > 0;) {
            unsigned run = 1;
            while (run < 8 && s > run && lengths[s - 1 - run] == lengths[s - 1])
                ++run;
            HuffWriteLengthSymbol(&m_writer, run - 1, lengths[s - 1]);
            s -= run;
        }
        if (codes)
            *codes = TestCanonicalCodes(lengths);
        return *this;
    }
    CStreamBuilder& Sym(const std::vector<HuffCode>& codes, unsigned symbol) {
        return Bits(codes.at(symbol).value, codes.at(symbol).bitCount);
    }
    Bytes Finish() {
        m_writer.Flush();
        return Bytes(m_buffer.begin(), m_buffer.begin() + long(m_writer.BytesStored()));
    }

private:
    Bytes m_buffer;
    CCmpBitWriter m_writer;
};

// Reads back what a CCmpBitWriter wrote: most significant bit of each
// little-endian word first.
class CTestBitReader {
public:
    CTestBitReader(const uint8_t* data, size_t bytes) : m_data(data), m_bytes(bytes) {}
    uint32_t Bits(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++m_pos) {
            size_t word = m_pos / 32;
            uint32_t w = 0;
            if (word * 4 + 4 <= m_bytes)
                std::memcpy(&w, m_data + word * 4, 4);
            v = v << 1 | ((w >> (31 - m_pos % 32)) & 1);
        }
        return v;
    }
    std::string BitString(unsigned n) {
        std::string s;
        for (unsigned i = 0; i < n; ++i)
            s += char('0' + Bits(1));
        return s;
    }
    size_t Position() const {
        return m_pos;
    }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_pos = 0;
};

struct TraceLog {
    std::vector<CmpTraceEvent> events;
    static void Proc(const CmpTraceEvent& e, void* context) {
        static_cast<TraceLog*>(context)->events.push_back(e);
    }
    size_t Count(ECmpTraceKind kind) const {
        size_t n = 0;
        for (const auto& e : events)
            n += e.kind == kind;
        return n;
    }
};

// Decodes a stream (not a raw copy) while recording its symbols.
inline bool DecodeTraced(const Bytes& stream, size_t outBytes, TraceLog* log, Bytes* out = nullptr,
                         const Bytes* old = nullptr) {
    Bytes local(outBytes);
    Bytes& dest = out ? *out : local;
    dest.assign(outBytes, 0);
    return CmpDecompressTraced(dest.data(), uint32_t(outBytes), stream.data(),
                               uint32_t(stream.size()), old ? old->data() : nullptr,
                               old ? uint32_t(old->size()) : 0, TraceLog::Proc, log);
}

inline Bytes Compress(const Bytes& source, const Bytes* old = nullptr, unsigned flags = 0) {
    Bytes out(source.size());
    uint32_t stored = 0;
    CmpCompress(out.data(), &stored, source.data(), uint32_t(source.size()),
                old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, flags);
    out.resize(stored);
    return out;
}

inline bool Decompress(const Bytes& stored, size_t bytes, Bytes* out, const Bytes* old = nullptr) {
    out->assign(bytes, 0xcd);
    return CmpDecompress(out->data(), uint32_t(bytes), stored.data(), uint32_t(stored.size()),
                         old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0);
}

// Test inputs.
inline Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Random bytes of 192 values: compressible by their codes alone, with few
// repeats, so blocks fill with literals (about one symbol per byte).
inline Bytes SkewedBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = uint8_t(rng() % 192);
    return v;
}

// English-like text from a fixed vocabulary, with punctuation and line breaks.
inline Bytes TextBytes(size_t n, unsigned seed) {
    static const char* const words[] = {
        "the",     "archive", "holds",  "every", "asset",   "of",     "verdant",  "world",
        "maps",    "models",  "sounds", "and",   "strings", "player", "guild",    "party",
        "mission", "skill",   "item",   "trade", "server",  "client", "download", "patch",
        "a",       "is",      "in",     "to",    "with",    "from",   "for",      "its"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 32];
        unsigned r = rng() % 16;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    return Bytes(s.begin(), s.begin() + long(n));
}

// Structured binary: little records with counters, small values and noise.
inline Bytes BinaryBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v;
    uint32_t counter = 0x1000;
    while (v.size() < n) {
        uint32_t rec[4] = {counter++, uint32_t(rng() % 64), 0x8b48c031u, uint32_t(rng())};
        auto* p = reinterpret_cast<const uint8_t*>(rec);
        v.insert(v.end(), p, p + (rng() % 4 ? 12 : 16));
    }
    v.resize(n);
    return v;
}

// A copy with byte flips, an insertion and a deletion.
inline Bytes EditedCopy(const Bytes& base, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v = base;
    for (size_t i = 0; i < v.size() / 1000 + 1 && !v.empty(); ++i)
        v[rng() % v.size()] ^= 0x5a;
    if (v.size() > 200) {
        Bytes ins = TextBytes(37, seed + 1);
        v.insert(v.begin() + long(rng() % v.size()), ins.begin(), ins.end());
        size_t at = rng() % (v.size() - 100);
        v.erase(v.begin() + long(at), v.begin() + long(at + 50));
    }
    return v;
}
