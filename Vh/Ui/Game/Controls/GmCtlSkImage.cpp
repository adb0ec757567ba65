// The skill image. See GmCtlSkImage.h.
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlShaders.inc"
#include "Vh/Ui/Game/Controls/GmCtlSkCapture.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Vh/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/UiApi.h"

namespace {

using Controls::SkillImage::s_iconTextureCache;

// Class-wide art.
HGrTexture sm_framesTexture = nullptr;
// Solid grey, the third texture of the darkened material. It must exist before SkImageMakeMaterial
// is asked for a darkened look.
HGrTexture sm_desaturationFallbackTexture = nullptr;
// The two empty-skill materials are shared by the images that have no icon. Each image takes a
// duplicate handle, so these stay open until the class stops. Both remain null when the empty icon
// or the frame art could not be had.
HGrMaterial sm_emptySkillMaterial = nullptr;
HGrMaterial sm_emptySkillDesaturatedMaterial = nullptr;
// One quad per frame variant, shared by the images and indexed by GmCtlSkImageFrameVariant.
HGrGeoset sm_iconGeosets[GM_CTL_SK_IMAGE_FRAME_VARIANTS] = {};

// Maps a frame variant to its cell in the frame art, counted row by row with four cells to a row.
// Variant 8, the plain frame, is cell 0 at the top left; variant 0 is cell 4, the start of the
// second row.
constexpr uint32_t SKIMAGE_FRAME_CELL[GM_CTL_SK_IMAGE_FRAME_VARIANTS] = {4, 5, 6, 7, 8,  9,
                                                                         2, 3, 0, 1, 10, 11};
// Of these two capability bits, 0x8000 must be set and 0x200 clear to match SKIMAGE_CAPS_PROGRAMS.
// With any other combination SkImageClassStart gives the icon cache the template below.
constexpr uint32_t SKIMAGE_CAPS_PROGRAM_MASK = 0x8200;
constexpr uint32_t SKIMAGE_CAPS_PROGRAMS = 0x8000;
constexpr GmCtlTextureTemplate SKIMAGE_TEMPLATE = {15, 64, 64};
constexpr uint32_t SKIMAGE_FRAMES_TEXTURE_FLAGS = 16;

// Game UI messages of the requirement marks and of the preferences.
constexpr uint32_t SKIMAGE_UI_TARGET_STATE = FRAME_MSG_GAME + 0x09;
constexpr uint32_t SKIMAGE_UI_COMBO = FRAME_MSG_GAME + 0x0a;
constexpr uint32_t SKIMAGE_UI_TARGET = FRAME_MSG_GAME + 0x20;
constexpr uint32_t SKIMAGE_UI_EQUIP_A = FRAME_MSG_GAME + 0xef;
constexpr uint32_t SKIMAGE_UI_EQUIP_B = FRAME_MSG_GAME + 0xf2;
constexpr uint32_t SKIMAGE_UI_PREF_FLAG = FRAME_MSG_GAME + 0x141;
// Inspection (p2 uint32_t[2]: frame variant, icon file).
constexpr uint32_t SKIMAGE_MSG_INSPECT = FRAME_MSG_EX + 30;

// State of one skill image, held in the frame's param slot from create to destroy. The overlays
// are not listed here: they are child frames found by their code, and their existence is itself
// the state.
struct SkImageRecord {
    FrameId frameId = 0;
    uint32_t darkened = 0;
    // Material and model are owned handles, built on demand by SkImageBuildModel and closed
    // together by SkImageCloseModel. Null means that the next draw has to build them.
    HGrMaterial iconMaterial = nullptr;
    HGrModel iconModel = nullptr;
    uint32_t skillId = 0;
    // While nonzero, this image holds one reference on the file in the icon cache. Change it
    // through SkImageSetIconFile to keep the count balanced.
    uint32_t skillIconFileId = 0;
    // Records the wish of the owner. Whether the usable effect is really shown is decided in
    // SkImageArrange.
    uint32_t usable = 0;
    uint32_t agentId = 0;
};

// ---------------------------------------------------------------------------
// The game state the requirement marks read.

uint32_t SkImageProductInventory(uint32_t agent) {
    // No agent means no inventory, which the evaluation treats as empty hands.
    return agent ? GmItemGetAgentInventory(agent) : 0;
}

uint32_t SkImageProductWeapon(uint32_t inventory) {
    // The call wants this output, but the weapon test has no use for it.
    bool visible = false;
    const uint32_t item = ItemCliGetEquippedItem(inventory, 0, &visible);
    const ItemData* data = item ? ItemCliGetData(item) : nullptr;
    // Zero stands for no item in slot 0 or an item without data. No weapon bit belongs to type 0,
    // so a weapon requirement then fails.
    return data ? data->type : 0;
}

bool SkImageProductValid(uint32_t agent) {
    return AvValidate(agent);
}

uint32_t SkImageProductFlags(uint32_t agent) {
    return AvCharGetFlags(agent);
}

uint32_t SkImageProductTarget() {
    return AvSelectGetTarget();
}

uint32_t SkImageProductComboStage(uint32_t agent) {
    return AvAgentGetComboStage(agent);
}

// Only ids of the table come here (the evaluation checks them first).
void SkImageProductRequirements(uint32_t skill, GmCtlSkRequirementRow* row) {
    const ConstSkill* data = ConstSkillGetData(skill);
    *row = {data->providedLink, data->comboConditions, data->weaponMask};
}

uint32_t SkImageProductAllegiance(uint32_t agent) {
    return AvCharGetAllegiance(agent);
}

bool SkImageProductObserver() {
    return MissionCliIsObserver();
}

// Filled by position, so the entries must keep the member order of GmCtlSkImageGame. Two
// neighbours with the same signature could be swapped without a compile error.
constexpr GmCtlSkImageGame SKIMAGE_PRODUCT = {
    CharCliAgentGetControlled,  SkImageProductTarget,     SkImageProductValid,
    SkImageProductAllegiance,   SkImageProductComboStage, SkImageProductFlags,
    SkImageProductObserver,     SkImageProductInventory,  SkImageProductWeapon,
    SkImageProductRequirements,
};
// The hooks the evaluation really calls. GmCtlSkImageSetGame can replace them, and this starts out
// as the game's own set.
GmCtlSkImageGame s_skImageGame = SKIMAGE_PRODUCT;

// Calls a hook, or answers zero or false when it is null. A partly filled hook table therefore
// works: a missing target hook reads as no target, a missing observer hook as not observing.
template <class R, class... A>
R SkImageAsk(R (*proc)(A...), A... args) {
    return proc ? proc(args...) : R();
}

// ---------------------------------------------------------------------------
// Materials and geometry.

// The layered forms (serialized op codes: 0 load, 6 blend by alpha, 12
// modulate): the icon, then the frame cell by its alpha; darkened, the
// icon modulated by the grey texture first (a back end that folds layers
// cannot weigh the luminance).
constexpr GrStoredLayer SKIMAGE_PLAIN_LAYERS[2] = {{0, 0, 0, 0}, {6, 0, 1, 1}};
// The extra grey layer sits between icon and frame, so the frame itself keeps its colours.
constexpr GrStoredLayer SKIMAGE_DARK_LAYERS[3] = {{0, 0, 0, 0}, {12, 0, 0, 2}, {6, 0, 1, 1}};
// The pass blends by the model colour's alpha: source blend 19 = source
// alpha (5), destination blend 20 = inverse source alpha (6), cull 22 none
// (1), blending 27 on.
constexpr uint32_t SKIMAGE_RENDER_STATES[6] = {
    1u << 19 | 1u << 20 | 1u << 22 | 1u << 27, 0, 5, 6, 1, 1};

// Builds the two-layer or three-layer material for an icon texture. The frame art has to be loaded
// beforehand, which callers check because the load can fail. The caller owns the returned handle.
HGrMaterial SkImageMakeMaterial(HGrTexture texture, bool darkened) {
    ASSERT_TEXT(texture, "texture");
    ASSERT_TEXT(sm_framesTexture, "sm_framesTexture");
    if (darkened)
        ASSERT_TEXT(sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    // Both looks share one fragment source; the define selects the darkened path. The array must
    // outlive the create call below, since the program table points into it.
    TArray<char> fragment;
    GrProgramTextDefine(&fragment, GR_SHADER_GM_CTL_SK_IMAGE_FRAG,
                        darkened ? "#define GM_SK_IMAGE_DARKENED 1\n" : "");
    // The render states are binary words with zero bytes among them, so that entry passes its size
    // explicitly, unlike the two shader texts.
    const CGrMatFileWriter::Program programs[3] = {
        {0, GR_MATPROG_VERTEX, GR_SHADER_GM_CTL_SK_IMAGE_VERT},
        {0, GR_MATPROG_FRAGMENT, fragment.Ptr()},
        {0, GR_MATPROG_RENDER_STATES, reinterpret_cast<const char*>(SKIMAGE_RENDER_STATES),
         sizeof(SKIMAGE_RENDER_STATES)},
    };
    // The counts 3 and 2 must agree with the lengths of the two layer tables.
    const GrStoredMaterialDesc desc{darkened ? "skill image darkened" : "skill image",
                                    darkened ? 3u : 2u,
                                    0,
                                    GR_SORT_TRANSLUCENT,
                                    0,
                                    darkened ? 3u : 2u,
                                    darkened ? SKIMAGE_DARK_LAYERS : SKIMAGE_PLAIN_LAYERS,
                                    3,
                                    programs};
    // The order matters, as the layers pick their textures by index: icon 0, frame art 1, grey 2.
    const HGrTexture textures[3] = {texture, sm_framesTexture, sm_desaturationFallbackTexture};
    return GrStoredMaterialCreate(desc, textures, GM_CTL_SK_IMAGE_MATERIAL_FLAGS);
}

// Must match GM_CTL_SK_IMAGE_FVF byte for byte: a position and two texture coordinate pairs, seven
// floats or 28 bytes. The first pair addresses the icon, the second the frame art.
struct SkImageVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};

// Makes the quad for one frame variant. It is a unit square, which SkImageDraw scales to the
// frame's size, so one geoset serves images of any size.
HGrGeoset SkImageCreateGeoset(uint32_t variant) {
    const uint32_t cell = SKIMAGE_FRAME_CELL[variant];
    const uint32_t column = cell % 4, row = cell / 4;
    // Cells are 56 texels wide and high in art addressed as 256 by 256. Variant 0 is cell 4, which
    // is column 0 and row 1, so its corner lies at x 0, y 56.
    const auto x = float(column * 56), y = float(row * 56);
    // The 1/512 is half a texel of 256 and pulls each edge inwards, so filtering does not pick up
    // the neighbouring cell. For variant 0 the vertical range becomes 56/256 + 1/512 = 0.2207 to
    // 112/256 - 1/512 = 0.4355.
    const float ul = x / 256 + 1.0f / 512, vt = y / 256 + 1.0f / 512;
    const float ur = (x + 56) / 256 - 1.0f / 512, vb = (y + 56) / 256 - 1.0f / 512;
    // The icon coordinates run from 1/16 to 15/16 and so crop its border, 4 texels on each side of
    // a 64-texel icon. The v values fall as y grows, which puts the top of the picture at y = 1.
    const SkImageVertex vertices[4] = {
        {0, 0, 0, 0.0625f, 0.9375f, ul, vb},
        {1, 0, 0, 0.9375f, 0.9375f, ur, vb},
        {0, 1, 0, 0.0625f, 0.0625f, ul, vt},
        {1, 1, 0, 0.9375f, 0.0625f, ur, vt},
    };
    // Two triangles sharing the diagonal between vertices 1 and 2.
    static constexpr uint16_t INDICES[6] = {0, 2, 1, 1, 2, 3};
    ASSERT_TEXT(GrFvfGetVertexSize(GM_CTL_SK_IMAGE_FVF) == sizeof(SkImageVertex),
                "GrFvfGetVertexSize(GM_CTL_SK_IMAGE_FVF) == sizeof(SkImageVertex)");
    return GrGeosetCreate(4, GM_CTL_SK_IMAGE_FVF, vertices, 6, INDICES, 0);
}

// Sets up what the skill images share. The cache reference comes first because the empty icon is
// fetched through it, and both textures must be there before the empty-skill materials are made.
// The asserts demand that an earlier start was matched by SkImageClassStop.
void SkImageClassStart() {
    GmCtlSkImageCacheAddRef();
    ASSERT_TEXT(!sm_desaturationFallbackTexture, "!sm_desaturationFallbackTexture");
    sm_desaturationFallbackTexture = GrTextureCreateSolid(GM_CTL_SK_IMAGE_GREY);
    ASSERT_TEXT(!sm_framesTexture, "!sm_framesTexture");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_CTL_SK_IMAGE_FRAMES_ART, path);
    sm_framesTexture = GrTextureLoad(path, SKIMAGE_FRAMES_TEXTURE_FLAGS);
    // The template has to be in place before the first icon is requested just below.
    if ((GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & SKIMAGE_CAPS_PROGRAM_MASK) !=
        SKIMAGE_CAPS_PROGRAMS)
        s_iconTextureCache->SetTemplate(&SKIMAGE_TEMPLATE);
    HGrTexture empty = nullptr;
    // This takes two things: a cache reference on the file, kept until SkImageClassStop, and a
    // texture handle, closed further down once the materials are made.
    s_iconTextureCache->AddRef(GM_CTL_SK_IMAGE_EMPTY_ICON, &empty);
    ASSERT_TEXT(!sm_emptySkillDesaturatedMaterial, "!sm_emptySkillDesaturatedMaterial");
    ASSERT_TEXT(!sm_emptySkillMaterial, "!sm_emptySkillMaterial");
    // Without either texture the two materials stay null, and images without an icon then simply
    // have no model.
    if (empty && sm_framesTexture) {
        sm_emptySkillDesaturatedMaterial = SkImageMakeMaterial(empty, true);
        sm_emptySkillMaterial = SkImageMakeMaterial(empty, false);
    }
    if (empty)
        HandleClose(HandleFrom(empty));
    // Counts down from the last variant to 0; the decrement happens in the test, so the body sees
    // valid indices.
    for (uint32_t i = GM_CTL_SK_IMAGE_FRAME_VARIANTS; i-- > 0;) {
        ASSERT_TEXT(!sm_iconGeosets[i], "!sm_iconGeosets[geosetIndex]");
        sm_iconGeosets[i] = SkImageCreateGeoset(i);
    }
}

