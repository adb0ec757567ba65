// The texture objects behind HGrTexture and HGrTextureCube, for the texture
// modules (textures, cube textures, sheets, the modification queue) and the
// device. See GrTexture.h for what they own.
//
// Ownership: a CIGrTexture (the handle's object) owns a share of one
// CIGrTextureData; every owner holds one reference on the data, every
// queued modification that reads a data object holds one, and the data
// goes with its last reference. A data object loaded by name has one
// CIGrTextureFile record that names the file and reads it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdint>

class CIGrTexture;
class CIGrTextureData;
class CIGrTexture2dData;
struct CIGrTextureMod;

// One file name being (or having been) read into a data object.
class CIGrTextureFile {
public:
    CIGrTextureFile(const char16_t* name, uint32_t singleLevel, uint32_t frame,
                    CIGrTextureData* data);
    ~CIGrTextureFile();
    CIGrTextureFile(const CIGrTextureFile&) = delete;
    CIGrTextureFile& operator=(const CIGrTextureFile&) = delete;

    bool IsPending() const {
        return m_pendingLink.IsLinked();
    }
    bool IsReading() const {
        return m_handle != nullptr;
    }

    char16_t* m_name;
    uint32_t m_hash;
    uint32_t m_singleLevel;
    uint32_t m_frame;
    CIGrTextureData* m_data;
    HFile m_handle = nullptr;
    bool m_inTable = false;
    struct CIGrTextureFileSet* m_set = nullptr;
    TLink<CIGrTextureFile> m_pendingLink;
};

// The records of one kind of texture (2-D or cube): the name table, the
// pending-load list and the pump's frame counter.
struct CIGrTextureFileSet {
    TArray<CIGrTextureFile*> table;
    TList<CIGrTextureFile> pending{&CIGrTextureFile::m_pendingLink};
    uint32_t frame = 0;
};

class CIGrTextureData : public CIGrIdObject {
public:
    explicit CIGrTextureData(uint32_t flags);

    virtual void AddOwner(CIGrTexture* texture, bool readOnly);
    virtual void ReleaseOwner(CIGrTexture* texture);
    virtual void ReleaseBits() = 0;
    virtual CIGrTextureData* Clone(uint32_t flags) = 0;
    virtual void Flush() = 0;
    virtual void GetDesc(Coord2u* dims, uint32_t* levels, uint32_t* flags) = 0;
    uint32_t GetFlags() const {
        return m_flags;
    }
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetType() const = 0;
    virtual bool IsReady() const = 0;
    virtual bool PrepareExclusive() = 0;
    virtual bool Save(const char16_t* fileName) = 0;
    // File reading: decodes the contents into the data (false: reported).
    virtual void Decode(const uint8_t* contents, uint32_t bytes, const char16_t* name) = 0;
    // A load failure: logs the text with the name and installs the placeholder.
    virtual void LoadFailed(const char* text, const char16_t* name) = 0;

    bool IsRenderTarget() const {
        return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    }
    bool HasOwners() const {
        return m_ownerCount != 0;
    }
    // Tells the device that its copies are stale (once until the next GetDesc).
    void MarkChanged();
    // The level count a texture of these flags gets for dims and a request.
    uint32_t CalcLevels(const Coord2u& dims, uint32_t levelsRequested) const;

    Coord2u m_dims = {0, 0};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    bool m_ready = false;
    bool m_changed = false;
    bool m_valid = true;

protected:
    ~CIGrTextureData() override;
};

class CIGrTexture2dData final : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);

    void ReleaseOwner(CIGrTexture* texture) override;
    void ReleaseBits() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void Flush() override;
    void GetDesc(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFormat() override;
    uint32_t GetType() const override {
        return DDI_TEXTURE_2D;
    }
    bool IsReady() const override;
    bool PrepareExclusive() override;
    bool Save(const char16_t* fileName) override;
    void Decode(const uint8_t* contents, uint32_t bytes, const char16_t* name) override;
    void LoadFailed(const char* text, const char16_t* name) override;

    // Stores bits (see the texture module); transferRejected is set when a
    // transfer was asked and the block could not be adopted (it was then
    // copied and freed).
    void StoreBits(void** bits, uint32_t format, const Coord2u& dims, uint32_t levelsProvided,
                   uint32_t levelsRequested, bool transfer, bool* transferRejected);
    // Describes a texture without bits (empty, render target, sheet page).
    void SetEmpty(uint32_t format, const Coord2u& dims, uint32_t levels);
    void AddDirtyRect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    // Reads the file again (bits released after upload).
    void Reload(bool wait);
    void ReloadIfReleased();
    // Completes a read in progress (waiting).
    void CompleteRead();

    void** m_bits = nullptr;
    uint32_t m_dirtyRect[4] = {0, 0, 0, 0};
    TLink<CIGrTexture2dData> m_dirtyLink;
    TArray<CIGrTextureMod*> m_mods;  // in the order they run
    TLink<CIGrTexture2dData> m_modLink;

    static uint32_t s_textureCount;

protected:
    ~CIGrTexture2dData() override;
};

