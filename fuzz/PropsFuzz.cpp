// libFuzzer target: props chunks imported at the bloat stage, or bloated
// from the strip stage with fake model collision data and the result
// imported with its path data. A bloat that succeeds imports (its records
// are finite, scaled within range and name existing props), bloating the
// same chunk twice gives the same bytes, and an imported Props holds the
// import's promises: keys, chains and textures name props below the count,
// footprints lie in the point store, scales are within (0, 10000).
//
// Input: a mode byte (bit 0: the rest is a strip chunk to bloat), then the
// chunk. The name list has three names; a.mdl has an outline with chains
// and portals, b.mdl a plain square, the third is a texture.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const MapParams kPropsFuzzParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};
const char16_t* const kPropsFuzzNames = u"a.mdl\0b.mdl\0c.dds\0";

void PropsFuzzCheck(const IProps* props) {
    const uint32_t count = PropsGetCount(props);
    for (uint32_t i = 0; i < count; ++i) {
        const IProps::Prop* p = props->propArray[i];
        FUZZ_CHECK(p && p->index == i);
        FUZZ_CHECK(p->scale > 0.0f && p->scale < PROPS_SCALE_MAX);
        FUZZ_CHECK(std::isfinite(p->radius) && p->radius >= 0.0f);
        FUZZ_CHECK(uint64_t(p->pointStart) + p->pointCount <= props->points.Vertices().Count());
        if (p->key)
            FUZZ_CHECK(p->key->prop == i);
    }
    for (uint32_t k = 0; k < props->keyCount; ++k)
        FUZZ_CHECK(props->keyRecords[k].prop < count);
    uint32_t chains = 0;
    const uint16_t* chainProps = PropsGetChainProps(props, &chains);
    for (uint32_t c = 0; c < chains; ++c)
        FUZZ_CHECK(chainProps[c] < count);
    FUZZ_CHECK(PropsGetModel(props, count) == nullptr);
    FUZZ_CHECK(PropsGetModelName(props, count) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CModelFake* models = [] {
        auto* fake = new CModelFake;
        CModelFake::File a;
        a.hasCollision = true;
        a.shapes = {{0, 40.0f, 0, 0}};
        a.outline = {{0, 0, 0, 0, -20, -20, 0}, {0, 0, 0, 0, 0, -20.5f, 0},
                     {0, 1, 0, 0, 20, -20, 0},  {1, 1, 1, 2, 20, 20, 0},
                     {1, 2, 0, 0, -20, 20, 0},  {2, 0, 2, 1, -5, 0, 1},
                     {2, 0, 0, 0, 5, 0, 1},     {0, 2, 1, 0, 5, 5, 0}};
        fake->AddFile(u"a.mdl", a);
        CModelFake::File b;
        b.hasCollision = true;
        b.outline = {{0, 1, 0, 0, -1, -1, 0},
                     {0, 1, 0, 0, 1, -1, 0},
                     {0, 1, 0, 0, 1, 1, 0},
                     {0, 3, 0, 0, -1, 1, 0}};
        fake->AddFile(u"b.mdl", b);
        return fake;
    }();
    (void)models;
    FuzzUtil::CInput in(data, size);
    const uint8_t mode = in.U8();
    std::vector<uint8_t> chunk = in.Rest();
    if (mode & 1) {
        TArray<uint8_t> once;
        TArray<uint8_t> twice;
        const bool ok =
            PropsBloat(uint32_t(chunk.size()), chunk.data(), kPropsFuzzNames, nullptr, &once);
        FUZZ_CHECK(ok == PropsBloat(uint32_t(chunk.size()), chunk.data(), kPropsFuzzNames, nullptr,
                                    &twice));
        FUZZ_CHECK(once.Count() == twice.Count() &&
                   (!once.Count() || !std::memcmp(once.Ptr(), twice.Ptr(), once.Count())));
        FUZZ_CHECK(ok || !once.Count());
        if (ok) {
            IProps* props =
                PropsImport(kPropsFuzzParams, once.Count(), once.Ptr(), kPropsFuzzNames, true);
            FUZZ_CHECK(props);
            PropsFuzzCheck(props);
            PropsDestroy(props);
        }
    } else if (IProps* props = PropsImport(kPropsFuzzParams, uint32_t(chunk.size()), chunk.data(),
                                           kPropsFuzzNames, (mode & 2) != 0)) {
        PropsFuzzCheck(props);
        PropsDestroy(props);
    }
    FuzzUtil::DrainLog();
    return 0;
}
