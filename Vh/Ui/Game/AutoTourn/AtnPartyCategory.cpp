// A category of the party list, with its collapsible group header, and the
// party rows in it. See AtnInt.h.
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t ATN_ROW_TEXT_NAME_TAG = 2654;
constexpr uint32_t ATN_ROW_TEXT_NAME = 8;
constexpr uint32_t ATN_ROW_TEXT_NAME_NUMBER = 61757;
constexpr uint32_t ATN_ROW_TEXT_NAME_RANKED = 64873;
constexpr uint32_t ATN_ROW_TEXT_NUMBER = 4;
constexpr uint32_t ATN_ROW_TEXT_NO_NUMBER = 63455;
constexpr uint32_t ATN_ROW_TEXT_STATS = 59857;
constexpr uint32_t ATN_ROW_TEXT_SCORE = 59855;
// The column children use the codes 1 to 4: number, stats, score and status. The name is a
// separate child.
constexpr uint32_t ATN_ROW_COLUMNS = 4;
constexpr float ATN_ROW_INSET = 4.0f;
constexpr float ATN_ROW_GAP = 2.0f;
constexpr float ATN_ROW_WIDTH_NUMBER = 40.0f;
constexpr float ATN_ROW_WIDTH_STATUS = 100.0f;
constexpr float ATN_ROW_WIDTH_STATS = 80.0f;
constexpr float ATN_ROW_MARGIN_PAIR = 4.0f;
constexpr float ATN_ROW_MARGIN_LEFT = 11.0f;
constexpr float ATN_ROW_BAND_INSET = 4.0f;
// Both are white and differ only in alpha, 0x40 against 0x20, so neighbouring pairs can be told
// apart.
constexpr uint32_t ATN_ROW_BAND_FIRST = 0x40FFFFFF;
constexpr uint32_t ATN_ROW_BAND_SECOND = 0x20FFFFFF;
constexpr uint32_t ATN_ROW_BAND_MATERIAL_FLAGS = 0x20003E0;
// The pair marker has no art of its own: the id past the last file id names
// no archive file, so the graphics core's placeholder stands in for it.
constexpr uint32_t ATN_ROW_ART_MARKER = FILE_ID_MAX;
constexpr uint32_t ATN_ROW_MARKER_LAYER = 2;
constexpr float ATN_ROW_MARKER_ART_DIM = 64.0f;
constexpr float ATN_ROW_MARKER_WIDTH = 48.0f;
constexpr float ATN_ROW_MARKER_ART_LEFT = 16.0f;  // the marker is the art's right 48 columns
constexpr float ATN_ROW_MARKER_INSET = 3.0f;
constexpr uint32_t ATN_ROW_MARKER_TEX_OP = 7;

constexpr uint32_t ATN_CATEGORY_TEXT_ROUND = 73507;
// Both belong to category 2: this one heads it in list mode 2, ATN_CATEGORY_TEXT_OUT in the other
// modes.
constexpr uint32_t ATN_CATEGORY_TEXT_RANKED = 73509;
constexpr uint32_t ATN_CATEGORY_TEXT_OUT = 73508;
// The preference flags that keep categories 1 and 2 collapsed.
constexpr uint32_t ATN_PREF_FLAG_COLLAPSED_1 = 0;
constexpr uint32_t ATN_PREF_FLAG_COLLAPSED_2 = 1;

// ---------------------------------------------------------------------------
// One party

// The score's first number as at most three digits, zero-padded.
void AtnRowScoreDigits(uint32_t value, char16_t out[4]) {
    // Sixteen characters hold any 32-bit value, which has ten digits at most, and "%03u" writes at
    // least three, so the copy below finds three digits. 7 gives "007"; 1234 keeps its leading
    // "123".
    char digits[16];
    snprintf(digits, sizeof(digits), "%03u", value);
    for (unsigned i = 0; i < 3; ++i)
        out[i] = char16_t(digits[i]);
    out[3] = 0;
}

