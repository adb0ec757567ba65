// The expanded geometry chunk's reader and the material and texture code
// conversions.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlLoadKeys.h"
#include "Engine/Model/MdlVertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// --- Code conversions ---------------------------------------------------------------------

void ModelConvertMaterialFlags(uint8_t f, uint32_t* wordA, uint32_t* wordB) {
    // Each file bit maps on its own, except that bits 0x2 and 0x4 together add 0x40000. File bits
    // 0x10 and 0x20 move down to 0x4 and 0x8 of wordB. For 0x36, wordA becomes 0xE0000 and wordB
    // becomes 0xE. The readers below add further bits to wordB later, so this result is only a
    // starting value.
    uint32_t a = 0;
    if (f & 0x4)
        a |= 0x80000;
    if (f & 0x2)
        a |= 0x20000;
    if ((f & 0x6) == 0x6)
        a |= 0x40000;
    if (f & 0x1)
        a |= 0x80;
    if (f & 0x8)
        a |= 0x40;
    *wordA = a;
    *wordB = ((uint32_t(f) >> 2) & 0xC) | (f & 0x2);
}

uint32_t ModelConvertTextureFlags(uint32_t fileFlags) {
    // Entry n is the graphics flag of file bit n. File bits from 17 up have no entry and are
    // dropped without an error.
    static constexpr uint32_t TABLE[17] = {0x1,   0x2,    0x8,    0x20,    0x200000, 0x40000,
                                           0x800, 0x80,   0x100,  0x200,   0x400,    0x10,
                                           0x40,  0x4000, 0x8000, 0x20000, 0x80000};
    uint32_t out = 0;
    for (unsigned bit = 0; bit < 17; ++bit)
        if (fileFlags & (1u << bit))
            out |= TABLE[bit];
    // Two flags of a pair set together count as neither. This must run before the step below,
    // which looks at what is left: file flags 0x3 give 0x1 and 0x2, which cancel to 0.
    for (uint32_t pair : {0x1u | 0x2u, 0x8u | 0x20u, 0x10u | 0x40u})
        if ((out & pair) == pair)
            out &= ~pair;
    // The 0x3 group and the 0x78 group only mean something together, so either one is cleared when
    // the other is missing. File flags 0x5 give 0x1 and 0x8, and both stay as 0x9; file flags 0x1
    // alone give 0x1, which is cleared to 0.
    if (!(out & 0x3))
        out &= ~0x7Bu;
    else if (!(out & 0x78))
        out &= ~0x3u;
    return out;
}

