// The tooltip frame, the hint bubble and the framed button: margins, the
// close box's hit area, the border and background by the colour, the looks.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

class UiCtlTipHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // A 200 x 100 frame of the procedure with the class flags.
    FrameId Make(FrameProcFn proc, uint32_t classFlags, uint32_t code, uintptr_t param = 0) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, code, proc, param, nullptr);
            FrameSetClassFlags(id, proc, classFlags, 0);
            const float offset[2] = {10, 10 + 110 * float(code)}, size[2] = {200, 100};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    FrameMargins Margins(FrameId id) {
        FrameMargins m{};
        Run([&] { FrameGetMargins(id, &m); });
        return m;
    }
    uint32_t Hit(FrameId id, float x, float y) {
        uint32_t result = 0;
        Run([&] {
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(id, frame, client, clip);
            const float point[2] = {frame[0] + x, frame[1] + y};
            result = FrameHitTest(id, point);
        });
        return result;
    }
    // The art of `candidates` the frame's next drawing asks for after `change`.
    std::set<uint32_t> ArtDrawn(FrameId id, const std::vector<uint32_t>& candidates,
                                const std::function<void()>& change = {}) {
        Run([&] {
            if (change)
                change();
            FrameClearArtCache();
            FrameContentClear(id);
        });
        Tick(16);
        std::set<uint32_t> out;
        Run([&] {
            for (uint32_t art : candidates) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(art, path);
                if (FrameArtTextureCached(path))
                    out.insert(art);
            }
        });
        return out;
    }
    // The art file, among the candidates, whose texture the frame's close
    // image (content layer 2) shows, 0 when none; and whether the image
    // takes the model's alpha (image-list layer flags 18: its material reads
    // a constant argument).
    uint32_t CloseArt(FrameId id, const std::vector<uint32_t>& candidates, bool* fades = nullptr) {
        uint32_t art = 0;
        Tick(16);
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(id, 2, &count);
            if (!count)
                return;
            CIGrMaterial* material = IGrModelFromHandle(models[0])->m_submodel[0].material;
            if (fades && material) {
                GrMaterialWords words{};
                IGrMaterialGetWords(material, &words);
                *fades = (words.shaderFlags & GR_MATFLAG_CONSTANT_ARG) != 0;
            }
            CIGrTexture* shown = material ? IGrMaterialGetTexture(material, 0) : nullptr;
            for (uint32_t candidate : candidates) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(candidate, path);
                HGrTexture texture = GrTextureLoad(path, FRAME_IMAGE_LIST_PAGE_FLAGS);
                // Modifiable textures of one file are objects of their own
                // over the file's one data.
                if (shown && IGrTextureFromHandle(HandleFrom(texture))->m_data == shown->m_data)
                    art = candidate;
                HandleClose(HandleFrom(texture));
            }
        });
        return art;
    }
    FrameId parent = 0;
};

std::string UiCtlTipText(const FrameMargins& m) {
    return std::to_string(int(m.left)) + " " + std::to_string(int(m.bottom)) + " " +
           std::to_string(int(m.right)) + " " + std::to_string(int(m.top));
}

