// Dynamic vertex sets through the recording back end: what a draw copies
// out (DdiDynasetCopy), bounds from boxes, the 16-bit limit, stale indices,
// lock misuse, and the general construction of dynamic geometry.
#include "Engine/Gr/GrDynaset.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Opens the base constructor so a test can make an id object of whichever type it needs: a bare
// DDI_ID_MODEL object stands in for a model in the draws, and a DDI_ID_GEOSET one supplies a
// handle of the wrong type.
class CDynasetIdObject : public CIGrIdObject {
public:
    explicit CDynasetIdObject(uint32_t type) : CIGrIdObject(type) {}
};

// Dynamic geometry built by the general constructor (as the cloth is).
class CTestDynamic final : public CIGrDynamic {
public:
    using CIGrDynamic::CIGrDynamic;
    uint32_t GetVertexFvf() const override {
        return GR_FVF_POSITION;
    }
    uint32_t GetVertexCount() const override {
        return 0;
    }
    // These overrides only make the class concrete. The construction test looks at groups and
    // matrix counts and does not draw the object, so no vertices or indices are written here.
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, uint32_t* positionsFinal, uint32_t) override {
        *positionsFinal = 1;
    }
};

// Position takes 12 bytes, the colour word 4 and one texture set 8. Fill and the mismatch check at
// the end of the lock test spell out sizes based on 24, so a change of format has to change them
// too.
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);  // 24 bytes

class GrDynasetTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDeviceResetInterfaceChoice();
        // Stand-in model ids meet no models module: an earlier test's model
        // leaves its matrix source installed.
        GrTransformSetModelSource(nullptr);
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        // The context id is known only from the create command the recorder noted, so this must
        // follow a successful GrDeviceCreate and precede any Clear of the recorder.
        m_context = recorder[recorder.Find(DDI_CMD_CREATE)].context;
        m_model = new CDynasetIdObject(DDI_ID_MODEL);
        // The fixture keeps its own references to the model and the frustum until TearDown, since
        // the queued draws name them by id alone.
        m_model->AddRef();
        m_frustum = GrTransformGetFrustum();
        m_frustum->AddRef();
        m_dynaset = GrDynasetCreate(FVF, 3);
    }
    // The dynaset, model and frustum go before the device handle, and the shutdown comes last, the
    // reverse of how SetUp built them.
    void TearDown() override {
        HandleClose(HandleFrom(m_dynaset));
        m_model->Release();
        GrTransformReleaseFrustum(m_frustum);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
    }
    // Draws the dynaset once; false when the back end noted a violation.
    bool Draw() {
        DdiTestQueueDraw(m_context, DDI_CMD_DRAW_DYNASET, m_model->m_id, Dynamic()->m_id,
                         m_frustum->m_id);
        // Dropping the earlier records just before the subframe ends means that a violation tested
        // below belongs to this draw and not to a previous one.
        recorder.Clear();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function returning bool.
        EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
        // 0xFFFFFFFF in dynasetFinal counts as no output, so a subframe that noted no violation
        // but copied no dynaset also gives false.
        return recorder.violations.empty() && recorder.dynasetFinal != 0xFFFFFFFF;
    }
    CIGrDynamic* Dynamic() {
        return IGrDynamicFromHandle(HandleFrom(m_dynaset));
    }
    // Writes raw bytes that count up from the seed and wrap at 256, and returns a copy to compare
    // with. Fill(4, 7) writes 96 bytes, 7 up to 102. The bytes are not meaningful coordinates, and
    // the box given at unlock is unrelated to them. The count must stay within
    // GR_DYNASET_MAX_VERTICES, as a refused lock returns null.
    std::vector<uint8_t> Fill(uint32_t count, uint8_t seed) {
        auto* bytes = static_cast<uint8_t*>(GrDynasetLockVertices(m_dynaset, count));
        std::vector<uint8_t> written(size_t(count) * 24);
        for (size_t i = 0; i < written.size(); ++i)
            written[i] = uint8_t(seed + i);
        std::memcpy(bytes, written.data(), written.size());
        GrDynasetUnlockVertices(m_dynaset, {-1, -1, -1}, {1, 1, 1});
        return written;
    }

    // Being a member, the recorder exists before SetUp creates the device and outlives TearDown,
    // so both creation and shutdown run with it in place.
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
    uint32_t m_context = 0;
    CDynasetIdObject* m_model = nullptr;
    CGrFrustum* m_frustum = nullptr;
    HGrDynaset m_dynaset = nullptr;
};

