// Manifest bytes as the game server sends them, made from a list of file
// ids with the shortest delta for each step (a byte for +1..+254, 254 and a
// u16 for +255..+65790, 255 and a u32 otherwise, also for a step of 0 or
// back): a u16 size hint (the id count unless given), the first id, the
// deltas. For the manifest tests, the benchmark and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::string ManifestBytes(const std::vector<uint32_t>& ids, int hint = -1) {
    std::string out;
    auto put = [&out](uint32_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            out.push_back(char(uint8_t(value >> (8 * i))));
    };
    if (ids.empty())
        return out;
    put(hint < 0 ? uint32_t(ids.size()) : uint32_t(hint), 2);
    put(ids[0], 4);
    for (size_t i = 1; i < ids.size(); ++i) {
        const uint32_t delta = ids[i] - ids[i - 1];
        if (delta >= 1 && delta <= 254) {
            put(delta - 1, 1);
        } else if (delta >= 255 && delta <= 65790) {
            put(254, 1);
            put(delta - 255, 2);
        } else {
            put(255, 1);
            put(delta, 4);
        }
    }
    return out;
}