// A row's children are created empty and get their content from ATN_ROW_MSG_FILL. Of the record,
// the object itself keeps only the shade, which later decides the margins and whether this row
// draws for its pair.
class CAtnPartyRow : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param || hdr->msgId != ATN_ROW_MSG_FILL)
            return false;
        // A fill without a record still counts as handled but changes nothing.
        if (p1)
            Ptr<CAtnPartyRow>(*hdr)->Fill(*reinterpret_cast<const AtnRowRecord*>(p1));
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameCreate(m_frameId, 0xA0000, ATN_ROW_CHILD_NAME, CtlTextProc, 0, nullptr);
        for (uint32_t column = 1; column <= ATN_ROW_COLUMNS; ++column)
            FrameCreate(m_frameId, 0xA4000, column, CtlTextProc, 0, nullptr);
    }
    // Fixed-width columns are taken off both sides and the name gets what remains. At width 500
    // the number spans 4 to 44, the status starts at 396, the stats at 314 and the score at 232,
    // which leaves the name 184 from 46. A hidden column takes no space.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float h = layout->clientHeight - 2 * ATN_ROW_INSET;
        float left = ATN_ROW_INSET;
        float right = layout->clientWidth - ATN_ROW_INSET;
        const FrameId number = Column(1);
        if (number && FrameIsShown(number)) {
            AtnPlace(number, left, ATN_ROW_INSET, ATN_ROW_WIDTH_NUMBER, h);
            left += ATN_ROW_WIDTH_NUMBER + ATN_ROW_GAP;
        }
        // Listed from the right edge inwards, so on screen the score stands left of the stats
        // although its code is higher.
        const std::pair<uint32_t, float> fromRight[] = {
            {4, ATN_ROW_WIDTH_STATUS}, {2, ATN_ROW_WIDTH_STATS}, {3, ATN_ROW_WIDTH_STATS}};
        for (const auto& [code, width] : fromRight) {
            const FrameId column = Column(code);
            if (!column || !FrameIsShown(column))
                continue;
            AtnPlace(column, right - width, ATN_ROW_INSET, width, h);
            right -= width + ATN_ROW_GAP;
        }
        AtnPlace(Column(ATN_ROW_CHILD_NAME), left, ATN_ROW_INSET, right - left, h);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = ATN_ROW_HEIGHT;
    }
    // A pair's rows lie close together: the first keeps its gap below, the
    // second above.
    void OnFrameGetMargins(uintptr_t p2) override {
        auto* margins = reinterpret_cast<FrameMargins*>(p2);
        if (!margins)
            return;
        margins->left = ATN_ROW_MARGIN_LEFT;
        margins->bottom = FirstOfPair() ? ATN_ROW_MARGIN_PAIR : 0;
        margins->top = m_shade == 1 || m_shade == 3 ? ATN_ROW_MARGIN_PAIR : 0;
    }
    // The first row of a pair draws the band and the marker for both rows.
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (!draw || !FirstOfPair())
            return;
        // The coordinates grow upwards, so frame[1] less one height reaches over the row below. A
        // row from 100 to 120 draws its band from 80 to 120. This counts on the pair's second row
        // following directly and on both having the same height.
        const float height = draw->frame[3] - draw->frame[1];
        // Each layer is rebuilt only when its own bit is set: bit 0 for the band, bit 2 for the
        // marker.
        if (draw->invalidLayers & 0x1) {
            const uint32_t argb = m_shade == 0 ? ATN_ROW_BAND_FIRST : ATN_ROW_BAND_SECOND;
            if (HGrMaterial band = GrMaterialCreateSolid(argb, ATN_ROW_BAND_MATERIAL_FLAGS, 0)) {
                const float rect[4] = {draw->frame[0] + ATN_ROW_BAND_INSET, draw->frame[1] - height,
                                       draw->frame[2] - ATN_ROW_BAND_INSET, draw->frame[3]};
                const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
                FrameContentAddMaterialQuad(m_frameId, rect, band, texPos, texDims, 0, nullptr);
                // The material is created for this one draw, so its handle is closed here once the
                // quad has been added.
                HandleClose(HandleFrom(band));
            }
        }
        if (draw->invalidLayers & (1u << ATN_ROW_MARKER_LAYER)) {
            const float rect[4] = {draw->frame[0], draw->frame[1] - height + ATN_ROW_MARKER_INSET,
                                   draw->frame[0] + ATN_ROW_MARKER_WIDTH,
                                   draw->frame[3] - ATN_ROW_MARKER_INSET};
            const float dims[2] = {ATN_ROW_MARKER_ART_DIM, ATN_ROW_MARKER_ART_DIM};
            const float texPos[2] = {ATN_ROW_MARKER_ART_LEFT, 0};
            const float texSize[2] = {ATN_ROW_MARKER_WIDTH, ATN_ROW_MARKER_ART_DIM};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ATN_ROW_ART_MARKER, path);
            FrameContentAddArt(m_frameId, rect, path, dims, texPos, texSize, ATN_ROW_MARKER_TEX_OP,
                               0, ATN_ROW_MARKER_LAYER, nullptr);
        }
    }

    bool FirstOfPair() const {
        return m_shade == 0 || m_shade == 2;
    }

    // AtnFillRows gives shades 0 to 4, so 5 differs from them all and the first Fill takes the
    // branch for a changed shade.
    uint32_t m_shade = 5;  // not set