// Closes a class-wide handle that must be open and clears it, so the asserts in SkImageClassStart
// hold on the next start. Handles that may be null are tested by the caller first.
template <class H>
void SkImageCloseStatic(H* handle, const char* what) {
    ASSERT_TEXT(*handle, what);
    HandleClose(HandleFrom(*handle));
    *handle = nullptr;
}

void SkImageClassStop() {
    SkImageCloseStatic(&sm_desaturationFallbackTexture, "sm_desaturationFallbackTexture");
    // Balances the reference taken in SkImageClassStart.
    s_iconTextureCache->Release(GM_CTL_SK_IMAGE_EMPTY_ICON);
    // Without the frames or the empty icon no material was made.
    if (sm_emptySkillDesaturatedMaterial)
        SkImageCloseStatic(&sm_emptySkillDesaturatedMaterial, "sm_emptySkillDesaturatedMaterial");
    if (sm_emptySkillMaterial)
        SkImageCloseStatic(&sm_emptySkillMaterial, "sm_emptySkillMaterial");
    if (sm_framesTexture)
        SkImageCloseStatic(&sm_framesTexture, "sm_framesTexture");
    for (uint32_t i = GM_CTL_SK_IMAGE_FRAME_VARIANTS; i-- > 0;)
        SkImageCloseStatic(&sm_iconGeosets[i], "sm_iconGeosets[index]");
    // Comes last, because the release of the empty icon above still needs the cache.
    GmCtlSkImageCacheRelease();
}

