// Map sound emitters: the chunk import, the per-frame mix around the target
// point and the groups' switches, with every sound call recorded.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Exe/File.h"
#include "tests/TestUtil/Map/MapSoundLocWriter.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using MapSoundLocChunk::SoundChunk;
using MapSoundTestBytes = std::vector<uint8_t>;

// The name list: name index i is the archive path of file id i + 1, so the
// call log shows "#(i + 1)".
std::u16string MapSoundTestNames(uint32_t count) {
    // FileIdToPath fills a terminated path, and the terminator is appended by hand because adding
    // a char16_t array as a string stops before it.
    std::u16string list;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(i + 1, path);
        list += path;
        list += u'\0';
    }
    // An empty name closes the list. The loop in ImportRefusesBrokenChunks walks the names until
    // it meets this one.
    list += u'\0';
    return list;
}

// Starts the map sound module before each test and records the sound calls in log. Sounds made
// through Import belong to the fixture; a test that destroys a sound itself must call
// MapSoundImport directly, or TearDown would destroy it a second time.
class MapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapSoundStartup();
    }
    void TearDown() override {
        // The sounds go before the module they were made under is shut down.
        for (CMapSound* sound : m_made)
            MapSoundDestroy(sound);
        MapSoundShutdown();
    }
    // Returns null when the chunk is refused, and then nothing is kept for TearDown. The chunk's
    // bytes are freed on return, so updating the sound afterwards relies on the import having
    // copied what it needs.
    CMapSound* Import(const SoundChunk& chunk) {
        const MapSoundTestBytes bytes = chunk.Build();
        CMapSound* sound = MapSoundImport(uint32_t(bytes.size()), bytes.data(), m_names.c_str());
        if (sound)
            m_made.push_back(sound);
        return sound;
    }
    void Update(CMapSound* sound, float x, float y) {
        MapSoundUpdate(sound, Coord3f{x, y, 0});
    }
    // Take empties the log, so the volume, stop and close calls made since the last Take are
    // dropped here and cannot be checked afterwards.
    std::vector<std::string> Plays() {
        std::vector<std::string> plays;
        for (const std::string& call : log.Take())
            if (call.rfind("Play", 0) == 0)
                plays.push_back(call);
        return plays;
    }

    CSndCallLog log;
    // Sixteen names make 0 to 15 the valid indices; 16 is the first one beyond the list.
    std::u16string m_names = MapSoundTestNames(16);
    std::vector<CMapSound*> m_made;
};

TEST_F(MapSoundTest, FarFromEveryEmitterOnlyTheDefaultsPlayAtFullVolume) {
    SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.defaultSound2 = 1;
    // The fields run sound, second sound, x, y, inner, outer, middle radius: the outer radius
    // comes before the middle one. In the expected calls the number after the arrow is the handle
    // by which later calls name that sound; main sounds start with flags 0, second sounds with
    // flags 3.
    chunk.emitters.push_back({2, 3, 0, 0, 10, 100, 50});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 5000, 5000);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Play #1 flags 0 -> 1", "Volume 1 1",
                                                    "Play #2 flags 3 -> 2", "Volume 2 1"}));
    // A steady frame starts nothing and only sets the volumes again.
    Update(sound, 5000, 5000);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Volume 1 1", "Volume 2 1"}));
}

TEST_F(MapSoundTest, MainWeightsBlendWithTheDefault) {
    SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.emitters.push_back({2, MAP_SOUND_NO_NAME, 0, 0, 10, 20, 20});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    // d = 250: weight (400 - 250) / (400 - 100) = 0.5; the default gets the rest.
    Update(sound, 15.8113883f, 0);
    const std::vector<std::string> calls = log.Take();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Play #3 flags 0 -> 1");
    EXPECT_EQ(calls[1], "Play #1 flags 0 -> 2");
    EXPECT_EQ(calls[2], "Volume 1 0.5");
    EXPECT_EQ(calls[3], "Volume 2 0.5");
}

