// The stream API on streams lame makes for the test: the output format,
// frame sizes, the destination's room, reopening, and the frame search
// past headers, foreign frames and stretches without frames.
#include "Engine/Sound/Mp3/Mp3.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mp3/Mp3Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The frames of a constant-rate MPEG-1 or MPEG-2 layer III stream.
std::vector<Bytes> SplitFrames(const Bytes& data) {
    static constexpr uint32_t kKbits[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static constexpr uint32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    std::vector<Bytes> frames;
    size_t p = 0;
    while (p + 4 <= data.size() && data[p] == 0xFF) {
        uint32_t mpeg1 = (data[p + 1] >> 3) & 1;
        uint32_t kbits = kKbits[mpeg1][data[p + 2] >> 4];
        uint32_t rate = kRates[mpeg1][(data[p + 2] >> 2) & 3];
        size_t size = (mpeg1 ? 144000 : 72000) * kbits / rate + ((data[p + 2] >> 1) & 1);
        size = std::min(size, data.size() - p);
        frames.emplace_back(data.begin() + long(p), data.begin() + long(p + size));
        p += size;
    }
    return frames;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Decoded {
    bool opened = false;
    Mp3WaveFormat format = {};
    std::vector<uint32_t> frameBytes;  // PCM bytes of each call that gave 1
    Bytes pcm;
    int last = 1;  // the result that ended the run
};

Decoded DecodeAll(Mp3Decoder* decoder, const Bytes& data) {
    Decoded run;
    run.opened = Mp3Open(decoder, data.data(), uint32_t(data.size()), &run.format);
    if (!run.opened) {
        run.last = 0;
        return run;
    }
    Bytes buffer(4608);
    while (run.last > 0) {
        uint8_t* dst = buffer.data();
        uint32_t room = uint32_t(buffer.size());
        run.last = Mp3Decode(decoder, &dst, &room);
        if (run.last > 0) {
            run.frameBytes.push_back(uint32_t(buffer.size()) - room);
            run.pcm.insert(run.pcm.end(), buffer.begin(), buffer.begin() + (buffer.size() - room));
        }
    }
    return run;
}

class Mp3Api : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Mp3Start();
        Mp3Start();  // a second start does nothing
        if (!Mp3Fixture::ToolsPresent())
            return;
        s_folder = new Mp3Fixture::CFolder;
        s_stereo44 = new Bytes(Mp3Fixture::Make(
            *s_folder, {"Stereo44", "sine 440 sine 660 gain -3", 44100, 2, "j", 128, 1.0}));
        s_stereo48 = new Bytes(
            Mp3Fixture::Make(*s_folder, {"Stereo48", "sine 300 gain -3", 48000, 2, "j", 128, 0.2}));
        s_mono22 = new Bytes(
            Mp3Fixture::Make(*s_folder, {"Mono22", "sine 300 gain -3", 22050, 1, "m", 32, 0.5}));
    }
    static void TearDownTestSuite() {
        delete s_stereo44;
        delete s_stereo48;
        delete s_mono22;
        delete s_folder;
        s_stereo44 = s_stereo48 = s_mono22 = nullptr;
        s_folder = nullptr;
        Mp3Stop();
    }
    void SetUp() override {
        if (!s_folder) {
            if (std::getenv("CI"))
                FAIL() << "sox and lame are needed (tools/packages.txt)";
            GTEST_SKIP() << "sox or lame is not installed";
        }
        ASSERT_FALSE(s_stereo44->empty() || s_stereo48->empty() || s_mono22->empty());
    }

    static inline Mp3Fixture::CFolder* s_folder = nullptr;
    static inline Bytes* s_stereo44 = nullptr;
    static inline Bytes* s_stereo48 = nullptr;
    static inline Bytes* s_mono22 = nullptr;
    std::unique_ptr<Mp3Decoder> m_decoder = std::make_unique<Mp3Decoder>();
};