// Skill 0 has no row here; the variant and colour functions take null as the empty skill.
const ConstSkill* SkImageRow(uint32_t skill) {
    return skill ? ConstSkillGetData(skill) : nullptr;
}

// Closes whichever of the two handles is open and clears both, so calling it again does nothing.
// Clearing the material matters as much as the model, since SkImageBuildModel skips a part that is
// still set.
void SkImageCloseModel(SkImageRecord* image) {
    if (image->iconModel)
        HandleClose(HandleFrom(image->iconModel));
    if (image->iconMaterial)
        HandleClose(HandleFrom(image->iconMaterial));
    image->iconModel = nullptr;
    image->iconMaterial = nullptr;
}

// Creates whatever is missing of material and model, and does nothing once both exist. If a
// texture is not available the fields stay null, and a later draw tries again.
void SkImageBuildModel(SkImageRecord* image) {
    if (!image->iconMaterial) {
        if (image->skillId && image->skillIconFileId) {
            HGrTexture texture = nullptr;
            // Hands out a texture handle, which is closed below whether or not a material came of
            // it.
            s_iconTextureCache->Get(image->skillIconFileId, &texture);
            if (texture && sm_framesTexture) {
                image->iconMaterial = SkImageMakeMaterial(texture, image->darkened != 0);
            }
            if (texture)
                HandleClose(HandleFrom(texture));
        } else {
            // Reached with no skill and also with a skill that has no icon file. The look is that
            // of the empty skill, but the frame variant below still follows the skill.
            HGrMaterial shared =
                image->darkened ? sm_emptySkillDesaturatedMaterial : sm_emptySkillMaterial;
            // Duplicated so that the record owns its handle in both branches and SkImageCloseModel
            // can close it without ending the shared one.
            if (shared)
                image->iconMaterial = HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(shared)));
        }
    }
    if (!image->iconModel && image->iconMaterial) {
        // The variant depends on the skill and the frame's styles, so a new skill needs a new
        // model, not just a new material.
        const uint32_t variant = GmCtlSkImageFrameVariant(SkImageRow(image->skillId),
                                                          FrameTestStyles(image->frameId, ~0u));
        HHandle geometry = HandleFrom(sm_iconGeosets[variant]);
        image->iconModel = GrModelCreate(1, &geometry, &image->iconMaterial, nullptr, nullptr);
        if (image->iconModel)
            GrModelSetSortGroup(image->iconModel, GM_CTL_SK_IMAGE_SORT_GROUP);
    }
}

// Forgets model, material and download marker: the next draw rebuilds.
void SkImageDropLook(SkImageRecord* image) {
    SkImageCloseModel(image);
    // Takes the old model out of the frame's content layer, so the next draw finds that layer
    // invalid and fills it again.
    FrameContentClearLayers(image->frameId, 1u << GM_CTL_SK_IMAGE_CONTENT_LAYER);
    // The marker belongs to the old icon file. SkImageDraw makes a new one if the next file is
    // missing too.
    if (const FrameId marker = FrameGetChild(image->frameId, GM_CTL_SK_CHILD_DOWNLOAD))
        FrameDestroy(marker);
}

