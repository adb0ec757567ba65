// The player composite: a skeleton of the appearance's race, sex and
// profession (the nearest combination the data holds in full), its eight
// components (base parts from the appearance, item pieces from composite
// items), the assembly of their geometry and the painting of their
// textures, visibility rules of costumes, the emblem, appearance changes in
// place, the summary, the item geometry and the stand-alone item model.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Char/CharData.h"
#include "Vh/Composite/CpsInt.h"
#include "Vh/Const/ConstChar.h"

namespace {

// Assembles a player model from eight components, each with a base part and an item piece, and
// keeps it current as equipment, costume, emblem and appearance change. The constructor settles on
// a race, sex and profession the data can supply, creates the skeleton model and fills the base
// parts. Later changes to parts mostly just update components and set bits in m_geometryChanged
// and m_textureChanged; ProcessPending then turns those bits into a geometry list and painted
// textures. m_scaledPending separately remembers components showing half-size placeholders, so
// that pending work continues until their full files arrive.
constexpr uint32_t RACES = 3;
constexpr uint32_t SEXES = 2;
// The equip slots in the order in which GetSummary reports them.
constexpr uint32_t SUMMARY_SLOTS[COMPOSITE_SUMMARY_PIECES] = {4, 2, 6, 3, 5};
constexpr uint32_t DEFAULT_MATERIAL = 43;
constexpr float s_scaleBase[COMPOSITE_PROFESSIONS] = {1.0f,  1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                                      1.05f, 1.0f,  1.03f, 1.0f,  1.0f};
constexpr uint32_t TYPE_EMBLEM = 9;
// The same four types as BODY_TYPES. ValidateAssets only needs each of them to be present, so the
// order matters in BODY_TYPES alone, where it decides the component.
constexpr uint32_t BASE_TYPES[4] = {3, 4, 5, 6};
// Components 3..6 take the first ids of these types.
constexpr uint32_t BODY_TYPES[4] = {3, 5, 6, 4};
constexpr uint32_t COMPONENT_FACE = 0;
constexpr uint32_t COMPONENT_HEAD_ITEM = 1;
constexpr uint32_t COMPONENT_HAIR = 2;
constexpr uint32_t COMPONENT_EMBLEM = 7;
constexpr uint8_t NO_CLASS_INDEX = 255;
constexpr uint32_t PLAYER_COSTUME_BODY_SLOT = 7;
constexpr uint32_t PLAYER_COSTUME_HAT_SLOT = 8;
// This id and COSTUME_HAT_IDS are compared with the fileId of the item in a costume slot.
// COSTUME_BODY_HIDES and COSTUME_HATS_HIDING are compared with what the ConstCostume lookups
// return, so the two kinds of number must not be mixed.
constexpr uint32_t COSTUME_BODY_ID = 2801;
constexpr uint32_t COSTUME_HAT_IDS[] = {2784, 2795, 2804, 3548, 3668};
constexpr uint32_t HIDE_HEAD = 0x7;  // components 0, 1 and 2
constexpr uint32_t HIDE_FACE = 0x1;
constexpr uint32_t COSTUME_BODY_HIDES = 15;
constexpr uint32_t COSTUME_HATS_HIDING[] = {10, 12, 13, 16, 17};
constexpr uint32_t BLIT_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

uint32_t FaceType(uint32_t sex) {
    return sex ? 10 : 11;
}
uint32_t HairType(uint32_t sex) {
    return sex ? 12 : 13;
}
uint32_t SexFile(uint32_t sex) {
    return sex ? COMPOSITE_FILE_FEMALE : 0;
}

// Forces the count to 0 when there is no list, so callers need to test only the count before they
// read ids[0] or take a modulo.
const uint16_t* Ids(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    *count = 0;
    const uint16_t* ids = CompositeDataGetIds(type, race, profession, count);
    if (!ids)
        *count = 0;
    return ids;
}

// The skeleton geometry of a combination, 0 when the data has none.
uint32_t SkeletonGeometry(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t count = 0;
    // Without the skeleton flag the type is 1; with it, the flag's own bit is added to that 1.
    const uint16_t* ids = Ids((flags & COMPOSITE_CREATE_SKELETON_2) + 1, race, profession, &count);
    if (!count)
        return 0;
    // Can still be 0 when the record exists but has no file for this sex; callers treat that like
    // a missing skeleton.
    return CompositeDataGetItem(ids[0]).file[SexFile(sex)];
}

void LogAssets(const char* what, uint32_t race, uint32_t sex, uint32_t profession) {
    LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
}

// Whether the data holds everything a player of the combination is made of.
bool ValidateAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log) {
    // Holds the first thing found missing. The comma expressions below call a lookup only for the
    // count it writes and then test that count, so the chain stops at the first empty list.
    const char* missing = nullptr;
    uint32_t count = 0;
    if (!SkeletonGeometry(flags, race, sex, profession))
        missing = "Missing skeleton";
    else if (Ids(FaceType(sex), race, profession, &count), !count)
        missing = "Missing face";
    else if (Ids(HairType(sex), race, profession, &count), !count)
        missing = "Missing hair";
    else if (ConstColorSkinGetPalette(race, sex, profession, &count), !count)
        missing = "Missing skin color";
    else if (ConstColorHairGetPalette(race, sex, profession, &count), !count)
        missing = "Missing hair color";
    for (uint32_t type : BASE_TYPES) {
        if (missing)
            break;
        // Only the first id of each type is checked, because BuildBase uses only ids[0] for the
        // body parts.
        const uint16_t* ids = Ids(type, race, profession, &count);
        if (!count)
            missing = "Missing base composite";
        else if (!CompositeDataGetItem(ids[0]).file[SexFile(sex)])
            missing = "Missing base geometry";
    }
    if (missing && log)
        LogAssets(missing, race, sex, profession);
    return !missing;
}

