// The carousel's cards: models, placement and labels (see UiCardSelectCard.h).
#include "Vh/Ui/Pregame/UiCardSelectCard.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns a rectangle, a material and a coded string into the models that draw a card. The
// constructor makes the border, the back and a clone of a corner glow that live cards share
// through a counted static model. A label passes through stages in one text array: SetCodedText
// stores the code, AppendDecoded adds the readable text behind it, and LayoutText makes glyph
// models of that. Place then writes world transforms into the models, so it has to run after a
// layout or a change of position, fade or scale, before Collect hands the models out for drawing.
constexpr float CARD_PI = 3.14159265f;
constexpr float CARD_BORDER_THICKNESS = 0.0234375f;
// Depths are along the card's own z, which grows toward the viewer: the back at -0.005 lies before
// the border at -0.015, and the glow's rim at -0.019 lies behind both.
constexpr float CARD_BORDER_DEPTH = -0.015f;
constexpr float CARD_BACK_DEPTH = -0.005f;
constexpr uint32_t CARD_FVF_QUAD = GR_FVF_POSITION | GR_FVF_TEXCOORD0;  // 257
constexpr uint32_t CARD_FVF_GLOW =
    GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
constexpr uint32_t CARD_BORDER_TEXTURE_FLAGS = 32;
// The border and the glow add their light over the card, both sides drawn
// (a card rises from lying flat); the glinting layer reads its texture
// through the model's texture transform.
constexpr uint32_t CARD_BORDER_OP = GR_TEXOP_LOAD;
constexpr uint32_t CARD_BORDER_LAYER_FLAGS = 0x12;  // as the frames' art
constexpr uint32_t CARD_BORDER_GLINT_FLAG = GR_TEXFLAG_TRANSFORM;
constexpr uint32_t CARD_MATERIAL_FLAGS = FRAME_MATERIAL_FLAGS | GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t CARD_SORT_ORDER = GR_SORT_DEFAULT;
constexpr uint32_t CARD_GLOW_SIDE = 32;
// The corner glow: four pieces of GLOW_GRID x GLOW_GRID vertices each, a
// patch around a corner of a frame 2 GLOW_CORNER wide; a card's placement
// moves each piece to its own corner, inset by GLOW_CORNER.
constexpr uint32_t CARD_GLOW_GROUPS = 4;
constexpr uint32_t CARD_GLOW_GRID = 7;
// 4 * 7 * 7 = 196 vertices, and 4 * 6 * 6 * 6 = 864 indices below. The indices are 16 bits wide,
// so a finer grid must keep the vertex count within 65536.
constexpr uint32_t CARD_GLOW_VERTICES = CARD_GLOW_GROUPS * CARD_GLOW_GRID * CARD_GLOW_GRID;
constexpr uint32_t CARD_GLOW_INDICES =
    CARD_GLOW_GROUPS * (CARD_GLOW_GRID - 1) * (CARD_GLOW_GRID - 1) * 6;
// This value cancels out: CardBuildGlow centres a patch this far from the origin and Place moves
// it back by the same amount, so the patch ends centred on the card's corner. Both must use the
// same constant.
constexpr float CARD_GLOW_CORNER = 0.18036f;
constexpr float CARD_GLOW_REACH = 0.06f;
constexpr float CARD_GLOW_DEPTH = -0.019f;
// As a share of the text box's height, measured down from the face's centre. Half the height would
// be the edge itself, so 0.5 - 0.46875 leaves 1/32 of the height as margin.
constexpr float CARD_TEXT_INSET = 0.46875f;
constexpr uint32_t CARD_TEXT_WHITE = 0xffffffff;
constexpr uint32_t CARD_TEXT_GREY = 0xffa0a0a0;
constexpr uint32_t CARD_TEXT_EXTRA = 64;

struct CardQuadVertex {
    float x, y, z, u, v;
};
// The field order has to follow CARD_FVF_GLOW: position, group, normal, then one pair of texture
// coordinates. The group picks which of the model's four world transforms moves the vertex.
struct CardGlowVertex {
    float x, y, z;
    uint32_t group;
    float dx, dy, dz;
    float u, v;
};
static_assert(sizeof(CardGlowVertex) == 36, "nine 32-bit values");

// Counts the cards of all carousels together. It decides when the shared glow is closed, so a card
// must raise it once when made and lower it once when destroyed.
uint32_t s_cardCount = 0;
HGrModel s_cardGlow = nullptr;

