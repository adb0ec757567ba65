// Test helper: the graphics objects a scene test builds (geosets with vertex
// groups, plain layered materials of a sort order, models), each handle kept
// and closed when the keeper goes.
#pragma once

#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <vector>

class CGrSceneObjects {
public:
    CGrSceneObjects() = default;
    CGrSceneObjects(const CGrSceneObjects&) = delete;
    CGrSceneObjects& operator=(const CGrSceneObjects&) = delete;
    ~CGrSceneObjects() {
        CloseAll();
    }

    void CloseAll() {
        // Models first: they hold the geometry and materials.
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        m_handles.clear();
    }

    template <class H>
    H Keep(H handle) {
        m_handles.push_back(HandleFrom(handle));
        return handle;
    }

    // A triangle around centre per group (group g's vertices carry group
    // word g); blends[g] transforms of the listed world indices each.
    HGrGeoset Geoset(const std::vector<Coord3f>& centres, const std::vector<uint32_t>& blends = {},
                     const std::vector<uint32_t>& worlds = {}) {
        std::vector<uint8_t> vertices(centres.size() * 3 * 16);
        std::vector<uint16_t> indices;
        for (size_t g = 0; g < centres.size(); ++g) {
            const Coord3f& c = centres[g];
            const Coord3f corners[3] = {
                {c.x - 1, c.y - 1, c.z}, {c.x + 1, c.y - 1, c.z}, {c.x, c.y + 1, c.z}};
            for (int k = 0; k < 3; ++k) {
                uint8_t* v = &vertices[(g * 3 + k) * 16];
                GrFvfWriteVec3(v, corners[k]);
                GrFvfWriteWord(v + 12, uint32_t(g));
                indices.push_back(uint16_t(g * 3 + k));
            }
        }
        return Keep(GrGeosetCreateGrouped(
            uint32_t(centres.size() * 3), GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(),
            uint32_t(indices.size()), indices.data(), uint32_t(centres.size()),
            blends.empty() ? nullptr : blends.data(), uint32_t(worlds.size()),
            worlds.empty() ? nullptr : worlds.data(), 0));
    }

    // A material of one texture (its own size for each `variant`) in the
    // sort order, with the creation flags: loaded in the opaque sort orders
    // (1-3, 12-14), alpha-blended in the others.
    HGrMaterial Material(uint32_t sortOrder, uint32_t creation = 0, uint32_t variant = 0) {
        HGrTexture texture = Keep(GrTextureCreateEmpty(
            GR_FORMAT_ARGB8888, {4u << (variant % 6), 4u << (variant / 6)}, 0, 0));
        bool opaque = (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
        const uint32_t op = opaque ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_ALPHA;
        return Keep(
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, creation, sortOrder));
    }

    HGrModel Model(const std::vector<HHandle>& geometry,
                   const std::vector<HGrMaterial>& materials) {
        return Keep(GrModelCreate(uint32_t(geometry.size()), geometry.data(), materials.data(),
                                  nullptr, nullptr));
    }

private:
    std::vector<HHandle> m_handles;
};
