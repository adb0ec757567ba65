// The program's own compressed stream format: LZ77 over a 32 KB window (and,
// in the delta method, matches into an older version of the same data) coded
// with canonical Huffman codes sent in front of each block.
//
// A stream stores no sizes and no checksum. Every user keeps the
// decompressed size and the stored size beside it; equal sizes mean the data
// is stored raw (a stream is always at least 4 bytes shorter than its data).
#pragma once

#include <cstddef>
#include <cstdint>

// Compresses sourceBytes bytes into outputData, which has room for at least
// sourceBytes bytes. *outputBytes receives the stored size: at most
// sourceBytes - 4 for a stream, or exactly sourceBytes when the source was
// copied raw because compression did not pay. With old data of a similar size
// (within a factor of two) the delta method is used, and the stream can only
// be decoded with the same old data. flags: 0 or CMP_COMPRESS_FAST. Cannot
// fail.
// A faster window search (hash chains an eighth as long), in the same
// format: streams a little longer where long chains hide longer matches
// (0.3% on varied text, 13% on text of a few dozen words).
constexpr unsigned CMP_COMPRESS_FAST = 1;
void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData,
                 uint32_t sourceBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                 unsigned flags);

// Whether CmpCompress could save no more than a few bytes a block on the
// data, judged from one pass far cheaper than compressing it (a byte count
// and a repeat lookup per 64 KB block, the largest block; CmpProbe.cpp). A yes
// means that each block's bytes are spread too evenly for their codes to
// save more than CMP_PROBE_BLOCK_SLACK bytes, counting the repeats it found:
// data that arrives already compressed. Always no below CMP_PROBE_MIN_BYTES
// (compressing them costs little). Data judged so is stored raw by callers
// that may give up those few bytes for the time.
constexpr uint32_t CMP_PROBE_MIN_BYTES = 4096;
constexpr double CMP_PROBE_BLOCK_SLACK = 48;
bool CmpProbeIncompressible(const void* sourceData, uint32_t sourceBytes);

// Decodes exactly outputBytes bytes into outputData. compressedBytes must not
// exceed outputBytes; equal sizes copy the stored bytes unchanged. The old
// data is needed for delta streams and ignored otherwise (null and 0 when
// there is none). Returns false, after logging "CmpDecompress(): corrupt
// data", when the stream is damaged; the output then holds partial data.
// The buffers must not overlap each other.
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData,
                   uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes);

// CmpDecompress that also tells how many stream bits the decoding read
// (*bitsRead; 8 per byte for stored raw data). The decoder reads bits past
// the stream's end as zero; a count above CmpStreamBits(compressedBytes)
// means the stream ended before outputBytes were decoded.
bool CmpDecompressEx(void* outputData, uint32_t outputBytes, const void* compressedData,
                     uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                     uint64_t* bitsRead);
// CmpDecompressEx for an output that need not be in memory at once: decodes
// through the caller's window buffer of windowBytes (at least
// CMP_SINK_WINDOW_MIN; a smaller output needs no more than its size) and
// hands the output to sink in order, in parts of any size, the last when the
// stream is decoded. Returns false when the stream is corrupt (logged as in
// CmpDecompress; what was handed on is the output's start) or when sink
// returned false, which ends the decoding at once and is not logged.
using CmpSinkProc = bool (*)(const void* data, size_t bytes, void* context);
constexpr size_t CMP_SINK_WINDOW_MIN = 64 * 1024;
bool CmpDecompressToSink(uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                         const void* oldSourceData, uint32_t oldSourceBytes, void* window,
                         size_t windowBytes, CmpSinkProc sink, void* context, uint64_t* bitsRead);

// CmpCompress for an output that need not be in memory at once: the stream
// goes to sink in order, in parts of any size, through the caller's window
// buffer of windowBytes (at least CMP_SINK_WINDOW_MIN). Returns the stream's
// size, at most sourceBytes - 4, when a stream was made; UINT32_MAX when
// none was: compression did not pay, and the source is to be stored raw
// (what the sink was given is then no use), or sink returned false, which
// ends the compression at once. The stream is the one CmpCompress makes.
uint32_t CmpCompressToSink(const void* sourceData, uint32_t sourceBytes, const void* oldSourceData,
                           uint32_t oldSourceBytes, void* window, size_t windowBytes,
                           CmpSinkProc sink, void* context);

// The bits a stream of compressedBytes bytes holds (its whole words).
constexpr uint64_t CmpStreamBits(uint32_t compressedBytes) {
    return uint64_t(compressedBytes / 4) * 32;
}
