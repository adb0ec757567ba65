// Textures: creation, data objects, loading by name, the pump, copy-on-write,
// the device callbacks and the fallback chain.
#include "Engine/Gr/GrTexture.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include <cstdarg>
#include <cstring>

namespace {

// Eight 0xFF bytes: a DXT1 block whose every texel is transparent.
const uint8_t s_textureTransparentBlock[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Records of 2D textures loaded by name. Its table finds a texture already loaded under a name,
// its pending list feeds the pump, and its frame counter times the retries.
CIGrTextureFileSet s_files;
// Data whose rectangles wait to be broadcast. Membership doubles as a flag: while m_dirtyLink is
// linked, m_dirtyRect holds a valid rectangle to grow.
TList<CIGrTexture2dData> s_dirty{&CIGrTexture2dData::m_dirtyLink};
uint32_t s_copyCount = 0;
GrTexturePerfNoteProc s_perfNote = nullptr;

// The cast itself checks nothing, so a caller that may hold another type must test GetType()
// first, as GrTextureBeginWrite does.
CIGrTexture2dData* As2d(CIGrTextureData* data) {
    ASSERT_TEXT(data->GetType() == DDI_TEXTURE_2D,
                "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(data);
}

// The order of the tests matters, because the second one acts on what the first one sets: a cursor
// gains GR_TEXTURE_NO_MIP_LEVELS and through it GR_TEXTURE_BACKEND_10.
uint32_t NormaliseFlags(uint32_t flags) {
    // Ownership transfer concerns a single create call, not the data, so it is not stored. The
    // create functions read it from their own flags argument instead.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    if (flags & (GR_TEXTURE_CURSOR | DDI_TEXTURE_RENDER_TARGET))
        flags |= GR_TEXTURE_NO_MIP_LEVELS;
    if (flags & GR_TEXTURE_NO_MIP_LEVELS)
        flags |= GR_TEXTURE_BACKEND_10;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

void CheckCreate(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    ASSERT_TEXT(bits, "bits");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_TEXT(!IGrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERT_TEXT(levels, "levels");
}

HGrTexture MakeHandle(CIGrTexture* texture) {
    return HandleAs<HGrTexture>(IGrTextureMakeHandle(texture, "HGrTexture"));
}

CIGrTexture* Resolve(HGrTexture texture) {
    return IGrTextureFromHandle(HandleFrom(texture));
}

// Both arrays need at least the given number of levels in the same format and dimensions. Each
// level is one contiguous block, so a single memcpy moves it.
void CopyLevels(void** dest, void* const* source, uint32_t format, const Coord2u& dims,
                uint32_t levels) {
    for (uint32_t level = 0; level < levels; ++level)
        std::memcpy(dest[level], source[level], ImgCalcFormatLevelSize(format, dims, level));
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks and notes.

void GrTextureSetPerfNoteHook(GrTexturePerfNoteProc proc) {
    s_perfNote = proc;
    // The image API's own slow conversions are noted here too.
    ImgSetSlowBlitProc(proc ? IGrTextureSlowBltNote : nullptr);
}

// The arguments are formatted only when a hook is set, and the text handed to the hook lives on
// this stack frame, so it is gone once the call returns.
void IGrTexturePerfNote(const char* format, ...) {
    if (!s_perfNote)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, sizeof(text), format, args);
    va_end(args);
    s_perfNote(text);
}

// Format names are wide strings, so they are converted to UTF-8 before they can go through the
// narrow %s of the note.
void IGrTextureSlowBltNote(const char* tag, uint32_t sourceFormat, uint32_t destFormat,
                           uint32_t bltFlags) {
    char source[32], dest[32];
    StrToUtf8(source, ImgFmtGetName(sourceFormat), sizeof(source));
    StrToUtf8(dest, ImgFmtGetName(destFormat), sizeof(dest));
    IGrTexturePerfNote("%s: No direct blitter for conversion from %s to %s%s%s%s", tag, source,
                       dest, (bltFlags & GR_BLT_BLEND) ? " (blending)" : "",
                       (bltFlags & GR_BLT_PRESERVE_DEST_RGB) ? " (preserve rgb)" : "",
                       (bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ? " (preserve alpha)" : "");
}

// Returns true for an error. Both sides must be powers of two and at least 4, but they need not be
// equal: 4x256 passes, while 2x256 and 6x8 are refused.
bool IGrTextureCheckDimsError(const Coord2u& dims) {
    return dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y);
}

// On true the caller still owns the bits. On false they have been freed and the data has been told
// through LoadFailed, so the caller has only to return.
bool IGrTextureAcceptDecoded(CIGrTextureData* data, void* bits, const Coord2u& dims,
                             const char* kind, const char16_t* name) {
    char text[80];
    if (!bits) {
        // The text is formatted in two stages. The kind is filled in here and %%s becomes %s,
        // giving for example "Texture '%s' format unrecognized", which LoadFailed then uses as the
        // format for the name.
        StrPrintf(text, sizeof(text), "%s '%%s' format unrecognized", kind);
    } else if (IGrTextureCheckDimsError(dims)) {
        GrImageFree(bits);
        StrPrintf(text, sizeof(text),
                  dims.x < 4 || dims.y < 4 ? "%s '%%s' dimensions too small"
                                           : "%s '%%s' dimensions not a power of two",
                  kind);
    } else {
        return true;
    }
    data->LoadFailed(text, name);
    return false;
}

// A name that encodes an archive file id is shown as that id in hex, because the encoded
// characters themselves would tell a reader of the log nothing.
void IGrTextureDisplayName(const char16_t* name, char* out, uint32_t outChars) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(name, &stream);
    if (fileId)
        StrPrintf(out, outChars, "%#08x", fileId);
    else
        StrToUtf8(out, name, outChars);
}

// ---------------------------------------------------------------------------
// File records.

CIGrTextureFile::CIGrTextureFile(const char16_t* name, uint32_t singleLevel, uint32_t frame,
                                 CIGrTextureData* data)
    : m_name(nullptr),
      m_hash(StrHash(name) ^ singleLevel),
      m_singleLevel(singleLevel),
      m_frame(frame),
      m_data(data) {
    // The count includes the terminator. The record keeps its own copy because it outlives the
    // load call and opens the file by this name on later attempts.
    unsigned chars = StrLen(name) + 1;
    m_name = static_cast<char16_t*>(MEM_ALLOC(chars * sizeof(char16_t), 0));
    StrCopy(m_name, name, chars);
}

// Closes a read still in progress, takes the name out of the table and cuts the link back from the
// data, so that no lookup or data object is left pointing at the freed record.
CIGrTextureFile::~CIGrTextureFile() {
    if (m_handle)
        HandleClose(HandleFrom(m_handle));
    IGrTextureFileLeaveTable(this);
    // The data may not point here: a record whose first attempt fails is deleted before it is ever
    // stored in m_file.
    if (m_data && m_data->m_file == this)
        m_data->m_file = nullptr;
    MemFree(m_name);
}

// The hash is a quick reject and the name and level setting then decide. One name can therefore
// have two records, one loaded with mip levels and one without.
CIGrTextureFile* IGrTextureFileFind(CIGrTextureFileSet& set, const char16_t* name,
                                    uint32_t singleLevel) {
    uint32_t hash = StrHash(name) ^ singleLevel;
    for (CIGrTextureFile* record : set.table) {
        if (record->m_hash == hash && !StrCmpI(record->m_name, name) &&
            record->m_singleLevel == singleLevel)
            return record;
    }
    return nullptr;
}

// A new record enters the table and the pending list together. m_set lets code that holds just the
// record reach both lists later.
void IGrTextureFileAdd(CIGrTextureFileSet& set, CIGrTextureFile* record) {
    set.table.Add(record);
    record->m_inTable = true;
    record->m_set = &set;
    set.pending.LinkTail(record);
}

// Removes the table entry only and leaves the pending list alone, so a read under way still
// completes. The m_inTable flag makes a second call harmless, as when the destructor follows
// PrepareExclusive.
void IGrTextureFileLeaveTable(CIGrTextureFile* record) {
    if (!record->m_inTable)
        return;
    TArray<CIGrTextureFile*>& table = record->m_set->table;
    for (unsigned i = 0; i < table.Count(); ++i) {
        if (table[i] == record) {
            table.Delete(i);
            break;
        }
    }
    record->m_inTable = false;
}

// Moves a record one attempt further: open, check readiness, decode. False means just that a file
// outside the archive could not be opened. A file not ready yet, an unlockable one and one that
// fails to decode all return true, the last two after LoadFailed has run.
bool IGrTextureFileAttempt(CIGrTextureFile* record, bool wait, uint32_t* bytes, const char* kind) {
    if (!record->IsPending())
        return true;
    if (!record->m_handle) {
        uint32_t error = 0;
        HFile file = FileOpen(record->m_name, FILE_OPEN_READ, &error);
        if (!file) {
            uint8_t stream = 0;
            if (ExtractArchiveFileId(record->m_name, &stream))
                return true;  // not downloaded yet: the pump retries it
            // Off the pending list before the failure is reported, so the pump does not try a
            // missing file again.
            record->m_set->pending.Unlink(record);
            char text[64];
            StrPrintf(text, sizeof(text), "%s '%%s' file not found", kind);
            record->m_data->LoadFailed(text, record->m_name);
            return false;
        }
        // The open handle stays in the record, so the next attempt skips the open and goes
        // straight to the readiness test.
        record->m_handle = file;
        record->m_set->pending.LinkTail(record);
    }
    // The record stays pending with its handle open. With wait set the test is skipped and the
    // lock below is taken at once.
    if (!wait && !FileIsReady(record->m_handle))
        return true;
    uint32_t size = 0;
    const uint8_t* contents = FileLock(record->m_handle, &size);
    *bytes += size;
    record->m_set->pending.Unlink(record);
    CIGrTextureData* data = record->m_data;
    // The extra reference keeps the data, and through m_file this record, alive while Decode or
    // LoadFailed runs.
    data->AddRef();
    if (contents) {
        data->Decode(contents, size, record->m_name);
        FileUnlock(record->m_handle, contents);
    } else {
        char text[64];
        StrPrintf(text, sizeof(text), "%s '%%s' format unrecognized", kind);
        data->LoadFailed(text, record->m_name);
    }
    HandleClose(HandleFrom(record->m_handle));
    record->m_handle = nullptr;
    // Must come last. If this was the final reference, the data is destroyed and its destructor
    // deletes the record, so neither may be touched afterwards.
    data->Release();
    return true;
}

// The record is tied to its data only after this attempt. On failure it is deleted, which frees
// the name in the table: the data keeps its placeholder and a later load of the same name starts
// afresh.
void IGrTextureFileFirstAttempt(CIGrTextureFile* record, const char* kind) {
    uint32_t bytes = 0;
    if (!IGrTextureFileAttempt(record, false, &bytes, kind)) {
        delete record;
        return;
    }
    // A data object has at most one record, and the data's destructor deletes it.
    ASSERT_TEXT(!record->m_data->m_file, "!m_file");
    record->m_data->m_file = record;
}

// Retries pending records from the head of the list. Each one tried is stamped with the current
// frame and moved to the tail, so the loop stops when it meets a record tried too recently or when
// the byte budget is used up.
void IGrTextureFilePump(CIGrTextureFileSet& set, const char* kind) {
    ++set.frame;
    uint32_t bytes = 0;
    while (CIGrTextureFile* head = set.pending.Head()) {
        // The unsigned difference stays right when the frame counter wraps: a stamp of 0xFFFFFFFE
        // seen in frame 1 gives an age of 3.
        if (set.frame - head->m_frame < GR_TEXTURE_RETRY_FRAMES)
            break;
        head->m_frame = set.frame;
        set.pending.LinkTail(head);
        // A retry that fails has reported the failure and left the data
        // its placeholder; the record stays, no longer pending.
        IGrTextureFileAttempt(head, false, &bytes, kind);
        // Tested after the attempt, so a file larger than the whole budget still gets decoded. It
        // merely ends the work for this frame.
        if (bytes >= GR_TEXTURE_PUMP_BYTES)
            break;
    }
}

// ---------------------------------------------------------------------------
// Texture objects.

CIGrTexture::CIGrTexture(CIGrTextureData* data, bool readOnly) : m_data(data) {
    data->AddOwner(this, readOnly);
}

// The callback runs first, while m_data is still owned and can be looked at. ReleaseOwner may
// destroy the data.
CIGrTexture::~CIGrTexture() {
    if (m_destroyProc)
        m_destroyProc(this, m_destroyParam);
    m_data->ReleaseOwner(this);
}

CIGrTexture* IGrTextureCreateObject(CIGrTextureData* data, bool readOnly) {
    return new CIGrTexture(data, readOnly);
}

CIGrTexture* IGrTextureFromHandle(HHandle handle) {
    auto* texture = static_cast<CIGrTexture*>(HandleGetObject(handle, GR_TEXTURE_TAG));
    ASSERT_TEXT(texture, "texturePtr");
    return texture;
}

// Installing the hooks here covers every creation path that ends in a handle. IGrTextureCreate
// returns a bare object and so installs them itself.
HHandle IGrTextureMakeHandle(CIGrTexture* texture, const char* typeName) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    IGrTextureInstall();
    return HandleCreate(texture, typeName, GR_TEXTURE_TAG);
}

uint32_t IGrTextureGetType(const CIGrTexture* texture) {
    return texture->m_data->GetType();
}
uint32_t IGrTextureGetId(const CIGrTexture* texture) {
    return texture->m_data->m_id;
}
bool IGrTextureIsReady(const CIGrTexture* texture) {
    return texture->m_data->IsReady();
}
void IGrTextureFlush(CIGrTexture* texture) {
    texture->m_data->Flush();
}
void IGrTextureSetDestroyCallback(CIGrTexture* texture, GrTextureDestroyProc proc, void* param) {
    texture->m_destroyProc = proc;
    texture->m_destroyParam = param;
}
uint32_t IGrTextureGetCopyCount() {
    return s_copyCount;
}

// Copy-on-write. With one owner the data is kept and only loses its link to a file name. With two,
// the texture moves to a clone, both data objects end with one owner, and the copy count goes up
// by one.
void IGrTextureMakeUnique(CIGrTexture* texture) {
    CIGrTextureData* old = texture->m_data;
    if (old->PrepareExclusive())
        return;
    // Cloned before ownership moves, while the texture still holds the old data. Clone refuses
    // device-transferred data, so callers must rule that out first.
    CIGrTextureData* copy = old->Clone(old->m_flags);
    old->AddRef();  // kept while ownership moves
    old->ReleaseOwner(texture);
    texture->m_data = copy;
    copy->AddOwner(texture, false);
    old->Release();
    ++s_copyCount;
}

// ---------------------------------------------------------------------------
// Data objects.

CIGrTextureData::CIGrTextureData(uint32_t flags)
    : CIGrIdObject(DDI_ID_TEXTURE), m_flags(NormaliseFlags(flags)) {}

// Deleting the record also takes the name out of the table, so a later load cannot find data that
// no longer exists.
CIGrTextureData::~CIGrTextureData() {
    delete m_file;
}

// Owners are counted apart from references, since a temporary AddRef must not look like sharing to
// copy-on-write. Data without GR_TEXTURE_ENABLE_MODIFICATION has a single owner, and at most one
// owner is the read-only texture that GrTextureLoad hands out again.
void CIGrTextureData::AddOwner(CIGrTexture* texture, bool readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT_TEXT(!m_ownerCount, "!m_ownerCount");
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT_TEXT(!m_readOnlyTexture, "!m_readOnlyTexture");
        m_readOnlyTexture = texture;
    }
}

void CIGrTextureData::ReleaseOwner(CIGrTexture* texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERT_TEXT(m_ownerCount, "m_ownerCount");
    --m_ownerCount;
    // Has to be the last step, because it may delete this object.
    Release();
}

// Makes the device drop its copy and fetch the texture again. Repeated changes cost one release:
// m_changed stays set until GetDesc clears it.
void CIGrTextureData::MarkChanged() {
    if (m_changed)
        return;
    m_changed = true;
    // The whole texture will be fetched anew, so a waiting rectangle has nothing left to add.
    if (GetType() == DDI_TEXTURE_2D)
        static_cast<CIGrTexture2dData*>(this)->m_dirtyLink.Unlink();
    IGrIdReleaseResidency(DDI_ID_TEXTURE, m_id);
}

// The request counts only together with GR_TEXTURE_FORCE_MIP_LEVELS, and then it beats
// GR_TEXTURE_NO_MIP_LEVELS. With a full chain of 7, a forced 3 gives 3 and a forced 20 gives 7.
// Without the force flag the result is 7, or 1 when mip levels are off.
uint32_t CIGrTextureData::CalcLevels(const Coord2u& dims, uint32_t levelsRequested) const {
    uint32_t full = ImgCalcLevelCount(dims);
    if (levelsRequested && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        return levelsRequested < full ? levelsRequested : full;
    return (m_flags & GR_TEXTURE_NO_MIP_LEVELS) ? 1 : full;
}

uint32_t CIGrTexture2dData::s_textureCount = 0;

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) : CIGrTextureData(flags) {
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    IGrTextureModDestroy(this);
    GrImageFree(m_bits);
    m_bits = nullptr;
    ASSERT_TEXT(s_textureCount, "s_textureCount");
    --s_textureCount;
}

// The last owner is leaving. This runs before the base call, which may delete the object.
void CIGrTexture2dData::ReleaseOwner(CIGrTexture* texture) {
    if (m_ownerCount == 1)
        IGrTextureModDropStale(this);
    CIGrTextureData::ReleaseOwner(texture);
}

// Frees the pixels of device-transferred data, which can be read again from its file, hence the
// demand for m_file. Format, dimensions and m_ready stay as they were: ready, valid and without
// bits is how ReloadIfReleased recognises this state.
void CIGrTexture2dData::ReleaseBits() {
    ASSERT_TEXT(!m_mods.Count(), "!m_modHead");
    ASSERT_TEXT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE, "m_flags & DDI_TEXTURE_TRANSFER_DEVICE");
    ASSERT_TEXT(!(m_flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION)),
                "!(m_flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))");
    ASSERT_TEXT(m_file, "m_file");
    GrImageFree(m_bits);
    m_bits = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERT_TEXT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE),
                "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    auto* copy = new CIGrTexture2dData(flags);
    IGrTextureModCopy(copy, this);
    return copy;
}

