// The decoder against libmpg123's generic decoder on streams that sox and
// lame make for the test: every version, sampling rate, channel mode and a
// spread of bit rates, with tones, sweeps and clicks (clicks force short
// blocks). Output must stay within RMS 1 and maximum 4 in 16-bit units of
// the reference's float output, clipped samples excluded.
#include "Engine/Sound/Mp3/Mp3.h"

#include "tests/TestUtil/Mp3/Mp3Fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Decoded {
    Mp3WaveFormat format = {};
    std::vector<int16_t> pcm;
    bool opened = false;
    uint32_t shortGranules = 0;
    uint32_t middleSideFrames = 0;
};

Decoded DecodeAll(const std::vector<uint8_t>& data) {
    Decoded out;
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
    Decoded ours = DecodeAll(data);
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

    double squares = 0;
    double worst = 0;
    size_t counted = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] >= 32767.0f || reference[i] <= -32768.0f)
            continue;
        double diff = std::fabs(double(ours.pcm[i]) - reference[i]);
        squares += diff * diff;
        worst = std::max(worst, diff);
        ++counted;
    }
    ASSERT_GT(counted, 0u);
    EXPECT_LE(std::sqrt(squares / double(counted)), 1.0);
    EXPECT_LE(worst, 4.0);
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
        Mp3Fixture::Spec{"Loud44Joint96", "sine 60 sine 90 gain 0", 44100, 2, "j", 96, 1.5}),
    [](const ::testing::TestParamInfo<Mp3Fixture::Spec>& param) { return param.param.name; });

}  // namespace