TEST_F(GrDynasetTest, DrawCopiesWhatWasWrittenInItsOwnFormat) {
    std::vector<uint8_t> written = Fill(4, 7);
    uint16_t* indices = GrDynasetLockIndices(m_dynaset, 6);
    // Two triangles sharing the edge between vertices 1 and 2; six 16-bit indices make the 12
    // bytes copied next.
    const std::vector<uint16_t> quad = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, quad.data(), 12);
    GrDynasetUnlockIndices(m_dynaset);

    ASSERT_TRUE(Draw());
    EXPECT_EQ(recorder.calls.back(),
              "Dynaset(" + std::to_string(Dynamic()->m_id) + ") 4 vertices 6 indices");
    EXPECT_EQ(recorder.dynasetVertices, written);
    EXPECT_EQ(recorder.dynasetIndices, quad);
    EXPECT_EQ(recorder.dynasetFinal, 0u);  // placed by the model's matrices
    EXPECT_EQ(Dynamic()->GetVertexFvf(), FVF);

    // A rewrite of the same size reuses the storage; indices set by copy,
    // and count 0 leaves none.
    void* before = GrDynasetLockVertices(m_dynaset, 4);
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(GrDynasetLockVertices(m_dynaset, 4), before);
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {1, 1, 1});
    const uint16_t three[3] = {3, 2, 1};
    GrDynasetSetIndices(m_dynaset, three, 3);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(recorder.dynasetIndices, (std::vector<uint16_t>{3, 2, 1}));
    GrDynasetSetIndices(m_dynaset, nullptr, 0);
    ASSERT_TRUE(Draw());
    EXPECT_TRUE(recorder.dynasetIndices.empty());
    EXPECT_EQ(Dynamic()->GetIndexCount(), 0u);

    // No vertices: an empty buffer.
    GrDynasetLockVertices(m_dynaset, 0);
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(Draw());
    EXPECT_TRUE(recorder.dynasetVertices.empty());
}

TEST_F(GrDynasetTest, IndicesBeyondTheVerticesGoOutAsEmptyTriangles) {
    Fill(4, 1);
    const uint16_t indices[7] = {0, 1, 2, 1, 3, 2, 3};
    GrDynasetSetIndices(m_dynaset, indices, 7);
    Fill(3, 2);  // vertex 3 is gone; the indices were not rewritten
    CLogCapture log;
    ASSERT_TRUE(Draw());
    // With three vertices left, triangle (0, 1, 2) passes unchanged and (1, 3, 2) becomes (0, 0,
    // 0) because it names vertex 3. The seventh index forms an incomplete triangle, yet it is
    // zeroed as well and counted, hence the 2 in the log line.
    EXPECT_EQ(recorder.dynasetIndices, (std::vector<uint16_t>{0, 1, 2, 0, 0, 0, 0}));
    std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"2 triangles name vertices beyond its 3"), std::u16string::npos);
}

TEST_F(GrDynasetTest, MoreVerticesThanSixteenBitIndicesReachAreRefused) {
    CLogCapture log;
    EXPECT_EQ(GrDynasetLockVertices(m_dynaset, GR_DYNASET_MAX_VERTICES + 1), nullptr);
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {1, 1, 1});  // the lock stays balanced
    // A refused lock leaves the set empty but usable: it still draws, and a later lock of exactly
    // the maximum succeeds.
    EXPECT_EQ(Dynamic()->GetVertexCount(), 0u);
    ASSERT_EQ(log.DrainText().size(), 1u);
    ASSERT_TRUE(Draw());
    EXPECT_TRUE(recorder.dynasetVertices.empty());

    EXPECT_NE(GrDynasetLockVertices(m_dynaset, GR_DYNASET_MAX_VERTICES), nullptr);
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(Dynamic()->GetVertexCount(), GR_DYNASET_MAX_VERTICES);
}

TEST_F(GrDynasetTest, BoundFromBoxOnlyForFiniteBoxesWithinLimit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        const char* name;
        Coord3f min, max;
        bool kept;
    };
    // The limit of 1e6 is inclusive. NaN compares false with everything, so a plain "beyond the
    // limit" test would let it through, and a minimum of plus infinity is not below the lower
    // limit, so each corner has to be checked in both directions.
    const Case cases[] = {
        {"unit box", {-1, -2, -3}, {1, 2, 3}, true},
        {"at the limit", {-1e6f, 0, 0}, {1e6f, 1, 1}, true},
        {"minimum below", {-1.5e6f, 0, 0}, {1, 1, 1}, false},
        {"maximum above", {0, 0, 0}, {1, 1, 2e6f}, false},
        {"NaN minimum", {nan, 0, 0}, {1, 1, 1}, false},
        {"NaN maximum", {0, 0, 0}, {1, nan, 1}, false},
        {"infinite", {-inf, 0, 0}, {1, 1, 1}, false},
        {"infinite minimum above", {inf, 0, 0}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDynasetLockVertices(m_dynaset, 1);
        // A good box first gives the set a non-empty bound, so a rejected box must be seen to
        // clear it. Without this step an empty bound could simply be left over from the case
        // before.
        GrDynasetUnlockVertices(m_dynaset, {-5, -5, -5}, {5, 5, 5});
        EXPECT_GT(Dynamic()->m_bound.m_sphereRadius, 0.0f);
        GrDynasetLockVertices(m_dynaset, 1);
        GrDynasetUnlockVertices(m_dynaset, c.min, c.max);
        const GrBound& b = Dynamic()->m_bound;
        GrBound expected;
        if (c.kept)
            GrBoundFromBox(&expected, c.min, c.max);
        else
            GrBoundSetEmpty(&expected);
        // The comparison covers every byte of the bound, so a kept box must give exactly the bits
        // of GrBoundFromBox, not merely close values.
        EXPECT_EQ(std::memcmp(&b, &expected, sizeof(b)), 0);
    }
    GrDynamicResetBound(Dynamic());
    EXPECT_EQ(Dynamic()->m_bound.m_sphereRadius, 0.0f);
}