uint32_t ModelConvertSortCode(uint8_t code) {
    static constexpr uint32_t TABLE[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    // The top bit is dropped before the lookup, so 0x88 reads as 8 and gives 11. Codes 5 to 7
    // share one result, and so do 8 and 9, so the conversion cannot be reversed.
    code &= 0x7F;
    return code < 11 ? TABLE[code] : 0;
}

uint32_t ModelConvertTexOp(uint32_t code) {
    static constexpr uint32_t TABLE[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return code < 13 ? TABLE[code] : 0;
}

uint32_t ModelConvertBlitId(bool haveBlitSlots, uint8_t code) {
    static constexpr uint32_t TABLE[7] = {6, 0, 1, 2, 3, 4, 5};
    if (!haveBlitSlots)
        return 6;
    uint32_t low = code & 0x1F;
    // The table shifts the codes down by one, with 0 meaning none: 0x01 gives 0 and 0x21 gives
    // 0x20. Bit 0x20 is kept even when the low bits give none, so 0x27 gives 0x26, not plain 6.
    // Bits 0x40 and 0x80 are lost.
    return (low < 7 ? TABLE[low] : 6) | (code & 0x20);
}

namespace {

constexpr uint32_t NO_TRANSFORM = 0xFFFFFFFF;
// Transform indices that parts may name (the graphics core's palette).
constexpr uint32_t MAX_TRANSFORM = GR_GEOSET_MAX_TRANSFORMS - 1;

// Notes a part's transform: none sets geometry flag 0x1 and needs one
// transform; any other must be a palette index. False for one past it.
bool NoteTransform(CModelGeom* g, uint32_t transform) {
    // The marker value is tested first because the range check below would reject it, and because
    // adding 1 to it would wrap to 0.
    if (transform == NO_TRANSFORM) {
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_NO_TRANSFORM;
        g->m_transformCount = std::max(g->m_transformCount, 1u);
        return true;
    }
    if (transform > MAX_TRANSFORM)
        return false;
    // The count is one more than the highest index named so far: parts naming 2, 7 and 4 leave it
    // at 8. It only grows, so the parts can be noted in whatever order the readers meet them.
    g->m_transformCount = std::max(g->m_transformCount, transform + 1);
    return true;
}

void CopyBytes(TArray<uint8_t>* out, const uint8_t* from, uint64_t bytes) {
    // The old contents go first, so a size of zero leaves the array empty. Callers pass sizes they
    // have already taken from a chunk whose length is a uint32_t, which is why the narrowing below
    // loses nothing.
    out->Destroy();
    if (bytes) {
        out->SetCountExact(uint32_t(bytes));
        std::memcpy(out->Ptr(), from, size_t(bytes));
    }
}

// Light animations: a 24-byte head (light id at 0, key counts at 8..20),
// then a times and 3-byte colours, then b, c, d times with 4-byte values.
uint32_t ReadLightAnims(CModelGeom* g, CMdlCursor* c, uint32_t count) {
    const uint8_t* start = c->Pos();
    // Two passes are needed. This one only walks and checks the records, because the chunk bytes
    // are const; the key times are converted afterwards in the record's own copy. The offsets are
    // relative to the first record, so they hold for the copy as well.
    TArray<uint32_t> offsets;
    for (uint32_t i = 0; i < count; ++i) {
        offsets.Add(uint32_t(c->Pos() - start));
        const uint8_t* head = c->Take(24);
        if (!head)
            return MDL_LOAD_LIGHTS;
        // Light ids count from 1, so 0 is as bad as one past the light count. The lights must
        // therefore be stored in the record before this runs.
        uint32_t lightId = MdlGet32(head);
        if (!lightId || lightId > g->m_lights.count)
            return MDL_LOAD_LIGHTS;
        // A key of the first list takes 7 bytes (a 4-byte time and 3 colour bytes), and a key of
        // the other three takes 8. The same sizes step through the copy below and must change
        // together with these.
        for (unsigned k = 0; k < 4; ++k)
            if (!c->TakeArray(MdlGet32(head + 8 + 4 * k), k ? 8 : 7))
                return MDL_LOAD_LIGHTS;
    }
    CopyBytes(&g->m_lightAnims.bytes, start, c->Pos() - start);
    g->m_lightAnims.offsets = static_cast<TArray<uint32_t>&&>(offsets);
    g->m_lightAnims.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = g->m_lightAnims.bytes.Ptr() + g->m_lightAnims.offsets[i];
        uint8_t* at = record + 24;
        // The lists follow each other without padding, each with its times in front. With key
        // counts 2, 1, 0 and 0 they start at bytes 24, 38, 46 and 46 of the record. The step is
        // computed in 64 bits so that it cannot wrap.
        for (unsigned k = 0; k < 4; ++k) {
            uint32_t keys = MdlGet32(record + 8 + 4 * k);
            if (!MdlSecondsToTicksInPlace(at, keys))
                return MDL_LOAD_LIGHTS;
            at += uint64_t(keys) * (k ? 8 : 7);
        }
    }
    return MDL_LOAD_OK;
}

uint32_t ReadLayeredMaterials(CModelGeom* g, CMdlCursor* c, const MdlGeomHeader& h) {
    const uint32_t m = h.layeredMtlCount, t = h.layerCount;
    // The materials are whole 8-byte records, but the layers are stored as columns: all texture
    // flags, then all coordinate sources, and so on. The order of these takes is the file's
    // layout. The blit column exists only when the header has blit slots, and the one failure
    // check below covers all the columns.
    const uint8_t* records = c->TakeArray(m, 8);
    const uint8_t* texFlags = c->TakeArray(t, 2);
    const uint8_t* texArray = c->Take(t);
    const uint8_t* hashes = c->TakeArray(t, 4);
    const uint8_t* ops = c->Take(t);
    const uint8_t* paths = c->Take(t);
    const uint8_t* blits = h.blitSlotCount ? c->Take(t) : nullptr;
    if (c->Failed())
        return MDL_LOAD_MATERIALS;
    uint32_t layerSum = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const uint8_t* r = records + 8 * i;
        MdlLayeredMtl mtl{};
        ModelConvertMaterialFlags(r[0], &mtl.wordA, &mtl.wordB);
        mtl.sortCode = ModelConvertSortCode(r[1]);
        mtl.value = MdlGet32(r + 2);
        mtl.pixelShaderId = r[6];
        mtl.shaderCount = r[7];
        // Layers belong to materials in file order, so the running sum gives each material its
        // first layer. Shader counts 2, 1 and 3 give first layers 0, 2 and 3.
        mtl.firstLayer = layerSum;
        // Pixel shader 8 is the material-file shader, which layered
        // materials cannot name; 0..2 are the ones there are.
        if (mtl.pixelShaderId > 2 || mtl.shaderCount == 0 || mtl.shaderCount >= 16)
            return MDL_LOAD_MATERIALS;
        layerSum += mtl.shaderCount;
        g->m_layeredMtls.Add(mtl);
    }
    // The materials must use up the layers exactly. This also keeps firstLayer plus any layer
    // number of a material inside m_layers, which the last loop of this function relies on.
    if (layerSum != t)
        return MDL_LOAD_MATERIALS;
    for (uint32_t i = 0; i < t; ++i) {
        MdlMtlLayer layer{};
        layer.texFlags = ModelConvertTextureFlags(MdlGet16(texFlags + 2 * i));
        // The byte is signed: -1..-3 name the generated coordinate sources.
        layer.texArray = int8_t(texArray[i]);  // NOLINT(bugprone-signed-char-misuse)
        layer.texTransformHash = MdlGet32(hashes + 4 * i);
        layer.texOp = ModelConvertTexOp(ops[i]);
        layer.texPathIndex = paths[i];
        if (!ModelTexArrayValid(layer.texArray))
            return MDL_LOAD_MATERIALS;
        // The low 7 bits are the path index and bit 0x80 is a separate mark, so 0x83 names path 3.
        // texPathIndex keeps the whole byte, and users must mask it. A layer with flag 0x200000
        // skips the check, so its index must not be followed.
        if (!(layer.texFlags & 0x200000) && (paths[i] & 0x7F) >= g->m_texturePaths.Count())
            return MDL_LOAD_MATERIALS;
        layer.texBlitId = ModelConvertBlitId(blits != nullptr, blits ? blits[i] : 0);
        // Blit id 5 needs mark 0x80 on the path byte; without the mark the layer falls back to 6,
        // none.
        if (layer.texBlitId == 5 && !(paths[i] & 0x80))
            layer.texBlitId = 6;
        if (layer.texArray < 0 && !(layer.texFlags & 0x800)) {
            // Generated coordinates take the projection transform; they
            // cannot also name an animated one.
            if (layer.texTransformHash)
                return MDL_LOAD_MATERIALS;
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        g->m_layers.Add(layer);
    }
    // This waits until m_layers is complete, because the materials are read before their layers.
    // It tests converted flags, so a 0x20 or 0x40 that was cancelled against its partner does not
    // mark the material.
    for (MdlLayeredMtl& mtl : g->m_layeredMtls)
        for (uint32_t k = 0; k < mtl.shaderCount; ++k)
            if (g->m_layers[mtl.firstLayer + k].texFlags & 0x60)
                mtl.wordB |= 0x1;
    return MDL_LOAD_OK;
}

uint32_t ReadBinaryMaterials(CModelGeom* g, CMdlCursor* c, const MdlGeomHeader& h) {
    const uint32_t n = h.binaryMtlCount, x = h.binaryTextureCount;
    const uint32_t constants = h.binaryConstantCount, pairs = h.binaryPairCount;
    if (n == 255 || constants >= 256 || pairs >= 256)
        return MDL_LOAD_MATERIALS;
    const uint8_t* records = c->TakeArray(n, 9);
    const uint8_t* texFlags = c->TakeArray(x, 2);
    const uint8_t* texRefs = c->Take(x);
    const uint8_t* blits = h.blitSlotCount ? c->Take(x) : nullptr;
    const uint8_t* values1 = c->TakeArray(constants, 4);
    const uint8_t* values2 = c->TakeArray(constants, 4);
    if (c->Failed())
        return MDL_LOAD_MATERIALS;
    // The names are zero-terminated strings stored one after another with no total size, so the
    // only way to find the pairs behind them is to walk them. A name whose terminator is not
    // inside the chunk fails the load. Names of 1 and 2 characters take 5 bytes.
    const uint8_t* names = c->Pos();
    for (uint32_t i = 0; i < constants; ++i) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(c->Pos(), 0, c->Left()));
        if (!end)
            return MDL_LOAD_MATERIALS;
        c->Skip(uint64_t(end - c->Pos()) + 1);
    }
    const uint32_t nameBytes = uint32_t(c->Pos() - names);
    const uint8_t* pairs1 = c->TakeArray(pairs, 4);
    const uint8_t* pairs2 = c->TakeArray(pairs, 4);
    if (c->Failed())
        return MDL_LOAD_MATERIALS;
    uint32_t constSum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = records + 9 * i;
        MdlBinaryMtl mtl{};
        ModelConvertMaterialFlags(r[0], &mtl.wordA, &mtl.wordB);
        // Binary materials carry this bit unconditionally, while a layered one gets it only from
        // the flags of its layers.
        mtl.wordB |= 0x1;
        mtl.byte1 = r[1];
        mtl.value = MdlGet32(r + 2);
        mtl.byte6 = r[6];
        // The constants of a material are the half-open range from firstConst to endConst.
        // Constant counts 2, 0 and 1 give 0 to 2, 2 to 2 and 2 to 3, and the total must equal the
        // header's count.
        mtl.firstConst = constSum;
        constSum += r[7];
        mtl.endConst = constSum;
        mtl.byte8 = r[8];
        g->m_binaryMtls.Add(mtl);
    }
    if (constSum != constants)
        return MDL_LOAD_MATERIALS;
    for (uint32_t i = 0; i < x; ++i)
        g->m_binaryTextures.Add({ModelConvertTextureFlags(MdlGet16(texFlags + 2 * i)), texRefs[i],
                                 ModelConvertBlitId(blits != nullptr, blits ? blits[i] : 0)});
    g->m_constNames.Destroy();
    if (nameBytes)
        g->m_constNames.Append(reinterpret_cast<const char*>(names), nameBytes);
    // All names are in the array before a pointer into it is taken, since growing it could move
    // them. For the same reason nothing may be appended to m_constNames once m_binaryConsts is
    // filled. The walk relies on the terminators found above.
    const char* name = g->m_constNames.Ptr();
    for (uint32_t i = 0; i < constants; ++i) {
        g->m_binaryConsts.Add({MdlGet32(values1 + 4 * i), MdlGet32(values2 + 4 * i), 0,
                               GrConstantGetIndex(name), name});
        name += std::strlen(name) + 1;
    }
    for (uint32_t i = 0; i < pairs; ++i) {
        uint32_t second = MdlGet32(pairs2 + 4 * i);
        g->m_binaryPairs.Add({MdlGet32(pairs1 + 4 * i), 0, second});
        if (!second)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    return MDL_LOAD_OK;
}

