// The model interface on the recording device with writer-made files:
// links and their refusals, opacity through children, attachment and
// anchor queries, the impostor distance, sound files by key, collision
// layers and the collision stream readers.
#include "Engine/Model/MdlInterface.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlSequence.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/CmetWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// The key of the action point that the link tests use. The default skeleton has only this point,
// so it is at index 0, where Children looks.
constexpr uint32_t MDLIFACE_HAND = 0x1111;

// The key fills bytes 0 to 3 and x bytes 4 to 7. The remaining 16 bytes stay zero, y and z among
// them.
std::array<uint8_t, 24> MdlIfacePoint(uint32_t key, float x) {
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &key, 4);
    std::memcpy(point.data() + 4, &x, 4);
    return point;
}

// Points are written in the order of the keys, and a key may appear twice; the attachment test
// relies on both.
Skeleton MdlIfaceSkeleton(std::vector<uint32_t> pointKeys = {MDLIFACE_HAND}) {
    Skeleton s;
    // No two rows share a number, so a result tells which row it came from: a radius of 22 can
    // only be the third row, an upper bound of 41 only the second.
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{7, 0, 1000}};
    for (uint32_t key : pointKeys)
        s.actionPoints.push_back(MdlIfacePoint(key, 1));
    return s;
}

// One triangle with one plain layer is enough for a model with content. An empty Geometry in its
// place gives the placeholder, which the tests use as the unbuilt model.
Geometry MdlIfaceGeometry() {
    Geometry g;
    LayeredMaterial m;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    g.layered = {m};
    Geoset s;
    s.indices = {0, 1, 2};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.groupLengths = {3};
    s.groupTransformCounts = {1};
    s.transformIds = {0};
    g.geosets = {s};
    return g;
}

// The order of the sound names matters, because sound keys refer to them by index: 0 is a.wav and
// 1 is b.wav.
Bytes MdlIfaceFile(const Skeleton& s, const Geometry& g) {
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})},
                                     {MDL_CHUNK_SOUND_PATHS, NameTable({u"a.wav", u"b.wav"})}});
}

// A model parameter's four words from floats.
std::array<uint32_t, 4> MdlIfaceParam(float r, float g, float b) {
    // The floats are copied bit for bit, not converted to integers, since a parameter is passed as
    // raw words. The fourth word stays 0.
    std::array<uint32_t, 4> words{};
    const float values[3] = {r, g, b};
    std::memcpy(words.data(), values, sizeof(values));
    return words;
}

// The three files cover the usual roles: two alike with content, to link one to the other, and one
// without geometry. Tests that need something special add their own file before creating the
// model.
class MdlInterfaceTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_files.PutPath(u"parent.mdl", MdlIfaceFile(MdlIfaceSkeleton(), MdlIfaceGeometry()));
        m_files.PutPath(u"child.mdl", MdlIfaceFile(MdlIfaceSkeleton(), MdlIfaceGeometry()));
        m_files.PutPath(u"empty.mdl", MdlIfaceFile(MdlIfaceSkeleton(), Geometry{}));
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
        // Closing a handle does not end a child that is still in a parent's list. The count
        // reaches 0 only if each parent let go of its children, so wrong link references fail
        // here.
        EXPECT_EQ(ModelInstanceCount(), 0u);
        ModelFileCacheClear();
        MdlTexShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    HModel Create(const char16_t* name) {
        // A place with three different values, so that an answer taken from the model's position
        // can be recognised.
        const Coord3f at{5, 6, 7};
        m_models.push_back(ModelCreate(name, &at, 0, nullptr));
        return m_models.back();
    }
    static CModel* Of(HModel model) {
        return MdlModelFromHandle(model);
    }
    // Needs a graphics model with that submodel; the index is not checked here.
    static uint32_t Color(HModel model, uint32_t submodel = 0) {
        return IGrModelFromHandle(Of(model)->m_grModel)->m_submodel[submodel].color;
    }
    static std::vector<CModel*> Children(HModel parent) {
        const MdlActionPoint& point = Of(parent)->m_actionPoints[0];
        // The list does not exist until something is linked to the point, so a missing one counts
        // as empty. The pointers returned carry no reference.
        if (!point.children)
            return {};
        return std::vector<CModel*>(point.children->begin(), point.children->end());
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    std::vector<HModel> m_models;
};