// Moves this image's cache reference from the old file to the new one. Zero means no file on
// either side, so passing 0 just gives the old reference back.
void SkImageSetIconFile(SkImageRecord* image, uint32_t fileId) {
    if (image->skillIconFileId)
        s_iconTextureCache->Release(image->skillIconFileId);
    image->skillIconFileId = fileId;
    if (fileId)
        s_iconTextureCache->AddRef(fileId);
}

// ---------------------------------------------------------------------------
// Children.

FrameId SkImageCreateChild(FrameId image, uint32_t code, FrameProcFn proc, int32_t layer,
                           uint32_t style = 128, uintptr_t createParam = 0) {
    // The child code identifies the overlay later on, so an image holds at most one child per code
    // and callers look for it before creating.
    const FrameId child = FrameCreate(image, style, code, proc, createParam, nullptr);
    if (child) {
        FrameSetLayer(child, layer);
        FrameSetMouseFlags(child, 0, 0xffffffff);
    }
    return child;
}

// A child that exists exactly while its flag is set; true on a change.
bool SkImageFlagChild(FrameId image, uint32_t code, FrameProcFn proc, int32_t layer, bool on) {
    // Asking for the state that already exists reports false, as does a failed creation, so
    // callers rearrange only when a child really came or went.
    const FrameId child = FrameGetChild(image, code);
    if (on && !child)
        return SkImageCreateChild(image, code, proc, layer) != 0;
    if (!on && child) {
        FrameDestroy(child);
        return true;
    }
    return false;
}

// Decides which competing overlays are visible. It walks them by rank and collects a bit for each
// one shown; a later overlay is hidden when the bits so far exclude it. It must run again whenever
// one of these children or the usable state changes.
void SkImageArrange(const SkImageRecord* image) {
    const FrameId id = image->frameId;
    uint32_t bits = 0;
    // The highest rank: when present it hides the clock, the pending effect and the adrenaline
    // fill.
    if (const FrameId shade = FrameGetChild(id, GM_CTL_SK_CHILD_NOT_ALLOWED)) {
        FrameShow(shade, true);
        bits |= 0x2;
    }
    if (const FrameId clock = FrameGetChild(id, GM_CTL_SK_CHILD_RECHARGE)) {
        FrameShow(clock, bits == 0);
        bits |= bits == 0 ? 0x8 : 0;
    }
    if (const FrameId pending = FrameGetChild(id, GM_CTL_SK_CHILD_PENDING)) {
        // Pending gives way to the recharge clock as well as to the not-allowed shade.
        FrameShow(pending, bits == 0);
        bits |= bits == 0 ? 0x4 : 0;
    }
    if (const FrameId fill = FrameGetChild(id, GM_CTL_SK_CHILD_ADRENALINE)) {
        // The fill ignores the clock's bit, so both may show together. With clock and fill
        // present, bits is 0x8 at this point, the masked value is 0, the fill is shown and bits
        // becomes 0x9.
        const bool show = (bits & ~0x8u) == 0;
        FrameShow(fill, show);
        bits |= show ? 0x1 : 0;
    }
    if (const FrameId marks = FrameGetChild(id, GM_CTL_SK_CHILD_REQUIREMENTS)) {
        // The requirement marks are not hidden by the others. They are only asked whether they
        // show a failure, which then blocks the usable effect.
        uint32_t failed = 0;
        FrameSendMsg(marks, GM_CTL_SK_REQ_MSG_GET_FAILED, 0, reinterpret_cast<uintptr_t>(&failed));
        bits |= failed ? 0x10 : 0;
    }
    // The usable effect needs the wish of the owner and a clear image: a single bit from above
    // removes it.
    SkImageFlagChild(id, GM_CTL_SK_CHILD_USABLE, GmCtlSkEffectUsableProc, 7,
                     image->usable && bits == 0);
}

