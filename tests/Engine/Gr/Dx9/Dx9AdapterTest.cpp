// Adapter records: capability words, video memory, multisampling and the
// enumeration commands.
#include "Engine/Gr/Dx9/Dx9Adapter.h"

#include "Base/Os/SysInfo.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

namespace {

using Dx9AdapterTest = CDx9Test;

TEST_F(Dx9AdapterTest, CapabilityWordsFollowTheCaps) {
    // These bits are required in each case below, whatever the edit does to the adapter.
    const uint32_t base = DX9_CAPS_HAL | DX9_CAPS_HW_RASTER | DX9_CAPS_ALWAYS;
    struct Case {
        const char* name;
        void (*edit)(CDx9FakeAdapter&);
        // `mask` selects the capability bits a case is about, so bits outside it and outside
        // `base` may change without breaking the row. A mask of 0 leaves only vsConstants to
        // check.
        uint32_t mask, expected, vsConstants;
    };
    const Case cases[] = {
        {"ps 2.0, vs 1.1",
         [](CDx9FakeAdapter& a) { a.caps.VertexShaderVersion = D3DVS_VERSION(1, 1); }, 0x3FFC000,
         0x3038000 | DX9_CAPS_ANY_TEXTURE_SIZE, 256},
        {"vertex shaders need pixel shaders",
         [](CDx9FakeAdapter& a) { a.caps.PixelShaderVersion = 0; }, 0x3FF8000, 0, 0},
        {"constant budget clamped up", [](CDx9FakeAdapter& a) { a.caps.MaxVertexShaderConst = 20; },
         0, 0, 96},
        {"anisotropy 8",
         [](CDx9FakeAdapter& a) {
             // The filter capability and the maximum are set together. With a maximum of 8, two of
             // the three bits under mask 0xE are expected.
             a.caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC;
             a.caps.MaxAnisotropy = 8;
         },
         0xE, 0x6, 256},
        {"no anisotropy on ATI family 13",
         [](CDx9FakeAdapter& a) {
             // The caps offer even more anisotropy than in the row before, yet no bit is expected:
             // the adapter's ids overrule what its caps claim.
             a.SetIds(0x1002, 0x4237, 6, 14, 10, 7000);
             a.caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC;
             a.caps.MaxAnisotropy = 16;
         },
         0xE, 0, 256},
        {"gamma, cube mipmaps, trilinear, power-of-two textures",
         [](CDx9FakeAdapter& a) {
             // Plain assignment, so the other bits of both words are cleared as well; the expected
             // value depends on those missing capabilities too.
             a.caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
             a.caps.TextureCaps = D3DPTEXTURECAPS_POW2;
         },
         0x4031, 0x31, 256},
        {"software vertex shaders on Intel family 30",
         [](CDx9FakeAdapter& a) {
             a.SetIds(0x8086, 0x2582, 6, 14, 10, 4000);
             // Hardware transform is removed and the vertex shader version set to 0, and still 256
             // constants are expected, because vertex shaders run in software on this adapter.
             a.caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
             a.caps.VertexShaderVersion = 0;
         },
         0x3000100, 0x3000100, 256},
        {"no pixel shader 1.1 and no vertex shaders on old systems",
         [](CDx9FakeAdapter&) { Dx9CompatSetOsCode(1); }, 0x3008000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh adapter for each case, edited before Adapter() is called, so that edits don't
        // add up and the record is built from the edited caps.
        fake.adapters = {CDx9FakeAdapter()};
        c.edit(fake.adapters[0]);
        const Dx9AdapterRecord& record = Adapter();
        EXPECT_EQ(record.caps & base, base);
        EXPECT_EQ(record.caps & c.mask, c.expected);
        EXPECT_EQ(record.vsConstants, c.vsConstants);
        // The fixed budget does not follow the clamped one: it is 128 whether vsConstants is 256
        // or 96, and 0 only when there are no vertex shaders.
        EXPECT_EQ(record.vsConstantsFixed, c.vsConstants ? 128u : 0u);
        // The records last as long as the binding. Without the shutdown the next case would see
        // the record of this one; the OS code is global as well and has to go back to 0 after the
        // last row changes it.
        Dx9BindShutdown();
        Dx9CompatSetOsCode(0);
    }
    // Adapters without readable caps or hardware rasterisation get no record.
    fake.adapters.resize(3);
    fake.adapters[0].capsFail = true;
    fake.adapters[1].caps.DevCaps = 0;
    fake.adapters[2].SetIds(0x10DE, 0x0020, 6, 14, 10, 9000);
    const Dx9AdapterRecord& only = Adapter(0);
    // Refused adapters leave no gap: the third adapter becomes record 0 but keeps its Direct3D
    // ordinal 2. An index into the records is therefore not an ordinal, and index 1 has no record.
    EXPECT_EQ(only.ordinal, 2u);
    EXPECT_EQ(Enumerate(1, nullptr), DDI_RESULT_NO_CONTEXT);
}

TEST_F(Dx9AdapterTest, VideoMemoryFromDxgiThenDirectDrawThenTheDefault) {
    struct Case {
        const char* name;
        void (*edit)(CDx9Fake&);
        uint32_t expected;
    };
    // The sources are tried in turn, and sums and large values are clamped. The first row adds 64
    // MB shared to the fake's 256 MB dedicated and expects 320 MB. Override rows set only the ids,
    // and the memory the fake reports is then ignored.
    const Case cases[] = {
        {"dedicated and shared", [](CDx9Fake& f) { f.adapters[0].dxgiShared = 64u << 20; },
         320u << 20},
        {"4 GB clamps", [](CDx9Fake& f) { f.adapters[0].dxgiDedicated = 4ull << 30; },
         DX9_VIDMEM_MAX},
        {"wrapping sum clamps",
         [](CDx9Fake& f) {
             // In 64 bits this sum wraps round to 1, so clamping only the result would report
             // almost no memory.
             f.adapters[0].dxgiDedicated = ~uint64_t(0);
             f.adapters[0].dxgiShared = 2;
         },
         DX9_VIDMEM_MAX},
        {"DirectDraw without DXGI",
         [](CDx9Fake& f) {
             f.faults.noDxgi = true;
             f.adapters[0].ddrawTotal = 96u << 20;
         },
         96u << 20},
        {"DirectDraw when DXGI answers 0",
         [](CDx9Fake& f) {
             f.adapters[0].dxgiDedicated = 0;
             f.adapters[0].ddrawTotal = 0xF0000000;
         },
         DX9_VIDMEM_MAX},
        {"no DXGI, no DirectDraw",
         [](CDx9Fake& f) {
             f.faults.noDxgi = true;
             f.faults.noDdraw = true;
         },
         DX9_VIDMEM_DEFAULT},
        {"16 MB override", [](CDx9Fake& f) { f.adapters[0].SetIds(0x8086, 0x7800, 1, 0, 0, 0); },
         0x1000000},
        {"64 MB override", [](CDx9Fake& f) { f.adapters[0].SetIds(0x8086, 0x2772, 1, 0, 0, 0); },
         0x4000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are reset along with the adapters, so a case that takes DXGI away doesn't affect
        // the next.
        fake.faults = CDx9FakeFaults();
        fake.faults.noRuntime = false;
        fake.adapters = {CDx9FakeAdapter()};
        c.edit(fake);
        EXPECT_EQ(Adapter().videoMemory, c.expected);
        Dx9BindShutdown();
        // The DXGI and DirectDraw objects used for the query must be gone once the binding is shut
        // down, on the fallback paths too.
        EXPECT_EQ(fake.liveObjects, 0u);
    }
    // The first adapter is announced to the crash report.
    fake.faults = CDx9FakeFaults();
    fake.faults.noRuntime = false;
    fake.adapters = {CDx9FakeAdapter()};
    // Called for its side effect: building the records passes the adapter's data to the system
    // information read below.
    Adapter();
    OsSysInfo info{};
    OsGetSysInfoQuick(&info);
    EXPECT_STREQ(info.adapterDriverVersion, "6.14.10.9000");
    // Puts back an empty adapter, since this information is global and would otherwise be visible
    // to later tests.
    OsSysInfoSetVideoAdapter(OsVideoAdapter{});
}

TEST_F(Dx9AdapterTest, MultisampleLevelsAndQualityTables) {
    struct Case {
        const char* name;
        uint32_t vendor;
        std::vector<uint32_t> counts;
        uint32_t levels;
        uint32_t flags, byQuality, quality2, quality4;
    };
    // Without maskable counts 2 and 4, the quality levels of the non-maskable type stand in for
    // sample counts. Two NVIDIA levels give table entries 1 for two samples and 2 for four; a
    // single level of another vendor gives 0 and 1.
    const Case cases[] = {
        {"maskable 2, 4, 8", 0x5648, {2, 4, 8}, 0, 0x3400, 0, 0, 0},
        {"NVIDIA non-maskable, 2 levels", 0x10de, {}, 2, 0x1C00, 1, 1, 2},
        {"other non-maskable, 1 level", 0x5648, {}, 1, 0x1400, 1, 0, 1},
        {"other non-maskable, 0 levels: none", 0x5648, {}, 0, 0, 0, 0, 0},
        {"8 only still probes non-maskable", 0x5648, {8}, 1, 0x3400, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.adapters = {CDx9FakeAdapter()};
        fake.adapters[0].SetIds(c.vendor, 0x7777, 9, 0, 0, 0);
        fake.adapters[0].sampleCounts = c.counts;
        fake.adapters[0].nonMaskableLevels = c.levels;
        const Dx9AdapterRecord& record = Adapter();
        EXPECT_EQ(record.caps & 0x3C00, c.flags);
        EXPECT_EQ(record.multisampleByQuality, c.byQuality);
        // The table is compared only when levels are chosen by quality; in the other rows the
        // quality columns are just filler.
        if (c.byQuality) {
            EXPECT_EQ(record.qualityTable[2], c.quality2);
            EXPECT_EQ(record.qualityTable[4], c.quality4);
        }
        Dx9BindShutdown();
    }
}

TEST_F(Dx9AdapterTest, EnumerationCommands) {
    std::u16string name;
    uint32_t flags = 0;
    const void* record = nullptr;
    ASSERT_EQ(Enumerate(0, &flags, &record, &name), 0u);
    EXPECT_EQ(name, u"Fake Direct3D 9 adapter");
    // The enumeration hands out the address of the adapter record itself, and its flags are that
    // record's capability word.
    EXPECT_EQ(flags, static_cast<const Dx9AdapterRecord*>(record)->caps);
    EXPECT_EQ(Enumerate(1, &flags), DDI_RESULT_NO_CONTEXT);

    // Sends one mode query to context 0, as no context is needed for enumeration. `out` receives
    // width, height, colour bits and refresh rate.
    auto mode = [](uint32_t adapter, uint32_t index, uint32_t out[4]) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdEnumerateMode>(DDI_CMD_ENUMERATE_MODE);
        cmd.adapter = adapter;
        cmd.mode = index;
        DdiAddrSet(cmd.width, &out[0]);
        DdiAddrSet(cmd.height, &out[1]);
        DdiAddrSet(cmd.colorBits, &out[2]);
        DdiAddrSet(cmd.refreshRate, &out[3]);
        return Run(0, buffer);
    };
    uint32_t out[4] = {};
    ASSERT_EQ(mode(0, 1, out), 0u);  // the X8R8G8B8 modes only
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{1920, 1080, 24, 60}));
    // A mode index past the end has its own answer, NOT_AVAILABLE, so a caller looping over modes
    // can tell the end of the list from an unknown adapter.
    EXPECT_EQ(mode(0, 2, out), DDI_RESULT_NOT_AVAILABLE);
    EXPECT_EQ(mode(1, 0, out), DDI_RESULT_NO_CONTEXT);
    // The binding has to be dropped first: a runtime that is already bound would go on answering
    // in spite of the fault.
    Dx9BindShutdown();
    fake.faults.noRuntime = true;
    EXPECT_EQ(mode(0, 0, out), DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(Enumerate(0, &flags), DDI_RESULT_UNAVAILABLE);
}

}  // namespace