TEST_F(Mp3Api, FormatAndFrameSizes) {
    Decoded mono = DecodeAll(m_decoder.get(), *s_mono22);
    ASSERT_TRUE(mono.opened);
    EXPECT_EQ(mono.format.formatTag, 1);
    EXPECT_EQ(mono.format.channels, 1);
    EXPECT_EQ(mono.format.samplesPerSec, 22050u);
    EXPECT_EQ(mono.format.avgBytesPerSec, 44100u);
    EXPECT_EQ(mono.format.blockAlign, 2);
    EXPECT_EQ(mono.format.bitsPerSample, 16);
    EXPECT_EQ(mono.format.extraSize, 0);
    EXPECT_EQ(mono.last, 0);
    ASSERT_FALSE(mono.frameBytes.empty());
    for (uint32_t bytes : mono.frameBytes)
        EXPECT_EQ(bytes, 1152u) << "576 samples of one channel";
    EXPECT_EQ(Mp3FrameBytes(22050, 1, 2), 1152u);

    Decoded stereo = DecodeAll(m_decoder.get(), *s_stereo44);
    EXPECT_EQ(stereo.format.channels, 2);
    EXPECT_EQ(stereo.format.avgBytesPerSec, 44100u * 4);
    for (uint32_t bytes : stereo.frameBytes)
        EXPECT_EQ(bytes, Mp3FrameBytes(44100, 2, 2));
    EXPECT_EQ(Mp3FrameBytes(44100, 2, 2), 4608u);
    EXPECT_EQ(Mp3FrameBytes(32000, 1, 2), 2304u);
    EXPECT_EQ(Mp3FrameBytes(8000, 2, 2), 2304u);
}

TEST_F(Mp3Api, TooLittleRoomWritesNothing) {
    ASSERT_TRUE(
        Mp3Open(m_decoder.get(), s_stereo44->data(), uint32_t(s_stereo44->size()), nullptr));
    Bytes buffer(4000, 0xAB);
    uint8_t* dst = buffer.data();
    uint32_t room = 4000;
    EXPECT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), -2);
    EXPECT_EQ(dst, buffer.data());
    EXPECT_EQ(room, 4000u);
    EXPECT_EQ(buffer, Bytes(4000, 0xAB));

    // The frame is kept: with room, the next calls give the same PCM as a
    // run that had room from the start.
    Decoded whole = DecodeAll(m_decoder.get(), *s_stereo44);
    ASSERT_GE(whole.frameBytes.size(), 3u);
    ASSERT_TRUE(
        Mp3Open(m_decoder.get(), s_stereo44->data(), uint32_t(s_stereo44->size()), nullptr));
    Bytes pcm;
    for (int frame = 0; frame < 3; ++frame) {
        dst = buffer.data();
        room = 100;
        ASSERT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), -2);
        ASSERT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), -2) << "asked again without room";
        Bytes big(4608);
        dst = big.data();
        room = 4608;
        ASSERT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), 1);
        pcm.insert(pcm.end(), big.begin(), big.begin() + (4608 - room));
    }
    EXPECT_EQ(pcm, Bytes(whole.pcm.begin(), whole.pcm.begin() + long(pcm.size())));
    EXPECT_EQ(pcm.size(), size_t(whole.frameBytes[0]) * 3);
}

TEST_F(Mp3Api, ReopenRestartsAtTheFirstFrame) {
    Decoded whole = DecodeAll(m_decoder.get(), *s_stereo44);
    ASSERT_GE(whole.frameBytes.size(), 3u);
    ASSERT_TRUE(
        Mp3Open(m_decoder.get(), s_stereo44->data(), uint32_t(s_stereo44->size()), nullptr));
    Bytes buffer(4608 * 3);
    uint8_t* dst = buffer.data();
    uint32_t room = uint32_t(buffer.size());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), 1);
    Decoded again = DecodeAll(m_decoder.get(), *s_stereo44);
    EXPECT_EQ(again.pcm, whole.pcm);
    EXPECT_TRUE(Bytes(buffer.begin(), buffer.end()) ==
                Bytes(whole.pcm.begin(), whole.pcm.begin() + long(buffer.size())));
}

// What comes before the first frame is skipped by the search: a 10-byte
// tag, the program's "CMP" stream header with its two trim counts.
TEST_F(Mp3Api, LeadingHeadersAreSkipped) {
    Decoded plain = DecodeAll(m_decoder.get(), *s_stereo44);
    const Bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    const Bytes cmp = {'C', 'M', 'P', 0x40, 0x02, 0, 0, 0x10, 0, 0, 0};
    for (const Bytes& lead : {tag, cmp}) {
        Bytes data = lead;
        data.insert(data.end(), s_stereo44->begin(), s_stereo44->end());
        Decoded run = DecodeAll(m_decoder.get(), data);
        EXPECT_TRUE(run.opened);
        EXPECT_EQ(run.pcm, plain.pcm) << lead.size();
    }
}

// No frame header within 4,096 bytes of the start: nothing opens. Within
// that distance it does.
TEST_F(Mp3Api, SearchGivesUpAfter4096Bytes) {
    CLogCapture log;
    for (size_t lead : {size_t(4092), size_t(4093)}) {
        Bytes data(lead, 0);
        data.insert(data.end(), s_stereo44->begin(), s_stereo44->end());
        EXPECT_EQ(Mp3Open(m_decoder.get(), data.data(), uint32_t(data.size()), nullptr),
                  lead == 4092)
            << lead;
    }
    EXPECT_EQ(log.DrainText().size(), 1u) << "the stretch without a frame is logged";
    EXPECT_FALSE(Mp3Open(m_decoder.get(), nullptr, 0, nullptr));
}

