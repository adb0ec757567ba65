// A fixture for content tests: frames whose class paints one solid quad
// into each of its chosen layers on every rebuild, naming the models
// "<name>.<layer>" for the harness's draw dump and counting rebuilds.
#pragma once

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrBuild.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <map>
#include <string>
#include <vector>

// Paints test content from inside the real draw message. SetUp makes one shared material and gives
// ClassA a reaction that passes each FRAME_MSG_DRAW to Paint, which finds the frame's entry in
// m_painted, notes the invalid mask and adds the quads. Tests create frames with Make, adjust them
// through Of, and read the outcome with Draws, Alpha and ModelCount. The reaction finds the
// fixture through the static s_self, so one fixture can be live at a time.
class CFramePainter : public CFrameHarness {
protected:
    struct Painted {
        std::string name;
        uint32_t layers = 0;             // the layers it paints
        std::vector<uint32_t> rebuilds;  // the invalid mask of each FRAME_MSG_DRAW
        std::function<void(FrameId)> onDraw;
    };

    void SetUp() override {
        CFrameHarness::SetUp();
        s_self = this;
        Run([this] { m_material = GrMaterialCreateSolid(0xffffffff, FRAME_MATERIAL_FLAGS, 0); });
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool*) {
            // p1 is read as a FrameMsgDraw for this message alone, so the id is checked before the
            // cast pointer is used.
            if (hdr->msgId == FRAME_MSG_DRAW)
                s_self->Paint(hdr->frameId, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0u;
        };
    }
    void TearDown() override {
        Run([this] {
            HandleClose(HandleFrom(m_material));
            m_material = nullptr;
        });
        CFrameHarness::TearDown();
        // Cleared last, so a draw message sent while the base class tears down would still find
        // the fixture.
        s_self = nullptr;
    }

    // A painted frame placed at (x, y) with size (w, h) in its parent's client area.
    FrameId Make(FrameId parent, const std::string& name, uint32_t layers, float x = 0, float y = 0,
                 float w = 100, float h = 50, uint32_t styles = 0) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, 0, CFrameLog::ClassA(), 0, nullptr);
            const float offset[2] = {x, y}, size[2] = {w, h};
            FrameSetRectAnchored(id, offset, size, FRAME_POS_LEFT | FRAME_POS_BOTTOM);
        });
        // The entry is filled after the frame exists, because its id is the key. A draw before
        // this point would find a default entry with layers 0 and paint no quad.
        m_painted[id].name = name;
        m_painted[id].layers = layers;
        return id;
    }
    Painted& Of(FrameId id) {
        return m_painted[id];
    }
    std::string Draws() {
        return DrawDump(&m_names);
    }
    // Reads the top byte of the first submodel's colour, so 0x80ffffff gives 0x80. An index out of
    // range leaves only the lambda: the failure is recorded and 0 is returned.
    uint32_t Alpha(FrameId id, uint32_t layer, uint32_t index = 0) {
        uint32_t alpha = 0;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(id, layer, &count);
            ASSERT_LT(index, count);
            alpha = IGrModelFromHandle(models[index])->m_submodel[0].color >> 24;
        });
        return alpha;
    }
    uint32_t ModelCount(FrameId id, uint32_t layer) {
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(id, layer, &count); });
        return count;
    }

    void Name(HGrModel model, const std::string& name) {
        m_names[IGrModelFromHandle(model)->m_id] = name;
    }

    HGrMaterial m_material = nullptr;

private:
    void Paint(FrameId id, const FrameMsgDraw& draw) {
        Painted& painted = m_painted[id];
        painted.rebuilds.push_back(draw.invalidLayers);
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            // The shift binds tighter than the &. With layers 0x5 and an invalid mask of 0x4,
            // layer 2 alone is painted; layer 0 is left out because it is still valid.
            if (!(painted.layers & draw.invalidLayers & 1u << layer))
                continue;
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            HGrModel model = nullptr;
            FrameContentAddMaterialQuad(id, draw.frame, m_material, texPos, texDims, layer, &model);
            Name(model, painted.name + "." + std::to_string(layer));
            // The handle is closed after Name has used it; the name map keeps just the model's id.
            HandleClose(HandleFrom(model));
        }
        // Runs after the quads, so whatever a test adds here follows them.
        if (painted.onDraw)
            painted.onDraw(id);
    }

    static inline CFramePainter* s_self = nullptr;
    std::map<FrameId, Painted> m_painted;
    std::map<uint32_t, std::string> m_names;
};
