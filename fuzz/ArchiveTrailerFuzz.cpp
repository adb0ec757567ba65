// libFuzzer target: the trailer of a stored archive stream as the archive's
// reader takes it. The parse stays inside the trailer and agrees with a
// plain walk of its records; what it accepts unpacks as the reader unpacks
// it (a size below the packed bytes is refused before any decoding); the
// size record this program writes reads back, also after records a reader
// may skip.
//
// Input: [extraBytes u16][stored bytes...]: the last extraBytes bytes of the
// stored bytes are the trailer (more than are stored is what the reader
// calls corrupt).
#include "fuzz/FuzzUtil.h"

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"

namespace {

// Decoding stops here: a size record can name up to 4 GiB, which the
// fuzzer's memory limit would take for a fault of the decoder (and large
// outputs only slow the search down).
constexpr uint32_t MAX_UNPACKED = 1u << 16;

uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The trailer read record by record: {bytes u16, tag u16, payload}.
bool Walk(const std::vector<uint8_t>& trailer, uint32_t* size) {
    *size = 0;
    size_t pos = 0;
    while (pos < trailer.size()) {
        if (trailer.size() - pos < 4)
            return false;
        uint32_t bytes = Get16(&trailer[pos]);
        uint32_t tag = Get16(&trailer[pos + 2]);
        if (bytes < 4 || bytes > trailer.size() - pos)
            return false;
        if (tag == TRAILER_TAG_SIZE) {
            if (bytes != 8)
                return false;
            *size = Get16(&trailer[pos + 4]) | Get16(&trailer[pos + 6]) << 16;
        } else if (tag >= 0x8000) {
            return false;
        }
        pos += bytes;
    }
    return true;
}

EArchiveTrailer Parse(const std::vector<uint8_t>& trailer, uint32_t* size) {
    // An exact copy, so that a read past the trailer's end is seen.
    std::vector<uint8_t> copy(trailer);
    return ArchiveTrailerParse(copy.data(), uint32_t(copy.size()), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    uint32_t extraBytes = input.U16();
    std::vector<uint8_t> stored = input.Rest();
    if (extraBytes > stored.size())
        return 0;  // the reader calls the stream corrupt before it parses
    uint32_t packed = uint32_t(stored.size()) - extraBytes;
    std::vector<uint8_t> trailer(stored.begin() + packed, stored.end());

    uint32_t unpacked = 0xdeadbeef;
    EArchiveTrailer result = Parse(trailer, &unpacked);
    uint32_t walked = 0;
    bool ok = Walk(trailer, &walked);
    FUZZ_CHECK(result == (ok ? TRAILER_OK : TRAILER_CORRUPT));
    if (ok)
        FUZZ_CHECK(unpacked == walked);

    // The reader's step: a size record names the unpacked size, no smaller
    // than what is packed; the packed bytes must decode to exactly that.
    if (ok && unpacked && unpacked >= packed && unpacked <= MAX_UNPACKED) {
        std::vector<uint8_t> source(stored.begin(), stored.begin() + packed);
        std::vector<uint8_t> out(unpacked);
        bool decoded = CmpDecompress(out.data(), unpacked, source.data(), packed, nullptr, 0);
        if (decoded && unpacked == packed)
            FUZZ_CHECK(out == source);  // equal sizes are stored as they are
    }

    // What this program writes reads back, after any records a reader skips
    // (the input's trailer, when it is whole and names no size).
    uint8_t record[TRAILER_SIZE_RECORD_BYTES];
    uint32_t value = packed * 2654435761u;
    ArchiveTrailerWriteSize(record, value);
    std::vector<uint8_t> written = ok && !walked ? trailer : std::vector<uint8_t>();
    written.insert(written.end(), record, record + sizeof(record));
    FUZZ_CHECK(Parse(written, &unpacked) == TRAILER_OK && unpacked == value);
    FuzzUtil::DrainLog();
    return 0;
}
