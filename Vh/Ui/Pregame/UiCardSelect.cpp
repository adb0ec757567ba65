// The card carousel (see UiCardSelect.h).
#include "Vh/Ui/Pregame/UiCardSelect.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Pregame/UiCardSelectCard.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiLanguage.h"

#include <cmath>
#include <cstring>

namespace {

// Shows a row of cards on a curved path in 3-D and lets the user pick one by mouse, keys or
// gamepad. ParamOf turns a card's index and the shared scroll value into a path parameter t, and
// PathAt turns t into a position; placing, visibility and projection all build on these two.
// Messages change the cards and the selection, OnFramePrepare advances fades and scroll, places
// the cards and settles hovering, and OnFrameRender3d draws what it marked visible. The parent
// hears of picks and hovering through notifications, and may change the control while handling
// them.
constexpr float CAROUSEL_PI = 3.14159265f;
constexpr uint32_t CAROUSEL_CARDS_GROWTH = 64;
constexpr uint32_t CAROUSEL_FADES_GROWTH = 16;
constexpr float CAROUSEL_INNER_SCALE = 0.875f;
constexpr float CAROUSEL_SCROLL_TIME = 0.5f;
constexpr float CAROUSEL_FADE_TIME = 0.2f;
constexpr float CAROUSEL_FADE_STAGGER = 0.5f;
constexpr float CAROUSEL_SETTLED = 0.001f;
constexpr float CAROUSEL_EDGE = 0.75f;
constexpr float CAROUSEL_WHEEL_STEP = -0.013333334f;
constexpr float CAROUSEL_EYE_Z = -1.3032253f;
constexpr float CAROUSEL_DEPTH_SCALE = 100.0f;
constexpr float CAROUSEL_WIDE_FOV = 1.3089970f;  // 75 degrees
constexpr float CAROUSEL_FOV_FACTOR = 0.3836635f;
constexpr uint32_t CAROUSEL_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr uint32_t CAROUSEL_GAMEPAD_FLAGS = 184;
constexpr float CAROUSEL_GAMEPAD_MARGIN = -40.0f;
constexpr uint32_t CAROUSEL_MOUSE_DRAG = 0x2;

void CarouselPlay(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

// Owns its cards: AddCard allocates them and Clear, also run by the destructor, deletes them.
// m_cards and m_fadeIn are parallel arrays and must grow and empty together. m_selected is -1 when
// no card is selected.
class CUiCardSelect : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    ~CUiCardSelect() override {
        Clear();
    }

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameGamepadNavigate(uintptr_t p1, uintptr_t p2) override;
    void OnFrameKeyDown(uintptr_t p1) override;
    void OnFrameLanguage(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseMove(uintptr_t p1) override;
    void OnFrameMouseMoveRaw(uintptr_t p1) override;
    void OnFramePrepare(uintptr_t p1) override;
    void OnFrameRender3d(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameTextDecoded(uintptr_t p1) override;

    // Control messages.
    void AddCard(const CardSelectAddCard& add);
    void Clear();
    void EnableCard(uint32_t index, bool enable);
    // Asks only whether the card's place lies on the path, not whether it has faded in. No card is
    // read, so an index past the end is harmless here.
    bool IsVisible(uint32_t index) const {
        const float t = ParamOf(index);
        return t >= 0 && t <= 1;
    }
    void ResetFade();
    void SetSelected(int32_t index) {
        // An index out of range clears the selection. Unlike Select, this plays no sound and does
        // not notify the parent.
        m_selected = index >= 0 && uint32_t(index) < m_cards.Count() ? index : -1;
        ScrollIntoView();
    }
    void SetMaterial(const CardSelectSetMaterial& msg) {
        ASSERT_TEXT(msg.index < m_cards.Count(), "msg.index < m_cards.Count()");
        m_cards[msg.index]->SetMaterial(msg.material);
    }
    void SetText(const CardSelectSetText& msg);
    void GamepadMove(const FrameMsgGamepadFlick& flick, uint32_t* handled);

    float ParamOf(uint32_t index) const {
        const float n = float(m_cards.Count()), v = float(m_params.visibleCards);
        // Neighbours lie 1 / (v - 1) apart and the row is centred on 0.5, which is why
        // visibleCards must be at least 2. With 9 cards, 5 visible and no scroll, card 0 is at
        // -0.5, card 2 at 0, card 4 at 0.5 and card 6 at 1.
        return 0.5f - 0.5f * (n - 1) / (v - 1) + float(index) / (v - 1) + m_scroll.current;
    }
    void PathAt(float t, Coord3f* point, Coord3f* tangent) const;
    void State(uint32_t index, CardSelectCardState* out) const;
    bool Project(uint32_t index, float out[2]);

    const CardSelectCard* Card(uint32_t index) const {
        return m_cards[index];
    }
    uint32_t CardCount() const {
        return m_cards.Count();
    }
    float Scroll() const {
        return m_scroll.current;
    }

    int32_t m_selected = -1;

private:
    void Layout(float w, float h);
    void PushCamera() const;
    static void PopCamera();
    void BuildRay(const float at[2]);
    void Select(uint32_t index, uint32_t activate);
    void ScrollIntoView();
    void LayoutTexts();
    CardSelectTextFrame TextFrame() const {
        return {m_frameId,
                {m_textScale[0], m_textScale[1]},
                TextGetLanguage() == UI_LANGUAGE_RESTRICTED};
    }
    bool HasMouse() const {
        return m_frameId && FrameHasMouseFocus(m_frameId);
    }

    float m_inner[4] = {};
    float m_outer[4] = {};
    TArray<CardSelectCard*> m_cards{CAROUSEL_CARDS_GROWTH};
    float m_viewSize[2] = {0, 0};
    // One fade per card, at the same index as in m_cards.
    TArray<CSmoothDamp> m_fadeIn{CAROUSEL_FADES_GROWTH};
    float m_fov = CAROUSEL_WIDE_FOV;
    float m_mousePos[2] = {0, 0};
    bool m_dragSelect = false;
    CardSelectParams m_params{1, 1, 0, 1, 1, 2};
    TArray<HGrModel> m_drawList{CAROUSEL_CARDS_GROWTH};
    // current is added to every card's t, so a positive scroll moves the row towards the path's
    // end. target is where the spring is heading.
    CSmoothDamp m_scroll{CAROUSEL_SCROLL_TIME, 0, 0, 0};
    // Counts the first two prepares up to 2; m_age stands still until then.
    uint32_t m_startState = 0;
    float m_textScale[2] = {0, 0};
    // Card size per text unit on each axis, the inverse of m_textScale.
    Coord3f m_textAxis = {1, 1, 1};
    float m_age = 0;
    float m_curveWidth = 2;
    float m_depthGain = 0;  // g of the path: its bulge
    float m_halfSpan = 1;   // f of the path: half its width
    Coord3f m_rayOrigin = {0, 0, 0};
    Coord3f m_rayDir = {0, 0, 1};
};

bool CUiCardSelect::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    // Handled ahead of the instance check because it concerns the class, and hdr->param need not
    // hold an instance yet.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_VIEWPORT;
        *result = 0;
        return true;
    }
    // Relies on the control's message ids forming one unbroken range between these two.
    const bool control =
        hdr->msgId >= CARDSELECT_MSG_ADD_CARD && hdr->msgId <= CARDSELECT_MSG_GET_LABEL_PART;
    if (!control && hdr->msgId != FRAME_MSG_GAMEPAD_FLICK)
        return false;
    // Without an instance there is nothing to act on, so the message is reported as not handled.
    if (!*hdr->param)
        return false;
    auto* self = Ptr<CUiCardSelect>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_FLICK:
            if (p1)
                self->GamepadMove(*reinterpret_cast<const FrameMsgGamepadFlick*>(p1),
                                  reinterpret_cast<uint32_t*>(p2));
            return false;  // the framework's own handling goes on
        case CARDSELECT_MSG_ADD_CARD:
            ASSERT_TEXT(p1, "msg");
            self->AddCard(*reinterpret_cast<const CardSelectAddCard*>(p1));
            break;
        case CARDSELECT_MSG_CLEAR:
            self->Clear();
            break;
        case CARDSELECT_MSG_DISABLE_CARD:
        case CARDSELECT_MSG_ENABLE_CARD:
            self->EnableCard(uint32_t(p1), hdr->msgId == CARDSELECT_MSG_ENABLE_CARD);
            break;
        case CARDSELECT_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "out");
            *reinterpret_cast<int32_t*>(p2) = self->m_selected;
            break;
        case CARDSELECT_MSG_IS_CARD_VISIBLE:
            ASSERT_TEXT(p2, "out");
            *reinterpret_cast<uint32_t*>(p2) = self->IsVisible(uint32_t(p1)) ? 1 : 0;
            break;
        case CARDSELECT_MSG_RESET_FADE:
            self->ResetFade();
            break;
        case CARDSELECT_MSG_SET_SELECTED:
            self->SetSelected(FrameParamIndex(p1));
            break;
        // An index out of range or a null output still counts as handled, but the result stays 0,
        // which the wrapper function returns as false.
        case CARDSELECT_MSG_GET_CARD_STATE:
            if (!p2 || p1 >= self->CardCount())
                return true;
            self->State(uint32_t(p1), reinterpret_cast<CardSelectCardState*>(p2));
            *result = 1;
            break;
        case CARDSELECT_MSG_GET_SCROLL:
            if (p2)
                *reinterpret_cast<float*>(p2) = self->Scroll();
            break;
        case CARDSELECT_MSG_PROJECT_CARD:
            *result = p2 && self->Project(uint32_t(p1), reinterpret_cast<float*>(p2)) ? 1 : 0;
            break;
        case CARDSELECT_MSG_GET_LABEL_PART:
            if (p2 && p1 < self->CardCount()) {
                auto* part = reinterpret_cast<CardSelectLabelPart*>(p2);
                *result =
                    self->Card(uint32_t(p1))->LabelPartCentre(part->part, part->centre) ? 1 : 0;
            }
            break;
        case CARDSELECT_MSG_SET_CARD_MATERIAL:
            ASSERT_TEXT(p1, "msg");
            self->SetMaterial(*reinterpret_cast<const CardSelectSetMaterial*>(p1));
            break;
        // Takes any id of the control range that has no case above, and reads p1 as a text record.
        default:
            ASSERT_TEXT(p1, "msg");
            self->SetText(*reinterpret_cast<const CardSelectSetText*>(p1));
            break;
    }
    return true;
}

