/*
 * Unpacks height records and codes shadow masks, and moves sample grids between tile order and row
 * order. One bit reader runs through a whole height record: for each chunk, TrnCodecHeightDecode
 * reads four fields and a code table, builds a lookup decoder from the table, and turns decoded
 * symbols into samples with a 4 x 4 integer transform. The decoder borrows the table's symbol
 * array, so it is rebuilt after each table read and dropped before the table is freed. Shadow
 * masks take a separate path built on bytes, with each row coded on its own.
 */
#include "Engine/Map/Terrain/TrnCodec.h"

#include <cstring>

// --- Bit store ----------------------------------------------------------------------------

void TrnBitReaderInit(TrnBitReader* reader, const uint8_t* bytes, uint32_t length) {
    ASSERT_TEXT(bytes || !length, "a range with bytes has a start");
    reader->cursor = bytes;
    reader->start = bytes;
    reader->end = bytes + length;
    reader->bits = 0;
    reader->count = 0;
    // Peek does not fetch, so the window has to be filled before the first read.
    TrnBitReaderRefill(reader);
}

uint32_t TrnBitReaderBytesConsumed(const TrnBitReader* reader) {
    // The reader fetches ahead, so the bits still held are taken off. After 3 bits of a long
    // stream, 8 bytes are fetched and 61 bits held: 64 - 61 = 3 bits, which counts as 1 byte.
    uint64_t bits = uint64_t(reader->cursor - reader->start) * 8 - reader->count;
    return uint32_t((bits + 7) / 8);
}

void TrnBitWriterInit(TrnBitWriter* writer, uint8_t* bytes, uint32_t length) {
    ASSERT_TEXT(bytes || !length, "a range with bytes has a start");
    writer->cursor = bytes;
    writer->end = bytes + length;
    writer->accumulator = 0;
    writer->freeBits = 32;
}

namespace {

void StoreBytes(TrnBitWriter* writer, uint32_t word, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes && writer->cursor < writer->end; ++i)
        *writer->cursor++ = uint8_t(word >> (24 - 8 * i));
}

}  // namespace

