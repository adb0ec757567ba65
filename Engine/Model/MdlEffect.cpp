// Effect tables (see MdlEffect.h).
#include "Engine/Model/MdlEffect.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/MdlCmet.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlMaterial.h"

namespace {

// Loads effects files into two tables and answers lookups in them by effect key.
// ModelEffectsInitialize reads and converts a file, then creates its textures in file order, so
// that an index stored in the file is also an index into the table's arrays. The lookups work
// directly on the file bytes: a binary search finds the key's index, and self-relative offsets
// lead from there to a layered or a binary entry. Returned entry pointers refer to those bytes and
// last only until the table is freed or loaded again.
MdlEffectTable s_tableA;
MdlEffectTable s_tableB;

// These are byte positions of 32-bit words in the file's head. The flags and counts are read with
// Word; the other positions hold self-relative offsets and must be read with HeadTarget.
constexpr uint32_t HEAD_FLAGS = 12, HEAD_EFFECT_COUNT = 16, HEAD_KEYS = 20, HEAD_LAYERED = 28;
constexpr uint32_t HEAD_BINARY_COUNT = 32, HEAD_BINARY_KEYS = 36, HEAD_BINARY = 40;
constexpr uint32_t HEAD_NAMES = 48, HEAD_TEX_COUNT = 52, HEAD_TEXTURES = 56;
constexpr uint32_t HEAD_COLOR_COUNT = 60, HEAD_COLORS = 64, HEAD_VALUES = 72;

uint32_t Word(const uint8_t* data, uint32_t at) {
    return MdlGet32(data + at);
}
// The target of the self-relative offset word at p.
const uint8_t* Target(const uint8_t* p) {
    // The offset counts from its own word, not from the start of the file: a word at byte 40 that
    // holds 100 leads to byte 140. The pointer passed in must therefore be the place of the word
    // itself, never a copy of its value.
    return p + MdlGet32(p);
}
const uint8_t* HeadTarget(const uint8_t* data, uint32_t at) {
    return Target(data + at);
}

// A UTF-16 string of the file (checked to end inside it), copied out.
void CopyPath(const uint8_t* at, char16_t* dst, unsigned dstChars) {
    unsigned i = 0;
    // At most dstChars - 1 characters are copied, which leaves room for the terminator; a longer
    // string is cut without notice. dstChars must be at least 1.
    for (; i + 1 < dstChars; ++i) {
        const char16_t ch = char16_t(MdlGet16(at + 2 * i));
        if (!ch)
            break;
        dst[i] = ch;
    }
    dst[i] = 0;
}

// Index of the key among the sorted effect keys, or -1.
int32_t FindKey(const uint8_t* data, uint32_t key) {
    const uint8_t* keys = HeadTarget(data, HEAD_KEYS);
    uint32_t lo = 0, hi = Word(data, HEAD_EFFECT_COUNT);
    // Finds the first key that is not less than the wanted one. With keys 10, 20, 30 a search for
    // 25 ends at index 2, where 30 differs, so the answer is -1. A search for 40 ends at 3, the
    // count, and the range test below keeps that from being read as a key.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (MdlGet32(keys + 4 * mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < Word(data, HEAD_EFFECT_COUNT) && MdlGet32(keys + 4 * lo) == key ? int32_t(lo) : -1;
}

const uint8_t* LayeredEntry(const uint8_t* data, uint32_t keyIndex) {
    // Two steps: the head leads to an array with one offset word per effect key, and the word at
    // keyIndex leads to the entry. keyIndex must be a found index, since -1 from FindKey is not
    // handled here.
    return Target(HeadTarget(data, HEAD_LAYERED) + 4 * keyIndex);
}

// Index of the binary key (file id, or key path in the file's order), or -1.
int32_t FindBinaryId(const uint8_t* data, uint32_t id) {
    // The keys are read as plain ids here, but as offsets to strings in FindBinaryPath. The
    // table's CMET_FLAG_FILE_IDS flag decides which of the two searches fits.
    const uint8_t* keys = HeadTarget(data, HEAD_BINARY_KEYS);
    uint32_t lo = 0, hi = Word(data, HEAD_BINARY_COUNT);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (MdlGet32(keys + 4 * mid) < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < Word(data, HEAD_BINARY_COUNT) && MdlGet32(keys + 4 * lo) == id ? int32_t(lo) : -1;
}

int32_t FindBinaryPath(const uint8_t* data, const char16_t* keyPath) {
    const uint8_t* keys = HeadTarget(data, HEAD_BINARY_KEYS);
    const uint32_t count = Word(data, HEAD_BINARY_COUNT);
    char16_t path[MAX_PATH];
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        CopyPath(Target(keys + 4 * mid), path, MAX_PATH);
        // The search order ignores case, so the file's keys must be sorted that way. The final
        // comparison is exact: a key that differs from keyPath only in case is found by the search
        // and then refused.
        if (StrCmpI(path, keyPath) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= count)
        return -1;
    CopyPath(Target(keys + 4 * lo), path, MAX_PATH);
    return StrCmp(path, keyPath) == 0 ? int32_t(lo) : -1;
}

}  // namespace

MdlEffectTable* MdlTexEffectTable(bool standalone) {
    return standalone ? &s_tableB : &s_tableA;
}

void MdlTexArtRoot(char16_t* dst, unsigned dstChars) {
    if (!OsGetEnvironmentPath("ArtRoot", dst, dstChars))
        StrCopy(dst, u"C:\\art\\", dstChars);
}

void MdlTexEffectTableFree(MdlEffectTable* table) {
    // On an empty table both loops have nothing to close, so ModelEffectsInitialize can call this
    // first without asking whether anything was loaded.
    for (TArray<HGrTexture>* textures : {&table->textures, &table->colors}) {
        for (HGrTexture texture : *textures)
            if (texture)
                HandleClose(HandleFrom(texture));
        textures->Destroy();
    }
    // MdlTexEffectTableHasData looks at this pointer alone, so it has to be cleared together with
    // the buffer.
    table->data = nullptr;
    table->buffer.Destroy();
}

void ModelEffectsInitialize(MdlEffectTable* table, const char16_t* path) {
    MdlTexEffectTableFree(table);
    uint8_t* data = nullptr;
    if (!CmetLoad(path, &table->buffer, &data)) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(path, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, "ModelEffectsInitialize() failed on file '%S'", display);
        // The data pointer is still null from the free above, so dropping the buffer leaves an
        // empty table.
        table->buffer.Destroy();
        return;
    }
    // The conversion comes before the first Word or HeadTarget call, because those read the
    // converted form.
    CmetFixup(data);
    table->data = data;
    char16_t root[MAX_PATH];
    MdlTexArtRoot(root, MAX_PATH);
    // The flag changes what a texture word means: an archive file id, or an offset to a path below
    // the art root.
    const bool byId = Word(data, HEAD_FLAGS) & CMET_FLAG_FILE_IDS;
    const uint8_t* textures = HeadTarget(data, HEAD_TEXTURES);
    for (uint32_t i = 0; i < Word(data, HEAD_TEX_COUNT); ++i) {
        char16_t texturePath[MAX_PATH];
        if (byId) {
            FileIdToPath(MdlGet32(textures + 4 * i), texturePath);
        } else {
            char16_t relative[MAX_PATH];
            CopyPath(Target(textures + 4 * i), relative, MAX_PATH);
            PathCombine(texturePath, root, relative, MAX_PATH);
        }
        // The result is added even when it is null. Skipping it would shift the later textures
        // away from the indices that the file's entries use.
        table->textures.Add(GrTextureLoad(texturePath, 0));
    }
    const uint8_t* colors = HeadTarget(data, HEAD_COLORS);
    for (uint32_t i = 0; i < Word(data, HEAD_COLOR_COUNT); ++i)
        table->colors.Add(GrTextureCreateSolid(MdlGet32(colors + 4 * i)));
}

