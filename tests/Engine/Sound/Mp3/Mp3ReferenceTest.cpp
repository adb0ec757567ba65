// The decoder against libmpg123's generic decoder on streams that sox and
// lame make for the test: every version, sampling rate, channel mode and a
// spread of bit rates, with tones, sweeps and clicks (clicks force short
// blocks). Output must stay within RMS 1 and maximum 4 in 16-bit units of
// the reference's float output, clipped samples excluded.
#include "Engine/Sound/Mp3/Mp3.h"

#include "tests/Engine/Sound/Mp3/Mp3FrameBuilder.h"
#include "tests/TestUtil/Mp3/Mp3Fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct RefDecoded {
    Mp3WaveFormat format = {};
    std::vector<int16_t> pcm;
    bool opened = false;
    uint32_t shortGranules = 0;
    uint32_t middleSideFrames = 0;
};

RefDecoded DecodeAll(const std::vector<uint8_t>& data) {
    RefDecoded out;
    auto decoder = std::make_unique<Mp3Decoder>();
    out.opened = Mp3Open(decoder.get(), data.data(), uint32_t(data.size()), &out.format);
    if (!out.opened)
        return out;
    std::vector<uint8_t> buffer(4608);
    for (;;) {
        uint8_t* dst = buffer.data();
        uint32_t room = uint32_t(buffer.size());
        int result = Mp3Decode(decoder.get(), &dst, &room);
        if (result <= 0)
            break;
        const int16_t* samples = reinterpret_cast<const int16_t*>(buffer.data());
        out.pcm.insert(out.pcm.end(), samples, samples + (buffer.size() - room) / 2);
        const Mp3SideInfo& side = decoder->side;
        for (const auto& granule : side.granule)
            for (const Mp3Granule& g : granule)
                out.shortGranules += g.windowSwitching && g.blockType == 2;
        out.middleSideFrames += decoder->header.mode == 1 && (decoder->header.modeExt & 2);
    }
    return out;
}

// Within RMS 1 and maximum 4 of the reference, clipped samples excluded.
void ExpectMatches(const std::vector<int16_t>& ours, const std::vector<float>& reference) {
    ASSERT_EQ(ours.size(), reference.size());
    double squares = 0;
    double worst = 0;
    size_t counted = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] >= 32767.0f || reference[i] <= -32768.0f)
            continue;
        double diff = std::fabs(double(ours[i]) - reference[i]);
        squares += diff * diff;
        worst = std::max(worst, diff);
        ++counted;
    }
    ASSERT_GT(counted, 0u);
    EXPECT_LE(std::sqrt(squares / double(counted)), 1.0);
    EXPECT_LE(worst, 4.0);
}

class Mp3Reference : public ::testing::TestWithParam<Mp3Fixture::Spec> {
protected:
    static void SetUpTestSuite() {
        Mp3Start();
    }
    static void TearDownTestSuite() {
        Mp3Stop();
    }
};

TEST_P(Mp3Reference, MatchesLibmpg123) {
    const Mp3Fixture::Spec& spec = GetParam();
    if (!Mp3Fixture::ToolsPresent()) {
        if (std::getenv("CI"))
            FAIL() << "sox and lame are needed (tools/packages.txt)";
        GTEST_SKIP() << "sox or lame is not installed";
    }
    Mp3Fixture::CFolder folder;
    std::vector<uint8_t> data = Mp3Fixture::Make(folder, spec);
    ASSERT_FALSE(data.empty()) << "sox or lame failed for " << spec.name;

    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> reference = Mp3Fixture::Reference(data, "generic", &rate, &channels);
    RefDecoded ours = DecodeAll(data);
    ASSERT_TRUE(ours.opened);
    EXPECT_EQ(ours.format.samplesPerSec, rate);
    EXPECT_EQ(ours.format.channels, channels);
    ASSERT_EQ(ours.pcm.size(), reference.size());
    ASSERT_GT(reference.size(), 0u);
    if (std::string(spec.synth).find("square") != std::string::npos) {
        EXPECT_GT(ours.shortGranules, 0u) << "the clicks should force short blocks";
    }
    if (spec.mode[0] != 'm' && spec.mode[0] != 's') {
        EXPECT_GT(ours.middleSideFrames, 0u) << "joint stereo should use middle/side";
    }

    ExpectMatches(ours.pcm, reference);
}

