// The geometry codes and the failure report; see MdlGeomCode.h.
#include "Engine/Model/MdlGeomCode.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// Walks one run-coded sequence of integer parts.
class CRunReader {
public:
    explicit CRunReader(const MdlTexCoordRuns& runs) : m_runs(runs) {}
    // The integer part of the next entry; false when the runs are spent.
    bool Next(int16_t* value) {
        // A loop rather than a single test, so runs of length zero are passed over: lengths 0, 2
        // with integers 5, 7 yield 7, 7 and then false.
        while (m_left == 0) {
            if (m_at == m_runs.count)
                return false;
            m_left = MdlGet16(m_runs.lengths + 2 * size_t(m_at));
            m_value = int16_t(MdlGet16(m_runs.integers + 2 * size_t(m_at)));
            ++m_at;
        }
        --m_left;
        *value = m_value;
        return true;
    }

private:
    // Copies the pointers and the count only, so the run bytes must outlive the reader.
    MdlTexCoordRuns m_runs;
    unsigned m_at = 0;
    unsigned m_left = 0;
    int16_t m_value = 0;
};

}  // namespace

bool ModelDecodeUnitVectors(const uint8_t* packed, unsigned count, Coord3f* out) {
    for (unsigned i = 0; i < count; ++i) {
        uint16_t a = MdlGet16(packed + 4 * size_t(i)), b = MdlGet16(packed + 4 * size_t(i) + 2);
        // Maps 0..65535 onto -1..1, the factor being about 2/65535; y uses about 2/32767 because
        // it has only 15 bits.
        float x = float(a) * 3.0518044e-5f - 1;
        float y = float(b & 0x7FFF) * 6.103702e-5f - 1;
        float xy = x * x + y * y;
        // z takes the rest of the unit length, so the squared length is 1
        // until x and y alone pass it: only xy can be off.
        if (!(xy < 1.0f + MDL_UNIT_VECTOR_TOLERANCE)) {
            LogMsg(LOG_ERROR, "Packed vector %u (%04x %04x) is not of unit length.", i, a, b);
            return false;
        }
        // Without the clamp, an accepted xy above 1 would give the root of a negative number, a
        // NaN; with it z is 0 and x and y stay as decoded.
        float z = std::sqrt(1 - std::min(1.0f, xy));
        out[i] = {x, y, (b & 0x8000) ? -z : z};
    }
    return true;
}

bool ModelDecodeTexCoords(const MdlTexCoordRuns& uRuns, const MdlTexCoordRuns& vRuns,
                          const uint8_t* fractions, unsigned entries, float* out) {
    // Just under 1/65535, as 65535 * 65537 is 2^32 - 1. The fraction is added upwards for negative
    // integers too: -1 with fraction 32768 gives about -0.49999.
    constexpr double STEP = 65537.0 / 4294967296.0;
    CRunReader u(uRuns), v(vRuns);
    for (unsigned i = 0; i < entries; ++i) {
        int16_t ui, vi;
        if (!u.Next(&ui) || !v.Next(&vi)) {
            LogMsg(LOG_ERROR, "Texture coordinate runs end before coordinate %u of %u.", i,
                   entries);
            return false;
        }
        out[2 * size_t(i)] = float(double(ui) + MdlGet16(fractions + 4 * size_t(i)) * STEP);
        out[2 * size_t(i) + 1] = float(double(vi) + MdlGet16(fractions + 4 * size_t(i) + 2) * STEP);
    }
    return true;
}

// Empty input returns the seed. The shift drops the top bit each round: the single byte 1 gives
// (0xA20B56F5 ^ 1 ^ 4) << 1 = 0x4416ADE0.
uint32_t ModelExpandChecksum(const uint8_t* bytes, uint32_t count) {
    uint32_t h = 0xA20B56F5;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = bytes[i];
        h = (h ^ c ^ (c << 2)) << 1;
    }
    return h;
}

void ModelReportExpandFailure(const char16_t* path, uint32_t chunkId, const uint8_t* bytes,
                              uint32_t size, uint32_t flags) {
    char16_t name[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(path, name, FILE_DISPLAY_NAME_CHARS);
    LogMsg(LOG_ERROR, "Model Decomp failed on '%S' chunk %u size %u flags %x", name, chunkId, size,
           flags);
    // Reads all `size` bytes again, so the chunk's data must still be in memory when the failure
    // is reported.
    LogMsg(LOG_ERROR, "checksum %x", ModelExpandChecksum(bytes, size));
}