void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    // Both tables are emptied whatever the arguments are, so a call with 0 and null simply unloads
    // them.
    MdlTexEffectTableFree(&s_tableA);
    MdlTexEffectTableFree(&s_tableB);
    if (fileId) {
        char16_t idPath[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, idPath);
        ModelEffectsInitialize(&s_tableA, idPath);
    }
    if (path)
        ModelEffectsInitialize(&s_tableB, path);
}

bool MdlTexEffectTableHasData(const MdlEffectTable* table) {
    return table && table->data;
}

uint32_t MdlTexEffectFlags(const MdlEffectTable* table, uint32_t key) {
    if (!MdlTexEffectTableHasData(table))
        return 0;
    const int32_t index = FindKey(table->data, key);
    // The entry's first word holds its flags. A result of 0 can mean either a missing key or an
    // entry without flags; use MdlTexMergeEffectLayers to tell them apart.
    return index < 0 ? 0 : MdlGet32(LayeredEntry(table->data, uint32_t(index)));
}

const uint8_t* MdlTexMergeEffectLayers(const MdlEffectTable* table, uint32_t key,
                                       uint32_t projectionSlot, MdlEffectLayers* layers,
                                       uint32_t* modelFlags) {
    if (!MdlTexEffectTableHasData(table))
        return nullptr;
    const uint8_t* data = table->data;
    const int32_t index = FindKey(data, key);
    if (index < 0)
        return nullptr;
    const uint8_t* entry = LayeredEntry(data, uint32_t(index));
    // A layered entry starts with its flags and layer count, followed by five offset words. Each
    // leads to an array with one word per layer, and element i of all five describes layer i.
    const uint32_t flags = MdlGet32(entry), count = MdlGet32(entry + 4);
    const uint8_t* op = Target(entry + 8);
    const uint8_t* type = Target(entry + 12);
    const uint8_t* texIndex = Target(entry + 16);
    const uint8_t* texFlags = Target(entry + 20);
    const uint8_t* texArray = Target(entry + 24);
    // New layers go after those already present, so the caller's arrays need room for
    // MDLTEX_MAX_LAYERS elements. With 16 as the limit, 14 layers present and 5 in the entry, the
    // first two land at 14 and 15 and the other three are dropped.
    for (uint32_t i = 0; i < count && layers->count < MDLTEX_MAX_LAYERS; ++i) {
        const uint32_t k = layers->count++;
        const uint32_t at = MdlGet32(texIndex + 4 * i);
        // The type selects the array that the index refers to; for CMET_TEX_NONE the index is not
        // used.
        switch (MdlGet32(type + 4 * i)) {
            case CMET_TEX_COLOR:
                ASSERT(at < table->colors.Count() && "CmetLoad checked the colour index");
                layers->textures[k] = table->colors[at];
                break;
            case CMET_TEX_EFFECT:
                ASSERT(at < table->textures.Count() && "CmetLoad checked the texture index");
                layers->textures[k] = table->textures[at];
                break;
            case CMET_TEX_NONE:
                layers->textures[k] = nullptr;
                break;
            default:
                ASSERT(!"CmetLoad checked the texture type");
        }
        layers->texOp[k] = MdlGet32(op + 4 * i);
        layers->texFlags[k] = MdlGet32(texFlags + 4 * i);
        layers->texArray[k] = int32_t(MdlGet32(texArray + 4 * i));
        layers->texTransform[k] = flags & MDLTEX_EFFECT_FLAG_PROJECTED ? projectionSlot : 0;
    }
    // The state bits are added outside the loop, so they are set even when no layer fitted. Bits
    // already in *modelFlags are kept.
    if (flags & MDLTEX_EFFECT_FLAG_PARAM_COLOR)
        *modelFlags |= 0x1000;
    if (flags & MDLTEX_EFFECT_FLAG_PROJECTED)
        *modelFlags |= 0x800;
    return entry;
}