TEST_F(UiCtlTipHarness, MarginsAndCloseBoxes) {
    const FrameId tip = Make(UiCtlTipProc, 0, 1);
    const FrameId closable = Make(UiCtlTipProc, UI_CTL_TIP_CLOSE, 2);
    const FrameId hint = Make(UiCtlHintProc, 0, 3);
    const FrameId hintClosable = Make(UiCtlHintProc, UI_CTL_HINT_CLOSE, 4);
    EXPECT_EQ(UiCtlTipText(Margins(tip)), "7 9 7 9");
    EXPECT_EQ(UiCtlTipText(Margins(closable)), "7 9 7 20");
    EXPECT_EQ(UiCtlTipText(Margins(hint)), "10 12 10 12");
    EXPECT_EQ(UiCtlTipText(Margins(hintClosable)), "10 12 10 26");

    // Tooltip: 180 <= x < 196, 80 <= y < 96; hint: 182 <= x < 198, 74 <= y < 90.
    struct Case {
        FrameId id;
        float x, y;
        uint32_t code;
    };
    const Case cases[] = {
        {closable, 180, 80, FRAME_ELEMENT_CLOSE},
        {closable, 195.5f, 95.5f, FRAME_ELEMENT_CLOSE},
        {closable, 196, 90, FRAME_ELEMENT_CLIENT},
        {closable, 190, 96, FRAME_ELEMENT_CLIENT},
        {tip, 190, 90, FRAME_ELEMENT_CLIENT},
        {hintClosable, 182, 74, FRAME_ELEMENT_CLOSE},
        {hintClosable, 198, 80, FRAME_ELEMENT_CLIENT},
        {hintClosable, 190, 90, FRAME_ELEMENT_CLIENT},
        {hint, 190, 80, FRAME_ELEMENT_CLIENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hit(c.id, c.x, c.y), c.code) << c.id << " at " << c.x << "," << c.y;
}

// The border art tells whether a background is drawn: the filled border
// with a colour of non-zero alpha, the plain one otherwise; the colour
// message redraws only on a change. A hint's warning look wins over the
// third one.
TEST_F(UiCtlTipHarness, BorderFollowsTheColourAndTheLook) {
    const std::vector<uint32_t> borders = {UI_CTL_TIP_ART_BORDER, UI_CTL_TIP_ART_BORDER_FILLED};
    const FrameId tip = Make(UiCtlTipProc, 0, 1);
    EXPECT_EQ(ArtDrawn(tip, borders), std::set<uint32_t>{UI_CTL_TIP_ART_BORDER});
    for (const uint32_t color : {0x00ffffffu, 0x80203040u}) {
        Tick(16);
        bool redraws = false;
        const std::set<uint32_t> art = ArtDrawn(tip, borders, [&] {
            FrameSendMsg(tip, UI_CTL_TIP_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
            redraws = FrameContentGetInvalidLayers(tip) != 0;
        });
        EXPECT_TRUE(redraws) << std::hex << color;
        EXPECT_EQ(art, std::set<uint32_t>{(color >> 24) ? UI_CTL_TIP_ART_BORDER_FILLED
                                                        : UI_CTL_TIP_ART_BORDER});
    }
    Tick(16);
    Run([&] {
        const uint32_t same = 0x80203040u;
        FrameSendMsg(tip, UI_CTL_TIP_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&same), 0);
        EXPECT_EQ(FrameContentGetInvalidLayers(tip), 0u) << "the same colour";
    });

    const std::vector<uint32_t> looks = {UI_CTL_HINT_ART_STANDARD, UI_CTL_HINT_ART_WARNING,
                                         UI_CTL_HINT_ART_THIRD};
    struct Look {
        uint32_t flags;
        uint32_t art;
    };
    uint32_t code = 2;
    for (const Look& look :
         {Look{0, UI_CTL_HINT_ART_STANDARD}, Look{UI_CTL_HINT_THIRD, UI_CTL_HINT_ART_THIRD},
          Look{UI_CTL_HINT_WARNING | UI_CTL_HINT_THIRD, UI_CTL_HINT_ART_WARNING}}) {
        const FrameId hint = Make(UiCtlHintProc, look.flags, code++);
        EXPECT_EQ(ArtDrawn(hint, looks), std::set<uint32_t>{look.art}) << look.flags;
    }
}

// The close images: the tooltip's from its strip, fading with the frame's
// opacity; the hint's standard look from its own pair and the warning and
// third looks from the warning pair; no close image without the close flag.
TEST_F(UiCtlTipHarness, CloseImagesByTheLook) {
    const std::vector<uint32_t> art = {UI_CTL_TIP_ART_CLOSE, UI_CTL_HINT_ART_CLOSE,
                                       UI_CTL_HINT_ART_CLOSE_WARNING};
    struct Case {
        FrameProcFn proc;
        uint32_t flags;
        uint32_t art;
        bool fades;
    };
    const Case cases[] = {
        {UiCtlTipProc, UI_CTL_TIP_CLOSE, UI_CTL_TIP_ART_CLOSE, true},
        {UiCtlTipProc, 0, 0, false},
        {UiCtlHintProc, UI_CTL_HINT_CLOSE, UI_CTL_HINT_ART_CLOSE, false},
        {UiCtlHintProc, UI_CTL_HINT_CLOSE | UI_CTL_HINT_WARNING, UI_CTL_HINT_ART_CLOSE_WARNING,
         false},
        {UiCtlHintProc, UI_CTL_HINT_CLOSE | UI_CTL_HINT_THIRD, UI_CTL_HINT_ART_CLOSE_WARNING,
         false},
        {UiCtlHintProc, UI_CTL_HINT_WARNING, 0, false},
    };
    uint32_t code = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const FrameId id = Make(c.proc, c.flags, code++);
        bool fades = false;
        EXPECT_EQ(CloseArt(id, art, &fades), c.art);
        EXPECT_EQ(fades, c.fades);
    }
}