// The next combination of the substitution order: races first, then the
// sex, then the profession; false once back at the start.
bool NextCombination(uint32_t race0, uint32_t sex0, uint32_t profession0, uint32_t* race,
                     uint32_t* sex, uint32_t* profession) {
    *race = (*race + 1) % RACES;
    // From race 2, sex 0, profession 4 the order is races 0 and 1 with sex 0, then races 2, 0 and
    // 1 with sex 1, then race 2, sex 0, profession 5. Each wheel turns when the one before it is
    // back at its start, so race0 and profession0 must lie inside their tables or the walk would
    // never end.
    if (*race == race0) {
        *sex = (*sex + 1) % SEXES;
        if (*sex == sex0) {
            *profession = (*profession + 1) % COMPOSITE_PROFESSIONS;
            if (*profession == profession0)
                return false;
        }
    }
    return true;
}

// Maps the body scale field linearly onto a band of 0.08 either side of the profession's base,
// shifted down by 0.06 for sex 1.
float HeightScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    ASSERT_TEXT(profession < COMPOSITE_PROFESSIONS, "profession < arrsize(s_scaleBase)");
    const float base = s_scaleBase[profession];
    float lo = base - 0.08f, hi = base + 0.08f;
    if (sex == 1) {
        lo -= 0.06f;
        hi -= 0.06f;
    }
    int32_t height = int32_t(CharDataAppearanceUnpack(CHAR_APPEARANCE_BODY_SCALE, appearance));
    // Reads the field as a signed 4-bit number, -8 to 7. With base 1.0 and sex 0, field 8 becomes
    // -8 and gives 0.92, field 7 gives 1.08, and field 0 gives 0.92 + 8 * 0.16 / 15, about 1.005.
    if (height >= 8)
        height -= 16;
    return lo + float(height + 8) * (hi - lo) / 15.0f;
}

// File id 0 creates a model from an empty path. CreateItemModel returns such a model on its error
// paths instead of null.
HModel PlainModel(uint32_t fileId, const Coord3f& position) {
    if (!fileId)
        return ModelCreate(u"", position, 0, nullptr);
    const CpsFileName name(fileId);
    return ModelCreate(name.path, position, 0, nullptr);
}

// The model of a skeleton with its blit textures: the armour texture
// always, skin and emblem unless modelFlags bit 0 is set; the default
// environment cube.
HModel CreateModel(uint32_t geometry, uint32_t resolution, const Coord3f& position,
                   uint32_t modelFlags) {
    HGrTexture textures[MODEL_BLIT_IDS] = {};
    textures[MODEL_TEX_BLITID_ARMOUR] =
        CompositeCreateBlitTexture(MODEL_TEX_BLITID_ARMOUR, resolution, BLIT_TEXTURE_FLAGS);
    if (!(modelFlags & 1)) {
        textures[MODEL_TEX_BLITID_EMBLEM] =
            CompositeCreateBlitTexture(MODEL_TEX_BLITID_EMBLEM, resolution, BLIT_TEXTURE_FLAGS);
        textures[MODEL_TEX_BLITID_SKIN] =
            CompositeCreateBlitTexture(MODEL_TEX_BLITID_SKIN, resolution, BLIT_TEXTURE_FLAGS);
    }
    textures[4] = CpsTexLoad(COMPOSITE_DEFAULT_CUBE_FILE, 0);
    HModel model = nullptr;
    // Without a skeleton the composite model is created from an empty path, so a player whose data
    // is missing still goes through the same construction.
    if (geometry) {
        const CpsFileName name(geometry);
        model = ModelCreateComposite(name.path, position, modelFlags, textures);
    } else {
        model = ModelCreateComposite(u"", position, modelFlags, textures);
    }
    // The handles created above belong to this method and are released whether or not a model was
    // made.
    for (HGrTexture texture : textures)
        CpsTexRelease(texture);
    return model;
}

// An appearance slot that indexes a table of `rows`: out of range it reads
// as row 0, logged.
uint32_t CheckedSlot(uint32_t appearance, uint32_t slot, uint32_t rows, const char* name) {
    // The callers use the result as a table index and as a start value for NextCombination, which
    // is why it must stay below rows.
    const uint32_t value = CharDataAppearanceUnpack(slot, appearance);
    if (value < rows)
        return value;
    LogMsg(LOG_ERROR, "Composite: appearance %s %u is beyond the tables (%u); %s 0 used", name,
           value, rows, name);
    return 0;
}

