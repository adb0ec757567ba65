// The decode tasks on a recording device double (lock regions and play
// positions scripted), driven pass by pass, with the test clock: the stream
// rule and header, full decodes of lame-made streams against the MP3
// decoder alone, stream refills, streams of the music plug-in's tone,
// fades, ending streams, Flush, Stop, and the thread itself.
#include "Engine/Sound/Decode/SndThread.h"

#include "Engine/Sound/Decode/SndFilter.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "tests/TestUtil/Mp3/Mp3Fixture.h"
#include "tests/TestUtil/Sound/SndToneGenerator.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Device sounds are vectors; LockSound hands out ring regions; positions
// are set by the test; calls that matter are recorded.
class CRecordDevice final : public CSoundDevice {
public:
    // What the device knows of one sound. The reference count starts at 1 for whoever called
    // CreateSound; position is written by the test to play the part of the hardware; volumes keeps
    // the order of the calls so that a fade can be checked step by step.
    struct Sound {
        uint32_t flags;
        SndWaveFormat format;
        Bytes data;
        int refs = 1;
        uint32_t position = 0;
        bool stoppedLooping = false;
        std::vector<int32_t> volumes;
    };
    // One successful lock: the requested region, how it was split at the ring's end, and the byte
    // count that the matching unlock reported.
    struct LockCall {
        uint32_t offset, bytes, bytes1, bytes2, written;
    };

    // Keyed by the address of the Sound itself. An entry goes when its last reference does, so the
    // map's size at the end of a test shows whether a reference was left over.
    std::map<HSndDeviceSound, std::unique_ptr<Sound>> sounds;
    std::vector<LockCall> locks;
    // Makes CreateSound return null, for the path where the data is good but the device is not.
    bool failCreate = false;

    // A handle that was already released, or a null one, makes at() throw, so wrong use of a
    // handle fails the test instead of reading freed memory.
    Sound& Of(HSndDeviceSound handle) {
        return *sounds.at(handle);
    }
    int LiveSounds() const {
        return int(sounds.size());
    }

    void AddRefSound(HSndDeviceSound sound) override {
        ++Of(sound).refs;
    }
    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        if (failCreate)
            return nullptr;
        auto sound = std::make_unique<Sound>();
        sound->flags = flags;
        sound->format = *format;
        // The filler is not zero on purpose: a decoder that leaves part of a ring unwritten shows
        // up as 0xEE, where a test expects zeroes.
        sound->data.assign(bytes, 0xEE);
        if (data)
            std::memcpy(sound->data.data(), data, bytes);
        // The address is taken before the move; moving the unique_ptr does not move the Sound, so
        // the handle stays valid as the map's key.
        auto handle = reinterpret_cast<HSndDeviceSound>(sound.get());
        sounds[handle] = std::move(sound);
        return handle;
    }
    void ReleaseSound(HSndDeviceSound sound) override {
        // Erasing destroys the Sound, so a reference obtained from Of() must not be used after the
        // last release.
        if (--Of(sound).refs == 0)
            sounds.erase(sound);
    }
    // Splits a region at the ring's end as a circular buffer does. In a ring of 100 bytes, offset
    // 80 and 50 bytes give 20 bytes at offset 80 and 30 bytes from the start. An offset at or past
    // the end, or more bytes than the ring holds, is refused, and nothing is recorded.
    bool LockSound(HSndDeviceSound handle, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        Sound& sound = Of(handle);
        const uint32_t size = uint32_t(sound.data.size());
        if (offset >= size || bytes > size)
            return false;
        *part1 = sound.data.data() + offset;
        *bytes1 = std::min(bytes, size - offset);
        *bytes2 = bytes - *bytes1;
        *part2 = *bytes2 ? sound.data.data() : nullptr;
        locks.push_back({offset, bytes, *bytes1, *bytes2, 0});
        return true;
    }
    void UnlockSound(HSndDeviceSound, void*, uint32_t, void*, uint32_t, uint32_t written) override {
        // The count goes to the latest lock, which is right only while each lock is unlocked
        // before the next one is taken.
        locks.back().written = written;
    }
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        *position = Of(sound).position;
        return true;
    }
    void StopLooping(HSndDeviceSound sound) override {
        Of(sound).stoppedLooping = true;
    }
    void SetSoundVolume(HSndDeviceSound sound, int32_t volume) override {
        Of(sound).volumes.push_back(volume);
    }

    void Shutdown() override {}
    HSndDeviceSound DuplicateSound(HSndDeviceSound) override {
        return nullptr;
    }
    bool IsDeviceLost() override {
        return false;
    }
    uint32_t GetHardwareSoundCount() override {
        return 0;
    }
    const char* GetDeviceName() override {
        return "record";
    }
    uint32_t GetEaxLevel() override {
        return 0;
    }
    uint32_t Get2dChannelCount() override {
        return 0;
    }
    uint32_t Get3dChannelCount() override {
        return 0;
    }
    uint32_t GetSpeakerMode() override {
        return 0;
    }
    const char* GetVendorName() override {
        return "record";
    }
    bool Init() override {
        return true;
    }
    void StartSound(const SndInfo*, const SndWaveFormat*, HSndDeviceSound) override {}
    bool IsSoundPlaying(HSndDeviceSound) override {
        return true;
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t) override {}
    void SetDistanceParams(float, float, float, float) override {}
    void ClearDeviceLost() override {}
    void Update() override {}
    void SetSoundFrequency(HSndDeviceSound, uint32_t) override {}
    void UpdateListener(const Coord3f*, const Coord3f*) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetSoundPan(HSndDeviceSound, float) override {}
    void SetSound3dPosition(HSndDeviceSound, const Coord3f*) override {}
    void SetSoundEnvironment(HSndDeviceSound, const SndSoundEnvironment*) override {}
};