// The caller owns the returned texture and closes it once a material has been made from it. The
// callers here allow for a null result.
HGrTexture CardLoadArt(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

HGrMaterial CardBorderMaterial(HGrTexture texture, uint32_t layerFlags) {
    const uint32_t op = CARD_BORDER_OP;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, CARD_MATERIAL_FLAGS,
                            CARD_SORT_ORDER);
}

// One frame of the border: the outer corners, then the inner ones, u
// running round the perimeter.
HGrGeoset CardBorderFrame(const float r[4], float vOuter, float vInner) {
    const float k = CARD_BORDER_THICKNESS;
    const float outer[5][2] = {{r[0] - k, r[3] + k},
                               {r[2] + k, r[3] + k},
                               {r[2] + k, r[1] - k},
                               {r[0] - k, r[1] - k},
                               {r[0] - k, r[3] + k}};
    const float inner[5][2] = {
        {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}, {r[0], r[3]}};
    CardQuadVertex vertices[10];
    for (uint32_t i = 0; i < 5; ++i) {
        // A side takes a quarter of the texture whatever its length, so on a tall card the pattern
        // is stretched more along the left and right sides than along the top and bottom.
        const float u = 0.25f * float(i);
        vertices[i] = {outer[i][0], outer[i][1], CARD_BORDER_DEPTH, u, vOuter};
        vertices[5 + i] = {inner[i][0], inner[i][1], CARD_BORDER_DEPTH, u, vInner};
    }
    // Vertices 0 to 4 are the outer ring and 5 to 9 the inner one. The 24 indices make two
    // triangles for a side, in the order top, right, bottom, left.
    static constexpr uint16_t INDICES[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7,
                                             8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    return GrGeosetCreate(10, CARD_FVF_QUAD, vertices, 24, INDICES, 0);
}

HGrTexture CardGlowSpotTexture() {
    static uint32_t texels[CARD_GLOW_SIDE * CARD_GLOW_SIDE];
    for (uint32_t y = 0; y < CARD_GLOW_SIDE; ++y)
        for (uint32_t x = 0; x < CARD_GLOW_SIDE; ++x) {
            const float half = CARD_GLOW_SIDE / 2.0f;
            // Distances are taken from texel centres, with 1 at the middle of an edge. For x = y =
            // 15 both offsets are -0.03125, d is about 0.044 and alpha comes to 182; from d = 1
            // outward, as in the corners, alpha is 0.
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float falloff = std::max(0.0f, 1.0f - d);
            // The falloff goes into alpha: the glow blends over what is
            // behind it instead of adding to it.
            const uint32_t c = uint32_t(std::floor(200.0f * falloff * falloff));
            texels[y * CARD_GLOW_SIDE + x] = c << 24 | 0xffffffu;
        }
    void* bits[1] = {texels};
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, Coord2u{CARD_GLOW_SIDE, CARD_GLOW_SIDE}, 1, 0);
}

