// The sex step. See CrSex.h.
#include "Vh/Ui/Game/CharCreate/CrSex.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "Vh/Ui/UiCharModel.h"

#include <cmath>

namespace {

constexpr uint32_t CRSX_CARDS_STYLES = 128;
constexpr int32_t CRSX_CARDS_TEXT_STYLE = 9;
// The cards' pictures draw as the carousel's other cards do (layer flags);
// the material flags are the pictures' and the targets' own.
constexpr uint32_t CRSX_LAYER_FLAGS = 0x180;
constexpr uint32_t CRSX_PICTURE_MATERIAL_FLAGS = 0x1c0;
constexpr uint32_t CRSX_TARGET_MATERIAL_FLAGS = 0x180;
constexpr uint32_t CRSX_LIST_GROWTH = 64;
constexpr uint32_t CRSX_POINTS_GROWTH = 21;
constexpr float CRSX_DEPTH = 1000;
// In radians, since it goes to std::tan in RenderPreview: half the vertical opening of the preview
// camera, about 9 degrees.
constexpr float CRSX_HALF_FOV = 0.1563035f;
constexpr Coord3f CRSX_EYE_OFFSET = {0, 67.06707f, 1.401402f};
constexpr Coord3f CRSX_TARGET_OFFSET = {0, 0, 0.700701f};
// The second value comes to 0.8, twice the first, matching targets that are twice as high as wide.
// The 512 and 256 are written out here, so a change to CR_SEX_TARGET_WIDTH or CR_SEX_TARGET_HEIGHT
// must be repeated in this line.
const CardSelectParams CRSX_CAROUSEL = {0.4f, 0.4f * 512 / 256, -0.2f, 0.0f, 1.0f, 4};

// Shared by every step: the targets, their materials and the device reset
// count they were made for.
HGrTexture s_crSexTargets[CR_SEX_CARDS] = {};
HGrMaterial s_crSexMaterials[CR_SEX_CARDS] = {};
// Compared with the device's own count on each rendered frame; a difference means the targets
// belong to the device before its reset.
uint32_t s_crSexResetCount = 0;

void CrSxClose(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

// Builds a one-layer material around the texture. The caller still owns its texture handle
// afterwards: OnFrameCreate closes the picture's at once, while the targets' handles stay open for
// drawing.
HGrMaterial CrSxMaterialOf(HGrTexture texture, uint32_t materialFlags) {
    const uint32_t op = 0, layerFlags = CRSX_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, materialFlags,
                            GR_SORT_DEFAULT);
}

// Clears each slot as well as closing it, because CrSxMakeTargets skips slots that are not null
// and CardMaterial reads a null material as a reason to use the fixed picture.
void CrSxCloseTargets() {
    for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
        CrSxClose(HandleFrom(s_crSexMaterials[i]));
        CrSxClose(HandleFrom(s_crSexTargets[i]));
        s_crSexMaterials[i] = nullptr;
        s_crSexTargets[i] = nullptr;
    }
}

// Makes the targets that do not exist. A device that refuses one leaves
// none: the cards then show their pictures.
void CrSxMakeTargets() {
    GrDeviceEndSubFrame(nullptr);
    bool made = true;
    for (uint32_t i = 0; i < CR_SEX_CARDS && made; ++i) {
        // A target left by another step is kept together with its material, so opening a second
        // step makes nothing new.
        if (s_crSexTargets[i])
            continue;
        s_crSexTargets[i] =
            GrTextureCreateRenderTarget(Coord2u{CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT}, true);
        if (!s_crSexTargets[i]) {
            made = false;
            break;
        }
        // The device makes the target's storage when it first hears of it.
        GrDeviceReferenceTextures(nullptr, 1, &s_crSexTargets[i]);
        GrDeviceSetRenderTarget(nullptr, s_crSexTargets[i], true, nullptr);
        // The result of this call decides whether the device took the target; only then is a
        // material made for it.
        made = GrDeviceEndSubFrame(nullptr);
        if (made)
            s_crSexMaterials[i] = CrSxMaterialOf(s_crSexTargets[i], CRSX_TARGET_MATERIAL_FLAGS);
        // A missing material counts as a refusal too, so a target is not left standing without
        // one.
        made = made && s_crSexMaterials[i];
    }
    // Reached after a break as well, so drawing goes back to the default target whether or not the
    // loop succeeded.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceEndSubFrame(nullptr);
    if (!made) {
        LogMsg(LOG_ERROR, "Character creation: the device refused the previews' render targets");
        CrSxCloseTargets();
    }
    // Recorded after a refusal too. Otherwise Render would see a different count on every frame
    // and try again each time; as it is, the next try waits for another reset or a new step.
    s_crSexResetCount = GrDeviceGetResetCount(nullptr);
}