// Builds the 11-byte stream header before the data: three letters, then both counts with the low
// byte first. A lead of 1105 (0x451) becomes the bytes 51 04 00 00.
Bytes WithHeader(uint32_t lead, uint32_t trail, const Bytes& mp3) {
    Bytes out = {'C', 'M', 'P'};
    for (uint32_t value : {lead, trail})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

// All of the data's PCM through the MP3 decoder alone.
Bytes DecodeAlone(const Bytes& data) {
    // The reference result the decoder's output is compared with. Data that cannot be opened gives
    // an empty vector.
    auto decoder = std::make_unique<Mp3Decoder>();
    Bytes out;
    if (!Mp3Open(decoder.get(), data.data(), uint32_t(data.size()), nullptr))
        return out;
    uint8_t frame[SND_DECODE_CHUNK_BYTES];
    for (;;) {
        uint8_t* dst = frame;
        uint32_t room = sizeof(frame);
        // Mp3Decode moves dst past what it wrote, so the bytes between frame and dst are this
        // round's output. Zero or a negative result ends the loop, and what was decoded until then
        // is kept.
        if (Mp3Decode(decoder.get(), &dst, &room) <= 0)
            return out;
        out.insert(out.end(), frame, dst);
    }
}

// Runs passes until the task is ready (bounded).
bool PollUntilReady(CSndDecoder& decoder, HSndDecodeTask task, HSndDeviceSound* sound,
                    uint32_t* bytes, SndWaveFormat* format) {
    // Polls before each pass, so a task that is already ready costs no pass. The bound turns a
    // task that never gets ready into a failed assertion instead of a hang. It drives the decoder
    // from the calling thread and is meant for decoders that were not started.
    for (int pass = 0; pass < 100000; ++pass) {
        if (decoder.Poll(task, sound, bytes, format))
            return true;
        decoder.RunPass();
    }
    return false;
}

TEST(SndStreamHeader, ReadsTheTrimCountsOnlyBehindCmpInDataOfMoreThanTenBytes) {
    // 11 header bytes and 2 bytes of data, 13 in all, so the data offset of 11 still lies inside.
    const Bytes with = WithHeader(1105, 300, {0xFF, 0xFB});
    const SndStreamHeader header = SndReadStreamHeader(with.data(), uint32_t(with.size()));
    EXPECT_EQ(header.leadSamples, 1105u);
    EXPECT_EQ(header.trailSamples, 300u);
    EXPECT_EQ(header.dataOffset, 11u);

    // The cut keeps the right prefix and leaves out the last byte of the trailing count, so only
    // the length can make the reader refuse it.
    const Bytes tooShort(with.begin(), with.begin() + 10);
    // Twelve bytes are long enough for a header, so here only the third letter can be the reason
    // for refusal.
    const Bytes otherPrefix = {'C', 'M', 'Q', 1, 0, 0, 0, 1, 0, 0, 0, 0};
    const struct {
        const char* name;
        const Bytes& data;
    } none[] = {{"ten bytes", tooShort}, {"another prefix", otherPrefix}};
    for (const auto& c : none) {
        const SndStreamHeader h = SndReadStreamHeader(c.data.data(), uint32_t(c.data.size()));
        EXPECT_EQ(h.leadSamples + h.trailSamples + h.dataOffset, 0u) << c.name;
    }
}

// The encoded streams are made once and shared by the tests of the suite. A null s_folder means
// that the tools are absent, which SetUp turns into a skip, or into a failure when the CI variable
// is set.
class SndThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Mp3Fixture::ToolsPresent())
            return;
        s_folder = new Mp3Fixture::CFolder;
        // About 300 KB: 7.7 s of mono 44.1 kHz at 320 kbit/s.
        s_long = new Bytes(
            Mp3Fixture::Make(*s_folder, {"long", "sine 440 sine 660", 44100, 1, "m", 320, 7.7}));
        s_short =
            new Bytes(Mp3Fixture::Make(*s_folder, {"short", "sine 300", 22050, 2, "j", 64, 0.5}));
    }
    static void TearDownTestSuite() {
        delete s_long;
        delete s_short;
        delete s_folder;
        s_long = s_short = nullptr;
        s_folder = nullptr;
    }
    void SetUp() override {
        if (!s_folder) {
            if (std::getenv("CI"))
                FAIL() << "sox and lame are needed (tools/packages.txt)";
            GTEST_SKIP() << "sox or lame is not installed";
        }
        ASSERT_FALSE(s_long->empty() || s_short->empty());
        // The cache limit belongs to the whole process and some tests change it, so its value is
        // kept here for TearDown to write back.
        m_limit = SndCacheGetLimit();
    }
    void TearDown() override {
        SndCacheSetLimitBytes(m_limit);
    }

    static inline Mp3Fixture::CFolder* s_folder = nullptr;
    static inline Bytes* s_long = nullptr;
    static inline Bytes* s_short = nullptr;
    uint32_t m_limit = 0;
    CRecordDevice m_device;
};