// The shared glow: four corner patches, one group (and one world matrix) each.
HGrModel CardBuildGlow() {
    static CardGlowVertex vertices[CARD_GLOW_VERTICES];
    static uint16_t indices[CARD_GLOW_INDICES];
    uint32_t v = 0, n = 0;
    for (uint32_t g = 0; g < CARD_GLOW_GROUPS; ++g) {
        // Bit 0 of the group chooses right over left and bit 1 bottom over top, giving top left,
        // top right, bottom left, bottom right. The corners table in Place lists them in the same
        // order and has to change with this one.
        const float cx = (g & 1) ? CARD_GLOW_CORNER : -CARD_GLOW_CORNER;
        const float cy = (g & 2) ? -CARD_GLOW_CORNER : CARD_GLOW_CORNER;
        const uint16_t first = uint16_t(v);
        for (uint32_t j = 0; j < CARD_GLOW_GRID; ++j)
            for (uint32_t i = 0; i < CARD_GLOW_GRID; ++i) {
                const float a = float(i) / float(CARD_GLOW_GRID - 1);
                const float b = float(j) / float(CARD_GLOW_GRID - 1);
                const float x = cx + (2 * a - 1) * CARD_GLOW_REACH;
                const float y = cy + (2 * b - 1) * CARD_GLOW_REACH;
                // The patch bulges toward the viewer over the corner itself.
                const float lift = (1 - std::fabs(2 * a - 1)) * (1 - std::fabs(2 * b - 1));
                // Lift is 1 at the patch's centre vertex and 0 along its rim. The centre therefore
                // reaches depth 0, before the back at -0.005, while the nearest vertices beside it
                // have lift 2/3 and stay just behind the back at about -0.0063.
                vertices[v++] = {x,
                                 y,
                                 CARD_GLOW_DEPTH * (1 - lift),
                                 g,
                                 0,
                                 0,
                                 1,
                                 0.0005f + 0.999f * a,
                                 0.0005f + 0.999f * b};
            }
        for (uint32_t j = 0; j + 1 < CARD_GLOW_GRID; ++j)
            for (uint32_t i = 0; i + 1 < CARD_GLOW_GRID; ++i) {
                const uint16_t a = uint16_t(first + j * CARD_GLOW_GRID + i);
                const uint16_t b = uint16_t(a + 1), c = uint16_t(a + CARD_GLOW_GRID),
                               d = uint16_t(c + 1);
                const uint16_t quad[6] = {a, c, b, b, c, d};
                for (uint16_t q : quad)
                    indices[n++] = q;
            }
    }
    static constexpr uint32_t GROUP_TRANSFORMS[CARD_GLOW_GROUPS] = {1, 1, 1, 1};
    // One transform for a group, numbered like the group, so that Place can set transform g and
    // move patch g alone.
    static constexpr uint32_t TRANSFORM_INDICES[CARD_GLOW_GROUPS] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGrouped(
        CARD_GLOW_VERTICES, CARD_FVF_GLOW, vertices, CARD_GLOW_INDICES, indices, CARD_GLOW_GROUPS,
        GROUP_TRANSFORMS, CARD_GLOW_GROUPS, TRANSFORM_INDICES, 0);
    HGrTexture textures[2] = {CardLoadArt(CARDSELECT_ART_GLOW, 0), CardGlowSpotTexture()};
    const uint32_t ops[2] = {CARD_BORDER_OP, GR_TEXOP_MODULATE};
    // Only the second layer, the round spot, carries the transform flag. The texture transform
    // that Place sets thus shifts the spot and leaves the art layer as it is.
    const uint32_t layerFlags[2] = {CARD_BORDER_LAYER_FLAGS,
                                    CARD_BORDER_LAYER_FLAGS | CARD_BORDER_GLINT_FLAG};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, layerFlags, nullptr, nullptr,
                                            CARD_MATERIAL_FLAGS, CARD_SORT_ORDER);
    // The handles made here are closed once the model is built from them; the returned model is
    // the caller's to close.
    for (HGrTexture texture : textures)
        if (texture)
            HandleClose(HandleFrom(texture));
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geometry);
    if (material)
        HandleClose(HandleFrom(material));
    return model;
}

// Setting the handle to null makes a second close of the same variable harmless.
void CardClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

}  // namespace

void* CardSelectCard::operator new(size_t bytes) {
    // The block must go back through MemFree in the matching operator delete, so cards are to be
    // created and destroyed with plain new and delete.
    return MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__, __LINE__);
}

void CardSelectCard::operator delete(void* block) {
    MemFree(block);
}