// p1 points to a word that in turn holds the address of the parameters, hence the double step.
void CUiCardSelect::OnFrameCreate(uintptr_t p1) {
    const auto* param =
        p1 ? reinterpret_cast<const CardSelectParams*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(param, "createParam");
    m_params = *param;
    ASSERT_TEXT(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
    const float w = m_params.cardWidth, h = m_params.cardHeight;
    m_outer[0] = -w / 2;
    m_outer[1] = -h / 2;
    m_outer[2] = w / 2;
    m_outer[3] = h / 2;
    // Both rectangles are centred on the origin: a card 1 wide has its outer edges at -0.5 and 0.5
    // and its inner ones at -0.4375 and 0.4375.
    for (uint32_t i = 0; i < 4; ++i)
        m_inner[i] = m_outer[i] * CAROUSEL_INNER_SCALE;
    // A stand-by size of 1 by 1 gives the path and camera usable values until the first layout
    // message. It needs m_params and m_inner, so it comes after them.
    Layout(1, 1);
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    for (uint32_t key = CARDSELECT_KEY_FIRST; key <= CARDSELECT_KEY_LAST; ++key)
        FrameRegisterKey(m_frameId, key, CAROUSEL_KEY_FLAGS);
    FrameSetGamepadFlags(m_frameId, CAROUSEL_GAMEPAD_FLAGS, 0);
    FrameSetGamepadSnapMargin(m_frameId, CAROUSEL_GAMEPAD_MARGIN);
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_SCROLL_X, 0);
}

