// libFuzzer target: the MP3 decoder on arbitrary streams. Mp3Open, then
// Mp3Decode until it returns 0 or less; every frame's PCM has the size the
// format promises, and a destination one byte too small is refused whole.
//
// Input: the stream itself.
#include "fuzz/FuzzUtil.h"

#include "Engine/Sound/Mp3/Mp3.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (Mp3Start(), true);
    static const std::unique_ptr<Mp3Decoder> decoder = std::make_unique<Mp3Decoder>();
    (void)started;
    if (size > 1u << 20)
        return 0;
    Mp3WaveFormat format;
    if (!Mp3Open(decoder.get(), data, uint32_t(size), &format)) {
        FuzzUtil::DrainLog();
        return 0;
    }
    FUZZ_CHECK(format.channels == 1 || format.channels == 2);
    FUZZ_CHECK(format.blockAlign == format.channels * 2);
    uint32_t frameBytes = Mp3FrameBytes(format.samplesPerSec, format.channels, 2);
    std::vector<uint8_t> buffer(frameBytes);
    for (uint32_t frame = 0;; ++frame) {
        uint8_t* dst = buffer.data();
        // Every fifth call offers one byte too few.
        uint32_t room = frame % 5 == 4 ? frameBytes - 1 : frameBytes;
        uint32_t offered = room;
        int result = Mp3Decode(decoder.get(), &dst, &room);
        if (result == -2) {
            FUZZ_CHECK(room == offered && dst == buffer.data());
            continue;
        }
        if (result <= 0)
            break;
        FUZZ_CHECK(result == 1 && offered - room == frameBytes);
    }
    FuzzUtil::DrainLog();
    return 0;
}