private:
    FrameId Column(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Fill(const AtnRowRecord& row) {
        // The shade decides both the drawn band and the margins. The old content is cleared, and
        // the parent has to lay out again because the margins affect where it places this row.
        if (m_shade != row.shade) {
            m_shade = row.shade;
            FrameContentClear(m_frameId);
            if (const FrameId parent = FrameGetParent(m_frameId))
                FrameRequestLayout(parent);
        }
        // A record without a party can still change the shade; the texts stay as they were.
        if (!row.party)
            return;
        const AtnParty& party = *row.party;
        TextBuffer name;
        if (party.tag[0])
            TextEncodeFormatBuf(&name, ATN_ROW_TEXT_NAME_TAG,
                                {TextStr(7, party.name), TextStr(8, party.tag)});
        else
            TextEncodeFormatBuf(&name, ATN_ROW_TEXT_NAME, {TextStr(7, party.name)});
        // The formatted name is wrapped at most once. A non-zero nameNumber wins over the list
        // mode, and in mode 0 without a number the name appears bare. It goes in as coded text
        // because it is already encoded, unlike the raw party name above.
        const char16_t* shown = name.Ptr();
        if (party.nameNumber)
            shown = TextEncodeFormat(ATN_ROW_TEXT_NAME_NUMBER,
                                     {TextCoded(10, name.Ptr()), TextNum(1, party.nameNumber)});
        else if (row.listMode != 0)
            shown = TextEncodeFormat(ATN_ROW_TEXT_NAME_RANKED, {TextCoded(10, name.Ptr())});
        CtlTextSetText(Column(ATN_ROW_CHILD_NAME), shown);
        // In mode 2 the parties appear again in category 2 below the current round, and that
        // second listing is dimmed.
        const uint32_t color =
            row.listMode == 2 && row.category == 2 ? ATN_COLOR_DIMMED : ATN_COLOR_TEXT;
        for (uint32_t code = ATN_ROW_CHILD_NAME; code <= ATN_ROW_COLUMNS; ++code)
            if (const FrameId text = Column(code))
                CtlTextSetColor(text, color);
        // Mode 0 shows names only; OnFrameLayout then gives the columns' space to the name.
        const bool columns = row.listMode != 0;
        for (uint32_t code = 1; code <= ATN_ROW_COLUMNS; ++code)
            FrameShowOptional(Column(code), columns);
        if (columns) {
            // Category 1 reads the B figures, the other categories the A figures.
            const uint32_t* stats = row.category == 1 ? party.statsB : party.statsA;
            const uint32_t* score = row.category == 1 ? party.scoreB : party.scoreA;
            // A columnNumber of 0 means none and shows a fixed text instead of a zero.
            CtlTextSetText(Column(1), party.columnNumber
                                          ? TextEncodeFormat(ATN_ROW_TEXT_NUMBER,
                                                             {TextNum(1, party.columnNumber)})
                                          : TextEncodeId(ATN_ROW_TEXT_NO_NUMBER));
            // The first figure joins two counters: stats of 2, 1, 0, 3 are shown as 5, 1 and 0.
            CtlTextSetText(
                Column(2),
                TextEncodeFormat(ATN_ROW_TEXT_STATS, {TextNum(1, stats[3] + stats[0]),
                                                      TextNum(2, stats[1]), TextNum(3, stats[2])}));
            char16_t digits[4];
            // The two numbers swap places: score[1] goes in first as a plain number and score[0]
            // second as padded digits, so a score of 7, 2 passes 2 and "007".
            AtnRowScoreDigits(score[0], digits);
            CtlTextSetText(Column(3), TextEncodeFormat(ATN_ROW_TEXT_SCORE,
                                                       {TextNum(1, score[1]), TextStr(7, digits)}));
            CtlTextSetText(Column(4), TextEncodeId(AtnStatusTextId(party.status)));
        }
        // Needed even when the shade is unchanged, since showing or hiding columns moves the
        // name's edges.
        FrameRequestLayout(m_frameId);
    }
};