// The colour record of a table entry: index modulo the table's length;
// an empty table gives its first row, logged.
const uint8_t* ColorEntry(const uint8_t* table, uint32_t count, uint32_t index, const char* name,
                          uint32_t race, uint32_t sex, uint32_t profession) {
    if (!count) {
        LogMsg(LOG_ERROR,
               "Composite: no %s colours [race %u, sex %u, profession %u]; the first row used",
               name, race, sex, profession);
        return table;
    }
    // A row is five bytes long. Index 7 in a table of 5 rows wraps to row 2, which starts at byte
    // 10.
    return table + 5 * (index % count);
}

// An empty slot has fileId 0, which is not in the list, so it never counts as a hiding hat.
bool IsHidingHat(uint32_t fileId) {
    for (uint32_t id : COSTUME_HAT_IDS)
        if (id == fileId)
            return true;
    return false;
}

}  // namespace

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                     const Coord3f& position)
    : m_appearance(appearance), m_flags(flags), m_resolution(resolution) {
    // Until ProcessPending has listed an item's geometry there is no class flag entry to read, and
    // GetItemClassFlags answers 0.
    for (uint8_t& index : m_componentClassIndex)
        index = NO_CLASS_INDEX;
    if (m_resolution >= COMPOSITE_RESOLUTIONS) {
        LogMsg(LOG_ERROR, "Composite: resolution %u is not 0 or 1; full size used", resolution);
        m_resolution = 0;
    }
    // Race, sex and profession come from a server record: beyond the tables
    // they read as row 0, and a combination without data is substituted.
    const uint32_t race0 = CheckedSlot(appearance, CHAR_APPEARANCE_RACE, RACES, "race");
    const uint32_t sex0 = CharDataAppearanceUnpack(CHAR_APPEARANCE_SEX, appearance);
    const uint32_t profession0 =
        CheckedSlot(appearance, CHAR_APPEARANCE_PROFESSION, COMPOSITE_PROFESSIONS, "profession");
    uint32_t race = race0, sex = sex0, profession = profession0;
    // Only the requested combination logs what it lacks. The substitutes are tested silently and
    // just the one chosen is logged, which keeps a long search from flooding the log.
    bool found = ValidateAssets(flags, race, sex, profession, true);
    while (!found && NextCombination(race0, sex0, profession0, &race, &sex, &profession)) {
        found = ValidateAssets(flags, race, sex, profession, false);
        if (found)
            LogAssets("Substituting", race, sex, profession);
    }
    uint32_t geometry = 0;
    if (found) {
        geometry = SkeletonGeometry(flags, race, sex, profession);
    } else {
        // No combination is whole: the first skeleton there is, without the
        // parts it misses.
        race = race0, sex = sex0, profession = profession0;
        // Here a skeleton alone is enough. SetFace, SetHair and BuildBase each cope with an empty
        // id list, so the missing parts simply stay out.
        do
            geometry = SkeletonGeometry(flags, race, sex, profession);
        while (!geometry && NextCombination(race0, sex0, profession0, &race, &sex, &profession));
        LogMsg(LOG_ERROR, "Composite: Failed to find any composite assets [appearance %#x]",
               appearance);
        if (!geometry)
            race = race0, sex = sex0, profession = profession0;
    }
    // These are the combination actually used and may differ from the fields in m_appearance.
    // Later lookups go through them, and BuildBase needs them set before it runs.
    m_race = race;
    m_sex = sex;
    m_profession = profession;
    // The shift leaves the three lowest bits clear, so CreateModel sees bit 0 unset and also makes
    // the skin and emblem textures. The 0x20 always arrives as 0x100.
    m_model = CreateModel(geometry, m_resolution, position,
                          ((flags & COMPOSITE_CREATE_MODEL_10) | 0x20) << 3);
    m_scale = HeightScale(appearance, m_sex, m_profession);
    if (m_model)
        ModelSetScale(m_model, m_scale);
    // Both change masks start as 0xffff, so the first ProcessPending assembles and paints every
    // component filled here without further marking.
    BuildBase();
    MarkPending();
}

CICompositePlayer::~CICompositePlayer() {
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        m_componentItem[i].Clear();
        m_componentBase[i].Clear();
    }
}

// --- Appearance ---

const uint8_t* CICompositePlayer::SkinColor(uint32_t appearance) const {
    // The mapping can move the colour to another race's palette. A race outside the tables falls
    // back to the player's own, and ColorEntry wraps the index. The appearance is a parameter
    // because UpdateAppearance asks for the new colour while m_appearance still holds the old
    // value.
    uint32_t index = 0, race = m_race;
    ConstCharMapSkinColor(CharDataAppearanceUnpack(CHAR_APPEARANCE_SKIN_COLOR, appearance),
                          m_profession, &index, &race);
    if (race >= RACES)
        race = m_race;
    uint32_t count = 0;
    const uint8_t* table = ConstColorSkinGetPalette(race, m_sex, m_profession, &count);
    return ColorEntry(table, count, index, "skin", race, m_sex, m_profession);
}