class CCrSex : public CUiCtlInstance {
public:
    // Returns true when the message is dealt with here. The answer is set to 0 before the instance
    // is looked up, so a query that arrives without an instance still gets a defined result.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (hdr->msgId != CR_MSG_PROFESSION_CHANGED && hdr->msgId != CR_SEX_MSG_RENDERS)
            return false;
        *result = 0;
        if (!hdr->param || !*hdr->param)
            return true;
        auto* self = Ptr<CCrSex>(*hdr);
        if (hdr->msgId == CR_SEX_MSG_RENDERS)
            *result = self->m_renders;
        else
            self->Refresh();
        return true;
    }

    CCrSex() {
        CharLightsAddRef();
        for (CUiChModel*& model : m_models)
            model = CUiChModel::New();
    }
    // Undoes the constructor in reverse: the previews are released before the reference on the
    // lights they are drawn with.
    ~CCrSex() override {
        for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
            CrSxClose(HandleFrom(m_pictureMaterials[i]));
            m_models[i]->Release();
        }
        CrSxCloseTargets();
        CharLightsRelease();
    }

    // The word p1 points to holds the context pointer, hence the double indirection. The cards
    // need their materials when they are added, so targets and pictures are prepared first.
    void OnFrameCreate(uintptr_t p1) override {
        m_context =
            p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
        ASSERT_TEXT(m_context, "msg.createParam");
        // The device is checked for first, so the capability metric is not asked for when there is
        // none.
        m_canRender = GrDeviceExists() &&
                      (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CR_SEX_CAPS_RENDER_TARGETS);
        if (m_canRender)
            CrSxMakeTargets();
        for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(CR_SEX_ART[i], path);
            // A picture that fails to load leaves its material null, and the card is still added.
            if (HGrTexture picture = GrTextureLoad(path, 0)) {
                m_pictureMaterials[i] = CrSxMaterialOf(picture, CRSX_PICTURE_MATERIAL_FLAGS);
                HandleClose(HandleFrom(picture));
            }
        }
        const FrameId cards =
            FrameCreate(m_frameId, CRSX_CARDS_STYLES, CR_SEX_CHILD_CARDS, UiCardSelectProc,
                        reinterpret_cast<uintptr_t>(&CRSX_CAROUSEL), u"Cards");
        if (cards) {
            FrameSetTextStyle(cards, CRSX_CARDS_TEXT_STYLE);
            TextBuffer coded;
            for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
                // This record and the text below live for one pass of the loop, so the carousel
                // has to take what it needs from them during the send.
                const CardSelectAddCard add{1, CardMaterial(i), {0, 0, 1, 1}};
                FrameSendMsg(cards, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add), 0);
                const CardSelectSetText text{i, 0, cards, TextEncodeIdBuf(&coded, CR_SEX_TEXTS[i])};
                FrameSendMsg(cards, CARDSELECT_MSG_SET_CARD_TEXT,
                             reinterpret_cast<uintptr_t>(&text), 0);
            }
            FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, m_context->GetSex(), 0);
        }
        // Comes after the cards are created, since it enables them through the child frame.
        Refresh();
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterMsg(m_frameId, CR_MSG_PROFESSION_CHANGED);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // The hover notification needs nothing: both sexes are always open.
        if (!notify || notify->childCode != CR_SEX_CHILD_CARDS ||
            notify->notifyId != CARDSELECT_NOTIFY_SELECT || !notify->notifyData)
            return;
        const auto* pick = reinterpret_cast<const CardSelectPick*>(notify->notifyData);
        ASSERT_TEXT(pick->index < CR_SEX_CARDS, "sex < SEXES");
        // Stored before the parent is notified, so the next state already finds the chosen sex in
        // the context.
        m_context->SetSex(pick->index);
        if (pick->activate)
            FrameNotifyParent(m_frameId, CR_SEX_NOTIFY_NEXT, 0, 0);
    }

    void OnFramePrepare(uintptr_t p1) override {
        const float* elapsed = reinterpret_cast<const float*>(p1);
        Render(elapsed ? *elapsed : 0);
    }

    void OnFrameShow(uintptr_t p1) override {
        if (p1)
            if (const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_RESET_FADE, 0, 0);
    }