// ---------------------------------------------------------------------------
// One category

uint32_t AtnCategoryPrefFlag(uint32_t category) {
    // Everything but 1 maps to the second flag, so callers must first rule out category 0 and
    // those from ATN_CATEGORY_NONE up, as OnFrameNotify and Set do.
    return category == 1 ? ATN_PREF_FLAG_COLLAPSED_1 : ATN_PREF_FLAG_COLLAPSED_2;
}

// A header above a frame list of rows. The owner drives it by messages: SET picks the category and
// heading, CLEAR empties the list and ADD_ROW appends to it. The header's open notification comes
// back through OnFrameNotify, which stores the choice and shows or hides the rows.
class CAtnPartyCategory : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* category = Ptr<CAtnPartyCategory>(*hdr);
        switch (hdr->msgId) {
            // Both messages carry an AtnRowRecord and append it.
            case FRAME_MSG_EX:
            case ATN_CATEGORY_MSG_ADD_ROW:
                if (p1)
                    category->AddRow(*reinterpret_cast<const AtnRowRecord*>(p1));
                break;
            case ATN_CATEGORY_MSG_CLEAR:
                if (const FrameId rows = category->Rows())
                    CtlFrameListClear(rows);
                // The count is also the key of the next row, so it has to restart together with
                // the emptied list.
                category->m_rowCount = 0;
                break;
            case ATN_CATEGORY_MSG_SET:
                if (p1) {
                    // The payload is two consecutive 32-bit words: the category, then the list
                    // mode.
                    const auto* words = reinterpret_cast<const uint32_t*>(p1);
                    category->Set(words[0], words[1]);
                }
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        const uintptr_t nameWords[1] = {0};
        FrameCreate(m_frameId, 0x300, ATN_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                    reinterpret_cast<uintptr_t>(nameWords), nullptr);
        if (const FrameId rows = FrameCreate(m_frameId, 0x4200, ATN_CATEGORY_CHILD_ROWS,
                                             CtlFrameListProc, 0, nullptr))
            FrameSetMouseFlags(rows, 0, ~0u);
    }
    // Reacts only to the header's open state, and only for a category that has a preference flag.
    // Before the first SET the category is ATN_CATEGORY_NONE, so nothing is stored.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != ATN_CATEGORY_CHILD_HEADER ||
            notify->notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN || m_category == 0 ||
            m_category >= ATN_CATEGORY_NONE)
            return;
        const bool open = notify->notifyData != 0;
        // The flag records the collapsed state, hence the inversion: opening stores 0.
        PrefSetFlag(AtnCategoryPrefFlag(m_category), open ? 0 : 1);
        ShowRows(open);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const FrameId header = FrameGetChild(m_frameId, ATN_CATEGORY_CHILD_HEADER);
        const float headerH = AtnNaturalHeight(header, w);
        // With y growing upwards the header sits at the top and the rows fill from 0 to its lower
        // edge. A header 24 high in a height of 100 goes to 76.
        AtnPlace(header, 0, layout->clientHeight - headerH, w, headerH);
        AtnPlace(Rows(), 0, 0, w, layout->clientHeight - headerH);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const float w = calc->availableWidth;
        calc->outSize[0] = w;
        // The sum of the same two parts that OnFrameLayout stacks; a child added to one must be
        // added to the other.
        calc->outSize[1] =
            AtnNaturalHeight(FrameGetChild(m_frameId, ATN_CATEGORY_CHILD_HEADER), w) +
            AtnNaturalHeight(Rows(), w);
    }

    FrameId Rows() const {
        return FrameGetChild(m_frameId, ATN_CATEGORY_CHILD_ROWS);
    }

    uint32_t m_category = ATN_CATEGORY_NONE;
    uint32_t m_rowCount = 0;

