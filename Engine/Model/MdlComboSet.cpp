// Combo sets and the combined material and path tables; see MdlCombine.h.
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlCombineTypes.h"

#include <bit>
#include <cstring>

namespace MdlCombine {

// --- Path sets ----------------------------------------------------------------------------

PathSet::~PathSet() {
    // Runs while the hash is still alive, which matters because each deleted entry unlinks itself
    // from it.
    Truncate(0);
}

// Gives each distinct path one index, its position in insertion order. A path already in the set
// gets its existing index back through a scan of the order list, and neither the list nor the byte
// total changes.
uint32_t PathSet::Add(const char16_t* path) {
    if (PathEntry* found = hash.Find(path))
        for (uint32_t i = 0; i < order.Count(); ++i)
            if (order[i] == found)
                return i;
    auto* entry = new PathEntry(path);
    hash.Add(entry);
    // Counts two bytes per character plus the terminator, so a two-character path adds 6.
    bytes += 2 * (StrLen(path) + 1);
    return order.Add(entry);
}

// Drops the newest entries until the given number remain. Indexes below that number stay valid,
// and a number at or above the current size changes nothing.
void PathSet::Truncate(uint32_t count) {
    while (order.Count() > count) {
        PathEntry* entry = order.Top();
        // The length must be read before the entry is deleted, because the string belongs to it.
        bytes -= 2 * (StrLen(entry->GetString()) + 1);
        order.Pop();
        delete entry;  // unlinks itself
    }
}

Table::~Table() {
    // The table owns its combo sets, so pointers handed out by ComboSetCreate die with it.
    for (ComboSet* combo : combos)
        delete combo;
    seams.UnlinkAll();
}

// --- Combo sets ---------------------------------------------------------------------------

namespace {

// Rotating between steps makes the hash depend on the order of layers or textures. The top bits
// wrap round: 0x80000000 becomes 4.
uint32_t Rotl3(uint32_t h) {
    return std::rotl(h, 3);
}

// Keeps the low five bits, so 0x25 gives id 5. Comparisons and output both go through this, which
// means the higher bits never separate two sets.
uint32_t BlitId(uint32_t texBlitId) {
    return texBlitId & 0x1F;
}

// True when the id is in range but no texture is supplied for it, whether the whole array or just
// its entry is null. Ids from BLIT_IDS up never count as missing.
bool BlitMissing(uint32_t texBlitId, const HGrTexture blitTexs[MDLTEX_BLIT_IDS]) {
    const uint32_t id = BlitId(texBlitId);
    return id < BLIT_IDS && !(blitTexs && blitTexs[id]);
}

void MarkBlit(Table* table, uint32_t texBlitId) {
    const uint32_t id = BlitId(texBlitId);
    // The flag keeps the count at one per distinct id, however many materials use it.
    if (id < BLIT_IDS && !table->blitUsed[id]) {
        table->blitUsed[id] = true;
        ++table->blitUsedCount;
    }
}

// The combined index of a layer's or reference's path word; -1 when full.
int32_t CombinedPath(Table* table, const CModelGeom* input, const char16_t* folder,
                     uint32_t pathWord, uint32_t texFlags, uint32_t texBlitId) {
    // The low seven bits select the input's path, so 0x83 reads path 3. The remaining bits are
    // carried over separately when the output tables are written.
    const uint32_t index = pathWord & 0x7F;
    if (index >= input->m_texturePaths.Count())
        return 0;  // a layer that reads no path (checked with the input)
    (void)texFlags;
    return MdlCombineTexPath(table, folder, input->m_texturePaths.Name(index), texBlitId);
}

}  // namespace

// A match means equal content, not just an equal hash.
bool ComboSet::KeyEquals(const ComboSet* other) const {
    return ComboSetEqual(this, other);
}

// Yields the directory of the input's name, or an empty string when the name is an archive file
// id. Callers take an empty folder as a sign to leave paths unjoined.
void MdlCombineFolder(const CModelGeom* input, char16_t* folder, uint32_t chars) {
    folder[0] = 0;
    if (!ExtractArchiveFileId(input->m_name, nullptr))
        PathGetDir(folder, input->m_name, chars);
}

// Maps a texture path to its combined index, or -1 when a new path would exceed MAX_TEX_PATHS. An
// in-range blit id is bound to the first path it arrives with: if id 2 was given index 5, a later
// call with id 2 returns 5 whatever its path, and that path is not added.
int32_t MdlCombineTexPath(Table* table, const char16_t* folder, const char16_t* path,
                          uint32_t texBlitId) {
    const uint32_t id = BlitId(texBlitId);
    if (id < BLIT_IDS && table->blitPath[id] >= 0)
        return table->blitPath[id];
    char16_t joined[MAX_PATH];
    // Joining with the input's folder keeps equal relative names from different folders apart.
    if (folder[0] && PathIsRelative(path))
        PathCombine(joined, folder, path, MAX_PATH);
    else
        StrCopy(joined, path, MAX_PATH);
    // The limit applies only to new paths; one already in the table still resolves when the table
    // is full.
    if (!table->texPaths.hash.Find(static_cast<const char16_t*>(joined)) &&
        table->texPaths.order.Count() >= MAX_TEX_PATHS)
        return -1;
    const int32_t index = int32_t(table->texPaths.Add(joined));
    if (id < BLIT_IDS)
        table->blitPath[id] = index;
    return index;
}

// Builds a candidate set for one input material, then either adds it to the table or returns an
// equal set already there. Dropped means a needed blit texture is missing, Full that the texture
// paths did not fit; both leave the output null. Material indexes count the layered ones first, so
// with 3 layered materials index 4 is binary material 1.
ComboResult ComboSetCreate(Table* table, const CModelGeom* input, uint32_t mtlIndex, uint8_t vis,
                           const HGrTexture blitTexs[MDLTEX_BLIT_IDS], ComboSet** out) {
    *out = nullptr;
    char16_t folder[MAX_PATH];
    MdlCombineFolder(input, folder, MAX_PATH);
    const bool blitSlots = table->geometryFlags & MDL_COMBINE_BLIT_SLOT_GEOMETRY;
    const uint32_t layeredCount = input->m_layeredMtls.Count();

    auto* combo = new ComboSet;
    combo->source = input;
    combo->vis = vis;
    bool full = false;
    if (mtlIndex < layeredCount) {
        const MdlLayeredMtl& mtl = input->m_layeredMtls[mtlIndex];
        const MdlMtlLayer* layers = input->m_layers.Ptr() + mtl.firstLayer;
        // Checked before any path is added, so a dropped material leaves the table untouched.
        if (blitSlots)
            for (uint32_t i = 0; i < mtl.shaderCount; ++i)
                if (BlitMissing(layers[i].texBlitId, blitTexs)) {
                    delete combo;
                    return ComboResult::Dropped;
                }
        combo->layered = mtl;
        // Points into the input's own array. The input must stay alive and unchanged until the
        // output tables are written.
        combo->layers = layers;
        combo->texCount = mtl.shaderCount;
        for (uint32_t i = 0; i < mtl.shaderCount; ++i) {
            const MdlMtlLayer& layer = layers[i];
            combo->texTransformHash[i] = layer.texTransformHash;
            const int32_t path = CombinedPath(table, input, folder, layer.texPathIndex,
                                              layer.texFlags, layer.texBlitId);
            // A failed path does not stop the loop; the candidate is discarded after both
            // branches.
            full |= path < 0;
            combo->texPathIndex[i] = uint32_t(path);
            combo->srcTexPathIndex[i] = layer.texPathIndex;
        }
        // The hash may use only fields that ComboSetEqual compares, or equal sets could land under
        // different hashes. With wordA 1 and one layer of texOp 2 and texFlags 4, 1^2^4 is 7,
        // rotated to 56.
        uint32_t h = mtl.wordA;
        for (uint32_t i = 0; i < mtl.shaderCount; ++i)
            h = Rotl3(h ^ layers[i].texOp ^ layers[i].texFlags);
        combo->hash = h;
    } else {
        const uint32_t b = mtlIndex - layeredCount;
        // The start of a binary material's textures and pairs is found by adding up the counts of
        // the materials before it. If the first two have byte6 of 2 and 1, the third starts at
        // texture 3. Constants need no sum, as firstConst gives their start.
        uint32_t firstTexture = 0, firstPair = 0;
        for (uint32_t i = 0; i < b; ++i) {
            firstTexture += input->m_binaryMtls[i].byte6;
            firstPair += input->m_binaryMtls[i].byte8;
        }
        const MdlBinaryMtl& mtl = input->m_binaryMtls[b];
        const MdlBinaryTex* textures = input->m_binaryTextures.Ptr() + firstTexture;
        if (blitSlots)
            for (uint32_t i = 0; i < mtl.byte6; ++i)
                if (BlitMissing(textures[i].texBlitId, blitTexs)) {
                    delete combo;
                    return ComboResult::Dropped;
                }
        combo->mtlType = ComboSet::BINARY_MTL;
        combo->binary = mtl;
        // These pointers, like the layered ones, refer to the input's arrays and do not own them.
        combo->textures = textures;
        combo->consts = input->m_binaryConsts.Ptr() + mtl.firstConst;
        combo->pairs = input->m_binaryPairs.Ptr() + firstPair;
        combo->texCount = mtl.byte6;
        char16_t joined[MAX_PATH];
        const char16_t* cmat = input->m_materialPaths.Name(mtl.byte1);
        if (folder[0] && PathIsRelative(cmat))
            PathCombine(joined, folder, cmat, MAX_PATH);
        else
            StrCopy(joined, cmat, MAX_PATH);
        combo->cmatIndex = table->cmatPaths.Add(joined);
        for (uint32_t i = 0; i < mtl.byte6; ++i) {
            const int32_t path = CombinedPath(table, input, folder, textures[i].texRef,
                                              textures[i].texFlags, textures[i].texBlitId);
            full |= path < 0;
            combo->texPathIndex[i] = uint32_t(path);
            combo->srcTexPathIndex[i] = textures[i].texRef;
        }
        // Combined indexes are used here, so the paths must be resolved before hashing.
        uint32_t h = combo->cmatIndex;
        for (uint32_t i = 0; i < mtl.byte6; ++i)
            h = Rotl3(h ^ combo->texPathIndex[i]);
        combo->hash = h;
    }
    if (full) {
        delete combo;
        return ComboResult::Full;
    }
    // Marked only once the material is accepted. A duplicate marks nothing new, because equal sets
    // use the same blit ids.
    for (uint32_t i = 0; i < combo->texCount; ++i)
        MarkBlit(table, combo->mtlType ? combo->textures[i].texBlitId : combo->layers[i].texBlitId);

    // On a match the candidate is freed and the earlier set stands in for it, still pointing at
    // the data of the input it came from.
    if (ComboSet* found = table->comboHash.Find(static_cast<const ComboSet*>(combo), combo->hash)) {
        delete combo;
        *out = found;
        return ComboResult::Ok;
    }
    table->combos.Add(combo);
    table->comboHash.Add(combo, combo->hash);
    // These totals cover new sets only and must match what the table writers emit, which assert on
    // them.
    if (combo->mtlType == ComboSet::BINARY_MTL) {
        ++table->binaryMtlCount;
        table->binaryTextureCount += combo->binary.byte6;
        table->binaryMtlConstCount += combo->binary.endConst - combo->binary.firstConst;
        table->binaryMtlUVAnimCount += combo->binary.byte8;
    } else {
        ++table->layeredMtlCount;
        table->shaderCount += combo->layered.shaderCount;
    }
    *out = combo;
    return ComboResult::Ok;
}

// Compares content, not position: firstConst and firstLayer may differ, since they only locate
// data within an input. Constant names are not compared either, so the names of the first set
// added are the ones written out.
bool ComboSetEqual(const ComboSet* a, const ComboSet* b) {
    if (a->mtlType != b->mtlType || a->vis != b->vis)
        return false;
    if (a->mtlType == ComboSet::BINARY_MTL) {
        const MdlBinaryMtl &x = a->binary, &y = b->binary;
        if (a->cmatIndex != b->cmatIndex || x.wordA != y.wordA || x.wordB != y.wordB ||
            x.value != y.value || x.byte6 != y.byte6 || x.byte8 != y.byte8 ||
            x.endConst - x.firstConst != y.endConst - y.firstConst)
            return false;
        // The source word is compared as well as the combined index, so sets reaching one path
        // through different source words stay separate. Its upper bits also go into the output.
        for (uint32_t i = 0; i < x.byte6; ++i)
            if (a->texPathIndex[i] != b->texPathIndex[i] ||
                a->srcTexPathIndex[i] != b->srcTexPathIndex[i] ||
                BlitId(a->textures[i].texBlitId) != BlitId(b->textures[i].texBlitId) ||
                a->textures[i].texFlags != b->textures[i].texFlags)
                return false;
        // Indexing both arrays by one count relies on the equal counts established above.
        for (uint32_t i = 0; i < x.endConst - x.firstConst; ++i)
            if (a->consts[i].value1 != b->consts[i].value1 ||
                a->consts[i].value2 != b->consts[i].value2 ||
                a->consts[i].grIndex != b->consts[i].grIndex)
                return false;
        for (uint32_t i = 0; i < x.byte8; ++i)
            if (a->pairs[i].value1 != b->pairs[i].value1 ||
                a->pairs[i].value2 != b->pairs[i].value2)
                return false;
        return true;
    }
    const MdlLayeredMtl &x = a->layered, &y = b->layered;
    if (x.wordA != y.wordA || x.wordB != y.wordB || x.sortCode != y.sortCode ||
        x.value != y.value || x.shaderCount != y.shaderCount || x.pixelShaderId != y.pixelShaderId)
        return false;
    for (uint32_t i = 0; i < x.shaderCount; ++i) {
        const MdlMtlLayer &p = a->layers[i], &q = b->layers[i];
        if (a->texPathIndex[i] != b->texPathIndex[i] ||
            a->srcTexPathIndex[i] != b->srcTexPathIndex[i] ||
            BlitId(p.texBlitId) != BlitId(q.texBlitId) || p.texFlags != q.texFlags ||
            p.texArray != q.texArray || a->texTransformHash[i] != b->texTransformHash[i] ||
            p.texOp != q.texOp)
            return false;
    }
    return true;
}

// --- Output tables ------------------------------------------------------------------------

void MdlCombineNumberMaterials(Table* table) {
    // Numbers layered sets first, then binary ones, matching the order of the two output tables.
    // Sets added as layered, binary, layered get 0, 2, 1.
    int32_t next = 0;
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (ComboSet* combo : table->combos)
            if ((combo->mtlType == ComboSet::BINARY_MTL) == (pass == 1))
                combo->outIndex = next++;
}

// Writes the paths in index order, so the indexes held by the combo sets are valid in the output.
void MdlCombinePathTable(const PathSet& set, CMdlNameTable* out) {
    out->Clear();
    uint32_t index = 0;
    for (const PathEntry* entry : set.order) {
        out->Add(entry->GetString(), StrLen(entry->GetString()));
        ++index;
    }
    ASSERT_TEXT(index == set.order.Count(), "index == pathCount");
}

void MdlCombineLayeredTable(const Table& table, CModelGeom* target) {
    target->m_layeredMtls.SetCount(0);
    target->m_layers.SetCount(0);
    uint32_t mtlIndex = 0, shaderIndex = 0;
    for (const ComboSet* combo : table.combos) {
        if (combo->mtlType == ComboSet::BINARY_MTL)
            continue;
        MdlLayeredMtl mtl = combo->layered;
        mtl.zero = 0;
        // Layers are packed without gaps: materials with 2 and 3 layers start at 0 and 2, and the
        // next at 5.
        mtl.firstLayer = shaderIndex;
        target->m_layeredMtls.Add(mtl);
        for (uint32_t i = 0; i < mtl.shaderCount; ++i) {
            const MdlMtlLayer& src = combo->layers[i];
            MdlMtlLayer layer{};
            layer.texFlags = src.texFlags;
            layer.texArray = src.texArray;
            layer.texTransformHash = combo->texTransformHash[i];
            layer.texOp = src.texOp;
            // Swaps the low seven bits for the combined index and keeps the source's upper bits:
            // index 4 with source word 0x83 gives 0x84. The index must stay below 128 or it would
            // run into the kept bits.
            layer.texPathIndex = combo->texPathIndex[i] | (src.texPathIndex & ~0x7Fu);
            layer.texBlitId = BlitId(src.texBlitId);
            layer.texTransform = 0;
            target->m_layers.Add(layer);
            ++shaderIndex;
        }
        ++mtlIndex;
    }
    ASSERT_TEXT(table.layeredMtlCount == mtlIndex, "tbl.layeredMtlCount==mtlIndex");
    ASSERT_TEXT(table.shaderCount == shaderIndex, "tbl.shaderCount==shaderIndex");
}

void MdlCombineBinaryTable(const Table& table, CModelGeom* target) {
    target->m_binaryMtls.SetCount(0);
    target->m_binaryTextures.SetCount(0);
    target->m_binaryConsts.SetCount(0);
    target->m_binaryPairs.SetCount(0);
    target->m_constNames.SetCount(0);
    uint32_t mtlIndex = 0, texIndex = 0, constIndex = 0, uvAnimIndex = 0;
    TArray<uint32_t> nameAt;  // per constant: its name's offset in m_constNames
    for (const ComboSet* combo : table.combos) {
        if (combo->mtlType != ComboSet::BINARY_MTL)
            continue;
        const MdlBinaryMtl& src = combo->binary;
        const uint32_t consts = src.endConst - src.firstConst;
        MdlBinaryMtl mtl = src;
        // The input's material path index means nothing in the merged model, so the combined one
        // replaces it.
        mtl.byte1 = combo->cmatIndex;
        mtl.zero = 0;
        mtl.firstConst = constIndex;
        mtl.endConst = constIndex + consts;
        target->m_binaryMtls.Add(mtl);
        for (uint32_t i = 0; i < src.byte6; ++i, ++texIndex) {
            const MdlBinaryTex& t = combo->textures[i];
            target->m_binaryTextures.Add(
                {t.texFlags, combo->texPathIndex[i] | (t.texRef & ~0x7Fu), BlitId(t.texBlitId)});
        }
        for (uint32_t i = 0; i < consts; ++i, ++constIndex) {
            const MdlBinaryConst& c = combo->consts[i];
            nameAt.Add(target->m_constNames.Count());
            // A null name becomes an empty string, so each constant still has a terminated name of
            // its own.
            const char* name = c.name ? c.name : "";
            target->m_constNames.Append(name, StrLen(name) + 1);
            target->m_binaryConsts.Add({c.value1, c.value2, 0, c.grIndex, nullptr});
        }
        for (uint32_t i = 0; i < src.byte8; ++i, ++uvAnimIndex)
            target->m_binaryPairs.Add({combo->pairs[i].value1, 0, combo->pairs[i].value2});
        ++mtlIndex;
    }
    // Name pointers are set only after the last append, because growing the name array can move
    // its storage. Until then just the offsets are kept.
    for (uint32_t i = 0; i < target->m_binaryConsts.Count(); ++i)
        target->m_binaryConsts[i].name = target->m_constNames.Ptr() + nameAt[i];
    ASSERT_TEXT(table.binaryMtlCount == mtlIndex, "tbl.binaryMtlCount==mtlIndex");
    ASSERT_TEXT(table.binaryTextureCount == texIndex, "tbl.binaryTextureCount==texIndex");
    ASSERT_TEXT(table.binaryMtlConstCount == constIndex, "tbl.binaryMtlConstCount==constIndex");
    ASSERT_TEXT(table.binaryMtlUVAnimCount == uvAnimIndex, "tbl.binaryMtlUVAnimCount==uvAnimIndex");
}

}  // namespace MdlCombine