const uint8_t* CICompositePlayer::HairColor(uint32_t appearance) const {
    uint32_t index = 0, race = m_race;
    ConstCharMapHairColor(CharDataAppearanceUnpack(CHAR_APPEARANCE_HAIR_COLOR, appearance),
                          m_profession, &index, &race);
    if (race >= RACES)
        race = m_race;
    uint32_t count = 0;
    const uint8_t* table = ConstColorHairGetPalette(race, m_sex, m_profession, &count);
    return ColorEntry(table, count, index, "hair", race, m_sex, m_profession);
}

void CICompositePlayer::SetFace(uint32_t appearance, bool trackPlaceholder) {
    // The face index runs over the faces of the chapters in turn.
    uint32_t face = CharDataAppearanceUnpack(CHAR_APPEARANCE_FACE, appearance);
    uint32_t race = m_race;
    // Subtracts each chapter's count until the index fits. With counts 5, 4 and 3, face 7 becomes
    // 2 in chapter 1, and that chapter number then serves as the race for the id lookup.
    for (uint32_t chapter = 0; chapter < RACES; ++chapter) {
        const uint32_t count =
            ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, chapter, m_profession, m_sex);
        if (face < count) {
            race = chapter;
            break;
        }
        // The index is beyond all chapters: the original value is restored and used with the
        // player's own race, where the modulo below wraps it into the list.
        if (chapter + 1 == RACES) {
            face = CharDataAppearanceUnpack(CHAR_APPEARANCE_FACE, appearance);
            break;
        }
        face -= count;
    }
    uint32_t count = 0;
    const uint16_t* ids = Ids(FaceType(m_sex), race, m_profession, &count);
    CompositeComponent& c = m_componentBase[COMPONENT_FACE];
    if (!count) {
        LogAssets("No face", race, m_sex, m_profession);
        c.Clear();
        return;
    }
    bool placeholder = false;
    // Set leaves the colour transforms as they were, so both are assigned afterwards. The face
    // takes the skin colour on its skin texture and the hair colour on its armour texture.
    c.Set(ids[face % count], m_sex, m_resolution == 1, &placeholder);
    c.SetSkinColor(SkinColor(appearance));
    c.SetArmourColor(HairColor(appearance));
    // Only a tracked placeholder sets the bit that makes ProcessPending try to upgrade this
    // component.
    if (placeholder && trackPlaceholder)
        m_scaledPending |= 1u << COMPONENT_FACE;
}

// Works like SetFace, except that the mapping function delivers the index and race directly and
// only the hair colour is applied.
void CICompositePlayer::SetHair(uint32_t appearance, bool trackPlaceholder) {
    uint32_t index = 0, race = m_race;
    ConstCharMapHairStyle(CharDataAppearanceUnpack(CHAR_APPEARANCE_HAIR_STYLE, appearance),
                          m_profession, &index, &race, m_sex);
    if (race >= RACES)
        race = m_race;
    uint32_t count = 0;
    const uint16_t* ids = Ids(HairType(m_sex), race, m_profession, &count);
    CompositeComponent& c = m_componentBase[COMPONENT_HAIR];
    if (!count) {
        LogAssets("No hair", race, m_sex, m_profession);
        c.Clear();
        return;
    }
    bool placeholder = false;
    c.Set(ids[index % count], m_sex, m_resolution == 1, &placeholder);
    c.SetArmourColor(HairColor(appearance));
    if (placeholder && trackPlaceholder)
        m_scaledPending |= 1u << COMPONENT_HAIR;
}

// Fills the parts that come from the appearance: face, hair and components 3 to 6. Component 1
// gets no base part, and component 7 gets one only through SetEmblem.
void CICompositePlayer::BuildBase() {
    SetFace(m_appearance, true);
    SetHair(m_appearance, true);
    const uint8_t* skin = SkinColor(m_appearance);
    for (uint32_t i = 0; i < 4; ++i) {
        // The position in BODY_TYPES picks the component: i = 1 fills component 4 from type 5.
        const uint32_t component = 3 + i;
        uint32_t count = 0;
        const uint16_t* ids = Ids(BODY_TYPES[i], m_race, m_profession, &count);
        if (!count)
            continue;
        bool placeholder = false;
        m_componentBase[component].Set(ids[0], m_sex, m_resolution == 1, &placeholder);
        m_componentBase[component].SetSkinColor(skin);
        if (placeholder)
            m_scaledPending |= 1u << component;
    }
}

