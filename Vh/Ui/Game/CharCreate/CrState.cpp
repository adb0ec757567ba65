// The creation step strip. See CrState.h.
#include "Vh/Ui/Game/CharCreate/CrState.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"

// Indexed by creation state, not by child code. The two agree only because CRST_STATES maps each
// code to the same number.
const uint32_t CR_STATE_LABEL_TEXTS[CR_STATE_STEPS] = {348, 349, 351, 346, 347, 350};

namespace {

constexpr uint32_t CRST_STEP_STYLES = 256;
constexpr uint32_t CRST_LABEL_STYLES = 0x20300;
constexpr int32_t CRST_STEP_TEXT_STYLE = 8;
constexpr int32_t CRST_LABEL_TEXT_STYLE = 7;
constexpr int32_t CRST_STRIP_LAYER = 1;
constexpr float CRST_CELL = 32;
// Width of each rounded end of the highlight bar, and also the amount by which the bar is wider
// than its label: a label of 60 gets a bar of 76.
constexpr float CRST_CAP = 16;
constexpr float CRST_LABEL_RISE = 9;
constexpr uint32_t CRST_ART_OP = 7;
constexpr uint32_t CRST_ART_FLAGS = 18;
constexpr uint32_t CRST_LIST_FLAGS = 26;
// The states the steps stand for, in child-code order.
constexpr uint32_t CRST_STATES[CR_STATE_STEPS] = {0, 1, 2, 3, 4, 5};

// Shared by all step frames. It can be null if the art could not be made into a list, in which
// case the steps that are not current draw nothing.
HFrameImageList s_crStImages = nullptr;

// One per strip frame, kept in the frame's parameter slot from create to destroy. visitedModel is
// only ever switched on, so going back to an early state keeps the later framing; a new strip
// starts with it off.
struct CrStStrip {
    CrContext* context;
    FrameId frameId;
    bool visitedModel;
};

// One per step frame. current starts as CREATE_STATES, which no step's state can equal, so no step
// counts as current until the strip's first CR_STEP_MSG_SET_CURRENT.
struct CrStStep {
    uint32_t current;
    uint32_t hover;
    FrameId frameId;
    uint32_t layoutType;
    uint32_t state;
};

void CrStArtPath(char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(CR_STATE_STEP_ART, path);
}

// ---------------------------------------------------------------------------
// Steps

void CrStAddBar(const CrStStep& step, float labelWidth, float width, float height) {
    // Builds the bar as a single model with three quads: left cap, stretched middle, right cap.
    // Neighbouring quads share the two vertices between them, so eight vertices and eighteen
    // indices are enough.
    float corners[8][4];
    CrStateBarVertices(labelWidth, width, height, corners);
    FrameQuadVertex vertices[8];
    for (uint32_t i = 0; i < 8; ++i)
        vertices[i] = {corners[i][0], corners[i][1], 0, corners[i][2], corners[i][3]};
    static constexpr uint16_t INDICES[18] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7};
    HGrGeoset geoset = GrGeosetCreate(8, FRAME_QUAD_FVF, vertices, 18, INDICES, 0);
    if (!geoset)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    CrStArtPath(path);
    HGrMaterial material = FrameArtMaterialCreate(path, CRST_ART_OP, CRST_ART_FLAGS);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local handles are closed before the model is checked, so a failed model leaves neither
    // the geometry nor the material behind.
    HandleClose(geometry);
    if (material)
        HandleClose(HandleFrom(material));
    if (!model)
        return;
    // The vertices are already in the step's own coordinates, so the world transform is reset
    // before the model's transform is set.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    FrameContentAddModels(step.frameId, 1, &model, 0);
    HandleClose(HandleFrom(model));
}

// The label's natural size; a text that has no size yet (not decoded)
// measures as nothing.
void CrStLabelSize(FrameId step, float size[2]) {
    size[0] = size[1] = 0;
    if (const FrameId label = FrameGetChild(step, CR_STEP_CHILD_LABEL))
        FrameCalcNaturalSize(label, size);
    // Written as a comparison with zero so that a negative size, and a NaN as well, turns into 0.
    size[0] = size[0] > 0 ? size[0] : 0;
    size[1] = size[1] > 0 ? size[1] : 0;
}

