// Little-endian byte putters shared by the map chunk writers of the tests,
// seeds and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace MapBytes {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes* out, uint8_t v) {
    out->push_back(v);
}
inline void PutU16(Bytes* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
inline void PutF32(Bytes* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}
inline void PutBytes(Bytes* out, const Bytes& more) {
    out->insert(out->end(), more.begin(), more.end());
}
// A record framed with a one-byte tag and a 32-bit length.
inline void PutTaggedRecord(Bytes* out, uint8_t tag, const Bytes& body) {
    PutU8(out, tag);
    PutU32(out, uint32_t(body.size()));
    PutBytes(out, body);
}

}  // namespace MapBytes