// The material stays the owner's: it is passed to the back model but not closed here, unlike the
// border materials, which are made and closed in this constructor.
CardSelectCard::CardSelectCard(HGrMaterial material, const float rect[4], const float uv[4]) {
    std::memcpy(m_rect, rect, sizeof(m_rect));
    // Border: two frames, the second glinting through its texture offset.
    HGrTexture texture = CardLoadArt(CARDSELECT_ART_BORDER, CARD_BORDER_TEXTURE_FLAGS);
    HGrMaterial materials[2] = {
        CardBorderMaterial(texture, CARD_BORDER_LAYER_FLAGS),
        CardBorderMaterial(texture, CARD_BORDER_LAYER_FLAGS | CARD_BORDER_GLINT_FLAG)};
    if (texture)
        HandleClose(HandleFrom(texture));
    // Both frames have the same shape and depth and differ in the half of the texture they read:
    // the still one takes v from 0.5 to 1, the glinting one from 0 to 0.5.
    HHandle frames[2] = {HandleFrom(CardBorderFrame(rect, 0.5f, 1.0f)),
                         HandleFrom(CardBorderFrame(rect, 0.0f, 0.5f))};
    m_border = GrModelCreate(2, frames, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HandleClose(frames[i]);
        if (materials[i])
            HandleClose(HandleFrom(materials[i]));
    }
    // Needs m_border, so it comes after the model is made. It gives the border a defined texture
    // transform before the first AdvanceGlint.
    SetGlint();

    // Back: the owner's material over the face.
    const CardQuadVertex back[4] = {{rect[0], rect[1], CARD_BACK_DEPTH, uv[0], uv[3]},
                                    {rect[0], rect[3], CARD_BACK_DEPTH, uv[0], uv[1]},
                                    {rect[2], rect[1], CARD_BACK_DEPTH, uv[2], uv[3]},
                                    {rect[2], rect[3], CARD_BACK_DEPTH, uv[2], uv[1]}};
    static constexpr uint16_t BACK_INDICES[6] = {0, 1, 2, 2, 1, 3};
    HHandle quad = HandleFrom(GrGeosetCreate(4, CARD_FVF_QUAD, back, 6, BACK_INDICES, 0));
    m_back = GrModelCreate(1, &quad, &material, nullptr, nullptr);
    HandleClose(quad);

    ++s_cardCount;
    // The first live card builds the glow and later ones clone it, so that a card can have its own
    // four corner transforms. If the build gave null, the next card tries again; Place, Collect
    // and the destructor all accept a card without a glow.
    if (!s_cardGlow)
        s_cardGlow = CardBuildGlow();
    m_glow = s_cardGlow ? GrModelClone(s_cardGlow) : nullptr;
}

CardSelectCard::~CardSelectCard() {
    CardClose(&m_back);
    CloseGlyphs();
    CardClose(&m_glow);
    // Checked before the decrement because the count is unsigned: from 0 it would wrap to a huge
    // value and the shared glow would not be closed.
    ASSERT_TEXT(s_cardCount, "s_cardCount");
    if (--s_cardCount == 0)
        CardClose(&s_cardGlow);
    CardClose(&m_border);
}

void CardSelectCard::SetMaterial(HGrMaterial material) {
    GrModelSetSubmodelMaterial(m_back, 0, material);
}

void CardSelectCard::SetCodedText(const char16_t* coded, bool vertical) {
    // The coded text keeps its terminator: it is decoded from here again.
    m_text.SetCount(0);
    // Null and empty text both leave the array empty, without even a terminator. Otherwise a code
    // of 5 units takes 6 entries, and decoded text starts at index 6.
    const uint32_t length = coded ? uint32_t(StrLen(coded)) : 0;
    if (length)
        std::memcpy(m_text.AddCount(length + 1), coded, (length + 1) * sizeof(char16_t));
    // No decoded text exists yet, so LayoutText makes nothing until AppendDecoded has run. The old
    // glyphs are closed below, so the former label does not linger meanwhile.
    m_mark = uint32_t(-1);
    if (vertical)
        flags |= CARDSELECT_CARD_VERTICAL;
    else
        flags &= ~CARDSELECT_CARD_VERTICAL;
    CloseGlyphs();
}

// Cuts the array back to the coded text so that it can be decoded afresh; without this, a second
// decoding would be appended to the first. Glyph models already made stay until the next
// LayoutText or SetCodedText.
void CardSelectCard::ForgetDecoded() {
    if (m_mark != uint32_t(-1))
        m_text.SetCount(m_mark);
    m_mark = uint32_t(-1);
}

void CardSelectCard::AppendDecoded(const char16_t* text) {
    // The mark is set on the first piece only, so text may arrive in several pieces. With 6 coded
    // entries and pieces of 2 and 3 units, the mark stays 6 and the count ends at 11. An empty
    // first piece still sets the mark, and LayoutText then finds nothing to lay out.
    if (m_mark == uint32_t(-1))
        m_mark = m_text.Count();
    const uint32_t length = text ? uint32_t(StrLen(text)) : 0;
    if (length)
        std::memcpy(m_text.AddCount(length), text, length * sizeof(char16_t));
}

const char16_t* CardSelectCard::Coded() const {
    // Points into the array that AppendDecoded grows, so the pointer should be fetched again after
    // an append.
    return m_text.Ptr();
}

