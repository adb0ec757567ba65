// Model instances on the recording device with writer-made files: the build
// with content and the placeholder cases, the unused records and their
// expiry, ambient sounds, geometry replacement and collision data.
#include "Engine/Model/MdlInstance.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlDerive.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// Two triangles over four points: 0, 1, 2 and 2, 1, 3 share the edge from 1 to 2. The group
// lengths must add up to the number of points, here one group of 4, and that group follows
// transform 0, the single bone track that MdlInstSkeleton writes.
Geoset MdlInstQuad() {
    Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.groupLengths = {4};
    s.groupTransformCounts = {1};
    s.transformIds = {0};
    return s;
}

// All geosets come from MdlInstQuad, so a test tells builds apart by their number; 0 gives a file
// with nothing to draw. A nonzero texKey has to match the key of a transform set in the skeleton,
// or the instance is drawn as a placeholder.
Geometry MdlInstGeometry(unsigned geosets = 2, uint32_t texKey = 0) {
    Geometry g;
    LayeredMaterial m;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    m.layers[0].texTransformHash = texKey;
    g.layered = {m};
    for (unsigned i = 0; i < geosets; ++i)
        g.geosets.push_back(MdlInstQuad());
    return g;
}

// A geometry with the binary materials' texture transforms ({flags, key};
// flag 1 projected).
Geometry MdlInstTransforms(std::vector<std::pair<uint32_t, uint32_t>> transforms,
                           uint32_t classFlags = 0) {
    Geometry g = MdlInstGeometry(1);
    g.pairs = std::move(transforms);
    g.classFlags = classFlags;
    return g;
}

constexpr uint32_t MDLINST_POINT_KEY = 0xABCD;

// Without sequences the file still loads, but its instances show the placeholder, which is why the
// flag exists. The single sequence has key 7 and runs from 0 to 1000.
Skeleton MdlInstSkeleton(bool sequences = true) {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    if (sequences)
        s.sequences = {{7, 0, 1000}};
    // An action point record is 24 bytes with its key in the first four. The rest stays zero, so
    // the stored point sits at the origin.
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &MDLINST_POINT_KEY, 4);
    s.actionPoints = {point};
    return s;
}

