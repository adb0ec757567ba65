// The preview character (see UiChModel.h).
#include "Vh/Ui/Char/UiChModel.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Ui/UiCharModel.h"

namespace {

constexpr uint32_t CHMODEL_CREATE_FLAGS = COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_MODEL_10;
// A one-shot request in m_flags: RandomizePhase sets it and the next Update that animates clears
// it.
constexpr uint32_t CHMODEL_RANDOM_PHASE = 0x1;
// Appearance slots: the primary profession and the body scale.
constexpr uint32_t CHMODEL_APPEARANCE_PROFESSION = 3;
constexpr uint32_t CHMODEL_APPEARANCE_SCALE = 5;
// Draws of 0 to 49 times 0.01 start the sequence between 0 and 49 percent of its length.
constexpr uint32_t CHMODEL_PHASE_STEPS = 50;
constexpr float CHMODEL_PHASE_STEP = 0.01f;
constexpr int32_t CHMODEL_SCALE_LOW = -8;
constexpr int32_t CHMODEL_SCALE_HIGH = 7;
constexpr uint32_t CHMODEL_STARTER_TYPES = 4;
constexpr uint32_t CHMODEL_DYES[CHMODEL_STARTER_DYES] = {9, 2, 3, 4, 5, 6, 7, 8};
// The default candidates of the sequence slots (slot 1 the idle).
constexpr uint32_t CHMODEL_DEFAULT_SEQUENCE[CHMODEL_SEQUENCE_SLOTS] = {
    0, 0x8985fc38, 0, 0x7f6faa22, 0xc2420d5a, 0xd0eb63a4, 0x372e7a83};

// Holds no reference. The destructor clears it, so it never outlives the model it points to.
CUiChModel* s_currentModel = nullptr;

// Accepts a null model and clears the variable, so closing the same one twice does nothing.
void ChModelClose(HModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

}  // namespace

// The new object is returned with one reference, which belongs to the caller.
CUiChModel* CUiChModel::New() {
    auto* model = new CUiChModel;
    model->AddRef();
    return model;
}

// Null when no model is current. No reference is added, so a caller that keeps the pointer must
// take its own.
CUiChModel* CUiChModel::Current() {
    return s_currentModel;
}

CUiChModel::CUiChModel() {
    for (uint32_t slot = 0; slot < CHMODEL_SEQUENCE_SLOTS; ++slot) {
        m_sequence[slot].SetChunkSize(64);
        // Slots whose default is 0 stay empty, and PlaySequence then falls back to the idle slot.
        if (CHMODEL_DEFAULT_SEQUENCE[slot])
            m_sequence[slot].Add(CHMODEL_DEFAULT_SEQUENCE[slot]);
    }
}

// The controlled player is cleared before its composite is closed, and the link is undone while
// both models' handles are still open.
CUiChModel::~CUiChModel() {
    if (s_currentModel == this) {
        CompositeSetControlledPlayer(nullptr);
        s_currentModel = nullptr;
    }
    CloseFrameModels();
    if (m_linked && m_model)
        ModelUnlinkFrom(m_model, ModelDefaultAttachKey(m_linked), m_linked);
    if (m_composite)
        HandleClose(HandleFrom(m_composite));
    ChModelClose(&m_model);
    ChModelClose(&m_linked);
}

// Closes the handles this object owns. Lists filled by GetModels carry the same handles, so their
// entries must not be used after this.
void CUiChModel::CloseFrameModels() {
    for (HGrModel model : m_frameModels)
        HandleClose(HandleFrom(model));
    m_frameModels.Trim(0);
}

// Tries to change the existing composite in place, which keeps the model, its sequence and its
// link. Only when that fails are composite and model built anew.
void CUiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    if (m_composite && CompositeUpdateAppearance(m_composite, appearance, nullptr))
        return;
    if (m_composite)
        HandleClose(HandleFrom(m_composite));
    HModel model = nullptr;
    // The new model arrives in a local variable so that m_model still names the old one, which has
    // to be unlinked and closed below.
    m_composite =
        CompositeCreatePlayer(CHMODEL_CREATE_FLAGS, 0, appearance, m_position, &model, nullptr);
    if (!model) {
        // The composite data (or its skeleton) is missing or damaged: no
        // preview until a later appearance builds one.
        LogMsg(LOG_ERROR,
               "Character preview: no model for appearance %#x (composite data missing or "
               "damaged); the slot shows without one",
               appearance);
        HandleClose(HandleFrom(m_composite));
        m_composite = nullptr;
        // s_currentModel is kept although control is dropped, so a later appearance that does
        // build a model takes control again.
        if (s_currentModel == this)
            CompositeSetControlledPlayer(nullptr);
        if (m_linked && m_model)
            ModelUnlinkFrom(m_model, ModelDefaultAttachKey(m_linked), m_linked);
        ChModelClose(&m_linked);
        ChModelClose(&m_model);
        CloseFrameModels();
        return;
    }
    if (s_currentModel == this)
        CompositeSetControlledPlayer(m_composite);
    if (m_model) {
        // The linked model hung on the old model and is not carried over; a caller that wants it
        // must call Link again.
        if (m_linked)
            ModelUnlinkFrom(m_model, ModelDefaultAttachKey(m_linked), m_linked);
        ChModelClose(&m_linked);
        ChModelClose(&m_model);
        m_model = model;
        // m_model has to be set first, since PlaySequence asserts it and looks up sequences in it.
        PlaySequence(CHMODEL_IDLE_SLOT, CHMODEL_PLAY_RESTART);
        ModelAnimate(m_model, m_time, nullptr, 0);
    } else {
        m_model = model;
        PlaySequence(CHMODEL_IDLE_SLOT, 0);
    }
    // The new model has to be given the opacity reached so far, or a fade in progress would jump.
    // An opacity of 0.2 is passed as 51.
    if (m_opacity < 1.0f)
        ModelSetOpacity(m_model, uint8_t(MathRoundUnsigned(m_opacity * 255)));
    ModelSetPosition(m_model, m_position, m_direction, Coord3f{0, 0, -1});
    // These were collected from the old model. Until the next Update that animates, the list is
    // empty and GetHeightExtent reports zeros.
    CloseFrameModels();
}

