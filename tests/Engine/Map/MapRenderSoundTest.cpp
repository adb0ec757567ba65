// A loaded map's ambient sounds through the view: MapUpdateView hands the
// camera's target to the map's sound emitters each frame, so a sound starts
// as the target comes into an emitter's range and fades out as it leaves.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MapRenderSoundTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGrRecordedDeviceTest::TearDown();
    }
    // The emitters' sound calls of one view update with the camera above
    // `target` (the listener's placement left out).
    std::vector<std::string> View(float x, float y) {
        const Coord3f target{x, y, 0.0f}, eye{x, y - 500.0f, -500.0f}, up{0.0f, 0.0f, -1.0f};
        Coord3f direction;
        MapUpdateView(0.0f, eye, target, up, &direction);
        std::vector<std::string> calls;
        for (std::string& call : sounds.Take())
            if (call.rfind("Listener", 0) != 0)
                calls.push_back(std::move(call));
        return calls;
    }

    PropContext* m_props = nullptr;
    CTextureDir dir;
    CSndCallLog sounds;
};

}  // namespace

TEST_F(MapRenderSoundTest, AmbientSoundsFollowTheViewTarget) {
    // One emitter of archive sound #7 at (1000, 1000): full volume within
    // 100 units, nothing past 1000.
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(7, name);
    MapSoundLocChunk::SoundChunk chunk;
    chunk.emitters.push_back({0, MapSoundLocChunk::NONE, 1000, 1000, 10, 100, 50});
    MapFile::CBuilder file = MapFile::EveryKind(2, 2);
    file.Chunk(MapFile::SOUND, chunk.Build()).Depends(MapFile::SOUND, {name});
    ASSERT_TRUE(MapCreate(dir.Put("sounds.map", file.Build()).c_str(), nullptr, nullptr, 0));

    EXPECT_TRUE(View(-2000, -2000).empty()) << "out of range, nothing plays";
    EXPECT_EQ(View(1000, 1000), (std::vector<std::string>{"Play #7 flags 0 -> 1", "Volume 1 1"}));
    EXPECT_EQ(View(1000, 1000), (std::vector<std::string>{"Volume 1 1"}));
    EXPECT_EQ(View(-2000, -2000), (std::vector<std::string>{"Stop 1 1000", "Close 1"}));
}
