/*
 * Compresses generated data and checks the result in two ways: by decompressing it again, and by
 * reading the decoder's trace of the symbols in the stream. An output as long as its source is a
 * raw copy without a header, so the tests compare sizes before they look into a stream. The trace
 * shows match lengths, distances and where blocks end. Further tests cover when old data is used,
 * when a raw copy replaces the stream, and whether a sink receives the same stream as a memory
 * buffer.
 */
#include "CmpTestUtil.h"

namespace {

// Source offsets at which the parse of `data` completes each multiple of
// `symbols` symbols.
std::vector<size_t> OffsetsAtSymbolCounts(const Bytes& data, size_t symbols) {
    Bytes stored = Compress(data);
    TraceLog log;
    // This has to be an EXPECT: the ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(DecodeTraced(stored, data.size(), &log));
    std::vector<size_t> offsets;
    size_t count = 0, offset = 0;
    // A block event's length is the block's symbol limit, not a number of bytes, so it must stay
    // out of both the count and the offset.
    for (const auto& e : log.events) {
        if (e.kind == CMP_TRACE_BLOCK)
            continue;
        offset += e.length;
        if (++count % symbols == 0)
            offsets.push_back(offset);
    }
    return offsets;
}

// Runs of 1 to 600 bytes with values 0 to 2; neighbours may share a value and merge into a longer
// run.
Bytes Runs(size_t n) {
    Bytes v;
    std::mt19937 rng(2);
    while (v.size() < n)
        v.insert(v.end(), 1 + rng() % 600, uint8_t(rng() % 3));
    // The last run can overshoot n by up to 599 bytes.
    v.resize(n);
    return v;
}

// The method is the top 4 bits of the first little-endian word, so 0x12500000 gives 1. A raw copy
// has no such header: check that the stored size is below the source size before trusting the
// result.
unsigned MethodOf(const Bytes& stream) {
    uint32_t w = CmpLoadLe32(stream.data());
    return w >> 28;
}

// Both searches, the full one and CMP_COMPRESS_FAST.
void ExpectRoundTrip(const Bytes& source, const Bytes* old, const char* name) {
    for (unsigned flags : {0u, CMP_COMPRESS_FAST}) {
        Bytes stored = Compress(source, old, flags);
        // The decompressor takes equal sizes to mean a raw copy, so a stream must be shorter than
        // its source, and it is kept just when it saves 4 bytes or more. A failed ASSERT leaves
        // this helper alone; the calling test goes on with its next case.
        ASSERT_TRUE(stored.size() == source.size() || stored.size() + 4 <= source.size())
            << name << " flags " << flags;
        Bytes back;
        ASSERT_TRUE(Decompress(stored, source.size(), &back, old)) << name << " flags " << flags;
        EXPECT_TRUE(back == source) << name << " flags " << flags;
    }
}

}  // namespace

TEST(CmpCompress, RoundTrips) {
    Bytes text = TextBytes(300000, 1);
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"eight equal bytes", Bytes(8, 'z')},
        {"1000 equal bytes", Bytes(1000, 0)},
        {"runs", Runs(70000)},
        {"random", RandomBytes(5000, 3)},
        {"text", Bytes(text.begin(), text.begin() + 100000)},
        {"long text", text},
        {"binary", BinaryBytes(100000, 4)},
        {"skewed", SkewedBytes(100000, 5)},
        {"text then random",
         [&] {
             // Compressible data followed by incompressible data, so that one source changes its
             // statistics halfway.
             Bytes v(text.begin(), text.begin() + 40000);
             Bytes r = RandomBytes(40000, 6);
             v.insert(v.end(), r.begin(), r.end());
             return v;
         }()},
    };
    for (const Case& c : cases)
        ExpectRoundTrip(c.data, nullptr, c.name);

    // Sizes around the block boundaries: where the parse completes 4096,
    // 65536 and 131072 symbols (literal-heavy data) and 4096-symbol steps
    // (text, whose blocks close early).
    Bytes skewed = SkewedBytes(140000, 7);
    std::vector<size_t> offsets = OffsetsAtSymbolCounts(skewed, 4096);
    // The loop below reads entry 31. At one byte a symbol 140000 bytes would give 34 entries, and
    // each match lowers that number.
    ASSERT_GE(offsets.size(), 32u);
    // Entry k is where symbol (k + 1) * 4096 ends, so 1, 16 and 32 pick symbols 4096, 65536 and
    // 131072. Each is tried at five sizes, from two bytes short to two bytes past.
    for (size_t units : {1, 16, 32})
        for (size_t n = offsets[units - 1] - 2; n <= offsets[units - 1] + 2; ++n) {
            std::string name = "skewed " + std::to_string(n);
            ExpectRoundTrip(Bytes(skewed.begin(), skewed.begin() + long(n)), nullptr, name.c_str());
        }
    std::vector<size_t> textSizes = OffsetsAtSymbolCounts(text, 4096);
    for (size_t i = 0; i < 3 && i < textSizes.size(); ++i) {
        size_t n = textSizes[i];
        std::string name = "text " + std::to_string(n);
        ExpectRoundTrip(Bytes(text.begin(), text.begin() + long(n)), nullptr, name.c_str());
        // One byte more, so that the source ends just after the step instead of on it.
        ExpectRoundTrip(Bytes(text.begin(), text.begin() + long(n + 1)), nullptr, name.c_str());
    }
}

