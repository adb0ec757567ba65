// The effects file container: load, validation and code fix-up.
#include "Engine/Model/MdlCmet.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlLoad.h"

#include <algorithm>
#include <cstring>

namespace {

// The most layers, and binary entries, a file may hold in all: entries may
// share their arrays, so without a cap a small file could ask for a
// quadratic walk.
constexpr uint64_t MAX_ENTRY_WORK = 1u << 22;
// This counts characters, not bytes, over all strings of one file: 16,777,216 of them, where a
// two-byte character counts once.
constexpr uint64_t MAX_STRING_WORK = 1u << 24;

// A stretch of the file that the effect code reads, or that CmetFixup
// rewrites.
struct CRange {
    // The end is exclusive, so stretches that only touch do not overlap.
    uint64_t start, end;
    bool written;
};

// Bounded reads of one file; every offset is followed through Target, and
// every stretch followed is noted.
class CFile {
public:
    CFile(const uint8_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {}

    TArray<CRange> ranges;

    // Subtracting after the first test cannot wrap. In a file of 100 bytes, 4 bytes at 98 fail
    // because only 2 are left.
    bool Has(uint64_t at, uint64_t bytes) const {
        return at <= m_bytes && bytes <= m_bytes - at;
    }
    // Reads without a bounds check; the caller must have had the position accepted by Has or
    // Array.
    uint32_t Word(uint64_t at) const {
        return MdlGet32(m_data + at);
    }
    // The target of the offset word at `at` when `count` words of `size`
    // bytes fit there; else false.
    bool Array(uint64_t at, uint64_t count, uint32_t size, uint64_t* target, bool written = false) {
        if (!Has(at, 4))
            return false;
        *target = CmetTarget(uint32_t(at), Word(at));
        // The product is taken in 64 bits, so a huge count from the file cannot wrap to a small
        // size and pass.
        if (!Has(*target, count * size))
            return false;
        // An empty array is not noted: it touches no bytes, yet as a written stretch inside
        // another one it would count as an overlap.
        if (count)
            ranges.Add({*target, *target + count * size, written});
        return true;
    }
    // Whether the offset word at `at` leads to a zero-terminated string of
    // `charBytes`-byte characters inside the file.
    bool String(uint64_t at, uint32_t charBytes) {
        uint64_t p;
        // A count of 0 resolves the offset and checks only that its target is not past the end;
        // the length is found by the scan below.
        if (!Array(at, 0, 1, &p))
            return false;
        for (const uint64_t start = p; Has(p, charBytes); p += charBytes) {
            // Many offsets may lead into one long string: the characters
            // read over the whole file are bounded, not per string.
            if (++m_scanned > MAX_STRING_WORK)
                return false;
            // Both bytes of a wide character must be zero: the bytes 00 01 are the character
            // 0x0100, not an end.
            bool zero = m_data[p] == 0 && (charBytes == 1 || m_data[p + 1] == 0);
            if (zero) {
                ranges.Add({start, p + charBytes, false});
                return true;
            }
        }
        return false;
    }

    // Whether a rewritten stretch overlaps another noted one: the fix-up
    // would then change what was checked, or convert a code twice.
    bool WritesOverlap() {
        std::sort(ranges.begin(), ranges.end(),
                  [](const CRange& a, const CRange& b) { return a.start < b.start; });
        // After the sort one pass is enough, given the furthest end of all stretches and of the
        // written ones. A written 76..84 followed by a read 80..88 overlaps, since 80 < 84; two
        // read stretches may overlap freely, so entries can share read-only arrays.
        uint64_t endAll = 0, endWritten = 0;
        for (const CRange& r : ranges) {
            if (r.start < endWritten || (r.written && r.start < endAll))
                return true;
            endAll = std::max(endAll, r.end);
            if (r.written)
                endWritten = std::max(endWritten, r.end);
        }
        return false;
    }

private:
    const uint8_t* m_data;
    uint64_t m_scanned = 0;
    uint32_t m_bytes;
};

}  // namespace

// Returns the first cause found. Tables are checked before the entries they lead to, so each word
// is read only from a stretch already known to fit.
const char* CmetValidate(const uint8_t* data, uint32_t bytes) {
    if (bytes < CMET_HEADER_BYTES)
        return "the header does not fit";
    CFile f(data, bytes);
    // Noting the header keeps a rewritten array from lying over its counts and offsets.
    f.ranges.Add({0, CMET_HEADER_BYTES, false});
    if (f.Word(0) != CMET_MAGIC || f.Word(4) != CMET_VERSION)
        return "not an effects file of version 1";
    if (f.Word(8) >= bytes)
        return "the word at 8 is past the file";
    const bool fileIds = f.Word(12) & CMET_FLAG_FILE_IDS;
    const uint64_t effects = f.Word(16), binaryKeys = f.Word(32);
    const uint32_t texCount = f.Word(52), colorCount = f.Word(60);
    uint64_t keys, entries, textures, colors;
    if (!f.Array(20, effects, 4, &keys) || !f.Array(28, effects, 4, &entries))
        return "the effect tables do not fit";
    // Equal neighbours pass; only a descending pair is refused. Starting at 1 lets files with no
    // effect or one effect through.
    for (uint64_t i = 1; i < effects; ++i)
        if (f.Word(keys + 4 * (i - 1)) > f.Word(keys + 4 * i))
            return "the effect keys are not sorted";
    if (!f.Array(56, texCount, 4, &textures) || !f.Array(64, colorCount, 4, &colors))
        return "the texture or colour table does not fit";
    // With file ids the table words are ids, not offsets, so there is no string to follow.
    for (uint64_t i = 0; i < texCount && !fileIds; ++i)
        if (!f.String(textures + 4 * i, 2))
            return "a texture path runs past the file";
    // Layered entries.
    uint64_t work = 0;
    for (uint64_t i = 0; i < effects; ++i) {
        uint64_t entry;
        if (!f.Array(entries + 4 * i, 1, CMET_LAYERED_ENTRY_BYTES, &entry))
            return "a layered entry does not fit";
        const uint64_t layers = f.Word(entry + 4);
        // The total runs over all effects and goes on into the binary entries. It is tested after
        // each addition of 32-bit counts, so the 64-bit sum cannot wrap.
        if ((work += layers) > MAX_ENTRY_WORK)
            return "too many layers";
        uint64_t arrays[5];
        // The operations (0) and flags (3) are rewritten by the fix-up.
        for (unsigned k = 0; k < 5; ++k)
            if (!f.Array(entry + 8 + 4 * k, layers, 4, &arrays[k], k == 0 || k == 3))
                return "a layered entry's arrays do not fit";
        for (uint64_t l = 0; l < layers; ++l) {
            const uint32_t type = f.Word(arrays[1] + 4 * l), index = f.Word(arrays[2] + 4 * l);
            // The index is checked against the table its type selects: with two colours, a colour
            // layer with index 2 is refused. For CMET_TEX_NONE the index is not looked at.
            if (type > CMET_TEX_NONE || (type == CMET_TEX_COLOR && index >= colorCount) ||
                (type == CMET_TEX_EFFECT && index >= texCount))
                return "a layer names a texture or colour that is not there";
            // Read as signed, because coordinate sources may be negative.
            if (!ModelTexArrayValid(int32_t(f.Word(arrays[4] + 4 * l))))
                return "a layer's coordinate source is out of range";
        }
    }
    // Without binary keys the binary and constant tables are not followed, but the layered arrays
    // are still rewritten and need the overlap test.
    if (!binaryKeys)
        return f.WritesOverlap() ? "a rewritten array overlaps other data" : nullptr;
    // Binary keys and entries.
    uint64_t binaryKeyTable, binaryEntries, names, values;
    if (!f.Array(36, binaryKeys, 4, &binaryKeyTable) || !f.Array(40, effects, 4, &binaryEntries))
        return "the binary tables do not fit";
    for (uint64_t i = 0; i < binaryKeys && !fileIds; ++i)
        if (!f.String(binaryKeyTable + 4 * i, 2))
            return "a binary key path runs past the file";
    // The header holds no length for these two tables, so only their starts are checked here; each
    // name and value is checked where a constant refers to it.
    if (!f.Array(48, 0, 4, &names) || !f.Array(72, 0, 16, &values))
        return "the constant tables do not fit";
    // Both factors are 32-bit values, so the product fits 64 bits. 4096 effects with 1024 keys are
    // just allowed; 1025 keys are refused.
    if (effects * binaryKeys > MAX_ENTRY_WORK)
        return "too many binary entries";
    for (uint64_t i = 0; i < effects; ++i) {
        uint64_t array;
        if (!f.Array(binaryEntries + 4 * i, binaryKeys, CMET_BINARY_ENTRY_BYTES, &array))
            return "a binary entry array does not fit";
        for (uint64_t b = 0; b < binaryKeys; ++b) {
            const uint64_t entry = array + CMET_BINARY_ENTRY_BYTES * b;
            // A zero word means no replacement path and is not followed as an offset.
            if (!fileIds && f.Word(entry) && !f.String(entry, 2))
                return "a replacement path runs past the file";
            const uint64_t texSlots = f.Word(entry + 4), constants = f.Word(entry + 16);
            if ((work += texSlots + constants) > MAX_ENTRY_WORK)
                return "too many binary entry slots";
            uint64_t types, indexes, nameIndexes, kinds, valueIndexes;
            if (!f.Array(entry + 8, texSlots, 4, &types) ||
                !f.Array(entry + 12, texSlots, 4, &indexes) ||
                !f.Array(entry + 20, constants, 4, &nameIndexes) ||
                !f.Array(entry + 24, constants, 4, &kinds) ||
                !f.Array(entry + 28, constants, 4, &valueIndexes))
                return "a binary entry's arrays do not fit";
            for (uint64_t t = 0; t < texSlots; ++t) {
                const uint32_t type = f.Word(types + 4 * t);
                // A colour type is refused here, unlike in layered entries. The index is checked
                // only for effect textures.
                if ((type != CMET_TEX_EFFECT && type != CMET_TEX_MATERIAL) ||
                    (type == CMET_TEX_EFFECT && f.Word(indexes + 4 * t) >= texCount))
                    return "a binary entry names a texture that is not there";
            }
            for (uint64_t k = 0; k < constants; ++k) {
                const uint32_t kind = f.Word(kinds + 4 * k);
                // Widened before the multiplication, so a large index gives a position past the
                // file, which Has refuses, instead of wrapping back into it.
                const uint64_t name = names + 4 * uint64_t(f.Word(nameIndexes + 4 * k));
                if (kind != CMET_CONST_NAMED && kind != CMET_CONST_MATERIAL)
                    return "a constant entry has an unknown kind";
                if (!f.Has(name, 4) || !f.String(name, 1))
                    return "a constant name is not in the file";
                // String notes only the characters, so the offset word that led to them is noted
                // here; a rewrite of it would redirect the name.
                f.ranges.Add({name, name + 4, false});
                const uint64_t value =
                    values + CMET_CONSTANT_VALUE_BYTES * uint64_t(f.Word(valueIndexes + 4 * k));
                // Only a named constant takes its value from this table, so the value index of a
                // material constant is not checked.
                if (kind == CMET_CONST_NAMED) {
                    if (!f.Has(value, CMET_CONSTANT_VALUE_BYTES))
                        return "a constant value is not in the file";
                    f.ranges.Add({value, value + CMET_CONSTANT_VALUE_BYTES, false});
                }
            }
        }
    }
    return f.WritesOverlap() ? "a rewritten array overlaps other data" : nullptr;
}

// On success *data points into dataBuffer, so it holds only until the buffer is resized or freed.
uint32_t CmetLoad(const char16_t* filename, TArray<uint8_t>* dataBuffer, uint8_t** data) {
    ASSERT_TEXT(filename, "filename");
    ASSERT_TEXT(dataBuffer, "dataBuffer");
    ASSERT_TEXT(data, "data");
    *data = nullptr;
    const MdlFileSource* source = ModelGetFileSource();
    void* file = source->open(filename, MDL_STREAM_SOURCE);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    const uint8_t* contents = source->lock(file, &bytes);
    if (contents && bytes) {
        const unsigned old = dataBuffer->Count();
        dataBuffer->SetCount(old + bytes);
        std::memcpy(dataBuffer->Ptr() + old, contents, bytes);
    }
    // The contents are copied out before the close, which gets the locked pointer back.
    source->close(file, contents);
    // The check covers the buffer from its first byte, not just what was appended, which is why it
    // should be empty on entry. If nothing was read, an empty buffer fails the header test.
    if (const char* cause = CmetValidate(dataBuffer->Ptr(), dataBuffer->Count())) {
        LogMsg(LOG_PERF, "CmetLoad: %s", cause);
        return 0;
    }
    *data = dataBuffer->Ptr();
    return 1;
}

// Follows offsets without checks, so CmetValidate must have passed. A second run would take the
// converted codes for file codes and convert them again.
void CmetFixup(uint8_t* data) {
    auto word = [data](uint64_t at) { return MdlGet32(data + at); };
    // Writes the low byte first whatever the machine's byte order or the word's alignment:
    // 0x01020304 is stored as 04 03 02 01.
    auto put = [data](uint64_t at, uint32_t value) {
        for (unsigned i = 0; i < 4; ++i)
            data[at + i] = uint8_t(value >> (8 * i));
    };
    // The offset counts from its own position: a value of 100 in the word at 28 puts the table at
    // 128.
    const uint64_t effects = word(16), entries = CmetTarget(28, word(28));
    for (uint64_t i = 0; i < effects; ++i) {
        const uint64_t entry = CmetTarget(uint32_t(entries + 4 * i), word(entries + 4 * i));
        const uint64_t layers = word(entry + 4);
        const uint64_t ops = CmetTarget(uint32_t(entry + 8), word(entry + 8));
        // Position 20 is 8 + 4 * 3, array 3 of the entry. Arrays 0 and 3 are those CmetValidate
        // notes as written; rewriting another one here needs the same mark there.
        const uint64_t flags = CmetTarget(uint32_t(entry + 20), word(entry + 20));
        for (uint64_t l = 0; l < layers; ++l) {
            put(ops + 4 * l, ModelConvertTexOp(word(ops + 4 * l)));
            put(flags + 4 * l, ModelConvertTextureFlags(word(flags + 4 * l)));
            // Coordinate sources were checked at load: -1..-3 and 0 up stay.
        }
    }
}