// With inner 5 and outer 100 the weight is (10000 - d) / 9975, d being the squared distance. The
// emitters at x 0 to 40 weigh about 1, 0.992, 0.962, 0.912 and 0.842, so the fifth is the one left
// out.
TEST_F(MapSoundTest, OfFiveEmittersInRangeTheFourHeaviestPlay) {
    SoundChunk chunk;
    for (uint16_t i = 0; i < 5; ++i)
        chunk.emitters.push_back({i, MAP_SOUND_NO_NAME, 10 * i, 0, 5, 100, 50});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 0);
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #1 flags 0 -> 1", "Play #2 flags 0 -> 2",
                                                 "Play #3 flags 0 -> 3", "Play #4 flags 0 -> 4"}));
    EXPECT_EQ(sound->m_main.m_channels.Count(), 4u);
    // The channels keep their unscaled weights, here about 3.87 in sum; the scaling touches just
    // the volumes passed on.
    float total = 0;
    for (const MapSoundChannel& c : sound->m_main.m_channels)
        total += c.weight;
    EXPECT_GT(total, 1.0f);  // the volumes are scaled down to sum to 1
}

// The order of the plays follows from removals that fill the hole with the last channel. From old,
// old, #3, #4, #5, #6, #7 the first removal brings #7 to the front and the second puts #6 behind
// it. That leaves five channels, and the last of them, #5, goes to reach four.
TEST_F(MapSoundTest, OlderChannelsSortFirstAndTheLastTakeTheirPlaces) {
    SoundChunk chunk;
    chunk.emitters.push_back({0, MAP_SOUND_NO_NAME, 0, 0, 5, 100, 50});
    chunk.emitters.push_back({1, MAP_SOUND_NO_NAME, 0, 0, 5, 100, 50});
    for (uint16_t i = 0; i < 5; ++i)
        chunk.emitters.push_back(
            {uint16_t(2 + i), MAP_SOUND_NO_NAME, 1000 + 10 * i, 0, 5, 100, 50});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 0);
    // Drops the first frame's calls. Its two sounds took handles 1 and 2, which is why the new
    // ones start at 3.
    log.Take();
    Update(sound, 1000, 0);
    // The two old channels go first; the lightest two move into their places
    // and stay, so the third heaviest (#5) is the one removed.
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #7 flags 0 -> 3", "Play #6 flags 0 -> 4",
                                                 "Play #3 flags 0 -> 5", "Play #4 flags 0 -> 6"}));
}

TEST_F(MapSoundTest, ChannelsLeavingRangeFadeOverASecond) {
    SoundChunk chunk;
    chunk.emitters.push_back({0, MAP_SOUND_NO_NAME, 0, 0, 5, 100, 50});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 0);
    log.Take();
    // 500 squared is far beyond the outer 100 squared. The sound is closed right after the stop
    // with its 1000 ms fade, and the channel is gone in the same frame. With no default sound,
    // nothing takes over.
    Update(sound, 500, 0);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Stop 1 1000", "Close 1"}));
    EXPECT_EQ(sound->m_main.m_channels.Count(), 0u);
}

// Which emitter's second sound plays, by the choice table.
TEST_F(MapSoundTest, SecondSoundChoice) {
    struct Case {
        const char* name;
        float x;
        std::vector<std::string> calls;
    };
    // Emitter 0 at x 0 (inner 10, middle 50, outer 100), emitter 1 at x 120
    // (inner 10, middle 30, outer 100); the default second sound is #1. The
    // sounds' numbers run on through the cases.
    const Case cases[] = {
        {"inside the first's inner", 5, {"Play #2 flags 3 -> 1", "Volume 1 1"}},
        {"between inner and middle", 30, {"Play #2 flags 3 -> 2", "Volume 2 0.666667"}},
        {"the later within its middle wins over a first beyond it",
         100,
         {"Play #3 flags 3 -> 3", "Volume 3 0.625"}},
        {"an equally far later one wins, and beyond its middle the default takes over",
         60,
         {"Play #1 flags 3 -> 4", "Volume 4 0.296703"}},
    };
    // The volumes come from squared distances. At x 30 it is (2500 - 900) / (2500 - 100) =
    // 0.666667, from middle to inner. At x 100 emitter 1 is 20 away: (900 - 400) / (900 - 100) =
    // 0.625. At x 60 both are 60 away and emitter 1 wins, but its middle is 30, so the default
    // rises from the middle outwards: (3600 - 900) / (10000 - 900) = 0.296703.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundChunk chunk;
        chunk.defaultSound2 = 0;
        chunk.emitters.push_back({MAP_SOUND_NO_NAME, 1, 0, 0, 10, 100, 50});
        chunk.emitters.push_back({MAP_SOUND_NO_NAME, 2, 120, 0, 10, 100, 30});
        // A new sound for each case has no channels yet, so no stop of the previous case's sound
        // shows up among the calls.
        CMapSound* sound = Import(chunk);
        ASSERT_NE(sound, nullptr);
        Update(sound, c.x, 0);
        EXPECT_EQ(log.Take(), c.calls);
    }
}