// Finishes a read already under way. A file that has not been opened is left to the pump or to
// ReloadIfReleased.
void CIGrTexture2dData::CompleteRead() {
    if (!m_file || !m_file->IsReading())
        return;
    uint32_t bytes = 0;
    IGrTextureFileAttempt(m_file, true, &bytes, "Texture");
}

// The read is completed first, because queued modifications need the pixels they apply to.
void CIGrTexture2dData::Flush() {
    if (!m_ready)
        CompleteRead();
    IGrTextureModProcess(this, true);
}

// Brings the data up to date, then describes it. Without pixels it reports a 4x4 texture of one
// level, which matches the transparent block CbBlt supplies, while a render target reports its
// real size though it holds no bits.
void CIGrTexture2dData::GetDesc(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    ReloadIfReleased();
    if (m_mods.Count() || !m_ready) {
        CompleteRead();
        IGrTextureModProcess(this, true);
    }
    // Cleared after the loading above, since StoreBits sets it through MarkChanged. From here on
    // the next change must release the device's copy again.
    m_changed = false;
    if (m_bits || IsRenderTarget()) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFormat() {
    ReloadIfReleased();
    // The substitute must agree with the placeholder block in CbBlt, which is DXT1.
    return m_bits || IsRenderTarget() ? m_format : uint32_t(GR_FORMAT_DXT1);
}

bool CIGrTexture2dData::IsReady() const {
    return m_ready && !m_mods.Count();
}

// Returns false when other textures share the data and a clone is needed. With a sole owner the
// data is cut off from its name, so a later load of that name cannot receive modified pixels.
bool CIGrTexture2dData::PrepareExclusive() {
    if (m_ownerCount > 1)
        return false;
    if (!m_file)
        return true;
    // The data stops being shared by name.
    if (!m_file->IsPending()) {
        delete m_file;
        m_file = nullptr;
    } else {
        // The record is still needed to deliver the pixels, so it just becomes impossible to find
        // by name.
        IGrTextureFileLeaveTable(m_file);
    }
    return true;
}

bool CIGrTexture2dData::Save(const char16_t* fileName) {
    ASSERT_TEXT(m_bits, "m_bits");
    char name[256];
    StrToUtf8(name, fileName, sizeof(name));
    LogMsg(LOG_ERROR, "Texture '%s' not saved: no image writer", name);
    return false;
}

// Allocates no pixels and is ready at once. m_bits stays null, so code that reads the data must
// test it.
void CIGrTexture2dData::SetEmpty(uint32_t format, const Coord2u& dims, uint32_t levels) {
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    m_ready = true;
    MarkChanged();
}

// Takes pixels either by adopting the caller's block or by copying it, then fills in missing mip
// levels. transferRejected reports that a transfer was asked for but the block had to be copied.
void CIGrTexture2dData::StoreBits(void** bits, uint32_t format, const Coord2u& dims,
                                  uint32_t levelsProvided, uint32_t levelsRequested, bool transfer,
                                  bool* transferRejected) {
    ASSERT_TEXT(!m_bits, "!m_bits");
    *transferRejected = false;
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
        return;
    }
    uint32_t full = ImgCalcLevelCount(dims);
    if (levelsProvided > full)
        levelsProvided = full;  // levels beyond the full chain are never read
    uint32_t levels = CalcLevels(dims, levelsRequested);
    bool adopt = false;
    if (transfer && bits) {
        // A block can be adopted only if it already holds the levels needed, since it has no room
        // for generated ones. With 1 level provided and 7 needed it is copied into a new 7-level
        // block, and levels 1 to 6 are generated there.
        adopt = levelsProvided >= levels && ImgMemValidate(bits, format, dims, levels, false);
        *transferRejected = !adopt;
    }
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    if (adopt) {
        m_bits = bits;
    } else if (bits && !IsRenderTarget()) {
        m_bits = ImgMemAlloc(format, dims, levels, nullptr);
        // Copies the smaller of the two counts: surplus levels are dropped, and missing ones are
        // left for the generator.
        CopyLevels(m_bits, bits, format, dims, levels < levelsProvided ? levels : levelsProvided);
        if (transfer)
            GrImageFree(bits);
    }
    if (m_bits && levelsProvided < levels) {
        // Levels the filter cannot make (no filter for the format, an odd
        // side) are left out.
        uint32_t made = ImgMipGenerate(m_bits, format, dims, nullptr, levelsProvided, levels);
        // The count includes the levels provided. With 7 wanted and 3 made, the block is cut to 3
        // levels and m_levels follows, so that level indices stay within the block.
        if (made < levels) {
            m_bits = ImgMemSetLevelCount(m_bits, format, dims, made);
            m_levels = made;
        }
    }
    m_ready = true;
    MarkChanged();
    // Comes last, when bits, dimensions and level count are in place for modifications that were
    // queued before the pixels arrived.
    IGrTextureModProcess(this, false);
}

