// Test helper: MPEG-1 layer III frames (44.1 kHz, no CRC) written bit by
// bit from side information and main data the test chooses, for frames no
// encoder would write.
#pragma once

#include "Engine/Sound/Mp3/Mp3.h"

#include <cstdint>
#include <vector>

class CMp3Bits {
public:
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
            ++m_bits;
        }
    }
    uint32_t Bits() const {
        return m_bits;
    }
    const std::vector<uint8_t>& Bytes() const {
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bits = 0;
};

// A granule of long blocks with the given tables, all of it in region 0.
inline Mp3Granule Mp3LongGranule(uint32_t part23Bits, uint32_t bigValues, uint32_t table,
                                 uint32_t scalefacCompress = 0, uint32_t count1Table = 0) {
    Mp3Granule g = {};
    g.part23Length = uint16_t(part23Bits);
    g.bigValues = uint16_t(bigValues);
    g.globalGain = 210;
    g.scalefacCompress = uint16_t(scalefacCompress);
    g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = uint8_t(table);
    g.region0Count = 15;
    g.region1Count = 7;
    g.count1Table = uint8_t(count1Table);
    return g;
}

// One frame: mode 3 is mono (one channel in `side`), 1 joint stereo with
// `modeExt`. `kbits` 32 or 128 (bit rate indexes 1 and 9); the main data is
// cut or zero-padded to the frame's size.
inline std::vector<uint8_t> Mp3BuildFrame(uint32_t mode, uint32_t modeExt, uint32_t kbits,
                                          const Mp3SideInfo& side, const CMp3Bits& main) {
    uint32_t channels = mode == 3 ? 1 : 2;
    CMp3Bits bits;
    bits.Put(0xFFFB, 16);  // sync, MPEG-1, layer III, no CRC
    bits.Put(kbits == 32 ? 1 : 9, 4);
    bits.Put(0, 4);  // 44.1 kHz, no padding, private 0
    bits.Put(mode, 2);
    bits.Put(modeExt, 2);
    bits.Put(0, 4);
    bits.Put(side.mainDataBegin, 9);
    bits.Put(0, channels == 1 ? 5 : 3);
    for (uint32_t ch = 0; ch < channels; ++ch)
        bits.Put(side.scfsi[ch], 4);
    for (uint32_t gr = 0; gr < 2; ++gr) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3Granule& g = side.granule[gr][ch];
            bits.Put(g.part23Length, 12);
            bits.Put(g.bigValues, 9);
            bits.Put(g.globalGain, 8);
            bits.Put(g.scalefacCompress, 4);
            bits.Put(g.windowSwitching, 1);
            if (g.windowSwitching) {
                bits.Put(g.blockType, 2);
                bits.Put(g.mixed, 1);
                bits.Put(g.tableSelect[0], 5);
                bits.Put(g.tableSelect[1], 5);
                for (uint32_t w = 0; w < 3; ++w)
                    bits.Put(g.subblockGain[w], 3);
            } else {
                for (uint32_t k = 0; k < 3; ++k)
                    bits.Put(g.tableSelect[k], 5);
                bits.Put(g.region0Count, 4);
                bits.Put(g.region1Count, 3);
            }
            bits.Put(g.preflag, 1);
            bits.Put(g.scalefacScale, 1);
            bits.Put(g.count1Table, 1);
        }
    }
    std::vector<uint8_t> frame = bits.Bytes();
    size_t size = kbits == 32 ? 104 : 417;
    frame.insert(frame.end(), main.Bytes().begin(), main.Bytes().end());
    frame.resize(size, 0);
    return frame;
}

// One MPEG-2 frame (22.05 kHz, 64 kbit/s, 208 bytes, no CRC): one granule,
// granule 0 of `side`.
inline std::vector<uint8_t> Mp3BuildLsfFrame(uint32_t mode, uint32_t modeExt,
                                             const Mp3SideInfo& side, const CMp3Bits& main) {
    uint32_t channels = mode == 3 ? 1 : 2;
    CMp3Bits bits;
    bits.Put(0xFFF3, 16);  // sync, MPEG-2, layer III, no CRC
    bits.Put(8, 4);        // 64 kbit/s
    bits.Put(0, 4);        // 22.05 kHz, no padding, private 0
    bits.Put(mode, 2);
    bits.Put(modeExt, 2);
    bits.Put(0, 4);
    bits.Put(side.mainDataBegin, 8);
    bits.Put(0, channels == 1 ? 1 : 2);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const Mp3Granule& g = side.granule[0][ch];
        bits.Put(g.part23Length, 12);
        bits.Put(g.bigValues, 9);
        bits.Put(g.globalGain, 8);
        bits.Put(g.scalefacCompress, 9);
        bits.Put(0, 1);  // long blocks
        for (uint32_t k = 0; k < 3; ++k)
            bits.Put(g.tableSelect[k], 5);
        bits.Put(g.region0Count, 4);
        bits.Put(g.region1Count, 3);
        bits.Put(g.scalefacScale, 1);
        bits.Put(g.count1Table, 1);
    }
    std::vector<uint8_t> frame = bits.Bytes();
    frame.insert(frame.end(), main.Bytes().begin(), main.Bytes().end());
    frame.resize(208, 0);
    return frame;
}
