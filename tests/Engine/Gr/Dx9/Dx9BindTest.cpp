// The runtime binding, the result check and the vertex formats.
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include "Engine/Gr/GrFvf.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

TEST(Dx9FvfTest, CodesOfTheCoreFormats) {
    struct Case {
        uint32_t grFvf, code;
    };
    // Texture sets start at bit 0x100, and the code carries their number from bit 8 upward. For
    // 0x300 the highest set is the second, giving 0x200; for 0x8000 it is the eighth, giving 0x800
    // although the seven below are absent.
    const Case cases[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, 0x8006},
        {GR_FVF_POSITION, 0x2},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | 0x100, 0x152},
        {GR_FVF_POSITION | 0x300, 0x202},
        {GR_FVF_POSITION | 0x8000, 0x802},  // the highest set counts the sets
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | 0x300, 0x8216},
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TANGENT_FRAME | 0x300, 0x48206},
        {GR_FVF_POSITION | GR_FVF_TANGENT | GR_FVF_BITANGENT, 0x30002},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9FvfFromGrFvf(c.grFvf), c.code) << std::hex << c.grFvf;
    // The three refused combinations: no position, a bit with no meaning assigned, and a normal
    // together with a tangent frame.
    EXPECT_DEATH(Dx9FvfFromGrFvf(GR_FVF_GROUP), "currFlag");
    EXPECT_DEATH(Dx9FvfFromGrFvf(GR_FVF_POSITION | GR_FVF_UNASSIGNED), "currFlag");
    EXPECT_DEATH(Dx9FvfFromGrFvf(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME),
                 "GR_FVF_TANGENT_FRAME|grFvf & \\(GR_FVF_NORMAL");
}

using Dx9BindTest = CDx9Test;

// {offset, usage, type, usage index} of each row.
std::vector<std::vector<uint32_t>> Rows(const std::vector<D3DVERTEXELEMENT9>& elements) {
    std::vector<std::vector<uint32_t>> rows;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // Also proves that the captured list has no end marker, whose stream number is 0xFF.
        EXPECT_EQ(e.Stream, 0);
        rows.push_back({e.Offset, e.Usage, e.Type, e.UsageIndex});
    }
    return rows;
}