void CIGrTexture2dData::Decode(const uint8_t* contents, uint32_t bytes, const char16_t* name) {
    void** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    bool result = GrImageLoadFromMemory(bytes, contents, &bits, nullptr, &format, &dims, &levels);
    ASSERT_TEXT(result == (bits != nullptr), "result == (bits != NULL)");
    if (!IGrTextureAcceptDecoded(this, bits, dims, "Texture", name))
        return;
    // The file's level count is passed as both provided and requested. Unless levels are forced or
    // switched off, a file with one level therefore still ends up with a generated chain.
    bool rejected = false;
    // A block the image library could not lay out for adoption is copied.
    StoreBits(bits, format, dims, levels, levels, true, &rejected);
}

// The text is a format with one %s for the name. Clearing m_valid stops ReloadIfReleased from
// reading the file again.
void CIGrTexture2dData::LoadFailed(const char* text, const char16_t* name) {
    char display[256];
    IGrTextureDisplayName(name, display, sizeof(display));
    LogMsg(LOG_ERROR, text, display);
    m_valid = false;
    // StoreBits requires that no bits are held, so earlier pixels go first.
    GrImageFree(m_bits);
    m_bits = nullptr;
    // The const cast is sound because transfer is false below: the static block is copied from,
    // not adopted or freed.
    void* block[1] = {const_cast<uint8_t*>(s_textureTransparentBlock)};
    bool rejected = false;
    StoreBits(block, GR_FORMAT_DXT1, {4, 4}, 1, 0, false, &rejected);
}