// A record is kept when 0 < inner <= middle <= outer, equality included. One bad record is left
// out without refusing the chunk.
TEST_F(MapSoundTest, ImportSkipsRecordsWithBadRadii) {
    struct Case {
        uint32_t inner, middle, outer;
        bool kept;
    };
    const Case cases[] = {
        {10, 50, 100, true},  {0, 50, 100, false}, {10, 200, 100, false},
        {60, 50, 100, false}, {10, 10, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner << " " << c.middle << " " << c.outer);
        SoundChunk chunk;
        // The case lists middle before outer, while the record takes outer before middle.
        chunk.emitters.push_back({0, MAP_SOUND_NO_NAME, 0, 0, c.inner, c.outer, c.middle});
        // A good record behind the tested one shows that the reader steps over a skipped record by
        // its full size. Its radii 1, 2 and 3 must be stored as the squares 1, 4 and 9.
        chunk.emitters.push_back({1, MAP_SOUND_NO_NAME, 7, -9, 1, 3, 2});
        CMapSound* sound = Import(chunk);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->m_emitters.Count(), c.kept ? 2u : 1u);
        const MapSoundEmitter& last = sound->m_emitters[sound->m_emitters.Count() - 1];
        EXPECT_EQ(last.x, 7.0f);
        EXPECT_EQ(last.y, -9.0f);
        EXPECT_EQ(last.innerRadiusSq, 1.0f);
        EXPECT_EQ(last.middleRadiusSq, 4.0f);
        EXPECT_EQ(last.outerRadiusSq, 9.0f);
    }
}

TEST_F(MapSoundTest, ImportRefusesBrokenChunks) {
    SoundChunk good;
    good.defaultSound = 0;
    good.emitters.push_back({1, 2, 0, 0, 10, 100, 50});
    const MapSoundTestBytes bytes = good.Build();
    struct Case {
        const char* name;
        MapSoundTestBytes data;
    };
    SoundChunk version = good;
    version.version = 1;
    SoundChunk defaultName = good;
    defaultName.defaultSound2 = 16;
    SoundChunk emitterName = good;
    // The bad name sits in the second emitter, after the defaults and the first emitter have named
    // valid sounds, so a refusal has to give back whatever references were taken up to there.
    emitterName.emitters.push_back({3, 16, 0, 0, 10, 100, 50});
    MapSoundTestBytes magic = bytes;
    magic[0] ^= 1;
    MapSoundTestBytes noEnd = bytes;
    noEnd.back() = 7;
    std::vector<Case> cases = {
        {"empty", {}},
        {"version", version.Build()},
        {"magic", magic},
        {"default name beyond the list", defaultName.Build()},
        {"emitter name beyond the list", emitterName.Build()},
        {"no end record", noEnd},
    };
    // Cuts after 1, 6, 11 and so on bytes, always short of the whole chunk, so that the data ends
    // at many different places in the header and the records.
    for (size_t cut = 1; cut < bytes.size(); cut += 5)
        cases.push_back({"cut", MapSoundTestBytes(bytes.begin(), bytes.begin() + long(cut))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapSoundImport(uint32_t(c.data.size()), c.data.data(), m_names.c_str()), nullptr);
        // No name may keep a reference after a refusal. The step of length plus one passes the
        // terminator, and the empty name ends the walk.
        for (const char16_t* n = m_names.c_str(); *n;
             n += std::char_traits<char16_t>::length(n) + 1)
            EXPECT_EQ(MapSoundNameRefs(n), 0u);
    }
}

