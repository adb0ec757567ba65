// The MP3 stream API: MPEG audio layer III data in memory (MPEG-1, MPEG-2
// and MPEG-2.5) decoded to interleaved 16-bit PCM, one frame per call.
//
// Owns: the shared tables (Huffman decoders, power and window tables, the
// kernel choice), built once by Mp3Start and freed by Mp3Stop; nothing per
// stream: an Mp3Decoder belongs to its caller, who may embed it anywhere
// 16-byte aligned.
//
// Calling order: Mp3Start once; Mp3Open, then Mp3Decode until it returns 0
// or less; Mp3Open again to play the data again.
//
// Invariants:
// - The shared tables are read-only between Mp3Start and Mp3Stop, so several
//   decoders may run on several threads; one decoder is used by one thread
//   at a time.
// - The input is outside data: damaged frames are skipped or end the stream,
//   never read or write outside the data, the decoder or the caller's buffer.
// - The output format is fixed by the first frame: frames of another
//   version, sampling rate or channel count are skipped.
#pragma once

#include <cstdint>

// A PCM wave-format record (format tag 1).
struct Mp3WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct Mp3Header {
    uint8_t mpeg25;  // 1: MPEG-2.5 (first version bit 0)
    uint8_t mpeg1;   // 1: MPEG-1, 0: MPEG-2 or 2.5
    uint8_t layer;   // the layer code: 1 is layer III
    uint8_t protection;
    uint8_t bitrateIndex;
    uint8_t rateIndex;
    uint8_t padding;
    uint8_t privateBit;
    uint8_t mode;  // 3: single channel, 1: joint stereo
    uint8_t modeExt;
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
    uint8_t headerBytes;  // 4, or 6 with the CRC
};

struct Mp3Granule {
    uint16_t part23Length;
    uint16_t bigValues;
    uint16_t globalGain;
    uint16_t scalefacCompress;
    uint8_t windowSwitching;
    uint8_t blockType;
    uint8_t mixed;
    uint8_t tableSelect[3];
    uint8_t subblockGain[3];
    uint8_t region0Count;
    uint8_t region1Count;
    uint8_t preflag;
    uint8_t scalefacScale;
    uint8_t count1Table;
};

struct Mp3SideInfo {
    uint16_t mainDataBegin;
    uint8_t scfsi[2];
    Mp3Granule granule[2][2];  // [granule][channel]
};

constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;
constexpr uint32_t MP3_MAX_FRAME_SAMPLES = 1152;

struct alignas(16) Mp3Decoder {
    // Input and search state.
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;      // read position
    int32_t restart;   // next frame search: from this byte, or -1 from pos
    Mp3Header header;  // the current frame's
    Mp3Header reference;
    bool referenceSet;
    bool skipLogged;      // a frame of another format was skipped and logged
    uint8_t channels;     // of the output, from the reference
    uint8_t sideBytes;    // side information of the current frame
    uint32_t frameBytes;  // of the current frame, header included
    Mp3SideInfo side;

    // Scale factors per channel: 22 long bands, then 13 short bands x 3.
    uint8_t scalefac[2][22 + 39];
    // Decoded values per channel; entries 576 and 577 stay zero.
    int16_t values[2][578];
    uint16_t valueCount[2];  // decoded, at most 576
    uint16_t zeroCount[2];   // zeros behind them

    // Bit reservoir: main data appended at `fill`.
    uint32_t fill;
    uint8_t reservoir[MP3_RESERVOIR_BYTES];

    alignas(16) float spectrum[2][576];
    alignas(16) float overlap[2][32][18];
    // Synthesis: per channel 16 slots of 64 matrixed values, the newest at
    // synthNewest[ch]; the index steps down by one per time slot.
    alignas(16) float synth[2][16][64];
    uint32_t synthNewest[2];

    // One frame of PCM and the work area of the kernels (the time samples
    // of one granule and channel, slot-major).
    alignas(16) int16_t pcm[MP3_MAX_FRAME_SAMPLES * 2];
    uint32_t pcmBytes;      // written by the frame decoder
    uint32_t pcmHandedOut;  // copied to the caller
    bool pcmWaiting;        // pcm holds a frame answered with -2, handed out next
    alignas(16) float work[18 * 32];
};

// Builds the shared tables and chooses the kernels; a second call does nothing.
void Mp3Start();
// Frees the shared tables.
void Mp3Stop();
// Opens `data` (kept by reference until the next Mp3Open): finds the first
// frame within 4,096 bytes and reads its side information. False when there
// is none. Fills `format` (may be null) with the stream's output format.
bool Mp3Open(Mp3Decoder* decoder, const void* data, uint32_t bytes, Mp3WaveFormat* format);
// Decodes the next frame into *dst: 1 when PCM was written (*dst advanced,
// *dstBytes lowered), 0 at the end of the stream or for a frame that
// produced no PCM, -2 when the frame's PCM does not fit (nothing written; the
// frame stays decoded and the next call hands it out first).
int Mp3Decode(Mp3Decoder* decoder, uint8_t** dst, uint32_t* dstBytes);
// Bytes of PCM one frame takes at a sampling rate.
uint32_t Mp3FrameBytes(uint32_t rate, uint32_t channels, uint32_t bytesPerSample);