void TrnBitWriterWrite(TrnBitWriter* writer, uint32_t n, uint32_t value) {
    ASSERT_TEXT(n && n < 32, "bitCount < 8 * sizeof(dword)");
    ASSERT_TEXT(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
    // Strictly less: a value that exactly fills the word takes the path below, which stores it at
    // once, so freeBits is never left at 0.
    if (n < writer->freeBits) {
        writer->freeBits -= n;
        writer->accumulator |= value << writer->freeBits;
        return;
    }
    // With 3 bits free and the 5-bit value 10110, rest is 2: 101 completes this word and 10 starts
    // the next one at its top.
    uint32_t rest = n - writer->freeBits;  // bits that go to the next word
    writer->accumulator |= value >> rest;
    StoreBytes(writer, writer->accumulator, 4);
    writer->freeBits = 32 - rest;
    // The shift pushes the bits already stored off the top of the word. With rest 0 it would be a
    // shift by 32, which is undefined, hence the test.
    writer->accumulator = rest ? value << writer->freeBits : 0;
}

void TrnBitWriterFlush(TrnBitWriter* writer) {
    // Rounds the pending bits up to bytes, padded with 0 bits: 11 pending bits store 2 bytes, none
    // store nothing. The next write then starts on a byte boundary.
    StoreBytes(writer, writer->accumulator, (32 - writer->freeBits + 7) / 8);
    writer->accumulator = 0;
    writer->freeBits = 32;
}

// --- Huffman codes ------------------------------------------------------------------------

void TrnHuffmanTableInit(TrnHuffmanTable* table, uint32_t alphabetSize, uint32_t maxCodeLength) {
    ASSERT_TEXT(alphabetSize >= 2 && alphabetSize <= 65536, "an alphabet of 16-bit symbols");
    ASSERT_TEXT(maxCodeLength && maxCodeLength <= TRN_HUFFMAN_MAX_LENGTH, "code length in range");
    table->alphabetSize = alphabetSize;
    table->maxLength = maxCodeLength;
    std::memset(table->count, 0, sizeof table->count);
    table->total = 0;
    table->symbols.Trim(0);
}

bool TrnHuffmanTableRead(TrnHuffmanTable* table, TrnBitReader* reader, uint32_t widthBits) {
    uint32_t countBits = TrnBitReaderRead(reader, widthBits) + 1;
    // A wider count could not be read in one go, and no alphabet needs it.
    if (countBits > 31)
        return false;
    uint64_t total = 0;
    uint64_t codes = 0;  // codes of the current length in the canonical walk
    for (uint32_t n = 1; n <= table->maxLength; ++n) {
        uint32_t count = TrnBitReaderRead(reader, countBits);
        table->count[n] = count;
        total += count;
        // Doubling gives each shorter code its two extensions. Counts 1, 1, 2 for lengths 1 to 3
        // give 1, 3, 8, and 8 = 2^3 is exactly full; a count of 3 at length 1 already fails
        // against 2.
        codes = codes * 2 + count;
        // Overfull: more codes of length n than 2^n leaves room for.
        if (total > table->alphabetSize || codes > (uint64_t(1) << n))
            return false;
    }
    if (!TrnBitReaderWindowBits(reader))
        return false;
    table->total = uint32_t(total);
    // Enough bits for the largest symbol: an alphabet of 1024 gives 10.
    const uint32_t symbolBits = MathHighBitPos(table->alphabetSize - 1) + 1;
    table->symbols.SetCount(table->total);
    for (uint32_t i = 0; i < table->total; ++i)
        table->symbols[i] = uint16_t(TrnBitReaderRead(reader, symbolBits));
    return true;
}

void TrnHuffmanTableFree(TrnHuffmanTable* table) {
    table->symbols.Destroy();
    table->total = 0;
}

// Assigns canonical codes: codes of one length are consecutive numbers, and the first of the next
// length is the number after the last, doubled. Counts 1, 1, 2 give 0, 10, 110 and 111. Only the
// counts and the symbol order are needed to rebuild them.
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanTable* table) {
    std::memset(decoder->fastLength, 0, sizeof decoder->fastLength);
    std::memset(decoder->fastSymbol, 0, sizeof decoder->fastSymbol);
    decoder->maxLength = table->maxLength;
    decoder->symbols = table->symbols.Ptr();
    uint32_t code = 0;
    uint32_t index = 0;
    for (uint32_t n = 1; n <= table->maxLength; ++n) {
        uint32_t count = table->count[n];
        ASSERT_TEXT(uint64_t(code) + count <= (uint64_t(1) << n), "counts within the code space");
        ASSERT_TEXT(index + count <= table->total, "counts within the symbol list");
        decoder->count[n] = count;
        decoder->firstIndex[n] = index;
        decoder->firstCode[n] = code;
        // Lengths stop at 31, so the largest code is 2^31 - 1; it fits the signed field and cannot
        // be mistaken for -1.
        decoder->lastCode[n] = count ? int32_t(code + count - 1) : -1;
        if (n <= 8) {
            // Every 8-bit prefix that begins with a code gets that code's entry. The 2-bit code 10
            // has a span of 64 and fills entries 128 to 191.
            uint32_t span = 1u << (8 - n);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t first = (code + i) * span;
                std::memset(decoder->fastLength + first, int(n), span);
                for (uint32_t e = first; e < first + span; ++e)
                    decoder->fastSymbol[e] = table->symbols[index + i];
            }
        }
        index += count;
        code = (code + count) * 2;
    }
}

namespace {

// One symbol; inlined into the height decoder's loop.
inline uint32_t DecodeSymbol(const TrnHuffmanDecoder* decoder, TrnBitReader* reader) {
    uint32_t prefix = TrnBitReaderPeek(reader, 8);
    if (uint32_t length = decoder->fastLength[prefix]) {
        TrnBitReaderSkip(reader, length);
        return decoder->fastSymbol[prefix];
    }
    // No code of 8 bits or fewer matches, so the prefix is consumed and the code grows one bit at
    // a time from length 9.
    TrnBitReaderSkip(reader, 8);
    uint32_t value = prefix;
    for (uint32_t n = 9; n <= decoder->maxLength; ++n) {
        value = value * 2 + TrnBitReaderRead(reader, 1);
        // The subtraction is unsigned: a value below firstCode wraps to a huge number and fails
        // the count test too.
        if (decoder->lastCode[n] != -1 && value <= uint32_t(decoder->lastCode[n]) &&
            value - decoder->firstCode[n] < decoder->count[n])
            return decoder->symbols[decoder->firstIndex[n] + value - decoder->firstCode[n]];
    }
    // Not a code. The bits tried stay consumed: maxLength of them, or 8 if that is more.
    return 0;
}

}  // namespace

