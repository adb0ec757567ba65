// The player composite, in its least form: the skeleton model of the
// appearance's race, sex and profession (the nearest combination the data
// holds), its height scale, links that wait for loaded models when asked,
// the summary, the item geometry and the stand-alone item model. Its
// components, painted textures and appearance changes come later, here.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Char/CharData.h"
#include "Vh/Composite/CpsInt.h"
#include "Vh/Const/ConstChar.h"

namespace {

constexpr uint32_t RACES = 3;
constexpr uint32_t SEXES = 2;
constexpr uint32_t SUMMARY_SLOTS[COMPOSITE_SUMMARY_PIECES] = {4, 2, 6, 3, 5};
constexpr uint32_t DEFAULT_MATERIAL = 43;
constexpr float SCALE_BASE[COMPOSITE_PROFESSIONS] = {1.0f,  1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                                     1.05f, 1.0f,  1.03f, 1.0f,  1.0f};

// The skeleton geometry of a combination, 0 when the data has none.
uint32_t SkeletonGeometry(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t count = 0;
    const uint16_t* ids =
        CompositeDataGetIds((flags & COMPOSITE_CREATE_SKELETON_2) + 1, race, profession, &count);
    if (!count)
        return 0;
    return CompositeDataGetItem(ids[0]).file[sex ? COMPOSITE_FILE_FEMALE : 0];
}

float HeightScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    ASSERT_TEXT(profession < COMPOSITE_PROFESSIONS, "profession < arrsize(s_scaleBase)");
    const float base = SCALE_BASE[profession];
    float lo = base - 0.08f, hi = base + 0.08f;
    if (sex == 1) {
        lo -= 0.06f;
        hi -= 0.06f;
    }
    int32_t height = int32_t(CharDataAppearanceUnpack(5, appearance) & 0xf);
    if (height >= 8)
        height -= 16;
    return lo + float(height + 8) * (hi - lo) / 15.0f;
}

HModel PlainModel(uint32_t fileId, const Coord3f& position) {
    if (!fileId)
        return ModelCreate(u"", position, 0, nullptr);
    const CpsFileName name(fileId);
    return ModelCreate(name.path, position, 0, nullptr);
}

}  // namespace

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                     const Coord3f& position)
    : m_appearance(appearance), m_flags(flags), m_resolution(resolution) {
    // Race, sex and profession come from a server record: out of range they
    // start the search at 0, and a combination without data is substituted.
    const uint32_t race0 = CharDataAppearanceUnpack(4, appearance) % RACES;
    const uint32_t sex0 = CharDataAppearanceUnpack(6, appearance) % SEXES;
    const uint32_t profession0 = CharDataAppearanceUnpack(3, appearance) % COMPOSITE_PROFESSIONS;
    uint32_t race = race0, sex = sex0, profession = profession0;
    uint32_t geometry = SkeletonGeometry(flags, race, sex, profession);
    if (!geometry)
        LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", "Missing skeleton", race,
               sex, profession);
    while (!geometry) {
        race = (race + 1) % RACES;
        if (race == race0) {
            sex = (sex + 1) % SEXES;
            if (sex == sex0) {
                profession = (profession + 1) % COMPOSITE_PROFESSIONS;
                if (profession == profession0)
                    break;
            }
        }
        geometry = SkeletonGeometry(flags, race, sex, profession);
        if (geometry)
            LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", race,
                   sex, profession);
    }
    if (!geometry)
        LogMsg(LOG_ERROR, "Composite: Failed to find any composite assets [appearance %#x]",
               appearance);
    m_race = race;
    m_sex = sex;
    m_profession = profession;
    const uint32_t modelFlags = ((flags & COMPOSITE_CREATE_MODEL_10) | 0x20) << 3;
    if (geometry) {
        const CpsFileName name(geometry);
        m_model = ModelCreateComposite(name.path, position, modelFlags, nullptr);
    } else {
        m_model = ModelCreateComposite(u"", position, modelFlags, nullptr);
    }
    m_scale = HeightScale(appearance, m_sex, m_profession);
    if (m_model)
        ModelSetScale(m_model, m_scale);
    MarkPending();
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    return !(m_flags & COMPOSITE_CREATE_LOADED_LINKS) || ModelIsFileLoaded(model);
}

void CICompositePlayer::GetSummary(CompositeSummary* summary) const {
    *summary = CompositeSummary{};
    summary->appearance = m_appearance;
    for (uint32_t slot : SUMMARY_SLOTS) {
        const ItemData& data = m_slotItemData[slot];
        if (!data.fileId || !(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        const uint32_t i = summary->count++;
        summary->id[i] = data.fileId;
        summary->dye[i] = data.dyeColor;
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
    if (item.file[COMPOSITE_FILE_BOTH])
        return PlainModel(item.file[COMPOSITE_FILE_BOTH], position);
    uint32_t sex = player && player->m_sex ? 1 : 0;
    uint32_t geometry = item.file[sex ? COMPOSITE_FILE_FEMALE : 0];
    if (!geometry) {
        sex ^= 1;
        geometry = item.file[sex ? COMPOSITE_FILE_FEMALE : 0];
    }
    if (!geometry) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
               id);
        return PlainModel(0, position);
    }
    const uint32_t profession = CompositeItemProfession(item) % COMPOSITE_PROFESSIONS;
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    const uint32_t skeleton = SkeletonGeometry(0, chapter > 0 ? chapter - 1 : 0, sex, profession);
    if (!skeleton) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return PlainModel(0, position);
    }
    const CpsFileName name(skeleton);
    HModel model = ModelCreateComposite(name.path, position, 1, nullptr);
    ASSERT_TEXT(model, "model");
    ModelSetGeometryIds(model, 1, &geometry, nullptr);
    return model;
}