// Changes the appearance in place and returns true, or returns false when race, sex or profession
// differ, since the skeleton would have to change. In that case the composite is untouched and the
// caller needs a new one; *scale then holds the model's current scale.
bool CICompositePlayer::UpdateAppearance(uint32_t appearance, float* scale) {
    ASSERT_TEXT(m_model, "m_model");
    if (scale)
        *scale = ModelGetInstanceScale(m_model);
    auto differs = [&](uint32_t slot) {
        return CharDataAppearanceUnpack(slot, appearance) !=
               CharDataAppearanceUnpack(slot, m_appearance);
    };
    if (appearance == m_appearance)
        return true;
    // Compares the raw appearance fields, not m_race, m_sex and m_profession, so a player shown
    // with a substituted combination is not refused merely for that.
    if (differs(CHAR_APPEARANCE_RACE) || differs(CHAR_APPEARANCE_PROFESSION) ||
        differs(CHAR_APPEARANCE_SEX))
        return false;
    const float newScale = HeightScale(appearance, m_sex, m_profession);
    if (scale)
        *scale = newScale;
    // The scale goes to the model at once, without waiting for ProcessPending.
    if (differs(CHAR_APPEARANCE_BODY_SCALE)) {
        m_scale = newScale;
        ModelSetScale(m_model, newScale);
    }
    const bool skin = differs(CHAR_APPEARANCE_SKIN_COLOR);
    const bool hairColor = differs(CHAR_APPEARANCE_HAIR_COLOR);
    if (skin) {
        const uint8_t* color = SkinColor(appearance);
        // These are the components that carry skin. The Id test skips those with no base part
        // loaded.
        for (uint32_t component : {0u, 3u, 4u, 5u, 6u})
            if (m_componentBase[component].Id())
                m_componentBase[component].SetSkinColor(color);
        m_textureChanged = 0xffff;
    }
    // SetFace assigns both the skin and the hair colour, so a change of either runs it again. The
    // geometry is marked only when the face itself changes, as a new colour needs just a repaint.
    if (differs(CHAR_APPEARANCE_FACE) || hairColor || skin) {
        SetFace(appearance, false);
        m_textureChanged |= 1u << COMPONENT_FACE;
        if (differs(CHAR_APPEARANCE_FACE))
            m_geometryChanged |= 1u << COMPONENT_FACE;
    }
    if (hairColor || differs(CHAR_APPEARANCE_HAIR_STYLE)) {
        SetHair(appearance, false);
        m_textureChanged |= 1u << COMPONENT_HAIR;
        if (differs(CHAR_APPEARANCE_HAIR_STYLE))
            m_geometryChanged |= 1u << COMPONENT_HAIR;
    }
    // Must come after the last use of differs, which compares against m_appearance; stored
    // earlier, every field would look unchanged.
    m_appearance = appearance;
    if (m_textureChanged)
        MarkPending();
    return true;
}

// --- Items and visibility ---

void CICompositePlayer::Mark(uint32_t bits) {
    m_geometryChanged |= uint16_t(bits);
    m_textureChanged |= uint16_t(bits);
    MarkPending();
}

// Updates the visibility masks of base parts and item pieces. Show bits are applied after hide
// bits, so a component named in both ends up visible.
void CICompositePlayer::SetComponentVisibility(uint32_t showBase, uint32_t hideBase,
                                               uint32_t showItem, uint32_t hideItem) {
    const uint16_t base = uint16_t((m_baseVisible & ~hideBase) | showBase);
    const uint16_t item = uint16_t((m_itemVisible & ~hideItem) | showItem);
    // The exclusive or keeps only bits that really flipped. Hiding 0x7 from 0xffff gives 0xfff8
    // and marks 0x7; hiding it again marks nothing.
    const uint32_t changed = uint32_t(base ^ m_baseVisible) | uint32_t(item ^ m_itemVisible);
    m_baseVisible = base;
    m_itemVisible = item;
    m_geometryChanged |= uint16_t(changed);
    m_textureChanged |= uint16_t(changed);
    MarkPending();
}

// Puts an item piece into the component its type belongs to. A piece refused by one of the checks
// leaves the component's present piece and colours as they are.
void CICompositePlayer::SetItem(uint32_t compositeId, uint32_t dye, uint32_t itemFlags,
                                uint32_t material) {
    const CompositeItem& r = CompositeDataGetItem(compositeId);
    if (CompositeItemProfession(r) != m_profession) {
        LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u",
               compositeId, m_profession);
        return;
    }
    if (r.info & COMPOSITE_INFO_DEV) {
        LogMsg(LOG_ERROR,
               "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in "
               "LIVE build",
               compositeId);
        return;
    }
    const uint32_t c = CompositeDataGetComponent(CompositeItemType(r));
    if (c >= COMPOSITE_COMPONENTS || !compositeId) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::SetItem(): Undefined component for composite item %u.",
               compositeId);
        return;
    }
    CompositeComponent& item = m_componentItem[c];
    // The same piece again skips the reload and leaves the geometry alone; only its colours are
    // renewed below.
    if (item.Id() != compositeId) {
        bool placeholder = false;
        item.Set(compositeId, m_sex, m_resolution == 1, &placeholder);
        if (placeholder)
            m_scaledPending |= 1u << c;
        m_geometryChanged |= uint16_t(1u << c);
    }
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        ConstColorTransform transform;
        ConstItemColorGetTransform(dye, itemFlags, material, &transform);
        item.SetDye(transform);
    } else {
        // Back to the item's own colours.
        item.ClearColors();
    }
    // The costume lookups take the profession less one, so profession 0 has to be kept out or the
    // unsigned value would wrap. This block only ever hides components; ShowCostume and RemoveItem
    // bring them back.
    if (m_profession >= 1) {
        if (ConstCostumeFindBody(compositeId, m_profession - 1) == COSTUME_BODY_HIDES)
            SetComponentVisibility(0, HIDE_HEAD, 0, HIDE_HEAD);
        const uint32_t hat = ConstCostumeFindHat(compositeId, m_profession - 1);
        for (uint32_t hiding : COSTUME_HATS_HIDING)
            if (hat == hiding)
                SetComponentVisibility(0, HIDE_FACE, 0, HIDE_FACE);
    }
    // Set even for an unchanged id, because the dye may be different.
    m_textureChanged |= uint16_t(1u << c);
    MarkPending();
}