TEST_F(SndThread, DataUpTo262144BytesDecodesInFullAndLoopingTrimmedDataUnlessTooLarge) {
    CSndDecoder decoder(&m_device);
    // Zeroes carry no stream header, so the size alone decides: exactly the maximum decodes in
    // full, one byte more is streamed.
    Bytes plain(SND_STREAM_MAX_FULL_BYTES, 0);
    EXPECT_FALSE(decoder.IsStream(plain.data(), uint32_t(plain.size()), 0));
    plain.push_back(0);
    EXPECT_TRUE(decoder.IsStream(plain.data(), uint32_t(plain.size()), 0));

    // The long data is above the size limit, so it would normally be streamed. Only the header's
    // counts together with a looping flag and enough room in the cache bring it back to a full
    // decode.
    const Bytes trimmed = WithHeader(1105, 300, *s_long);
    ASSERT_GT(trimmed.size(), SND_STREAM_MAX_FULL_BYTES);
    const auto size = uint32_t(trimmed.size());
    SndCacheSetLimitBytes(16u << 20);
    EXPECT_FALSE(decoder.IsStream(trimmed.data(), size, SND_FLAG_LOOPING));
    EXPECT_FALSE(decoder.IsStream(trimmed.data(), size, SND_FLAG_REPEAT));
    EXPECT_TRUE(decoder.IsStream(trimmed.data(), size, 0)) << "not looping";
    // A header whose counts are both 0 has nothing to trim, so it does not earn the full decode.
    // Its length equals that of the trimmed data, which is why size can be reused.
    const Bytes zeroCounts = WithHeader(0, 0, *s_long);
    EXPECT_TRUE(decoder.IsStream(zeroCounts.data(), size, SND_FLAG_LOOPING));
    // About 680 KB decoded: streamed once the cache cannot hold it.
    SndCacheSetLimitBytes(600000);
    EXPECT_TRUE(decoder.IsStream(trimmed.data(), size, SND_FLAG_LOOPING));
    // 7.7 s at 44100 samples of 2 bytes are about 679,000 bytes: too many for the limit of 600,000
    // above, but within 800,000.
    SndCacheSetLimitBytes(800000);
    EXPECT_FALSE(decoder.IsStream(trimmed.data(), size, SND_FLAG_LOOPING));
}