void MdlTexFindBinaryEffect(const MdlEffectTable* table, uint32_t key, const char16_t* modelFile,
                            const char16_t* materialPath, MdlEffectReplacement* out) {
    // Cleared first, so that every early return below leaves the answer that stands for the
    // fallback material.
    out->entry = nullptr;
    out->name[0] = 0;
    ASSERT(MdlTexEffectTableHasData(table) && "callers check for data first");
    const uint8_t* data = table->data;
    const int32_t keyIndex = FindKey(data, key);
    if (keyIndex < 0) {
        LogMsg(LOG_ERROR, "no effect found for 0x%x", key);
        return;
    }
    // The binary entry tables are checked only when the file has binary keys.
    if (!Word(data, HEAD_BINARY_COUNT)) {
        LogMsg(LOG_PERF, "no binary material effects for 0x%x", key);
        return;
    }
    // The entries form a grid: the effect key selects a row, and the index of the binary key
    // selects a fixed-size record in that row.
    const uint8_t* entries = Target(HeadTarget(data, HEAD_BINARY) + 4 * uint32_t(keyIndex));
    if (Word(data, HEAD_FLAGS) & CMET_FLAG_FILE_IDS) {
        const uint32_t id = ExtractArchiveFileId(materialPath, nullptr);
        const int32_t b = FindBinaryId(data, id);
        const uint8_t* entry = b < 0 ? nullptr : entries + CMET_BINARY_ENTRY_BYTES * uint32_t(b);
        // A first word of 0 means that this effect has no replacement for this material, although
        // both keys exist. Otherwise the word is the replacement's file id.
        if (!entry || !MdlGet32(entry)) {
            LogMsg(LOG_PERF, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
            return;
        }
        out->entry = entry;
        FileIdToPath(MdlGet32(entry), out->name);
        return;
    }
    char16_t root[MAX_PATH], folder[MAX_PATH], joined[MAX_PATH], full[MAX_PATH], keyPath[MAX_PATH];
    MdlTexArtRoot(root, MAX_PATH);
    PathGetDir(folder, modelFile, MAX_PATH);
    // The material path is taken relative to the model's folder, made absolute, then expressed
    // relative to the art root. With root C:\art\, model C:\art\m\a and material fx\b, the key is
    // m\fx\b.
    PathCombine(joined, folder, materialPath, MAX_PATH);
    if (!PathMakeAbsolute(full, joined, MAX_PATH, nullptr) ||
        !PathMakeRelative(keyPath, PATH_REL_FOLDER, root, 0, full, MAX_PATH)) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(modelFile, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_PERF, "unable to create effect key for model %S", display);
        return;
    }
    // A relative path may start ".\"; the keys do not.
    const char16_t* key16 = keyPath;
    if (key16[0] == u'.' && PathIsSlash(key16[1]))
        key16 += 2;
    // key16 points into keyPath, so lowering the whole buffer also lowers the key, even after the
    // skip above. The exact comparison in FindBinaryPath depends on this.
    StrLower(keyPath, MAX_PATH);
    const int32_t b = FindBinaryPath(data, key16);
    const uint8_t* entry = b < 0 ? nullptr : entries + CMET_BINARY_ENTRY_BYTES * uint32_t(b);
    char16_t replacement[MAX_PATH] = {};
    // In a table keyed by path, the entry's first word is an offset to the replacement's path, not
    // an id.
    if (entry && MdlGet32(entry))
        CopyPath(Target(entry), replacement, MAX_PATH);
    // One test covers three misses: an unknown material, an entry whose first word is 0, and an
    // empty path in the file.
    if (!replacement[0]) {
        LogMsg(LOG_PERF, "binary material '%S' lacks effect entry for 0x%x", key16, key);
        return;
    }
    out->entry = entry;
    PathCombine(out->name, root, replacement, MAX_PATH);
}