// The parent's link count, its list and the child's reference count have to change together. A
// refused link must leave all three as they were.
TEST_F(MdlInterfaceTest, LinksAndUnlinksKeepCountsAndReferences) {
    HModel parent = Create(u"parent.mdl");
    HModel a = Create(u"child.mdl"), b = Create(u"child.mdl"), c = Create(u"child.mdl");
    // A key no point has: nothing changes.
    ModelLink(parent, 0x9999, a, 0);
    EXPECT_FALSE(Of(a)->m_state & MDL_STATE_LINKED);
    EXPECT_EQ(Of(parent)->m_linkCount, 0u);
    for (HModel child : {a, b, c})
        ModelLink(parent, MDLIFACE_HAND, child, MODEL_LINK_4);
    EXPECT_EQ(Of(parent)->m_linkCount, 3u);
    // One reference belongs to the handle and one to the parent's list.
    EXPECT_EQ(Of(a)->RefCount(), 2u);
    EXPECT_TRUE(Of(a)->m_state & (MDL_STATE_LINKED | MDL_STATE_LINK_4 | MDL_STATE_FOLLOW_OPACITY));
    // Linking again is refused with one line.
    m_log.DrainText();
    // The refusal does not depend on the flags: these differ from those of the first link, and the
    // child is still turned away.
    ModelLink(parent, MDLIFACE_HAND, a, 0);
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(Of(parent)->m_linkCount, 3u);
    // Unlinking the first moves the last into its slot.
    ModelUnlink(parent, MDLIFACE_HAND, a);
    // The list a, b, c becomes c, b, so the order of children is not kept when one is removed.
    // Code that walks the list while unlinking has to allow for that.
    EXPECT_EQ(Children(parent), (std::vector<CModel*>{Of(c), Of(b)}));
    EXPECT_EQ(Of(a)->RefCount(), 1u);
    EXPECT_FALSE(Of(a)->m_state & (MDL_STATE_LINKED | MDL_STATE_FOLLOW_OPACITY));
    // Unlinking clears the linked and opacity bits but leaves this one set.
    EXPECT_TRUE(Of(a)->m_state & MDL_STATE_LINK_4);
    // A child whose handle is closed lives on in the list until its parent goes.
    CModel* held = Of(b);
    m_models.erase(std::find(m_models.begin(), m_models.end(), b));
    HandleClose(HandleFrom(b));
    // The handle's reference is gone and the list's remains, so the instance still counts among
    // the four. The plain pointer is usable only as long as the parent lives.
    EXPECT_EQ(held->RefCount(), 1u);
    EXPECT_EQ(ModelInstanceCount(), 4u);
}

TEST_F(MdlInterfaceTest, UnbuiltChildWithFlagOneIsRefusedNotAsserted) {
    HModel parent = Create(u"parent.mdl");
    HModel empty = Create(u"empty.mdl");
    ASSERT_FALSE(ModelIsLoaded(empty));
    m_log.DrainText();
    // MODEL_LINK_BUILT demands a child with content, and this one has only the placeholder. The
    // refusal comes before anything is changed: no state bit, list entry, link count or reference
    // is left behind.
    ModelLink(parent, MDLIFACE_HAND, empty, MODEL_LINK_BUILT);
    const std::vector<std::u16string> lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"invalid model file cannot be linked"), std::u16string::npos);
    EXPECT_FALSE(Of(empty)->m_state & (MDL_STATE_LINKED | MDL_STATE_LINKED_1));
    EXPECT_TRUE(Children(parent).empty());
    EXPECT_EQ(Of(parent)->m_linkCount, 0u);
    EXPECT_EQ(Of(empty)->RefCount(), 1u);
}