TEST_F(GrDynasetTest, GeneralConstructionOfDynamicGeometry) {
    const uint32_t blends[3] = {1, 4, 2};
    const uint32_t transforms[4] = {5, 0, 9, 2};
    auto* dynamic = new CTestDynamic(3, blends, 4, transforms);
    dynamic->AddRef();
    uint32_t groups, indexCount;
    const uint32_t *counts, *indices;
    dynamic->GetGroupTransforms(&groups, &counts, &indexCount, &indices);
    EXPECT_EQ(groups, 3u);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 3), (std::vector<uint32_t>{1, 4, 2}));
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + indexCount),
              (std::vector<uint32_t>{5, 0, 9, 2}));
    // The count reaches the highest index named, 9 + 1 = 10, and is not the number of indices,
    // which is 4.
    EXPECT_EQ(dynamic->m_matrixCount, 10u);
    dynamic->Release();

    // No group count, no lists: one group of one transform, index 0; with two
    // indices for three groups the third is 0.
    dynamic = new CTestDynamic(0, nullptr, 0, nullptr);
    dynamic->AddRef();
    dynamic->GetGroupTransforms(&groups, &counts, &indexCount, &indices);
    EXPECT_EQ(groups, 1u);
    EXPECT_EQ(indexCount, 1u);
    EXPECT_EQ(dynamic->m_matrixCount, 1u);
    dynamic->Release();
    // The first group is valid and the second blends no transforms, so it is the check on each
    // group's count that must fire.
    const uint32_t zeroBlend[2] = {1, 0};
    EXPECT_DEATH(new CTestDynamic(2, zeroBlend, 0, nullptr),
                 Literal("m_groupTransformCount[group]"));
}

TEST_F(GrDynasetTest, LockMisuseAndWrongHandlesAreProgrammingErrors) {
    GrDynasetLockVertices(m_dynaset, 1);
    // The death statement runs in a child process, so the failed second lock leaves this process's
    // set as it was: still locked once, and needing the single unlock that follows.
    EXPECT_DEATH(GrDynasetLockVertices(m_dynaset, 1), Literal("!m_verticesLocked"));
    GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {0, 0, 0});
    EXPECT_DEATH(GrDynasetUnlockVertices(m_dynaset, {0, 0, 0}, {0, 0, 0}),
                 Literal("m_verticesLocked"));
    EXPECT_DEATH(GrDynasetUnlockIndices(m_dynaset), Literal("m_indicesLocked"));
    GrDynasetLockIndices(m_dynaset, 3);
    EXPECT_DEATH(GrDynasetLockIndices(m_dynaset, 3), Literal("!m_indicesLocked"));
    GrDynasetUnlockIndices(m_dynaset);

    // The handle carries the geometry tag but its object has another id type, so the expected
    // failure is the type check. HandleAs is needed to get the foreign handle past the compiler.
    HHandle other = HandleCreate(new CDynasetIdObject(DDI_ID_GEOSET), "HTest", GR_GEOMETRY_TAG);
    EXPECT_DEATH(GrDynasetLockVertices(HandleAs<HGrDynaset>(other), 1),
                 Literal("ptr->m_type == type"));
    HandleClose(other);
    // The back end must ask for exactly what the set holds.
    Fill(2, 0);
    // Room for three vertices of 24 bytes, matching the count requested below, while Fill left
    // only two in the set. The buffers fit the request, so the disagreement in vertex count is
    // what must stop the copy.
    std::vector<uint8_t> out(72);
    std::vector<uint16_t> indices(3);
    uint32_t final;
    EXPECT_DEATH(
        IGrDeviceCallbacks().DynasetCopy(3, out.data(), FVF, 3, indices.data(), Dynamic()->m_id,
                                         m_frustum->m_id, nullptr, &final, 0),
        Literal("vertexCount == m_vertexCount"));
}

}  // namespace