// The visibility masks are not reset, so components hidden by a costume stay hidden.
void CICompositePlayer::ClearItems() {
    for (CompositeComponent& item : m_componentItem)
        item.Clear();
    Mark(0xffff);
}

// The costume slots' rule for the head: a costume body hides face, head
// item and hair; else they show, and a hiding hat hides the face again.
void CICompositePlayer::ShowCostume() {
    if (m_slotItemData[PLAYER_COSTUME_BODY_SLOT].fileId == COSTUME_BODY_ID) {
        SetComponentVisibility(0, HIDE_HEAD, 0, HIDE_HEAD);
        return;
    }
    // Shows everything first because a previous costume may have hidden it; the hat rule must
    // follow or this call would undo it.
    SetComponentVisibility(HIDE_HEAD, 0, HIDE_HEAD, 0);
    if (IsHidingHat(m_slotItemData[PLAYER_COSTUME_HAT_SLOT].fileId))
        SetComponentVisibility(0, HIDE_FACE, 0, HIDE_FACE);
}

// The costume slots, 7 and 8, only affect visibility and existing pieces here and return before
// SetItem. Other slots go to SetItem when their item is a composite one, else to the base class.
void CICompositePlayer::ApplySlot(uint32_t slot) {
    if (slot == PLAYER_COSTUME_HAT_SLOT) {
        // The head item and hair pieces are both dropped before the costume rule is worked out
        // again.
        m_componentItem[COMPONENT_HEAD_ITEM].Clear();
        m_componentItem[COMPONENT_HAIR].Clear();
        Mark((1u << COMPONENT_HEAD_ITEM) | (1u << COMPONENT_HAIR));
        ShowCostume();
        return;
    }
    if (slot == PLAYER_COSTUME_BODY_SLOT) {
        ShowCostume();
        return;
    }
    const ItemData& data = GetSlotItemData(slot);
    ASSERT_TEXT(data.fileId, "itemData.fileId");
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.fileId, data.dyeColor, data.flags, data.material);
    else
        CIComposite::ApplySlot(slot);
}

void CICompositePlayer::RefreshSlot(uint32_t slot) {
    const ItemData& data = GetSlotItemData(slot);
    // Costume slots, empty slots and items that are not composite all take the base class path.
    if (slot < PLAYER_COSTUME_BODY_SLOT && data.fileId && (data.flags & ITEM_FLAG_COMPOSITE))
        SetItem(data.fileId, data.dyeColor, data.flags, data.material);
    else
        CIComposite::RefreshSlot(slot);
}

// Reads the slot's item data to learn what is being removed, so the slot must still describe that
// item when this is called.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    const ItemData& data = GetSlotItemData(slot);
    if (slot == PLAYER_COSTUME_BODY_SLOT) {
        if (data.fileId == COSTUME_BODY_ID) {
            // With the costume body gone the head returns, but a hiding hat still worn in the
            // other costume slot takes the face away again.
            SetComponentVisibility(HIDE_HEAD, 0, HIDE_HEAD, 0);
            if (IsHidingHat(m_slotItemData[PLAYER_COSTUME_HAT_SLOT].fileId))
                SetComponentVisibility(0, HIDE_FACE, 0, HIDE_FACE);
        }
        return;
    }
    if (slot == PLAYER_COSTUME_HAT_SLOT) {
        if (IsHidingHat(data.fileId)) {
            // The reverse case: the face returns with the hat's removal, unless the costume body
            // is still worn, which hides the whole head.
            SetComponentVisibility(HIDE_FACE, 0, HIDE_FACE, 0);
            if (m_slotItemData[PLAYER_COSTUME_BODY_SLOT].fileId == COSTUME_BODY_ID)
                SetComponentVisibility(0, HIDE_HEAD, 0, HIDE_HEAD);
        }
        return;
    }
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CIComposite::RemoveItem(slot);
        return;
    }
    const uint32_t c = CompositeDataGetComponent(CompositeGetType(data.fileId));
    if (c >= COMPOSITE_COMPONENTS) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
               data.fileId);
        return;
    }
    uint32_t bits = 1u << c;
    m_componentItem[c].Clear();
    // Head item and hair pieces are cleared as a pair. Removing a piece in component 2 also clears
    // component 1, and bits becomes 0x6.
    if (c == COMPONENT_HAIR || c == COMPONENT_HEAD_ITEM) {
        const uint32_t other = c == COMPONENT_HAIR ? COMPONENT_HEAD_ITEM : COMPONENT_HAIR;
        m_componentItem[other].Clear();
        bits |= 1u << other;
    }
    Mark(bits);
}