// The target opacity is handed down through the links, including links of children, and stops at a
// child linked with MODEL_LINK_OWN_OPACITY.
TEST_F(MdlInterfaceTest, OpacityFollowsLinkedChildren) {
    HModel parent = Create(u"parent.mdl");
    HModel follows = Create(u"child.mdl"), own = Create(u"child.mdl");
    HModel grandchild = Create(u"child.mdl");
    ModelLink(parent, MDLIFACE_HAND, follows, 0);
    ModelLink(parent, MDLIFACE_HAND, own, MODEL_LINK_OWN_OPACITY);
    ModelLink(follows, MDLIFACE_HAND, grandchild, 0);
    MdlSetOpacity(parent, 0x180);  // the low byte counts
    // 0x180 cut to its low byte is 0x80. The same value reaches the child and the grandchild,
    // while the independent child stays at 255.
    EXPECT_EQ(Of(parent)->m_targetOpacity, 0x80u);
    EXPECT_EQ(Of(follows)->m_targetOpacity, 0x80u);
    EXPECT_EQ(Of(grandchild)->m_targetOpacity, 0x80u);
    EXPECT_EQ(Of(own)->m_targetOpacity, 255u);
    EXPECT_TRUE(Of(grandchild)->m_state & MDL_STATE_COLORS_DIRTY);
    // The current opacity leaving 255 swaps the materials to the translucent set.
    CModel* m = Of(parent);
    // Takes the submodel's shader, flags and sort order together, so that a change in the set
    // shows up whichever of them differs.
    auto material = [m] {
        const GrSubmodel& s = IGrModelFromHandle(m->m_grModel)->m_submodel[0];
        return std::vector<uint32_t>{s.shaderId, s.shaderFlags, s.materialFlags, s.sortOrder};
    };
    const std::vector<uint32_t> opaque = material();
    ModelApplyAlpha(m, 0x80, MDL_ALPHA_CURRENT);
    EXPECT_EQ(m->m_opacity, 0x80u);
    EXPECT_NE(material(), opaque);
    ModelApplyAlpha(m, 255, MDL_ALPHA_CURRENT);
    // Back at 255 the submodel has the values it started with, so the swap works in both
    // directions.
    EXPECT_EQ(material(), opaque);
}

// The rig has the hand key twice with the anchor between, so the lookups have to go through the
// whole list and not stop at the first match.
TEST_F(MdlInterfaceTest, AttachmentAnchorAndBounds) {
    Skeleton s = MdlIfaceSkeleton({MDLIFACE_HAND, MODEL_ANCHOR_KEY, MDLIFACE_HAND});
    s.attachKey = 0x77;
    // A stored scale of 0 reads back as 1 further down, so a file that leaves it out does not
    // shrink what is attached.
    s.attachScale = 0;
    s.soundKeys = {};
    // Each record holds a sound index in bytes 0 to 3 and a key in bytes 8 to 11. Key 9 appears
    // twice, for sounds 1 and 0 in that order.
    for (auto [file, key] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {1, 9}, {0, 9}}) {
        std::array<uint8_t, 12> r{};
        std::memcpy(r.data(), &file, 4);
        std::memcpy(r.data() + 8, &key, 4);
        s.soundKeys.push_back(r);
    }
    m_files.PutPath(u"rig.mdl", MdlIfaceFile(s, MdlIfaceGeometry()));
    HModel model = Create(u"rig.mdl");
    TArray<Coord3f> positions, orientations;
    ModelFindAttachPoints(model, MDLIFACE_HAND, &positions, &orientations);
    ASSERT_EQ(positions.Count(), 2u);  // not posed: the model's place and forward
    // The x of 5 is the place given at creation. The point's own offset of 1 is not added, since
    // that needs a pose.
    EXPECT_EQ(positions[1].x, 5);
    EXPECT_EQ(orientations[0].y, 1);
    TArray<uint32_t> keys;
    ModelGetAttachKeys(model, &keys);
    // All three points are listed, the repeated key twice.
    EXPECT_EQ(keys.Count(), 3u);
    EXPECT_EQ(ModelGetAttachKey(model), 0x77u);
    EXPECT_EQ(ModelGetAttachScale(model), 1.0f);

    Coord3f anchor{};
    float radius = 0;
    // With 1 there is no anchor to report; with 2 there is, and its radius is the 22 of the third
    // bounds row. The result is the only sign of success, so it has to be checked before the
    // outputs are used.
    EXPECT_EQ(ModelGetAnchorPoint(model, 1, &anchor, &radius), 0u);
    EXPECT_EQ(ModelGetAnchorPoint(model, 2, &anchor, &radius), 1u);
    EXPECT_EQ(radius, 22);
    float upper = 0, lower = 0;
    MdlGetBounds(model, 1, &radius, &upper, &lower);
    EXPECT_EQ(upper, 41);
    // Two anchors: none.
    m_files.PutPath(u"two.mdl", MdlIfaceFile(MdlIfaceSkeleton({MODEL_ANCHOR_KEY, MODEL_ANCHOR_KEY}),
                                             MdlIfaceGeometry()));
    EXPECT_EQ(ModelGetAnchorPoint(Create(u"two.mdl"), 2, &anchor, &radius), 0u);

    TArray<const char16_t*> files;
    ModelGetSoundFiles(model, 9, &files);
    // Both records with key 9 answer, in the order of the records and not of the name table: b.wav
    // first, then a.wav.
    ASSERT_EQ(files.Count(), 2u);
    EXPECT_EQ(std::u16string(files[0]), u"b.wav");
    EXPECT_EQ(std::u16string(files[1]), u"a.wav");
    // Five characters include the terminator, so four of the name fit and it is cut to "rig."
    // without writing past the buffer.
    char16_t name[5];
    ModelGetFileName(model, 5, name);
    EXPECT_EQ(std::u16string(name), u"rig.");
}