// The fast search gives up some size, never most of what the full one saves.
TEST(CmpCompress, FastSearchStaysCloseInSize) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {{"text", TextBytes(300000, 21)},
                 {"binary", BinaryBytes(300000, 22)},
                 {"runs", Runs(300000)}};
    for (const auto& c : cases) {
        size_t full = Compress(c.data).size();
        size_t fast = Compress(c.data, nullptr, CMP_COMPRESS_FAST).size();
        // Ensures that the data really compresses; on data stored raw both sizes would be equal
        // and the next check would prove nothing.
        EXPECT_LT(full, c.data.size() / 2) << c.name;
        // The fast result may be a fifth larger: a full size of 50000 allows up to 60000.
        EXPECT_LE(fast, full + full / 5) << c.name;
    }
}

TEST(CmpCompress, DeltaRoundTrips) {
    Bytes text = TextBytes(120000, 8);
    Bytes binary = BinaryBytes(120000, 9);
    Bytes edited = EditedCopy(text, 10);
    struct Case {
        const char* name;
        Bytes source, old;
        bool expectDelta;
    };
    // The sizes decide whether a delta is expected, not the likeness of the contents: unrelated
    // data of equal length still gives a delta stream, while 120000 bytes against 50000 are more
    // than double and give a plain one.
    const Case cases[] = {
        {"edited text", edited, text, true},
        {"edited binary", EditedCopy(binary, 11), binary, true},
        {"unrelated old data", text, binary, true},
        {"identical", binary, binary, true},
        {"old data much smaller", text, Bytes(text.begin(), text.begin() + 50000), false},
        {"old data much larger", Bytes(text.begin(), text.begin() + 50000), text, false},
        {"small source, tiny old", Bytes(edited.begin(), edited.begin() + 20),
         Bytes(text.begin(), text.begin() + 10), true},
        {"old data shorter than a delta match", Bytes(text.begin(), text.begin() + 9),
         Bytes(text.begin(), text.begin() + 5), true},
    };
    for (const Case& c : cases) {
        ExpectRoundTrip(c.source, &c.old, c.name);
        Bytes stored = Compress(c.source, &c.old);
        // A raw copy has no method to read, which the tiny sources may end up as.
        if (stored.size() < c.source.size()) {
            EXPECT_EQ(MethodOf(stored), c.expectDelta ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN)
                << c.name;
        }
    }
    // A delta against related data is much smaller than the plain stream.
    EXPECT_LT(Compress(edited, &text).size() * 10, Compress(edited).size());
}