uint32_t TrnHuffmanDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader) {
    return DecodeSymbol(decoder, reader);
}

void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder) {
    decoder->symbols = nullptr;
}

// --- Height and byte fields ---------------------------------------------------------------

namespace {

int32_t SignExtend16(uint32_t v) {
    return int32_t(int16_t(uint16_t(v)));
}

// The integer step on four values, in place at stride apart.
inline void InverseStep(int32_t* v, unsigned stride) {
    // All four inputs are read before any is overwritten. s is the mean of the results, d1
    // separates the two pairs, and d2 and d3 separate the values within each pair: 10, 2, 1, 3
    // gives 7, 9, 9, 15.
    int32_t s = v[0];
    int32_t d1 = v[stride];
    int32_t d2 = v[2 * stride];
    int32_t d3 = v[3 * stride];
    v[0] = s - d1 - d2;
    v[stride] = s - d1 + d2;
    v[2 * stride] = s + d1 - d3;
    v[3 * stride] = s + d1 + d3;
}

// Per-chunk ranges for values stored as plain bits: a value is its base plus an unsigned number of
// the given width, 1 to 16 bits. Base -2000 with 12 bits covers -2000 to 2095.
struct ChunkFields {
    int32_t dcBase;
    uint32_t dcBits;
    int32_t escapeBase;
    uint32_t escapeBits;
};

bool DecodeLocal(const ChunkFields& fields, const TrnHuffmanDecoder& decoder, TrnBitReader* reader,
                 float* chunk) {
    for (uint32_t block = 0; block < 64; ++block) {
        int32_t c[16];
        // Bits past the end read as 0 and could pass for data, so an empty window has to stop the
        // decode here and before each symbol.
        if (!TrnBitReaderWindowBits(reader))
            return false;
        c[0] = int32_t(TrnBitReaderRead(reader, fields.dcBits)) + fields.dcBase;
        for (uint32_t k = 1; k < 16; ++k) {
            if (!TrnBitReaderWindowBits(reader))
                return false;
            uint32_t s = DecodeSymbol(&decoder, reader);
            // Symbols are offset by 512: 512 means 0 and 500 means -12. Differences outside -512
            // to 510 need the escape symbol, followed by a plain value.
            c[k] = s == TRN_HEIGHT_SYMBOL_ESCAPE
                       ? int32_t(TrnBitReaderRead(reader, fields.escapeBits)) + fields.escapeBase
                       : int32_t(s) - int32_t(TRN_HEIGHT_SYMBOL_ZERO);
        }
        // Columns first, then rows. c[0] reaches all 16 samples: if it is 100 and the rest are 0,
        // the block is a flat 100.
        for (unsigned col = 0; col < 4; ++col)
            InverseStep(c + col, 4);
        for (unsigned row = 0; row < 4; ++row)
            InverseStep(c + 4 * row, 1);
        // Blocks run row by row, 8 to a row: block 13 has bx 5 and by 1, so it starts at sample
        // row 4, column 20.
        const uint32_t bx = block % 8;
        const uint32_t by = block / 8;
        float* out = chunk + by * 4 * TRN_CHUNK_SIZE + bx * 4;
        for (unsigned row = 0; row < 4; ++row)
            for (unsigned col = 0; col < 4; ++col)
                out[row * TRN_CHUNK_SIZE + col] = float(c[4 * row + col]);
    }
    return true;
}

bool DecodeBlocks(const ChunkFields& fields, const TrnHuffmanDecoder& decoder, TrnBitReader* stream,
                  float* chunk) {
    // A local copy of the reader stays in registers through the inlined reads.
    TrnBitReader local = *stream;
    bool ok = DecodeLocal(fields, decoder, &local, chunk);
    *stream = local;
    return ok;
}

}  // namespace

