// Materials: texture sets, material data of the four kinds, material
// objects, programs, serialized byte holders and their file loads, and the
// device callbacks through which the back ends read them.
//
// Interning: each kind of object keeps a table of its live objects; an
// object's identity is its key (a word list of everything that tells two
// objects apart), found by its hash and compared in full. Objects start
// with no reference; holders add theirs, and the last release removes the
// object from its table (and frees its device id).
#include "Engine/Gr/GrMaterial.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterialShaders.inc"
#include "Engine/Gr/GrTextureInt.h"

#include <cstring>

namespace {

// Turns layers, passes, programs or serialized bytes into shared material objects and answers the
// draw side's questions about them. A creation call finds or builds a texture set and a
// CIGrShader, then joins them in a CIGrMaterial behind a handle. Layered, multipass and program
// data is complete at once; a serialized material takes flags, ranges and sort order from its
// header when Resolve runs, so most queries resolve first. File bytes arrive through LoadStep,
// called at creation, from the frame step, or by Resolve with waiting. Back ends enter by device
// id through the callbacks at the end.
constexpr uint32_t NONE = GR_STAGE_NONE;
// Fills the argument, texture array and transform fields of the record that closes a pass. Loops
// recognise that record by its alpha op, GR_TEXOPS, not by this value.
constexpr uint32_t CLOSING_ARGS = 0x7fffffff;
// Creation bits a serialized material may not be given; they include 0x10000 and the three sort
// bits 0x100000, 0x200000 and 0x400000. MapBinaryFlags asserts on them.
constexpr uint32_t BINARY_INVALID_FLAGS = 0x718418;

// An interning key: the words that tell two objects of a kind apart.
struct Key {
    TArray<uint32_t> words;
    uint32_t hash = 0;