uint32_t MaterialCount(const CModelGeom* g) {
    // Material indices in the file run over both tables, layered ones first. With 3 layered and 2
    // binary materials, index 3 is the first binary one and 5 is out of range. The sum is only
    // right once both material readers have run.
    return g->m_layeredMtls.Count() + g->m_binaryMtls.Count();
}

// Expanded cloth records (46-byte heads with their arrays).
uint32_t ReadCloths(CModelGeom* g, CMdlCursor* c) {
    c->U32();  // the expanded size, not needed
    const uint32_t count = c->U32();
    if (c->Failed())
        return MDL_LOAD_CLOTHS;
    const uint8_t* start = c->Pos();
    TArray<uint32_t> offsets;
    for (uint32_t i = 0; i < count; ++i) {
        offsets.Add(uint32_t(c->Pos() - start));
        const uint8_t* r = c->Take(MDL_CLOTH_HEADER_BYTES);
        if (!r)
            return MDL_LOAD_CLOTHS;
        const uint64_t groups = MdlGet32(r), transforms = MdlGet32(r + 4);
        const uint8_t flags = r[12], rigidness = r[17], pairsPerVertex = r[19];
        const uint32_t vertices = MdlGet16(r + 20), indices = MdlGet32(r + 22);
        const uint32_t locks = MdlGet32(r + 26), shapes = MdlGet32(r + 30);
        const uint32_t softLocks = MdlGet16(r + 34), edges0 = MdlGet16(r + 36);
        const uint32_t edges1 = MdlGet16(r + 38), vertices1 = MdlGet16(r + 40);
        const uint32_t indices1 = MdlGet32(r + 42);
        // The order of these tests matters: locks must be known not to exceed the vertices before
        // the subtraction, which would wrap otherwise. The soft locks are either absent or one for
        // each vertex that is not locked. The last test protects the subtraction in the transition
        // count below in the same way.
        if (MdlGet32(r + 8) >= MaterialCount(g) || rigidness < 1 || rigidness > 31 ||
            locks > vertices || (softLocks && softLocks != vertices - locks) ||
            vertices1 > vertices)
            return MDL_LOAD_CLOTHS;
        const uint64_t groupWords = (flags & MDL_CLOTH_GROUP_PER_VERTEX) ? vertices : locks;
        const uint64_t transitions = (flags & MDL_CLOTH_NO_LOD) ? 0 : vertices - vertices1;
        // This is the size of the arrays behind the head, in 64 bits so that large counts cannot
        // wrap to a small size. For example, 4 vertices with 1 pair each, 1 lock, 6 indices,
        // vertices1 of 4 and nothing else take 80 + 4 + 12 = 96 bytes. The next head starts right
        // after them.
        const uint64_t size = uint64_t(vertices) * (12 + 8 * pairsPerVertex) +
                              4 * (groups + transforms + groupWords + softLocks) +
                              2 * (uint64_t(indices) + indices1) + 36 * uint64_t(shapes) +
                              8 * uint64_t(edges0 + edges1) + 18 * transitions;
        if (!c->Skip(size))
            return MDL_LOAD_CLOTHS;
    }
    CopyBytes(&g->m_cloths.bytes, start, c->Pos() - start);
    g->m_cloths.offsets = static_cast<TArray<uint32_t>&&>(offsets);
    g->m_cloths.count = count;
    return MDL_LOAD_OK;
}