TEST_F(MdlInterfaceTest, ImpostorDistance) {
    Skeleton s = MdlIfaceSkeleton();
    s.extraFlags = MDL_SKEL_IMPOSTOR_A;
    s.impostorDistance = 300;
    s.bounds = {{0, 20, 40, 0}};
    Geometry g = MdlIfaceGeometry();
    g.geosets.push_back(g.geosets[0]);  // one small geoset alone is not worth an impostor
    m_files.PutPath(u"far.mdl", MdlIfaceFile(s, g));
    CModel* m = Of(Create(u"far.mdl"));
    ASSERT_TRUE(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR);
    ModelSetImpostorDistance(m_models.back(), 0);
    // A distance of 0 stands for the one stored in the skeleton, 300, and what is kept is its
    // square, 90000.
    EXPECT_EQ(m->m_impostorDistanceSq, 300.0f * 300.0f);
    ModelSetImpostorDistance(m_models.back(), -2);
    // Squaring alone would lose the sign, so it is put back: -2 becomes -4 and not 4.
    EXPECT_EQ(m->m_impostorDistanceSq, -4.0f);
    // The state is set by hand, as nothing has been drawn far away. An infinite distance has to
    // take the model out of it at once.
    m->m_state |= MDL_STATE_IMPOSTOR;
    ModelSetImpostorDistance(m_models.back(), INFINITY);
    EXPECT_FALSE(m->m_state & MDL_STATE_IMPOSTOR);
    // Without the skeleton's bit nothing changes.
    CModel* plain = Of(Create(u"child.mdl"));
    ModelSetImpostorDistance(m_models.back(), 10);
    EXPECT_TRUE(std::isinf(plain->m_impostorDistanceSq));
}

TEST_F(MdlInterfaceTest, AnimatedCamerasAndTheirDefaults) {
    Camera camera;
    camera.key = 0x42;
    // Two keys with different places. The x of 1 and z of 3 expected below belong to the key at
    // time 0.
    camera.positions = {{0, {1, 2, 3}}, {1, {9, 9, 9}}};
    camera.rotations = {{0, {0, 0, 0, 1}}};
    camera.values = {{0, 0.5f}};
    const uint32_t fileId = 0x4321;
    const Bytes file =
        Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(MdlIfaceGeometry())},
                                  {MDL_CHUNK_SKELETON, ExpandedSkeleton(MdlIfaceSkeleton())},
                                  {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})},
                                  {MDL_CHUNK_CAMERAS, CameraChunk({camera})}});
    m_files.Put(fileId, MDL_STREAM_EXPANDED, file);
    // The same bytes under a second id give a model of its own, whose stream can be made
    // unreadable without touching the first.
    m_files.Put(fileId + 1, MDL_STREAM_EXPANDED, file);
    HModel model = Create(CMdlFakeArchive::IdPath(fileId).c_str());
    Coord3f position{};
    float orientation[4] = {};
    float value = 0;
    ModelGetAnimatedCamera(model, 0x42, &position, orientation, &value);
    EXPECT_EQ(position.x, 1);
    EXPECT_EQ(position.z, 3);
    EXPECT_EQ(orientation[3], 1);
    EXPECT_EQ(value, 0.5f);
    // The default orientation is a quarter turn about x: the sine and cosine of 45 degrees are
    // both 0.7071, with the sine negative. The scalar part comes last, as in the identity rotation
    // given to the camera.
    const auto expectDefaults = [&] {
        EXPECT_EQ(position.x, 0);
        EXPECT_FLOAT_EQ(orientation[0], -0.70710677f);
        EXPECT_FLOAT_EQ(orientation[3], 0.70710677f);
        EXPECT_EQ(value, 1);
    };
    // The outputs still hold the first camera's values, so an unknown key has to overwrite all of
    // them and cannot simply return.
    ModelGetAnimatedCamera(model, 0x43, &position, orientation, &value);
    expectDefaults();
    // A stream that can no longer be read when the cameras are first asked for.
    HModel other = Create(CMdlFakeArchive::IdPath(fileId + 1).c_str());
    // Creation has succeeded by now. Cameras are read from the stream only on the first request,
    // so a failure at that point has to end in defaults.
    m_files.PutUnreadable(fileId + 1, MDL_STREAM_EXPANDED);
    ModelGetAnimatedCamera(other, 0x42, &position, orientation, &value);
    expectDefaults();
}