// For a composite item the answer reflects the last assembly: ProcessPending records where the
// component's item geometry stood in the list, and that position indexes m_componentClassFlags. An
// item that is hidden or not yet assembled gives 0.
uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    const ItemData& data = GetSlotItemData(slot);
    if (!data.fileId)
        return 0;
    if (!(data.flags & ITEM_FLAG_COMPOSITE))
        return CIComposite::GetItemClassFlags(slot);
    const uint32_t c = CompositeDataGetComponent(CompositeGetType(data.fileId));
    if (c >= COMPOSITE_COMPONENTS) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item "
               "%u.",
               data.fileId);
        return 0;
    }
    const uint8_t index = m_componentClassIndex[c];
    return index == NO_CLASS_INDEX ? 0 : m_componentClassFlags[index];
}

// Without the loaded-links flag every link model is accepted; with it, only one whose file has
// finished loading.
bool CICompositePlayer::AcceptLinkModel(HModel model) {
    return !(m_flags & COMPOSITE_CREATE_LOADED_LINKS) || ModelIsFileLoaded(model);
}

// --- Assembly ---

bool CICompositePlayer::ProcessPending() {
    // Face, head item and hair are repainted as a group: a mask of 0x4 becomes 0x7 here.
    if (m_textureChanged & 0x7)
        m_textureChanged |= 0x7;
    const bool rv = CIComposite::ProcessPending();
    ASSERT_TEXT(rv, "rv");
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        if (!(m_scaledPending & (1u << i)))
            continue;
        // One pending bit covers both the base part and the item piece. Both Upgrade calls run
        // before the test, so neither is skipped because the other still waits, and the bit goes
        // only when both are complete.
        const bool base = m_componentBase[i].Upgrade();
        const bool item = m_componentItem[i].Upgrade();
        if (!base && !item) {
            m_scaledPending &= ~(1u << i);
            m_geometryChanged |= uint16_t(1u << i);
            m_textureChanged |= uint16_t(1u << i);
        }
    }
    // Nothing to redraw, but the result stays false while a placeholder is left, which tells the
    // caller that work remains.
    if (!m_geometryChanged && !m_textureChanged)
        return m_scaledPending == 0;
    if (!m_model) {
        // No model could be made (no skeleton in the data): nothing to show.
        m_geometryChanged = m_textureChanged = 0;
        return true;
    }
    // A component contributes at most two ids, one for its base part and one for its item piece.
    uint32_t list[2 * COMPOSITE_COMPONENTS];
    uint32_t count = 0;
    // The list is built anew on each pass, so positions from the previous one are dropped first.
    for (uint8_t& index : m_componentClassIndex)
        index = NO_CLASS_INDEX;
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const uint32_t bit = 1u << i;
        const CompositeComponent& base = m_componentBase[i];
        const CompositeComponent& item = m_componentItem[i];
        const bool baseShown = (m_baseVisible & bit) && base.Id();
        const bool itemShown = (m_itemVisible & bit) && item.Id();
        bool itemOverlay = false;
        const uint32_t itemGeometry = itemShown ? item.GetGeometry(&itemOverlay) : 0;
        if (baseShown) {
            bool overlay = false;
            const uint32_t geometry = base.GetGeometry(&overlay);
            // An item's geometry replaces the base geometry unless it is an overlay, in which case
            // both are listed. An item without geometry leaves the base in place.
            if (geometry && !(itemGeometry && !itemOverlay))
                list[count++] = geometry;
            // The base part is painted even when its geometry was replaced, and before the item
            // piece, so that the item's texture lands on top.
            if (m_textureChanged & bit)
                base.Paint(m_model, m_profession, m_sex, i, m_resolution);
        }
        if (itemShown) {
            if (itemGeometry) {
                // Stored before count advances, so it is the item's own position: with two ids
                // already listed, the index is 2.
                m_componentClassIndex[i] = uint8_t(count);
                list[count++] = itemGeometry;
            }
            if (m_textureChanged & bit)
                item.Paint(m_model, m_profession, m_sex, i, m_resolution);
        }
    }
    // A change of textures alone does not resend the list, and an empty list is not sent.
    if (count && m_geometryChanged)
        ModelSetGeometryIds(m_model, count, list, m_componentClassFlags);
    m_geometryChanged = 0;
    m_textureChanged = 0;
    return m_scaledPending == 0;
}

// --- Emblem ---

void CICompositePlayer::SetEmblem(uint32_t teamColorId, const GuildEmblem* tabard) {
    uint32_t count = 0;
    const uint16_t* ids = Ids(TYPE_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    // ModelGetTexture returns a handle that is released below, once the tabard is painted. That
    // painting goes straight into the model's texture and does not wait for ProcessPending.
    HGrTexture texture = ModelGetTexture(m_model, MODEL_TEX_BLITID_EMBLEM);
    if (!texture) {
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u",
               m_profession);
        return;
    }
    CompositeBlitTabard(texture, m_resolution, tabard, teamColorId);
    CpsTexRelease(texture);
    if (teamColorId) {
        const uint32_t argb = ConstColorGetTeamColor(teamColorId);
        // Splits the packed colour into fractions and sets the fourth value to 0 whatever the top
        // byte holds. A colour of 0xff8000 gives 1.0, about 0.502 and 0.0.
        const float color[4] = {float((argb >> 16) & 0xff) / 255.0f,
                                float((argb >> 8) & 0xff) / 255.0f, float(argb & 0xff) / 255.0f,
                                0.0f};
        ModelSetColor(m_model, 3, color);
    }
    CompositeComponent& emblem = m_componentBase[COMPONENT_EMBLEM];
    // The component is reloaded only for a different id. Its placeholder state is not asked for,
    // so the emblem adds no bit to m_scaledPending.
    if (emblem.Id() != ids[0]) {
        emblem.Set(ids[0], m_sex, m_resolution == 1, nullptr);
        m_geometryChanged |= 1u << COMPONENT_EMBLEM;
    }
    m_textureChanged |= 1u << COMPONENT_EMBLEM;
    MarkPending();
}