// Works before a composite exists too: the null player is replaced when SetAppearance builds one.
void CUiChModel::MakeCurrent() {
    CompositeSetControlledPlayer(m_composite);
    s_currentModel = this;
}

// The values are stored even without a model, and SetAppearance applies them to the one it
// creates.
void CUiChModel::SetPosition(const Coord3f& position, const Coord3f& direction) {
    m_position = position;
    m_direction = direction;
    if (m_model)
        ModelSetPosition(m_model, position, direction, Coord3f{0, 0, -1});
}

// Replaces the slot's candidates without touching the sequence now playing. A count of 0 empties
// the slot, which then plays the idle; the idle slot itself must not be left empty if it is to be
// played.
void CUiChModel::SetSequences(uint32_t slot, uint32_t count, const uint32_t* ids) {
    ASSERT_TEXT(slot < CHMODEL_SEQUENCE_SLOTS, "sequence < arrsize(m_sequence)");
    ASSERT_TEXT(!count || ids, "!count || ids");
    TArray<uint32_t>& list = m_sequence[slot];
    list.Trim(0);
    for (uint32_t i = 0; i < count; ++i)
        list.Add(ids[i]);
}

// Chance enters twice: one id is drawn from the slot's candidates, then one of the model's
// sequences that carry this id. A model must exist.
void CUiChModel::PlaySequence(uint32_t slot, uint32_t flags) {
    ASSERT_TEXT(m_model, "m_model");
    ASSERT_TEXT(slot < CHMODEL_SEQUENCE_SLOTS, "sequence < arrsize(m_sequence)");
    const TArray<uint32_t>& list = m_sequence[slot];
    uint32_t id = 0;
    if (list.Count()) {
        id = list[RandomGetUnsigned() % list.Count()];
    } else {
        ASSERT_TEXT(m_sequence[CHMODEL_IDLE_SLOT].Count(), "m_sequence[1].Count()");
        id = m_sequence[CHMODEL_IDLE_SLOT][0];
    }
    uint32_t count = 0;
    uint32_t first = 0;
    ModelFindSequences(m_model, id, &count, &first);
    // The matches are treated as a run from first: with first 5 and count 3 the result is 5, 6 or
    // 7. No match gives index 0.
    m_sequenceIndex = count ? RandomGetUnsigned() % count + first : 0;
    m_duration = ModelSequenceLength(m_model, m_sequenceIndex);
    m_time = 0;
    ModelPlaySequenceAt(m_model, m_sequenceIndex, flags);
}

void CUiChModel::RandomizePhase() {
    m_flags |= CHMODEL_RANDOM_PHASE;
}

// Only sets the target, limited to 0 to 1; Update moves the opacity towards it.
void CUiChModel::FadeTo(float target) {
    m_opacityTarget = target < 0 ? 0.0f : target > 1 ? 1.0f : target;
}