TEST_F(MdlInterfaceTest, BlitTextureReplacesTheModelsOwn) {
    HModel model = Create(u"parent.mdl");
    HGrTexture red = GrTextureCreateSolid(0xFFFF0000);
    ModelSetBlitTexture(model, 2, red);
    HGrTexture current = nullptr, source = nullptr;
    ModelGetTexture(model, 2, &current, &source);
    ASSERT_TRUE(current);
    // The texture comes back through a handle that the caller closes, so the data behind the two
    // handles is compared and not the handles.
    EXPECT_EQ(IGrTextureFromHandle(HandleFrom(current))->m_data,
              IGrTextureFromHandle(HandleFrom(red))->m_data);
    EXPECT_EQ(source, nullptr);  // the file has no texture of that blit id
    HandleClose(HandleFrom(current));
    HandleClose(HandleFrom(red));
    ModelSetBlitTexture(model, 2, nullptr);
    ModelGetTexture(model, 2, &current, nullptr);
    EXPECT_EQ(current, nullptr);
}

TEST_F(MdlInterfaceTest, EffectIdsRebuildTheOpaqueSet) {
    HModel model = Create(u"parent.mdl");
    CModel* m = Of(model);
    const MdlMtlSet* plain = m->m_opaqueSet;
    ModelAddEffect(model, 5);
    ModelAddEffect(model, 9);
    // A new effect goes to the front and pushes the others back: adding 5 and then 9 leaves 9, 5.
    EXPECT_EQ(m->m_effectIds[0], 9);
    EXPECT_EQ(m->m_effectIds[1], 5);
    EXPECT_NE(m->m_opaqueSet, plain);
    EXPECT_EQ(m->m_opaqueSet->key, MdlTexEffectKey(m->m_effectIds));
    ModelAddEffect(model, 300);  // not an effect id: nothing
    EXPECT_EQ(m->m_effectIds[2], 0);
    ModelRemoveEffect(model, 9);
    ModelRemoveEffect(model, 5);
    // With both ids gone the key is that of an empty list again, which leads to the set the model
    // started with and not to a new one.
    EXPECT_EQ(m->m_opaqueSet->key, MdlTexEffectKey(m->m_effectIds));
    EXPECT_EQ(m->m_opaqueSet, plain);  // the set without effects, found again
}

// The effects file's sample as table B (the test's models are paths): id
// 0x10 takes its colour from parameter 0, id 0x20 is projected. Its
// textures are archive files that need not exist.
class MdlInterfaceEffectsTest : public MdlInterfaceTest {
protected:
    CUiModelArchive m_archive;
};