// Keeps one bounding rectangle per data object. Adding (16,4)-(32,12) to (0,0)-(8,8) gives
// (0,0)-(32,12), which also covers texels that did not change. Nothing is recorded when a full
// update is already due.
void CIGrTexture2dData::AddDirtyRect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    if (m_changed)
        return;
    if (!m_dirtyLink.IsLinked()) {
        m_dirtyRect[0] = left;
        m_dirtyRect[1] = top;
        m_dirtyRect[2] = right;
        m_dirtyRect[3] = bottom;
        s_dirty.LinkTail(this);
        return;
    }
    m_dirtyRect[0] = left < m_dirtyRect[0] ? left : m_dirtyRect[0];
    m_dirtyRect[1] = top < m_dirtyRect[1] ? top : m_dirtyRect[1];
    m_dirtyRect[2] = right > m_dirtyRect[2] ? right : m_dirtyRect[2];
    m_dirtyRect[3] = bottom > m_dirtyRect[3] ? bottom : m_dirtyRect[3];
}

// Puts the record back on the pending list and marks the data not ready. The file is opened again
// by the next attempt, from the pump or from ReloadIfReleased.
void CIGrTexture2dData::Reload(bool wait) {
    ASSERT_TEXT(m_file, "m_file");
    char display[256];
    IGrTextureDisplayName(m_file->m_name, display, sizeof(display));
    IGrTexturePerfNote("CIGrTexture2dData::Reload() Forcing reload of texture data from file '%s'",
                       display);
    m_ready = false;
    m_file->m_set->pending.LinkTail(m_file);
    if (wait && m_file->IsReading())
        CompleteRead();
}

