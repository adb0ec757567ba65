// The agent texts' harness: the frame harness on the recording back end,
// with the recording agent view placing agents and a fixed camera: the view
// looks along +y (screen x = world x; screen y = world z, downward as the
// game camera's projection puts it), the projection is the identity, so an
// agent at (x, d, z) shows at (x / d, -z / d) in the view's upward
// orientation.
// Fixed-size test labels (AtTestLabelProc) check the placement and the
// overlap pass without text.
#pragma once

#include "Vh/Ui/Game/AgentText/AtBase.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCam.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

inline constexpr float kAtDepth = 512.0f;

// A label of a fixed size (its measure is the size less the 3-unit margin).
struct AtTestLabel {
    uint32_t agent;
    float size[2];
    bool edge;
    uint32_t flags;
};

inline uint32_t AtTestLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* spec =
                reinterpret_cast<const AtTestLabel*>(*reinterpret_cast<const uintptr_t*>(p1));
            CAtListed* text =
                spec->edge ? static_cast<CAtListed*>(new CAtBaseEdge(hdr->frameId, spec->agent))
                           : new CAtAvoid(hdr->frameId, spec->agent);
            text->m_flags |= spec->flags;
            FrameSetUserData(hdr->frameId, reinterpret_cast<uintptr_t>(spec));
            *hdr->param = reinterpret_cast<uintptr_t>(text);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete AtGetObject(hdr);
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* spec = reinterpret_cast<const AtTestLabel*>(FrameGetUserData(hdr->frameId));
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            calc->outSize[0] = spec->size[0] - 3;
            calc->outSize[1] = spec->size[1] - 3;
            return 0;
        }
        default:
            return AtBaseProc(hdr, p1, p2);
    }
}

class CAtHarness : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-agent-text-test/Prefs.ini");
            PrefStartup();
            m_av = std::make_unique<CAvCallLog>();
            m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, 0, u"View");
            AtInitialize();
        });
        Tick(16);
        Run([this] {
            float rects[3][4] = {};
            FrameGetRects(m_view, rects[0], rects[1], rects[2]);
            m_size[0] = rects[1][2] - rects[1][0];
            m_size[1] = rects[1][3] - rects[1][1];
            GmViewSetSize(m_size);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_view);
            if (AtIsInitialized())
                AtShutdown();
            const float none[2] = {0, 0};
            GmViewSetSize(none);
            PrefReset();
            PrefSetLocalPath(nullptr);
            m_av.reset();
        });
        CFrameHarness::TearDown();
    }

    // The agent at normalised screen point (nx, ny) at depth d (feet; the
    // test labels anchor 2 units below them).
    void Place(uint32_t agent, float nx, float ny, float d = kAtDepth, float height = 100) {
        Run([&] { m_av->agents[agent] = {AvVec3{nx * d, d, -ny * d}, height}; });
    }
    FrameId Label(uint32_t agent, float w, float h, bool edge = false, uint32_t flags = 0) {
        m_labels.push_back(std::make_unique<AtTestLabel>(AtTestLabel{agent, {w, h}, edge, flags}));
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_view, 0, uint32_t(m_labels.size()), AtTestLabelProc,
                             reinterpret_cast<uintptr_t>(m_labels.back().get()), nullptr);
        });
        return id;
    }
    // One rendered frame: the camera's matrices, then the pass.
    void Update() {
        Run([] {
            GrMatrix view{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}}, GR_MATRIX_ROTATE};
            GrTransformLoadMatrix(GR_TRANSFORM_VIEW, view);
            GrMatrix projection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
            GrTransformLoadMatrix(GR_TRANSFORM_PROJECTION, projection);
            AtUpdate();
        });
        Tick(16);
    }
    CAtListed* Text(FrameId frame) {
        CAtListed* found = nullptr;
        Run([&] {
            for (CAtListed* text : AtAvoidRegistry().table)
                found = text->m_frameId == frame ? text : found;
            for (CAtListed* text : AtEdgeRegistry().table)
                found = text->m_frameId == frame ? text : found;
        });
        return found;
    }
    std::vector<FrameId> Sorted(AtRegistry& registry) {
        std::vector<FrameId> out;
        Run([&] {
            for (CAtListed* text : AtSortedList(registry))
                out.push_back(text->m_frameId);
        });
        return out;
    }
    // Where the frame is placed (its bottom-left corner in the view).
    void Placed(FrameId frame, float out[2]) {
        Run([&] {
            float rects[3][4] = {};
            FrameGetRects(frame, rects[0], rects[1], rects[2]);
            float view[3][4] = {};
            FrameGetRects(m_view, view[0], view[1], view[2]);
            out[0] = rects[0][0] - view[1][0];
            out[1] = rects[0][1] - view[1][1];
        });
    }
    // The x of a normalised point in the view.
    float ViewX(float nx) const {
        return (nx + 1) / 2 * m_size[0];
    }

    std::unique_ptr<CAvCallLog> m_av;
    FrameId m_view = 0;
    float m_size[2] = {};
    std::vector<std::unique_ptr<AtTestLabel>> m_labels;
};