TEST_F(MdlInterfaceEffectsTest, EffectsBringTheirColourRuleAndProjection) {
    m_files.PutPath(u"effects.cmet", CmetWriter::Write(CmetWriter::Sample()).out);
    ModelEffectsLoad(0, u"effects.cmet");
    HModel model = Create(u"parent.mdl");
    CModel* m = Of(model);
    const uint32_t tint = 0xFF66667F;
    ASSERT_EQ(Color(model), tint);
    const std::array<uint32_t, 4> red = MdlIfaceParam(1, 0, 0);
    // The colour check that follows shows the tint unchanged. The value is not lost, though:
    // adding effect 0x10 applies it without another ModelSetParam.
    ModelSetParam(model, 0, red.data());  // no colour rule in force: stored only
    EXPECT_EQ(Color(model), tint);
    ModelAddEffect(model, 0x10);
    EXPECT_TRUE(m->m_state & MDL_STATE_PARAM_COLOR);
    EXPECT_EQ(Color(model), 0xFFFF0000u);
    // Out of range and not-a-number are held to the channel's range.
    const std::array<uint32_t, 4> odd = MdlIfaceParam(2, NAN, 0.5f);
    ModelSetParam(model, 0, odd.data());
    // Red 2 is held to 1 and gives 0xFF, not-a-number gives 0, and 0.5 x 255 is 127.5, cut to
    // 0x7F. The alpha byte stays at 0xFF.
    EXPECT_EQ(Color(model), 0xFFFF007Fu);
    ModelRemoveEffect(model, 0x10);
    EXPECT_FALSE(m->m_state & MDL_STATE_PARAM_COLOR);

    // A projected layer: the projection matrix in the slot after the
    // texture animations (none here, and no slot reserved by the file).
    const CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    ASSERT_EQ(gr->m_texture.Count(), 0u);
    ModelAddEffect(model, 0x20);
    EXPECT_TRUE(m->m_state & MDL_STATE_PROJECTED_EFFECT);
    // The slot did not exist before, so adding the effect has to make the texture matrix list
    // longer as well as fill it.
    ASSERT_EQ(gr->m_texture.Count(), 1u);
    // Half scale takes a range two units wide to one unit, and the minus sign turns y over, as
    // texture rows run downward.
    EXPECT_EQ(gr->m_texture[0].m[0][0], 0.5f);
    EXPECT_EQ(gr->m_texture[0].m[1][1], -0.5f);

    // An unbuilt model keeps no ids, and its parameters only wait.
    HModel empty = Create(u"empty.mdl");
    ModelAddEffect(empty, 0x10);
    EXPECT_EQ(Of(empty)->m_effectIds[0], 0);
    // The placeholder has no parts to colour, so storing a parameter does not mark it. The same
    // call on the built model does.
    ModelSetParam(empty, 3, red.data());
    EXPECT_FALSE(Of(empty)->m_state & MDL_STATE_COLORS_DIRTY);
    ModelSetParam(model, 3, red.data());
    EXPECT_TRUE(m->m_state & MDL_STATE_COLORS_DIRTY);
}

TEST_F(MdlInterfaceTest, MaterialModesSwapTheOpaqueSetAndColourTheFlatView) {
    HModel model = Create(u"parent.mdl");
    CModel* m = Of(model);
    const MdlMtlSet* plain = m->m_opaqueSet;
    // A mode that is not known returns 0 and leaves the material set alone; the accepted ones
    // return 1.
    EXPECT_EQ(ModelSetMaterialMode(model, 3), 0u);
    EXPECT_EQ(m->m_opaqueSet, plain);

    EXPECT_EQ(ModelSetMaterialMode(model, MODEL_MATERIAL_FLAT_VIEW), 1u);
    EXPECT_EQ(m->m_opaqueSet->key, MDLTEX_KEY_FLAT_VIEW);
    EXPECT_TRUE(m->m_state & MDL_STATE_PARAM_COLOR);
    EXPECT_EQ(Color(model), MdlTexFlatViewColor(1));
    // The flat view is opaque whatever the opacity.
    ModelApplyAlpha(m, 0x80, MDL_ALPHA_CURRENT);
    // At opacity 0x80 an ordinary model would draw from its translucent set. The flat view has to
    // keep to the opaque one, or its colours would blend with what lies behind.
    EXPECT_EQ(MdlPartMaterial(m, 0), m->m_opaqueSet->mtls[0]);
    ModelApplyAlpha(m, 255, MDL_ALPHA_CURRENT);
    const std::array<uint32_t, 4> green = MdlIfaceParam(0, 1, 0);
    ModelSetParam(model, 0, green.data());
    EXPECT_EQ(Color(model), 0xFF00FF00u);

    EXPECT_EQ(ModelSetMaterialMode(model, MODEL_MATERIAL_MIP_VIEW), 1u);
    EXPECT_EQ(m->m_opaqueSet->key, MDLTEX_KEY_MIP_VIEW);
    // Leaving the flat view also ends its colour rule, so the green parameter set above no longer
    // shows.
    EXPECT_FALSE(m->m_state & MDL_STATE_PARAM_COLOR);
    EXPECT_EQ(Color(model), 0xFF66667Fu);  // the tint again
    EXPECT_EQ(ModelSetMaterialMode(model, MODEL_MATERIAL_EFFECTS), 1u);
    EXPECT_EQ(m->m_opaqueSet, plain);  // found again while still unused

    // An unbuilt model keeps the mode for a later build.
    HModel empty = Create(u"empty.mdl");
    EXPECT_EQ(ModelSetMaterialMode(empty, MODEL_MATERIAL_FLAT_VIEW), 1u);
    // The mode is stored although there is no material set to change yet, and the set stays null.
    EXPECT_EQ(Of(empty)->m_materialMode, 2u);
    EXPECT_FALSE(Of(empty)->m_opaqueSet);
}

