// The incompressibility probe: what it lets pass stored raw must be data the
// compressor could not shrink by more than the probe's slack per block, and
// whatever compresses by more, wherever in the data, must get a no.
#include "CmpTestUtil.h"

#include <algorithm>

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& part : parts)
        v.insert(v.end(), part.begin(), part.end());
    return v;
}

// Random bytes with `span` bytes from `from` copied again at `to`.
Bytes WithRepeat(size_t n, size_t from, size_t to, size_t span) {
    Bytes v = RandomBytes(n, 11);
    std::copy_n(v.begin() + long(from), span, v.begin() + long(to));
    return v;
}

struct ProbeCase {
    const char* name;
    Bytes data;
    bool incompressible;
};

TEST(CmpProbe, PassesOnlyWhatCannotShrink) {
    const uint32_t block = CMP_BLOCK_MAX;
    const ProbeCase cases[] = {
        {"random, 1 MB", RandomBytes(1 << 20, 1), true},
        {"random, exactly the smallest probed size", RandomBytes(CMP_PROBE_MIN_BYTES, 2), true},
        {"random, one byte below it", RandomBytes(CMP_PROBE_MIN_BYTES - 1, 3), false},
        {"random, a block and a few bytes", RandomBytes(block + 5, 4), true},
        {"random, a block and a tail of 300", RandomBytes(block + 300, 5), true},
        {"text", TextBytes(300000, 6), false},
        {"structured binary", BinaryBytes(200000, 7), false},
        {"bytes of 192 values", SkewedBytes(200000, 8), false},
        {"a random block, then text", Concat({RandomBytes(block, 9), TextBytes(100000, 9)}), false},
        {"random blocks, then zeros in the last",
         Concat({RandomBytes(3 * block, 10), Bytes(block, 0)}), false},
        {"text, then random", Concat({TextBytes(5000, 11), RandomBytes(500000, 11)}), false},
        // Repeats whose bytes alone look random: found at any alignment,
        // across a block boundary, and up to a window back.
        {"random 20 KB twice", Concat({RandomBytes(20000, 12), RandomBytes(20000, 12)}), false},
        {"random, 20 KB again one byte on", WithRepeat(60000, 1, 20002, 20000), false},
        {"random, 64 bytes repeated at an odd offset", WithRepeat(300000, 1001, 2003, 64), false},
        {"random, 64 bytes repeated across a block end",
         WithRepeat(300000, block - 5000, block - 30, 64), false},
        {"random, 64 bytes repeated a window back",
         WithRepeat(300000, 100000, 100000 + CMP_WINDOW_BYTES - 4, 64), false},
    };
    for (const ProbeCase& c : cases) {
        EXPECT_EQ(CmpProbeIncompressible(c.data.data(), uint32_t(c.data.size())), c.incompressible)
            << c.name;
        // What the probe passes, the compressor cannot shrink beyond the slack.
        if (c.incompressible) {
            size_t stored = Compress(c.data).size();
            size_t blocks = (c.data.size() + block - 1) / block;
            EXPECT_LE(c.data.size() - stored, size_t(CMP_PROBE_BLOCK_SLACK) * blocks) << c.name;
        }
    }
}

}  // namespace