TEST_F(SndThread, FullDecodeDropsTheHeadersLeadingAndTrailingSamples) {
    // The data is larger than the full-decode limit, so this generous cache limit and the looping
    // flag below are what keep it from being streamed.
    SndCacheSetLimitBytes(16u << 20);
    CSndDecoder decoder(&m_device);
    const Bytes data = WithHeader(1105, 300, *s_long);
    const Bytes alone = DecodeAlone(*s_long);
    ASSERT_GT(alone.size(), 2210u + 600u);

    CSndFilter* meter = static_cast<CSndFilter*>(decoder.CreateMeter());
    HSndDecodeTask task =
        decoder.CreateDecode(data.data(), uint32_t(data.size()), SND_FLAG_LOOPING, meter);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
    ASSERT_NE(sound, nullptr);
    // The counts are samples and the stream is 16-bit mono, so 1105 leading samples are 2210 bytes
    // and 300 trailing ones are 600.
    EXPECT_EQ(bytes, alone.size() - 2210 - 600);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.channels, 1);
    const Bytes& pcm = m_device.Of(sound).data;
    EXPECT_TRUE(pcm == Bytes(alone.begin() + 2210, alone.end() - 600));
    EXPECT_EQ(m_device.Of(sound).flags & SND_FLAG_LOOPING, SND_FLAG_LOOPING);
    EXPECT_GT(meter->ReadLevel(1), 0.0f) << "the meter measured the decoded sine";

    // Until here the sound has two owners, the task and the caller that polled it. Closing the
    // task drops only the first, so the caller still has to release the sound itself.
    decoder.Close(task);
    EXPECT_EQ(m_device.Of(sound).refs, 1) << "the task's own reference went with it";
    m_device.ReleaseSound(sound);
    meter->Release();
    EXPECT_EQ(m_device.LiveSounds(), 0);
    EXPECT_EQ(decoder.ActiveCount() + decoder.FinishedCount(), 0u);
}

TEST_F(SndThread, TrimCountsBeyondTheDecodedDataLeaveNoSoundInsteadOfUnderflowing) {
    CSndDecoder decoder(&m_device);
    // Counts picked to overflow 32-bit sums. Taken as 4-byte stereo frames, 0xFFFFFFFF * 4 wraps
    // to 0xFFFFFFFC, and subtracting that from the decoded size would make it 4 bytes larger
    // instead of leaving nothing.
    const uint32_t counts[][2] = {{0xFFFFFFFF, 0}, {0, 0xFFFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const auto& c : counts) {
        const Bytes data = WithHeader(c[0], c[1], *s_short);
        HSndDecodeTask task = decoder.CreateDecode(data.data(), uint32_t(data.size()), 0, nullptr);
        HSndDeviceSound sound = nullptr;
        // Starts at 1 so that the 0 expected below must have been written by Poll.
        uint32_t bytes = 1;
        SndWaveFormat format{};
        ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
        EXPECT_EQ(sound, nullptr) << c[0] << ", " << c[1];
        EXPECT_EQ(bytes, 0u);
        decoder.Close(task);
    }
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

TEST_F(SndThread, DataThatIsNotMp3OrADeviceThatFailsIsReadyWithNothing) {
    CSndDecoder decoder(&m_device);
    // No byte here is 0xFF, with which an MP3 frame's sync word begins, so a decoder finds no
    // frame in it.
    const Bytes junk(5000, 0x11);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    // Both ways of decoding are tried, in full and as a stream. In either case Poll has to report
    // ready with a null sound; if it kept answering false, a caller would wait for ever.
    for (uint32_t flags : {0u, SND_FLAG_STREAMING}) {
        HSndDecodeTask task =
            decoder.CreateDecode(junk.data(), uint32_t(junk.size()), flags, nullptr);
        ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
        EXPECT_EQ(sound, nullptr);
        decoder.Close(task);
    }
    // From here the data is valid and only the device refuses, so the failure comes later, when
    // the task asks for its sound.
    m_device.failCreate = true;
    for (uint32_t flags : {0u, SND_FLAG_STREAMING}) {
        HSndDecodeTask task =
            decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()), flags, nullptr);
        ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
        EXPECT_EQ(sound, nullptr);
        decoder.Close(task);
    }
    EXPECT_EQ(decoder.ActiveCount() + decoder.FinishedCount(), 0u);
}

