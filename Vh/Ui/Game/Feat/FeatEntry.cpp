// One entry of a feats board list. See Vh/Ui/Game/Feat/FeatBoard.h.
#include "Vh/Ui/Game/Feat/FeatBoard.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t FE_ICON_ART = 193161;
constexpr uint32_t FE_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t FE_TEXT_STYLES = 541440;
// The same text id as FD_TEXT_PLACE, so a place reads alike in the list and in its tooltip.
constexpr uint32_t FE_TEXT_PLACE = 27505;
constexpr uint32_t FE_TEXT_VALUE = 4;
constexpr float FE_NUMBER_W = 40.0f;
constexpr float FE_GAP = 4.0f;
constexpr float FE_VALUE_W = 90.0f;
constexpr uint32_t FE_SHADE = 0x20ffffff;         // every other row, from the first
constexpr FrameMargins FE_MARGINS{20, 4, 20, 4};  // left, bottom, right, top

// Shared by the entries; it has to exist before an entry with a medal is created.
HFrameImageList s_iconImageList = nullptr;

// Takes the zero-based place: 0 gives style 8, 1 and 2 give 7, the rest 0. The limit at 2 matches
// the one between medal and number in OnFrameCreate.
int32_t FeTextStyle(uint32_t place) {
    return place == 0 ? 8 : place <= 2 ? 7 : 0;
}