    void Add(uint32_t word) {
        words.Add(word);
    }
    // Takes two words whatever the pointer size, low half first. The object that keeps the key
    // also holds a reference to what the pointer names, so the address cannot pass to another
    // object while the key is in a table.
    void AddPtr(const void* ptr) {
        uint64_t value = reinterpret_cast<uintptr_t>(ptr);
        words.Add(uint32_t(value));
        words.Add(uint32_t(value >> 32));
    }
    // The count goes first so that neighbouring arrays cannot run together: {1},{2,3} gives 1 1 2
    // 2 3, while {1,2},{3} gives 2 1 2 1 3.
    void AddArray(const uint32_t* values, uint32_t count) {
        words.Add(count);
        words.Append(values, count);
    }
    // Must follow the last added word and come before any comparison; a word added later would
    // leave the hash out of step with the words.
    void Seal() {
        hash = ByteHash(words.Ptr(), words.Count() * sizeof(uint32_t));
    }
    // The hash only rejects quickly. The words decide, so two keys with colliding hashes stay
    // different.
    bool Equals(const Key& other) const {
        return hash == other.hash && words.Count() == other.words.Count() &&
               !std::memcmp(words.Ptr(), other.words.Ptr(), words.Count() * sizeof(uint32_t));
    }
};

// A linear walk over the live objects. The result carries no new reference, so the caller has to
// take one before anything can release the object.
template <class T>
T* FindKey(const TArray<T*>& table, const Key& key) {
    for (T* object : table) {
        if (object->m_key.Equals(key))
            return object;
    }
    return nullptr;
}

// The order of a table has no meaning, so the gap need not keep it. An object that is not in the
// table is left alone, which lets a holder's destructor simply try all three holder tables.
template <class T>
void LeaveTable(TArray<T*>& table, T* object) {
    for (unsigned i = 0; i < table.Count(); ++i) {
        if (table[i] == object) {
            table.DeleteUnordered(i);
            return;
        }
    }
}

// Drops an object that was built but never referenced (its id goes back).
void Discard(CHandleObject* object) {
    // Objects start at zero references, so the destructor runs only once a reference has been
    // taken and dropped again.
    object->AddRef();
    object->Release();
}

void CheckInteractive() {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects.

class CIGrTextureSet final : public CIGrIdObject {
public:
    CIGrTextureSet() : CIGrIdObject(DDI_ID_TEXTURE_SET) {}

    // Reads the textures' device ids again when a texture changed its data.
    void Refresh() {
        // The copy count is not tied to this set, so a change in an unrelated texture also makes
        // the ids be read again; while it stands still the cached ids serve.
        uint32_t copies = IGrTextureGetCopyCount();
        if (m_idsRead && copies == m_copyCount)
            return;
        m_ids.SetCount(m_textures.Count());
        for (unsigned i = 0; i < m_textures.Count(); ++i)
            m_ids[i] = IGrTextureGetId(m_textures[i]);
        m_copyCount = copies;
        m_idsRead = true;
    }

    // One reference per entry, in slot order. A texture given twice takes two slots.
    TArray<CIGrTexture*> m_textures;
    // Runs parallel to m_textures after Refresh and is empty before the first one, so readers call
    // Refresh beforehand.
    TArray<uint32_t> m_ids;
    // Bit i is set when texture i is a cube texture; textures after the first 32 have no bit.
    // Resolve compares it with the header's collage.
    uint32_t m_cubeMask = 0;
    // Same numbering, for render targets. It also enters the key of the material data, because the
    // back ends receive it per shader as the flip mask.
    uint32_t m_rtMask = 0;
    uint32_t m_copyCount = 0;
    // Needed because the first copy count read may equal the initial 0 of m_copyCount, which would
    // otherwise look up to date.
    bool m_idsRead = false;
    // Set once all textures were found ready and not cleared again; every material on this set
    // profits from it.
    bool m_ready = false;
    Key m_key;

protected:
    ~CIGrTextureSet() override;
};

// A private copy of one program's bytes and constant names. The kind picks the id type, so an id
// has to be looked up under the type that belongs to its kind, as the two code callbacks do.
class CIGrMaterialProgram final : public CIGrIdObject {
public:
    explicit CIGrMaterialProgram(uint32_t kind)
        : CIGrIdObject(kind == GR_MATERIAL_PROGRAM_PIXEL ? DDI_ID_SHADER_CODE
                                                         : DDI_ID_SHADER_CODE2),
          m_kind(kind) {}

    uint32_t m_kind;
    TArray<uint8_t> m_bytes;
    // Owned copies in the caller's order, freed by the destructor. The order counts when programs
    // are compared for sharing.
    TArray<char*> m_names;
    Key m_key;

protected:
    ~CIGrMaterialProgram() override;
};

// The bytes of one serialized material source. A holder made for a file
// is the file's entry: it keeps the name and, while loading, the file.
class CIGrMatHolder final : public CHandleObject {
public:
    // For a file, empty until a load has passed the head check; FillPass treats empty bytes as
    // nothing to draw from.
    TArray<uint8_t> m_bytes;
    // Texture masks by usage level, copied from the header by Resolve and zero until then.
    uint32_t m_masks[GR_MATFILE_USAGE_LEVELS] = {};
    char16_t* m_name = nullptr;  // file holders
    // Open from the first load step until the step that reads the contents.
    HFile m_file = nullptr;
    // True while the holder is in s_pending; Unpend changes both together.
    bool m_pending = false;
    bool m_failed = false;  // the load failed (logged)
    Key m_key;              // memory holders

    void DisplayName(char* out, uint32_t chars) const {
        IGrTextureDisplayName(m_name, out, chars);
    }

protected:
    ~CIGrMatHolder() override;
};

// The kind is the first word of every shader key, so data of different kinds cannot be taken for
// one another.
enum EShaderKind : uint32_t { SHADER_NORMAL, SHADER_MULTIPASS, SHADER_PROGRAM, SHADER_BINARY };

// Material data without its textures: stages name slots of a texture set, so materials with
// different textures can share one of these when the rest of the key agrees. Which arrays are
// filled depends on the kind.
class CIGrShader final : public CIGrIdObject {
public:
    explicit CIGrShader(uint32_t kind) : CIGrIdObject(DDI_ID_SHADER), m_kind(kind) {}

    bool IsBinary() const {
        return m_kind == SHADER_BINARY;
    }
    bool FillPass(uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages, bool* lastPass) const;

    uint32_t m_kind;
    uint32_t m_flags = 0;     // device flags: the creation-derived ones plus the derived bits
    uint32_t m_keyFlags = 0;  // the creation-derived ones alone
    uint32_t m_rtMask = 0;
    // One more than the highest texture coordinate set in use, so using sets 0 and 1 gives 2. For
    // serialized data it comes from the header at resolution.
    uint32_t m_texArrayRange = 0;
    // One more than the highest transform index in use. For serialized data it is derived from the
    // caller's index list at creation, not from the header.
    uint32_t m_texTransformRange = 0;
    // Layered.
    TArray<uint32_t> m_op;
    TArray<uint32_t> m_texFlags;
    // Signed values kept as unsigned words; readers cast back to see the negative coordinate
    // modes.
    TArray<uint32_t> m_texArray;
    TArray<uint32_t> m_texTransform;  // also the transform list of serialized data
    // Multipass and program: records of all passes, each closed.
    TArray<uint32_t> m_passCount;
    // All passes in one run. m_passCount gives the number of records per pass with the closing one
    // counted.
    TArray<DdiStageDef> m_records;
    // Two entries per pass, pixel then vertex, the vertex entry null when the pass has none. Each
    // entry that is not null holds a reference, which also keeps the program ids in the records
    // bound to these programs.
    TArray<CIGrMaterialProgram*> m_programs;
    // Serialized.
    CIGrMatHolder* m_holder = nullptr;
    // The number of textures given at creation; FillPass refuses a layer that names a slot at or
    // above it.
    uint32_t m_textureCount = 0;
    Key m_key;

protected:
    ~CIGrShader() override;
};

// One texture set joined with one CIGrShader, plus the creation flags and sort order. It holds a
// reference on both, and both are set by InternMaterial before anyone else sees the object.
class CIGrMaterial final : public CHandleObject {
public:
    CIGrTextureSet* m_set = nullptr;
    CIGrShader* m_shader = nullptr;
    uint32_t m_creationFlags = 0;
    // For a serialized material this is provisional until Resolve has read the header.
    uint32_t m_sortOrder = 0;
    // False only for serialized materials whose header has not been looked at yet.
    bool m_resolved = true;
    // Only Resolve clears it, so true means little while m_resolved is false.
    bool m_valid = true;
    Key m_key;

    void Resolve();

protected:
    ~CIGrMaterial() override;
};

namespace {

// The tables hold plain pointers without references. Each destructor takes its object out, so a
// lookup cannot return a destroyed one.
TArray<CIGrTextureSet*> s_sets;
TArray<CIGrMaterialProgram*> s_programs;
TArray<CIGrMatHolder*> s_memoryHolders;
// File entries found by name. An entry whose file could not be opened at creation is taken out
// again, though materials may still hold it.
TArray<CIGrMatHolder*> s_fileHolders;
TArray<CIGrMatHolder*> s_pending;
TArray<CIGrShader*> s_shaders;
TArray<CIGrMaterial*> s_materials;

}  // namespace

CIGrTextureSet::~CIGrTextureSet() {
    LeaveTable(s_sets, this);
    for (CIGrTexture* texture : m_textures)
        texture->Release();
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    LeaveTable(s_programs, this);
    for (char* name : m_names)
        MemFree(name);
}

CIGrMatHolder::~CIGrMatHolder() {
    LeaveTable(s_memoryHolders, this);
    LeaveTable(s_fileHolders, this);
    LeaveTable(s_pending, this);
    // Still open when the last user goes before the load has finished.
    if (m_file)
        HandleClose(HandleFrom(m_file));
    MemFree(m_name);
}

CIGrShader::~CIGrShader() {
    LeaveTable(s_shaders, this);
    for (CIGrMaterialProgram* program : m_programs) {
        if (program)
            program->Release();
    }
    if (m_holder)
        m_holder->Release();
}

CIGrMaterial::~CIGrMaterial() {
    LeaveTable(s_materials, this);
    m_set->Release();
    m_shader->Release();
}

// ---------------------------------------------------------------------------
// Interning.

namespace {

// A first op of 0, 1 or 2 does not make layered or program data translucent.
bool MaterialIsLoadType(uint32_t op) {
    return op <= 2;
}

// The same textures in another order make another set, because stages refer to them by position.
// The set comes back without a reference of its own; InternMaterial takes one for the material.
CIGrTextureSet* InternTextureSet(uint32_t count, CIGrTexture* const* textures) {
    Key key;
    for (uint32_t i = 0; i < count; ++i)
        key.AddPtr(textures[i]);
    key.Seal();
    if (CIGrTextureSet* found = FindKey(s_sets, key))
        return found;
    auto* set = new CIGrTextureSet;
    for (uint32_t i = 0; i < count; ++i) {
        textures[i]->AddRef();
        set->m_textures.Add(textures[i]);
        // A shift by 32 or more would be undefined, so later textures get no bit.
        uint32_t bit = i < 32 ? 1u << i : 0;  // the masks name the first 32
        if (IGrTextureGetType(textures[i]) == DDI_TEXTURE_CUBE)
            set->m_cubeMask |= bit;
        if (textures[i]->m_data->IsRenderTarget())
            set->m_rtMask |= bit;
    }
    set->m_key = std::move(key);
    s_sets.Add(set);
    return set;
}

// The shader with the key, or null (the caller then builds and adds one).
CIGrShader* FindShader(Key& key) {
    // Sealing happens here, so callers only add words. AddShader later stores this same sealed
    // key.
    key.Seal();
    return FindKey(s_shaders, key);
}

// Call only after FindShader returned null for the key, or two equal objects would stand in the
// table. The shader still has no reference until InternMaterial takes one.
void AddShader(CIGrShader* shader, Key& key) {
    shader->m_key = std::move(key);
    s_shaders.Add(shader);
}

// Creation bits that map to device flags one for one (the culling, the
// 0x10000 bit and the three sort bits depend on each other: see below).
constexpr GrBitMap CREATION_FLAG_MAP[] = {
    {0x1, 0x2},           {0x8, 0x20},
    {0x10, 0x40},         {0x20, 0x80},
    {0x40, 0x100},        {0x400, 0x20000800},
    {0x8000, 0x20008000}, {0x800000, 0x20000},
    {0x1000000, 0x80000}, {0x2000000, 0x80000000},
};
// The same for serialized materials, whose header adds the rest.
constexpr GrBitMap BINARY_FLAG_MAP[] = {
    {GR_MATERIAL_DISABLE_CULLING, GR_MATFLAG_NO_CULL},
    {0x1, 0x2},
    {0x40, 0x100},
    {0x20, 0x80},
    {0x4000, 0x1000},
};

// Device flags from creation flags and the sort order.
uint32_t MapCreationFlags(uint32_t c, uint32_t sortOrder) {
    uint32_t d = GrMapBits(c, CREATION_FLAG_MAP);
    // One of three outcomes: no culling, reversed culling (0x8) or the usual one (0x4). Disabling
    // wins when both creation bits are given.
    if (c & GR_MATERIAL_DISABLE_CULLING)
        d |= GR_MATFLAG_NO_CULL;
    else
        d |= (c & GR_MATERIAL_CULL_REVERSE) ? 0x8 : 0x4;
    // The 0x10000 bit counts only when none of the three sort bits is set.
    if ((c & 0x10000) && !(c & 0x700000))
        d |= 0x10000;
    // The lowest sort bit wins: 0x300000 gives 0x800000 and not 0x1000000.
    if (c & 0x100000)
        d |= 0x800000;
    else if (c & 0x200000)
        d |= 0x1000000;
    else if (c & 0x400000)
        d |= 0x2000000;
    if (sortOrder == 1)
        d |= 0x2000;
    return d;
}

uint32_t MapBinaryFlags(uint32_t c) {
    ASSERT_TEXT(!(c & BINARY_INVALID_FLAGS), "!(materialFlags & invalidFlags)");
    return GrMapBits(c, BINARY_FLAG_MAP);
}

bool SortSuitsOpaque(uint32_t order) {
    return order == 1 || order == 2 || order == 3 || order == 12 || order == 13 || order == 14;
}

void InstallFrameStep() {
    // Writing the same function again changes nothing, so each material creation may do this and
    // no separate start-up call is needed for the polling.
    IGrDeviceHooks().frameSteps[4] = GrMaterialPollLoads;
}

// The material object for the parts (new reference for the caller).
CIGrMaterial* InternMaterial(CIGrTextureSet* set, CIGrShader* shader, uint32_t flags,
                             uint32_t sortOrder) {
    ASSERT_TEXT(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    bool binary = shader->IsBinary();
    if (binary) {
        sortOrder = GR_SORT_OPAQUE;  // the header gives the real order at resolution
    } else {
        // The shader's derived flags must be complete by now, which is why the creators derive
        // them before they come here.
        bool translucent = (shader->m_flags & GR_MATFLAG_TRANSLUCENT) != 0;
        if (sortOrder == GR_SORT_DEFAULT) {
            // Without an explicit order, a sort bit among the creation flags picks 12, 13 or 14,
            // in the same precedence as MapCreationFlags; after that translucency decides.
            if (flags & 0x100000)
                sortOrder = 12;
            else if (flags & 0x200000)
                sortOrder = 13;
            else if (flags & 0x400000)
                sortOrder = 14;
            else
                sortOrder = translucent ? GR_SORT_TRANSLUCENT : GR_SORT_OPAQUE;
        } else if (!translucent && !SortSuitsOpaque(sortOrder)) {
            LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
            sortOrder = GR_SORT_OPAQUE;
        } else if (translucent && sortOrder >= 1 && sortOrder <= 3) {
            LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
            sortOrder = GR_SORT_TRANSLUCENT;
        }
        // These three bits matter only where the blend order does. Dropping them before the key is
        // built lets materials that differ in nothing else share one object.
        if (!(shader->m_flags & GR_MATFLAG_BLEND_ORDERED))
            flags &= ~(0x20000u | 0x40000u | 0x80000u);
    }
    Key key;
    key.AddPtr(set);
    key.AddPtr(shader);
    key.Add(flags);
    // Resolve later overwrites the sort order of a serialized material, so the key holds a fixed 0
    // in its place.
    key.Add(binary ? 0 : sortOrder);
    key.Seal();
    CIGrMaterial* material = FindKey(s_materials, key);
    if (!material) {
        material = new CIGrMaterial;
        material->m_set = set;
        set->AddRef();
        material->m_shader = shader;
        shader->AddRef();
        material->m_creationFlags = flags;
        material->m_sortOrder = sortOrder;
        // Anything but serialized data has nothing left to read, so Resolve returns at once for
        // it.
        material->m_resolved = !binary;
        material->m_key = std::move(key);
        s_materials.Add(material);
    }
    // Taken for the caller, for a found object as well as a new one; MaterialMakeHandle passes it
    // on to the handle.
    material->AddRef();
    InstallFrameStep();
    return material;
}

HGrMaterial MaterialMakeHandle(CIGrMaterial* material) {
    // The handle takes its own reference first. Releasing before that would destroy a new
    // material, whose only reference is the caller's.
    HHandle handle = HandleCreate(material, "HGrMaterial", GR_MATERIAL_TAG);
    material->Release();  // the handle holds the reference now
    return HandleAs<HGrMaterial>(handle);
}

CIGrMaterial* MaterialFromHandle(HGrMaterial handle) {
    auto* material =
        static_cast<CIGrMaterial*>(HandleGetObject(HandleFrom(handle), GR_MATERIAL_TAG));
    ASSERT_TEXT(material, "material");
    return material;
}

// The way in for queries whose answer may depend on the header. The first call on a file material
// can finish its load on the spot.
CIGrMaterial* Resolved(HGrMaterial handle) {
    CIGrMaterial* material = MaterialFromHandle(handle);
    material->Resolve();
    return material;
}

// A null handle gives null. A multipass stage may have no texture and uses that; the other
// creators assert on the result.
CIGrTexture* TextureOf(HGrTexture handle) {
    return handle ? static_cast<CIGrTexture*>(HandleGetObject(HandleFrom(handle), GR_TEXTURE_TAG))
                  : nullptr;
}

void CheckLayerFlags(uint32_t layerCount, const uint32_t* texFlags) {
    bool anyDxtl = false, anyConstant = false;
    // Without flags there is nothing to check, so a null array skips the loop.
    for (uint32_t i = 0; texFlags && i < layerCount; ++i) {
        uint32_t f = texFlags[i];
        ASSERT_TEXT(!(f & GR_TEXFLAG_TEXTURE_IDENTITY) || (f & GR_TEXFLAG_OP_ARG_MASK),
                    "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)");
        ASSERT_TEXT(!(f & GR_TEXFLAG_OP_ARG_MASK) || (f & GR_TEXFLAG_ARG_COLOR_MASK) ||
                        (f & GR_TEXFLAG_ARG_ALPHA_MASK),
                    "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
                    "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)");
        ASSERT_TEXT(!(f & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) ||
                        (f & GR_TEXFLAG_OP_ARG_MASK),
                    "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
                    "(flags & GR_TEXFLAG_OP_ARG_MASK)");
        uint32_t opArg = f & GR_TEXFLAG_OP_ARG_MASK;
        // Zero or one bit passes: 0x10 & 0x0f is 0, while 0x30 & 0x2f leaves 0x20. Serialized
        // flags with such a clash are normalised by GrMatFileConvertFlags instead, since file
        // contents must not reach an assertion.
        ASSERT_TEXT(!(opArg & (opArg - 1)), "one bit at most of GR_TEXFLAG_OP_ARG_MASK");
        ASSERT_TEXT((f & GR_TEXFLAG_ARG_COLOR_MASK) != GR_TEXFLAG_ARG_COLOR_MASK,
                    "one bit at most of GR_TEXFLAG_ARG_COLOR_MASK");
        ASSERT_TEXT((f & GR_TEXFLAG_ARG_ALPHA_MASK) != GR_TEXFLAG_ARG_ALPHA_MASK,
                    "one bit at most of GR_TEXFLAG_ARG_ALPHA_MASK");
        ASSERT_TEXT(!(f & GR_TEXFLAG_DXTL) || !(f & GR_TEXFLAG_OP_ARG_MASK),
                    "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)");
        anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (f & GR_TEXFLAG_CONSTANT_ARGS) != 0;
    }
    // Holds across layers: one layer with the first flag and another with the second are refused
    // just like both on one layer.
    ASSERT_TEXT(!anyDxtl || !anyConstant, "!anyDxtl || !anyConstant");
}

// The derived flags of layered data.
void DeriveNormal(CIGrShader* shader) {
    uint32_t count = shader->m_op.Count();
    uint32_t flags = shader->m_keyFlags;
    // Stays true only when every layer is alpha tested; a single other layer clears it.
    bool allAlphaTested = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t f = shader->m_texFlags[i];
        auto texArray = int32_t(shader->m_texArray[i]);
        // Set 2 raises the range to 3. Negative values are coordinate modes and use no set.
        if (texArray >= 0 && uint32_t(texArray) + 1 > shader->m_texArrayRange)
            shader->m_texArrayRange = uint32_t(texArray) + 1;
        // The flag is tested first because a layer without it carries NONE as its transform, which
        // must not enter the range.
        if ((f & GR_TEXFLAG_TRANSFORM) &&
            shader->m_texTransform[i] + 1 > shader->m_texTransformRange)
            shader->m_texTransformRange = shader->m_texTransform[i] + 1;
        if (texArray == -2 || texArray == -3)
            flags |= GR_MATFLAG_GENERATED_COORDS;
        if (f & GR_TEXFLAG_DXTL)
            flags |= GR_MATFLAG_DXTL;
        else if (f & GR_TEXFLAG_CONSTANT_ARGS)
            flags |= GR_MATFLAG_CONSTANT_ARG;
        if (f & GR_TEXFLAG_VERTEX_ARGS)
            flags |= GR_MATFLAG_VERTEX_ARG;
        if (f & GR_TEXFLAG_CARRIED_BREAK)
            flags |= GR_MATFLAG_STAGE_BREAK;
        allAlphaTested &= (f & GR_TEXFLAG_ALPHA_TESTED) != 0;
    }
    // Relies on at least one layer; the creator asserts that, and dropping covered layers keeps at
    // least the last one.
    uint32_t first = shader->m_op[0], last = shader->m_op[count - 1];
    if (first != GR_TEXOP_LOAD)
        flags |= GR_MATFLAG_KEEPS_FRAME;
    if (!MaterialIsLoadType(first) && last != 1 && last != 2 && !allAlphaTested) {
        flags |= GR_MATFLAG_TRANSLUCENT;
        // Blend order is free only when all layers repeat one add or one modulate. Among
        // translucent data ADD, ADD needs no order, while ADD, MODULATE does.
        bool oneCommutative = first == GR_TEXOP_ADD || first == GR_TEXOP_MODULATE;
        for (uint32_t i = 1; i < count; ++i)
            oneCommutative &= shader->m_op[i] == first;
        if (!oneCommutative)
            flags |= GR_MATFLAG_BLEND_ORDERED;
    }
    shader->m_flags = flags;
}

uint32_t MapBufferOp(uint32_t op) {
    static const uint32_t mapped[6] = {1, 2, 4, 5, 7, 8};
    // Ops 17 to 22 become 1, 2, 4, 5, 7 and 8, so 19 gives 4; other ops pass through.
    return op >= 17 && op <= 22 ? mapped[op - 17] : op;
}

void AddRecord(Key& key, const DdiStageDef& record) {
    // The whole record goes in, texture slot and program ids included, so two sets of passes match
    // only when every field does.
    key.AddArray(reinterpret_cast<const uint32_t*>(&record), sizeof(record) / 4);
}

// Texture arrays and transform ranges of stored passes.
void DeriveRanges(CIGrShader* shader, bool checkDense) {
    uint32_t bits = 0;
    for (const DdiStageDef& r : shader->m_records) {
        // Closing records sample nothing, and their array and transform fields hold only the
        // filler value.
        if (r.alphaOp == GR_TEXOPS)
            continue;
        auto texArray = int32_t(r.texArray);
        if (texArray >= 0 && r.texArray != GR_STAGE_NO_ARRAY) {
            ASSERT_TEXT(texArray < 8, "texArray < 8");
            bits |= 1u << texArray;
            if (uint32_t(texArray) + 1 > shader->m_texArrayRange)
                shader->m_texArrayRange = uint32_t(texArray) + 1;
        }
        if ((r.texFlags & GR_TEXFLAG_TRANSFORM) &&
            r.transformSlot + 1 > shader->m_texTransformRange)
            shader->m_texTransformRange = r.transformSlot + 1;
    }
    // The sets used must run from 0 without a gap. Sets 0 and 1 give bits 0x3 and range 2, which
    // agree; sets 0 and 2 give bits 0x5 but range 3, which would need 0x7.
    if (checkDense)
        ASSERT_TEXT((1u << shader->m_texArrayRange) - 1 == bits,
                    "(1u << m_texArrayRange) - 1 == texArrayBits");
}

void DeriveMultipass(CIGrShader* shader) {
    // The frame is taken as kept until a pass is found whose closing op is a load.
    uint32_t flags = shader->m_keyFlags | GR_MATFLAG_KEEPS_FRAME;
    DeriveRanges(shader, true);
    bool haveBlend = false, ordered = false;
    uint32_t previousBlend = 0;
    for (const DdiStageDef& r : shader->m_records) {
        // Ordinary stages only add feature flags. Creation keeps their alpha op below GR_TEXOPS,
        // so they cannot be mistaken for a closing record.
        if (r.alphaOp != GR_TEXOPS) {
            if (r.colorOp == GR_TEXOP_BUMP || r.alphaOp == GR_TEXOP_BUMP)
                flags |= GR_MATFLAG_BUMP;
            auto texArray = int32_t(r.texArray);
            if (texArray == -2 || texArray == -3)
                flags |= GR_MATFLAG_GENERATED_COORDS;
            if (r.argFlags & 0x30c)
                flags |= GR_MATFLAG_CONSTANT_ARG;
            if (r.argFlags & 0xc30)
                flags |= GR_MATFLAG_VERTEX_ARG;
            if (r.texFlags & GR_TEXFLAG_CARRIED_BREAK)
                flags |= GR_MATFLAG_STAGE_BREAK;
            continue;
        }
        uint32_t blend = r.colorOp;
        if (blend == GR_TEXOP_LOAD)
            flags &= ~GR_MATFLAG_KEEPS_FRAME;
        // Two ADD passes leave the order free; ADD followed by MODULATE fixes it, as does any pass
        // with another op. The result is used only if the material turns out translucent.
        if (haveBlend && blend != previousBlend)
            ordered = true;
        if (blend != GR_TEXOP_ADD && blend != GR_TEXOP_MODULATE)
            ordered = true;
        haveBlend = true;
        previousBlend = blend;
    }
    // The translucency walk stops at the first pass that replaces the frame.
    bool remembered = false, translucent = false;
    for (const DdiStageDef& r : shader->m_records) {
        if (r.alphaOp != GR_TEXOPS) {
            // The last stage of the pass that does not keep the alpha decides whether the pass
            // counts as alpha tested.
            if (r.alphaOp != GR_TEXOP_KEEP)
                remembered = (r.texFlags & GR_TEXFLAG_ALPHA_TESTED) != 0;
            continue;
        }
        if (r.colorOp == GR_TEXOP_LOAD) {
            // A loading pass covers what the passes before it blended, so their translucency is
            // forgotten too.
            translucent = false;
            break;
        }
        if (r.colorOp != 1 && r.colorOp != 2 && r.colorOp != 16 && r.colorOp != 17 &&
            r.colorOp != 18 && !remembered)
            translucent = true;
        // Each pass starts its alpha-test state afresh.
        remembered = false;
    }
    if (translucent) {
        flags |= GR_MATFLAG_TRANSLUCENT;
        if (ordered)
            flags |= GR_MATFLAG_BLEND_ORDERED;
    }
    shader->m_flags = flags;
}

uint32_t ProgramId(const CIGrMaterialProgram* program) {
    return program ? program->m_id : NONE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling passes.

namespace {

struct NormalLookup {
    const CIGrShader* shader;
};

// GrStageComplete gets this as its lookup from a layer number to the layer's texture array and
// transform. The arrays are parallel, one entry per layer.
void LookupNormal(void* param, uint32_t layer, uint32_t* texArray, uint32_t* texTransform) {
    const CIGrShader* shader = static_cast<NormalLookup*>(param)->shader;
    ASSERT_TEXT(layer < shader->m_texArray.Count(),
                "curr->texLayer < m_data->normal.texArray.Count()");
    ASSERT_TEXT(layer < shader->m_texTransform.Count(),
                "curr->texLayer < m_data->normal.texTransform.Count()");
    *texArray = shader->m_texArray[layer];
    *texTransform = shader->m_texTransform[layer];
}

struct BinaryLookup {
    const GrMatLayers* layers;
    const TArray<uint32_t>* transforms;
};

// The same lookup for serialized layers, where the file names an entry of the material's transform
// list and the list gives the real index. Only the low 8 bits select: 0x102 reads entry 2.
void LookupBinary(void* param, uint32_t layer, uint32_t* texArray, uint32_t* texTransform) {
    const auto* lookup = static_cast<BinaryLookup*>(param);
    ASSERT_TEXT(layer < lookup->layers->count, "layer < data->layerCount");
    *texArray = uint32_t(lookup->layers->texArray[layer]);
    uint32_t index = lookup->layers->texTransform[layer];
    // An index outside the material's list has no transform: the identity.
    if (index == NONE || (index & 0xff) >= lookup->transforms->Count())
        *texTransform = NONE;
    else
        *texTransform = (*lookup->transforms)[index & 0xff];
}

}  // namespace

// On entry stageCounts[pass] is the room in stages; on success it is the number written. False
// means the pass cannot be given, and CbShaderGetPass then puts its fallback in place, so stages
// may be partly written by then.
bool CIGrShader::FillPass(uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                          bool* lastPass) const {
    switch (m_kind) {
        case SHADER_NORMAL: {
            if (!GrStageFold(m_op.Count(), m_op.Ptr(), m_texFlags.Ptr(), pass, stageCounts, stages,
                             lastPass))
                return false;
            NormalLookup lookup{this};
            // The layer number also serves as the texture slot for this kind, since creation gives
            // each kept layer its own entry in the texture set.
            GrStageComplete(stages, stageCounts[pass], LookupNormal, &lookup);
            return true;
        }
        case SHADER_MULTIPASS:
        case SHADER_PROGRAM: {
            if (pass >= m_passCount.Count())
                return false;
            // The passes lie back to back, so earlier counts add up to the start: with counts 3
            // and 2, pass 1 begins at record 3.
            uint32_t first = 0;
            for (uint32_t p = 0; p < pass; ++p)
                first += m_passCount[p];
            uint32_t count = m_passCount[pass];
            // Checked before the copy, which would otherwise run past the caller's array.
            if (count > stageCounts[pass])
                return false;
            std::memcpy(stages, m_records.Ptr() + first, count * sizeof(DdiStageDef));
            stageCounts[pass] = count;
            *lastPass = pass + 1 == m_passCount.Count();
            return true;
        }
        case SHADER_BINARY: {
            // Empty while the file is still loading and after a failed load.
            if (!m_holder->m_bytes.Count())
                return false;
            GrMatLayers layers;
            // The layers are parsed from the holder's bytes at each call, not stored in the
            // shader.
            if (GrMatFileReadLayers(m_holder->m_bytes.Ptr(), m_holder->m_bytes.Count(), &layers))
                return false;
            // Less than two stages of room is refused before the fold is tried.
            if (stageCounts[pass] < 2 || !GrStageFold(layers.count, layers.op, layers.flags, pass,
                                                      stageCounts, stages, lastPass))
                return false;
            BinaryLookup lookup{&layers, &m_texTransform};
            GrStageComplete(stages, stageCounts[pass], LookupBinary, &lookup);
            for (uint32_t i = 0; i < stageCounts[pass]; ++i) {
                // After the fold the slot still names a layer. It is replaced by the texture that
                // layer samples, so this has to follow GrStageComplete.
                uint32_t layer = stages[i].textureSlot;
                if (layer == NONE)
                    continue;
                // Repeated here although Resolve checks it too, because this path is reached by
                // shader id and does not ask whether a material is valid.
                if (layers.texture[layer] >= m_textureCount)
                    return false;
                stages[i].textureSlot = layers.texture[layer];
            }
            return true;
        }
        default:
            FATAL_SWITCH(m_kind);
    }
}

// ---------------------------------------------------------------------------
// Serialized materials: loading and resolution.

namespace {

void Unpend(CIGrMatHolder* holder) {
    holder->m_pending = false;
    LeaveTable(s_pending, holder);
}

// One load step of a file holder; false when the load failed.
bool LoadStep(CIGrMatHolder* holder, bool wait) {
    // A holder that has loaded or failed returns at once, so further calls neither reopen the file
    // nor log again.
    if (!holder->m_pending)
        return true;
    if (!holder->m_file) {
        uint32_t error = 0;
        holder->m_file = FileOpen(holder->m_name, FILE_OPEN_READ, &error);
        if (!holder->m_file) {
            // Leaving the pending list stops the frame step from trying the missing file each
            // frame.
            Unpend(holder);
            holder->m_failed = true;
            uint8_t stream = 0;
            // A name that yields an archive file id gets no log line; the load still counts as
            // failed.
            if (!ExtractArchiveFileId(holder->m_name, &stream)) {
                char name[512];
                StrToUtf8(name, holder->m_name, sizeof(name));
                LogMsg(LOG_ERROR, "Material '%s' file not found", name);
            }
            return false;
        }
    }
    // A polling step leaves the file open and comes back later. With wait the readiness test is
    // skipped and the lock is taken now.
    if (!wait && !FileIsReady(holder->m_file))
        return true;
    uint32_t size = 0;
    const uint8_t* contents = FileLock(holder->m_file, &size);
    // Contents that could not be locked count as size 0, so they are reported through the same
    // head check as a file that is too short.
    if (const char* reason = GrMatFileCheckHead(contents, contents ? size : 0)) {
        char name[512];
        holder->DisplayName(name, sizeof(name));
        LogMsg(LOG_ERROR, "Failed to load material from '%s': %s", name, reason);
        holder->m_failed = true;
    } else {
        holder->m_bytes.SetCount(0);
        holder->m_bytes.Append(contents, size);
    }
    // The bytes have been copied by now, so the file can be unlocked and closed, in that order.
    if (contents)
        FileUnlock(holder->m_file, contents);
    HandleClose(HandleFrom(holder->m_file));
    holder->m_file = nullptr;
    Unpend(holder);
    // Also reached after a bad head, for which m_failed is the sign; false is returned only when
    // the file could not be opened.
    return true;
}

// The display name of a serialized material for its log lines.
void MaterialName(const CIGrMatHolder* holder, char* out, uint32_t chars) {
    if (holder->m_name)
        holder->DisplayName(out, chars);
    else
        StrCopy(out, "(embedded)", chars);
}

}  // namespace

void CIGrMaterial::Resolve() {
    if (m_resolved)
        return;
    // Set before any check, so a material is examined once and a failure is logged once, whichever
    // way the function leaves.
    m_resolved = true;
    CIGrShader* shader = m_shader;
    CIGrMatHolder* holder = shader->m_holder;
    // Finishes an open load now instead of waiting for the frame step, so the bytes or the failure
    // are known below.
    if (holder->m_pending)
        LoadStep(holder, true);
    if (holder->m_failed) {
        m_valid = false;  // logged by the load
        return;
    }
    const uint8_t* bytes = holder->m_bytes.Ptr();
    uint32_t size = holder->m_bytes.Count();
    char name[512];
    MaterialName(holder, name, sizeof(name));
    // Only memory sources need this; the bytes of a file passed the same check in LoadStep before
    // they were stored.
    if (!holder->m_name && size) {
        if (const char* reason = GrMatFileCheckHead(bytes, size)) {
            LogMsg(LOG_ERROR, "Failed to load embedded material: %s", reason);
            m_valid = false;
            return;
        }
    }
    GrMatHeader header;
    switch (GrMatFileReadHeader(bytes, size, &header)) {
        case GR_MATHDR_OK:
            break;
        case GR_MATHDR_BAD_TEXARRAY_RANGE:
            LogMsg(LOG_DEBUG, "Material texArrayRange %u invalid.", header.texArrayRange);
            m_valid = false;
            return;
        case GR_MATHDR_BAD_TRANSFORM_RANGE:
            LogMsg(LOG_DEBUG, "Material texTransformRange %u invalid.", header.texTransformRange);
            m_valid = false;
            return;
        default:
            LogMsg(LOG_ERROR, "Material '%s' has no usable header", name);
            m_valid = false;
            return;
    }
    // Starts from the creation flags, not from m_flags. Several materials can share the shader and
    // each one resolves, so repeating this has to give the same result.
    shader->m_flags = shader->m_keyFlags | GrMatFileHeaderDeviceFlags(header.flags);
    shader->m_texArrayRange = header.texArrayRange;
    std::memcpy(holder->m_masks, header.textureMask, sizeof(holder->m_masks));

    uint32_t textures = m_set->m_textures.Count();
    // Too few textures make the material invalid, extra ones are only logged. The checks go on
    // either way, so one pass reports all mismatches.
    if (header.textureCount != textures) {
        LogMsg(LOG_DEBUG, "Material expected %u textures but got %u.", header.textureCount,
               textures);
        if (textures < header.textureCount)
            m_valid = false;
    }
    // Only the textures given can be checked against the collage.
    uint32_t given = textures >= 32 ? 0xFFFFFFFF : (1u << textures) - 1;
    // With collage 0x7 and two textures given is 0x3, so exactly the first two must be cube
    // textures. A mismatch is logged but leaves the material valid.
    if ((header.collageMask & given) != m_set->m_cubeMask) {
        if (holder->m_name)
            LogMsg(LOG_ERROR, "Material '%s' texture types 0x%x don't match collage 0x%x!", name,
                   header.collageMask, m_set->m_cubeMask);
        else
            LogMsg(LOG_ERROR, "Embedded material texture types 0x%x don't match collage 0x%x!",
                   header.collageMask, m_set->m_cubeMask);
    }
    uint32_t transforms = shader->m_texTransform.Count();
    // Compares the length of the caller's list with the header: two indices for a range of 1 are
    // only logged, one index for a range of 2 makes the material invalid.
    if (header.texTransformRange != transforms) {
        LogMsg(LOG_DEBUG, "Material %s expected %u texture transform indices but got %u.", name,
               header.texTransformRange, transforms);
        if (transforms < header.texTransformRange)
            m_valid = false;
    }
    m_sortOrder = header.sortOrder;
    // An order that is unset or too large would not pass the later assertions, so the header's
    // translucent flag chooses a replacement and the material stays valid.
    if (m_sortOrder == GR_SORT_DEFAULT || m_sortOrder >= GR_SORTS) {
        uint32_t order =
            (header.flags & GR_MATHDR_TRANSLUCENT) ? GR_SORT_TRANSLUCENT : GR_SORT_OPAQUE;
        LogMsg(LOG_ERROR, "Material '%s' sort order %u out of range; using %u", name, m_sortOrder,
               order);
        m_sortOrder = order;
    }
    // The layered description, when there is one, must fit the material.
    GrMatChunk chunk;
    if (GrMatFileFindChunk(bytes, size, GR_MATCHUNK_GRSN, &chunk)) {
        GrMatLayers layers;
        if (const char* reason = GrMatFileReadLayers(bytes, size, &layers)) {
            LogMsg(LOG_ERROR, "Material '%s': %s", name, reason);
            m_valid = false;
            return;
        }
        for (uint32_t layer = 0; layer < layers.count; ++layer) {
            // Checked against the textures given, not against the header's count, because the
            // layers sample this set.
            if (layers.texture[layer] >= textures) {
                LogMsg(LOG_ERROR, "Material '%s' layer %u samples texture %u of %u", name, layer,
                       layers.texture[layer], textures);
                m_valid = false;
                return;
            }
            uint32_t index = layers.texTransform[layer];
            // Not a reason to refuse the material: LookupBinary treats such an index as no
            // transform.
            if (index != NONE && (index & 0xff) >= transforms)
                LogMsg(LOG_ERROR,
                       "Material '%s' layer %u names texture transform %u of %u; using none", name,
                       layer, index & 0xff, transforms);
        }
    }
}

// ---------------------------------------------------------------------------
// Creation.

CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrTexture* const* texture,
                                const uint32_t* texOp, const uint32_t* texFlags,
                                const int32_t* texArray, const uint32_t* texTransform,
                                uint32_t flags, uint32_t sortOrder) {
    CheckInteractive();
    ASSERT_TEXT(layerCount, "layerCount");
    ASSERT_TEXT(texture, "texture");
    ASSERT_TEXT(texOp, "texOp");
    ASSERT_TEXT(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    ASSERT_TEXT(layerCount <= GR_STAGE_MAX_LAYERS, "layerCount <= GR_STAGE_MAX_LAYERS");
    uint32_t first = 0;
    // Layers below the topmost load are covered by it and dropped. For load, modulate, load, add
    // the walk from the top stops at layer 2, so first is 2 and two layers remain. The ops of
    // dropped layers are still range checked.
    for (uint32_t layer = layerCount; layer-- > 0;) {
        ASSERT_TEXT(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
        if (layer > 0 && !first && texOp[layer] == GR_TEXOP_LOAD)
            first = layer;
    }
    uint32_t count = layerCount - first;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TEXT(texture[first + i], "tex");
    CIGrTextureSet* set = InternTextureSet(count, texture + first);
    // Only bits within the data mask enter the shader and its key. The full creation flags go to
    // the material, so materials can differ in the others and still share data.
    uint32_t deviceFlags = MapCreationFlags(flags, sortOrder) & GR_MATFLAG_DATA_MASK;
    CheckLayerFlags(count, texFlags ? texFlags + first : nullptr);

    // Built before the lookup because the key is made from the normalised arrays, not from the
    // caller's.
    auto* shader = new CIGrShader(SHADER_NORMAL);
    shader->m_keyFlags = deviceFlags;
    shader->m_rtMask = set->m_rtMask;
    for (uint32_t i = first; i < layerCount; ++i) {
        uint32_t op = texOp[i];
        uint32_t f = texFlags ? texFlags[i] : 0;
        int32_t a = texArray ? texArray[i] : 0;
        uint32_t t = texTransform ? texTransform[i] : 0;
        // The alpha-test flag is kept only for ops 1, 2, 4, 5, 7 and 8. Removing it elsewhere lets
        // equal layers share a key.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8))
            f &= ~GR_TEXFLAG_ALPHA_TESTED;
        // Negative values are generated coordinates and need the procedural flag; an ordinary set
        // has no coordinate mode, so stray mode bits are cleared.
        if (a < 0)
            f |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            f &= ~GR_TEXFLAG_COORD_MODE;
        if (!(f & GR_TEXFLAG_TRANSFORM))
            t = NONE;
        shader->m_op.Add(op);
        shader->m_texFlags.Add(f);
        shader->m_texArray.Add(uint32_t(a));
        shader->m_texTransform.Add(t);
    }
    Key key;
    key.Add(SHADER_NORMAL);
    key.Add(deviceFlags);
    key.Add(shader->m_rtMask);
    key.AddArray(shader->m_op.Ptr(), count);
    key.AddArray(shader->m_texFlags.Ptr(), count);
    key.AddArray(shader->m_texArray.Ptr(), count);
    key.AddArray(shader->m_texTransform.Ptr(), count);
    // On a match the fresh object was only needed to form the key. Flags are derived just for a
    // new one, as the match already has its own.
    if (CIGrShader* found = FindShader(key)) {
        Discard(shader);
        shader = found;
    } else {
        DeriveNormal(shader);
        AddShader(shader, key);
    }
    return InternMaterial(set, shader, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray,
                             const uint32_t* texTransform, uint32_t flags, uint32_t sortOrder) {
    CheckInteractive();
    ASSERT_TEXT(layerCount, "layerCount");
    ASSERT_TEXT(texture, "texture");
    ASSERT_TEXT(layerCount <= GR_STAGE_MAX_LAYERS, "layerCount <= GR_STAGE_MAX_LAYERS");
    CIGrTexture* objects[GR_STAGE_MAX_LAYERS];
    for (uint32_t i = 0; i < layerCount; ++i) {
        objects[i] = TextureOf(texture[i]);
        ASSERT_TEXT(objects[i], "tex");
    }
    // The creation returns a counted reference, which MaterialMakeHandle gives to the handle.
    return MaterialMakeHandle(IGrMaterialCreate(layerCount, objects, texOp, texFlags, texArray,
                                                texTransform, flags, sortOrder));
}

HGrMaterial GrMaterialCreateMultipass(uint32_t passCount, const uint32_t* bufferOp,
                                      const uint32_t* stageCount, uint32_t stageTotalCount,
                                      const uint32_t* argMask, const HGrTexture* texture,
                                      const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                      const uint32_t* texFlags, const int32_t* texArray,
                                      const uint32_t* texTransform, uint32_t flags,
                                      uint32_t sortOrder) {
    CheckInteractive();
    ASSERT_TEXT(passCount, "passCount");
    ASSERT_TEXT(bufferOp, "bufferOp");
    ASSERT_TEXT(stageCount, "stageCount");
    ASSERT_TEXT(stageTotalCount, "stageTotalCount");
    ASSERT_TEXT(texture, "texture");
    ASSERT_TEXT(texColorOp, "texColorOp");
    ASSERT_TEXT(texAlphaOp, "texAlphaOp");
    ASSERT_TEXT(argMask, "argMask");
    TArray<CIGrTexture*> textures;
    auto* shader = new CIGrShader(SHADER_MULTIPASS);
    // The same masking as for layered data, so bits outside the data mask do not split the shared
    // records.
    shader->m_keyFlags = MapCreationFlags(flags, sortOrder) & GR_MATFLAG_DATA_MASK;
    uint32_t stage = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        ASSERT_TEXT(stage + stageCount[p] <= stageTotalCount,
                    "stage counts within stageTotalCount");
        // The extra record is the closing one, which carries the pass's blend into the frame.
        shader->m_passCount.Add(stageCount[p] + 1);
        // Carried flags pass from a stage to the later stages of its pass and to the closing
        // record, and start empty for each pass.
        uint32_t carried = 0;
        for (uint32_t s = 0; s < stageCount[p]; ++s, ++stage) {
            ASSERT_TEXT(texColorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
            ASSERT_TEXT(texAlphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
            uint32_t own = texFlags ? texFlags[stage] : 0;
            uint32_t f = own | carried;
            carried |= own & GR_TEXFLAG_CARRIED;
            int32_t a = texArray ? texArray[stage] : 0;
            if (a < 0)
                f |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                f &= ~GR_TEXFLAG_COORD_MODE;
            if (texColorOp[stage] == GR_TEXOP_BUMP || texAlphaOp[stage] == GR_TEXOP_BUMP)
                f |= GR_TEXFLAG_BUMP;
            // Stages without a texture take no slot, so the slot is the number of textures so far
            // and not the stage number: texture, none, texture gives 0, NONE, 1.
            uint32_t slot = NONE;
            if (CIGrTexture* object = TextureOf(texture[stage])) {
                slot = textures.Count();
                textures.Add(object);
            }
            uint32_t t = (f & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : NONE;
            shader->m_records.Add(DdiStageDef{argMask[stage],
                                              texColorOp[stage],
                                              texAlphaOp[stage],
                                              f,
                                              slot,
                                              uint32_t(a),
                                              t,
                                              {NONE, NONE}});
        }
        // GR_TEXOPS as alpha op marks the record as closing. The frame op goes through
        // MapBufferOp, so caller ops 17 and 1 give the same record and the same key.
        shader->m_records.Add(DdiStageDef{CLOSING_ARGS,
                                          MapBufferOp(bufferOp[p]),
                                          GR_TEXOPS,
                                          carried,
                                          NONE,
                                          CLOSING_ARGS,
                                          CLOSING_ARGS,
                                          {NONE, NONE}});
    }
    CIGrTextureSet* set = InternTextureSet(textures.Count(), textures.Ptr());
    shader->m_rtMask = set->m_rtMask;
    Key key;
    key.Add(SHADER_MULTIPASS);
    key.Add(shader->m_keyFlags);
    key.Add(shader->m_rtMask);
    key.AddArray(shader->m_passCount.Ptr(), shader->m_passCount.Count());
    // Closing records go in as well, so passes that differ only in their frame blend are told
    // apart.
    for (const DdiStageDef& record : shader->m_records)
        AddRecord(key, record);
    if (CIGrShader* found = FindShader(key)) {
        Discard(shader);
        shader = found;
    } else {
        // Must come before InternMaterial, which reads the translucent and blend-order flags to
        // settle the sort order.
        DeriveMultipass(shader);
        AddShader(shader, key);
    }
    return MaterialMakeHandle(InternMaterial(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateWithProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                        const HGrMaterialProgram* vertexProgram,
                                        const uint32_t* textureCount, const HGrTexture* texture,
                                        const uint32_t* texFlags, const int32_t* texArray,
                                        const uint32_t* texTransform, const uint32_t* frameBlend,
                                        uint32_t flags, uint32_t sortOrder) {
    CheckInteractive();
    ASSERT_TEXT(passCount, "passCount");
    ASSERT_TEXT(pixelProgram, "pixelProgram");
    ASSERT_TEXT(textureCount, "textureCount");
    ASSERT_TEXT(frameBlend, "frameBlend");
    TArray<CIGrTexture*> textures;
    auto* shader = new CIGrShader(SHADER_PROGRAM);
    uint32_t deviceFlags =
        (MapCreationFlags(flags, sortOrder) & GR_MATFLAG_DATA_MASK) | GR_MATFLAG_PROGRAM;
    if (vertexProgram)
        deviceFlags |= GR_MATFLAG_VERTEX_PROGRAM;
    // The program bits belong to the key flags, so data with and without vertex programs stays
    // apart.
    shader->m_keyFlags = deviceFlags;
    uint32_t index = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        ASSERT_TEXT(!textureCount[p] || texture, "texture");
        auto* pixel = static_cast<CIGrMaterialProgram*>(
            HandleGetObject(HandleFrom(pixelProgram[p]), GR_MATERIAL_PROGRAM_TAG));
        ASSERT_TEXT(pixel, "pixelProgram[pass]");
        CIGrMaterialProgram* vertex = nullptr;
        if (vertexProgram && vertexProgram[p])
            vertex = static_cast<CIGrMaterialProgram*>(
                HandleGetObject(HandleFrom(vertexProgram[p]), GR_MATERIAL_PROGRAM_TAG));
        // One record per texture plus the closing one, so a pass without textures still has one.
        shader->m_passCount.Add(textureCount[p] + 1);
        for (uint32_t s = 0; s < textureCount[p]; ++s, ++index) {
            CIGrTexture* object = TextureOf(texture[index]);
            ASSERT_TEXT(object, "m_texture[layer]");
            textures.Add(object);
            uint32_t f = texFlags ? texFlags[index] : 0;
            int32_t a = texArray ? texArray[index] : 0;
            if (a < 0)
                f |= DDI_TEXFLAG_PROCEDURAL_3D;
            uint32_t t =
                (f & GR_TEXFLAG_TRANSFORM) ? (texTransform ? texTransform[index] : 0) : NONE;
            // The running index doubles as the slot, because every texture must exist here and is
            // added exactly once per index.
            shader->m_records.Add(DdiStageDef{
                3, GR_TEXOP_LOAD, GR_TEXOP_KEEP, f, index, uint32_t(a), t, {NONE, NONE}});
        }
        ASSERT_TEXT(frameBlend[p] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        // The references let the shader's destructor release its programs in the same way whether
        // it is discarded below or dies much later.
        pixel->AddRef();
        shader->m_programs.Add(pixel);
        if (vertex)
            vertex->AddRef();
        // Added even when null, so the programs of pass p stay at 2p and 2p + 1.
        shader->m_programs.Add(vertex);
        // The program ids travel in the closing record. Through it they reach the back end and the
        // key, which is how different programs make different data.
        shader->m_records.Add(DdiStageDef{CLOSING_ARGS,
                                          frameBlend[p],
                                          GR_TEXOPS,
                                          0,
                                          NONE,
                                          CLOSING_ARGS,
                                          CLOSING_ARGS,
                                          {ProgramId(pixel), ProgramId(vertex)}});
    }
    CIGrTextureSet* set = InternTextureSet(textures.Count(), textures.Ptr());
    shader->m_rtMask = set->m_rtMask;
    Key key;
    key.Add(SHADER_PROGRAM);
    key.Add(deviceFlags);
    key.Add(shader->m_rtMask);
    key.AddArray(shader->m_passCount.Ptr(), shader->m_passCount.Count());
    for (const DdiStageDef& record : shader->m_records)
        AddRecord(key, record);
    if (CIGrShader* found = FindShader(key)) {
        Discard(shader);  // releases the programs it took
        shader = found;
    } else {
        uint32_t f = deviceFlags;
        // The first pass decides translucency. Once translucent, any pass that neither adds nor
        // modulates fixes the blend order.
        if (!MaterialIsLoadType(frameBlend[0])) {
            f |= GR_MATFLAG_TRANSLUCENT;
            for (uint32_t p = 0; p < passCount; ++p) {
                if (frameBlend[p] != GR_TEXOP_ADD && frameBlend[p] != GR_TEXOP_MODULATE)
                    f |= GR_MATFLAG_BLEND_ORDERED;
            }
        }
        for (const DdiStageDef& r : shader->m_records) {
            if (r.alphaOp != GR_TEXOPS && (r.texFlags & GR_TEXFLAG_BUMP))
                f |= GR_MATFLAG_BUMP;
        }
        shader->m_flags = f;
        // Programs may leave gaps among the texture coordinate sets, so the dense check is off.
        DeriveRanges(shader, false);
        AddShader(shader, key);
    }
    return MaterialMakeHandle(InternMaterial(set, shader, flags, sortOrder));
}

namespace {

// Common to memory and file sources. The holder's bytes are not read here, so this works while a
// file is still loading; the caller keeps a reference on the holder meanwhile.
CIGrMaterial* CreateBinary(CIGrMatHolder* holder, uint32_t textureCount, const HGrTexture* texture,
                           uint32_t texTransformCount, const uint32_t* texTransform,
                           uint32_t flags) {
    TArray<CIGrTexture*> textures;
    for (uint32_t i = 0; i < textureCount; ++i) {
        CIGrTexture* object = TextureOf(texture[i]);
        ASSERT_TEXT(object, "tex");
        textures.Add(object);
    }
    CIGrTextureSet* set = InternTextureSet(textures.Count(), textures.Ptr());
    uint32_t deviceFlags = MapBinaryFlags(flags);
    Key key;
    key.Add(SHADER_BINARY);
    key.Add(deviceFlags);
    key.Add(set->m_rtMask);
    // Part of the key because FillPass bounds texture slots by the count stored in the shader. The
    // texture set itself enters only the material's key.
    key.Add(textureCount);
    // The holder stands for its contents, since equal sources already share one holder.
    key.AddPtr(holder);
    key.AddArray(texTransform, texTransformCount);
    CIGrShader* shader = FindShader(key);
    if (!shader) {
        shader = new CIGrShader(SHADER_BINARY);
        shader->m_keyFlags = shader->m_flags = deviceFlags;
        shader->m_rtMask = set->m_rtMask;
        shader->m_textureCount = textureCount;
        shader->m_holder = holder;
        holder->AddRef();
        shader->m_texTransform.Append(texTransform, texTransformCount);
        for (uint32_t i = 0; i < texTransformCount; ++i) {
            if (texTransform[i] + 1 > shader->m_texTransformRange)
                shader->m_texTransformRange = texTransform[i] + 1;
        }
        AddShader(shader, key);
    }
    // The order given here is only a placeholder until the header is read.
    return InternMaterial(set, shader, flags, GR_SORT_OPAQUE);
}

}  // namespace

HGrMaterial GrMaterialCreateFromMemory(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                       const HGrTexture* texture, uint32_t texTransformCount,
                                       const uint32_t* texTransform, uint32_t flags) {
    CheckInteractive();
    ASSERT_TEXT(bytes && byteCount, "bytes && data");
    ASSERT_TEXT(!textureCount || texture, "!textureCount || texture");
    ASSERT_TEXT(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    Key key;
    // The length goes first, so a 5-byte source and an 8-byte one that agree after zero padding
    // stay different.
    key.Add(byteCount);
    key.words.SetCount(1 + (byteCount + 3) / 4);
    // The last word may be filled only in part: 5 bytes take two words and leave 3 bytes over.
    // Clearing it first makes equal sources give equal keys.
    key.words[key.words.Count() - 1] = 0;
    std::memcpy(key.words.Ptr() + 1, bytes, byteCount);
    key.Seal();
    CIGrMatHolder* holder = FindKey(s_memoryHolders, key);
    if (!holder) {
        holder = new CIGrMatHolder;
        holder->m_bytes.Append(static_cast<const uint8_t*>(bytes), byteCount);
        holder->m_key = std::move(key);
        s_memoryHolders.Add(holder);
    }
    holder->AddRef();  // held across the creation
    CIGrMaterial* material =
        CreateBinary(holder, textureCount, texture, texTransformCount, texTransform, flags);
    holder->Release();
    // The bytes are all present, so header problems are logged now; the handle is returned even
    // for an invalid material.
    material->Resolve();
    return MaterialMakeHandle(material);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t* fileName, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags) {
    CheckInteractive();
    ASSERT_TEXT(fileName, "filename");
    ASSERT_TEXT(!textureCount || texture, "!textureCount || texture");
    ASSERT_TEXT(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    CIGrMatHolder* holder = nullptr;
    for (CIGrMatHolder* entry : s_fileHolders) {
        // Names are compared as given, so two spellings of one path make two entries.
        if (!StrCmp(entry->m_name, fileName)) {
            holder = entry;
            break;
        }
    }
    bool created = !holder;
    if (created) {
        holder = new CIGrMatHolder;
        uint32_t chars = StrLen(fileName) + 1;
        holder->m_name = static_cast<char16_t*>(MEM_ALLOC(chars * sizeof(char16_t), 0));
        StrCopy(holder->m_name, fileName, chars);
        holder->m_pending = true;
        s_fileHolders.Add(holder);
        s_pending.Add(holder);
        // Opens the file and, if it is ready already, reads it too. A failed holder still goes
        // into the material, which turns invalid when it resolves.
        if (!LoadStep(holder, false))
            LeaveTable(s_fileHolders, holder);  // dropped: a later creation tries the file again
    }
    // A new holder has no reference yet. This one keeps it alive until the shader has taken its
    // own.
    holder->AddRef();
    CIGrMaterial* material =
        CreateBinary(holder, textureCount, texture, texTransformCount, texTransform, flags);
    holder->Release();
    return MaterialMakeHandle(material);
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t byteCount, const void* bytes,
                                           uint32_t constantCount,
                                           const char* const* constantName) {
    CheckInteractive();
    ASSERT_TEXT(kind <= GR_MATERIAL_PROGRAM_VERTEX, "kind <= GR_MATERIAL_PROGRAM_VERTEX");
    ASSERT_TEXT(byteCount, "size");
    ASSERT_TEXT(bytes, "data");
    ASSERT_TEXT(!constantCount || constantName, "!constantCount || constants");
    Key key;
    key.Add(kind);
    key.Add(byteCount);
    // Only hashes of the code and the names go into the key, so unlike the other kinds a key match
    // is not yet proof; the loop below compares the contents.
    key.Add(ByteHash(bytes, byteCount));
    key.Add(constantCount);
    for (uint32_t i = 0; i < constantCount; ++i)
        key.Add(StrHash(constantName[i]));
    key.Seal();
    CIGrMaterialProgram* program = nullptr;
    for (CIGrMaterialProgram* candidate : s_programs) {
        // The key holds the constant count, so after a match both name lists are equally long and
        // the loop may index them side by side.
        if (!candidate->m_key.Equals(key) || candidate->m_bytes.Count() != byteCount ||
            std::memcmp(candidate->m_bytes.Ptr(), bytes, byteCount))
            continue;
        bool same = true;
        for (uint32_t i = 0; i < constantCount && same; ++i)
            same = !StrCmp(candidate->m_names[i], constantName[i]);
        if (same) {
            program = candidate;
            break;
        }
    }
    if (!program) {
        program = new CIGrMaterialProgram(kind);
        program->m_bytes.Append(static_cast<const uint8_t*>(bytes), byteCount);
        for (uint32_t i = 0; i < constantCount; ++i) {
            uint32_t chars = StrLen(constantName[i]) + 1;
            auto* name = static_cast<char*>(MEM_ALLOC(chars, 0));
            StrCopy(name, constantName[i], chars);
            program->m_names.Add(name);
        }
        program->m_key = std::move(key);
        s_programs.Add(program);
    }
    // No reference is dropped afterwards, since none was taken: the handle's own is what keeps the
    // program alive.
    return HandleAs<HGrMaterialProgram>(
        HandleCreate(program, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_TAG));
}

HGrMaterial GrMaterialCreateBuiltin(uint32_t builtin, HGrTexture texture) {
    ASSERT_TEXT(builtin < GR_MATERIAL_BUILTINS, "builtin < GR_MATERIAL_BUILTINS");
    bool textured = builtin == GR_MATERIAL_BUILTIN_TEXTURE;
    ASSERT_TEXT(!textured || texture, "texture");
    CGrMatFileWriter writer;
    GrMatHeader header{};
    header.sortOrder = GR_SORT_OPAQUE;
    header.texArrayRange = textured ? 1 : 0;
    header.textureCount = textured ? 1 : 0;
    for (uint32_t& mask : header.textureMask)
        mask = textured ? 1 : 0;
    header.flags = 0x2;  // reads the vertex colour
    // Collage code 12 gives mask 0x2. With at most one texture Resolve looks at bit 0 alone, so
    // the check asks for a texture that is not a cube.
    writer.AddHeader(header, 12);
    // The same colouring for back ends that fold layers: the texture (op
    // code 0, a load) modulated by the vertex colour (serialized 0x2 | 0x10).
    const uint32_t op = 0, flags = 0x2 | 0x10 | 0x20, none = NONE, zero = 0;
    const int32_t texArray = 0;
    if (textured)
        writer.AddLayers(1, &op, &flags, &texArray, &none, &zero);
    // The programs are stored next to the layers, so a back end can use whichever form it reads.
    const CGrMatFileWriter::Program programs[2] = {
        {0, GR_MATPROG_VERTEX, textured ? GR_SHADER_TEXTURE_VERT : GR_SHADER_VERTEX_COLOR_VERT},
        {0, GR_MATPROG_FRAGMENT, textured ? GR_SHADER_TEXTURE_FRAG : GR_SHADER_VERTEX_COLOR_FRAG},
    };
    writer.AddPrograms(2, programs);
    // The bytes are copied into the holder, so the writer may go out of scope. Equal bytes find
    // the same holder again, and repeated calls share their data.
    return GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), textured ? 1 : 0, &texture, 0,
                                      nullptr, 0);
}

// ---------------------------------------------------------------------------
// Queries.

bool GrMaterialIsReady(HGrMaterial handle) {
    return IGrMaterialIsReady(MaterialFromHandle(handle));
}

bool IGrMaterialIsReady(CIGrMaterial* material) {
    // A serialized material that has not resolved still counts as valid here.
    if (!material->m_valid)
        return false;
    // Without the wait flag the answer is yes even while a file is loading; with it the material
    // resolves first, which can finish the load on the spot.
    if (!(material->m_creationFlags & GR_MATERIAL_WAIT_TEXTURES))
        return true;
    material->Resolve();
    if (!material->m_valid)
        return false;
    CIGrTextureSet* set = material->m_set;
    if (set->m_ready)
        return true;
    for (CIGrTexture* texture : set->m_textures) {
        if (!IGrTextureIsReady(texture))
            return false;
    }
    // Remembered on the set, so later calls and other materials with these textures skip the walk.
    set->m_ready = true;
    return true;
}

void GrMaterialPollLoads() {
    // A step may drop the holder from the list: walk a copy.
    TArray<CIGrMatHolder*> pending;
    pending.Append(s_pending.Ptr(), s_pending.Count());
    for (CIGrMatHolder* holder : pending) {
        // Keeps the holder alive for the length of its step.
        holder->AddRef();
        LoadStep(holder, false);
        holder->Release();
    }
}

void GrMaterialMarkTexturesUsed(HGrMaterial handle, uint32_t contextIndex, uint32_t usageLevel,
                                float depth) {
    IGrMaterialMarkTexturesUsed(MaterialFromHandle(handle), contextIndex, usageLevel, depth);
}

void IGrMaterialMarkTexturesUsed(CIGrMaterial* material, uint32_t contextIndex, uint32_t usageLevel,
                                 float depth) {
    ASSERT_TEXT(usageLevel < GR_MATFILE_USAGE_LEVELS, "usageLevel < 4");
    CIGrTextureSet* set = material->m_set;
    set->Refresh();
    // A serialized material names its textures per usage level in the header. The other kinds have
    // no such list, so all their textures are marked.
    uint32_t mask = material->m_shader->IsBinary()
                        ? material->m_shader->m_holder->m_masks[usageLevel]
                        : 0xFFFFFFFF;
    IGrIdMarkTextures(contextIndex, set->m_ids.Count(), set->m_ids.Ptr(), mask, depth);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    return MaterialFromHandle(material);
}
void IGrMaterialAddRef(CIGrMaterial* material) {
    material->AddRef();
}
void IGrMaterialRelease(CIGrMaterial* material) {
    material->Release();
}
void IGrMaterialGetWords(CIGrMaterial* material, GrMaterialWords* words) {
    // Has to come first: for serialized data the sort order and the shader flags below change at
    // resolution.
    material->Resolve();
    ASSERT_TEXT(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    words->sortOrder = material->m_sortOrder;
    words->shaderId = material->m_shader->m_id;
    words->shaderFlags = material->m_shader->m_flags;
    words->textureSetId = material->m_set->m_id;
    words->materialFlags = material->m_creationFlags;
    words->texTransformCount = material->m_shader->m_texTransformRange;
}

// Does not resolve: a serialized material whose header is still unread gives null, as does an
// index past the set.
CIGrTexture* IGrMaterialGetTexture(CIGrMaterial* material, uint32_t index) {
    const CIGrTextureSet* set = material->m_resolved ? material->m_set : nullptr;
    return set && index < set->m_textures.Count() ? set->m_textures[index] : nullptr;
}

uint32_t GrMaterialGetShaderId(HGrMaterial material) {
    return Resolved(material)->m_shader->m_id;
}
uint32_t GrMaterialGetDeviceFlags(HGrMaterial material) {
    return Resolved(material)->m_shader->m_flags;
}
uint32_t GrMaterialGetTextureSetId(HGrMaterial material) {
    return Resolved(material)->m_set->m_id;
}
uint32_t GrMaterialGetCreationFlags(HGrMaterial material) {
    return Resolved(material)->m_creationFlags;
}
uint32_t GrMaterialGetSortOrder(HGrMaterial handle) {
    CIGrMaterial* material = Resolved(handle);
    ASSERT_TEXT(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    return material->m_sortOrder;
}
uint32_t GrMaterialGetTexArrayRange(HGrMaterial material) {
    return Resolved(material)->m_shader->m_texArrayRange;
}
uint32_t GrMaterialGetTexTransformRange(HGrMaterial material) {
    return Resolved(material)->m_shader->m_texTransformRange;
}
bool GrMaterialIsValid(HGrMaterial material) {
    return Resolved(material)->m_valid;
}
void GrMaterialGetTextureIds(HGrMaterial handle, uint32_t* count, const uint32_t** ids) {
    CIGrMaterial* material = Resolved(handle);
    // The pointer handed out is the set's own array; a later Refresh may rewrite it and it ends
    // with the set, so it is not for keeping.
    material->m_set->Refresh();
    *count = material->m_set->m_ids.Count();
    *ids = material->m_set->m_ids.Ptr();
}

uint32_t GrMaterialCheckLeaks() {
    uint32_t leaks = 0;
    // Holders leave this table when they are destroyed, so whatever is left still has a user.
    // Memory holders are not counted.
    for (CIGrMatHolder* holder : s_fileHolders) {
        char name[512];
        holder->DisplayName(name, sizeof(name));
        LogMsg(LOG_ERROR, "Material file '%s' still in use at shutdown (leaked)", name);
        ++leaks;
    }
    return leaks;
}

// ---------------------------------------------------------------------------
// Device callbacks.

namespace {

void CbTextureSetGetTextures(uint32_t id, uint32_t* count, const uint32_t** ids) {
    auto* set = static_cast<CIGrTextureSet*>(IGrIdGetObject(DDI_ID_TEXTURE_SET, id));
    set->Refresh();
    *count = set->m_ids.Count();
    *ids = set->m_ids.Ptr();
}

CIGrShader* ShaderOf(uint32_t id) {
    return static_cast<CIGrShader*>(IGrIdGetObject(DDI_ID_SHADER, id));
}

// Works on the shader alone, without its material, so it cannot resolve anything. Before the
// header is read, flags are the creation-derived ones and a serialized pass falls back.
bool CbShaderGetPass(uint32_t id, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                     uint32_t* materialFlags, uint32_t* flipMask, uint32_t* lastPass) {
    const CIGrShader* shader = ShaderOf(id);
    *materialFlags = shader->m_flags;
    *flipMask = shader->m_rtMask;
    bool last = false;
    if (shader->FillPass(pass, stageCounts, stages, &last)) {
        *lastPass = last;
        return true;
    }
    // The fallback pass: draw the vertex colour, replacing the frame.
    stageCounts[pass] = 2;
    stages[0] = {
        GR_STAGEARG_VERTEX_COLOR, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, NONE, NONE, NONE, {NONE, NONE}};
    stages[1] = {0, GR_TEXOP_LOAD, GR_TEXOPS, 0, NONE, NONE, NONE, {NONE, NONE}};
    *lastPass = 1;
    return false;
}

const void* CbShaderGetBinary(uint32_t id, uint32_t chunkId, uint32_t* materialFlags,
                              uint32_t* flipMask, uint32_t* valueCount, const uint32_t** values) {
    const CIGrShader* shader = ShaderOf(id);
    ASSERT_TEXT(shader->IsBinary(), "shader->IsBinary()");
    *materialFlags = shader->m_flags;
    *flipMask = shader->m_rtMask;
    *valueCount = shader->m_texTransform.Count();
    *values = shader->m_texTransform.Ptr();
    GrMatChunk chunk;
    const TArray<uint8_t>& bytes = shader->m_holder->m_bytes;
    // Null when the chunk is absent or the bytes have not arrived; flags, flip mask and transform
    // values are filled in either case.
    if (!GrMatFileFindChunk(bytes.Ptr(), bytes.Count(), chunkId, &chunk))
        return nullptr;
    return chunk.data - 8;  // the chunk's head: id and size
}

bool CbShaderIsBinary(uint32_t id) {
    return ShaderOf(id)->IsBinary();
}

// The pointers lead into the program itself and stay good only while it lives. The type must match
// the kind the id was made for.
void DescribeProgram(uint32_t type, uint32_t id, DdiShaderCodeDesc* desc) {
    auto* program = static_cast<CIGrMaterialProgram*>(IGrIdGetObject(type, id));
    desc->bytes = program->m_bytes.Ptr();
    desc->byteCount = program->m_bytes.Count();
    desc->constantCount = program->m_names.Count();
    desc->constantNames = program->m_names.Ptr();
}

void CbShaderCodeGetDesc(uint32_t id, DdiShaderCodeDesc* desc) {
    DescribeProgram(DDI_ID_SHADER_CODE, id, desc);
}

void CbShaderCode2GetDesc(uint32_t id, DdiShaderCodeDesc* desc) {
    DescribeProgram(DDI_ID_SHADER_CODE2, id, desc);
}

}  // namespace

// Fills only the material entries and leaves the rest of the table as it was.
void IGrMaterialFillServices(DdiCallbacks& table) {
    table.TextureSetGetTextures = CbTextureSetGetTextures;
    table.ShaderGetPass = CbShaderGetPass;
    table.ShaderGetBinary = CbShaderGetBinary;
    table.ShaderCodeGetDesc = CbShaderCodeGetDesc;
    table.ShaderCode2GetDesc = CbShaderCode2GetDesc;
    table.ShaderIsBinary = CbShaderIsBinary;
}
