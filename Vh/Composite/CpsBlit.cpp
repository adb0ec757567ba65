// The components of player composites and the texture blits that paint
// them: each part's armour and skin textures go into the part's rectangles
// of the model's blit textures (skin, armour, emblem), tinted through the
// masks by dyes and skin and hair colours; the guild tabard is painted on
// the emblem texture from its shape, layer, pattern and emblem files.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Composite/CpsInt.h"
#include "Vh/Const/ConstGuild.h"

#include <algorithm>

namespace {

// Divisors for rectangle and texture sizes: resolution 0 is full size, 1 is half.
constexpr uint32_t s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};
constexpr uint32_t FLAG_ARMOUR_TINT = 0x1;
constexpr uint32_t FLAG_SKIN_TINT = 0x2;
constexpr uint32_t FLAG_LOW_RES = 0x8;
constexpr uint32_t FLAG_OVERLAY = 0x10;
// One placeholder bit per texture: texture i uses bit 5 + i, so the mask 0xf << 5 covers exactly
// the four textures. Adding a texture means widening the mask.
constexpr uint32_t FLAG_PLACEHOLDER_FIRST = 5;
constexpr uint32_t FLAG_PLACEHOLDERS = 0xf << FLAG_PLACEHOLDER_FIRST;
constexpr uint32_t TEXTURES = 4;
// These indexes follow the order of the files in a composite item: texture i comes from
// file[m_variant + 1 + i], after the geometry at file[m_variant].
constexpr uint32_t TEX_ARMOUR = 0;
constexpr uint32_t TEX_DYE_MASK = 1;
constexpr uint32_t TEX_SKIN = 2;
constexpr uint32_t TEX_SKIN_MASK = 3;
// The emblem's left edge on a full-size emblem texture: two thirds of its
// width, rounded down to a multiple of 4, less 64.
constexpr uint32_t EMBLEM_X = (256 * 2 / 3 & ~3u) - 64;
constexpr uint32_t TABARD_PATTERNS = 13;
// One row per tabard pattern, used as a colour transform. Patterns count from 1, so pattern 1
// reads row 0 and pattern 13 the last row.
constexpr float s_patternTransform[TABARD_PATTERNS][5] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f}, {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f}, {0.15f, 0.9f, 0.0f, 0.9f, 0.35f},
    {0.15f, 1.0f, 3.8f, 0.8f, 0.5f}, {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f}, {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},
    {0.15f, 1.0f, 5.8f, 0.7f, 0.6f}, {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// The rectangles of a component and their bounding box, divided by the
// resolution's scale; false when the component has none in the blit.
struct PartRects {
    const ConstCompositeRect* rects = nullptr;
    uint32_t count = 0;
    uint32_t scale = 1;
    uint32_t box[4] = {};     // full size
    uint32_t scaled[4] = {};  // divided by the scale
};

bool GetPartRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                  uint32_t resolution, PartRects* out) {
    ASSERT_TEXT(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT_TEXT(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERT_TEXT(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_TEXT(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    // The count is filled in before it is tested; on false the box fields are not set and must not
    // be used.
    out->rects = ConstCompositeGetRects(profession, sex, blitId, component, &out->count);
    if (!out->count)
        return false;
    const ConstCompositeDims& dims = *ConstCompositeGetDims(blitId);
    // The box starts inside out, so the first rectangle replaces all four edges. Rectangles
    // (0,0)-(64,32) and (64,0)-(96,64) give the box (0,0)-(96,64), or (0,0)-(48,32) at half size.
    uint32_t box[4] = {dims.width, dims.height, 0, 0};
    for (uint32_t i = 0; i < out->count; ++i) {
        const ConstCompositeRect& r = out->rects[i];
        box[0] = std::min(box[0], r.x0);
        box[1] = std::min(box[1], r.y0);
        box[2] = std::max(box[2], r.x1);
        box[3] = std::max(box[3], r.y1);
    }
    out->scale = s_scaleR[resolution];
    for (uint32_t i = 0; i < 4; ++i) {
        out->box[i] = box[i];
        out->scaled[i] = box[i] / out->scale;
    }
    return true;
}

// Where rectangle i goes in the blit texture and which part of the part
// texture it takes.
void RectAt(const PartRects& p, uint32_t i, uint32_t* x, uint32_t* y, uint32_t source[4]) {
    // A part texture covers only the bounding box, so the source is measured from the box's corner
    // and the target from the blit texture's. With the box at (64,32), rectangle (96,32)-(128,64)
    // and scale 2, the target is (48,16) and the source (16,0)-(32,16).
    const ConstCompositeRect& r = p.rects[i];
    const uint32_t s = p.scale, bx = p.box[0], by = p.box[1];
    *x = r.x0 / s;
    *y = r.y0 / s;
    source[0] = (r.x0 - bx) / s;
    source[1] = (r.y0 - by) / s;
    source[2] = (r.x1 - bx) / s;
    source[3] = (r.y1 - by) / s;
}

uint32_t NextPowerOfTwo(uint32_t v) {
    // Zero and exact powers of two come back unchanged; 48 becomes 64.
    if (!v || !(v & (v - 1)))
        return v;
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

void Adjust(HGrTexture texture, const ConstColorTransform& transform) {
    CpsTexAdjustColor(texture, transform.t);
}

}  // namespace

// --- Components ---

void CompositeComponent::Set(uint32_t id, uint32_t sex, bool lowRes, bool* isPlaceholder) {
    // Cleared first, so the caller also gets false when id 0 leaves the part out.
    if (isPlaceholder)
        *isPlaceholder = false;
    if (!id) {
        // Part lists come from the data file: an id 0 names no part.
        LogMsg(LOG_ERROR, "Composite: a part list names composite id 0; the part is left out");
        Clear();
        return;
    }
    const CompositeItem& r = CompositeDataGetItem(id);
    // The offset of this sex's block in the item's file list; Upgrade uses it again to find the
    // same files.
    m_variant = sex ? COMPOSITE_FILE_FEMALE : 0;
    // The flags are assigned afresh, which drops placeholder bits left by the previous item.
    // Colours set earlier are kept.
    m_flags = (r.info & COMPOSITE_INFO_OVERLAY ? FLAG_OVERLAY : 0) | (lowRes ? FLAG_LOW_RES : 0);
    // For item types, the armour tint needs a dye mask file (+2), and the skin tint a skin mask
    // file (+4) or the info flag. Other types allow both tints even without a mask, and then the
    // whole texture is tinted.
    if (CompositeItemType(r) >= COMPOSITE_TYPE_FIRST_ITEM) {
        if (r.file[m_variant + 2])
            m_flags |= FLAG_ARMOUR_TINT;
        if (r.file[m_variant + 4] || (r.info & COMPOSITE_INFO_SKIN_TINT))
            m_flags |= FLAG_SKIN_TINT;
    } else {
        m_flags |= FLAG_ARMOUR_TINT | FLAG_SKIN_TINT;
    }
    m_id = id;
    m_geometry = r.file[m_variant];
    const uint32_t mode = lowRes ? 1 : 2;
    for (uint32_t i = 0; i < TEXTURES; ++i) {
        // The old texture is released and nulled even when the new item has no file at this index,
        // so nothing of the previous item is painted.
        CpsTexRelease(m_texture[i]);
        m_texture[i] = nullptr;
        if (const uint32_t file = r.file[m_variant + 1 + i]) {
            bool placeholder = false;
            m_texture[i] = CompositeCacheLoadTexture(file, mode, &placeholder);
            if (placeholder)
                m_flags |= 1u << (FLAG_PLACEHOLDER_FIRST + i);
        }
    }
    if (isPlaceholder)
        *isPlaceholder = HasPlaceholder();
}

void CompositeComponent::Clear() {
    m_flags = m_variant = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture) {
        CpsTexRelease(texture);
        texture = nullptr;
    }
    ClearColors();
}

// Valid only after Set with a non-zero id. The overlay pointer is written without a test, so it
// must not be null.
uint32_t CompositeComponent::GetGeometry(bool* overlay) const {
    ASSERT_TEXT(m_id, "m_id");
    *overlay = (m_flags & FLAG_OVERLAY) != 0;
    return m_geometry;
}

bool CompositeComponent::HasPlaceholder() const {
    return (m_flags & FLAG_PLACEHOLDERS) != 0;
}

// Tries again to load the textures that were only placeholders. Returns true while at least one is
// still a placeholder, so the caller can tell whether to call again.
bool CompositeComponent::Upgrade() {
    if (!HasPlaceholder())
        return false;
    ASSERT_TEXT(m_id, "m_id");
    const CompositeItem& r = CompositeDataGetItem(m_id);
    for (uint32_t i = 0; i < TEXTURES; ++i) {
        const uint32_t bit = 1u << (FLAG_PLACEHOLDER_FIRST + i);
        if (!(m_flags & bit))
            continue;
        const uint32_t file = r.file[m_variant + 1 + i];
        ASSERT_TEXT(file, "fileId");
        bool placeholder = false;
        HGrTexture texture =
            CompositeCacheLoadTexture(file, m_flags & FLAG_LOW_RES ? 1 : 0, &placeholder);
        // Still a placeholder: the new reference is dropped, and the old texture and its bit stay
        // for the next try.
        if (placeholder) {
            CpsTexRelease(texture);
            continue;
        }
        ASSERT_TEXT(m_texture[i], "m_texture[index]");
        // The old texture is let go only once the real one is in hand, so the component has
        // something to paint throughout.
        CpsTexRelease(m_texture[i]);
        m_texture[i] = texture;
        m_flags &= ~bit;
    }
    return HasPlaceholder();
}

// The five bytes are a packed colour transform. Until a colour is set, Paint copies the armour
// texture untinted.
void CompositeComponent::SetArmourColor(const uint8_t record[5]) {
    ConstColorUnpack(record, &m_armourColor);
    m_hasArmourColor = true;
}

void CompositeComponent::SetSkinColor(const uint8_t record[5]) {
    ConstColorUnpack(record, &m_skinColor);
    m_hasSkinColor = true;
}

// One dye serves armour and skin alike and replaces any colours set before.
void CompositeComponent::SetDye(const ConstColorTransform& transform) {
    m_armourColor = m_skinColor = transform;
    m_hasArmourColor = m_hasSkinColor = true;
}

// Paints this component's skin and armour into the model's matching blit textures. A part is
// tinted only if its flag allows it and a colour has been set; otherwise it is copied as it is. A
// missing texture is skipped.
void CompositeComponent::Paint(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                               uint32_t resolution) const {
    ASSERT_TEXT(model, "model");
    if (HGrTexture skin = m_texture[TEX_SKIN]) {
        if ((m_flags & FLAG_SKIN_TINT) && m_hasSkinColor)
            Composite::ITextureBlit(model, skin, profession, sex, MODEL_TEX_BLITID_SKIN, component,
                                    resolution, 1, m_skinColor, m_texture[TEX_SKIN_MASK]);
        else
            CompositeBlitPart(model, skin, profession, sex, MODEL_TEX_BLITID_SKIN, component,
                              resolution, 1);
    }
    if (HGrTexture armour = m_texture[TEX_ARMOUR]) {
        if ((m_flags & FLAG_ARMOUR_TINT) && m_hasArmourColor)
            Composite::ITextureBlit(model, armour, profession, sex, MODEL_TEX_BLITID_ARMOUR,
                                    component, resolution, 0, m_armourColor,
                                    m_texture[TEX_DYE_MASK]);
        else
            CompositeBlitPart(model, armour, profession, sex, MODEL_TEX_BLITID_ARMOUR, component,
                              resolution, 0);
    }
}

// --- Blits ---

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t textureFlags) {
    ASSERT_TEXT(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const ConstCompositeDims& dims = *ConstCompositeGetDims(blitId);
    const uint32_t s = s_scaleR[resolution];
    // Both sides are divided by the scale, so the rectangles from GetPartRects at the same
    // resolution fit. At half size, flag 8 is added to the caller's flags.
    return CpsTexCreateEmpty(ConstCompositeGetFormat(blitId), dims.width / s, dims.height / s,
                             textureFlags | (resolution == 1 ? 8 : 0));
}

void CompositeBlitPart(HModel model, HGrTexture source, uint32_t profession, uint32_t sex,
                       uint32_t blitId, uint32_t component, uint32_t resolution, uint32_t mode) {
    PartRects p;
    // A component without rectangles in this blit texture paints nothing, and that is not an
    // error.
    if (!GetPartRects(profession, sex, blitId, component, resolution, &p))
        return;
    HGrTexture target = ModelGetTexture(model, blitId);
    if (!target)
        return;
    for (uint32_t i = 0; i < p.count; ++i) {
        uint32_t x = 0, y = 0, rect[4];
        RectAt(p, i, &x, &y, rect);
        CpsTexBltRect(target, x, y, source, rect, mode);
    }
    // ModelGetTexture hands over a reference, which is given back here once the rectangles are
    // painted.
    CpsTexRelease(target);
}

// Paints a component in a changed colour. With a mask, the plain source goes down first and a
// tinted copy carrying the mask is laid over it; without one, the tinted copy is painted alone.
void Composite::ITextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex,
                             uint32_t blitId, uint32_t component, uint32_t resolution,
                             uint32_t mode, const ConstColorTransform& transform, HGrTexture mask) {
    PartRects p;
    if (!GetPartRects(profession, sex, blitId, component, resolution, &p))
        return;
    HGrTexture target = ModelGetTexture(model, blitId);
    if (!target) {
        LogMsg(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed",
               blitId);
        return;
    }
    HGrTexture work = nullptr;
    if (mask) {
        ASSERT_TEXT(p.scaled[2] >= p.scaled[0] && p.scaled[3] >= p.scaled[1],
                    "MathRectIsValid(rect)");
        // The work texture's sides are rounded up to powers of two, and its width is never less
        // than its height. A box of 48 by 32 gives 64 by 32; one of 20 by 40 gives 64 by 64.
        const uint32_t w = NextPowerOfTwo(p.scaled[2] - p.scaled[0]);
        const uint32_t h = NextPowerOfTwo(p.scaled[3] - p.scaled[1]);
        work = CpsTexCreateEmpty(GR_FORMAT_DXT5, std::max(w, h), h, GR_TEXTURE_ENABLE_MODIFICATION);
        CpsTexBltRect(work, 0, 0, source, nullptr, 0);
        // The mask joins the copy before the colour change, so the work texture holds everything
        // the overlay needs.
        CpsTexBltRect(work, 0, 0, mask, nullptr, 4);
    } else {
        // The tint goes onto a copy because the component keeps the source and may paint it again
        // in another colour.
        work = CpsTexCopy(source);
    }
    // Done once before the loop; the rectangles all take their pieces from the same tinted
    // texture.
    Adjust(work, transform);
    for (uint32_t i = 0; i < p.count; ++i) {
        uint32_t x = 0, y = 0, rect[4];
        RectAt(p, i, &x, &y, rect);
        if (mask) {
            // The order matters: the tinted copy is laid over the plain part, and the other way
            // round the plain part would be painted over the tint.
            CpsTexBltRect(target, x, y, source, rect, mode);
            CpsTexBltRect(target, x, y, work, rect, 3);
        } else {
            CpsTexBltRect(target, x, y, work, rect, mode);
        }
    }
    CpsTexRelease(work);
    CpsTexRelease(target);
}

// Paints a tabard in layers from the bottom up: base, layer, pattern, emblem. A team colour
// replaces the guild's background and layer colours, but the emblem keeps its own. With a team
// colour and no tabard, only the base of shape 0 is painted.
void CompositeBlitTabard(HGrTexture texture, uint32_t resolution, const GuildEmblem* tabard,
                         uint32_t teamColorId) {
    if (!teamColorId && !tabard) {
        LogMsg(LOG_ERROR, "Composite: a tabard needs a team colour or a guild emblem");
        return;
    }
    if (resolution >= COMPOSITE_RESOLUTIONS) {
        LogMsg(LOG_ERROR, "Composite: tabard resolution %u is not 0 or 1; full size used",
               resolution);
        resolution = 0;
    }
    // The load mode for every texture below, so that they match the target's size: 3 at half size,
    // 0 at full size.
    const uint32_t mode = resolution == 1 ? 3 : 0;
    // 1. The shape's base texture.
    const uint32_t* shape = ConstEmblemGetShapeFileIds(tabard ? tabard->shape : 0);
    // Checked before anything is loaded, so this return has nothing to release.
    if (!shape[0]) {
        LogMsg(LOG_ERROR, "Composite: tabard shape %u has no base texture",
               tabard ? tabard->shape : 0);
        return;
    }
    // Kept until the end, because the layer step starts from an uncoloured copy of it.
    HGrTexture base = CompositeCacheLoadTexture(shape[0], mode, nullptr);
    CpsTexBltRect(texture, 0, 0, base, nullptr, 0);
    // 2. The whole texture in the team's or the background's colour.
    ConstColorTransform color;
    if (teamColorId)
        color = *ConstColorGetTeamTransform(teamColorId);
    else
        ConstColorGetGuildTransformPacked(tabard->backgroundColor, &color);
    // This recolours the whole target, so it must come before the other layers are painted, or
    // they would take the background's colour as well.
    Adjust(texture, color);
    if (tabard) {
        // 3. The layer over the base, in its colour.
        if (const uint32_t layerFile = *ConstEmblemGetPatternFileId(tabard->layer)) {
            HGrTexture layer = CompositeCacheLoadTexture(layerFile, mode, nullptr);
            HGrTexture copy = CpsTexCopy(base);
            CpsTexBltRect(copy, 0, 0, layer, nullptr, 4);
            if (teamColorId) {
                color = *ConstColorGetTeamTransform(teamColorId);
                // Lowers the first term of the transform; without this the layer would get exactly
                // the background's team colour.
                color.t[0] -= 0.25f;
            } else {
                ConstColorGetGuildTransformPacked(tabard->layerColor, &color);
            }
            Adjust(copy, color);
            CpsTexBltRect(texture, 0, 0, copy, nullptr, 3);
            CpsTexRelease(copy);
            CpsTexRelease(layer);
        }
        // The shape's pattern texture in the pattern kind's colours.
        if (tabard->pattern >= 1 && tabard->pattern <= TABARD_PATTERNS && shape[1]) {
            HGrTexture pattern = CompositeCacheLoadTexture(shape[1], mode, nullptr);
            HGrTexture copy = CpsTexCopy(pattern);
            // The copy is laid on once before its colour is changed and once after, so this blit
            // has to stay ahead of CpsTexAdjustColor. The texture that was loaded is never
            // changed.
            CpsTexBltRect(texture, 0, 0, copy, nullptr, 5);
            CpsTexAdjustColor(copy, s_patternTransform[tabard->pattern - 1]);
            CpsTexUnpack(copy, 1);
            CpsTexBltRect(texture, 0, 0, copy, nullptr, 3);
            CpsTexRelease(copy);
            CpsTexRelease(pattern);
        } else if (tabard->pattern > TABARD_PATTERNS) {
            LogMsg(LOG_ERROR, "Composite: tabard pattern %u is unknown; none drawn",
                   tabard->pattern);
        }
        // The emblem, in its colour.
        if (const uint32_t emblemFile = *ConstEmblemGetSymbolFileId(tabard->emblem)) {
            HGrTexture emblem = CompositeCacheLoadTexture(emblemFile, mode, nullptr);
            HGrTexture copy = CpsTexCopy(emblem);
            // At full size, 256 * 2 / 3 is 170, rounded down to 168, less 64 gives 104; at half
            // size the emblem starts at 52.
            const uint32_t x = EMBLEM_X / s_scaleR[resolution];
            CpsTexBltRect(texture, x, 0, copy, nullptr, 5);
            // Taken from the emblem's own colour even when a team colour is set. As with the
            // pattern, the uncoloured copy goes down before the coloured one.
            ConstColorGetGuildTransformPacked(tabard->emblemColor, &color);
            Adjust(copy, color);
            CpsTexUnpack(copy, 1);
            CpsTexBltRect(texture, x, 0, copy, nullptr, 3);
            CpsTexRelease(copy);
            CpsTexRelease(emblem);
        }
    }
    // 4.
    CpsTexRelease(base);
}

// Takes the tabard as seven plain numbers, or null for a team colour alone. If there is neither a
// tabard nor a colour, CompositeBlitTabard logs it and draws nothing.
void CompositeDrawTabard(HGrTexture texture, uint32_t resolution, const uint32_t tabard[7],
                         uint32_t colorId) {
    if (!texture) {
        LogMsg(LOG_ERROR, "Composite: no texture to draw a tabard on");
        return;
    }
    GuildEmblem emblem{};
    if (tabard) {
        // The numbers are taken in the order GuildEmblem declares its fields, so changing that
        // order would change what each number means.
        emblem = GuildEmblem{tabard[0], tabard[1], tabard[2], tabard[3],
                             tabard[4], tabard[5], tabard[6]};
    }
    // Passes null rather than the zero-filled emblem when no tabard is given; otherwise the zeros
    // would be read as a real guild's choices.
    CompositeBlitTabard(texture, resolution, tabard ? &emblem : nullptr, colorId);
}