// The five label containers describe one layout and are emptied together; Place would otherwise
// pair old bounds or first indices with new models.
void CardSelectCard::CloseGlyphs() {
    for (HGrModel& model : m_glyphModels)
        CardClose(&model);
    m_glyphModels.clear();
    m_glyphQuads.SetCount(0);
    m_stackFirst.clear();
    m_partCentres.clear();
}

void CardSelectCard::LayoutText(const CardSelectTextFrame& frame) {
    CloseGlyphs();
    // The old glyphs are already gone here, so a label without decoded text or with an unusable
    // scale simply vanishes. Writing the test as !(x > 0) also turns away a NaN scale.
    if (m_mark == uint32_t(-1) || m_mark >= m_text.Count() || !(frame.textScale[0] > 0) ||
        !(frame.textScale[1] > 0))
        return;
    const bool vertical = flags & CARDSELECT_CARD_VERTICAL;
    // A vertical line is laid out flat and turned later by Place, so its box has the face's height
    // as width and the face's width as height.
    const float w = vertical ? frame.textScale[1] : frame.textScale[0];
    const float h = vertical ? frame.textScale[0] : frame.textScale[1];
    const float box[4] = {0, 0, w, h};
    float bounds[4] = {0, 0, 0, 0};
    FrameTextParams params{FRAME_TEXT_WANT_BOUNDS, bounds, nullptr, nullptr, nullptr};
    // The colour goes into the glyphs at layout, so enabling or disabling a card shows in its
    // label only after another LayoutText.
    const uint32_t color = (flags & CARDSELECT_CARD_ENABLED) ? CARD_TEXT_WHITE : CARD_TEXT_GREY;
    if (vertical && frame.stackCharacters) {
        LayoutStacked(frame, box, color);
        return;
    }
    FrameLayoutText(frame.frameId, m_text.Ptr() + m_mark, m_text.Count() - m_mark, box,
                    FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, CARD_TEXT_EXTRA, color,
                    &params, &m_glyphModels);
    // Bounds are left, bottom, right, top in text units. With h = 320 and a bottom of 4, the y
    // offset is -4 - 150 = -154, which puts the glyphs' bottom at -150, ten units above the box's
    // edge at -160.
    float* quad = m_glyphQuads.AddCount(4);
    std::memcpy(quad, bounds, sizeof(bounds));
    // Frame text runs up from its box's bottom: the label sits centred
    // across the face, just inside its lower edge (its left edge, turned).
    m_textOffset = {-(bounds[0] + bounds[2]) / 2, -bounds[1] - CARD_TEXT_INSET * h, 0};
}

// Each character (a surrogate pair stays whole) is laid out alone; the
// column is as high as their heights together and ends where a line's
// label would sit, so it reads from the top down.
void CardSelectCard::LayoutStacked(const CardSelectTextFrame& frame, const float box[4],
                                   uint32_t color) {
    const char16_t* text = m_text.Ptr() + m_mark;
    const uint32_t length = m_text.Count() - m_mark;
    float height = 0;
    for (uint32_t at = 0; at < length;) {
        uint32_t chars = 1;
        // A high surrogate followed by a low one is one character: D83D DE00 masks to D800 and
        // DC00, so both units go together. The bound on at + 1 matters because decoded text has no
        // terminator; an unpaired surrogate is laid out alone.
        if (at + 1 < length && (text[at] & 0xFC00) == 0xD800 && (text[at + 1] & 0xFC00) == 0xDC00)
            chars = 2;
        float bounds[4] = {0, 0, 0, 0};
        FrameTextParams params{FRAME_TEXT_WANT_BOUNDS, bounds, nullptr, nullptr, nullptr};
        // Taken before the layout call, which appends its models to the list. A character that
        // yields no model still gets a first index and bounds, so the two lists stay in step and
        // its range in Place is merely empty.
        const uint32_t first = uint32_t(m_glyphModels.size());
        FrameLayoutText(frame.frameId, text + at, chars, box, FRAME_TEXT_SINGLE_LINE,
                        FRAME_TEXT_STYLE_DEFAULT, CARD_TEXT_EXTRA, color, &params, &m_glyphModels);
        at += chars;
        m_stackFirst.push_back(first);
        std::memcpy(m_glyphQuads.AddCount(4), bounds, sizeof(bounds));
        height += bounds[3] - bounds[1];
    }
    if (m_stackFirst.empty())
        return;
    const float* top = m_glyphQuads.Ptr();
    // Uses the face's real height, textScale[1], because stacked characters are not turned; box
    // holds the swapped sizes.
    m_textOffset = {-(top[0] + top[2]) / 2, height - top[1] - CARD_TEXT_INSET * frame.textScale[1],
                    0};
}