// The texture table has one name, which is the path index 0 that MdlInstGeometry puts in its
// layer. The sound chunk is left out when there are no names, so files without sounds carry no
// empty table.
Bytes MdlInstFile(const Skeleton& s, const Geometry& g, std::vector<std::u16string> sounds = {}) {
    std::vector<std::pair<uint32_t, Bytes>> chunks = {
        {MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
        {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
        {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}};
    if (!sounds.empty())
        chunks.push_back({MDL_CHUNK_SOUND_PATHS, NameTable(sounds)});
    return Container(MDL_RIFF_TYPE, chunks);
}

// Handles made through Create belong to m_models until Close or TearDown gives them up. Closing
// one any other way would make TearDown close it a second time.
class MdlInstanceTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        // With 0 the records go with their last instance. Tests of the expiry switch to 1
        // themselves, and TearDown puts 0 back because the setting outlives the fixture.
        ModelKeepResources(0);
    }
    void TearDown() override {
        // Instances go first, since they hold records and graphics models. The file cache and the
        // textures follow, and the recording device goes last because the others may still use it
        // while they are released.
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
        // The count also includes instances kept alive only by a parent's list of children, so a
        // reference that was taken and not given back shows up here.
        EXPECT_EQ(ModelInstanceCount(), 0u);
        // The combiner is set for the whole process. Left installed, it would change the outcome
        // of a later test that expects combining to be refused.
        ModelSetCombineProc(nullptr);
        ModelKeepResources(0);
        ModelFileCacheClear();
        MdlTexShutdown();
        CGrRecordedDeviceTest::TearDown();
    }

    // A failed creation is reported here but still returned, because a fatal assertion cannot be
    // used in a function with a result. Callers that dereference the model therefore assert it
    // themselves where a failure is likely.
    HModel Create(const std::u16string& name, uint32_t flags = 0, Coord3f at = {}) {
        HModel model = ModelCreate(name.c_str(), &at, flags, nullptr);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    // The handle is taken by value because callers pass m_models.back(), whose element is erased
    // before the handle is closed. It must be in the list: erasing the end iterator is undefined.
    void Close(HModel model) {
        m_models.erase(std::find(m_models.begin(), m_models.end(), model));
        HandleClose(HandleFrom(model));
    }
    static CModel* Of(HModel model) {
        return MdlModelFromHandle(model);
    }
    // Needs a graphics model to be present. A build with content has one submodel per geoset,
    // while the placeholder has exactly one, so a count of 1 alone does not tell the two apart;
    // the tests check MDL_STATE_CONTENT as well.
    static uint32_t Submodels(const CModel* m) {
        return IGrModelFromHandle(m->m_grModel)->m_submodel.Count();
    }
    // Counting empties the log, so a second call sees only the lines written since. Tests drain
    // once before the step they measure to keep earlier lines out of the count.
    unsigned LogLinesWith(const std::u16string& part) {
        unsigned n = 0;
        for (const std::u16string& line : m_log.DrainText())
            n += line.find(part) != std::u16string::npos;
        return n;
    }

    // The expiry tests move this clock by exact amounts, which lets them check both sides of the
    // limit to the millisecond.
    CTestClock m_clock{5000};
    CMdlFakeArchive m_files;
    CLogCapture m_log;
    CSndCallLog m_sounds;
    std::vector<HModel> m_models;
};

TEST_F(MdlInstanceTest, ContentBuildsOneSubmodelPerGeosetInTheTint) {
    m_files.PutPath(u"tree.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(2)));
    CModel* m = Of(Create(u"tree.mdl"));
    ASSERT_TRUE(m && m->m_grModel);
    EXPECT_TRUE(m->m_state & MDL_STATE_CONTENT);
    EXPECT_TRUE(m->m_state & MDL_STATE_DIRTY);
    // Two geosets, two submodels. In the colour below, 255 x 0.4 is 102 or 0x66, and 255 x 0.5 is
    // 127.5, cut to 127 or 0x7F; rounding would give 0x80 in the blue byte.
    ASSERT_EQ(Submodels(m), 2u);
    // 255 x (0.4, 0.4, 0.5), truncated, at full opacity.
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_submodel[1].color, 0xFF66667Fu);
    EXPECT_EQ(m->m_geom->m_geosetHandles.Count(), 6u);
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_debugId, 0xF0000000u);
    ASSERT_EQ(m->m_actionPoints.Count(), 1u);
    EXPECT_EQ(m->m_actionPoints[0].key, MDLINST_POINT_KEY);
    // Creation alone does not pose the model, so the point has its key but an infinite position,
    // which cannot be mistaken for a real place.
    EXPECT_TRUE(std::isinf(m->m_actionPoints[0].position.x));
    // A second instance shares the records and their geoset handles.
    CModel* again = Of(Create(u"tree.mdl"));
    EXPECT_EQ(again->m_geom, m->m_geom);
    EXPECT_EQ(m->m_geom->m_instanceCount, 2u);
    EXPECT_EQ(ModelInstanceCount(), 2u);
}

// Two kinds of placeholder are told apart by the logged column. A file without sequences or parts
// is silent, while a key or projection that cannot be resolved is reported. Each row changes one
// thing from a file that would build.
TEST_F(MdlInstanceTest, PlaceholderCases) {
    struct Row {
        const char* name;
        Skeleton skel;
        Geometry geom;
        bool logged;
    };
    const Row rows[] = {
        {"no sequences", MdlInstSkeleton(false), MdlInstGeometry(), false},
        {"no parts", MdlInstSkeleton(), MdlInstGeometry(0), false},
        {"texture key names no animation", MdlInstSkeleton(), MdlInstGeometry(1, 0x5555), true},
        {"material transform key names no animation", MdlInstSkeleton(),
         MdlInstTransforms({{0, 0x6666}}), true},
        {"projected material transform without its slot", MdlInstSkeleton(),
         MdlInstTransforms({{1, 0}}), true},
    };
    unsigned i = 0;
    for (const Row& row : rows) {
        // Gives p0.mdl to p4.mdl. Each row needs its own name because records are cached by name,
        // and the single digit holds for up to ten rows.
        const std::u16string name = u"p" + std::u16string(1, char16_t(u'0' + i++)) + u".mdl";
        m_files.PutPath(name, MdlInstFile(row.skel, row.geom));
        m_log.DrainText();
        // The first instance stays open while the second is made, so the second finds the cached
        // records. That is the case in which the message must not be repeated.
        for (int twice = 0; twice < 2; ++twice) {
            CModel* m = Of(Create(name));
            ASSERT_TRUE(m && m->m_grModel) << row.name;
            EXPECT_FALSE(m->m_state & MDL_STATE_CONTENT) << row.name;
            EXPECT_EQ(Submodels(m), 1u) << row.name;  // the cylinder
        }
        // Once per file, however many instances.
        EXPECT_EQ(LogLinesWith(u"drawn as a placeholder"), row.logged ? 1u : 0u) << row.name;
    }
}