TEST_F(MdlInterfaceTest, MaterialsReadyFollowsTheTexturesAndTheWaitSwitch) {
    HModel model = Create(u"parent.mdl");
    const HGrMaterial material = Of(model)->m_opaqueSet->mtls[0];
    // The model has a single material, so the two answers must agree whether or not its texture
    // has arrived.
    EXPECT_EQ(ModelMaterialsReady(model), GrMaterialIsReady(material));
    ModelDisableTextureWait(true);
    EXPECT_TRUE(ModelMaterialsReady(model));
    // The switch takes no model and so holds for all of them. It has to be turned back on here, or
    // later tests would find models ready too early.
    ModelDisableTextureWait(false);
    EXPECT_TRUE(ModelMaterialsReady(Create(u"empty.mdl")));  // the placeholder waits for nothing
}

TEST_F(MdlInterfaceTest, LinkedChildrenPlayTheParentsSequence) {
    Skeleton s = MdlIfaceSkeleton();
    // The dancer's first sequence is not the parent's. Key 5 after linking therefore means the
    // child kept its own, key 7 that it took over the parent's.
    s.sequences = {{5, 0, 1000}, {7, 1000, 2000}};
    m_files.PutPath(u"dancer.mdl", MdlIfaceFile(s, MdlIfaceGeometry()));
    HModel parent = Create(u"parent.mdl");  // plays its only sequence, key 7
    struct Case {
        uint32_t linkFlags;
        uint32_t key, playFlags;
    };
    // The play flags depend on the link. Following the parent starts without a crossfade, a link
    // with MODEL_LINK_BUILT plays once as well, and a child with its own sequence keeps flags of
    // 0.
    for (const Case& c : {Case{0, 7, MODEL_SEQ_NO_CROSSFADE},
                          Case{MODEL_LINK_BUILT, 7, MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_ONCE},
                          Case{MODEL_LINK_OWN_SEQUENCE, 5, 0}}) {
        SCOPED_TRACE(c.linkFlags);
        HModel child = Create(u"dancer.mdl");
        ModelLink(parent, MDLIFACE_HAND, child, c.linkFlags);
        ASSERT_TRUE(Of(child)->m_primary.seq);
        EXPECT_EQ(Of(child)->m_primary.seq->key, c.key);
        EXPECT_EQ(Of(child)->m_primary.flags, c.playFlags);
    }
}

TEST_F(MdlInterfaceTest, CollisionGeosetChecksumsAndLayers) {
    Geometry g = MdlIfaceGeometry();
    // Two-sided floors at z = 0 and z = -10.
    g.collisionLayers = {
        {{0, 1, 2, 1, 3, 2, 0, 2, 1, 1, 2, 3}, {{-5, -5, 0}, {5, -5, 0}, {-5, 5, 0}, {5, 5, 0}}},
        {{0, 1, 2, 0, 2, 1}, {{-5, -5, -10}, {5, -5, -10}, {-5, 5, -10}}}};
    m_files.PutPath(u"floor.mdl", MdlIfaceFile(MdlIfaceSkeleton(), g));
    HModel model = Create(u"floor.mdl");
    ASSERT_EQ(Of(model)->m_geom->m_collisionCount, 2u);
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    // The geoset and checksum are passed in as well as out: the call compares what it finds with
    // the checksum handed to it and returns true only when something changed.
    EXPECT_TRUE(ModelGetCollisionGeoset(model, {0, 0, 0}, 1, 1, &geoset, &checksum));
    ASSERT_TRUE(geoset);
    const uint32_t first = checksum;
    HGrGeoset kept = geoset;
    // The same area gives the same checksum, so the call returns false and leaves both values
    // alone. A caller can ask again each time it moves and rebuild only on true.
    EXPECT_FALSE(ModelGetCollisionGeoset(model, {0, 0, 0}, 1, 1, &geoset, &checksum));
    EXPECT_EQ(geoset, kept);
    EXPECT_EQ(checksum, first);
    // Nowhere near a triangle: changed, no geoset, checksum 0.
    EXPECT_TRUE(ModelGetCollisionGeoset(model, {100, 100, 0}, 1, 1, &geoset, &checksum));
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);

    float height = 0;
    // The point (-2, -2) lies inside the triangle of the lower floor, where x + y is at most 0.
    // Layer 2 answers with -10 and not with the first layer's 0.
    EXPECT_TRUE(ModelGetCollisionHeight(model, {-2, -2, 0}, 2, 0, &height));
    EXPECT_NEAR(height, -10, 1e-2);
    // The file has two layers, so 3 finds no floor, although the first layer does lie under this
    // point. The height is then infinite, not 0, which would be a valid floor.
    EXPECT_FALSE(ModelGetCollisionHeight(model, {1, 1, 0}, 3, 0, &height));
    EXPECT_TRUE(std::isinf(height));
}