float CrStLabelWidth(FrameId step) {
    float size[2];
    CrStLabelSize(step, size);
    return size[0];
}

// The state decides between two looks: the current step gets only the bar, any other gets the
// marker and perhaps the done mark. The invalidLayers bits say which layers want content again:
// bit 0x1 for the bar or marker, bit 0x2 for the done mark above it.
void CrStStepDraw(const CrStStep& step, const FrameMsgDraw& draw) {
    const float w = draw.clientWidth, h = draw.clientHeight;
    if (step.state == step.current) {
        if (draw.invalidLayers & 0x1)
            CrStAddBar(step, CrStLabelWidth(step.frameId), w, h);
        return;
    }
    if (!s_crStImages)
        return;
    // Centres the 32 x 32 cell in whatever size the step was given.
    const float x = (w - CRST_CELL) / 2, y = (h - CRST_CELL) / 2;
    const float rect[4] = {x, y, x + CRST_CELL, y + CRST_CELL};
    if (draw.invalidLayers & 0x1)
        FrameContentAddImage(step.frameId, rect, s_crStImages, CR_STATE_CELL_MARKER, 0, nullptr);
    if (step.state < step.current && (draw.invalidLayers & 0x2))
        FrameContentAddImage(step.frameId, rect, s_crStImages, CR_STATE_CELL_DONE, 1, nullptr);
}

void CrStStepCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // p1 points to a word that holds the address of the parameters, not to the parameters
    // themselves.
    const auto* param =
        p1 ? reinterpret_cast<const CrStepCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(param, "createParam");
    ASSERT_TEXT(param->state < CREATE_STATES, "createParam.state < CREATE_STATES");
    ASSERT_TEXT(param->layoutType < CR_STATE_LAYOUT_TYPES, "createParam.layoutType < LAYOUT_TYPES");
    // The values are copied out, because the parameters are a local of the strip's creation loop
    // and are gone after this call.
    auto* step = new CrStStep{CREATE_STATES, 0, hdr->frameId, param->layoutType, param->state};
    *hdr->param = reinterpret_cast<uintptr_t>(step);
    TextBuffer coded;
    const FrameId label = FrameCreate(
        hdr->frameId, CRST_LABEL_STYLES, CR_STEP_CHILD_LABEL, CtlTextProc,
        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CR_STATE_LABEL_TEXTS[param->state])),
        nullptr);
    if (label) {
        FrameSetTextStyle(label, CRST_LABEL_TEXT_STYLE);
        FrameSetMouseFlags(label, 0, ~0u);  // a press on the label is the step's
        // Starts hidden; CR_STEP_MSG_SET_CURRENT shows it on the one step whose state matches.
        FrameShow(label, false);
    }
}

void CrStStepLayout(FrameId frame, const FrameMsgLayout& layout) {
    if (const FrameId label = FrameGetChild(frame, CR_STEP_CHILD_LABEL)) {
        float size[2];
        CrStLabelSize(frame, size);
        // In a step 92 wide and 32 high, a label of width 60 starts at x = 16 and y = 9. Snapping
        // to whole pixels keeps the text sharp.
        const float offset[2] = {
            FrameSnapToPixel((layout.clientWidth - size[0]) / 2),
            FrameSnapToPixel((layout.clientHeight - CRST_CELL) / 2 + CRST_LABEL_RISE)};
        FrameSetRect(label, offset, size);
    }
    // The bar is built from the label's width, so the old content is dropped whenever the step is
    // laid out again.
    FrameContentClear(frame);
}

// ---------------------------------------------------------------------------
// The strip

void CrStClickSound() {
    char16_t sound[FILE_ID_PATH_CHARS];
    FileIdToPath(CR_STATE_CLICK_SOUND, sound);
    UiPlaySound(sound, 0);
}