// Frames lame never writes, built by hand and decoded by both: mixed blocks
// (long transforms in the two lowest subbands, alias reduction across their
// boundary only, short ones above; values in the lowest subband alone reach
// the second through that boundary), and intensity stereo at every MPEG-1
// position with middle/side on, in four frames each.
TEST_F(Mp3Reference, HandBuiltFramesMatchLibmpg123) {
    struct Kind {
        const char* name;
        uint32_t mode;
        uint32_t modeExt;
        uint32_t intensityPos;  // the right channel's scale factors
        uint32_t pairs;         // of values in the left (or only) channel
    } kinds[] = {{"mixed", 3, 0, 0, 60},      {"mixedLowest", 3, 0, 0, 8},
                 {"intensity0", 1, 3, 0, 60}, {"intensity3", 1, 3, 3, 60},
                 {"intensity5", 1, 3, 5, 60}, {"intensity6", 1, 3, 6, 60},
                 {"intensity7", 1, 3, 7, 60}};
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<uint8_t> stream;
        for (int frame = 0; frame < 4; ++frame) {
            Mp3SideInfo side = {};
            CMp3Bits main;
            for (uint32_t gr = 0; gr < 2; ++gr) {
                // Left (or only) channel: pairs of table 1 values.
                uint32_t from = main.Bits();
                for (uint32_t pair = 0; pair < kind.pairs; ++pair) {
                    switch (next() % 4) {
                        case 0:
                            main.Put(1, 1);  // (0, 0)
                            break;
                        case 1:
                            main.Put(0b001, 3);  // (0, 1)
                            main.Put(next() & 1, 1);
                            break;
                        case 2:
                            main.Put(0b01, 2);  // (1, 0)
                            main.Put(next() & 1, 1);
                            break;
                        default:
                            main.Put(0b000, 3);  // (1, 1)
                            main.Put(next() & 3, 2);
                            break;
                    }
                }
                Mp3Granule& g = side.granule[gr][0];
                g = Mp3LongGranule(main.Bits() - from, kind.pairs, 1);
                g.globalGain = 200;
                if (kind.mode == 3) {
                    g.windowSwitching = 1;
                    g.blockType = 2;
                    g.mixed = 1;
                    g.subblockGain[1] = 1;
                    continue;
                }
                // Right channel: no values, every scale factor the position.
                for (uint32_t b = 0; b < 21; ++b)
                    main.Put(b < 11 ? kind.intensityPos : kind.intensityPos & 7, b < 11 ? 4 : 3);
                side.granule[gr][1] = Mp3LongGranule(11 * 4 + 10 * 3, 0, 0, 15);
            }
            std::vector<uint8_t> bytes = Mp3BuildFrame(kind.mode, kind.modeExt, 128, side, main);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        std::vector<float> reference = Mp3Fixture::Reference(stream, "generic");
        RefDecoded ours = DecodeAll(stream);
        ASSERT_TRUE(ours.opened);
        ExpectMatches(ours.pcm, reference);
    }
}

// MPEG-2 intensity stereo, built by hand as above: positions from 4-bit
// intensity scale factors with both bases (the right channel's
// scalefac_compress even and odd).
TEST_F(Mp3Reference, HandBuiltMpeg2IntensityMatchesLibmpg123) {
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (uint32_t compress : {344u, 345u}) {
        for (uint32_t pos : {0u, 1u, 4u, 9u, 14u, 15u}) {
            SCOPED_TRACE(testing::Message()
                         << "scalefac_compress " << compress << " position " << pos);
            std::vector<uint8_t> stream;
            for (int frame = 0; frame < 4; ++frame) {
                Mp3SideInfo side = {};
                CMp3Bits main;
                for (uint32_t pair = 0; pair < 40; ++pair) {
                    if (next() % 2) {
                        main.Put(0b000, 3);  // (1, 1)
                        main.Put(next() & 3, 2);
                    } else {
                        main.Put(1, 1);  // (0, 0)
                    }
                }
                side.granule[0][0] = Mp3LongGranule(main.Bits(), 40, 1);
                side.granule[0][0].globalGain = 200;
                // Right channel: 21 positions of 4 bits (slen 4, 4, 4).
                for (uint32_t b = 0; b < 21; ++b)
                    main.Put(pos, 4);
                side.granule[0][1] = Mp3LongGranule(84, 0, 0, compress);
                std::vector<uint8_t> bytes = Mp3BuildLsfFrame(1, 1, side, main);
                stream.insert(stream.end(), bytes.begin(), bytes.end());
            }
            std::vector<float> reference = Mp3Fixture::Reference(stream, "generic");
            RefDecoded ours = DecodeAll(stream);
            ASSERT_TRUE(ours.opened);
            ExpectMatches(ours.pcm, reference);
        }
    }
}

// Clicks are a 3 Hz square wave: its edges are transients.
INSTANTIATE_TEST_SUITE_P(
    Streams, Mp3Reference,
    ::testing::Values(
        Mp3Fixture::Spec{"Tone44Joint128", "sine 440 sine 441 gain -3", 44100, 2, "j", 128, 1.5},
        Mp3Fixture::Spec{"Sweep48Stereo320", "sine 100-15000 gain -3", 48000, 2, "s", 320, 1.5},
        Mp3Fixture::Spec{"Clicks32Mono32", "square 3 gain -6", 32000, 1, "m", 32, 1.5},
        Mp3Fixture::Spec{"Clicks44Joint192", "square 3 square 3 gain -6", 44100, 2, "f", 192, 1.5},
        Mp3Fixture::Spec{"Clicks22Joint64", "square 3 sine 500 gain -6", 22050, 2, "j", 64, 1.5},
        Mp3Fixture::Spec{"Sweep24Mono8", "sine 100-5000 gain -3", 24000, 1, "m", 8, 1.5},
        Mp3Fixture::Spec{"Tone16Stereo160", "sine 440 sine 2000 gain -3", 16000, 2, "s", 160, 1.5},
        Mp3Fixture::Spec{"Clicks8Mono8", "square 3 gain -6", 8000, 1, "m", 8, 1.5},
        Mp3Fixture::Spec{"Sweep11Joint16", "sine 100-5000 sine 200-4000 gain -3", 11025, 2, "j", 16,
                         1.5},
        Mp3Fixture::Spec{"Clicks12Joint24", "square 3 sine 700 gain -6", 12000, 2, "j", 24, 1.5},
        Mp3Fixture::Spec{"Crc48Joint64", "square 3 sine 500 gain -6", 48000, 2, "f", 64, 1.0, "-p"},
        Mp3Fixture::Spec{"Loud44Joint96", "sine 60 sine 90 gain 0", 44100, 2, "j", 96, 1.5}),
    [](const ::testing::TestParamInfo<Mp3Fixture::Spec>& param) { return param.param.name; });

}  // namespace