TEST_F(MdlInstanceTest, TextureKeyOfTheSkeletonResolvesToItsAnimation) {
    Skeleton s = MdlInstSkeleton();
    CountedRecord other, wanted;
    // The head of a transform set is 12 bytes with the key in front. The first set keeps key 0 and
    // is there so that the wanted one is at index 1; a lookup that just returned the first entry
    // would fail.
    other.head = Bytes(12, 0);
    wanted.head = Bytes(12, 0);
    const uint32_t key = 0x5555;
    std::memcpy(wanted.head.data(), &key, 4);
    s.transformSets = {other, wanted};
    m_files.PutPath(u"anim.mdl", MdlInstFile(s, MdlInstGeometry(1, key)));
    CModel* m = Of(Create(u"anim.mdl"));
    EXPECT_TRUE(m->m_state & MDL_STATE_CONTENT);
    EXPECT_TRUE(m->m_state & MDL_STATE_ANIMATES);
    // The layer stored the key 0x5555; after the build it holds the index of the set with that
    // key, 1.
    EXPECT_EQ(m->m_geom->m_layers[0].texTransform, 1u);

    // Material texture transforms: by key, the identity slot after the two
    // animations, the projection slot after that (class flag 0x10000
    // reserves it).
    m_files.PutPath(u"slots.mdl",
                    MdlInstFile(s, MdlInstTransforms({{0, key}, {0, 0}, {1, 0}}, 0x10000)));
    // The third pair is the projected transform that PlaceholderCases refuses. Here it builds,
    // because the class flag gives it a slot.
    const CModel* slots = Of(Create(u"slots.mdl"));
    ASSERT_TRUE(slots->m_state & MDL_STATE_CONTENT);
    const TArray<MdlBinaryPair>& transforms = slots->m_geom->m_binaryPairs;
    ASSERT_EQ(transforms.Count(), 3u);
    // The resolved slot is read from the field called zero. Key 0x5555 gives animation 1, key 0
    // without a flag gives 2, the number of animations, and flag 1 gives the slot after that, 3.
    EXPECT_EQ(transforms[0].zero, 1u);
    EXPECT_EQ(transforms[1].zero, 2u);
    EXPECT_EQ(transforms[2].zero, 3u);
}