void CUiCardSelect::PathAt(float t, Coord3f* point, Coord3f* tangent) const {
    // Half an ellipse: t = 0 is the left end at depthEnds, t = 0.5 the middle with the full bulge,
    // t = 1 the right end. The tangent leaves out the factor pi and is not of unit length.
    const float phi = CAROUSEL_PI * t;
    *point = {-m_halfSpan * std::cos(phi), 0, m_params.depthEnds + m_depthGain * std::sin(phi)};
    *tangent = {m_halfSpan * std::sin(phi), 0, m_depthGain * std::cos(phi)};
}

// Each call needs a matching PopCamera. Projecting, building the pointer's ray and attaching the
// frustum all have to happen between the two.
void CUiCardSelect::PushCamera() const {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, CAROUSEL_EYE_Z}, Coord3f{0, 0, 0},
                      Coord3f{0, 1, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    const float aspect =
        m_viewSize[0] > 0 && m_viewSize[1] > 0 ? m_viewSize[0] / m_viewSize[1] : 1.0f;
    // m_fov is the horizontal angle; the vertical extent follows from the aspect ratio.
    const float x = CAROUSEL_DEPTH_SCALE * std::tan(m_fov / 2), y = x / aspect;
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-x, -y, x, y}, CAROUSEL_DEPTH_SCALE);
}

void CUiCardSelect::PopCamera() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void CUiCardSelect::BuildRay(const float at[2]) {
    // Must be the same eye point that PushCamera uses, or the ray would miss the cards as drawn.
    // The position passed in runs from -1 to 1 on both axes.
    m_rayOrigin = {0, 0, CAROUSEL_EYE_Z};
    GrTransformUnprojectDirection(&m_rayDir, at[0], at[1]);
}