TEST_F(SndThread, StreamFillsItsRingThenRefillsBehindThePlayPositionAndStopsLoopingAtTheEnd) {
    CSndDecoder decoder(&m_device);
    HSndDecodeTask task = decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()),
                                               SND_FLAG_STREAMING, nullptr);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    EXPECT_FALSE(decoder.Poll(task, &sound, &bytes, &format)) << "nothing before a pass";
    // The result of a pass is the delay until the next one is wanted, here that of a live stream.
    EXPECT_EQ(decoder.RunPass(), SND_STREAM_DELAY_MS);
    ASSERT_TRUE(decoder.Poll(task, &sound, &bytes, &format));
    ASSERT_NE(sound, nullptr);
    // The stream works in whole chunks of one decoded MP3 frame, and the ring is a fixed number of
    // them; the positions below are chosen relative to this size.
    const uint32_t chunk = Mp3FrameBytes(22050, 2, 2);
    const uint32_t ring = SND_STREAM_RING_CHUNKS * chunk;
    EXPECT_EQ(bytes, ring);
    CRecordDevice::Sound& played = m_device.Of(sound);
    EXPECT_TRUE(played.flags & SND_FLAG_STREAMING);
    // The first pass fills the whole ring under a single lock, which leaves the write offset back
    // at 0.
    ASSERT_EQ(m_device.locks.size(), 1u);
    EXPECT_EQ(m_device.locks[0].offset, 0u);
    EXPECT_EQ(m_device.locks[0].bytes, ring);
    // 0.5 s of 22 kHz stereo (88 KB) is shorter than the ring (175 KB).
    const Bytes alone = DecodeAlone(*s_short);
    ASSERT_LT(alone.size(), ring);
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), played.data.begin()));
    EXPECT_TRUE(std::all_of(played.data.begin() + alone.size(), played.data.end(), [](uint8_t b) {
        return b == 0;
    })) << "past the data's end the ring is zeroed";

    // Free space of at most a chunk and 32 bytes: nothing.
    played.position = chunk + 32;
    decoder.RunPass();
    EXPECT_EQ(m_device.locks.size(), 1u);
    // Free space that wraps: two regions from the write offset; the data
    // ended, and the write offset plus n stays inside the ring, so the
    // stream goes on.
    played.position = 3 * chunk + 40;
    decoder.RunPass();
    ASSERT_EQ(m_device.locks.size(), 2u);
    EXPECT_EQ(m_device.locks[1].offset, 0u);
    EXPECT_EQ(m_device.locks[1].bytes, 3 * chunk);
    EXPECT_FALSE(played.stoppedLooping);
    EXPECT_EQ(decoder.ActiveCount(), 1u);
    // From write offset 3 chunks, a play position of 2 chunks wraps (two
    // regions) and passes the ring's end: the sound runs out unlooped.
    played.position = 2 * chunk;
    decoder.RunPass();
    ASSERT_EQ(m_device.locks.size(), 3u);
    EXPECT_EQ(m_device.locks[2].offset, 3 * chunk);
    EXPECT_EQ(m_device.locks[2].bytes1, ring - 3 * chunk);
    EXPECT_EQ(m_device.locks[2].bytes2, m_device.locks[2].bytes - m_device.locks[2].bytes1);
    EXPECT_GT(m_device.locks[2].bytes2, 0u);
    EXPECT_TRUE(played.stoppedLooping);
    // The ended stream moves from the active to the finished list, where it stays until Close, so
    // its handle can still be polled.
    EXPECT_EQ(decoder.ActiveCount(), 0u);
    EXPECT_EQ(decoder.FinishedCount(), 1u) << "kept for its handle";

    decoder.Close(task);
    // This releases the last reference and destroys the Sound, so played must not be touched from
    // here on.
    m_device.ReleaseSound(sound);
    EXPECT_EQ(decoder.FinishedCount(), 0u);
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