private:
    void AddRow(const AtnRowRecord& row) {
        const FrameId rows = Rows();
        if (!rows)
            return;
        // Rows are keyed by their place: the list keeps them in adding order.
        if (const FrameId frame = CtlFrameListAddItem(rows, 0, m_rowCount, AtnPartyRowProc,
                                                      reinterpret_cast<uintptr_t>(&row))) {
            // Sent right after creation because the row's OnFrameCreate ignores its parameter;
            // without this message the row would stay empty.
            FrameSendMsg(frame, ATN_ROW_MSG_FILL, reinterpret_cast<uintptr_t>(&row), 0);
            // Advances only when the row was created, so a failure leaves no gap in the keys.
            ++m_rowCount;
        }
    }
    // Category 0 is the plain list: it has no header to reopen it, so its rows are shown without
    // consulting a preference.
    void Set(uint32_t category, uint32_t listMode) {
        m_category = category;
        const FrameId header = FrameGetChild(m_frameId, ATN_CATEGORY_CHILD_HEADER);
        if (category == 0) {
            FrameShowOptional(header, false);
            ShowRows(true);
            return;
        }
        uint32_t textId = ATN_TEXT_NONE;
        if (category == 1)
            textId = ATN_CATEGORY_TEXT_ROUND;
        else if (category == 2)
            textId = listMode == 2 ? ATN_CATEGORY_TEXT_RANKED : ATN_CATEGORY_TEXT_OUT;
        // The range test comes first, so no flag is read for a category that has none; such a
        // category is open. Otherwise it is open when its collapsed flag is clear.
        const bool open =
            category >= ATN_CATEGORY_NONE || !PrefGetFlag(AtnCategoryPrefFlag(category));
        if (header) {
            // An earlier Set with category 0 may have hidden the header, so it is shown again
            // explicitly.
            FrameShow(header, true);
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                         reinterpret_cast<uintptr_t>(TextEncodeId(textId)), 0);
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open, 0);
        }
        ShowRows(open);
    }
    // Hiding the rows changes this frame's height as well as its inside, so the parent is asked
    // for a new layout too.
    void ShowRows(bool show) {
        FrameShowOptional(Rows(), show);
        FrameRequestLayout(m_frameId);
        if (const FrameId parent = FrameGetParent(m_frameId))
            FrameRequestLayout(parent);
    }
};

}  // namespace

uint32_t AtnPartyRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnPartyRow>(hdr, p1, p2);
}

uint32_t AtnPartyCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnPartyCategory>(hdr, p1, p2);
}