void CUiCardSelect::Layout(float w, float h) {
    m_viewSize[0] = w;
    m_viewSize[1] = h;
    const float a = h > 0 ? w / h : 1.0f;
    // The view at depth 0 is to be at least 1.2 card heights tall. If a width of 2 already gives
    // that, the fixed angle is used.
    const float b = 1.2f * m_params.cardHeight;
    if (2 / a > b) {
        m_curveWidth = 2;
        m_fov = CAROUSEL_WIDE_FOV;
    } else {
        // Otherwise the width grows to keep the height at b. For a window of 1600 by 800 and a
        // card height of 1, a * b is 2.4 and the angle about 85 degrees. At a * b = 2 the formula
        // gives 75 degrees, so the two branches join without a jump.
        m_curveWidth = a * b;
        m_fov = 2 * std::atan(CAROUSEL_FOV_FACTOR * a * b);
    }
    // Puts the path's ends half a card beyond the edges of the view at depth 0.
    m_halfSpan = 0.5f * m_params.cardWidth + 0.5f * m_curveWidth;
    // Scaling the bulge with the span keeps the curve's proportions at any window width.
    m_depthGain = (m_params.depthMiddle - m_params.depthEnds) * m_halfSpan;

    // The camera reads m_viewSize and m_fov, so both must be final by now.
    PushCamera();
    const float z = m_params.depthMiddle;
    float p0[2], p1[2], p2[2];
    GrTransformProjectPoint(p0, Coord3f{m_inner[0], m_inner[1], z});
    GrTransformProjectPoint(p1, Coord3f{m_inner[2], m_inner[1], z});
    GrTransformProjectPoint(p2, Coord3f{m_inner[0], m_inner[3], z});
    PopCamera();
    const float unit = m_params.textUnit > 0 ? m_params.textUnit : 1.0f;
    // Projected coordinates span 2 across the window, hence the half: corners at -0.25 and 0.25 in
    // a window 800 wide are 200 pixels apart, and a textUnit of 2 makes the scale 100.
    m_textScale[0] = std::fabs((p1[0] - p0[0]) * 0.5f * w / unit);
    m_textScale[1] = std::fabs((p2[1] - p0[1]) * 0.5f * h / unit);
    m_textAxis = {m_textScale[0] > 0 ? (m_inner[2] - m_inner[0]) / m_textScale[0] : 0,
                  m_textScale[1] > 0 ? (m_inner[3] - m_inner[1]) / m_textScale[1] : 0, 1};
}

void CUiCardSelect::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    // Has to precede LayoutTexts, which hands the new m_textScale to the cards.
    Layout(layout->clientWidth, layout->clientHeight);
    LayoutTexts();
}

void CUiCardSelect::LayoutTexts() {
    // Written as a negated comparison so that a NaN size is turned away as well as zero.
    if (!(m_viewSize[0] > 0) || !(m_viewSize[1] > 0))
        return;
    for (CardSelectCard* card : m_cards)
        if (card->HasDecoded())
            card->LayoutText(TextFrame());
}

void CUiCardSelect::AddCard(const CardSelectAddCard& add) {
    // The card's shape comes from m_inner, which OnFrameCreate fills. Its index is its place in
    // the order of adding.
    CardSelectCard* card = new CardSelectCard(add.material, m_inner, add.uv);
    if (add.enabled & 1)
        card->flags |= CARDSELECT_CARD_ENABLED;
    m_cards.Add(card);
    // Starts at 0 and heads for 1; OnFramePrepare begins to advance it once the card's delay has
    // passed.
    m_fadeIn.Add(CSmoothDamp{CAROUSEL_FADE_TIME, 0, 1, 0});
}

void CUiCardSelect::Clear() {
    for (CardSelectCard* card : m_cards)
        delete card;
    // The scroll is left alone here. With no cards, the next OnFramePrepare sets it back to 0.
    m_cards.SetCount(0);
    m_fadeIn.SetCount(0);
    m_selected = -1;
}

void CUiCardSelect::EnableCard(uint32_t index, bool enable) {
    ASSERT_TEXT(index < m_cards.Count(), "index < m_cards.Count()");
    CardSelectCard* card = m_cards[index];
    if (enable)
        card->flags |= CARDSELECT_CARD_ENABLED;
    else
        card->flags &= ~CARDSELECT_CARD_ENABLED;
    if (card->HasDecoded() && m_viewSize[0] > 0 && m_viewSize[1] > 0)
        card->LayoutText(TextFrame());
    // Only disabling the selected card has to move the selection.
    if (enable || m_selected != int32_t(index))
        return;
    // The selection moves on to the next enabled card, wrapping.
    const uint32_t n = m_cards.Count();
    // With 5 cards and index 4 the search visits 0, 1, 2 and 3. If none is enabled the selection
    // stays where it is.
    for (uint32_t step = 1; step < n; ++step) {
        const uint32_t next = (index + step) % n;
        if (m_cards[next]->flags & CARDSELECT_CARD_ENABLED) {
            Select(next, 0);
            return;
        }
    }
}

