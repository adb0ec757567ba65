// libFuzzer target: serialized material bytes. The reader must stay inside
// the bytes whatever they hold; a layer list it accepts must fold into
// passes for every device stage count without an assertion, within the
// capacity given; and a material made from the bytes must answer its passes
// (or the fallback pair) without reading outside them.
//
// Input: [u8 selector: bits 0-1 texture count (0-2), bits 2-3 transform
// count][material bytes].
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Carries the layer list through the untyped param pointer of LookupLayer. It only borrows the
// list, so the GrMatLayers must outlive the GrStageComplete call.
struct Lookup {
    const GrMatLayers* layers;
};

// Callback for GrStageComplete: it gives a layer's texture array and transform. The check comes
// before the reads, so a layer number outside the accepted list stops the run instead of reading a
// stale entry.
void LookupLayer(void* param, uint32_t layer, uint32_t* texArray, uint32_t* texTransform) {
    const auto* lookup = static_cast<Lookup*>(param);
    FUZZ_CHECK(layer < lookup->layers->count);
    *texArray = uint32_t(lookup->layers->texArray[layer]);
    *texTransform = lookup->layers->texTransform[layer];
}

// Folds pass after pass until GrStageFold reports the last one, refuses, or 64 passes are done.
// The capacity must not exceed the 16 entries of stages; the caller's largest is 9.
void FoldAll(const GrMatLayers& layers, uint32_t capacity) {
    uint32_t counts[64] = {};
    DdiStageDef stages[16];
    bool last = false;
    for (uint32_t pass = 0; pass < 64 && !last; ++pass) {
        // In and out: the capacity goes in and the number of stages used comes back. The array
        // stays alive across passes, so each fold also sees the counts of the earlier ones.
        counts[pass] = capacity;
        if (!GrStageFold(layers.count, layers.op, layers.flags, pass, counts, stages, &last))
            return;
        FUZZ_CHECK(counts[pass] >= 1 && counts[pass] <= capacity);
        Lookup lookup{&layers};
        GrStageComplete(stages, counts[pass], LookupLayer, &lookup);
    }
}

// Both textures are made on the first call and reused for every later input, so callers must not
// close them. The index must be 0 or 1.
HGrTexture Texture(uint32_t i) {
    static HGrTexture s_textures[2] = {
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, 0),
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {8, 8}, 0, 0),
    };
    return s_textures[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    uint8_t selector = in.U8();
    std::vector<uint8_t> file = in.Block(size);
    const uint8_t* bytes = file.data();
    uint64_t bytesSize = file.size();

    // The results of these two calls are ignored on purpose: each reader must cope by itself with
    // bytes another has refused.
    GrMatFileCheckHead(bytes, bytesSize);
    GrMatHeader header;
    GrMatFileReadHeader(bytes, bytesSize, &header);
    GrMatLayers layers;
    // A zero return means the layers were read, so the checks run on success.
    if (!GrMatFileReadLayers(bytes, bytesSize, &layers)) {
        FUZZ_CHECK(layers.count >= 1 && layers.count <= GR_MATFILE_MAX_LAYERS);
        for (uint32_t capacity : {2u, 3u, 5u, 9u})
            FoldAll(layers, capacity);
    }
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t kind = 0; kind < 2; ++kind) {
            const char* text = nullptr;
            uint32_t chars = 0;
            if (GrMatFileFindProgram(bytes, bytesSize, pass, kind, &text, &chars)) {
                // The program text is a view into the file bytes, not a copy, so its whole range
                // must lie within them.
                auto* start = reinterpret_cast<const uint8_t*>(text);
                FUZZ_CHECK(start >= bytes && start + chars <= bytes + bytesSize);
            }
        }
    }

    if (!file.empty()) {
        uint32_t textureCount = selector & 3;
        // Two bits can say 3 but only two textures exist. Selector 0x0f gives 3, cut to 2
        // textures, and 3 transforms, which the table below can hold.
        if (textureCount > 2)
            textureCount = 2;
        uint32_t transformCount = (selector >> 2) & 3;
        HGrTexture textures[2] = {Texture(0), Texture(1)};
        const uint32_t transforms[3] = {0, 1, 2};
        HGrMaterial material = GrMaterialCreateFromMemory(
            uint32_t(file.size()), bytes, textureCount, textures, transformCount, transforms, 0);
        GrMaterialIsReady(material);
        uint32_t id = GrMaterialGetShaderId(material);
        DdiCallbacks& callbacks = IGrDeviceCallbacks();
        uint32_t counts[16] = {};
        DdiStageDef stages[8];
        uint32_t flags = 0, flipMask = 0, last = 0;
        for (uint32_t pass = 0; pass < 16 && !last; ++pass) {
            counts[pass] = 8;
            callbacks.ShaderGetPass(id, pass, counts, stages, &flags, &flipMask, &last);
            FUZZ_CHECK(counts[pass] >= 1 && counts[pass] <= 8);
            // With no textures given, every stage must therefore name GR_STAGE_NONE.
            for (uint32_t i = 0; i < counts[pass]; ++i)
                FUZZ_CHECK(stages[i].textureSlot == GR_STAGE_NONE ||
                           stages[i].textureSlot < textureCount);
        }
        HandleClose(HandleFrom(material));
    }
    FuzzUtil::DrainLog();
    return 0;
}