// Time counts from the moment a record falls out of use, not from its load, and taking it up again
// cancels the count. The number of archive opens shows whether a creation was served from the
// cache.
TEST_F(MdlInstanceTest, UnusedRecordsAreReusedWithinTheExpiry) {
    ModelKeepResources(1);
    m_files.PutPath(u"rock.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    // The pointer is kept for comparison only. It may not be followed after the instance is
    // closed, since the record then lives only as long as the cache keeps it.
    CModelGeom* geom = Of(Create(u"rock.mdl"))->m_geom;
    Close(m_models.back());
    EXPECT_TRUE(ModelRecordIsUnused(1, u"rock.mdl"));
    // The other record kind is asked for in different case, so this also checks that names are
    // compared without regard to case.
    EXPECT_TRUE(ModelRecordIsUnused(0, u"ROCK.mdl"));
    m_clock.Advance(MDL_UNUSED_EXPIRY_MS - 1);
    ModelPurgeExpired();
    // One millisecond before the limit the purge leaves the record alone, so the new instance gets
    // the same geometry and the file is not opened again.
    EXPECT_EQ(Of(Create(u"rock.mdl"))->m_geom, geom);
    EXPECT_FALSE(ModelRecordIsUnused(1, u"rock.mdl"));
    EXPECT_EQ(m_files.Opens().size(), 1u);

    Close(m_models.back());
    // Nearly two full periods have passed since the first close, but only one less a millisecond
    // since this one. The record survives only if its time started again.
    m_clock.Advance(MDL_UNUSED_EXPIRY_MS - 1);
    ModelPurgeExpired();
    EXPECT_TRUE(ModelFileIsCached(1, u"rock.mdl"));
    // The last millisecond brings the age to exactly MDL_UNUSED_EXPIRY_MS, and that is already
    // enough: the limit itself counts as expired.
    m_clock.Advance(1);
    ModelPurgeExpired();
    EXPECT_FALSE(ModelFileIsCached(1, u"rock.mdl"));
    EXPECT_FALSE(ModelFileIsCached(0, u"rock.mdl"));
    Create(u"rock.mdl");
    EXPECT_EQ(m_files.Opens().size(), 2u);

    // A creation purges what has expired meanwhile.
    m_files.PutPath(u"tree.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    Close(m_models.back());
    m_clock.Advance(MDL_UNUSED_EXPIRY_MS);
    // No ModelPurgeExpired is called here. Creating a different model is what removes rock.mdl.
    Create(u"tree.mdl");
    EXPECT_FALSE(ModelFileIsCached(1, u"rock.mdl"));
}

// An animation skeleton that only another file's skeleton used goes the
// way of any unused record once that skeleton is gone; nested ones too.
TEST_F(MdlInstanceTest, AnimationSkeletonsExpireAfterTheirLastUser) {
    ModelKeepResources(1);
    // Builds a file with a skeleton, empty geometry and one animation file. The name is given
    // without a folder and is found beside the file that names it: run.mdl named by art\walk.mdl
    // is art\run.mdl.
    auto animated = [](const char16_t* animFile) {
        return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry({})},
                                         {MDL_CHUNK_SKELETON, ExpandedSkeleton(MdlInstSkeleton())},
                                         {MDL_CHUNK_ANIM_FILES, NameTable({animFile})}});
    };
    m_files.PutPath(u"art\\run.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(0)));
    m_files.PutPath(u"art\\walk.mdl", animated(u"run.mdl"));
    m_files.PutPath(u"art\\body.mdl", animated(u"walk.mdl"));
    // Only body.mdl is ever created. Loading it brings in walk.mdl, and that brings in run.mdl, so
    // both are cached without an instance of their own.
    Close(Create(u"art\\body.mdl"));
    ASSERT_TRUE(ModelRecordIsUnused(0, u"art\\body.mdl"));
    EXPECT_FALSE(ModelRecordIsUnused(0, u"art\\walk.mdl")) << "held by body's skeleton";

    // Each expiry takes one level: body, then walk, then run.
    for (const char16_t* name : {u"art\\body.mdl", u"art\\walk.mdl", u"art\\run.mdl"}) {
        SCOPED_TRACE(std::u16string(name).size());
        // The next level must still be there at the start of its round. It became unused only when
        // the purge in the round before deleted its user, so a full period has to pass for each
        // level.
        ASSERT_TRUE(ModelFileIsCached(0, name));
        m_clock.Advance(MDL_UNUSED_EXPIRY_MS);
        ModelPurgeExpired();
        EXPECT_FALSE(ModelFileIsCached(0, name));
    }
}

// A file that names a model without sequences as its animation file is
// refused; that model's skeleton stays with the instance that holds it.
TEST_F(MdlInstanceTest, ARefusedAnimationFileLeavesItsOwnInstanceAlone) {
    ModelKeepResources(1);
    m_files.PutPath(u"art\\still.mdl", MdlInstFile(MdlInstSkeleton(false), MdlInstGeometry(1)));
    m_files.PutPath(
        u"art\\body.mdl",
        Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry({})},
                                  {MDL_CHUNK_SKELETON, ExpandedSkeleton(MdlInstSkeleton())},
                                  {MDL_CHUNK_ANIM_FILES, NameTable({u"still.mdl"})}}));
    // This instance comes first so that loading body.mdl meets a skeleton already in the cache and
    // in use, not one it loaded itself and may drop when it refuses it.
    HModel still = Create(u"art\\still.mdl");
    Close(Create(u"art\\body.mdl"));
    EXPECT_TRUE(ModelFileIsCached(0, u"art\\still.mdl"));
    Close(still);  // under ASan: a use after free when the skeleton was deleted
    EXPECT_TRUE(ModelRecordIsUnused(0, u"art\\still.mdl"));
}