void CUiCardSelect::ResetFade() {
    ASSERT_TEXT(m_fadeIn.Count() == m_cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
    m_age = 0;
    // Restarts the two-prepare wait as well, and clearing the sound flag below lets each card's
    // fade be heard again.
    m_startState = 0;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        m_fadeIn[i].current = 0;
        m_fadeIn[i].velocity = 0;
        m_fadeIn[i].target = 1;
        m_cards[i]->flags &= ~CARDSELECT_CARD_FADE_SOUND;
    }
}

void CUiCardSelect::SetText(const CardSelectSetText& msg) {
    ASSERT_TEXT(msg.index < m_cards.Count(), "msg.index < m_cards.Count()");
    CardSelectCard* card = m_cards[msg.index];
    card->SetCodedText(msg.coded, msg.flags & CARDSELECT_TEXT_VERTICAL);
    // The card's index travels as the tag, and OnFrameTextDecoded uses it to find the card when
    // the text arrives.
    if (card->HasCoded())
        FrameDecodeText(m_frameId, card->Coded(), msg.index);
}

void CUiCardSelect::OnFrameLanguage(uintptr_t) {
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        CardSelectCard* card = m_cards[i];
        if (!card->HasCoded())
            continue;
        // Decoded text is appended, so the old language's text has to go before decoding starts
        // again.
        card->ForgetDecoded();
        FrameDecodeText(m_frameId, card->Coded(), i);
    }
}

void CUiCardSelect::OnFrameTextDecoded(uintptr_t p1) {
    const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
    // The tag is checked against the present count because cards may have been cleared since the
    // decoding was requested.
    if (!decoded || decoded->tag >= m_cards.Count())
        return;
    CardSelectCard* card = m_cards[uint32_t(decoded->tag)];
    card->AppendDecoded(decoded->text);
    if (m_viewSize[0] > 0 && m_viewSize[1] > 0)
        card->LayoutText(TextFrame());
}

void CUiCardSelect::Select(uint32_t index, uint32_t activate) {
    CarouselPlay(CARDSELECT_SOUND_SELECT);
    m_selected = int32_t(index);
    CardSelectPick pick{activate, index};
    FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&pick), 0);
    // Read after the notification from the same record the parent was given, so a value the parent
    // writes there counts. Activation ends here, without changing the selected flags or scrolling.
    if (pick.activate)
        return;
    for (CardSelectCard* card : m_cards)
        card->flags &= ~CARDSELECT_CARD_SELECTED;
    // Checked again because the parent's handler may have cleared the cards or changed the
    // selection.
    if (m_selected >= 0 && uint32_t(m_selected) < m_cards.Count())
        m_cards[uint32_t(m_selected)]->flags |= CARDSELECT_CARD_SELECTED;
    ScrollIntoView();
}

void CUiCardSelect::ScrollIntoView() {
    if (m_selected < 0 || m_cards.Count() == 0 || uint32_t(m_selected) >= m_cards.Count())
        return;
    uint32_t first = 0;
    // May end at the card count if nothing is on the path. That is harmless, since ParamOf reads
    // no card.
    while (first < m_cards.Count() && !IsVisible(first))
        ++first;
    // Only a card near an end causes scrolling. With 9 cards, 5 visible and no scroll, first is 2;
    // card 6 at t = 1 takes card 4's place at 0.5, so the target becomes -0.5. Card 2 at t = 0
    // takes card 3's place, giving a target of 0.25.
    const float t = ParamOf(uint32_t(m_selected));
    int64_t reference;
    if (t > 0.9f)
        reference = int64_t(first) + int64_t(m_params.visibleCards) - 3;
    else if (t < 0.1f)
        reference = int64_t(first) + 1;
    else
        return;
    // Both parameters contain the current scroll, so their difference is a pure distance along the
    // row. OnFramePrepare later clamps the target.
    m_scroll.target = m_scroll.current - (t - ParamOf(uint32_t(reference)));
}

void CUiCardSelect::OnFrameKeyDown(uintptr_t p1) {
    const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
    if (!key || key->key < CARDSELECT_KEY_FIRST || key->key > CARDSELECT_KEY_LAST)
        return;
    const uint32_t n = m_cards.Count();
    if (!n)
        return;
    // The first two keys of the range step back, the remaining ones forward.
    const bool next = key->key >= CARDSELECT_KEY_FIRST + 2;
    // Without a selection the start is chosen so that the first step lands on card 0 going
    // forward, or on the last card going back.
    uint32_t at = m_selected >= 0 && uint32_t(m_selected) < n ? uint32_t(m_selected)
                  : next                                      ? n - 1
                                                              : 0;
    // n steps come round to the starting card itself, so if it is the only enabled one it is
    // selected again.
    for (uint32_t step = 0; step < n; ++step) {
        if (next)
            at = at + 1 == n ? 0 : at + 1;
        else
            at = at == 0 ? n - 1 : at - 1;
        if (m_cards[at]->flags & CARDSELECT_CARD_ENABLED) {
            Select(at, 0);
            return;
        }
    }
}

