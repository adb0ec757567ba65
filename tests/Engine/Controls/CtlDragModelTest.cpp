// The drag model on the controls' harness: the held duplicate, the layer it
// draws to (also when only that layer or only the next one is rebuilt), and
// the pointer passing through to the frame below.
#include "Engine/Controls/CtlDragModel.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrBuild.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

// A model of our own and a drag model "D" over a recording parent "P".
class CtlDragModelScript : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([&] {
            material = GrMaterialCreateSolidPlain(0xff0000ff);
            model = GrBuildDiscModel(Coord3f{0, 0, 0}, 1.0f, 8, 0, material);
            parent = CreateParent(u"P", 100, 100, 400, 300);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(parent);
            HandleClose(HandleFrom(model));
            HandleClose(HandleFrom(material));
        });
        CCtlHarness::TearDown();
    }
    void Make(const HGrModel* given) {
        Run([&] {
            drag = FrameCreate(parent, 0, 4, CtlDragModelProc, reinterpret_cast<uintptr_t>(given),
                               u"D");
            const float offset[2] = {0, 0}, size[2] = {400, 300};
            FrameSetRect(drag, offset, size);
        });
        Tick(16);
    }
    uint32_t ModelsOnLayer(uint32_t layer) {
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(drag, layer, &count); });
        return count;
    }
    unsigned Handles() {
        unsigned used = 0, chunks = 0;
        Run([&] { HandleGetCounts(&used, &chunks); });
        return used;
    }

    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    FrameId parent = 0;
    FrameId drag = 0;
};

TEST_F(CtlDragModelScript, HoldsOneDuplicateAndDrawsOnLayerFour) {
    Make(nullptr);
    EXPECT_EQ(ModelsOnLayer(4), 0u) << "nothing until a model is given";
    const unsigned before = Handles();
    Run([&] {
        CtlDragModelSetModel(drag, model);
        CtlDragModelSetModel(drag, model);
    });
    Tick(16);
    EXPECT_EQ(ModelsOnLayer(4), 1u);
    EXPECT_EQ(ModelsOnLayer(5), 0u);
    // One handle held by the control and one by the layer.
    EXPECT_EQ(Handles(), before + 2);
    Run([&] {
        CtlDragModelSetModel(drag, nullptr);
        EXPECT_NE(HandleGetTypeName(HandleFrom(model)), nullptr)
            << "the caller's handle stays valid";
    });
    Tick(16);
    EXPECT_EQ(ModelsOnLayer(4), 0u);
    EXPECT_EQ(Handles(), before);
}

TEST_F(CtlDragModelScript, OnlyTheRebuiltLayerGetsTheModel) {
    Make(&model);
    EXPECT_EQ(ModelsOnLayer(4), 1u);
    // Layer 5 alone: the model stays where it is, nothing is added to a
    // layer that is not being rebuilt.
    Run([&] { FrameContentClearLayers(drag, 0x20); });
    Tick(16);
    EXPECT_EQ(ModelsOnLayer(4), 1u);
    // Layer 4 alone is drawn again.
    Run([&] { FrameContentClearLayers(drag, 0x10); });
    Tick(16);
    EXPECT_EQ(ModelsOnLayer(4), 1u);
}

TEST_F(CtlDragModelScript, ThePointerPassesThrough) {
    Make(&model);
    uint32_t flags = 1;
    Run([&] { flags = FrameGetMouseFlags(drag); });
    EXPECT_EQ(flags, 0u) << "no mouse input of its own";
    Script("press D 50 50");
    FrameId focus = 0;
    Run([&] { focus = FrameGetMouseFocus(); });
    EXPECT_EQ(focus, parent) << "the frame below stays the target";
    Script("release D 50 50");
}

}  // namespace