bool TrnCodecHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end,
                          TArray<uint8_t>* out) {
    ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                "dims are whole chunks");
    ASSERT_TEXT(*cursor <= end, "a cursor inside its range");
    const uint64_t chunks = uint64_t(dims.x / TRN_CHUNK_SIZE) * (dims.y / TRN_CHUNK_SIZE);
    TrnBitReader reader;
    TrnBitReaderInit(&reader, *cursor, uint32_t(end - *cursor));
    TrnHuffmanTable table;
    TrnHuffmanTableInit(&table, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_CODE_LENGTH);
    for (uint64_t chunk = 0; chunk < chunks; ++chunk) {
        ChunkFields fields;
        // Each chunk starts on a byte boundary, and its four fields take 40 bits, or 5 bytes.
        fields.dcBase = SignExtend16(TrnBitReaderRead(&reader, 16));
        fields.dcBits = TrnBitReaderRead(&reader, 4) + 1;
        fields.escapeBase = SignExtend16(TrnBitReaderRead(&reader, 16));
        fields.escapeBits = TrnBitReaderRead(&reader, 4) + 1;
        TrnBitReaderAlign(&reader);
        // The table object is shared by all chunks, so the previous chunk's counts and total are
        // cleared first.
        TrnHuffmanTableInit(&table, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_CODE_LENGTH);
        if (!TrnHuffmanTableRead(&table, &reader, TRN_HEIGHT_TABLE_WIDTH_BITS)) {
            TrnHuffmanTableFree(&table);
            return false;
        }
        TrnHuffmanDecoder decoder;
        TrnHuffmanDecoderBuild(&decoder, &table);
        // Decoded here first, so a chunk that fails adds nothing to out; only the complete chunks
        // before it remain there.
        float samples[TRN_TILE_SAMPLES];
        bool ok = DecodeBlocks(fields, decoder, &reader, samples);
        TrnHuffmanDecoderFree(&decoder);
        if (ok) {
            // The output may hold any number of bytes before the floats.
            std::memcpy(out->AddCount(sizeof samples), samples, sizeof samples);
        } else {
            TrnHuffmanTableFree(&table);
            return false;
        }
        TrnBitReaderAlign(&reader);
    }
    TrnHuffmanTableFree(&table);
    // Reached only when every chunk decoded; on failure the caller's cursor stays where it was.
    TrnBitReaderAlign(&reader);
    *cursor += TrnBitReaderBytesConsumed(&reader);
    return true;
}

void TrnCodecCopyToLinear(Coord2u dims, const void* tiled, void* linear) {
    ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                "dims are whole tiles");
    const uint8_t* in = static_cast<const uint8_t*>(tiled);
    uint8_t* out = static_cast<uint8_t*>(linear);
    // The source is read straight through while the target jumps. With dims.x 64, row 2 of tile
    // (1, 0) lands at sample 2 * 64 + 32 = 160, byte 640. The two buffers must not overlap.
    for (uint32_t ty = 0; ty < dims.y / TRN_CHUNK_SIZE; ++ty)
        for (uint32_t tx = 0; tx < dims.x / TRN_CHUNK_SIZE; ++tx)
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r, in += TRN_CHUNK_SIZE * 4)
                std::memcpy(
                    out + (size_t(ty * TRN_CHUNK_SIZE + r) * dims.x + tx * TRN_CHUNK_SIZE) * 4, in,
                    TRN_CHUNK_SIZE * 4);
}

void TrnCodecCopyToTiles(Coord2u dims, const void* linear, void* tiled) {
    ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                "dims are whole tiles");
    const uint8_t* in = static_cast<const uint8_t*>(linear);
    uint8_t* out = static_cast<uint8_t*>(tiled);
    // The same walk with the roles swapped: the target is filled straight through and the source
    // offset jumps.
    for (uint32_t ty = 0; ty < dims.y / TRN_CHUNK_SIZE; ++ty)
        for (uint32_t tx = 0; tx < dims.x / TRN_CHUNK_SIZE; ++tx)
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r, out += TRN_CHUNK_SIZE * 4)
                std::memcpy(
                    out, in + (size_t(ty * TRN_CHUNK_SIZE + r) * dims.x + tx * TRN_CHUNK_SIZE) * 4,
                    TRN_CHUNK_SIZE * 4);
}

bool TrnCodecCopyBytes(Coord2u dims, const uint8_t** cursor, const uint8_t* end,
                       TArray<uint8_t>* out) {
    const uint64_t bytes = uint64_t(dims.x) * dims.y;
    // The order matters: with the cursor past end, the difference is negative and would turn into
    // a huge unsigned count.
    if (*cursor > end || uint64_t(end - *cursor) < bytes)
        return false;
    if (bytes)
        std::memcpy(out->AddCount(uint32_t(bytes)), *cursor, size_t(bytes));
    *cursor += bytes;
    return true;
}