// The framed button: a small game button inside, its clicks raised to the
// frame's parent as the frame's own, the tooltip's margins less 2.
TEST_F(UiCtlTipHarness, FramedButtonPassesItsButtonOn) {
    const FrameId framed = Make(UiCtlTipButtonProc, 0, 1);
    Run([&] {
        const FrameId button = FrameGetChild(framed, 0);
        ASSERT_NE(button, 0u);
        EXPECT_TRUE(FrameHasClass(button, CtlBtnProc));
        EXPECT_TRUE(FrameHasClass(framed, UiCtlTipProc));
        CtlBtnPress(button);
        FrameEnable(framed, false);
        EXPECT_FALSE(FrameIsEnabled(button));
    });
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 1 7 0"});
    EXPECT_EQ(UiCtlTipText(Margins(framed)), "5 7 5 7");
}

}  // namespace

namespace {

// The stat background's lower margin is 2 less than the background's; the
// divider takes no mouse input, gets its margins by orientation and sets
// only its thickness.
TEST_F(UiCtlTipHarness, StatBackgroundAndDivider) {
    const FrameId stat = Make(UiCtlStatBackgroundProc, 0, 1);
    const FrameId inset = Make(UiCtlStatBackgroundProc, UI_CTL_BACKGROUND_INSET, 2);
    const FrameId overlay = Make(UiCtlStatBackgroundProc, UI_CTL_BACKGROUND_OVERLAY, 3);
    EXPECT_EQ(UiCtlTipText(Margins(stat)), "6 2 6 4");
    EXPECT_EQ(UiCtlTipText(Margins(inset)), "4 7 4 10");
    EXPECT_EQ(UiCtlTipText(Margins(overlay)), "0 0 0 0");

    struct Case {
        uint32_t styles;
        std::string margins;
        float width, height;  // calculated from 50 x 40 given, the margins added
    };
    const Case cases[] = {
        {0, "0 3 0 4", 50, 8},
        {UI_CTL_DIVIDER_VERTICAL, "3 0 3 0", 7, 40},
        {UI_CTL_DIVIDER_GAP, "0 0 0 0", 50, 12},
        {UI_CTL_DIVIDER_GAP | UI_CTL_DIVIDER_VERTICAL, "0 0 0 0", 12, 40},
    };
    uint32_t code = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        FrameId divider = 0;
        Run([&] { divider = FrameCreate(parent, c.styles, code++, UiCtlDividerProc, 0, nullptr); });
        EXPECT_EQ(UiCtlTipText(Margins(divider)), c.margins);
        Run([&] {
            EXPECT_EQ(FrameGetMouseFlags(divider), 0u);
            const float available[2] = {50, 40};
            float size[2] = {50, 40};
            FrameCalcSize(divider, available, size);
            EXPECT_EQ(size[c.styles & UI_CTL_DIVIDER_VERTICAL ? 0 : 1],
                      c.styles & UI_CTL_DIVIDER_VERTICAL ? c.width : c.height);
        });
    }
}

}  // namespace
