// libFuzzer target: the effects file through CmetLoad (over an in-memory
// file) and CmetFixup, then a walk of every layered and binary entry as the
// effect code reads them, without bounds checks of its own: each index it
// follows must lie inside the file and its tables.
//
// Input: the file's bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Model/MdlCmet.h"
#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"

#include <vector>

namespace {

// Takes a 64-bit position so that sums such as entry + 8 + 4 * k are formed without wrapping at 32
// bits.
uint32_t Word(const uint8_t* data, uint64_t at) {
    return MdlGet32(data + at);
}
// The target depends on where the link is stored as well as on its value, so callers pass the
// link's own position, not a word they have already read.
uint64_t Follow(const uint8_t* data, uint64_t at) {
    return CmetTarget(uint32_t(at), Word(data, at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMdlFakeArchive files;
    files.PutPath(u"effects.cmet", std::vector<uint8_t>(data, data + size));
    TArray<uint8_t> buffer;
    uint8_t* file = nullptr;
    const uint32_t loaded = CmetLoad(u"effects.cmet", &buffer, &file);
    // Checked before the result is looked at, so a refused file must be closed just like an
    // accepted one.
    FUZZ_CHECK(files.OpenCount() == 0);
    if (!loaded) {
        FUZZ_CHECK(!file);
        return 0;
    }
    // The result points into buffer, which therefore has to outlive the whole walk.
    FUZZ_CHECK(file == buffer.Ptr());
    // Has to run before the first Follow, since the walk takes links as the fixup leaves them.
    CmetFixup(file);
    const uint64_t bytes = buffer.Count();
    const uint64_t effects = Word(file, 16), binaryKeys = Word(file, 32);
    const uint32_t texCount = Word(file, 52), colorCount = Word(file, 60);
    const uint64_t entries = Follow(file, 28);
    for (uint64_t i = 0; i < effects; ++i) {
        const uint64_t entry = Follow(file, entries + 4 * i);
        // An entry's 28 bytes end with five links at offsets 8 to 24; this check covers reading
        // them and the layer count.
        FUZZ_CHECK(entry + 28 <= bytes);
        const uint64_t layers = Word(file, entry + 4);
        // Each link leads to an array with one word per layer, so 3 layers need 12 bytes at each
        // target.
        for (unsigned k = 0; k < 5; ++k)
            FUZZ_CHECK(Follow(file, entry + 8 + 4 * k) + 4 * layers <= bytes);
        const uint64_t types = Follow(file, entry + 12), indexes = Follow(file, entry + 16);
        const uint64_t ops = Follow(file, entry + 8), sources = Follow(file, entry + 24);
        for (uint64_t l = 0; l < layers; ++l) {
            const uint32_t type = Word(file, types + 4 * l), index = Word(file, indexes + 4 * l);
            // The type picks the table that bounds the index: 0 the colours, 1 the textures; for 2
            // the index is not checked.
            FUZZ_CHECK(type <= 2);
            FUZZ_CHECK(type != 0 || index < colorCount);
            FUZZ_CHECK(type != 1 || index < texCount);
            FUZZ_CHECK(Word(file, ops + 4 * l) <= 14);
            // Read as signed: a stored 0xFFFFFFFD is -3, the lowest value accepted.
            FUZZ_CHECK(int32_t(Word(file, sources + 4 * l)) >= -3);
        }
    }
    if (binaryKeys) {
        const uint64_t tables = Follow(file, 40), names = Follow(file, 48);
        const uint64_t values = Follow(file, 72);
        for (uint64_t i = 0; i < effects; ++i) {
            const uint64_t array = Follow(file, tables + 4 * i);
            // Every effect has its own array of 32-byte entries, one per binary key.
            FUZZ_CHECK(array + 32 * binaryKeys <= bytes);
            for (uint64_t b = 0; b < binaryKeys; ++b) {
                const uint64_t entry = array + 32 * b;
                const uint64_t constants = Word(file, entry + 16);
                const uint64_t nameIndexes = Follow(file, entry + 20);
                const uint64_t kinds = Follow(file, entry + 24);
                const uint64_t valueIndexes = Follow(file, entry + 28);
                for (uint64_t k = 0; k < constants; ++k) {
                    const uint64_t name = names + 4 * uint64_t(Word(file, nameIndexes + 4 * k));
                    // The order matters: the link must lie inside the file before Follow reads it.
                    FUZZ_CHECK(name + 4 <= bytes && Follow(file, name) < bytes);
                    // The value index is checked for named constants alone; values take 16 bytes,
                    // so index 2 needs 48 bytes from the table's start.
                    if (Word(file, kinds + 4 * k) == CMET_CONST_NAMED)
                        FUZZ_CHECK(values + 16 * uint64_t(Word(file, valueIndexes + 4 * k)) + 16 <=
                                   bytes);
                }
            }
        }
    }
    return 0;
}