uint32_t ReadLightnings(CModelGeom* g, CMdlCursor* c, uint32_t count) {
    const uint8_t* records = c->TakeArray(count, 48);
    if (!records)
        return MDL_LOAD_LIGHTNINGS;
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + 48 * i;
        if (MdlGet32(r + 4) >= MaterialCount(g))
            return MDL_LOAD_LIGHTNINGS;
        // The sums are 64-bit so that large counts in several records cannot wrap to a small total
        // that would fit the chunk.
        sources += MdlGet32(r + 40);
        targets += MdlGet32(r + 44);
    }
    const uint8_t* sourceBytes = c->TakeArray(sources, 24);
    const uint8_t* targetBytes = c->TakeArray(targets, 16);
    // Both totals must be non-zero, so a chunk that announces lightnings but holds none fails too.
    if (!sources || !targets || c->Failed())
        return MDL_LOAD_LIGHTNINGS;
    // The records have a fixed size, so no offsets are stored. Use 48 times the index to reach
    // one, not MdlBlock::Record, which reads the offsets.
    CopyBytes(&g->m_lightnings.bytes, records, 48 * uint64_t(count));
    g->m_lightnings.count = count;
    CopyBytes(&g->m_lightningSources, sourceBytes, sources * 24);
    CopyBytes(&g->m_lightningTargets, targetBytes, targets * 16);
    g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_NO_TRANSFORM;
    return MDL_LOAD_OK;
}

