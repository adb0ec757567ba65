// Cluster model information; see MdlCluster.h.
#include "Engine/Model/MdlCluster.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

#include <cstring>

namespace {

constexpr uint32_t MATERIAL_DISABLE_CULLING = 0x80;
constexpr uint32_t TEXTURE_FLAG_ALLOWED = 0x40000;
constexpr uint32_t TEXOP_MODULATE = 7;
constexpr uint32_t BLIT_NONE = 6;

// The format gets the display name first and a fixed second string, which a format with only one
// specifier leaves unused.
void LogFile(unsigned severity, const char* format, const char16_t* name) {
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
    LogMsg(severity, format, display, "(undefined)");
}

// Passing also guarantees that geoset 0 and texture path 0 exist, which ModelGetClusterInfo then
// reads without a check.
bool SimpleEnough(const CModelGeom* g) {
    if (g->m_geosets.Count() != 1 || g->m_layeredMtls.Count() + g->m_binaryMtls.Count() != 1 ||
        !g->m_texturePaths.Count())
        return false;
    for (const MdlMtlLayer& layer : g->m_layers)
        if (layer.texBlitId != BLIT_NONE)
            return false;
    // The two material counts add up to 1, so no layered material means one binary material, which
    // has no further conditions.
    if (!g->m_layeredMtls.Count())
        return true;
    const MdlLayeredMtl& mtl = g->m_layeredMtls[0];
    // Only the culling bit may be set: 0x80 passes, 0x81 does not. The range test must come before
    // the layer is indexed below.
    if (mtl.wordA & ~MATERIAL_DISABLE_CULLING || mtl.firstLayer >= g->m_layers.Count())
        return false;
    const MdlMtlLayer& first = g->m_layers[mtl.firstLayer];
    return !(first.texFlags & ~TEXTURE_FLAG_ALLOWED) && first.texOp == TEXOP_MODULATE;
}

// The path is borrowed from the geometry that named it, so that geometry must stay in use while
// entries are compared. The folder tells apart equal relative names from different places.
struct ClusterTexture {
    const char16_t* path;
    char16_t folder[MAX_PATH];
};

}  // namespace

void ModelGetClusterInfo(uint32_t fileNameCount, const char16_t* const* fileNames,
                         HGrGeoset* geosets, uint32_t* textureCount, uint32_t* textureIndices,
                         HGrTexture* textures, uint32_t* clusterFlags) {
    ASSERT_TEXT(fileNameCount, "fileNameCount");
    ASSERT_TEXT(fileNames, "fileNames");
    ASSERT_TEXT(geosets, "geosets");
    ASSERT_TEXT(textureCount, "textureCount");
    ASSERT_TEXT(textureIndices, "textureIndices");
    ASSERT_TEXT(textures, "textures");
    ASSERT_TEXT(clusterFlags, "clusterFlags");

    // Every file is opened first so that their reads run together.
    TArray<void*> files;
    for (uint32_t i = 0; i < fileNameCount; ++i)
        files.Add(ModelFileOpen(fileNames[i]));
    TArray<CModelGeom*> geoms;
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        CModelGeom* geom = nullptr;
        if (files[i]) {
            ModelFileLoad(fileNames[i], &geom, nullptr);
            // This use is given back by one MdlRecordRelease: just below for a geometry without
            // parts, otherwise in the last loop.
            MdlRecordUse(geom);
            ModelFileClose(files[i], nullptr);
            if (!MdlGeomHasParts(geom)) {
                MdlRecordRelease(geom, true);
                geom = nullptr;
            }
        }
        // A null entry keeps geoms in step with fileNames.
        geoms.Add(geom);
    }

    TArray<ClusterTexture> found;
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        // Set before any `continue`, so a refused file has defined results. Index 0 is also a real
        // texture's index; the null geoset is what marks the refusal.
        geosets[i] = nullptr;
        textureIndices[i] = 0;
        CModelGeom* geom = geoms[i];
        if (!geom)
            continue;
        if (!SimpleEnough(geom) || !MdlBuildGeosetHandles(geom)) {
            LogFile(LOG_ERROR, "Model: GetClusterInfo failed on '%S' %s", fileNames[i]);
            continue;
        }
        if (geom->m_layeredMtls.Count() &&
            !(geom->m_layeredMtls[0].wordA & MATERIAL_DISABLE_CULLING))
            LogFile(LOG_PERF, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING",
                    fileNames[i]);
        // The caller gets its own handle, because the geometry is released before the call
        // returns.
        geosets[i] = HandleAs<HGrGeoset>(HandleDuplicate(HandleFrom(geom->m_geosetHandles[0])));

        ClusterTexture texture{geom->m_texturePaths.Name(0), {}};
        PathGetDir(texture.folder, PathIsRelative(texture.path) ? fileNames[i] : texture.path,
                   MAX_PATH);
        // Path and folder must both match, ignoring case. If files 0 and 2 share a texture and
        // file 1 has another, the indices are 0, 1, 0 and the count is 2.
        uint32_t index = 0;
        while (index < found.Count() && (StrCmpI(found[index].path, texture.path) ||
                                         StrCmpI(found[index].folder, texture.folder)))
            ++index;
        if (index == found.Count()) {
            char16_t path[MAX_PATH];
            if (texture.folder[0] && PathIsRelative(texture.path))
                PathCombine(path, texture.folder, texture.path, MAX_PATH);
            else
                StrCopy(path, texture.path, MAX_PATH);
            found.Add(texture);
            // Each file adds at most one texture, so index is at most i and stays within the
            // caller's array.
            textures[index] = GrTextureLoad(path, 2);
        }
        textureIndices[i] = index;
        const uint32_t fvf = geom->m_geosets[0].head.modelFvf;
        clusterFlags[i] =
            (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000 ? MDL_CLUSTER_FLAG_CLASS : 0) |
            (GR_FVF_TEXCOORD_COUNT(fvf) ? MDL_CLUSTER_FLAG_TEXCOORDS : 0);
    }
    *textureCount = found.Count();
    // With four files and two textures, slots 2 and 3 become null.
    for (uint32_t i = found.Count(); i < fileNameCount; ++i)
        textures[i] = nullptr;
    // Released only now, since the entries of `found` point at the geometries' path strings.
    for (CModelGeom* geom : geoms)
        if (geom)
            MdlRecordRelease(geom, true);
}