// Moves the fade, advances the animation and collects this frame's models. With no model or at
// opacity 0 it closes the held handles and adds nothing to out.
void CUiChModel::Update(float seconds, TArray<HGrModel>* out) {
    if (!m_model) {
        CloseFrameModels();
        return;
    }
    if (m_opacity != m_opacityTarget) {
        const float step = seconds * CHMODEL_FADE_RATE;
        // Each step stops at the target itself: from 0.9 towards 1 with a step of 0.25 the result
        // is exactly 1. That makes the exact comparisons with the target and with 0 work.
        if (m_opacity < m_opacityTarget)
            m_opacity = m_opacity + step < m_opacityTarget ? m_opacity + step : m_opacityTarget;
        else
            m_opacity = m_opacity - step > m_opacityTarget ? m_opacity - step : m_opacityTarget;
        ModelSetOpacity(m_model, uint8_t(MathRoundUnsigned(m_opacity * 255)));
    }
    m_time += seconds;
    if (m_opacity == 0) {
        CloseFrameModels();
        return;
    }
    float advance = seconds;
    // The random start replaces this frame's time step. With a duration of 2 seconds and a draw of
    // 30, the advance is 30 * 0.01 * 2 = 0.6 seconds.
    if (m_flags & CHMODEL_RANDOM_PHASE) {
        m_flags &= ~CHMODEL_RANDOM_PHASE;
        advance =
            float(RandomGetUnsigned() % CHMODEL_PHASE_STEPS) * CHMODEL_PHASE_STEP * m_duration;
        m_time = advance;
    }
    // Each collected model is held by a handle of our own. A model collected
    // again keeps last frame's handle: a duplicate is only a counted
    // reference, and closing one to make another costs two trips through
    // the handle table's lock per model and frame.
    m_keptModels.Trim(0);
    for (HGrModel model : m_frameModels)
        m_keptModels.Add(model);
    // Empties the list without closing anything, because m_keptModels now owns these handles.
    m_frameModels.Trim(0);
    ModelAnimate(m_model, advance, &m_frameModels, 0);
    const uint32_t kept = m_keptModels.Count();
    for (uint32_t i = 0; i < m_frameModels.Count(); ++i) {
        HGrModel& model = m_frameModels[i];
        HGrModel own = nullptr;
        for (uint32_t k = 0; k < kept && !own; ++k) {
            // With 4 kept handles and i = 2 the places tried are 2, 3, 0, 1. With none kept the
            // loop doesn't run, so there is no remainder by zero.
            HGrModel& old = m_keptModels[(i + k) % kept];  // the same place first
            if (old && HandleSameObject(HandleFrom(old), HandleFrom(model))) {
                own = old;
                // Clearing the entry marks the handle as taken: it can't serve a second model, and
                // the loop below closes only those left over.
                old = nullptr;
            }
        }
        model = own ? own : HandleAs<HGrModel>(HandleDuplicate(HandleFrom(model)));
    }
    for (HGrModel old : m_keptModels)
        if (old)
            HandleClose(HandleFrom(old));
    m_keptModels.Trim(0);
    // The caller gets the same handles without duplicates of its own, so they are good only until
    // this object next closes or replaces them.
    if (out)
        GetModels(out);
}

void CUiChModel::GetModels(TArray<HGrModel>* out) const {
    ASSERT_TEXT(out, "models");
    for (HGrModel model : m_frameModels)
        out->Add(model);
}

// Gives the body's height at the lowest and the highest scale setting, and through height the one
// at the present scale. All are 0 until the model file is loaded and an Update has collected
// models.
void CUiChModel::GetHeightExtent(float out[2], float* height) {
    out[0] = out[1] = 0;
    if (height)
        *height = 0;
    if (!m_composite || !m_model || !ModelIsFileLoaded(m_model) || !m_frameModels.Count())
        return;
    // Packing all ones yields the bits of the scale slot; clearing them leaves room for the two
    // trial values.
    const uint32_t plain =
        m_appearance & ~CharCliAppearancePack(CHMODEL_APPEARANCE_SCALE, 0xffffffff);
    float low = 1.0f;
    float high = 1.0f;
    CompositeUpdateAppearance(
        m_composite,
        plain | CharCliAppearancePack(CHMODEL_APPEARANCE_SCALE, uint32_t(CHMODEL_SCALE_LOW)), &low);
    CompositeUpdateAppearance(
        m_composite,
        plain | CharCliAppearancePack(CHMODEL_APPEARANCE_SCALE, uint32_t(CHMODEL_SCALE_HIGH)),
        &high);
    // The two calls above really change the composite, so the true appearance must be put back or
    // the character would stay at its largest scale.
    CompositeUpdateAppearance(m_composite, m_appearance, nullptr);
    // The body's extent from top to bottom at its scale now (z grows down).
    float radius = 0;
    float upper = 0;
    float lower = 0;
    ModelGetBounds(m_model, 0, &radius, &upper, &lower);
    const float scale = ModelGetInstanceScale(m_model);
    const float h = (upper > lower ? upper - lower : lower - upper) * scale;
    if (height)
        *height = h;
    // Takes the present scale out again before the trial scales are applied. A raw extent of 60 at
    // scale 1.5 gives h = 90 and r = 60; trial scales 0.8 and 1.2 then give 48 and 72.
    const float r = scale > 0 ? h / scale : h;
    out[0] = low * r;
    out[1] = high * r;
}