// The model vertex flags a geoset may carry: position (required), blend
// index, normal, up to eight coordinate sets, the second and third sets.
constexpr uint32_t GEOSET_FVF_KNOWN = MDL_FVF_POSITION | MDL_FVF_BLEND_INDEX | MDL_FVF_NORMAL |
                                      0xFF0 | MDL_FVF_SECOND_SET | MDL_FVF_THIRD_SET;

// The largest of count little-endian u16 indices, eight lanes at a time
// (the compiler turns the lanes into one vector maximum).
// Eight 16-bit lanes through the compiler's vector extensions (SSE2 or
// NEON code without intrinsics).
typedef uint16_t MdlIndexLanes __attribute__((vector_size(16)));

uint32_t LargestIndex(const uint8_t* indices, uint32_t count) {
    static_assert(std::endian::native == std::endian::little, "indices are read as they lie");
    MdlIndexLanes a = {}, b = {};
    uint32_t k = 0;
    // Each round takes 16 indices, eight into each running maximum, through memcpy because the
    // bytes may be unaligned. With 35 indices, two rounds take 32 and the tail loop takes the last
    // 3. With none the result is 0.
    for (; k + 16 <= count; k += 16) {
        MdlIndexLanes x, y;
        std::memcpy(&x, indices + 2 * k, sizeof(x));
        std::memcpy(&y, indices + 2 * k + sizeof(x), sizeof(y));
        a = a > x ? a : x;
        b = b > y ? b : y;
    }
    a = a > b ? a : b;
    uint32_t largest = 0;
    for (unsigned j = 0; j < 8; ++j)
        largest = std::max(largest, uint32_t(a[j]));
    for (; k < count; ++k)
        largest = std::max(largest, uint32_t(MdlGet16(indices + 2 * k)));
    return largest;
}

uint32_t ReadGeosets(CModelGeom* g, CMdlCursor* c, uint32_t count) {
    if (count > MDL_LOAD_MAX_GEOSETS)
        return MDL_LOAD_GEOSETS;
    const uint8_t* start = c->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        MdlGeoset s{};
        if (!MdlRead(c, &s.head))
            return MDL_LOAD_GEOSETS;
        MdlGeosetHead& h = s.head;
        if (!h.indexCount || !h.vertexCount || !h.groupCount || !h.transformIdCount ||
            (h.modelFvf & ~GEOSET_FVF_KNOWN) || !(h.modelFvf & MDL_FVF_POSITION) ||
            h.vertexCount > GR_FVF_MAX_INDEXED_VERTICES || h.materialIndex >= MaterialCount(g))
            return MDL_LOAD_GEOSETS;
        // From here on the head holds graphics flags, so the MDL_FVF masks no longer apply to it.
        // The check against the known model flags has to come before this, and the stride after
        // it.
        h.modelFvf = MdlFvfToGrFvf(h.modelFvf);
        s.stride = GrFvfGetVertexSize(h.modelFvf);
        auto offset = [&](const uint8_t* p) { return uint32_t(p - start); };
        const uint8_t* lists[3] = {c->TakeArray(h.indexCount, 2), nullptr, nullptr};
        const uint32_t counts[3] = {h.indexCount, h.firstLevelIndexCount, h.secondLevelIndexCount};
        // A level with the same index count as the level before it has no list of its own in the
        // file and shares the earlier one. Counts 300, 300 and 120 store two lists: level 1 points
        // at level 0's, and level 2 has its own 240 bytes.
        lists[1] = counts[1] != counts[0] ? c->TakeArray(counts[1], 2) : lists[0];
        lists[2] = counts[2] != counts[1] ? c->TakeArray(counts[2], 2) : lists[1];
        const uint8_t* vertices = c->TakeArray(h.vertexCount, s.stride);
        const uint8_t* groupCounts = c->TakeArray(h.groupCount, 4);
        const uint8_t* ids = c->TakeArray(h.transformIdCount, 4);
        const uint8_t* seams = c->TakeArray(h.seamCount, 12);
        if (c->Failed())
            return MDL_LOAD_GEOSETS;
        for (uint32_t k = 0; k < h.transformIdCount; ++k) {
            const uint32_t id = MdlGet32(ids + 4 * k);
            if (id > MAX_TRANSFORM)
                return MDL_LOAD_GEOSETS;
            g->m_transformCount = std::max(g->m_transformCount, id + 1);
        }
        // Offsets are kept instead of pointers because the chunk's bytes do not stay with the
        // record. They count from the same start as the copy made after the loop, so they fit it
        // unchanged.
        s.indices = offset(lists[0]);
        s.firstLevel = offset(lists[1]);
        s.secondLevel = offset(lists[2]);
        s.vertices = offset(vertices);
        s.groupCounts = offset(groupCounts);
        s.transformIds = offset(ids);
        s.seams = offset(seams);
        g->m_geosets.Add(s);
    }
    // Indices and blend words are checked in the copy, while it is fresh
    // in the cache.
    CopyBytes(&g->m_geosetBytes, start, c->Pos() - start);
    const uint8_t* bytes = g->m_geosetBytes.Ptr();
    for (const MdlGeoset& s : g->m_geosets) {
        const MdlGeosetHead& h = s.head;
        const uint32_t lists[3] = {s.indices, s.firstLevel, s.secondLevel};
        const uint32_t counts[3] = {h.indexCount, h.firstLevelIndexCount, h.secondLevelIndexCount};
        for (unsigned level = 0; level < 3; ++level)
            if ((!level || lists[level] != lists[level - 1]) &&
                LargestIndex(bytes + lists[level], counts[level]) >= h.vertexCount)
                return MDL_LOAD_GEOSETS;
        if (h.modelFvf & GR_FVF_GROUP) {
            const uint8_t* word = bytes + s.vertices + GrFvfGetOffset(h.modelFvf, GR_FVF_GROUP);
            // The largest word is found first and compared once. Valid words run from 0 to
            // groupCount - 1, and groupCount is known to be non-zero from the head check.
            uint32_t largest = 0;
            for (uint32_t v = 0; v < h.vertexCount; ++v, word += s.stride)
                largest = std::max(largest, MdlGet32(word));
            if (largest >= h.groupCount)
                return MDL_LOAD_GEOSETS;
        }
    }
    return MDL_LOAD_OK;
}