// --- Shadow masks -------------------------------------------------------------------------

namespace {

struct RunOutput {
    uint8_t* output;
    uint32_t capacity;
    uint32_t length;

    void Put(uint8_t b) {
        if (length < capacity)
            output[length++] = b;
    }
    void Run(uint32_t n) {
        ASSERT_TEXT(n, "run");
        // Byte 255 stands for 254 bits with the run still open, so 600 becomes 255, 255, 92. What
        // remains is 1 to 254, so a run never ends in 0 or 255.
        for (; n >= 255; n -= 254)
            Put(255);
        Put(uint8_t(n));
    }
};

// Appends runs of equal bits to a row, 64 bits at a time, most
// significant first.
struct RowWriter {
    uint8_t* out;
    uint64_t acc = 0;
    uint32_t accBits = 0;

    void Store() {
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t(acc >> (56 - 8 * i));
        out += 8;
        acc = 0;
        accBits = 0;
    }
    void Run(uint32_t value, uint32_t n) {
        const uint64_t ones = value ? ~uint64_t(0) : 0;
        while (n) {
            ASSERT_TEXT(accBits < 64, "a full word is stored before the next bits");
            // Takes what fits in the word: with 60 bits held, a run of 10 is split into 4, a
            // store, then 6.
            uint32_t take = 64 - accBits < n ? 64 - accBits : n;
            // take is 1..64 (n > 0, accBits < 64): the shifts below see 1..63.
            // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
            acc = take == 64 ? ones : acc << take | (ones >> (64 - take));
            accBits += take;
            n -= take;
            if (accBits == 64)
                Store();
        }
    }
    // The pending bits, left-aligned, into whole bytes.
    void Flush() {
        // Also keeps the shift below from being by 64, which is undefined. For a 272-bit row, four
        // words are already stored and the last 16 bits go out as 2 bytes.
        if (!accBits)
            return;
        const uint64_t aligned = acc << (64 - accBits);
        for (uint32_t i = 0; i < (accBits + 7) / 8; ++i)
            out[i] = uint8_t(aligned >> (56 - 8 * i));
    }
};

}  // namespace

bool TrnCodecShadowEncode(const uint8_t* bits, uint32_t widthBits, uint32_t rowStrideBytes,
                          uint32_t rows, uint32_t capacity, uint8_t* output, uint32_t* outLength) {
    ASSERT_TEXT(widthBits, "rows have bits");
    RunOutput out{output, capacity, 0};
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = bits + size_t(r) * rowStrideBytes;
        // The decoder starts each row with 0 bits, so a row that begins with 1 is led by an empty
        // run: 11100000 becomes 0, 3, 5. Starting from the row's own first bit also keeps later
        // runs from being empty.
        uint32_t value = row[0] >> 7;
        if (value)
            out.Put(0);
        uint32_t run = 0;
        for (uint32_t i = 0; i < widthBits; ++i) {
            uint32_t bit = (row[i / 8] >> (7 - i % 8)) & 1;
            if (bit != value) {
                out.Run(run);
                value = bit;
                run = 0;
            }
            ++run;
        }
        out.Run(run);
    }
    *outLength = out.length;
    return true;
}

bool TrnCodecShadowDecode(uint32_t inputLength, const uint8_t* input, uint8_t* output,
                          uint32_t widthBits, uint32_t rowStrideBytes, uint32_t rows) {
    const uint8_t* in = input;
    const uint8_t* end = input + inputLength;
    for (uint32_t r = 0; r < rows; ++r) {
        RowWriter row{output + size_t(r) * rowStrideBytes};
        uint32_t value = 0;
        uint32_t sum = 0;
        while (sum < widthBits && in < end) {
            uint32_t b = *in++;
            uint32_t n = b == 255 ? 254 : b;
            // Checked before writing, so a run that is too long never reaches past the row.
            if (n > widthBits - sum)
                return false;
            row.Run(value, n);
            sum += n;
            // A 0 byte writes nothing and only switches the bit value; 255 leaves it unchanged so
            // that the next byte continues the run.
            if (b != 255)
                value ^= 1;
        }
        // The input ran out mid-row. Earlier rows, and any full 64-bit words of this one, have
        // already been written to output.
        if (sum != widthBits)
            return false;
        row.Flush();
    }
    return true;
}