// Takes out the component only; the tabard already painted into the model's emblem texture is not
// erased here.
void CICompositePlayer::ClearEmblem() {
    m_componentBase[COMPONENT_EMBLEM].Clear();
    Mark(1u << COMPONENT_EMBLEM);
}

// --- Summary and items ---

void CICompositePlayer::GetSummary(CompositeSummary* summary) const {
    *summary = CompositeSummary{};
    // The appearance is reported as given, even when another combination was substituted for the
    // model.
    summary->appearance = m_appearance;
    for (uint32_t slot : SUMMARY_SLOTS) {
        const ItemData& data = m_slotItemData[slot];
        // Skipped slots leave no gap: entries are packed, so count may be smaller than the number
        // of slots and an entry's position does not tell its slot.
        if (!data.fileId || !(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        const uint32_t i = summary->count++;
        summary->id[i] = data.fileId;
        summary->dye[i] = data.dyeColor;
        // Only items with the new dye packing report a material, and a material of 0 is then
        // reported as 43.
        if (data.flags & ITEM_FLAG_NEW_DYE_PACKING)
            summary->material[i] = data.material ? data.material : DEFAULT_MATERIAL;
    }
}

uint32_t CICompositePlayer::GetCompositeGeometry(uint32_t id, const CICompositePlayer* player) {
    if (!CompositeIsItem(id)) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    const CompositeItem& item = CompositeDataGetItem(id);
    uint32_t geometry = item.file[COMPOSITE_FILE_BOTH];
    // A file for both sexes takes precedence. Otherwise a null player reads as sex 0, and the
    // other sex's file is not tried as it is in CreateItemModel.
    if (!geometry)
        geometry = item.file[player && player->m_sex ? COMPOSITE_FILE_FEMALE : 0];
    if (!geometry)
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a "
               "geometry file.",
               id);
    return geometry;
}

HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* player, uint32_t itemId,
                                          const Coord3f& position) {
    ASSERT_TEXT(itemId, "itemId");
    const ItemData* data = CpsItemGetData(itemId);
    if (!data || !(data->flags & ITEM_FLAG_COMPOSITE)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): item %u is no composite item",
               itemId);
        return PlainModel(0, position);
    }
    const uint32_t id = data->fileId;
    if (!CompositeIsItem(id)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.",
               id);
        return PlainModel(0, position);
    }
    const CompositeItem& item = CompositeDataGetItem(id);
    // Geometry made for both sexes is opened directly as a plain model, with no skeleton and no
    // painting.
    if (item.file[COMPOSITE_FILE_BOTH])
        return PlainModel(item.file[COMPOSITE_FILE_BOTH], position);
    uint32_t sex = player && player->m_sex ? 1 : 0;
    uint32_t geometry = item.file[SexFile(sex)];
    // Falls back to the other sex's geometry. sex is flipped along with it because the skeleton,
    // the component and the painting below must all match the geometry chosen.
    if (!geometry) {
        sex ^= 1;
        geometry = item.file[SexFile(sex)];
    }
    if (!geometry) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
               id);
        return PlainModel(0, position);
    }
    const uint32_t profession = CompositeItemProfession(item) % COMPOSITE_PROFESSIONS;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Chapters count from 1 here and races from 0: chapter 3 gives race 2, while chapters 0 and 1
    // both give race 0. Flags of 0 select skeleton type 1.
    const uint32_t skeleton = SkeletonGeometry(0, chapter > 0 ? chapter - 1 : 0, sex, profession);
    if (!skeleton) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return PlainModel(0, position);
    }
    // Resolution 1 with model flag 1 gives a half-size armour texture and no skin or emblem
    // texture.
    HModel model = CreateModel(skeleton, 1, position, 1);
    ASSERT_TEXT(model, "model");
    ModelSetGeometryIds(model, 1, &geometry, nullptr);
    // The item's textures painted at half size into the armour texture.
    CompositeComponent component;
    component.Set(id, sex, true, nullptr);
    // The dye has to be set before Paint, which applies the component's transforms as it copies.
    if (!ConstItemColorIsIdentity(data->dyeColor, data->flags)) {
        ConstColorTransform transform;
        ConstItemColorGetTransform(data->dyeColor, data->flags, data->material, &transform);
        component.SetDye(transform);
    }
    const uint32_t c = CompositeDataGetComponent(CompositeItemType(item));
    // A type without a component still yields the model with its geometry, only unpainted.
    if (c < COMPOSITE_COMPONENTS)
        component.Paint(model, profession, sex, c, 1);
    component.Clear();
    return model;
}
