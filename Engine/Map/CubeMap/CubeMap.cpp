/*
 * Reads a cube map chunk into a set of placed cube textures and answers which texture belongs to a
 * point. CubeMapImport checks the header, then walks tagged records until the end record, moving
 * one bounded reader through the bytes; sample records append to the set and decode their images
 * on the way. A fault at any point destroys the partly filled set, textures included. Lookups lend
 * the set's own textures, except the map-wide one, which is handed out as a duplicated handle.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

namespace {

class CCubeMapReader {
public:
    CCubeMapReader(const uint8_t* data, uint32_t size) : m_p(data), m_end(data + size) {}
    bool Take(void* out, uint32_t n) {
        // Compares with the bytes left instead of forming m_p + n, which a large n from the chunk
        // could push past the buffer. A failed read moves nothing.
        if (uint32_t(m_end - m_p) < n)
            return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        return true;
    }
    // The next n bytes in place, or null when fewer are left.
    const uint8_t* Skip(uint32_t n) {
        if (uint32_t(m_end - m_p) < n)
            return nullptr;
        const uint8_t* at = m_p;
        m_p += n;
        return at;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

template <class T>
bool CubeMapRead(CCubeMapReader* in, T* value) {
    return in->Take(value, sizeof(T));  // little-endian host (PLATFORM.md)
}

// A cube texture of the image, or white when it is not a cube we can make.
HGrTextureCube DecodeSample(uint32_t size, const uint8_t* data) {
    void*** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (GrImageLoadCubeFromMemory(size, data, &bits, &format, &dims, &levels) && bits) {
        // The cube constructor's own contract: square power-of-two faces of
        // at least 4 texels, not paletted.
        if (dims.x == dims.y && dims.x >= 4 && MathIsPow2(dims.x) && levels &&
            !(ImgFmtClassify(format) & IMG_FMT_PALETTED))
            return GrTextureCubeCreate(bits, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        // Only the create call takes ownership of the pixels, so a refused cube frees them here
        // and falls through to the white one.
        GrImageFree(bits);
    }
    LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
    return GrTextureCubeCreateSolid(0xffffffff, 0);
}

bool ReadSamples(CCubeMapReader* in, CubeMapSet* set) {
    uint16_t count;
    if (!CubeMapRead(in, &count))
        return false;
    set->samples.SetCount(set->samples.Count() + count, set->samples.Count());
    for (uint32_t i = 0; i < count; ++i) {
        // A sample is five 4-byte fields, 20 bytes, then size bytes of image; size comes first
        // although the image comes last.
        uint32_t size, flags;
        Coord3f point;
        if (!CubeMapRead(in, &size) || !CubeMapRead(in, &point.x) || !CubeMapRead(in, &point.y) ||
            !CubeMapRead(in, &point.z) || !CubeMapRead(in, &flags))
            return false;
        const uint8_t* image = in->Skip(size);
        if (!image)
            return false;
        // The reader already stands behind the image, so one that does not decode cannot disturb
        // the next sample.
        set->samples.Add(CubeMapSample{point, DecodeSample(size, image), flags});
    }
    return true;
}

}  // namespace

CubeMapSet* CubeMapCreate() {
    return new CubeMapSet;
}

CubeMapSet* CubeMapImport(uint32_t size, const uint8_t* data, const char16_t*) {
    // Null data becomes an empty range and fails as a short header.
    CCubeMapReader in(data, data ? size : 0);
    uint32_t magic = 0, version = 0;
    const char* fault = nullptr;
    if (!CubeMapRead(&in, &magic) || !CubeMapRead(&in, &version))
        fault = "the chunk is shorter than its header";
    else if (magic != CUBE_MAP_MAGIC)
        fault = "the magic is wrong";
    else if (version != CUBE_MAP_VERSION)
        fault = "the version is not 2";
    // Stays null on a header fault; the loop is then skipped and CubeMapDestroy accepts the null.
    CubeMapSet* set = fault ? nullptr : CubeMapCreate();
    while (!fault) {
        uint8_t tag;
        if (!CubeMapRead(&in, &tag))
            fault = "the end record is missing";
        else if (tag == CUBE_MAP_TAG_END)
            break;
        else if (tag != CUBE_MAP_TAG_SAMPLES)
            fault = "a record has an unknown tag";
        else if (!ReadSamples(&in, set))
            fault = "a sample runs past the end of the chunk";
    }
    if (fault) {
        LogMsg(LOG_ERROR, "Cube maps refused: %s", fault);
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

void CubeMapDestroy(CubeMapSet* set) {
    if (!set)
        return;
    for (const CubeMapSample& sample : set->samples)
        HandleClose(HandleFrom(sample.texture));
    if (set->fallback)
        HandleClose(HandleFrom(set->fallback));
    delete set;
}

HGrTextureCube CubeMapFindNearest(CubeMapSet* set, const Coord3f& point) {
    const CubeMapSample* best = nullptr;
    float bestDistance = 0.0f;
    for (const CubeMapSample& s : set->samples) {
        const float dx = s.point.x - point.x, dy = s.point.y - point.y, dz = s.point.z - point.z;
        const float d = dx * dx + dy * dy + dz * dz;
        // Squared distances order the same way as real ones, so no root is needed. The first
        // sample is taken whatever its distance.
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    if (best)
        return best->texture;
    if (!set->fallback)
        set->fallback = GrTextureCubeCreateSolid(0xff808080, 0);
    return set->fallback;
}

HGrTextureCube CubeMapGetGlobal(CubeMapSet* set, uint32_t which) {
    if (which != 1 || !set || !set->samples.Count() ||
        !(set->samples[0].flags & CUBE_MAP_FLAG_GLOBAL))
        return nullptr;
    // The caller closes this handle; the set keeps its own.
    return HandleAs<HGrTextureCube>(HandleDuplicate(HandleFrom(set->samples[0].texture)));
}