// Reads the state from the context and brings steps, layout and camera into line with it. A state
// that has no step changes nothing: the strip and the camera stay as they were.
void CrStUpdate(CrStStrip* strip) {
    const uint32_t state = strip->context->GetState();
    bool listed = false;
    for (uint32_t s : CRST_STATES)
        listed |= s == state;
    if (!listed)
        return;
    for (uint32_t i = 0; i < CR_STATE_STEPS; ++i)
        if (const FrameId step = FrameGetChild(strip->frameId, i))
            FrameSendMsg(step, CR_STEP_MSG_SET_CURRENT, state, 0);
    // The current step is wider than the others by its label, so a change of state moves the whole
    // row.
    FrameInvalidateLayout(strip->frameId);
    // Relies on the order of the states: the appearance state and everything after it show the
    // character.
    if (state >= CREATE_STATE_APPEARANCE)
        strip->visitedModel = true;
    if (const FrameId pregame = strip->context->GetPregameFrame())
        FrameSendMsg(pregame, PREGAME_MSG_SET_CAMERA_MODE,
                     CrStateFraming(state, strip->visitedModel), 0);
}

// Measures in one pass and places in a second, because the start depends on the total width. Five
// steps of 32 and a current one of 92 make 252, so in a strip 600 wide the row starts at x = 174.
// A child that does not exist takes no room.
void CrStArrange(const CrStStrip& strip, float width) {
    float sizes[CR_STATE_STEPS][2] = {};
    float sum = 0;
    for (uint32_t i = 0; i < CR_STATE_STEPS; ++i)
        if (const FrameId step = FrameGetChild(strip.frameId, i)) {
            FrameCalcNaturalSize(step, sizes[i]);
            sum += sizes[i][0];
        }
    float x = FrameSnapToPixel((width - sum) / 2);
    for (uint32_t i = 0; i < CR_STATE_STEPS; ++i)
        if (const FrameId step = FrameGetChild(strip.frameId, i)) {
            const float offset[2] = {x, 0};
            FrameSetRect(step, offset, sizes[i]);
            x += sizes[i][0];
        }
}

void CrStStripCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    auto* context =
        p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(context, "msg.createParam");
    auto* strip = new CrStStrip{context, hdr->frameId, false};
    *hdr->param = reinterpret_cast<uintptr_t>(strip);
    FrameSetLayer(hdr->frameId, CRST_STRIP_LAYER);
    for (uint32_t i = 0; i < CR_STATE_STEPS; ++i) {
        // The child code is the index i, which CrStateProc later uses to turn a click back into a
        // state.
        const CrStepCreate param{i, CRST_STATES[i], CR_STATE_STRIP_LAYOUT};
        if (const FrameId step = FrameCreate(hdr->frameId, CRST_STEP_STYLES, i, CrStateStepProc,
                                             reinterpret_cast<uintptr_t>(&param), nullptr))
            FrameSetTextStyle(step, CRST_STEP_TEXT_STYLE);
    }
    FrameRegisterMsg(hdr->frameId, CR_MSG_STATE_CHANGED);
    FrameRegisterMsg(hdr->frameId, CR_MSG_PROFESSION_CHANGED);
    // The new steps do not know the current state yet; this first update tells them and sets the
    // camera.
    CrStUpdate(strip);
}

}  // namespace

uint32_t CrStateFraming(uint32_t state, bool visitedModel) {
    switch (state) {
        case CREATE_STATE_APPEARANCE:
            return PREGAME_CAM_CREATE_CLOSE;
        case CREATE_STATE_BODY:
            return PREGAME_CAM_CREATE_WIDE;
        default:
            // Appearance and body have been handled above, so the comparison only catches the name
            // state or a higher one.
            if (state >= CREATE_STATE_NAME || visitedModel)
                return PREGAME_CAM_SELECT;
            return PREGAME_CAM_LOGIN;
    }
}