// Creation copies the place into m_place and builds the children from the entry; drawing,
// measuring and layout then need only m_place and the children, not the entry's data.
class CFeatEntry : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* entry =
            p1 ? reinterpret_cast<const MsnFeat*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(entry, "create.data");
        if (!entry)
            return;
        // Stored before anything else because the style, the shading and the medal's size depend
        // on it.
        m_place = entry->index;
        const int32_t style = FeTextStyle(m_place);
        // An entry has either a number or a medal, and the other methods tell which by looking for
        // the medal child. Place 3 is the first with a number and shows 4.
        if (m_place > 2) {
            Text(FEAT_ENTRY_CHILD_NUMBER,
                 TextEncodeFormat(FE_TEXT_PLACE, {TextNum(TEXT_PARAM_NUM1, m_place + 1)}), style);
        } else {
            const CtlImageListImage image{s_iconImageList, m_place};
            FrameCreate(m_frameId, 0, FEAT_ENTRY_CHILD_MEDAL, CtlImageListProc,
                        reinterpret_cast<uintptr_t>(&image), nullptr);
        }
        Text(FEAT_ENTRY_CHILD_VALUE,
             TextEncodeFormat(FE_TEXT_VALUE, {TextNum(TEXT_PARAM_NUM1, entry->value)}), style);
        // Without a text there is no name child, and measuring and layout pass over it.
        if (entry->text)
            Text(FEAT_ENTRY_CHILD_NAME, entry->text, style);
        if (entry->byteA) {
            // The key names the entry by board, category and place rather than by pointer, so
            // FeatDetailProc can look it up again when the tooltip is made.
            const FeatDetailKey key{entry->group, entry->subgroup, entry->index};
            FrameSetTip(m_frameId, 0, FeatDetailProc, &key, sizeof(key));
        }
    }

    // Alternating rows: a light quad over the entries of even places.
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Draws only when layer bit 0 is invalid, and only for places 0, 2, 4 and so on. The
        // parity comes from the place, not from the position on screen.
        if (!draw || !(draw->invalidLayers & 0x1) || m_place % 2)
            return;
        if (HGrMaterial shade = GrMaterialCreateSolidPlain(FE_SHADE)) {
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            FrameContentAddMaterialQuad(m_frameId, draw->frame, shade, texPos, texDims, 0, nullptr);
            // The material is made anew for each draw, so its handle is closed each time;
            // otherwise redraws would pile up handles.
            HandleClose(HandleFrom(shade));
        }
    }

    // Picks the tooltip's placement again whenever the entry's rectangle changes, from the half of
    // the screen its centre lies in.
    void OnFrameRectChanged(uintptr_t) override {
        if (!FrameHasTip(m_frameId))
            return;
        float frame[4], client[4], clip[4];
        FrameGetRects(m_frameId, frame, client, clip);
        float centre[2] = {(frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2};
        // The centre is mapped through the parent before it is compared with the screen's width.
        if (const FrameId parent = FrameGetParent(m_frameId))
            FrameMapPoint(parent, centre, 0);
        uint32_t w = 0, h = 0;
        FrameGetScreenSize(&w, &h);
        // The two placement values swap at the middle: on a screen 1600 wide a centre at 900 gives
        // 2 and 4, one at 700 gives 4 and 2. Exactly 800 counts as left.
        const bool right = centre[0] > float(w) / 2;
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(m_frameId, right ? 2 : 4, right ? 4 : 2, offset);
    }

    void OnFrameGetMargins(uintptr_t p2) override {
        if (auto* margins = reinterpret_cast<FrameMargins*>(p2))
            *margins = FE_MARGINS;
    }

    // Three columns: the place from 0 to 40, the value from 44 to 134, the name from 138 to the
    // end. A client width of 300 leaves the name 162.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth, h = layout->clientHeight;
        float x = 0;
        if (const FrameId medal = Child(FEAT_ENTRY_CHILD_MEDAL)) {
            const float side = MedalSide();
            // Centres the medal in the 40-wide column: the first, 32 wide, starts at 4, the
            // others, 24 wide, at 8.
            const float offset[2] = {(FE_NUMBER_W - side) / 2, (h - side) / 2};
            const float size[2] = {side, side};
            FrameSetRect(medal, offset, size);
        } else if (const FrameId number = Child(FEAT_ENTRY_CHILD_NUMBER)) {
            Place(number, 0, FE_NUMBER_W, h);
        }
        // Advances by the fixed column width whatever was placed, so values and names line up from
        // entry to entry.
        x += FE_NUMBER_W + FE_GAP;
        if (const FrameId value = Child(FEAT_ENTRY_CHILD_VALUE))
            Place(value, x, FE_VALUE_W, h);
        x += FE_VALUE_W + FE_GAP;
        if (const FrameId name = Child(FEAT_ENTRY_CHILD_NAME))
            Place(name, x, std::max(0.0f, w - x), h);
    }

    // Takes the whole width offered and the height of the tallest part, but never less than a line
    // of text style 9.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        float height = std::max(FrameTextStyleGetHeight(m_frameId, 9),
                                Child(FEAT_ENTRY_CHILD_MEDAL) ? MedalSide() : 0.0f);
        for (const uint32_t code :
             {FEAT_ENTRY_CHILD_NUMBER, FEAT_ENTRY_CHILD_VALUE, FEAT_ENTRY_CHILD_NAME})
            if (const FrameId child = Child(code)) {
                const float available[2] = {0, 0};
                float size[2] = {0, 0};
                FrameCalcSize(child, available, size);
                height = std::max(height, size[1]);
            }
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = height;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Used by both measuring and layout, so the height reserved for a medal agrees with the size
    // it is drawn at.
    float MedalSide() const {
        return m_place == 0 ? FEAT_MEDAL_FIRST : FEAT_MEDAL_OTHER;
    }
    void Text(uint32_t code, const char16_t* coded, int32_t style) {
        if (const FrameId text =
                FrameCreate(m_frameId, FE_TEXT_STYLES, code, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(text, coded);
            CtlTextSetColor(text, FE_TEXT_COLOR);
            FrameSetTextStyle(text, style);
        }
    }
    // Centres the child vertically in its column and caps its height at the row's. In a row of 32,
    // text 18 high sits at 7; text 40 high is cut to 32 and sits at 0 instead of below the row.
    static void Place(FrameId child, float x, float width, float h) {
        const float available[2] = {width, 0};
        float size[2] = {0, 0};
        FrameCalcSize(child, available, size);
        const float height = std::min(size[1], h);
        const float offset[2] = {x, (h - height) / 2}, extent[2] = {width, height};
        FrameSetRect(child, offset, extent);
    }

    // Zero-based place in the list, set once at creation; stays 0 if no entry was passed.
    uint32_t m_place = 0;
};

}  // namespace

// Owns the icon list's lifetime; messages other than initialize and shutdown go to the CFeatEntry
// instance.
uint32_t FeatEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_iconImageList, "!s_iconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FE_ICON_ART, path);
            // The 128 width holds four images of 32, of which the entries use 0 to 2.
            s_iconImageList =
                FrameImageListCreateFromArt(2, 7, 0, Coord2u{32, 32}, Coord2u{128, 32}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            // The list may be null here if it could not be made; clearing the pointer lets a later
            // initialize pass its assert.
            if (s_iconImageList)
                HandleClose(HandleFrom(s_iconImageList));
            s_iconImageList = nullptr;
            return 0;
        default:
            return UiCtlInstanceProc<CFeatEntry>(hdr, p1, p2);
    }
}