private:
    HGrMaterial CardMaterial(uint32_t sex) const {
        return s_crSexMaterials[sex] ? s_crSexMaterials[sex] : m_pictureMaterials[sex];
    }

    void Refresh() {
        // PvP characters use race + 1, so race 0 gives 1 and race 2 gives 3. Outside PvP a chapter
        // of 0, meaning none chosen, falls back to 1 below.
        uint32_t chapter = m_context->IsPvp() ? m_context->GetRace() + 1 : m_context->GetChapter();
        if (!chapter)
            chapter = 1;
        const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS);
        for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
            m_models[i]->SetAppearance(m_context->GetAppearanceForSex(i));
            m_models[i]->DressStarter(chapter, m_context->GetSlotColor(0));
            if (cards)
                FrameSendMsg(cards, CARDSELECT_MSG_ENABLE_CARD, i, 0);
        }
    }

    void Render(float elapsed) {
        if (!m_canRender)
            return;
        if (GrDeviceGetResetCount(nullptr) != s_crSexResetCount) {
            // Closing first is essential: CrSxMakeTargets would otherwise keep the old handles.
            // The cards are then given the new materials, or the fixed pictures if the device
            // refused.
            CrSxCloseTargets();
            CrSxMakeTargets();
            if (const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS))
                for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
                    const CardSelectSetMaterial material{i, CardMaterial(i)};
                    FrameSendMsg(cards, CARDSELECT_MSG_SET_CARD_MATERIAL,
                                 reinterpret_cast<uintptr_t>(&material), 0);
                }
        }
        // Testing the first target is enough, because they exist together or not at all. A hidden
        // step also stops here, so its previews do not advance.
        if (!s_crSexTargets[0] || !FrameIsVisible(m_frameId))
            return;
        for (uint32_t i = 0; i < CR_SEX_CARDS; ++i)
            RenderPreview(i, elapsed);
    }

    void RenderPreview(uint32_t sex, float elapsed) {
        // Counts attempts, not models: a preview with an empty list still adds one, so a visible
        // step adds two per frame.
        ++m_renders;
        CUiChModel* preview = m_models[sex];
        m_renderList.SetCount(0);
        // Advances the preview by the elapsed time and fills the list with the models to draw, so
        // the list must be emptied beforehand.
        preview->Update(elapsed, &m_renderList);
        m_attachPoints.SetCount(0);
        if (preview->Model())
            ModelAttachPoints(preview->Model(), CR_SEX_FRAMED_POINT, &m_attachPoints, nullptr);
        // Without a model or without the framed point the camera falls back to the origin.
        const Coord3f point = m_attachPoints.Count() ? m_attachPoints[0] : Coord3f{0, 0, 0};
        const Coord3f eye = {point.x + CRSX_EYE_OFFSET.x, point.y + CRSX_EYE_OFFSET.y,
                             point.z + CRSX_EYE_OFFSET.z};
        const Coord3f target = {point.x + CRSX_TARGET_OFFSET.x, point.y + CRSX_TARGET_OFFSET.y,
                                point.z + CRSX_TARGET_OFFSET.z};

        // Both matrices are saved here and popped at the end, because the rest of the interface
        // draws with the same stacks.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        // Up is negative z, so the positive z offsets place the eye and the target slightly below
        // the framed point.
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, Coord3f{0, 0, -1});
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        // 1000 * tan(0.1563) gives about 157.6 for the half height. The half width is 157.6 * 256
        // / 512 = 78.8, worked out in float from left to right, so no integer division takes
        // place.
        const float halfHeight = CRSX_DEPTH * std::tan(CRSX_HALF_FOV);
        const float halfWidth = halfHeight * CR_SEX_TARGET_WIDTH / CR_SEX_TARGET_HEIGHT;
        GrTransformFrustum(GR_TRANSFORM_PROJECTION,
                           MathRect{-halfWidth, -halfHeight, halfWidth, halfHeight}, CRSX_DEPTH);
        const uint32_t count = m_renderList.Count();
        if (count) {
            GrModelArraySetFrustum(count, m_renderList.Ptr());
            CharLightsApply(count, m_renderList.Ptr());
        }
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTarget(nullptr, s_crSexTargets[sex], true, nullptr);
        GrDeviceSetViewport(nullptr, 0, 0, 1, 1);
        const uint32_t clear = 0;
        // Cleared even when there is nothing to draw, so an empty preview does not keep the last
        // frame's picture.
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, clear);
        if (count)
            GrDeviceRenderModels(nullptr, count, m_renderList.Ptr(), 0);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceEndSubFrame(nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }

    // Borrowed from the creator of the frame; the step never deletes it, so it must outlive the
    // step.
    CrContext* m_context = nullptr;
    HGrMaterial m_pictureMaterials[CR_SEX_CARDS] = {};
    CUiChModel* m_models[CR_SEX_CARDS] = {};
    TArray<HGrModel> m_renderList{CRSX_LIST_GROWTH};
    bool m_canRender = false;
    TArray<Coord3f> m_attachPoints{CRSX_POINTS_GROWTH};
    uint32_t m_renders = 0;
};

}  // namespace

// An index of 2 or more gives null rather than reading past the array, the same answer as for a
// target that does not exist.
HGrTexture CrSexTarget(uint32_t sex) {
    return sex < CR_SEX_CARDS ? s_crSexTargets[sex] : nullptr;
}

HGrMaterial CrSexTargetMaterial(uint32_t sex) {
    return sex < CR_SEX_CARDS ? s_crSexMaterials[sex] : nullptr;
}

uint32_t CrSexProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CCrSex>(hdr, p1, p2);
}