// Works out the requirement marks afresh and brings the overlay into line. It is called when the
// skill or the agent changes and on the game messages that can alter the result.
void SkImageEvaluate(const SkImageRecord* image) {
    const bool warn =
        FrameTestStyles(image->frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    const GmCtlSkRequirements marks = GmCtlSkImageEvaluate(image->skillId, image->agentId, warn);
    FrameId overlay = FrameGetChild(image->frameId, GM_CTL_SK_CHILD_REQUIREMENTS);
    // No provided link, no required link and no weapon mark leave nothing to draw, so the overlay
    // is removed instead of being kept empty.
    if (marks.providedLink == GM_CTL_SK_LINK_NONE && marks.requiredLink == GM_CTL_SK_LINK_NONE &&
        marks.weaponType == SKILL_STIPULATIONS_WEAPON_TYPES) {
        if (overlay) {
            FrameDestroy(overlay);
            SkImageArrange(image);
        }
        return;
    }
    if (!overlay)
        overlay = SkImageCreateChild(image->frameId, GM_CTL_SK_CHILD_REQUIREMENTS,
                                     GmCtlSkEffectRequirementsProc, 1);
    // The overlay reports whether the new marks differ from the ones it had. Rearranging is
    // skipped otherwise, which keeps frequent target messages cheap.
    uint32_t changed = 0;
    if (overlay)
        FrameSendMsg(overlay, GM_CTL_SK_REQ_MSG_SET, reinterpret_cast<uintptr_t>(&marks),
                     reinterpret_cast<uintptr_t>(&changed));
    if (changed)
        SkImageArrange(image);
}

// Changes the skill: drops the old look, moves the icon reference, recolours a running progress
// bar and evaluates the requirements. The model itself is built at the next draw.
void SkImageSetSkill(SkImageRecord* image, uint32_t skill) {
    if (skill >= SKILLS) {
        // Skill bars and lists are filled by the server: an id beyond the
        // table shows the empty skill.
        static bool s_skImageLogged = false;
        if (!s_skImageLogged)
            LogMsg(LOG_ERROR, "Skill image: skill %u is beyond the skill table; shown empty",
                   skill);
        // Static, so the message is logged once per run and not for each bad id.
        s_skImageLogged = true;
        skill = 0;
    }
    // Tested after the replacement above, so a bad id sent to an already empty image does no work.
    if (skill == image->skillId)
        return;
    image->skillId = skill;
    // The old model and material are closed before the cache reference behind them is given up in
    // the next step.
    SkImageDropLook(image);
    SkImageSetIconFile(image, skill ? UiGetSkillIconFileId(skill, true) : 0);
    // The bar takes its colour from the skill and may outlive a skill change, so it is told the
    // new one.
    if (const FrameId bar = FrameGetChild(image->frameId, GM_CTL_SK_CHILD_PROGRESS)) {
        const uint32_t colour =
            GmCtlSkImageColor(SkImageRow(skill), FrameTestStyles(image->frameId, ~0u));
        FrameSendMsg(bar, GM_CTL_SK_PROGRESS_MSG_COLOR, reinterpret_cast<uintptr_t>(&colour), 0);
    }
    SkImageEvaluate(image);
}

// Refills the content layer when the frame reports it invalid; otherwise the model added earlier
// is still in place.
void SkImageDraw(SkImageRecord* image, const FrameMsgDraw* draw) {
    if (!(draw->invalidLayers & (1u << GM_CTL_SK_IMAGE_CONTENT_LAYER)))
        return;
    SkImageBuildModel(image);
    if (image->iconModel) {
        // The unit quad is stretched to the client area through the world transform, which the
        // model takes over before it is popped. A 48 by 64 frame gives a scale of 48, 64, 1.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, Coord3f{draw->clientWidth, draw->clientHeight, 1});
        GrModelSetTransform(image->iconModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameContentAddModels(image->frameId, 1, &image->iconModel, GM_CTL_SK_IMAGE_CONTENT_LAYER);
    }
    // An icon file that is not on disk yet gets a download marker, which receives the file id as
    // its create parameter. The child test prevents a second marker on the next draw.
    if (image->skillIconFileId && !FileExists(nullptr, image->skillIconFileId, 0) &&
        !FrameGetChild(image->frameId, GM_CTL_SK_CHILD_DOWNLOAD))
        SkImageCreateChild(image->frameId, GM_CTL_SK_CHILD_DOWNLOAD, GmCtlSkEffectDownloadProc, 0,
                           128, image->skillIconFileId);
}

void SkImageCheckWarnStyle(const FrameMsgHdr* hdr) {
    // The messages handled with this check are registered at creation only for frames with the
    // warn style, so the style must still be set when they arrive.
    ASSERT_TEXT(hdr->styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS,
                "FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)");
}

// Reacts to the one preference that can change which icon file a skill uses. If the file stays the
// same, the present look is kept.
void SkImagePrefChanged(SkImageRecord* image, const uint32_t* words) {
    if (!words || words[0] != GM_CTL_SK_IMAGE_HD_PREF || !image->skillId)
        return;
    const uint32_t fileId = UiGetSkillIconFileId(image->skillId, true);
    if (fileId == image->skillIconFileId)
        return;
    SkImageDropLook(image);
    SkImageSetIconFile(image, fileId);
}

// Handles the image's own messages. Most of them create, update or remove one overlay child; those
// whose overlay takes part in the ranking call SkImageArrange after a change.
uint32_t SkImageMessage(const FrameMsgHdr* hdr, SkImageRecord* image, uintptr_t p1, uintptr_t p2) {
    const FrameId id = hdr->frameId;
    // Many messages are plain switches, with any nonzero p1 meaning on.
    const bool flag = p1 != 0;
    switch (hdr->msgId) {
        case GM_CTL_SKILL_IMAGE_MSG_FLASH:
            GmCtlSkCaptureCreate(id);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL: {
            ASSERT_TEXT(p2, "iconModel");
            // Built here because the request may come before the first draw.
            SkImageBuildModel(image);
            auto* out = reinterpret_cast<GmCtlSkImageIconModel*>(p2);
            // The receiver gets a clone, so the image can drop its own model without affecting it.
            // Null is possible when no material could be made.
            out->model = image->iconModel ? GrModelClone(image->iconModel) : nullptr;
            out->texRect[0] = out->texRect[1] = 0;
            out->texRect[2] = out->texRect[3] = 1;
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT:
            if (uint32_t(p1) != image->agentId) {
                image->agentId = uint32_t(p1);
                SkImageEvaluate(image);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE: {
            const auto* a = reinterpret_cast<const GmCtlSkImageAdrenaline*>(p1);
            // A null pointer reads as 0 of 0, which fails the comparison below and removes the
            // fill.
            const GmCtlSkImageAdrenaline value = a ? *a : GmCtlSkImageAdrenaline{0, 0};
            FrameId fill = FrameGetChild(id, GM_CTL_SK_CHILD_ADRENALINE);
            // The fill exists only while adrenaline is still lacking; reaching the required amount
            // removes it.
            if (value.current < value.required) {
                if (!fill) {
                    fill = SkImageCreateChild(id, GM_CTL_SK_CHILD_ADRENALINE,
                                              GmCtlSkEffectAdrenalineProc, 3);
                    SkImageArrange(image);
                }
                // With 3 of 4 the fraction is 0.75. The test above keeps it below 1.
                const float fraction = float(value.current) / float(value.required);
                if (fill)
                    FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_FILL,
                                 reinterpret_cast<uintptr_t>(&fraction), 0);
            } else if (fill) {
                FrameDestroy(fill);
                SkImageArrange(image);
            }
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER:
            ASSERT_TEXT(p1, "clearing the adrenaline timer of a skill image is not supported");
            // The timer is passed on only to an existing fill; without one there is nothing to
            // time.
            if (const FrameId fill = FrameGetChild(id, GM_CTL_SK_CHILD_ADRENALINE))
                FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_TIMER, p1, 0);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED:
            // This overlay sets no bit in SkImageArrange, so no rearranging follows. The same goes
            // for mark, highlight, active and drop highlight.
            SkImageFlagChild(id, GM_CTL_SK_CHILD_DISABLED, GmCtlSkEffectDisabledProc, 8, flag);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED:
            if (flag != (image->darkened != 0)) {
                image->darkened = flag;
                // The darkened look is a different material, so both handles are rebuilt. The icon
                // file is unchanged, and therefore the download marker stays, unlike in
                // SkImageDropLook.
                SkImageCloseModel(image);
                FrameContentClearLayers(id, 1u << GM_CTL_SK_IMAGE_CONTENT_LAYER);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS: {
            const auto* t = reinterpret_cast<const GmCtlSkImageTime*>(p1);
            const GmCtlSkImageTime value = t ? *t : GmCtlSkImageTime{0, 0};
            FrameId bar = FrameGetChild(id, GM_CTL_SK_CHILD_PROGRESS);
            // A null pointer reads as zero time, so null, zero and negative times all remove the
            // bar.
            if (!(value.remaining > 0)) {
                if (bar)
                    FrameDestroy(bar);
                break;
            }
            if (!bar) {
                bar =
                    SkImageCreateChild(id, GM_CTL_SK_CHILD_PROGRESS, GmCtlSkEffectProgressProc, 2);
                // The colour is sent once, when the bar is made; SkImageSetSkill sends it again
                // when the skill changes.
                const uint32_t colour = GmCtlSkImageColor(SkImageRow(image->skillId), hdr->styles);
                if (bar)
                    FrameSendMsg(bar, GM_CTL_SK_PROGRESS_MSG_COLOR,
                                 reinterpret_cast<uintptr_t>(&colour), 0);
            }
            if (bar)
                FrameSendMsg(bar, GM_CTL_SK_PROGRESS_MSG_TIME, reinterpret_cast<uintptr_t>(&value),
                             0);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED:
            if (SkImageFlagChild(id, GM_CTL_SK_CHILD_NOT_ALLOWED, GmCtlSkEffectNotAllowedProc, 11,
                                 flag))
                SkImageArrange(image);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_MARK:
            SkImageFlagChild(id, GM_CTL_SK_CHILD_MARK, GmCtlSkEffectMarkProc, 12, flag);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_ACTION_ID: {
            const auto action = uint32_t(p1);
            ASSERT_TEXT(
                (action >= GM_CTL_SK_KEY_FIRST && action < GM_CTL_SK_KEY_TERM) || action == 0,
                "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || "
                "actionId == 0");
            FrameId glyph = FrameGetChild(id, GM_CTL_SK_CHILD_HOTKEY);
            // Action 0 means no key and removes the glyph.
            if (!action) {
                if (glyph)
                    FrameDestroy(glyph);
                break;
            }
            if (!glyph)
                glyph = SkImageCreateChild(id, GM_CTL_SK_CHILD_HOTKEY, GmCtlSkEffectHotkeyProc, 10,
                                           256);
            if (glyph)
                FrameSendMsg(glyph, GM_CTL_SK_HOTKEY_MSG_ACTION, action, 0);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT:
            SkImageFlagChild(id, GM_CTL_SK_CHILD_HIGHLIGHT, GmCtlSkEffectHighlightProc, 13, flag);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_PENDING:
            if (SkImageFlagChild(id, GM_CTL_SK_CHILD_PENDING, GmCtlSkEffectPendingProc, 6, flag))
                SkImageArrange(image);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE:
            SkImageFlagChild(id, GM_CTL_SK_CHILD_ACTIVE, GmCtlSkEffectActiveProc, 9, flag);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE: {
            const auto* t = reinterpret_cast<const GmCtlSkImageTime*>(p1);
            const GmCtlSkImageTime value = t ? *t : GmCtlSkImageTime{0, 0};
            FrameId clock = FrameGetChild(id, GM_CTL_SK_CHILD_RECHARGE);
            // Ends the recharge when no time is left. The overlays the clock was hiding come back
            // through the rearranging.
            if (!(value.remaining > 0)) {
                if (clock) {
                    FrameDestroy(clock);
                    SkImageArrange(image);
                }
                break;
            }
            if (!clock) {
                clock =
                    SkImageCreateChild(id, GM_CTL_SK_CHILD_RECHARGE, GmCtlSkEffectRechargeProc, 4);
                // Done straight after creation, so a not-allowed shade that is already there hides
                // the new clock at once.
                SkImageArrange(image);
            }
            if (clock)
                FrameSendMsg(clock, GM_CTL_SK_RECHARGE_MSG_SET, reinterpret_cast<uintptr_t>(&value),
                             0);
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT:
            SkImageFlagChild(id, GM_CTL_SK_CHILD_DROP_HIGHLIGHT, GmCtlSkEffectDropHighlightProc, 5,
                             flag);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_USABLE:
            if (flag != (image->usable != 0)) {
                // Stores the wish only; SkImageArrange creates or removes the effect depending on
                // the other overlays.
                image->usable = flag;
                SkImageArrange(image);
            }
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL:
            SkImageSetSkill(image, uint32_t(p1));
            break;
        default:
            return 0;
    }
    return 0;
}

// Handles broadcast game messages. The first five cases arrive only for images that warn about
// failed requirements and at most lead to a new evaluation; the preference message is registered
// for each image.
uint32_t SkImageGameMessage(const FrameMsgHdr* hdr, SkImageRecord* image, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (hdr->msgId) {
        case SKIMAGE_UI_TARGET_STATE:
            SkImageCheckWarnStyle(hdr);
            // The message names an agent. A change on anyone but the current target cannot alter
            // the link conditions, so it is ignored.
            if (words && words[0] && words[0] == SkImageAsk(s_skImageGame.target))
                SkImageEvaluate(image);
            break;
        case SKIMAGE_UI_COMBO:
        case SKIMAGE_UI_TARGET:
            SkImageCheckWarnStyle(hdr);
            // Combo and target messages are not filtered; each one leads to an evaluation.
            SkImageEvaluate(image);
            break;
        case SKIMAGE_UI_EQUIP_A:
        case SKIMAGE_UI_EQUIP_B:
            SkImageCheckWarnStyle(hdr);
            // Filters for the image's own agent by comparing inventories. The agent test comes
            // first because without an agent the inventory would be 0 as well.
            if (image->agentId && words &&
                words[0] == SkImageAsk(s_skImageGame.agentInventory, image->agentId) &&
                words[2] == 0)
                SkImageEvaluate(image);
            break;
        case SKIMAGE_UI_PREF_FLAG:
            SkImagePrefChanged(image, words);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// Picks the frame variant, 0 to 11. Variants come in pairs: the even one is the normal frame, the
// odd one is for skills flagged one per bar. The cases must stay in step with GmCtlSkImageColor
// and with the cell table.
uint32_t GmCtlSkImageFrameVariant(const ConstSkill* row, uint32_t styles) {
    if (!row)
        return 8;
    const uint32_t f = (row->flags & CONST_SKILL_FLAG_ONE_PER_BAR) ? 1 : 0;
    // Without the type-frame style the skill type is ignored and the result is 8 or 9.
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 8 + f;
    switch (row->type) {
        case 8:
            return f;
        case 6:
            // Type 6 has a frame pair of its own for profession 10: with the one-per-bar flag that
            // gives 11, and for other professions 3.
            return (row->profession == 10 ? 10 : 2) + f;
        case 4:
            return 4 + f;
        default:
            return 6 + f;
    }
}

// The progress bar's colour, chosen by the same type and profession cases as the frame. White
// stands for no skill, and one neutral colour is used without the type-frame style.
uint32_t GmCtlSkImageColor(const ConstSkill* row, uint32_t styles) {
    if (!row)
        return 0xFFFFFFFF;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 0xFFC3C1BB;
    switch (row->type) {
        case 4:
            return 0xFFE93DB5;
        case 6:
            return row->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
        case 8:
            return 0xFFDFB13E;
        default:
            return 0xFF4E9C49;
    }
}

uint32_t GmCtlSkImageFrameCell(uint32_t variant) {
    ASSERT_TEXT(variant < GM_CTL_SK_IMAGE_FRAME_VARIANTS,
                "variant < GM_CTL_SK_IMAGE_FRAME_VARIANTS");
    return SKIMAGE_FRAME_CELL[variant];
}

uint32_t GmCtlSkImageGetFrameVariant(FrameId image) {
    // Zeros are the answer if the frame does not handle the message. The image fills word 0 with
    // the variant and word 1 with the icon file, and each getter returns its own word.
    uint32_t out[2] = {0, 0};
    FrameSendMsg(image, SKIMAGE_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(out));
    return out[0];
}

uint32_t GmCtlSkImageGetIconFile(FrameId image) {
    uint32_t out[2] = {0, 0};
    FrameSendMsg(image, SKIMAGE_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(out));
    return out[1];
}

void GmCtlSkImageSetGame(const GmCtlSkImageGame* game) {
    // Copies the table, so the caller's need not stay alive; null restores the game's own hooks.
    // Images already showing marks keep them until their next evaluation.
    s_skImageGame = game ? *game : SKIMAGE_PRODUCT;
}

// Turns a mask of accepted weapons into the one weapon mark to show. Whole groups are tested
// before single bits, since a group mask would otherwise be taken for its first member.
uint32_t GmCtlSkImageWeaponType(uint32_t m) {
    // The mask 0xB9 gives 4 and not the 0 its lowest bit would give; 0x46 gives 5. A mask
    // containing both groups, such as 0xFF, counts as the first.
    if ((m & 0xB9) == 0xB9)
        return 4;
    if ((m & 0x46) == 0x46)
        return 5;
    static constexpr uint32_t BITS[7][2] = {{0x1, 0},  {0x2, 1},  {0x8, 2}, {0x10, 3},
                                            {0x20, 6}, {0x40, 7}, {0x80, 8}};
    // The first match in table order wins: 0x18 holds 0x8 and 0x10 and gives 2. When no listed bit
    // is set, the "no weapon mark" value is returned.
    for (const auto& bit : BITS)
        if (m & bit[0])
            return bit[1];
    return SKILL_STIPULATIONS_WEAPON_TYPES;
}

// Works out which link a skill provides, which it needs on the target and which weapon it needs,
// and whether those needs are met now. It reads the game solely through the hooks and changes
// nothing. Without a valid skill each part stays at its "none" value.
GmCtlSkRequirements GmCtlSkImageEvaluate(uint32_t skill, uint32_t agent, bool warn) {
    const GmCtlSkImageGame& game = s_skImageGame;
    GmCtlSkRequirementRow row{};
    const ConstSkill* data = skill && skill < SKILLS ? ConstSkillGetData(skill) : nullptr;
    if (data && game.skillRequirements)
        game.skillRequirements(skill, &row);

    // The link the skill provides.
    uint32_t provided = GM_CTL_SK_LINK_NONE;
    if (data) {
        static constexpr uint32_t BY_BYTE[4] = {GM_CTL_SK_LINK_NONE, 1, 2, 0};
        // An explicit value of 1, 2 or 3 maps to link 1, 2 or 0 and takes precedence; otherwise
        // the skill's type decides.
        if (row.providedLink >= 1 && row.providedLink <= 3)
            provided = BY_BYTE[row.providedLink];
        else if (data->type == 4)
            provided = 4;
        else if (data->type == 6)
            provided = 3;
        else if (data->type == 25)
            provided = 5;
    }

    // The link it needs on the target.
    uint32_t required = GM_CTL_SK_LINK_NONE, conditions = 0, met = 0;
    // Link conditions are looked at only for the agent the player controls, because they are
    // judged against the player's own target. The mask keeps the five known bits.
    if (data && agent && agent == SkImageAsk(game.controlledAgent))
        conditions = row.comboConditions & 0x1F;
    if (conditions) {
        const uint32_t target = SkImageAsk(game.target);
        if (target && SkImageAsk(game.agentIsValid, target)) {
            const uint32_t allegiance = SkImageAsk(game.allegiance, target);
            // With no target, an invalid one or one of another allegiance, met stays 0, so each
            // condition counts as failed.
            if (allegiance == 2 || allegiance == 3) {
                const uint32_t stage = SkImageAsk(game.comboStage, target);
                const uint32_t flags = SkImageAsk(game.charFlags, target);
                // Each condition bit is met on its own: the first three by the target's combo
                // stage, the last two by its flags. With conditions 0x9, stage 3 and flag 0x80
                // clear, met becomes 0x1.
                met |= (conditions & 0x1) && stage == 3 ? 0x1 : 0;
                met |= (conditions & 0x2) && stage == 1 ? 0x2 : 0;
                met |= (conditions & 0x4) && stage == 2 ? 0x4 : 0;
                met |= (conditions & 0x8) && (flags & 0x80) ? 0x8 : 0;
                met |= (conditions & 0x10) && (flags & 0x800) ? 0x10 : 0;
            }
        }
        // There is room for one required link, so the conditions are ranked 0x2, 0x4, 0x1, 0x8,
        // 0x10. For 0x9 the result is link 0.
        required = conditions & 0x2   ? 1
                   : conditions & 0x4 ? 2
                   : conditions & 0x1 ? 0
                   : conditions & 0x8 ? 3
                                      : 4;
    }
    // A single unmet bit is a failure: 0x9 with met 0x1 leaves 0x8.
    const bool comboFailed = (conditions & ~met) != 0;

    // The weapon it needs in the agent's hands.
    uint32_t weapon = SKILL_STIPULATIONS_WEAPON_TYPES;
    bool weaponFailed = false;
    if (data && agent && row.weaponMask) {
        weapon = GmCtlSkImageWeaponType(row.weaponMask);
        // An observer is never shown a weapon failure, and a mask without a matching mark is not
        // checked.
        if (weapon != SKILL_STIPULATIONS_WEAPON_TYPES && !SkImageAsk(game.isObserver)) {
            const uint32_t inventory = SkImageAsk(game.agentInventory, agent);
            const uint32_t type = inventory ? SkImageAsk(game.weaponItemType, inventory) : 0;
            // Remains 0 for empty hands and for item types not listed, which then fail against any
            // mask.
            uint32_t bit = 0;
            switch (type) {
                case 2:
                    bit = 0x1;
                    break;
                case 5:
                    bit = 0x2;
                    break;
                // Two item types count as the same weapon here.
                case 22:
                case 26:
                    bit = 0x4;
                    break;
                case 32:
                    bit = 0x8;
                    break;
                case 15:
                    bit = 0x10;
                    break;
                case 35:
                    bit = 0x20;
                    break;
                case 36:
                    bit = 0x40;
                    break;
                case 27:
                    bit = 0x80;
                    break;
                default:
                    break;
            }
            // With mask 0xB9, item type 15 gives 0x10 and passes, while type 5 gives 0x2 and
            // fails.
            weaponFailed = (row.weaponMask & bit) == 0;
        }
    }

    // A warning image shows its needs only when they fail, along with the failed mark that
    // SkImageArrange asks for.
    if (warn)
        return {provided, comboFailed ? required : GM_CTL_SK_LINK_NONE,
                weaponFailed ? weapon : SKILL_STIPULATIONS_WEAPON_TYPES,
                uint32_t(comboFailed || weaponFailed)};
    // Without warnings the required link is shown whether met or not, the weapon is left out and
    // nothing counts as failed.
    return {provided, required, SKILL_STIPULATIONS_WEAPON_TYPES, 0};
}

// Makes a stand-alone textured quad from a caller's material. Unlike the shared unit quads,
// position and size are baked into the vertices, so the model needs no scaling. The caller owns
// the result, which may be null.
HGrModel GmCtlSkMakeIconModel(HGrMaterial material, const int32_t texRect[4],
                              const float position[2], const float size[2]) {
    ASSERT_TEXT(material, "material");
    struct QuadVertex {
        float x, y, z, u, v;
    };
    const float x = position[0], y = position[1], w = size[0], h = size[1];
    // The rectangle is used as it comes, in texture coordinates and not in texels: 0, 0, 1, 1
    // covers the whole texture.
    const auto x0 = float(texRect[0]), y0 = float(texRect[1]), x1 = float(texRect[2]),
               y1 = float(texRect[3]);
    // The first texture row goes to the upper edge. With position 10, 20 and size 32, 32 the first
    // vertex lies at 10, 52 and takes the corner x0, y0.
    const QuadVertex vertices[4] = {
        {x, y + h, 0, x0, y0}, {x + w, y + h, 0, x1, y0}, {x, y, 0, x0, y1}, {x + w, y, 0, x1, y1}};
    static constexpr uint16_t INDICES[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset =
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, INDICES, 0);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (model)
        GrModelSetSortGroup(model, GM_CTL_SK_IMAGE_SORT_GROUP);
    // The local handle is closed whether or not the model was made, so nothing is left open on
    // failure.
    HandleClose(geometry);
    return model;
}

// Frame procedure of the skill image. The first two cases concern the class and run without an
// image; the others work on the record in the param slot. Cases that break out still reach the
// default procedure, those that return do not.
uint32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* image = reinterpret_cast<SkImageRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            SkImageClassStart();
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            SkImageClassStop();
            break;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!image, "!*hdr.param");
            image = new SkImageRecord;
            image->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(image);
            // The record is already in the slot, so an overlay created here could message its
            // parent.
            SkImageEvaluate(image);
            // An image that does not warn has no use for target, combo and equipment news, so it
            // is not woken for them.
            if (hdr->styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) {
                FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_TARGET_STATE);
                FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_COMBO);
                FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_TARGET);
                FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_EQUIP_A);
                FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_EQUIP_B);
            }
            FrameRegisterMsg(hdr->frameId, SKIMAGE_UI_PREF_FLAG);
            break;
        case FRAME_MSG_DESTROY:
            if (image) {
                SkImageCloseModel(image);
                // The remaining cache reference is given back after the model and material are
                // closed, the same order as in SkImageSetSkill.
                if (image->skillIconFileId)
                    s_iconTextureCache->Release(image->skillIconFileId);
                delete image;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(image, "ptr");
            SkImageDraw(image, reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY: {
            ASSERT_TEXT(image, "ptr");
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The recharge child sends this to ask for its removal. The overlays are then arranged
            // again, so one hidden by the clock can appear.
            if (notify->childCode == GM_CTL_SK_CHILD_RECHARGE &&
                notify->notifyId == FRAME_NOTIFY_EX) {
                if (const FrameId clock = FrameGetChild(hdr->frameId, GM_CTL_SK_CHILD_RECHARGE))
                    FrameDestroy(clock);
                SkImageArrange(image);
                return 0;
            }
            break;
        }
        case SKIMAGE_MSG_INSPECT: {
            ASSERT_TEXT(image, "ptr");
            auto* out = reinterpret_cast<uint32_t*>(p2);
            out[0] = GmCtlSkImageFrameVariant(SkImageRow(image->skillId), hdr->styles);
            out[1] = image->skillIconFileId;
            return 1;
        }
        case FRAME_MSG_LAYOUT: {
            // The default layout runs first, and the hotkey glyph is then moved to the bottom
            // right corner. The other way round, the default layout could undo the placement.
            FrameDefProc(hdr, p1, p2);
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId glyph = FrameGetChild(hdr->frameId, GM_CTL_SK_CHILD_HOTKEY)) {
                float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
                FrameMarginsParams params{};
                FrameMarginsPlace(glyph, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT, margins,
                                  &params);
            }
            return 0;
        }
        default:
            // The range test relies on the flash message having the lowest id of the image's
            // messages and the set-skill message the highest; a new message must be numbered
            // between them.
            if (hdr->msgId >= GM_CTL_SKILL_IMAGE_MSG_FLASH &&
                hdr->msgId <= GM_CTL_SKILL_IMAGE_MSG_SET_SKILL) {
                ASSERT_TEXT(image, "ptr");
                return SkImageMessage(hdr, image, p1, p2);
            }
            // Broadcasts can only be handled with a record; without one they go to the default
            // procedure.
            if (hdr->msgId >= FRAME_MSG_GAME && image)
                return SkImageGameMessage(hdr, image, p1);
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