// Restores pixels given up through ReleaseBits and leaves other data alone. It can return with
// m_bits still null, for instance when an archive file is not there yet, so callers must test the
// pointer.
void CIGrTexture2dData::ReloadIfReleased() {
    if (m_bits || !m_valid || !(m_flags & DDI_TEXTURE_TRANSFER_DEVICE) || !m_file ||
        IsRenderTarget())
        return;
    // Ready without bits means they were released. If the data is not ready, a load is already
    // pending and must not be queued again.
    if (m_ready)
        Reload(true);
    if (!m_file->IsReading()) {
        // Start the read now and wait for it.
        uint32_t bytes = 0;
        IGrTextureFileAttempt(m_file, true, &bytes, "Texture");
    }
}

void IGrTextureFlushDirtyRects() {
    while (CIGrTexture2dData* data = s_dirty.Head()) {
        DdiRect rect = {int32_t(data->m_dirtyRect[0]), int32_t(data->m_dirtyRect[1]),
                        int32_t(data->m_dirtyRect[2]), int32_t(data->m_dirtyRect[3])};
        // The rectangle is copied and the data unlinked before the broadcast, so a rectangle added
        // during it starts a new entry instead of being lost.
        s_dirty.Unlink(data);
        IGrIdBroadcastTextureUpdate(data->m_id, rect);
    }
}

// ---------------------------------------------------------------------------
// Public calls.