TEST_F(MdlInterfaceTest, CollisionGeosetKeepsWholeTrianglesWithinSixteenBitIndices) {
    Geometry g = MdlIfaceGeometry();
    std::vector<uint16_t> many;
    // One triangle more than the limit allows, all of them the same one. The query point lies
    // inside it, so distance removes none and only the limit can cut the result.
    for (uint32_t i = 0; i < MODEL_COLLISION_MAX_POINTS / 3 + 1; ++i)
        many.insert(many.end(), {0, 2, 1});
    g.collisionLayers = {{many, {{-5, -5, 0}, {5, -5, 0}, {-5, 5, 0}}}};
    m_files.PutPath(u"dense.mdl", MdlIfaceFile(MdlIfaceSkeleton(), g));
    HModel model = Create(u"dense.mdl");
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    ASSERT_TRUE(ModelGetCollisionGeoset(model, {-2, -2, 0}, 1, 1, &geoset, &checksum));
    ASSERT_TRUE(geoset);
    // Dividing and multiplying by 3 rounds the limit down to whole triangles: a limit of 10 would
    // keep 9 indices. Cutting at the limit itself could leave a triangle with a corner missing.
    EXPECT_EQ(IGrGeosetFromHandle(geoset)->m_data->m_index.Count(),
              MODEL_COLLISION_MAX_POINTS / 3 * 3);
    HandleClose(HandleFrom(geoset));
}

TEST_F(MdlInterfaceTest, CollisionStreamReaders) {
    CUiModelArchive archive;
    std::array<uint8_t, 16> record{};
    record[0] = 7;
    const Bytes stream = Container(
        MDL_RIFF_TYPE,
        {{MDL_CHUNK_COLLISION_HEADER, CollisionHeaderChunk(0x30, 0x40)},
         {MDL_CHUNK_COLLISION, CollisionChunk({record, record})},
         {MDL_CHUNK_BOUNDS, BoundsChunk({{1, 2, 3, 4}})},
         {MDL_CHUNK_PLANE_GROUPS,
          PlaneGroupChunk(
              {{0, {{0, 0, 1, 2}}}, {4, {{1, 0, 0, 0}, {0, 1, 0, 0}}}, {9, {}}, {1, {}}})}});
    archive.Put(600, MDL_STREAM_COLLISION, stream);
    uint32_t error = 0;
    HFile file = MdlOpenCollisionData(CMdlFakeArchive::IdPath(600).c_str(), &error);
    ASSERT_TRUE(file);
    uint32_t skeletonClass = 1, geometryClass = 1;
    TArray<ModelCollisionPoint> records;
    TArray<ModelCollisionShape> cylinders;
    // The header stores the geometry class first and the skeleton class second, while this call
    // takes them the other way round: 0x40 goes to the skeleton and 0x30 to the geometry.
    ModelReadCollisionInfo(file, &skeletonClass, &geometryClass, &records, &cylinders);
    EXPECT_EQ(skeletonClass, 0x40u);
    EXPECT_EQ(geometryClass, 0x30u);
    ASSERT_EQ(records.Count(), 2u);
    EXPECT_EQ(records[1].chain, 7);
    ASSERT_EQ(cylinders.Count(), 1u);
    EXPECT_EQ(cylinders[0].b, 3);

    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    m_log.DrainText();
    // Reads from the same open file as the call before, so the position that one left behind must
    // not matter.
    ModelReadCollisionPlanes(file, &kinds, &counts, &planes);
    // The group of kind 9 ends the walk with one line.
    EXPECT_EQ(std::vector<uint32_t>(kinds.begin(), kinds.end()), (std::vector<uint32_t>{12, 8}));
    // Kinds 0 and 4 are reported as 12 and 8, with one and two planes, three in all. The group of
    // kind 1 behind the unknown one is not reached, since the walk has already ended.
    EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(planes.Count(), 3u);
    EXPECT_EQ(planes[0].d, 2);
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    HandleClose(HandleFrom(file));
    ModelReadCollisionInfo(nullptr, &skeletonClass, nullptr, nullptr, nullptr);  // nothing
}

}  // namespace