TEST_F(MdlInstanceTest, WithoutKeepTheLastInstanceTakesTheRecords) {
    m_files.PutPath(u"rock.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    HModel first = Create(u"rock.mdl");
    HModel second = Create(u"rock.mdl");
    // With two instances on the same records, the first close must leave them. The second removes
    // them at once, so they do not pass through the unused state either.
    Close(first);
    EXPECT_TRUE(ModelFileIsCached(1, u"rock.mdl"));
    Close(second);
    EXPECT_FALSE(ModelFileIsCached(1, u"rock.mdl"));
    EXPECT_FALSE(ModelRecordIsUnused(0, u"rock.mdl"));
}

// Three forms of stored sound name are tried. A bare name gets the model's folder, a name with a
// leading backslash is taken as it is, and so is an id path, even when the model itself is opened
// by id.
TEST_F(MdlInstanceTest, AmbientSoundsFollowTheModelFilesFolder) {
    Skeleton s = MdlInstSkeleton();
    // Tied to no sequence: an ambient sound; local point (1, 2, -1).
    s.soundEffects = {{0, 0xDEAD, 0, 0, 250, 1, 2, 0xFFFF}};
    const uint32_t fileId = 0x1234;
    struct Row {
        std::u16string model;
        std::u16string stored;
        std::u16string played;
    };
    const Row rows[] = {
        {u"art\\tree.mdl", u"wind.wav", u"art\\wind.wav"},
        {u"art\\tree2.mdl", u"\\sounds\\wind.wav", u"\\sounds\\wind.wav"},
        {CMdlFakeArchive::IdPath(fileId), CMdlFakeArchive::IdPath(77), CMdlFakeArchive::IdPath(77)},
    };
    for (const Row& row : rows) {
        const Bytes file = MdlInstFile(s, MdlInstGeometry(1), {row.stored});
        // A model opened by id is looked up by file id and stream, one opened by name by its path,
        // so the same bytes go in through different doors.
        if (row.model == CMdlFakeArchive::IdPath(fileId))
            m_files.Put(fileId, MDL_STREAM_EXPANDED, file);
        else
            m_files.PutPath(row.model, file);
        m_sounds.paths3d.clear();
        m_sounds.Take();
        HModel model = Create(row.model, 0, {10, 20, 30});
        ASSERT_EQ(m_sounds.paths3d.size(), 1u) << std::string(row.model.begin(), row.model.end());
        EXPECT_EQ(m_sounds.paths3d[0], row.played);
        const std::vector<std::string> calls = m_sounds.Take();
        ASSERT_EQ(calls.size(), 1u);
        // The sound is placed at the model's position plus the local point: (10, 20, 30) + (1, 2,
        // -1) = (11, 22, 29). The 250 at the end is the value stored in the effect record.
        EXPECT_NE(calls[0].find(" 11 22 29 flags 2065 last 250"), std::string::npos) << calls[0];
        EXPECT_TRUE(Of(model)->m_state & MDL_STATE_SOUNDS_PLAYING);
        Close(model);
        ASSERT_EQ(m_sounds.Take().size(), 1u);  // its sound is closed
    }
    // Creation flag 0x4: no ambient sounds.
    m_sounds.paths3d.clear();
    // The file of the first row is still in the archive and would play its sound, so the silence
    // comes from the creation flag alone.
    Create(u"art\\tree.mdl", MDL_CREATE_NO_SOUNDS);
    EXPECT_TRUE(m_sounds.paths3d.empty());
}

// The test's combiner: loads the first file's geometry chunk into the
// instance's geometry and answers each file's class flags | 1.
bool MdlInstCombine(CModel* model, uint32_t count, CModelGeom* const* geoms,
                    CModelSkel* const* skels, uint32_t* out) {
    (void)skels;
    const Bytes chunk = ExpandedGeometry(MdlInstGeometry(3));
    // The loaded layer refers to texture path 0, so the instance's own geometry needs an entry
    // there. The 5 is the length of the name without its terminator.
    model->m_geom->m_texturePaths.Add(u"a.tex", 5);
    ModelLoadGeometryChunk(model->m_geom, chunk.data(), uint32_t(chunk.size()));
    // Setting bit 0 keeps an accepted file apart from the 0 that a refusal writes, even when its
    // class flags are 0 as here.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = geoms[i]->m_classFlags | 1;
    return true;
}

TEST_F(MdlInstanceTest, GeometryReplacementRefusedUntilCombiningIsInstalled) {
    Skeleton body = MdlInstSkeleton();
    // This skeleton flag is what permits ModelSetGeometryFiles to replace the geometry. The plain
    // model at the end lacks it and is refused even with the combiner installed.
    body.extraFlags = MDL_SKEL_COMPOSITED;
    m_files.PutPath(u"body.mdl", MdlInstFile(body, MdlInstGeometry(0)));
    m_files.PutPath(u"head.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    m_files.PutPath(u"hat.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    const Coord3f at{};
    HModel model = ModelCreateFromSkeleton(u"body.mdl", &at, 0, nullptr);
    m_models.push_back(model);
    CModel* m = Of(model);
    EXPECT_FALSE(m->m_state & MDL_STATE_CONTENT);
    EXPECT_TRUE(m->m_state & MDL_CREATE_NO_IMPOSTOR);

    const char16_t* files[2] = {u"head.mdl", u"hat.mdl"};
    // Starts at 9 so that the zeros checked below can only have been written by the call.
    uint32_t out[2] = {9, 9};
    m_log.DrainText();
    ModelSetGeometryFiles(model, 2, files, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(LogLinesWith(u"combining is not available"), 1u);
    EXPECT_FALSE(m->m_state & MDL_STATE_CONTENT);

    // Installed: a child on an action point whose key stays keeps its link.
    ModelSetCombineProc(MdlInstCombine);
    HModel child = Create(u"hat.mdl");
    // The link is made by hand: the list goes to the model, and the entry needs a reference of its
    // own, as a link made by ModelLink has. Without AddRef the child would be released once too
    // often.
    m->m_actionPoints[0].children = new TArray<CModel*>;
    m->m_actionPoints[0].children->Add(Of(child));
    Of(child)->AddRef();
    ModelSetGeometryFiles(model, 2, files, out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_TRUE(m->m_state & MDL_STATE_CONTENT);
    // Three geosets come from the combiner, whatever files were named, so this number shows that
    // its geometry was the one built.
    EXPECT_EQ(Submodels(m), 3u);
    EXPECT_EQ(IGrModelFromHandle(m->m_grModel)->m_sortGroup, 1u);
    ASSERT_TRUE(m->m_actionPoints[0].children);
    EXPECT_EQ(m->m_actionPoints[0].children->Count(), 1u);
    EXPECT_EQ(ModelInstanceCount(), 2u);

    // A model that is not composited keeps its geometry.
    CModel* plain = Of(Create(u"head.mdl"));
    // m_models.back() is the plain model just created. The out value still holds 1 from the call
    // before, so the 0 shows that the refusal writes its answer.
    ModelSetGeometryFiles(m_models.back(), 1, files, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(Submodels(plain), 1u);
}

// A light record: type, colour bytes, intensity and the two ranges.
std::array<uint8_t, 28> MdlInstLight(uint8_t type, float nearRange, float farRange) {
    std::array<uint8_t, 28> r{};
    r[0] = type;
    r[1] = r[2] = r[3] = 0x80;
    // The floats go to bytes 4, 8 and 12 with an intensity of 1. Bytes 16 to 27 stay zero.
    const float values[3] = {1, nearRange, farRange};
    std::memcpy(r.data() + 4, values, sizeof(values));
    return r;
}

TEST_F(MdlInstanceTest, LightRangesOnlyWhereTheGraphicsCoreTakesThem) {
    Geometry g = MdlInstGeometry(1);
    // Omni with a range, omni without, and a directional light whose file
    // gives a range (the core has none for it) or no number.
    g.lights = {MdlInstLight(0, 10, 50), MdlInstLight(0, 10, 0), MdlInstLight(1, 10, 50),
                MdlInstLight(2, NAN, 50)};
    m_files.PutPath(u"lamp.mdl", MdlInstFile(MdlInstSkeleton(), g));
    CModel* m = Of(Create(u"lamp.mdl"));
    EXPECT_TRUE(m->m_state & MDL_STATE_CONTENT);
    // A range that cannot be used does not cost the model its light or its content: all four
    // records arrive, even the one with a near range that is not a number.
    EXPECT_EQ(m->m_lights.Count(), 4u);
}

// A combiner that writes the skeleton as combining does: one more action
// point. It notes what the skeleton held when it was called.
uint32_t s_mdlInstPointsSeen = 0;
// Read before the combiner loads anything, so it shows how the caller prepared the geometry. Each
// call overwrites it, so a check must come before the next replacement.
uint32_t s_mdlInstGeometryFlagsSeen = 0;
bool MdlInstCombineSkeleton(CModel* model, uint32_t count, CModelGeom* const* geoms,
                            CModelSkel* const* skels, uint32_t* out) {
    CModelSkel* skel = model->m_skel;
    s_mdlInstPointsSeen = skel->m_actionPointCount;
    s_mdlInstGeometryFlagsSeen = model->m_geom->m_geometryFlags;
    // The points are kept as bytes, 24 to a record, beside a separate count. Both have to grow
    // together; the new record is cleared, so its key is 0.
    skel->m_actionPoints.SetCount(skel->m_actionPoints.Count() + 24);
    skel->m_actionPoints.Zero(skel->m_actionPoints.Count() - 24, 24);
    ++skel->m_actionPointCount;
    return MdlInstCombine(model, count, geoms, skels, out);
}

// A derived skeleton is the instance's own copy, which combining may write while the file's
// skeleton stays shared. Pointers into its sequences must be carried over by index each time it is
// rebuilt, and the tests below check that for the primary sequence and the deformer.
TEST_F(MdlInstanceTest, CombiningWritesADerivedSkeletonPutBackEachTime) {
    ModelKeepResources(1);
    Skeleton body = MdlInstSkeleton();
    body.extraFlags = MDL_SKEL_COMPOSITED;
    // The second sequence starts at 1000, not 0, which makes a restarted track easy to tell from
    // one that was merely cleared.
    body.sequences = {{5, 0, 1000}, {7, 1000, 3000}};
    m_files.PutPath(u"art\\walk.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(0)));
    m_files.PutPath(u"art\\body.mdl",
                    Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry({})},
                                              {MDL_CHUNK_SKELETON, ExpandedSkeleton(body)},
                                              {MDL_CHUNK_ANIM_FILES, NameTable({u"walk.mdl"})}}));
    m_files.PutPath(u"head.mdl", MdlInstFile(MdlInstSkeleton(), MdlInstGeometry(1)));
    CModelSkel* file = nullptr;
    ModelFileLoad(u"art\\body.mdl", nullptr, &file);
    ASSERT_EQ(file->m_animSkels.Count(), 1u);

    const Coord3f at{};
    HModel model = ModelCreateFromSkeleton(u"art\\body.mdl", &at, 0, nullptr);
    m_models.push_back(model);
    CModel* m = Of(model);
    // The instance has its own skeleton from creation on, with the file's as its parent. Its
    // animation skeletons are derived in the same way, one for one.
    ASSERT_NE(m->m_skel, file);
    EXPECT_EQ(m->m_skel->m_parent, file);
    ASSERT_EQ(m->m_skel->m_animSkels.Count(), 1u);
    EXPECT_EQ(m->m_skel->m_animSkels[0]->m_parent, file->m_animSkels[0]);
    EXPECT_EQ(MdlSequenceIndex(m->m_skel, m->m_primary.seq), 0);

    // The instance plays its second sequence and runs a deformer on it.
    m->m_primary.seq = &m->m_skel->m_sequences[1];
    // Time 2500 lies inside the second sequence, which runs from 1000 to 3000. It has to change
    // when the track is started again, while the weight of 0.5 has to stay.
    m->m_deformers.Add({{0, 2500, &m->m_skel->m_sequences[1]}, 0, 0.5f});
    ModelSetCombineProc(MdlInstCombineSkeleton);
    const char16_t* files[1] = {u"head.mdl"};
    uint32_t out[1] = {};
    // The second round is the real test of putting back. If the point added in the first stayed,
    // the combiner would see 2 points and leave 3.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ModelSetGeometryFiles(model, 1, files, out);
        EXPECT_EQ(out[0], 1u);
        EXPECT_EQ(s_mdlInstPointsSeen, 1u);  // put back to the file's one point first
        EXPECT_EQ(m->m_skel->m_actionPointCount, 2u);
        EXPECT_EQ(m->m_actionPoints.Count(), 2u);
        EXPECT_EQ(file->m_actionPointCount, 1u);  // the file's skeleton is untouched
        EXPECT_EQ(MdlSequenceIndex(m->m_skel, m->m_primary.seq), 1);
        ASSERT_EQ(m->m_deformers.Count(), 1u);
        EXPECT_EQ(MdlSequenceIndex(m->m_skel, m->m_deformers[0].track.seq), 1);
        EXPECT_EQ(m->m_deformers[0].track.time, 1000);  // started again
        EXPECT_EQ(m->m_deformers[0].weight, 0.5f);
        // Moves the track on again, so that finding 1000 in the next round proves a new restart
        // and is not left over from this one.
        m->m_deformers[0].track.time = 2500;
    }

    EXPECT_FALSE(s_mdlInstGeometryFlagsSeen & MODEL_GEOMETRY_FLAG_BLIT_SLOTS);

    // A composited file made whole: combining gets a derived skeleton too;
    // creation flag 0x1 marks the geometry it combines into.
    HModel whole = Create(u"art\\body.mdl", MDL_CREATE_BLIT_GEOMETRY);
    // Made whole, the instance uses the file's skeleton directly. Only the replacement below gives
    // it a derived one, so that combining does not write into the shared record.
    EXPECT_EQ(Of(whole)->m_skel, file);
    ModelSetGeometryFiles(whole, 1, files, out);
    EXPECT_EQ(Of(whole)->m_skel->m_parent, file);
    EXPECT_TRUE(s_mdlInstGeometryFlagsSeen & MODEL_GEOMETRY_FLAG_BLIT_SLOTS);
    EXPECT_EQ(file->m_actionPointCount, 1u);

    // The derived skeletons go with their instances; the file's wait unused.
    Close(whole);
    Close(model);
    EXPECT_TRUE(ModelRecordIsUnused(0, u"art\\body.mdl"));
    EXPECT_TRUE(ModelRecordIsUnused(0, u"art\\walk.mdl"));
}

// --- Collision data on a real archive ---------------------------------------------------------

class MdlInstanceCollision : public ::testing::Test {
protected:
    void SetUp() override {
        // The expansion callback is a plain function without a context argument, so it reaches the
        // fixture's archive through this static pointer. TearDown removes the callback before it
        // clears the pointer, as Expand follows it unchecked.
        s_archive = &m_archive;
        ModelSetExpandProc(Expand);
    }
    void TearDown() override {
        ModelSetExpandProc(nullptr);
        s_archive = nullptr;
    }
    // The expansion writes stream 11 from stream 0.
    static uint32_t Expand(uint32_t fileId, uint32_t size, const void* bytes) {
        // The counter is shared by all tests of the fixture and is not reset in SetUp, so a test
        // that reads it has to set it to 0 first.
        ++s_expansions;
        const auto* p = static_cast<const uint8_t*>(bytes);
        s_archive->Put(fileId, MDL_STREAM_COLLISION, std::vector<uint8_t>(p, p + size));
        return 1;
    }

    static inline CUiModelArchive* s_archive = nullptr;
    static inline unsigned s_expansions = 0;
    CUiModelArchive m_archive;
    CLogCapture m_log;
};

TEST_F(MdlInstanceCollision, MissingStreamIsExpandedOnceThenReported) {
    s_expansions = 0;
    // File 500 has its collision stream, file 501 only the source. The sizes of 3 and 2 bytes tell
    // which bytes were opened, and the single expansion shows that 500 was read without one.
    m_archive.Put(500, MDL_STREAM_COLLISION, {1, 2, 3});
    m_archive.Put(501, MDL_STREAM_SOURCE, {4, 5});
    uint32_t error = 7;
    for (uint32_t id : {500u, 501u}) {
        HFile file = MdlOpenCollisionData(CMdlFakeArchive::IdPath(id).c_str(), &error);
        ASSERT_TRUE(file) << id;
        uint32_t bytes = 0;
        const uint8_t* data = FileLock(file, &bytes);
        EXPECT_EQ(bytes, id == 500 ? 3u : 2u);
        FileUnlock(file, data);
        HandleClose(HandleFrom(file));
    }
    EXPECT_EQ(s_expansions, 1u);
    m_log.DrainText();
    EXPECT_FALSE(MdlOpenCollisionData(CMdlFakeArchive::IdPath(502).c_str(), &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(MdlOpenCollisionData(u"no\\such.mdl", nullptr));
    const std::vector<std::u16string> lines = m_log.DrainText();
    // One line for each of the two failed opens. The second also shows that a null error pointer
    // is accepted and the failure is still logged.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(u"collision data for model file 'no\\such.mdl' could not be opened"),
              std::u16string::npos);
}

}  // namespace