TEST_F(Dx9BindTest, DeclarationsAreMadeOnceAndPlainCodesUseSetFvf) {
    ASSERT_EQ(Open(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    // A code that Direct3D's own FVF bits can express goes to SetFVF, and no declaration is made.
    Dx9FvfSet(context, 0x8216);
    EXPECT_EQ(fake.fvfSet, 0x8216u);
    EXPECT_TRUE(fake.declarations.empty());

    Dx9FvfSet(context, 0x48206);  // grouped, packed frame, two sets
    ASSERT_EQ(fake.declarations.size(), 1u);
    const uint32_t P = D3DDECLUSAGE_POSITION, B = D3DDECLUSAGE_BLENDINDICES,
                   N = D3DDECLUSAGE_NORMAL, T = D3DDECLUSAGE_TANGENT, BN = D3DDECLUSAGE_BINORMAL,
                   TC = D3DDECLUSAGE_TEXCOORD, F3 = D3DDECLTYPE_FLOAT3, F2 = D3DDECLTYPE_FLOAT2,
                   C = D3DDECLTYPE_D3DCOLOR;
    // Offsets add up from the element sizes: 12 bytes of position, 4 for each of the four packed
    // colours, 8 for each texture set. That gives 12, 16, 20, 24, 28 and 36.
    EXPECT_EQ(Rows(fake.declarations[0]), (std::vector<std::vector<uint32_t>>{{0, P, F3, 0},
                                                                              {12, B, C, 0},
                                                                              {16, N, C, 0},
                                                                              {20, T, C, 0},
                                                                              {24, BN, C, 0},
                                                                              {28, TC, F2, 0},
                                                                              {36, TC, F2, 1}}));
    Dx9FvfSet(context, 0x40202);  // the same without the group
    ASSERT_EQ(fake.declarations.size(), 2u);
    // Without the blend indices each later element moves down by 4 bytes, which is why this code
    // needs its own declaration.
    EXPECT_EQ(Rows(fake.declarations[1]), (std::vector<std::vector<uint32_t>>{{0, P, F3, 0},
                                                                              {12, N, C, 0},
                                                                              {16, T, C, 0},
                                                                              {20, BN, C, 0},
                                                                              {24, TC, F2, 0},
                                                                              {32, TC, F2, 1}}));
    Dx9FvfSet(context, 0x48206);  // from the cache
    EXPECT_EQ(fake.declarations.size(), 2u);
    EXPECT_EQ(fake.declarationSet, 0);

    // A declaration the device refuses leaves the one in force.
    fake.FailCall("CreateVertexDeclaration", 1, D3DERR_INVALIDCALL);
    Dx9FvfSet(context, 0x30002);
    EXPECT_EQ(fake.declarationSet, 0);
    // The three calls are 0x48206, 0x40202 and 0x48206 again from the cache. The refused code adds
    // none, as there is nothing to set.
    EXPECT_EQ(fake.calls["SetVertexDeclaration"], 3u);
    EXPECT_DEATH(
        {
            fake.FailCall("SetFVF", 1, D3DERR_INVALIDCALL);
            Dx9FvfSet(context, 0x2);
        },
        "!FAILED\\(result\\), result = 0x8876086c");
}

TEST_F(Dx9BindTest, BindingIsCountedAndRetriedAfterAFailure) {
    // A failed initialisation is tried again on the next request.
    fake.faults.noCreate9 = true;
    EXPECT_EQ(Dx9BindAddRef(), 0u);
    EXPECT_EQ(Dx9BindGetDirect3D(), nullptr);
    fake.faults.noCreate9 = false;
    EXPECT_EQ(Dx9BindAddRef(), 1u);
    // One failed attempt from AddRef, one from GetDirect3D, then the successful one. The AddRef
    // after that finds the runtime bound and doesn't create it again.
    EXPECT_EQ(fake.calls["Direct3DCreate9"], 3u);
    EXPECT_EQ(Dx9BindAddRef(), 1u);
    EXPECT_EQ(fake.calls["Direct3DCreate9"], 3u);
    EXPECT_NE(Dx9BindGetDxgiFactory(), nullptr);
    // Three releases are needed although only two AddRefs succeeded: the one that answered 0 took
    // a reference too, so a caller has to release in either case. GetDirect3D takes none. A fourth
    // release trips the assertion.
    Dx9BindRelease();
    Dx9BindRelease();
    EXPECT_GT(fake.liveObjects, 0u);  // one reference left
    Dx9BindRelease();
    EXPECT_EQ(fake.liveObjects, 0u);
    EXPECT_DEATH(Dx9BindRelease(), "m_refCount");

    // A failed DXGI factory is not asked again while the binding stands.
    fake.faults.dxgiFactoryFails = true;
    fake.faults.noCreate9 = true;
    EXPECT_EQ(Dx9BindAddRef(), 0u);
    fake.faults.noCreate9 = false;
    // The failed AddRef above still holds its reference, so this request only has to complete the
    // initialisation, and one release at the end is enough.
    EXPECT_NE(Dx9BindGetDirect3D(), nullptr);
    EXPECT_EQ(Dx9BindGetDxgiFactory(), nullptr);
    EXPECT_NE(Dx9BindGetDirect3D(), nullptr);
    EXPECT_EQ(fake.calls["CreateDXGIFactory"], 2u);  // once per successful creation
    Dx9BindRelease();
    EXPECT_EQ(fake.liveObjects, 0u);
}

TEST_F(Dx9BindTest, ExceptionInsideTheRuntimeIsLoggedAndAnsweredUnavailable) {
    // The queue has to exist before the fault is provoked, because the message is read back from
    // it.
    LogQueue* log = LogQueueCreate(0);
    fake.faults.throwInCreate9 = true;
    EXPECT_EQ(Dx9BindGetDirect3D(), nullptr);
    EXPECT_EQ(Enumerate(0, nullptr), DDI_RESULT_UNAVAILABLE);
    unsigned severity;
    const char16_t* text = LogQueueRead(log, &severity);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Direct3D9 initialization exception caught");
    EXPECT_EQ(severity, unsigned(LOG_ERROR));
    LogQueueFree(log);

    // The next request starts afresh.
    fake.faults.throwInCreate9 = false;
    EXPECT_EQ(Enumerate(0, nullptr), 0u);

    // An exception from CreateDevice is a refusal: the device stays lost.
    fake.faults.throwInCreateDevice = true;
    // Creating the context succeeds even so. The refusal shows only in Validate's answer and in
    // the context, which has a null device and is marked lost.
    EXPECT_EQ(Create(0), 0u);
    EXPECT_EQ(Validate(0, GR_PENDING_ALL), 1u);
    EXPECT_EQ(Dx9DdiContext(0)->d3dDevice, nullptr);
    EXPECT_EQ(Dx9DdiContext(0)->devLost, 1);
}

}  // namespace
