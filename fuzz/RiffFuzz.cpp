// libFuzzer target: the chunked container reader on arbitrary blocks. What
// it opens must write back to a container that opens to the same chunks, of
// the byte count the format promises.
//
// Input: [open flags u8][block...]; flags & 1 opens in place.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

#include <map>

namespace {

// Every chunk of the container by id, read through the lock calls.
std::map<uint32_t, std::vector<uint8_t>> Chunks(HRiff riff, const std::vector<uint32_t>& ids) {
    std::map<uint32_t, std::vector<uint8_t>> chunks;
    for (uint32_t id : ids) {
        uint32_t bytes = 0;
        const uint8_t* data = RiffLockChunk(riff, id, &bytes);
        if (!data) {
            FUZZ_CHECK(bytes == 0);
            continue;
        }
        FUZZ_CHECK(bytes != 0);
        chunks[id].assign(data, data + bytes);
        RiffUnlockChunk(riff, id);
    }
    return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    unsigned flags = (input.U8() & 1) ? RIFF_CREATE_IN_PLACE : 0;
    std::vector<uint8_t> block = input.Rest();

    unsigned type = RiffGetDataType(uint32_t(block.size()), block.data());
    HRiff riff = RiffOpenData(flags, uint32_t(block.size()), block.data());
    FUZZ_CHECK((riff != HRiff{}) == (type != 0));
    if (riff != HRiff{}) {
        FUZZ_CHECK(RiffGetType(riff) == type);
        // The ids the block names (whatever the scan made of them).
        std::vector<uint32_t> ids;
        for (size_t at = RIFF_HEADER_BYTES; at + RIFF_CHUNK_HEADER_BYTES <= block.size();) {
            uint32_t id, bytes;
            std::memcpy(&id, block.data() + at, 4);
            std::memcpy(&bytes, block.data() + at + 4, 4);
            ids.push_back(id);
            if (bytes > block.size() - at - RIFF_CHUNK_HEADER_BYTES)
                break;
            at += RIFF_CHUNK_HEADER_BYTES + bytes;
        }
        auto chunks = Chunks(riff, ids);
        size_t expected = RIFF_HEADER_BYTES;
        for (const auto& [id, bytes] : chunks)
            expected += RIFF_CHUNK_HEADER_BYTES + bytes.size();

        TArray<uint8_t> written;
        RiffWrite(riff, &written);
        FUZZ_CHECK(written.Count() == expected);
        HRiff again = RiffOpenData(0, written.Count(), written.Ptr());
        FUZZ_CHECK(again != HRiff{});
        FUZZ_CHECK(RiffGetType(again) == type);
        FUZZ_CHECK(Chunks(again, ids) == chunks);
        RiffClose(again);
        RiffClose(riff);
    }

    // The string readers over the block, narrow and wide.
    const char* cursor = reinterpret_cast<const char*>(block.data());
    const char* end = cursor + block.size();
    while (const char* text = StrParseNext(&cursor, end))
        FUZZ_CHECK(text < cursor && cursor <= end);
    std::vector<char16_t> wide(block.size() / 2);
    if (!wide.empty())
        std::memcpy(wide.data(), block.data(), wide.size() * 2);
    const char16_t* wcursor = wide.data();
    const char16_t* wend = wcursor + wide.size();
    while (const char16_t* text = StrParseNext(&wcursor, wend))
        FUZZ_CHECK(text < wcursor && wcursor <= wend);
    FuzzUtil::DrainLog();
    return 0;
}