void CUiCardSelect::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || !(m_viewSize[0] > 0) || !(m_viewSize[1] > 0))
        return;
    // Pixels to the range -1 to 1: x = 600 in a window 800 wide gives 0.5.
    const float at[2] = {2 * mouse->x / m_viewSize[0] - 1, 2 * mouse->y / m_viewSize[1] - 1};
    PushCamera();
    BuildRay(at);
    // The ray is kept in members, so the camera can be popped before Select calls out to the
    // parent.
    PopCamera();
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        if (!IsVisible(i) || !m_cards[i]->HitTest(m_rayOrigin, m_rayDir))
            continue;
        if (m_cards[i]->flags & CARDSELECT_CARD_ENABLED)
            Select(i, (mouse->flags & (FRAME_MOUSE_DOUBLE | CAROUSEL_MOUSE_DRAG)) ? 1 : 0);
        else
            FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_DISABLED_CLICK, i, 0);
        // The lowest index that is hit takes the click; cards behind it get nothing.
        return;
    }
}

void CUiCardSelect::OnFrameMouseMove(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || !(m_viewSize[0] > 0) || !(m_viewSize[1] > 0))
        return;
    // Only recorded here. The hit tests wait for OnFramePrepare, when the cards have been moved to
    // their places for the frame.
    m_mousePos[0] = 2 * mouse->x / m_viewSize[0] - 1;
    m_mousePos[1] = 2 * mouse->y / m_viewSize[1] - 1;
    m_dragSelect = (mouse->flags & CAROUSEL_MOUSE_DRAG) != 0;
}

void CUiCardSelect::OnFrameMouseMoveRaw(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Ignored while the spring is still under way, so that the two movements do not add up.
    if (!mouse || !HasMouse() || std::fabs(m_scroll.current - m_scroll.target) >= CAROUSEL_SETTLED)
        return;
    float delta = 0;
    // The button field carries the bits of a float in this message; memcpy reads them without
    // breaking the aliasing rules.
    std::memcpy(&delta, &mouse->button, sizeof(delta));
    if (!std::isfinite(delta))
        return;
    // Dividing by the number of visible cards makes a fuller row move less: a delta of 120 with 5
    // visible gives -0.32.
    const float step = delta * (CAROUSEL_WHEEL_STEP / float(m_params.visibleCards));
    // Moving current and target together leaves the spring no distance to cover, so the scroll
    // takes effect at once and the next message is not blocked.
    m_scroll.current += step;
    m_scroll.target += step;
}