TEST_F(SndThread, LoopingStreamStartsOverAtTheEndOfItsData) {
    CSndDecoder decoder(&m_device);
    HSndDecodeTask task = decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()),
                                               SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
    ASSERT_NE(sound, nullptr);
    const Bytes alone = DecodeAlone(*s_short);
    const Bytes& ring = m_device.Of(sound).data;
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), ring.begin()));
    // The smaller of the data's length and the room left after its first run, so the comparison
    // stays inside both buffers.
    const size_t again = std::min(alone.size(), ring.size() - alone.size());
    EXPECT_TRUE(std::equal(alone.begin(), alone.begin() + ptrdiff_t(again),
                           ring.begin() + ptrdiff_t(alone.size())))
        << "the ring goes on with the data's start";
    // Closing a stream that is still active does not remove it at once. The next pass notices the
    // closed handle and lets go of the ring, so the counts are checked only after that pass.
    decoder.Close(task);
    decoder.RunPass();  // the closed stream ends
    m_device.ReleaseSound(sound);
    EXPECT_EQ(decoder.ActiveCount() + decoder.FinishedCount(), 0u);
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

TEST_F(SndThread, FadeOf500MsEndsWithin550Ms) {
    CTestClock clock(1000);
    CSndDecoder decoder(&m_device);
    SndWaveFormat format{1, 1, 8000, 16000, 2, 16, 0};
    HSndDeviceSound sound = m_device.CreateSound(0, &format, 16, nullptr);
    decoder.Fade(sound, 500, 0);
    // The fade holds a reference of its own, so the sound cannot vanish while its volume is still
    // being changed.
    EXPECT_EQ(m_device.Of(sound).refs, 2);
    uint32_t elapsed = 0;
    // Time moves only through the test clock, by one fade step after each pass. The limit of 1000
    // ms ends the loop if the fade never does.
    while (decoder.ActiveCount() && elapsed <= 1000) {
        const uint32_t next = decoder.RunPass();
        // While the fade lives, the pass asks to be called again after one fade step; the pass
        // that ends it reports idle, as no other task is left.
        EXPECT_EQ(next, decoder.ActiveCount() ? SND_FADE_DELAY_MS : SND_DECODE_IDLE);
        clock.Advance(SND_FADE_DELAY_MS);
        elapsed += SND_FADE_DELAY_MS;
    }
    // The fade can end only in a pass, so it may overrun its 500 ms by a step or so; the bound
    // allows 50 ms.
    EXPECT_LE(elapsed, 550u);
    const std::vector<int32_t>& volumes = m_device.Of(sound).volumes;
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front(), 0);
    EXPECT_EQ(volumes.back(), SND_VOLUME_SILENT);
    // Ascending when read backwards means that the volume never rose in the order it was set.
    EXPECT_TRUE(std::is_sorted(volumes.rbegin(), volumes.rend()));
    EXPECT_EQ(m_device.Of(sound).refs, 1) << "the fade let its reference go";
    m_device.ReleaseSound(sound);
}

TEST_F(SndThread, StopDestroysQueuedTasksAndTheirHandlesReadReadyWithNothing) {
    CSndDecoder decoder(&m_device);
    // Two kinds of task are queued so that Stop has to clean up one still without a sound and one
    // that already owns a ring.
    HSndDecodeTask full =
        decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()), 0, nullptr);
    HSndDecodeTask stream = decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()),
                                                 SND_FLAG_STREAMING, nullptr);
    decoder.RunPass();  // the stream holds a device sound now
    // Only the stream has a sound after one pass; the full decode has not yet created its own.
    EXPECT_EQ(m_device.LiveSounds(), 1);
    decoder.Stop();
    EXPECT_EQ(decoder.ActiveCount() + decoder.FinishedCount(), 0u);
    EXPECT_EQ(m_device.LiveSounds(), 0);
    // The handles outlive Stop: they still answer Poll, with ready and no sound, and each one
    // still has to be closed.
    for (HSndDecodeTask task : {full, stream}) {
        HSndDeviceSound sound = nullptr;
        uint32_t bytes = 0;
        SndWaveFormat format{};
        EXPECT_TRUE(decoder.Poll(task, &sound, &bytes, &format));
        EXPECT_EQ(sound, nullptr);
        decoder.Close(task);
    }
}