// For a label of 60 in a step of 92 the bar is 76 wide and starts at 8, which puts the columns at
// x = 8, 24, 68 and 84. Only the left edge is snapped; the others keep their exact distance from
// it.
void CrStateBarVertices(float labelWidth, float stepWidth, float height, float out[8][4]) {
    const float width = labelWidth + CRST_CAP;
    const float left = FrameSnapToPixel((stepWidth - width) / 2);
    const float xs[4] = {left, left + CRST_CAP, left + width - CRST_CAP, left + width};
    // Both inner columns use u = 0.5, so the middle quad stretches a single column of the art
    // while the caps keep their shape. The outer values stay one texel inside the 64-texel art.
    const float us[4] = {1.0f / 64, 0.5f, 0.5f, 63.0f / 64};
    // v runs against y: the vertices at y = 0 take the large v, since frame coordinates run
    // upwards.
    const float vBottom = 63.0f / 64, vTop = 1.0f / 64;
    for (uint32_t i = 0; i < 4; ++i) {
        out[2 * i][0] = xs[i];
        out[2 * i][1] = 0;
        out[2 * i][2] = us[i];
        out[2 * i][3] = vBottom;
        out[2 * i + 1][0] = xs[i];
        out[2 * i + 1][1] = height;
        out[2 * i + 1][2] = us[i];
        out[2 * i + 1][3] = vTop;
    }
}

// The two class messages are handled first because they carry no frame of their own; the image
// list made there serves every step until shutdown.
uint32_t CrStateStepProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_crStImages, "!sm_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            CrStArtPath(path);
            s_crStImages = FrameImageListCreateFromArt(0, CRST_ART_OP, CRST_LIST_FLAGS,
                                                       Coord2u{32, 32}, Coord2u{64, 64}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_crStImages, "sm_imageList");
            HandleClose(HandleFrom(s_crStImages));
            s_crStImages = nullptr;
            return 0;
        default:
            break;
    }
    if (!hdr->param)  // the class-wide messages
        return FrameDefProc(hdr, p1, p2);
    auto* step = reinterpret_cast<CrStStep*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CrStStepCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete step;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            if (step && p1)
                CrStStepDraw(*step, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            if (step)
                step->hover = p1 ? 1 : 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (p1)
                CrStStepLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            // A plain step asks for 32 x 32; the current one adds its label, so a label of 60
            // makes it 92 x 32. CrStArrange builds the row from these answers.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize && step) {
                calc->outSize[0] = CRST_CELL;
                calc->outSize[1] = CRST_CELL;
                if (step->state == step->current)
                    calc->outSize[0] += CrStLabelWidth(hdr->frameId);
                return 0;
            }
            break;
        case CR_STEP_MSG_SET_CURRENT:
            if (step) {
                if (const FrameId label = FrameGetChild(hdr->frameId, CR_STEP_CHILD_LABEL))
                    FrameShow(label, p1 == step->state);
                // Set before the layout request, because measuring and drawing both compare it
                // with the step's own state. The content is cleared as the step may switch between
                // bar and marker.
                step->current = uint32_t(p1);
                FrameContentClear(hdr->frameId);
                FrameRequestLayout(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CrStateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (!hdr->param)  // the class-wide messages
        return FrameDefProc(hdr, p1, p2);
    auto* strip = reinterpret_cast<CrStStrip*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The default handling runs before the strip is created, and its result is what the
            // message returns.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            CrStStripCreate(hdr, p1);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete strip;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
                draw && (draw->invalidLayers & 0x1))
                UiArtAddBanner(hdr->frameId, draw->clientWidth, 0);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const auto* mouse =
                notify ? reinterpret_cast<const FrameMsgMouse*>(notify->notifyData) : nullptr;
            // Accepts only a left press reported by one of the step children; the child code has
            // to be below the number of steps because it indexes CRST_STATES.
            if (strip && notify && notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN && mouse &&
                mouse->button == 0 && notify->childCode < CR_STATE_STEPS) {
                strip->context->SetState(CRST_STATES[notify->childCode]);
                // Reads the state back from the context, so the strip shows what the context
                // really holds after SetState.
                CrStUpdate(strip);
                CrStClickSound();
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (strip && p1)
                CrStArrange(*strip, reinterpret_cast<const FrameMsgLayout*>(p1)->clientWidth);
            break;
        case CR_MSG_STATE_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            if (strip)
                CrStUpdate(strip);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