void CUiCardSelect::OnFramePrepare(uintptr_t p1) {
    float dt = p1 ? *reinterpret_cast<const float*>(p1) : 0.0f;
    // A NaN or negative time would spoil the springs for good, so it counts as no time passed.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    const uint32_t n = m_cards.Count();
    const float v = float(m_params.visibleCards);

    // 1-2: the start, then the cards fade in one after another.
    if (m_startState < 2)
        ++m_startState;
    else
        m_age += dt;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the starts over half a second: with 6 cards they come 0.1 seconds apart.
        const float delay = n > 1 ? CAROUSEL_FADE_STAGGER * float(i) / float(n - 1) : 0.0f;
        // A lone card may start as soon as the start state reaches 2, without waiting for m_age to
        // grow.
        if (!(m_age - delay > 0) && !(n == 1 && m_startState == 2))
            continue;
        m_fadeIn[i].Update(dt);
        // The flag limits the sound to once per fade; ResetFade clears it.
        if (!(m_cards[i]->flags & CARDSELECT_CARD_FADE_SOUND)) {
            m_cards[i]->flags |= CARDSELECT_CARD_FADE_SOUND;
            CarouselPlay(CARDSELECT_SOUND_FADE_IN);
        }
    }

    // 3-5: the pointer's ray, the scroll spring, edge scrolling, limits.
    PushCamera();
    BuildRay(m_mousePos);
    m_scroll.Update(dt);
    const bool mouse = HasMouse();
    if (mouse && std::fabs(m_scroll.current - m_scroll.target) < CAROUSEL_SETTLED) {
        const float x = m_mousePos[0];
        float step = 0;
        if (x < -CAROUSEL_EDGE) {
            // k grows from 0 at the edge zone's border to 1 at the window's edge, and squaring it
            // makes the scrolling start gently. At x = -1 with 4 visible cards and dt = 0.01 the
            // step is 0.02.
            const float k = 4 * (-CAROUSEL_EDGE - x);
            step = k * k * (8 / v) * dt;
        } else if (x > CAROUSEL_EDGE) {
            const float k = 4 * (x - CAROUSEL_EDGE);
            step = -k * k * (8 / v) * dt;
        }
        m_scroll.current += step;
        m_scroll.target += step;
    }
    // With 9 cards and 5 visible the limit is 0.875, at which card 0 stands at t = 0.375. With 3
    // cards and 8 visible it is negative, and the row stays centred.
    const float limit = (0.5f * float(n > 0 ? n - 1 : 0) - (0.5f * v - 2)) / (v - 1);
    if (limit >= 0 && v - 2 < float(n)) {
        m_scroll.current = std::fmin(std::fmax(m_scroll.current, -limit), limit);
        m_scroll.target = std::fmin(std::fmax(m_scroll.target, -limit), limit);
    } else {
        m_scroll.current = m_scroll.target = 0;
        m_scroll.velocity = 0;
    }

    // 6-7: place the cards on the path, then hover.
    for (uint32_t i = 0; i < n; ++i) {
        CardSelectCard* card = m_cards[i];
        const float t = ParamOf(i);
        // Cards off the path are not placed, and their scale and glint stand still until they
        // return.
        if (!(t >= 0 && t <= 1)) {
            card->flags &= ~CARDSELECT_CARD_VISIBLE;
            continue;
        }
        const float fade = m_fadeIn[i].current;
        if (fade > 0)
            card->flags |= CARDSELECT_CARD_VISIBLE;
        else
            card->flags &= ~CARDSELECT_CARD_VISIBLE;
        // Being selected outranks being hovered.
        card->scale.target = (card->flags & CARDSELECT_CARD_SELECTED)  ? 1.2f
                             : (card->flags & CARDSELECT_CARD_HOVERED) ? 1.1f
                                                                       : 1.0f;
        card->scale.Update(dt);
        card->AdvanceGlint(dt);
        Coord3f point, tangent;
        PathAt(t, &point, &tangent);
        card->Place(point, tangent, fade, m_textAxis);
    }
    // A separate loop, because the hit tests need the cards in their new places. The count is read
    // again on each turn since a notification below may clear the cards.
    for (uint32_t i = 0; i < n && i < m_cards.Count(); ++i) {
        CardSelectCard* card = m_cards[i];
        const bool hit = mouse && IsVisible(i) && card->HitTest(m_rayOrigin, m_rayDir);
        // The selected card counts as hovered even with the pointer elsewhere.
        const bool hovered = hit || m_selected == int32_t(i);
        // Only a change is reported, not the state in each frame.
        if (hovered == ((card->flags & CARDSELECT_CARD_HOVERED) != 0))
            continue;
        if (hovered)
            card->flags |= CARDSELECT_CARD_HOVERED;
        else
            card->flags &= ~CARDSELECT_CARD_HOVERED;
        // Carries the pointer's real hit, so it is 0 both when hovering ends and when the
        // selection alone lit the card.
        CardSelectHover hover{hit ? 1u : 0u, i};
        FrameNotifyParent(m_frameId, CARDSELECT_NOTIFY_HOVER, reinterpret_cast<uintptr_t>(&hover),
                          0);
        if (m_startState == 2 && m_age > 0)
            CarouselPlay(CARDSELECT_SOUND_HOVER);
        // The index is checked once more because the notification above may have emptied the list.
        if (m_dragSelect && hit && m_selected != int32_t(i) && i < m_cards.Count())
            Select(i, 0);
    }
    PopCamera();
}

void CUiCardSelect::OnFrameRender3d(uintptr_t) {
    m_drawList.SetCount(0);
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        const CardSelectCard* card = m_cards[i];
        // Uses the flag set by OnFramePrepare, so a card that has not begun to fade in is left
        // out.
        if (card->flags & CARDSELECT_CARD_VISIBLE)
            card->Collect(&m_drawList, m_selected == int32_t(i));
    }
    PushCamera();
    // The frustum is taken from the pushed camera, so this cannot move in front of PushCamera.
    if (m_drawList.Count())
        GrModelArraySetFrustum(m_drawList.Count(), m_drawList.Ptr());
    const uint32_t black = 0;
    // Clears the depth only: the cards are drawn over the existing picture and depth written
    // earlier cannot hide them.
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, black);
    if (m_drawList.Count())
        GrDeviceRenderModels(nullptr, m_drawList.Count(), m_drawList.Ptr(), 0);
    PopCamera();
}

void CUiCardSelect::OnFrameGamepadNavigate(uintptr_t p1, uintptr_t p2) {
    const auto* point = reinterpret_cast<const float*>(p1);
    auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
    if (!point || !target || !(m_viewSize[0] > 0) || !(m_viewSize[1] > 0))
        return;
    const float x = 2 * point[0] / m_viewSize[0] - 1;
    float best = 0;
    bool found = false;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        const float t = ParamOf(i);
        float at[2];
        // Cards close to the ends are no targets, being partly out of view. The enabled flag is
        // not considered, so a disabled card can be reached.
        if (t < 0.1f || t > 0.9f || !Project(i, at))
            continue;
        // Only the horizontal distance counts. The target is left untouched if no card qualifies.
        if (!found || std::fabs(at[0] - x) < std::fabs(best - x)) {
            best = at[0];
            found = true;
            target->x = (at[0] + 1) * 0.5f * m_viewSize[0];
            target->y = (at[1] + 1) * 0.5f * m_viewSize[1];
        }
    }
}

