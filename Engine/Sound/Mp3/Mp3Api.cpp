// The MP3 stream API over the frame decoder.
#include "Engine/Sound/Mp3/Mp3.h"

#include "Engine/Sound/Mp3/Mp3Decode.h"
#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include "Base/Rtl/Assert.h"

#include <cstring>

namespace {

// Wraps the frame decoder in a pull interface that hands out one frame per successful call. The
// flag makes the build of the shared tables and the kernel choice happen once until the matching
// stop. Opening a stream parses the first frame just to fix the output format, then sends the
// search back to byte 0, so the first decode call meets that frame again and decodes it. PCM that
// does not fit stays in the decoder for the next call.
bool s_mp3Started = false;

}  // namespace

void Mp3Start() {
    if (s_mp3Started)
        return;
    Mp3TablesBuild();
    Mp3KernelTablesBuild();
    Mp3DecodeUseKernels(Mp3KernelsFor(Mp3ProbeCpu()));
    s_mp3Started = true;
}

void Mp3Stop() {
    if (!s_mp3Started)
        return;
    Mp3TablesFree();
    s_mp3Started = false;
}

bool Mp3Open(Mp3Decoder* decoder, const void* data, uint32_t bytes, Mp3WaveFormat* format) {
    ASSERT(s_mp3Started);
    ASSERT(decoder);
    ASSERT_TEXT(reinterpret_cast<uintptr_t>(decoder) % 16 == 0,
                "the decoder's work areas are 16-byte aligned for the vector kernels");
    ASSERT(data || !bytes);
    // Also clears the reservoir, overlap and synthesis history and the reference header, so
    // nothing of an earlier stream sounds on or fixes the new format.
    std::memset(static_cast<void*>(decoder), 0, sizeof(*decoder));
    decoder->data = static_cast<const uint8_t*>(data);
    decoder->bytes = bytes;
    if (!Mp3FindFrame(decoder, 0) || !Mp3ReadSideInfo(decoder))
        return false;
    decoder->restart = 0;
    if (format) {
        format->formatTag = 1;
        format->channels = decoder->channels;
        format->samplesPerSec = Mp3HeaderRate(decoder->reference);
        format->bitsPerSample = 16;
        format->blockAlign = uint16_t(decoder->channels * 2);
        format->avgBytesPerSec = format->samplesPerSec * format->blockAlign;
        format->extraSize = 0;
    }
    return true;
}

int Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    mp->pcmHandedOut = 0;
    if (!mp->pcmWaiting) {
        mp->pcmBytes = 0;
        int32_t from = mp->restart;
        mp->restart = -1;
        if (!Mp3FindFrame(mp, from) || !Mp3ReadSideInfo(mp) || !Mp3DecodeFrame(mp))
            return 0;
    }
    uint32_t n = mp->pcmBytes;
    // A stereo MPEG-1 frame takes 4,608 bytes: with 4,607 left the answer is -2 and the next call
    // skips the decoding.
    mp->pcmWaiting = n > *dstBytes;
    if (mp->pcmWaiting)
        return -2;
    if (n) {
        std::memcpy(*dstPtr, mp->pcm, n);
        *dstPtr += n;
    }
    *dstBytes -= n;
    mp->pcmHandedOut = n;
    return n ? 1 : 0;
}

uint32_t Mp3FrameBytes(uint32_t rate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    // Rates below 32,000 Hz belong to MPEG-2 and 2.5, whose frames hold one granule of 576 samples
    // instead of two.
    return (rate < 32000 ? 576u : 1152u) * channels * 2;
}