TEST(CmpCompress, DeltaOnlyAgainstOldDataOfSimilarSize) {
    Bytes text = TextBytes(40002, 12);
    struct Case {
        size_t source, old;
        unsigned method;
    };
    // Neither side may be more than twice the other. 20000 against 10000 is exactly double and
    // passes, 20001 is one too many; in the other direction 2 * 9999 = 19998 falls short of 20000.
    const Case cases[] = {
        {20000, 10000, CMP_METHOD_DELTA},
        {20001, 10000, CMP_METHOD_PLAIN},
        {10000, 20000, CMP_METHOD_DELTA},
        {9999, 20000, CMP_METHOD_PLAIN},
    };
    for (const Case& c : cases) {
        Bytes source(text.begin(), text.begin() + long(c.source));
        // The old data starts 2 bytes later in the same text, so it is closely related to the
        // source but not aligned with it.
        Bytes old(text.begin() + 2, text.begin() + 2 + long(c.old));
        Bytes stored = Compress(source, &old);
        ASSERT_LT(stored.size(), source.size());
        EXPECT_EQ(MethodOf(stored), c.method) << c.source << " against " << c.old;
    }
    // Old data of 0 bytes is no old data, even for an empty source.
    uint32_t stored = 99;
    // Starting from 99 shows that the size is really written, even when there is nothing to store.
    uint8_t oldByte = 0, out = 0;
    CmpCompress(&out, &stored, &oldByte, 0, &oldByte, 0, 0);
    EXPECT_EQ(stored, 0u);
}

TEST(CmpCompress, ThousandEqualBytesParse) {
    Bytes stored = Compress(Bytes(1000, 'q'));
    ASSERT_LT(stored.size(), 1000u);
    TraceLog log;
    Bytes out;
    ASSERT_TRUE(DecodeTraced(stored, 1000, &log, &out));
    std::vector<std::pair<uint32_t, int64_t>> symbols;  // (length, distance); 0 for the literal
    for (const auto& e : log.events)
        if (e.kind == CMP_TRACE_LITERAL)
            symbols.push_back({0, e.value});
        else if (e.kind == CMP_TRACE_WINDOW)
            symbols.push_back({e.length, e.value});
    // The first byte has nothing before it to copy, so it is a literal; the rest repeats it at
    // distance 1 in the longest matches possible: 1 + 3 * 258 + 225 = 1000.
    std::vector<std::pair<uint32_t, int64_t>> expected = {
        {0, 'q'}, {258, 1}, {258, 1}, {258, 1}, {225, 1}};
    EXPECT_EQ(symbols, expected);
    EXPECT_EQ(out, Bytes(1000, 'q'));
}

TEST(CmpCompress, IdenticalDataDeltaIsAllAlignedDeltaMatches) {
    // Random bytes hold nothing worth matching within themselves, so the saving has to come from
    // the old data.
    Bytes data = RandomBytes(102400, 13);
    Bytes stored = Compress(data, &data);
    ASSERT_LT(stored.size(), data.size());
    TraceLog log;
    ASSERT_TRUE(DecodeTraced(stored, data.size(), &log, nullptr, &data));
    EXPECT_EQ(log.Count(CMP_TRACE_LITERAL), 0u);
    EXPECT_EQ(log.Count(CMP_TRACE_WINDOW), 0u);
    std::vector<uint32_t> lengths;
    for (const auto& e : log.events)
        if (e.kind == CMP_TRACE_DELTA) {
            // Value 0 means that the match copies from the position the delta cursor has reached,
            // with no shift.
            EXPECT_EQ(e.value, 0);
            lengths.push_back(e.length);
        }
    // 261 is the longest delta match: 392 of them cover 102312 bytes, and one of 88 covers the
    // rest.
    std::vector<uint32_t> expected(102400 / 261, 261);
    expected.push_back(102400 % 261);
    EXPECT_EQ(lengths, expected);
}