uint32_t LoadGeomReadCollision(CModelGeom* g, CMdlCursor* c, uint32_t count) {
    // The chunk's bytes may be unaligned, so each layer goes through these typed arrays, which are
    // reused from layer to layer.
    TArray<uint16_t> indices;
    TArray<float> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = c->U32(), t = c->U32();
        const uint8_t* indexBytes = c->TakeArray(a, 2);
        const uint8_t* vertexBytes = c->TakeArray(t, 12);
        if (c->Failed() || !a || !t || a > GR_GEOSET_MAX_INDICES || t > GR_GEOSET_MAX_VERTICES)
            return MDL_LOAD_GEOSETS;
        indices.SetCount(a);
        for (uint32_t k = 0; k < a; ++k)
            indices[k] = MdlGet16(indexBytes + 2 * k);
        vertices.SetCount(3 * t);
        std::memcpy(vertices.Ptr(), vertexBytes, size_t(t) * 12);
        GrGeosetDesc desc{};
        desc.fvf = GR_FVF_POSITION;
        desc.vertexCount = t;
        desc.vertices = vertices.Ptr();
        desc.vertexBytes = size_t(t) * 12;
        desc.indexCount = a;
        desc.indices = indices.Ptr();
        HGrGeoset geoset = GrGeosetLoad(desc, "model collision layer");
        if (!geoset)
            return MDL_LOAD_GEOSETS;
        // The record takes each handle as soon as it exists, so layers made before a later one
        // fails are still held by it. m_collisionCount is set only when all of them have loaded.
        g->m_collision.Add(geoset);
    }
    g->m_collisionCount = count;
    return MDL_LOAD_OK;
}

uint32_t ReadStreaks(CModelGeom* g, CMdlCursor* c, uint32_t points, uint32_t streaks) {
    // Without points nothing is taken from the chunk, whatever the streak count says. With points
    // there must be at least one streak.
    if (!points)
        return MDL_LOAD_OK;
    const uint8_t* pointBytes = c->TakeArray(points, 16);
    const uint8_t* streakBytes = c->TakeArray(streaks, 84);
    if (!streaks || c->Failed())
        return MDL_LOAD_STREAKS;
    for (uint32_t i = 0; i < points; ++i)
        if (!NoteTransform(g, MdlGet32(pointBytes + 16 * i + 8)))
            return MDL_LOAD_STREAKS;
    CopyBytes(&g->m_streakPoints, pointBytes, 16 * uint64_t(points));
    CopyBytes(&g->m_streaks, streakBytes, 84 * uint64_t(streaks));
    g->m_streakPointCount = points;
    g->m_streakCount = streaks;
    return MDL_LOAD_OK;
}

uint32_t ReadVisibility(CModelGeom* g, CMdlCursor* c, const MdlGeomHeader& h) {
    const uint8_t* start = c->Pos();
    TArray<uint32_t> offsets;
    // These are the index limits by object type. Geosets, lights and clouds come from the header
    // because the clouds are read later, while the cloth count is known only from ReadCloths,
    // which must have run. Types 0 and 5 both name geosets.
    const uint32_t targets[6] = {h.geosetCount, h.lightCount,      h.cloudCount,
                                 0xFFFFFFFF,    g->m_cloths.count, h.geosetCount};
    for (uint32_t i = 0; i < h.visTrackCount; ++i) {
        offsets.Add(uint32_t(c->Pos() - start));
        const uint32_t k = c->U32();
        const uint8_t* pairs = c->TakeArray(k, 8);
        if (c->Failed())
            return MDL_LOAD_VISIBILITY;
        for (uint32_t j = 0; j < k; ++j) {
            // Action points (type 3) belong to the skeleton, which checks
            // them when a model is built on both.
            const uint32_t type = MdlGet32(pairs + 8 * j), index = MdlGet32(pairs + 8 * j + 4);
            // The type is tested first, since it indexes the limits.
            if (type > 5 || index >= targets[type])
                return MDL_LOAD_VISIBILITY;
        }
    }
    CopyBytes(&g->m_visObjects.bytes, start, c->Pos() - start);
    g->m_visObjects.offsets = static_cast<TArray<uint32_t>&&>(offsets);
    g->m_visObjects.count = h.visTrackCount;
    return MDL_LOAD_OK;
}