bool CardSelectCard::LabelPartCentre(uint32_t part, float out[2]) const {
    // Centres are stored as x, y pairs by Place, so a new layout has no parts until the card is
    // placed. A label in one line has part 0 alone.
    if (2 * part + 1 >= m_partCentres.size())
        return false;
    out[0] = m_partCentres[2 * part];
    out[1] = m_partCentres[2 * part + 1];
    return true;
}

void CardSelectCard::SetGlint() {
    // The model takes the transform from the top of the stack, so it is built between a push and a
    // pop that leave the stack as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-m_glintPhase, 0, 0});
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(m_border, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void CardSelectCard::AdvanceGlint(float dt) {
    // A phase of 1 is one full run of u round the border, so whole turns can be dropped: 0.9 with
    // dt 0.4 gives 1.1 and wraps to 0.1. fmod keeps the sign, hence the correction for a negative
    // dt.
    m_glintPhase = std::fmod(m_glintPhase + 0.5f * dt, 1.0f);
    if (m_glintPhase < 0)
        m_glintPhase += 1.0f;
    SetGlint();
}

// p is the card's centre and v the direction of its width, of any length. textAxis scales text
// units to card units. Transforms pushed later act on the model first, so the calls below read
// from world to card.
void CardSelectCard::Place(const Coord3f& p, const Coord3f& v, float fade,
                           const Coord3f& textAxis) {
    Coord3f x = v;
    const float lengthSq = x.x * x.x + x.y * x.y + x.z * x.z;
    // A direction shorter than 0.0001 cannot be normalized reliably, so the card then faces
    // straight ahead along the world's x axis.
    if (lengthSq < 1e-8f) {
        x = {1, 0, 0};
    } else {
        const float k = 1 / std::sqrt(lengthSq);
        x = {x.x * k, x.y * k, x.z * k};
    }
    // W = X x (0, 1, 0), V = W x X.
    Coord3f w = {-x.z, 0, x.x};
    const float wl = std::sqrt(w.x * w.x + w.z * w.z);
    // W is horizontal, which keeps the card from tilting sideways more than v itself asks. If v
    // points straight up or down the cross product is zero, and z is taken instead to avoid
    // dividing by 0.
    w = wl > 0 ? Coord3f{w.x / wl, 0, w.z / wl} : Coord3f{0, 0, 1};
    const Coord3f up = {w.y * x.z - w.z * x.y, w.z * x.x - w.x * x.z, w.x * x.y - w.y * x.x};
    const float row0[4] = {x.x, up.x, w.x, p.x};
    const float row1[4] = {x.y, up.y, w.y, p.y};
    const float row2[4] = {x.z, up.z, w.z, p.z};

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformApplyAxes(GR_TRANSFORM_WORLD, row0, row1, row2);
    // Turns the card about its own horizontal axis through p: fade 0 gives -90 degrees, lying
    // flat, 0.5 gives -45, and 1 stands it upright.
    GrTransformRotate(GR_TRANSFORM_WORLD, (fade - 1) * CARD_PI / 2, Coord3f{1, 0, 0});

    if (m_glow) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        // Maps coordinates from -1..1 to 0..1 and turns y over: (-1, 1) becomes (0, 0) and (1, -1)
        // becomes (1, 1).
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, 0.5f, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, -0.5f, 1});
        GrTransformCommit(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(m_glow, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }

    // Comes before the glow, back, border and label transforms, so that all of them grow together
    // about the card's centre.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale.current);
    if (m_glow) {
        const float m = CARD_GLOW_CORNER;
        const float corners[CARD_GLOW_GROUPS][2] = {{m_rect[0] + m, m_rect[3] - m},
                                                    {m_rect[2] - m, m_rect[3] - m},
                                                    {m_rect[0] + m, m_rect[1] + m},
                                                    {m_rect[2] - m, m_rect[1] + m}};
        for (uint32_t g = 0; g < CARD_GLOW_GROUPS; ++g) {
            // The push and pop keep one corner's shift from adding to the next, and leave the
            // card's plain transform in place for the back and border.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{corners[g][0], corners[g][1], 0});
            GrModelSetTransform(m_glow, g);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    GrModelSetTransform(m_back, 0);
    GrModelSetTransform(m_border, 0);

    m_partCentres.clear();
    if (!m_stackFirst.empty()) {
        // Stacked characters stay upright: each centred on the column's
        // axis, each the height of its glyphs below the one before.
        GrTransformScale(GR_TRANSFORM_WORLD, textAxis);
        GrTransformTranslate(GR_TRANSFORM_WORLD, m_textOffset);
        const float* quads = m_glyphQuads.Ptr();
        // The first character sets the axis. As m_textOffset.x is the negative of the same value,
        // the column is centred on the face, whatever the width of the later characters.
        const float axis = (quads[0] + quads[2]) / 2;
        float down = 0;
        for (uint32_t i = 0; i < m_stackFirst.size(); ++i) {
            const float* b = quads + 4 * i;
            const float shift = axis - (b[0] + b[2]) / 2;
            GrTransformPush(GR_TRANSFORM_WORLD);
            // down sums the heights of the characters before this one: three of height 10 are
            // moved by 0, 10 and 20.
            GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{shift, -down, 0});
            const uint32_t end =
                i + 1 < m_stackFirst.size() ? m_stackFirst[i + 1] : uint32_t(m_glyphModels.size());
            for (uint32_t k = m_stackFirst[i]; k < end; ++k)
                GrModelSetTransform(m_glyphModels[k], 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            // The part's centre in card units (before the card's own
            // placement): the label's layout, for those who check it.
            const float cx = ((b[0] + b[2]) / 2 + shift + m_textOffset.x) * textAxis.x;
            const float cy = ((b[1] + b[3]) / 2 - down + m_textOffset.y) * textAxis.y;
            m_partCentres.push_back(cx);
            m_partCentres.push_back(cy);
            down += b[3] - b[1];
        }
    } else if (m_glyphQuads.Count() >= 4) {
        GrTransformScale(GR_TRANSFORM_WORLD, textAxis);
        if (flags & CARDSELECT_CARD_VERTICAL)
            GrTransformRotate(GR_TRANSFORM_WORLD, -CARD_PI / 2, Coord3f{0, 0, 1});
        // Applied to the glyphs before the turn and the scale, so the offset is in the text's own
        // axes. For a vertical label its downward part thus becomes a shift toward the face's left
        // edge.
        GrTransformTranslate(GR_TRANSFORM_WORLD, m_textOffset);
        for (HGrModel model : m_glyphModels)
            GrModelSetTransform(model, 0);
        const float* b = m_glyphQuads.Ptr();
        float cx = (b[0] + b[2]) / 2 + m_textOffset.x, cy = (b[1] + b[3]) / 2 + m_textOffset.y;
        // Repeats by hand the turn given to the models, (x, y) to (y, -x): a centre at (0, -150)
        // moves to (-150, 0). It must be changed along with the rotation above.
        if (flags & CARDSELECT_CARD_VERTICAL) {  // turned a quarter clockwise
            const float across = cx;
            cx = cy;
            cy = -across;
        }
        m_partCentres.push_back(cx * textAxis.x);
        m_partCentres.push_back(cy * textAxis.y);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Hands out the card's own handles without passing on ownership. A list filled here must not be
// used after the card is destroyed or its label is laid out again, since both close models in it.
void CardSelectCard::Collect(TArray<HGrModel>* out, bool selected) const {
    out->Add(m_back);
    for (HGrModel model : m_glyphModels)
        out->Add(model);
    if (selected)
        out->Add(m_border);
    if (m_glow)
        out->Add(m_glow);
}

// Tests the back quad alone, so the border, glow and label do not widen the area that can be hit.
// The distance is dropped: a caller with overlapping cards learns that they were hit, not which is
// nearer.
bool CardSelectCard::HitTest(const Coord3f& origin, const Coord3f& direction) const {
    float nearest = 1e30f;
    return m_back && GrModelIntersectRay(m_back, origin, direction, 0, &nearest, 0);
}

uint32_t UiCardSelectLiveCards() {
    return s_cardCount;
}

bool UiCardSelectHasSharedGlow() {
    // False whenever no card is alive, since the last card's destructor closes the glow. Together
    // with a live count of 0, this shows that the carousels have released their shared art.
    return s_cardGlow != nullptr;
}