// Frames of another sampling rate in mid-stream are skipped whole (logged
// once) and decoding goes on with the next matching frame: the reservoir
// never saw them, so the PCM is that of the stream without them.
TEST_F(Mp3Api, ForeignFramesMidStreamAreSkipped) {
    std::vector<Bytes> frames = SplitFrames(*s_stereo44);
    std::vector<Bytes> foreign = SplitFrames(*s_stereo48);
    ASSERT_GT(frames.size(), 10u);
    ASSERT_GT(foreign.size(), 3u);
    Decoded plain = DecodeAll(m_decoder.get(), *s_stereo44);
    // Their bodies hold what looks like a header of the stream's own format.
    std::vector<Bytes> planted(foreign.begin() + 1, foreign.begin() + 3);
    for (Bytes& frame : planted) {
        const uint8_t fake[4] = {0xFF, 0xFB, 0x90, 0x44};
        std::copy(fake, fake + 4, frame.begin() + 100);
    }
    std::vector<Bytes> mixed = frames;
    mixed.insert(mixed.begin() + 5, planted.begin(), planted.end());
    CLogCapture log;
    Decoded run = DecodeAll(m_decoder.get(), Join(mixed));
    EXPECT_EQ(run.pcm, plain.pcm);
    EXPECT_EQ(log.DrainText().size(), 1u);
}

// A stream opened in the middle of the bit reservoir: its first frame
// needs data from before, so it produces nothing and Mp3Decode says 0.
TEST_F(Mp3Api, FirstFrameInsideTheReservoirGivesNothing) {
    std::vector<Bytes> frames = SplitFrames(*s_stereo44);
    size_t k = 1;
    // main_data_begin: the 9 bits after the 4-byte header (no CRC).
    while (k < frames.size() && ((frames[k][4] << 1) | (frames[k][5] >> 7)) == 0)
        ++k;
    ASSERT_LT(k, frames.size()) << "lame fills the reservoir";
    Bytes tail = Join(std::vector<Bytes>(frames.begin() + long(k), frames.end()));
    ASSERT_TRUE(Mp3Open(m_decoder.get(), tail.data(), uint32_t(tail.size()), nullptr));
    Bytes buffer(4608);
    uint8_t* dst = buffer.data();
    uint32_t room = 4608;
    EXPECT_EQ(Mp3Decode(m_decoder.get(), &dst, &room), 0);
    EXPECT_EQ(room, 4608u);
}

// Streams cut anywhere, or with bytes flipped, end or decode without
// touching anything outside the data (the sanitizers watch).
TEST_F(Mp3Api, DamagedStreamsEndCleanly) {
    const Bytes& data = *s_stereo44;
    for (size_t cut : {size_t(3), size_t(40), size_t(417 + 100), data.size() - 1}) {
        Bytes part(data.begin(), data.begin() + long(cut));
        Decoded run = DecodeAll(m_decoder.get(), part);
        EXPECT_LE(run.last, 0) << cut;
    }
    Bytes flipped = data;
    uint32_t x = 1;
    for (size_t i = 0; i < flipped.size(); i += 37) {
        x = x * 1103515245u + 12345u;
        flipped[i] ^= uint8_t(x >> 24);
    }
    Decoded run = DecodeAll(m_decoder.get(), flipped);
    EXPECT_LE(run.last, 0);
}

// The caller's contract is asserted.
TEST(Mp3ApiDeathTest, ContractIsAsserted) {
    Mp3Start();
    auto decoder = std::make_unique<Mp3Decoder>();
    uint8_t byte = 0;
    uint8_t* dst = &byte;
    uint32_t room = 1;
    EXPECT_DEATH(Mp3FrameBytes(44100, 3, 2), "channels == 1 \\|\\| channels == 2");
    EXPECT_DEATH(Mp3FrameBytes(44100, 2, 1), "bytesPerSample == 2");
    EXPECT_DEATH(Mp3Decode(decoder.get(), nullptr, &room), "dstPtr");
    EXPECT_DEATH(Mp3Decode(decoder.get(), &dst, nullptr), "dstBytes");
    EXPECT_DEATH(
        {
            Mp3Stop();
            Mp3Open(decoder.get(), &byte, 1, nullptr);
        },
        "s_mp3Started");
    Mp3Stop();
}

}  // namespace