uint32_t MdlTexEffectTextureCount(const uint8_t* entry) {
    // This and the accessors below expect a binary entry. A layered entry places different arrays
    // behind its offset words, so the two kinds cannot be exchanged.
    return MdlGet32(entry + 4);
}

void MdlTexEffectTexture(const uint8_t* entry, uint32_t i, uint32_t* type, uint32_t* index) {
    *type = MdlGet32(Target(entry + 8) + 4 * i);
    *index = MdlGet32(Target(entry + 12) + 4 * i);
}

uint32_t MdlTexEffectConstantCount(const uint8_t* entry) {
    return MdlGet32(entry + 16);
}

void MdlTexEffectConstant(const uint8_t* entry, uint32_t i, uint32_t* nameIndex, uint32_t* kind,
                          uint32_t* valueIndex) {
    *nameIndex = MdlGet32(Target(entry + 20) + 4 * i);
    *kind = MdlGet32(Target(entry + 24) + 4 * i);
    *valueIndex = MdlGet32(Target(entry + 28) + 4 * i);
}

const char* MdlTexEffectConstantName(const uint8_t* data, uint32_t index) {
    // Names need a second step through an offset word because their lengths differ. The string is
    // returned in place and goes away with the table's buffer.
    return reinterpret_cast<const char*>(Target(HeadTarget(data, HEAD_NAMES) + 4 * index));
}

const uint8_t* MdlTexEffectConstantValue(const uint8_t* data, uint32_t index) {
    // Value records have a fixed size and lie one after another, so the index is scaled directly
    // without an offset word.
    return HeadTarget(data, HEAD_VALUES) + CMET_CONSTANT_VALUE_BYTES * index;
}