constexpr uint32_t LOAD_GEOM_CLOUD_BYTES = 88, LOAD_GEOM_EMITTER_BYTES = 80, OBSTACLE_BYTES = 24;

uint32_t ReadClouds(CModelGeom* g, CMdlCursor* c, const MdlGeomHeader& h) {
    const uint64_t clouds = h.cloudCount, emitters = h.emitterCount, obstacles = h.obstacleCount;
    // The block size must match the three counts exactly: 2 clouds, 3 emitters and 1 obstacle need
    // 176 + 240 + 24 = 440 bytes. The sum is 64-bit, and once it matches, the offsets computed
    // below from these counts lie inside the block.
    if (uint64_t(h.cloudBytes) != LOAD_GEOM_CLOUD_BYTES * clouds +
                                      LOAD_GEOM_EMITTER_BYTES * emitters +
                                      OBSTACLE_BYTES * obstacles)
        return MDL_LOAD_CLOUDS;
    const uint8_t* block = c->Take(h.cloudBytes);
    if (!block)
        return MDL_LOAD_CLOUDS;
    // The block is copied before it is examined because the emitters and obstacle types are
    // rewritten in place further down.
    CopyBytes(&g->m_clouds, block, h.cloudBytes);
    g->m_cloudCount = h.cloudCount;
    g->m_emitterCount = h.emitterCount;
    g->m_obstacleCount = h.obstacleCount;
    uint8_t* bytes = g->m_clouds.Ptr();
    TArray<uint32_t> cloudOf, inCloud;
    cloudOf.SetCount(h.emitterCount);
    inCloud.SetCount(h.emitterCount);
    // Emitters no cloud takes follow no cloud: their cloud index is the
    // cloud count.
    for (uint32_t e = 0; e < h.emitterCount; ++e)
        cloudOf[e] = h.cloudCount, inCloud[e] = 0;
    uint64_t taken = 0;
    const uint32_t layered = g->m_layeredMtls.Count();
    for (uint32_t i = 0; i < h.cloudCount; ++i) {
        const uint8_t* r = bytes + LOAD_GEOM_CLOUD_BYTES * i;
        if (!NoteTransform(g, MdlGet32(r + 4)))
            return MDL_LOAD_CLOUDS;
        const uint32_t mtl = MdlGet32(r + 8);
        // A cloud changes the material it names, and so everything else that uses that material
        // sees the change too. A layered material with sort code 0 or 11 also moves to 15; a
        // binary one only gets the bit.
        if (mtl < layered) {
            MdlLayeredMtl& m = g->m_layeredMtls[mtl];
            m.wordB |= 0x8;
            if (m.sortCode == 0 || m.sortCode == 11)
                m.sortCode = 15;
        } else if (mtl - layered < g->m_binaryMtls.Count()) {
            g->m_binaryMtls[mtl - layered].wordB |= 0x8;
        } else {
            return MDL_LOAD_CLOUDS;
        }
        float scale;
        std::memcpy(&scale, r + 16, 4);
        // Written as a negated comparison so that a NaN is refused along with negative values.
        if (!(scale >= 0))
            return MDL_LOAD_CLOUDS;
        // When the word at 60 is zero, the four words after it must be zero as well.
        if (!MdlGet32(r + 60) &&
            (MdlGet32(r + 64) || MdlGet32(r + 68) || MdlGet32(r + 72) || MdlGet32(r + 76)))
            return MDL_LOAD_CLOUDS;
        const uint32_t own = MdlGet32(r + 80);
        // The sum is 64-bit, so a huge count in one cloud fails here and cannot wrap past the
        // check.
        if (taken + own > h.emitterCount)
            return MDL_LOAD_CLOUDS;
        // Clouds take emitters in file order, each a run of its own length. With 4 emitters and
        // clouds taking 2 and 1, cloudOf becomes 0, 0, 1, 2 and inCloud 0, 1, 0, 0; the last
        // emitter keeps 2, the cloud count, because no cloud took it.
        for (uint32_t k = 0; k < own; ++k)
            cloudOf[uint32_t(taken + k)] = i, inCloud[uint32_t(taken + k)] = k;
        taken += own;
    }
    // Emitters in the order of the low byte of their action point index.
    uint8_t* emitterBytes = bytes + LOAD_GEOM_CLOUD_BYTES * clouds;
    TArray<uint32_t> order;
    order.SetCount(h.emitterCount);
    for (uint32_t e = 0; e < h.emitterCount; ++e)
        order[e] = e;
    // Only the byte at 16 is compared, so an index of 256 sorts with 0. The sort is stable, so
    // emitters with equal bytes keep their file order.
    std::stable_sort(order.begin(), order.end(), [emitterBytes](uint32_t a, uint32_t b) {
        return emitterBytes[LOAD_GEOM_EMITTER_BYTES * a + 16] <
               emitterBytes[LOAD_GEOM_EMITTER_BYTES * b + 16];
    });
    TArray<uint8_t> sorted;
    sorted.SetCount(uint32_t(LOAD_GEOM_EMITTER_BYTES * emitters));
    // Sorting can break up the run of emitters a cloud took, so the cloud and the place within it
    // are stored again in the new order. Emitter e of the sorted block belongs to
    // m_emitterCloud[e]. The records go through a second buffer because moving them in place would
    // overwrite ones still needed.
    for (uint32_t e = 0; e < h.emitterCount; ++e) {
        std::memcpy(sorted.Ptr() + LOAD_GEOM_EMITTER_BYTES * e,
                    emitterBytes + LOAD_GEOM_EMITTER_BYTES * order[e], LOAD_GEOM_EMITTER_BYTES);
        g->m_emitterCloud.Add(cloudOf[order[e]]);
        g->m_emitterInCloud.Add(inCloud[order[e]]);
    }
    if (emitters)
        std::memcpy(emitterBytes, sorted.Ptr(), sorted.Count());
    // An obstacle takes 24 bytes, but not in one piece: 20 bytes for each obstacle come first,
    // then all the 4-byte types. With 2 obstacles the types start 40 bytes after the emitters. A
    // type above 3 becomes 0 and does not fail the load.
    uint8_t* types = emitterBytes + LOAD_GEOM_EMITTER_BYTES * emitters + 20 * obstacles;
    for (uint32_t o = 0; o < h.obstacleCount; ++o)
        if (MdlGet32(types + 4 * o) > 3)
            std::memset(types + 4 * o, 0, 4);
    return MDL_LOAD_OK;
}

}  // namespace