void CUiCardSelect::GamepadMove(const FrameMsgGamepadFlick& flick, uint32_t* handled) {
    if (flick.dirX == 0 || !(m_viewSize[0] > 0) || !(m_viewSize[1] > 0))
        return;
    // Set before the search, so a flick at the end of the row is consumed even though the cursor
    // has nowhere to go.
    if (handled)
        *handled = 1;
    const float at[2] = {2 * flick.x / m_viewSize[0] - 1, 2 * flick.y / m_viewSize[1] - 1};
    PushCamera();
    BuildRay(at);
    PopCamera();
    float bestDistance = 0;
    float best[2] = {0, 0};
    bool found = false;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        const float t = ParamOf(i);
        float centre[2];
        // The hit test leaves out the card under the cursor; otherwise its own centre could be the
        // nearest one ahead.
        if (t < 0.1f || t > 0.9f || m_cards[i]->HitTest(m_rayOrigin, m_rayDir) ||
            !Project(i, centre))
            continue;
        // The sign makes distances ahead positive in either direction. From 0 with centres at
        // -0.4, 0.3 and 0.7, a flick to the right picks 0.3 and one to the left picks -0.4.
        const float distance = (centre[0] - at[0]) * (flick.dirX > 0 ? 1.0f : -1.0f);
        if (distance > 0 && (!found || distance < bestDistance)) {
            found = true;
            bestDistance = distance;
            best[0] = centre[0];
            best[1] = centre[1];
        }
    }
    if (!found)
        return;
    float point[2] = {(best[0] + 1) * 0.5f * m_viewSize[0], (best[1] + 1) * 0.5f * m_viewSize[1]};
    // Converts the pixel position in place from this frame's coordinates before the cursor is set.
    // The flick moves the cursor only; the selection is unchanged.
    FrameMapPoint(m_frameId, point, 0);
    FrameSetGamepadCursorPos(point);
}

bool CUiCardSelect::Project(uint32_t index, float out[2]) {
    if (index >= m_cards.Count())
        return false;
    Coord3f point, tangent;
    // Works for cards off the path too; callers that want only cards in view test t themselves.
    PathAt(ParamOf(index), &point, &tangent);
    PushCamera();
    GrTransformProjectPoint(out, point);
    PopCamera();
    return true;
}

void CUiCardSelect::State(uint32_t index, CardSelectCardState* out) const {
    // The index is not checked here; OnOwnMessage does that before calling.
    const CardSelectCard* card = m_cards[index];
    out->flags = card->flags;
    out->t = ParamOf(index);
    out->fade = m_fadeIn[index].current;
    out->scale = card->scale.current;
    Coord3f point, tangent;
    // Computed from the scroll at this moment, so it can be ahead of where the card was last
    // placed.
    PathAt(out->t, &point, &tangent);
    out->position[0] = point.x;
    out->position[1] = point.y;
    out->position[2] = point.z;
    out->glyphModels = card->GlyphModelCount();
}

}  // namespace

uint32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiCardSelect>(hdr, p1, p2);
}

bool UiCardSelectGetCardState(FrameId frameId, uint32_t index, CardSelectCardState* out) {
    return FrameSendMsg(frameId, CARDSELECT_MSG_GET_CARD_STATE, index,
                        reinterpret_cast<uintptr_t>(out)) != 0;
}

float UiCardSelectGetScroll(FrameId frameId) {
    // Preset so that the answer is 0 if the control does not write one.
    float scroll = 0;
    FrameSendMsg(frameId, CARDSELECT_MSG_GET_SCROLL, 0, reinterpret_cast<uintptr_t>(&scroll));
    return scroll;
}

// The part is read from *inOut and its centre written back there. False means the index was out of
// range or the card had no centre to give.
bool UiCardSelectGetLabelPart(FrameId frameId, uint32_t index, CardSelectLabelPart* inOut) {
    return FrameSendMsg(frameId, CARDSELECT_MSG_GET_LABEL_PART, index,
                        reinterpret_cast<uintptr_t>(inOut)) != 0;
}

bool UiCardSelectProjectCard(FrameId frameId, uint32_t index, float out[2]) {
    return FrameSendMsg(frameId, CARDSELECT_MSG_PROJECT_CARD, index,
                        reinterpret_cast<uintptr_t>(out)) != 0;
}