using GrTextureDestroyProc = void (*)(CIGrTexture* texture, void* param);

// The object an HGrTexture holds.
class CIGrTexture final : public CHandleObject {
public:
    CIGrTexture(CIGrTextureData* data, bool readOnly);

    CIGrTextureData* m_data;
    GrTextureDestroyProc m_destroyProc = nullptr;
    void* m_destroyParam = nullptr;

protected:
    ~CIGrTexture() override;
};

CIGrTexture* IGrTextureCreateObject(CIGrTextureData* data, bool readOnly);
// The object behind a texture handle of either kind (asserts "texturePtr").
CIGrTexture* IGrTextureFromHandle(HHandle handle);
HHandle IGrTextureMakeHandle(CIGrTexture* texture, const char* typeName);

// With one reference for the caller and no handle.
CIGrTexture* IGrTextureCreate(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                              uint32_t flags);

uint32_t IGrTextureGetType(const CIGrTexture* texture);
uint32_t IGrTextureGetId(const CIGrTexture* texture);
bool IGrTextureIsReady(const CIGrTexture* texture);
void IGrTextureFlush(CIGrTexture* texture);
void IGrTextureMakeUnique(CIGrTexture* texture);
void IGrTextureSetDestroyCallback(CIGrTexture* texture, GrTextureDestroyProc proc, void* param);
uint32_t IGrTextureGetCopyCount();
// Per-frame steps (installed as device hooks).
void IGrTextureUpdate();
void IGrTextureFlushDirtyRects();
// Installs the texture modules' device hooks and callbacks (idempotent).
void IGrTextureInstall();
void IGrTextureFillServices(DdiCallbacks& table);
// The 2-D data of a texture id (asserts a live texture id).
CIGrTextureData* IGrTextureDataFromId(uint32_t id);

// Performance notes through the hook.
void IGrTexturePerfNote(const char* format, ...);
// The slow-blit note: "%s: No direct blitter for conversion from %s to %s%s%s%s".
void IGrTextureSlowBltNote(const char* tag, uint32_t sourceFormat, uint32_t destFormat,
                           uint32_t bltFlags);
// Texture dims are powers of two, at least 4 x 4.
bool IGrTextureCheckDimsError(const Coord2u& dims);
// Whether decoded bits can become a texture's contents; otherwise the bits
// are freed and the failure reported ("<kind> '%s' format unrecognized" or
// the dimension texts) through the data's LoadFailed.
bool IGrTextureAcceptDecoded(CIGrTextureData* data, void* bits, const Coord2u& dims,
                             const char* kind, const char16_t* name);
// The name as logged: "%#08x" of the file id of an archive id path, else
// the name (UTF-8).
void IGrTextureDisplayName(const char16_t* name, char* out, uint32_t outChars);

// File records shared by 2-D and cube textures.
CIGrTextureFile* IGrTextureFileFind(CIGrTextureFileSet& set, const char16_t* name,
                                    uint32_t singleLevel);
void IGrTextureFileAdd(CIGrTextureFileSet& set, CIGrTextureFile* record);
void IGrTextureFileLeaveTable(CIGrTextureFile* record);
// One load attempt; false when the file is missing (reported).
bool IGrTextureFileAttempt(CIGrTextureFile* record, bool wait, uint32_t* bytes, const char* kind);
// The first attempt of a new record: a missing file deletes the record
// (the data keeps its placeholder), anything else makes it the data's file.
void IGrTextureFileFirstAttempt(CIGrTextureFile* record, const char* kind);
// The pump of one set: one attempt per record per 10 frames, at most
// 65,536 bytes a frame.
void IGrTextureFilePump(CIGrTextureFileSet& set, const char* kind);

// Modification queue (GrTexMod.cpp).
void IGrTextureModProcess(CIGrTexture2dData* data, bool force);
void IGrTextureModUpdate();
void IGrTextureModResetBudget();
void IGrTextureModDropStale(CIGrTexture2dData* data);
void IGrTextureModDestroy(CIGrTexture2dData* data);
// The copy-on-write copy: applied at once when possible, else queued.
void IGrTextureModCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// The blit of one rectangle of a source level (sheets use it directly).
void IGrTextureModBlt(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t destX,
                      uint32_t destY, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                      uint32_t sourceLevel, uint32_t bltFlags);
uint32_t IGrTextureModBudgetUsed();

// Cube textures (GrCube.cpp).
void IGrTextureCubeUpdate();
bool IGrTextureCubeBlt(uint32_t id, uint32_t face, void* destBits, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level);