// The readers run in the file's order and depend on each other: light animations need the light
// count, and cloths, lightnings, geosets and clouds need both material tables. m_texturePaths must
// be filled before the call, because layers are checked against it. Several tables are appended
// to, so the record has to be empty on entry.
uint32_t ModelLoadGeometryChunk(CModelGeom* g, const uint8_t* data, uint32_t bytes) {
    if (bytes < MdlGeomHeader::EXPANDED_BYTES)
        return MDL_LOAD_SHORT_HEADER;
    CMdlCursor c(data, bytes);
    MdlGeomHeader h{};
    MdlReadExpanded(&c, &h);

    const uint8_t* lights = c.TakeArray(h.lightCount, 28);
    if (!lights)
        return MDL_LOAD_LIGHTS;
    CopyBytes(&g->m_lights.bytes, lights, 28 * uint64_t(h.lightCount));
    g->m_lights.count = h.lightCount;
    if (uint32_t result = ReadLightAnims(g, &c, h.texAnimCount))
        return result;

    if (h.layeredMtlCount == 255 || h.layerCount >= 128 || h.blitSlotCount > 7)
        return MDL_LOAD_MATERIALS;
    if (h.blitSlotCount)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_BLIT_SLOTS;
    if (uint32_t result = ReadLayeredMaterials(g, &c, h))
        return result;
    if (uint32_t result = ReadBinaryMaterials(g, &c, h))
        return result;
    // Cloths and lightnings take up bytes only when their content flag is set; without it the
    // header's lightning count is ignored.
    if (h.contentFlags & MDL_GEOM_CLOTHS)
        if (uint32_t result = ReadCloths(g, &c))
            return result;
    if (h.contentFlags & MDL_GEOM_LIGHTNINGS)
        if (uint32_t result = ReadLightnings(g, &c, h.lightningCount))
            return result;
    if (uint32_t result = ReadGeosets(g, &c, h.geosetCount))
        return result;
    if (uint32_t result = LoadGeomReadCollision(g, &c, h.collisionCount))
        return result;
    if (uint32_t result = ReadStreaks(g, &c, h.streakPointCount, h.streakCount))
        return result;
    if (uint32_t result = ReadVisibility(g, &c, h))
        return result;
    if (uint32_t result = ReadClouds(g, &c, h))
        return result;
    // A chunk that parses but has bytes left is refused, since the counts then do not describe the
    // whole of it.
    if (!c.AtEnd())
        return MDL_LOAD_LEFT_OVER;

    if (g->m_cloudCount || g->m_cloths.count || g->m_lightnings.count)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    // The class flags can only add to m_geometryFlags. The two reserve flags may already be set by
    // a layer with generated coordinates or by a pair whose second value is zero.
    if (h.classFlags & 0x1000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    if (h.classFlags & 0x10000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (h.classFlags & 0x8000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    // The signatures and class flags are stored last, so they are set only when every check before
    // them has passed.
    g->m_modelSignature = h.modelSignature;
    g->m_visSignature = h.visSignature;
    g->m_classFlags = h.classFlags;
    return MDL_LOAD_OK;
}