TEST(CmpCompress, BlocksCloseEarlyWhenMatchesDominate) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t firstBlock;
    };
    const Case cases[] = {
        {"text: mostly matches", TextBytes(100000, 14), 4096},
        {"skewed: mostly literals", SkewedBytes(100000, 15), 65536},
    };
    for (const Case& c : cases) {
        Bytes stored = Compress(c.data);
        ASSERT_LT(stored.size(), c.data.size()) << c.name;
        TraceLog log;
        ASSERT_TRUE(DecodeTraced(stored, c.data.size(), &log)) << c.name;
        ASSERT_EQ(log.events.front().kind, CMP_TRACE_BLOCK);
        EXPECT_EQ(log.events.front().length, c.firstBlock) << c.name;
        // Every block but the last holds exactly its limit of symbols.
        size_t symbols = 0, limit = 0;
        // At the first block event both counters are 0, so the check passes; each later one closes
        // the block before it. No event follows the last block, which may therefore be short.
        for (const auto& e : log.events) {
            if (e.kind == CMP_TRACE_BLOCK) {
                EXPECT_EQ(symbols, limit) << c.name;
                symbols = 0;
                limit = e.length;
            } else {
                ++symbols;
            }
        }
    }
}

// A 3-byte match far back costs more bits than its three literals: the
// parse writes such matches only within 4096 bytes, and still finds the
// nearer and the longer ones.
TEST(CmpCompress, ShortMatchesStayNear) {
    for (const Bytes& data : {TextBytes(200000, 31), BinaryBytes(200000, 32)}) {
        Bytes stored = Compress(data);
        TraceLog log;
        ASSERT_TRUE(DecodeTraced(stored, data.size(), &log));
        size_t shortNear = 0, far = 0;
        for (const auto& e : log.events) {
            if (e.kind != CMP_TRACE_WINDOW)
                continue;
            if (e.length == 3) {
                EXPECT_LE(e.value, 4096);
                ++shortNear;
            } else if (e.value > 4096) {
                ++far;
            }
        }
        // Without these two counts the test would also pass on a parse that wrote no short or no
        // distant matches.
        EXPECT_GT(shortNear, 0u);
        EXPECT_GT(far, 0u);
    }
}

TEST(CmpCompress, SmallSourcesAreStoredRaw) {
    // Saving 4 of 7 bytes would leave 3, less than the one 32-bit word that a stream's header
    // needs.
    for (size_t n = 0; n <= 7; ++n) {
        Bytes source(n, 'a');
        Bytes stored = Compress(source);
        EXPECT_EQ(stored, source) << n;
    }
}

// A stream is kept when it saves at least 4 bytes: exactly sourceBytes - 4
// is a stream, sourceBytes - 3 a raw copy. Random bytes followed by a
// growing run of zeros sweep the stream size past both points.
TEST(CmpCompress, RawCopyThreshold) {
    Bytes random = RandomBytes(1500, 16);
    bool sawStream = false, sawRaw = false;
    Bytes scratch(4000);
    for (size_t zeros = 0; zeros < 200 && !(sawStream && sawRaw); ++zeros) {
        Bytes source = random;
        source.insert(source.end(), zeros, 0);
        uint32_t n = uint32_t(source.size());
        // CmpEncode gives the stream itself, before the choice between stream and raw copy, so its
        // size can be held against what Compress stored.
        uint32_t streamBytes = CmpEncode(scratch.data(), uint32_t(scratch.size()), source.data(), n,
                                         nullptr, 0, false);
        ASSERT_NE(streamBytes, UINT32_MAX);
        Bytes stored = Compress(source);
        if (streamBytes == n - 4) {
            sawStream = true;
            EXPECT_EQ(stored.size(), n - 4);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), scratch.begin()));
        } else if (streamBytes == n - 3) {
            sawRaw = true;
            EXPECT_EQ(stored, source);
        }
    }
    // Shows that the sweep met both sizes; otherwise the checks inside the loop may not have run.
    EXPECT_TRUE(sawStream);
    EXPECT_TRUE(sawRaw);
}

// What a sink was handed, in order; it refuses the call numbered failAt
// (from 1; 0: never).
struct StreamSinkLog {
    Bytes bytes;
    unsigned calls = 0;
    unsigned failAt = 0;
    static bool Take(const void* data, size_t n, void* context) {
        auto* log = static_cast<StreamSinkLog*>(context);
        // The count goes up before the comparison, so the first call is number 1 and a failAt of 0
        // matches none. The bytes of a refused call are not recorded.
        if (++log->calls == log->failAt)
            return false;
        auto* p = static_cast<const uint8_t*>(data);
        log->bytes.insert(log->bytes.end(), p, p + n);
        return true;
    }
};