TEST_F(MapSoundTest, NamesAreSharedWithoutCaseAndReleased) {
    SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.emitters.push_back({0, 0, 0, 0, 10, 100, 50});
    // The temporary from Build lives until the end of the whole call, so its data pointer stays
    // valid during the import.
    CMapSound* a =
        MapSoundImport(uint32_t(chunk.Build().size()), chunk.Build().data(), m_names.c_str());
    ASSERT_NE(a, nullptr);
    const MapSoundName shared = a->defaults.sound;
    EXPECT_EQ(a->m_emitters[0].sound, shared);
    // The default, the emitter's main sound and its second sound use the same name: three
    // references. The second import adds three more.
    EXPECT_EQ(MapSoundNameRefs(shared), 3u);
    std::u16string upper = m_names;
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - u'a' + u'A');
    CMapSound* b =
        MapSoundImport(uint32_t(chunk.Build().size()), chunk.Build().data(), upper.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->defaults.sound, shared);
    EXPECT_EQ(MapSoundNameRefs(shared), 6u);
    MapSoundDestroy(a);
    MapSoundDestroy(b);
    // Asks by the text of the first name rather than through shared, whose last reference has just
    // been released.
    EXPECT_EQ(MapSoundNameRefs(m_names.c_str()), 0u);
}

TEST_F(MapSoundTest, ADisabledGroupStopsItsSoundsAndRestartsEmpty) {
    SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.defaultSound2 = 1;
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    Update(sound, 0, 0);
    log.Take();
    // The last argument true picks the second group and the middle one is the switch. The stop
    // comes at once, without waiting for an update, and fades over 500 ms instead of the 1000 of a
    // channel leaving range.
    MapSoundSetEnabled(sound, false, true);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Stop 2 500", "Close 2"}));
    Update(sound, 0, 0);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Volume 1 1"}));
    EXPECT_EQ(sound->m_second.m_channels.Count(), 0u);
    MapSoundSetEnabled(sound, true, true);
    // Switching on makes no sound call by itself; the next update builds the channel anew and gets
    // a new handle.
    EXPECT_TRUE(log.Take().empty());
    Update(sound, 0, 0);
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"Volume 1 1", "Play #2 flags 3 -> 3", "Volume 3 1"}));
}

TEST_F(MapSoundTest, AFailedStartIsNotRetriedWhileItsChannelLives) {
    SoundChunk chunk;
    chunk.defaultSound = 0;
    chunk.emitters.push_back({1, MAP_SOUND_NO_NAME, 0, 0, 10, 100, 50});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    log.refusePlays = true;
    Update(sound, 0, 0);
    // Inside the inner radius the emitter weighs 1, leaving no share for the default. The refused
    // sound gets no volume call either.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Play #2 flags 0 -> refused"}));
    log.refusePlays = false;
    Update(sound, 0, 0);
    EXPECT_TRUE(log.Take().empty());
    // Away and back: the channel was removed, a new one starts again.
    Update(sound, 0, 5000);
    // The silent channel leaves without a stop or close, as it never had a sound. The refused play
    // used up no handle, so the default gets 1.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Play #1 flags 0 -> 1", "Volume 1 1"}));
    Update(sound, 0, 0);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Stop 1 1000", "Close 1",
                                                    "Play #2 flags 0 -> 2", "Volume 2 1"}));
}

// Equal radii used to weigh 0 / 0 at the circle's edge: a NaN volume.
TEST_F(MapSoundTest, EqualRadiiWeighOneUpToTheEdge) {
    SoundChunk chunk;
    chunk.emitters.push_back({0, 1, 0, 0, 10, 10, 10});
    CMapSound* sound = Import(chunk);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->m_emitters.Count(), 1u);
    // Exactly on the circle: the squared distance 100 equals both squared radii, and the edge
    // counts as in range.
    Update(sound, 10, 0);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Play #1 flags 0 -> 1", "Volume 1 1",
                                                    "Play #2 flags 3 -> 2", "Volume 2 1"}));
    // A NaN compares unequal to 1, so this also catches one in the stored weights of either group.
    for (const CMapSoundChannels* group : {&sound->m_main, &sound->m_second})
        for (const MapSoundChannel& c : group->m_channels)
            EXPECT_EQ(c.weight, 1.0f);
}

}  // namespace
