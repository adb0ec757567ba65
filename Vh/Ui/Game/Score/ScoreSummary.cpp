// The score summary. See Vh/Ui/Game/Score/Score.h.
#include "Vh/Ui/Game/Score/Score.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Compass/CompassQuestEffect.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t SS_STYLES_A = 0xA2300;
constexpr uint32_t SS_STYLES_B = 0xA8300;
constexpr uint32_t SS_STYLES_SINGLE = 0xA4300;
constexpr uint32_t SS_STYLES_FLASH = 0x20;
constexpr int32_t SS_TEXT_STYLE_TEAM = 10;
constexpr int32_t SS_TEXT_STYLE_SINGLE = 8;
constexpr uint32_t SS_LAYOUT_FLAGS = 8;
constexpr float SS_FLASH_MIN = 24.0f;
constexpr float SS_FLASH_INSET = 12.0f;

// Null and empty text count as the same thing, "no text"; callers then leave the control's current
// text alone.
bool SsHasText(const char16_t* text) {
    return text && *text;
}

// Shows one record either as two team texts side by side or as a single full-width text. Update
// makes the text children when a record first needs them, layout and size calculation work with
// whichever children exist, and Set flashes a side whose text differs from the copy in m_lastText.
class CScoreSummary : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        // p1 points to a slot whose first entry is the record pointer. Either may be null; the
        // empty record then leads Update to the single text.
        const auto* record = p1 ? reinterpret_cast<const ScoreSummaryRecord*>(
                                      *reinterpret_cast<const uintptr_t*>(p1))
                                : nullptr;
        const ScoreSummaryRecord empty{};
        if (!record)
            record = &empty;
        // Stored without going through Set, so the first record never flashes but the next one is
        // compared with it.
        Store(*record);
        Update(*record);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    // Consumes the set message only when the frame already has its instance. A null record is
    // consumed too, but changes nothing.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != SCORE_SUMMARY_MSG_SET || !hdr->param || !*hdr->param)
            return false;
        *result = 0;
        if (const auto* record = reinterpret_cast<const ScoreSummaryRecord*>(p1))
            Ptr<CScoreSummary>(*hdr)->Set(*record);
        return true;
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth;
        float h4 = 0;
        if (const FrameId single = Child(SCORE_SUMMARY_CHILD_SINGLE)) {
            h4 = Height(single, w);
            const float offset[2] = {0, 0}, size[2] = {w, h4};
            FrameSetRect(single, offset, size);
        }
        // Both sides get the taller one's height. With w = 400 and heights 20 and 40, each is 200
        // x 40, at x = 0 and x = 200, below the single text if there is one.
        const float teams = TeamHeight(w / 2);
        for (const uint32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
            if (const FrameId text = Child(code)) {
                const float offset[2] = {code == SCORE_SUMMARY_CHILD_A ? 0 : w / 2, h4};
                const float size[2] = {w / 2, teams};
                FrameSetRect(text, offset, size);
            }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        const float w = calc->availableWidth;
        const FrameId single = Child(SCORE_SUMMARY_CHILD_SINGLE);
        calc->outSize[0] = w;
        // The same sum that OnFrameLayout stacks; change the two together, or the rows no longer
        // fit the calculated height.
        calc->outSize[1] = (single ? Height(single, w) : 0) + TeamHeight(w / 2);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    static float Height(FrameId text, float width) {
        const float available[2] = {width, 0};
        // Starts at zero, so a call that writes no size counts as height 0.
        float size[2] = {0, 0};
        FrameCalcSize(text, available, size);
        return size[1];
    }
    float TeamHeight(float width) const {
        float h = 0;
        for (const uint32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
            if (const FrameId text = Child(code))
                h = std::max(h, Height(text, width));
        return h;
    }

    // Returns an existing child as it is, so the styles take effect only when the child is made.
    // The result can be null if creation fails.
    FrameId MakeText(uint32_t code, uint32_t styles, int32_t textStyle) {
        if (const FrameId text = Child(code))
            return text;
        const FrameId text = FrameCreate(m_frameId, styles, code, CtlTextProc, 0, nullptr);
        if (text) {
            FrameSetTextStyle(text, textStyle);
            CtlTextSetLayoutFlags(text, SS_LAYOUT_FLAGS);
        }
        return text;
    }

    void Update(const ScoreSummaryRecord& r) {
        // One nonzero team is enough for the two-text form; the other side is then made as well.
        if (r.teamA || r.teamB) {
            const FrameId a = MakeText(SCORE_SUMMARY_CHILD_A, SS_STYLES_A, SS_TEXT_STYLE_TEAM);
            const FrameId b = MakeText(SCORE_SUMMARY_CHILD_B, SS_STYLES_B, SS_TEXT_STYLE_TEAM);
            Team(a, r.teamA, r.textA);
            Team(b, r.teamB, r.textB);
        } else {
            // The team texts are destroyed, not hidden, so a later team record starts with fresh
            // controls.
            for (const uint32_t code : {SCORE_SUMMARY_CHILD_A, SCORE_SUMMARY_CHILD_B})
                if (const FrameId text = Child(code))
                    FrameDestroy(text);
            if (const FrameId single =
                    MakeText(SCORE_SUMMARY_CHILD_SINGLE, SS_STYLES_SINGLE, SS_TEXT_STYLE_SINGLE)) {
                CtlTextSetColor(single, 0xFFFFFFFF);
                if (SsHasText(r.textA))
                    CtlTextSetText(single, r.textA);
            }
        }
        // Children may have come or gone and text heights may have changed, so the rows must be
        // placed again.
        FrameRequestLayout(m_frameId);
    }
    static void Team(FrameId text, uint32_t team, const char16_t* coded) {
        if (!text)
            return;
        if (SsHasText(coded))
            CtlTextSetText(text, coded);
        // Team 0 has no colour to look up; the text keeps the one it has.
        if (team)
            CtlTextSetColor(text, ConstColorGetTeamColorLight(team));
    }

    void Set(const ScoreSummaryRecord& r) {
        // Update comes first because Flash needs the text children, and Store last because the
        // comparison needs the previous texts.
        Update(r);
        if (r.teamA || r.teamB) {
            const char16_t* texts[2] = {r.textA, r.textB};
            // A flash needs old and new text that differ: "3" to "4" flashes, while nothing to "4"
            // or "4" to nothing does not.
            for (uint32_t t = 0; t < 2; ++t)
                if (SsHasText(texts[t]) && !m_lastText[t].empty() && m_lastText[t] != texts[t])
                    Flash(t);
        }
        Store(r);
    }
    void Store(const ScoreSummaryRecord& r) {
        m_lastText[0] = SsHasText(r.textA) ? r.textA : u"";
        m_lastText[1] = SsHasText(r.textB) ? r.textB : u"";
    }

    void Flash(uint32_t team) {
        const FrameId text = Child(team == 0 ? SCORE_SUMMARY_CHILD_A : SCORE_SUMMARY_CHILD_B);
        if (!text)
            return;
        float offset[2] = {0, 0}, size[2] = {0, 0};
        FrameGetPlacement(text, offset, size, nullptr, nullptr);
        const uint32_t code = team == 0 ? SCORE_SUMMARY_CHILD_FLASH_A : SCORE_SUMMARY_CHILD_FLASH_B;
        // Each side has at most one flash; a new change replaces a running one.
        if (const FrameId old = Child(code))
            FrameDestroy(old);
        // Twice the text height, with the height taken as at least 24: 30 gives 60, 10 gives 48.
        // The effect gets a pointer to this local, which is valid only until Flash returns.
        float scale = 2 * std::max(size[1], SS_FLASH_MIN);
        const FrameId flash = FrameCreate(m_frameId, SS_STYLES_FLASH, code, CompassQuestEffectProc,
                                          reinterpret_cast<uintptr_t>(&scale), nullptr);
        if (!flash)
            return;
        // 12 pixels in from the outer edge: with two 200-pixel sides, x = 12 for the first and 200
        // + 200 - 12 = 388 for the second.
        const float x =
            team == 0 ? offset[0] + SS_FLASH_INSET : offset[0] + size[0] - SS_FLASH_INSET;
        // Half a pixel is taken off so that the 1 x 1 frame is centred on that point, at the
        // text's mid height.
        const float at[2] = {x - 0.5f, offset[1] + size[1] / 2 - 0.5f}, one[2] = {1, 1};
        FrameSetRect(flash, at, one);
    }

    std::u16string m_lastText[2];
};

}  // namespace

uint32_t ScoreSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CScoreSummary>(hdr, p1, p2);
}