// The stream handed to a sink through a window is the stream CmpCompress
// writes, whatever the window size and however many times it fills; no
// stream (UINT32_MAX) exactly when CmpCompress stores the source raw.
TEST(CmpCompress, SinkGetsTheSameStream) {
    Bytes text = TextBytes(400000, 11);
    Bytes edited = EditedCopy(text, 12);
    struct Case {
        const char* name;
        Bytes data;
        const Bytes* old;
        size_t window;
    };
    const Case cases[] = {
        {"text, smallest window", text, nullptr, CMP_SINK_WINDOW_MIN},
        {"text, odd window", text, nullptr, CMP_SINK_WINDOW_MIN + 7},
        {"text, window larger than the stream", text, nullptr, 1 << 20},
        {"binary", BinaryBytes(300000, 13), nullptr, CMP_SINK_WINDOW_MIN},
        {"delta", edited, &text, CMP_SINK_WINDOW_MIN},
        {"random: no stream", RandomBytes(200000, 14), nullptr, CMP_SINK_WINDOW_MIN},
        {"seven bytes: no stream", Bytes(7, 'a'), nullptr, CMP_SINK_WINDOW_MIN},
        {"empty: no stream", {}, nullptr, CMP_SINK_WINDOW_MIN},
    };
    for (const Case& c : cases) {
        Bytes expected = Compress(c.data, c.old);
        Bytes window(c.window);
        StreamSinkLog log;
        uint32_t stream =
            CmpCompressToSink(c.data.data(), uint32_t(c.data.size()),
                              c.old ? c.old->data() : nullptr, c.old ? uint32_t(c.old->size()) : 0,
                              window.data(), window.size(), StreamSinkLog::Take, &log);
        // Equal sizes mean a raw copy, the empty source included. What the sink may have received
        // by then is not checked.
        if (expected.size() == c.data.size()) {
            EXPECT_EQ(stream, UINT32_MAX) << c.name;
            continue;
        }
        ASSERT_EQ(stream, expected.size()) << c.name;
        EXPECT_TRUE(log.bytes == expected) << c.name;
        // A stream larger than the window cannot be handed over in one piece.
        if (expected.size() > c.window) {
            EXPECT_GT(log.calls, 1u) << c.name;
        }
    }
}

// A sink that refuses ends the compression at once: it is not called again
// and no stream is reported, even though the data compresses well.
TEST(CmpCompress, RefusingSinkEndsCompression) {
    Bytes text = TextBytes(400000, 15);
    Bytes window(CMP_SINK_WINDOW_MIN);
    // Refuses the first call, then one after a part has already been accepted; the text must be
    // long enough for a second call.
    for (unsigned failAt : {1u, 2u}) {
        StreamSinkLog log;
        log.failAt = failAt;
        uint32_t stream =
            CmpCompressToSink(text.data(), uint32_t(text.size()), nullptr, 0, window.data(),
                              window.size(), StreamSinkLog::Take, &log);
        // The same value also reports that no stream was worth keeping, so a caller cannot tell
        // the two apart by the result.
        EXPECT_EQ(stream, UINT32_MAX) << failAt;
        EXPECT_EQ(log.calls, failAt);
    }
}

TEST(CmpCompressDeathTest, ContractViolationsAssert) {
    Bytes buf(64, 'a');
    uint32_t stored = 0;
    // The source lies clear of the output, so the flags are the one rule broken here; the next
    // call breaks the overlap rule, with 16 bytes at 0 and at 8.
    EXPECT_DEATH(CmpCompress(buf.data(), &stored, buf.data() + 32, 16, nullptr, 0, 2), "flags");
    EXPECT_DEATH(CmpCompress(buf.data(), &stored, buf.data() + 8, 16, nullptr, 0, 0), "overlap");
    Bytes window(CMP_SINK_WINDOW_MIN);
    auto sink = [](const void*, size_t, void*) { return true; };
    // The buffer is large enough; the size passed, 1024, is what falls below the minimum.
    EXPECT_DEATH(CmpCompressToSink(buf.data(), 64, nullptr, 0, window.data(), 1024, sink, nullptr),
                 "CMP_SINK_WINDOW_MIN");
}