CIGrTexture* IGrTextureCreate(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                              uint32_t flags) {
    CheckCreate(bits, format, dims, levels);
    IGrTextureInstall();
    auto* data = new CIGrTexture2dData(flags);
    bool rejected = false;
    // The transfer bit comes from the caller's flags, because the data's own copy has it stripped.
    data->StoreBits(bits, format, dims, levels, levels,
                    (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    if (rejected)
        IGrTexturePerfNote(
            "IGrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)", dims.x,
            dims.y, levels);
    CIGrTexture* texture = IGrTextureCreateObject(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    // The returned pointer carries a reference that the caller must release.
    texture->AddRef();
    return texture;
}

HGrTexture GrTextureCreate(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                           uint32_t flags) {
    CheckCreate(bits, format, dims, levels);
    auto* data = new CIGrTexture2dData(flags);
    bool rejected = false;
    data->StoreBits(bits, format, dims, levels, levels,
                    (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    if (rejected)
        IGrTexturePerfNote(
            "GrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)", dims.x,
            dims.y, levels);
    return MakeHandle(IGrTextureCreateObject(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u& dims, uint32_t levels,
                                uint32_t flags) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_TEXT(!IGrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    // A level count without the force flag would be ignored by CalcLevels, so it is refused here.
    ASSERT_TEXT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS),
                "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)");
    auto* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    // CalcLevels is asked through the new data because it depends on the normalised flags, not on
    // those passed in.
    data->SetEmpty(format, dims, data->CalcLevels(dims, levels));
    return MakeHandle(IGrTextureCreateObject(data, false));
}

HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u& dims, uint32_t format, bool depth) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    // The two flag words differ only in bit 0x200, which is set for depth. Unlike the other create
    // calls, this one accepts sides that are not powers of two.
    auto* data = new CIGrTexture2dData(depth ? 0x10310 : 0x10110);
    data->SetEmpty(format, dims, 1);
    return MakeHandle(IGrTextureCreateObject(data, true));
}

HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool withAlpha) {
    return GrTextureCreateRenderTargetFormat(
        dims, withAlpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888, false);
}

// Changes the description of a render target in place, so existing handles stay valid.
void GrTextureSetRenderTargetDims(HGrTexture texture, const Coord2u& dims, uint32_t format) {
    CIGrTextureData* data = Resolve(texture)->m_data;
    ASSERT_TEXT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET,
                "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
    data->m_dims = dims;
    data->m_format = format;
    // Forces MarkChanged to act even if an earlier change has not been picked up by GetDesc.
    // Otherwise it would return early and the device's copy would not be released for the new
    // size.
    data->m_changed = false;
    data->MarkChanged();
}

// A known name reuses its data, a new one gets data and a record. The handle is returned at once,
// and the pixels may arrive in a later frame through the pump.
HGrTexture GrTextureLoad(const char16_t* fileName, uint32_t flags) {
    ASSERT_TEXT(fileName, "filename");
    // Names come from data (a prop's texture, say) that a worker may load:
    // textures belong to the game thread's context.
    if (!PropIsInteractive()) {
        char name[256];
        StrToUtf8(name, fileName, sizeof(name));
        LogMsg(LOG_ERROR, "Texture '%s' not loaded: textures load on the game thread only", name);
        return nullptr;
    }
    ASSERT_TEXT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP),
                "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    IGrTextureInstall();
    // Part of the lookup key. Note the sense: 0 stands for no mip levels and 1 for the normal
    // chain.
    uint32_t singleLevel = (flags & GR_TEXTURE_NO_MIP_LEVELS) ? 0 : 1;
    CIGrTextureFile* record = IGrTextureFileFind(s_files, fileName, singleLevel);
    CIGrTexture2dData* data;
    bool fresh = !record;
    if (record) {
        data = As2d(record->m_data);
        // The new user needs pixels in memory, so the data stops being device-transferred. Bits
        // already released are requested here, because ReloadIfReleased ignores the data once that
        // flag is cleared.
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
            if (data->m_valid && !data->m_bits && data->m_ready)
                data->Reload(false);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        // Merged before the texture object is made: AddOwner accepts a second owner only when the
        // data allows modification.
        data->m_flags |= flags;
    } else {
        data = new CIGrTexture2dData(flags);
        record = new CIGrTextureFile(fileName, singleLevel, s_files.frame, data);
        IGrTextureFileAdd(s_files, record);
    }
    CIGrTexture* texture;
    // A modifiable load gets its own texture object, so that a write can split it from the others.
    // Read-only loads share one object.
    if ((flags & GR_TEXTURE_ENABLE_MODIFICATION) || !data->m_readOnlyTexture)
        texture = IGrTextureCreateObject(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    else
        texture = data->m_readOnlyTexture;
    HGrTexture handle = MakeHandle(texture);
    // Runs after the texture object exists. Without an owner, the Release at the end of the
    // attempt would drop the only reference and destroy the data. A failed open deletes the
    // record, but the handle stays good and shows the placeholder.
    if (fresh)
        IGrTextureFileFirstAttempt(record, "Texture");
    return handle;
}

// Copies no pixels. Modifiable data gains another owner and is cloned later by
// IGrTextureMakeUnique, while other data just gets a second handle to the same texture object.
HGrTexture GrTextureCopy(HGrTexture texture) {
    CIGrTexture* ptr = Resolve(texture);
    if (ptr->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        return MakeHandle(IGrTextureCreateObject(ptr->m_data, false));
    return MakeHandle(ptr);
}

// Returns the level pointers for writing, or null if the texture cannot be written this way.
// Finish with GrTextureEndWrite, which makes the device fetch the new pixels.
void* const* GrTextureBeginWrite(HGrTexture texture) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    CIGrTexture* object = Resolve(texture);
    if (object->m_data->GetType() != DDI_TEXTURE_2D)
        return nullptr;
    CIGrTexture2dData* data = As2d(object->m_data);
    // Device-transferred data may have given its bits up and cannot be
    // cloned; file data belongs to its name.
    if (data->m_file || data->IsRenderTarget() || (data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE))
        return nullptr;
    // Loading and queued modifications are finished before a possible clone, so the copy starts
    // from complete pixels.
    data->Flush();
    if (!data->m_bits)
        return nullptr;
    IGrTextureMakeUnique(object);
    // Read again from the texture, because MakeUnique may have given it new data and the local
    // pointer would then name the old one.
    return As2d(object->m_data)->m_bits;
}

void GrTextureEndWrite(HGrTexture texture) {
    As2d(Resolve(texture)->m_data)->MarkChanged();
}

// Blocks until loading and modifications are done. Levels past the last use the last one, and a
// texture without pixels reads as 0.
uint32_t GrTextureSampleAlpha(HGrTexture texture, const Coord2f& uv, uint32_t level) {
    CIGrTexture2dData* data = As2d(Resolve(texture)->m_data);
    data->ReloadIfReleased();
    if (data->m_mods.Count() || !data->m_ready) {
        IGrTexturePerfNote("GrTextureSampleAlpha blocking on texture data.");
        if (data->m_file && data->m_file->IsReading() && !data->m_ready)
            data->CompleteRead();
        data->Flush();
    }
    if (!data->m_bits)
        return 0;
    if (level >= data->m_levels)
        level = data->m_levels - 1;
    Coord2u dims = ImgCalcLevelDims(data->m_dims, level);
    if (data->m_format == GR_FORMAT_DXT5)
        return ImgSampleAlpha(data->m_bits[level], data->m_format, dims, uv);
    if (data->m_format == GR_FORMAT_ARGB8888) {
        // Scaling by side minus one keeps coordinate 1.0 on the last texel. In a 4x4 level, uv
        // (0.5, 0.7) gives x = 1 and y = 2, and alpha is byte (2*4+1)*4+3 = 39. Nothing is
        // clamped, so uv must lie within 0 to 1.
        uint32_t x = MathFloorUnsigned(uv.x * float(dims.x - 1)),
                 y = MathFloorUnsigned(uv.y * float(dims.y - 1));
        return static_cast<const uint8_t*>(data->m_bits[level])[(size_t(y) * dims.x + x) * 4 + 3];
    }
    // Placeholders and formats without alpha sampling read as transparent.
    return 0;
}

// Answers which format to try on the given attempt, counting from 0, and returns GR_FORMATS when
// the choices run out. For GR_FORMAT_R32F, attempt 0 gives the format itself, attempt 1 gives
// GR_FORMAT_RGB565 and attempt 10 ends the list.
uint32_t GrTextureGetFallbackFormat(uint32_t format, uint32_t attempt) {
    enum : uint8_t {
        A8888 = GR_FORMAT_ARGB8888,
        X8888 = GR_FORMAT_XRGB8888,
        A4444 = GR_FORMAT_ARGB4444,
        A1555 = GR_FORMAT_ARGB1555,
        R888 = GR_FORMAT_RGB888,
        R565 = GR_FORMAT_RGB565,
        R555 = GR_FORMAT_RGB555,
        AL88 = GR_FORMAT_AL88,
        UV88 = GR_FORMAT_UV88,
        B8888 = GR_FORMAT_ABGR8888,
        B888 = GR_FORMAT_BGR888,
        D3 = GR_FORMAT_DXT3,
        D5 = GR_FORMAT_DXT5,
        SELF = 0xFE,
        NONE = GR_FORMATS
    };
    static const uint8_t colour16[] = {SELF,  R565,  R555, A1555, A4444, R888,
                                       X8888, A8888, B888, B8888, NONE};
    // Rows are indexed by format value, so they must keep the order of the format enum. The
    // longest row fills its 12 entries with NONE included, so a longer chain needs a wider array.
    static const uint8_t chains[GR_FORMATS][12] = {
        {A8888, A4444, B8888, NONE},
        {X8888, R565, R555, A1555, A4444, R888, A8888, B888, B8888, NONE},
        {A4444, A8888, B8888, NONE},
        {A1555, A4444, A8888, B8888, NONE},
        {R888, A8888, R565, R555, A1555, A4444, B888, B8888, NONE},
        {R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, NONE},
        {R555, A1555, R565, A4444, R888, X8888, A8888, B888, B8888, NONE},
        {},  // R 32F: colour16
        {SELF, AL88, A4444, A8888, B8888, NONE},
        {SELF, AL88, A4444, A8888, B8888, NONE},
        {SELF, AL88, A4444, A8888, B8888, NONE},
        {SELF, AL88, R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, NONE},
        {SELF, A4444, A8888, B8888, NONE},
        {SELF, A1555, A4444, A8888, B8888, NONE},
        {SELF, UV88, NONE},
        {SELF, D3, A1555, A4444, A8888, B8888, NONE},
        {SELF, A4444, A8888, B8888, NONE},
        {SELF, A4444, A8888, B8888, NONE},
        {SELF, A4444, A8888, B8888, NONE},
        {SELF, A4444, A8888, B8888, NONE},
        {SELF, D5, A4444, A8888, B8888, NONE},
        {},  // DXTL: colour16
        {SELF, R565, R555, A1555, A4444, R888, X8888, A8888, B8888, NONE},
        {},  // INTZ: colour16
        {B8888, A4444, A8888, B8888, NONE},
        {},  // BGR 888: colour16
        {SELF, NONE},
    };
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    const uint8_t* chain = chains[format];
    // Works as an entry count because the entries are single bytes.
    uint32_t length = sizeof(colour16);
    // These formats have empty rows, which are zero-filled and contain no NONE. They must be
    // caught here, or the counting loop would run past the row.
    if (format == GR_FORMAT_R32F || format == GR_FORMAT_DXTL || format == GR_FORMAT_INTZ ||
        format == GR_FORMAT_BGR888) {
        chain = colour16;
    } else {
        length = 0;
        while (chain[length] != NONE)
            ++length;
        ++length;
    }
    if (attempt >= length)
        return GR_FORMATS;
    return chain[attempt] == SELF ? format : chain[attempt];
}

// ---------------------------------------------------------------------------
// Device callbacks.

CIGrTextureData* IGrTextureDataFromId(uint32_t id) {
    auto* ptr = static_cast<CIGrTextureData*>(IGrIdGetObject(DDI_ID_TEXTURE, id));
    ASSERT_TEXT(ptr, "ptr");
    ASSERT_TEXT(ptr->m_type == DDI_ID_TEXTURE, "ptr->m_type == type");
    return ptr;
}

namespace {

void CbReleaseBits(uint32_t id) {
    IGrTextureDataFromId(id)->ReleaseBits();
}

// Converts one level into the device's memory. Data without pixels supplies the transparent block,
// so a texture still loading or failed draws as nothing rather than as garbage.
bool CbBlt(uint32_t id, void* destBits, uint32_t destFormat, uint32_t destPitch, uint32_t level) {
    CIGrTexture2dData* data = As2d(IGrTextureDataFromId(id));
    ASSERT_TEXT(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET),
                "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    data->ReloadIfReleased();
    const void* source;
    uint32_t format;
    Coord2u dims;
    if (!data->m_bits) {
        source = s_textureTransparentBlock;
        format = GR_FORMAT_DXT1;
        // The placeholder's side halves with the level and stops at 1: 4, 2, 1, 1.
        uint32_t side = 4u >> level ? 4u >> level : 1u;
        dims = {side, side};
    } else {
        ASSERT_TEXT(level < data->m_levels, "level < m_levels");
        source = data->m_bits[level];
        format = data->m_format;
        dims = ImgCalcLevelDims(data->m_dims, level);
    }
    unsigned passes = 0;
    bool ok = ImgBlt(&destBits, nullptr, destFormat, &destPitch, &source, nullptr, format, nullptr,
                     dims, 1, 0, &passes);
    // More than one pass means there was no direct conversion, which is worth a performance note.
    if (ok && passes > 1)
        IGrTextureSlowBltNote("DdiTextureBlt()", format, destFormat, 0);
    return ok;
}

void CbBltRect(uint32_t id, void* const* destBits, uint32_t destFormat, const Coord2u* destPos,
               const Coord2u* destDims, const uint32_t* destPitches, const DdiRect* sourceRect,
               uint32_t levels) {
    // The id may belong to a texture already destroyed, and the lookup below asserts on a missing
    // object.
    if (!IGrIdIsLive(DDI_ID_TEXTURE, id))
        return;
    CIGrTexture2dData* data = As2d(IGrTextureDataFromId(id));
    data->ReloadIfReleased();
    // There is nothing to update from, so the destination keeps its contents.
    if (!data->m_bits)
        return;
    ImgRect rect = {uint32_t(sourceRect->left), uint32_t(sourceRect->top),
                    uint32_t(sourceRect->right), uint32_t(sourceRect->bottom)};
    unsigned passes = 0;
    bool ok =
        ImgBltRect(destBits, nullptr, destFormat, *destPos, *destDims, destPitches, data->m_bits,
                   nullptr, data->m_format, rect, data->m_dims, nullptr, levels, 0, &passes);
    if (ok && passes > 1)
        IGrTextureSlowBltNote("DdiTextureBltRect()", data->m_format, destFormat, 0);
}

void CbGetDesc(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    IGrTextureDataFromId(id)->GetDesc(dims, levels, flags);
}

// The device can raise the attempt number from 0 until it finds a format it supports. False marks
// the end of the chain, with a bit count of 0.
bool CbGetFormat(uint32_t id, uint32_t attempt, uint32_t* format, uint32_t* bitsPerPixel) {
    uint32_t candidate = GrTextureGetFallbackFormat(IGrTextureDataFromId(id)->GetFormat(), attempt);
    *format = candidate;
    *bitsPerPixel = candidate < GR_FORMATS ? ImgFmtGetBitCount(candidate) : 0;
    return candidate < GR_FORMATS;
}

uint32_t CbGetType(uint32_t id) {
    return IGrTextureDataFromId(id)->GetType();
}

bool CbIsValid(uint32_t id) {
    return IGrIdIsLive(DDI_ID_TEXTURE, id);
}

void HookTextureFlush(HGrTexture texture) {
    IGrTextureFlush(Resolve(texture));
}

}  // namespace

void IGrTextureFillServices(DdiCallbacks& table) {
    table.TextureReleaseBits = CbReleaseBits;
    table.TextureBlt = CbBlt;
    table.TextureBltRect = CbBltRect;
    table.TextureCubeBlt = IGrTextureCubeBlt;
    table.TextureGetDesc = CbGetDesc;
    table.TextureGetFormat = CbGetFormat;
    table.TextureGetType = CbGetType;
    table.TextureIsValid = CbIsValid;
}

// Files come first, so that pixels decoded in this call are in place when the modifications are
// updated.
void IGrTextureUpdate() {
    IGrTextureFilePump(s_files, "Texture");
    IGrTextureModUpdate();
}

// Plain assignments of the same values, so the create and load paths can call it repeatedly
// without harm.
void IGrTextureInstall() {
    GrDeviceHooks& hooks = IGrDeviceHooks();
    hooks.flushDirtyRects = IGrTextureFlushDirtyRects;
    hooks.textureFlush = HookTextureFlush;
    hooks.frameSteps[3] = IGrTextureModResetBudget;
    hooks.frameSteps[5] = IGrTextureUpdate;
    hooks.frameSteps[6] = IGrTextureCubeUpdate;
}