TEST_F(SndThread, TheThreadDecodesWhileTheCallerPolls) {
    CSndDecoder decoder(&m_device);
    // From here the decoder's own thread makes the passes, so the test only polls and does not
    // call RunPass.
    decoder.Start();
    ASSERT_TRUE(decoder.IsRunning());
    HSndDecodeTask task =
        decoder.CreateDecode(s_short->data(), uint32_t(s_short->size()), 0, nullptr);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    while (!decoder.Poll(task, &sound, &bytes, &format))
        std::this_thread::yield();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(bytes, DecodeAlone(*s_short).size());
    decoder.Close(task);
    // The recording device has no lock of its own, so the test touches it directly only after the
    // thread has stopped.
    decoder.Stop();
    EXPECT_FALSE(decoder.IsRunning());
    m_device.ReleaseSound(sound);
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

// A decoder made without a device uses the sound system's current one, also
// while its thread runs and the main thread switches devices.
TEST(SndThreadDevice, TheThreadFollowsTheCurrentDeviceWhileItIsSwitched) {
    // The preference is shared by the whole process, so it is kept and put back at the end.
    const uint32_t pref = SndGetDevicePref();
    CSndDecoder decoder(nullptr);
    decoder.Start();
    ASSERT_TRUE(decoder.IsRunning());
    SndSetDevicePref(SND_PREF_MUTE);
    // Twenty rounds of starting and shutting down give the running thread many chances to meet a
    // change of device. The decoder must report the new device in each round, so it cannot hold on
    // to the one it first saw.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(SndInitialize(1));
        EXPECT_EQ(decoder.Device(), SndGetDevice());
        SndShutdown();
    }
    decoder.Stop();
    SndSetDevicePref(pref);
}

// Streams of the music plug-in's output need no MP3 tools.
class SndThreadPlugin : public ::testing::Test {
protected:
    // The plug-in record has to be installed before the load, and only a plug-in that is ready can
    // be started. The token from that start is what ties a stream to this piece of music.
    void SetUp() override {
        SndSetMusicPlugin(&m_record);
        SndMusicPluginLoad();
        ASSERT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY);
        m_token = SndMusicPluginStart(&m_params);
    }
    void TearDown() override {
        // Unloads while the record is still installed, because m_record and m_tone are destroyed
        // with the fixture. Only then is the pointer cleared and the load repeated without them.
        SndMusicPluginUnload();
        SndSetMusicPlugin(nullptr);
        SndMusicPluginLoad();
    }
    CSndPluginFolder m_folder{u"/opt/songs"};
    // Must stay declared before m_record, whose initialiser calls Record() on it; members are
    // initialised in the order of their declaration.
    CSndToneGenerator m_tone;
    SndMusicPlugin m_record = m_tone.Record();
    SndMusicParams m_params = {1, 0, 0, {}};
    uint32_t m_token = 0;
    CRecordDevice m_device;
};