float CUiChModel::GetScale() const {
    return m_model ? ModelGetInstanceScale(m_model) : 1.0f;
}

void CUiChModel::AddItem(uint32_t compositeId, uint32_t dye, uint32_t material) {
    if (!compositeId) {
        LogMsg(LOG_ERROR, "Character preview: an item of composite id 0 ignored");
        return;
    }
    m_items.Add(compositeId);
    if (m_composite)
        CompositeSetComponentItem(m_composite, compositeId, dye, material);
}

void CUiChModel::ClearItems() {
    m_items.Trim(0);
    if (m_composite)
        CompositeClearComponentItems(m_composite);
}

void CUiChModel::SetEquipment(uint32_t item, uint32_t slot) {
    if (slot >= ITEM_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "Character preview: equip slot %u is out of range; item %u ignored", slot,
               item);
        return;
    }
    // Stored before the composite is tested, so the choice is remembered without one.
    // CharModelApplyItem is given the whole array and the slot, so the new item must already be in
    // it.
    m_equipment[slot] = item;
    if (!m_composite)
        return;
    ASSERT_TEXT(m_model, "m_model");
    CharModelApplyItem(m_composite, m_model, m_equipment, nullptr, slot, 0);
}

// The old items go first, so the character ends up without any when no outfit can be found.
void CUiChModel::DressStarter(uint32_t chapter, uint32_t dye) {
    ClearItems();
    if (!m_composite)
        return;
    bool known = false;
    for (uint32_t listed : CHMODEL_DYES)
        known = known || listed == dye;
    // A dye outside the list, such as 1, is replaced by a random one from it. The draw is made
    // once, so all pieces share the colour.
    const uint32_t chosen = known ? dye : CHMODEL_DYES[RandomGetUnsigned() % CHMODEL_STARTER_DYES];
    const uint32_t profession =
        CharCliAppearanceUnpack(CHMODEL_APPEARANCE_PROFESSION, m_appearance);
    if (!chapter || chapter > MISSION_CHAPTER_COUNT || profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR,
               "Character preview: no starter outfit for chapter %u and profession %u; none worn",
               chapter, profession);
        return;
    }
    for (uint32_t type = 0; type < CHMODEL_STARTER_TYPES; ++type) {
        uint32_t material = 0;
        const uint32_t id = ConstItemGetStarter(chapter, profession, type, &material);
        // An id of 0 means no piece of this type; skipping it here avoids the error AddItem would
        // log.
        if (id)
            AddItem(id, chosen, material);
    }
}

// Holds one linked model at a time, and needs a main model to attach it to; without one the call
// does nothing.
void CUiChModel::Link(uint32_t fileId) {
    ASSERT_TEXT(!m_linked, "!m_linked");
    if (!m_model)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    m_linked = ModelCreate(path, m_position, 0, nullptr);
    if (!m_linked)
        return;
    if (ModelIsFileLoaded(m_linked))
        ModelLinkTo(m_model, ModelDefaultAttachKey(m_linked), m_linked, 0);
    else
        ChModelClose(&m_linked);
}

void CUiChModel::SetHighlight(bool on) {
    m_highlight = on;
    UpdateHighlight();
}

// Applies the stored choice to the model that exists now. Without a model the choice just stays in
// m_highlight.
void CUiChModel::UpdateHighlight() {
    if (!m_model)
        return;
    if (m_highlight)
        ModelEffectOn(m_model, CHMODEL_HIGHLIGHT_EFFECT);
    else
        ModelEffectOff(m_model, CHMODEL_HIGHLIGHT_EFFECT);
}