TEST_F(SndThreadPlugin, StreamPlaysTheGeneratorsToneThroughARingOfFourSeconds) {
    m_tone.totalBytes = 5 * 44100;  // five seconds of 22 kHz mono
    CSndDecoder decoder(&m_device);
    HSndDecodeTask task = decoder.CreatePluginStream(m_token, 0);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
    ASSERT_NE(sound, nullptr);
    const uint32_t ring = 4 * 44100;
    // The ring holds 4 s of 44100 bytes, 176400 in all, and a chunk is a hundredth of it, 1764
    // bytes.
    const uint32_t chunk = ring / 100;
    EXPECT_EQ(bytes, ring);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    CRecordDevice::Sound& played = m_device.Of(sound);
    EXPECT_TRUE(played.flags & SND_FLAG_STREAMING);
    const auto* pcm = reinterpret_cast<const int16_t*>(played.data.data());
    // The last index is ring / 2 - 1, or 88199: with 2 bytes to a sample it is the final one in
    // the ring, so the first fill reached the end.
    for (uint32_t n : {0u, 1u, 1000u, ring / 2 - 1})
        EXPECT_EQ(pcm[n], m_tone.Sample(n)) << n;

    // The play position passes half the ring: the first half is refilled
    // with the tone's fifth second, then its end (zeroes) stops the loop.
    played.position = ring / 2 + chunk + 64;
    decoder.RunPass();
    ASSERT_EQ(m_device.locks.size(), 2u);
    EXPECT_EQ(m_device.locks[1].offset, 0u);
    EXPECT_EQ(m_device.locks[1].bytes, ring / 2 + chunk);
    // The first fill took samples 0 to 88199, so the refill begins with sample 88200, which is
    // ring / 2.
    EXPECT_EQ(pcm[0], m_tone.Sample(ring / 2)) << "the ring goes on where the tone was";
    // Index 22049 holds sample 88200 + 22049 = 110249, the last of the 5 * 22050 that the
    // generator delivers.
    EXPECT_EQ(pcm[44100 / 2 - 1], m_tone.Sample(5 * 22050 - 1)) << "its last sample";
    EXPECT_EQ(pcm[44100 / 2], 0) << "zeroes past its end";
    EXPECT_FALSE(played.stoppedLooping) << "the write offset plus n stays inside the ring";
    // The write offset is 89964, so 176400 - 89964 + 1764 = 88200 bytes are free. This refill
    // reaches the ring's end with the tone already over, so looping is switched off.
    played.position = chunk;
    decoder.RunPass();
    EXPECT_TRUE(played.stoppedLooping);
    EXPECT_TRUE(decoder.IsDone(task));
    decoder.Close(task);
    m_device.ReleaseSound(sound);
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

TEST_F(SndThreadPlugin, AStaleTokenOrARefusedFormatIsReadyWithNothing) {
    CSndDecoder decoder(&m_device);
    // Token 0 is turned down at once with a null handle, so there is no task to poll or close.
    EXPECT_EQ(decoder.CreatePluginStream(0, 0), nullptr);
    // Stopping makes m_token stale and the new start gives a valid one. The two tokens thus
    // separate the causes: the first fails for its age, the second for the six channels.
    SndMusicPluginStop(m_token);
    const uint32_t current = SndMusicPluginStart(&m_params);
    m_tone.format.channels = 6;
    for (uint32_t token : {m_token, current}) {
        HSndDecodeTask task = decoder.CreatePluginStream(token, 0);
        HSndDeviceSound sound = nullptr;
        uint32_t bytes = 0;
        SndWaveFormat format{};
        ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format)) << token;
        EXPECT_EQ(sound, nullptr) << token;
        EXPECT_TRUE(decoder.IsDone(task));
        decoder.Close(task);
    }
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

TEST_F(SndThreadPlugin, AnEndedStreamStopsRefillingAndFlushEndsFadesAndClosedTasks) {
    CSndDecoder decoder(&m_device);
    HSndDecodeTask task = decoder.CreatePluginStream(m_token, 0);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_TRUE(PollUntilReady(decoder, task, &sound, &bytes, &format));
    EXPECT_FALSE(decoder.IsDone(task));
    // Only marks the stream; it becomes done in the next pass.
    decoder.EndStream(task);
    // Half the ring is free now, so a stream still running would have enough room to refill, and
    // an unchanged number of locks really shows that it has ended.
    m_device.Of(sound).position = bytes / 2;
    decoder.RunPass();
    EXPECT_TRUE(decoder.IsDone(task));
    const size_t locks = m_device.locks.size();
    decoder.RunPass();
    EXPECT_EQ(m_device.locks.size(), locks) << "no refill once ended";

    // A fade and a stream whose handle is closed are in the active list.
    decoder.Fade(sound, 1000, 0);
    HSndDecodeTask other = decoder.CreatePluginStream(m_token, 0);
    decoder.RunPass();
    // The handle is closed after the pass that gave the stream its ring, so the stream stays in
    // the active list without an owner until a pass or Flush ends it.
    decoder.Close(other);
    EXPECT_EQ(decoder.ActiveCount(), 2u);
    EXPECT_EQ(m_device.LiveSounds(), 2);
    decoder.Flush();
    EXPECT_EQ(decoder.ActiveCount(), 0u);
    EXPECT_EQ(m_device.LiveSounds(), 1) << "the closed stream's ring is gone";
    // The two references left are the test's own and that of the first task, which is finished but
    // not yet closed. Close and ReleaseSound below drop them in turn.
    EXPECT_EQ(m_device.Of(sound).refs, 2) << "the fade let its reference go";
    decoder.Close(task);
    m_device.ReleaseSound(sound);
    EXPECT_EQ(m_device.LiveSounds(), 0);
}

}  // namespace
