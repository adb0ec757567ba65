// The tooltip of a feats board entry. See Vh/Ui/Game/Feat/FeatBoard.h.
#include "Vh/Ui/Game/Feat/FeatBoard.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

constexpr uint32_t FD_MEDAL_ART = 193163;
constexpr uint32_t FD_CHILD_MEDAL = 0;
constexpr uint32_t FD_CHILD_SUMMARY = 1;
constexpr uint32_t FD_CHILD_MISSION = 2;
constexpr uint32_t FD_FIRST_NAME = 3;     // names i = 1..count at i + 2
// Bullet codes count on from the names: the first bullet made is for name 2, at code 12. Name
// codes start at 3, so a tenth name would land on that bullet's code; keep the two ranges apart if
// MSN_FEAT_PARAMS grows.
constexpr uint32_t FD_FIRST_BULLET = 11;  // the bullet before name i at i + 10
constexpr uint32_t FD_TEXT_SUMMARY = 34034;
constexpr uint32_t FD_TEXT_PLACE = 27505;
constexpr uint32_t FD_TEXT_NAME = 8;
constexpr uint32_t FD_CATEGORY_TEXTS[FEAT_CATEGORIES] = {31715, 31843, 58890};
constexpr uint32_t FD_TEXT_NONE = 100298;
constexpr float FD_MEDAL_W = 64.0f;
constexpr float FD_MEDAL_H = 96.0f;
constexpr float FD_GAP = 4.0f;
constexpr float FD_TEXT_MIN_W = 224.0f;
constexpr float FD_MIN_H = 96.0f;
// Equals FD_MEDAL_W + FD_GAP (64 + 4). Layout uses that sum and measuring uses this constant, so
// they must change together.
constexpr float FD_MEDAL_COLUMN = 68.0f;
constexpr float FD_BULLET = 7.0f;
constexpr float FD_NAME_GAP = 2.0f;

// One list shared by the tooltips: FeatDetailProc makes it before OnFrameCreate reads it, and
// closes it at shutdown.
HFrameImageList s_medalImageList = nullptr;

// Creation turns the key into child frames and keeps no pointer to the entry; measuring and layout
// then work only from the children found by code. A part that was not created is therefore
// skipped, and a tooltip without an entry stays empty.
class CFeatDetail : public CUiCtlInstance {
public:
    // The parameter points to a slot that holds the key's address, hence the double dereference.
    void OnFrameCreate(uintptr_t p1) override {
        const auto* key =
            p1 ? reinterpret_cast<const FeatDetailKey*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        // The entry is looked up when the tooltip is made, with the key's place as the list index,
        // so it shows what the list holds at that moment.
        const MsnFeat* entry =
            key ? FeatBoardGetEntry(key->board, key->category, key->place) : nullptr;
        if (!entry)
            return;
        // Places 0 to 2 have their own images and later ones share image 3; index 7 gives image 3.
        const CtlImageListImage medal{s_medalImageList, std::min(entry->index, 3u)};
        FrameCreate(m_frameId, 0, FD_CHILD_MEDAL, CtlImageListProc,
                    reinterpret_cast<uintptr_t>(&medal), nullptr);
        if (const ConstMission* mission = ConstMissionGetClientData(MissionCliGetMissionId()))
            Text(FD_CHILD_MISSION, TextEncodeId(mission->nameTextId), 8);
        // The subgroup comes with the list data, so it is checked before it indexes the three
        // category texts.
        const uint32_t categoryText =
            entry->subgroup < FEAT_CATEGORIES ? FD_CATEGORY_TEXTS[entry->subgroup] : FD_TEXT_NONE;
        // Both parts are encoded first and then embedded in the summary text, so the buffers must
        // outlive the TextEncodeFormat call below.
        TextBuffer category, place;
        TextEncodeIdBuf(&category, categoryText);
        TextEncodeFormatBuf(&place, FD_TEXT_PLACE, {TextNum(TEXT_PARAM_NUM1, entry->index + 1)});
        Text(FD_CHILD_SUMMARY,
             TextEncodeFormat(FD_TEXT_SUMMARY, {TextCoded(TEXT_PARAM_CODED1, category.Ptr()),
                                                TextCoded(TEXT_PARAM_CODED1 + 1, place.Ptr()),
                                                TextNum(TEXT_PARAM_NUM1, entry->value)}),
             7);
        // The clamp keeps the reads inside params and the children within the array sizes that
        // Flow uses.
        const uint32_t count = std::min(entry->paramCount, MSN_FEAT_PARAMS);
        for (uint32_t i = 1; i <= count; ++i) {
            // A null name still gets its child: Flow stops at the first missing code, so a gap
            // would drop the names after it.
            const char16_t* name = entry->params[i - 1];
            Text(i + 2,
                 TextEncodeFormat(FD_TEXT_NAME, {TextStr(TEXT_PARAM_STR1, name ? name : u"")}), 0);
            if (i > 1)
                if (const FrameId bullet =
                        FrameCreate(m_frameId, 0, i + 10, UiCtlBulletProc, 0, nullptr))
                    FrameSendMsg(bullet, UI_CTL_BULLET_MSG_SET_ON, 1, 0);
        }
        FramePushClass(m_frameId, UiCtlTipProc, 0);
    }

    // Offsets are measured from the bottom left, so the code starts at the client height and works
    // downwards. With a height of 120 the medal's offset is 24 and its upper edge touches the top.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth, h = layout->clientHeight;
        if (const FrameId medal = Child(FD_CHILD_MEDAL)) {
            const float offset[2] = {0, h - FD_MEDAL_H}, size[2] = {FD_MEDAL_W, FD_MEDAL_H};
            FrameSetRect(medal, offset, size);
        }
        const float left = FD_MEDAL_W + FD_GAP;
        const float textW = std::max(0.0f, w - left);
        float top = h;
        for (const uint32_t code : {FD_CHILD_MISSION, FD_CHILD_SUMMARY})
            if (const FrameId text = Child(code)) {
                float size[2];
                Natural(text, textW, size);
                const float offset[2] = {left, top - size[1]}, extent[2] = {textW, size[1]};
                FrameSetRect(text, offset, extent);
                top -= size[1];
            }
        // Leaves one line of the default font blank between the summary and the names.
        top -= FrameGetDefaultFontHeight();
        Flow(textW, [&](FrameId name, FrameId bullet, float x, float rowTop, const float size[2],
                        bool bulletShown) {
            // Names hang from the top of their row, so a shorter name lines up with the upper edge
            // of a taller one.
            const float offset[2] = {left + x, top - rowTop - size[1]};
            FrameSetRect(name, offset, size);
            if (bullet) {
                FrameShow(bullet, bulletShown);
                // The bullet begins where the previous name ends and stops 2 before this one: for
                // a name at x 69 it covers 60 to 67. Vertically it is centred on the name.
                const float at[2] = {left + x - FD_NAME_GAP - FD_BULLET,
                                     top - rowTop - size[1] / 2 - FD_BULLET / 2};
                const float side[2] = {FD_BULLET, FD_BULLET};
                FrameSetRect(bullet, at, side);
            }
        });
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        // The text never gets less than 224 even when little or no width is offered; an offer of
        // 400 leaves 332 for it.
        const float textW = std::max(FD_TEXT_MIN_W, calc->availableWidth - FD_MEDAL_COLUMN);
        float height = 0, width = FD_TEXT_MIN_W;
        for (const uint32_t code : {FD_CHILD_MISSION, FD_CHILD_SUMMARY})
            if (const FrameId text = Child(code)) {
                float size[2];
                Natural(text, 0, size);
                // The wider of the two lines sets the width, held between 224 and textW. With
                // textW 332, a line of 280 reports 348 in all and a line of 500 reports 400.
                width = std::max(width, std::min(size[0], textW));
                height += size[1];
            }
        height += FrameGetDefaultFontHeight();
        // The lowest edge over all the names, since a row is as tall as its tallest name; stays 0
        // without names.
        float rowsBottom = 0;
        Flow(textW, [&](FrameId, FrameId, float, float rowTop, const float size[2], bool) {
            rowsBottom = std::max(rowsBottom, rowTop + size[1]);
        });
        calc->outSize[0] = width + FD_MEDAL_COLUMN;
        // The floor of 96 is the medal's height, so a tooltip with little text still has room for
        // it.
        calc->outSize[1] = std::max(FD_MIN_H, height + rowsBottom);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    static void Natural(FrameId child, float width, float size[2]) {
        const float available[2] = {width, 0};
        // Cleared first, so a child that reports nothing measures 0 by 0.
        size[0] = size[1] = 0;
        FrameCalcSize(child, available, size);
    }
    void Text(uint32_t code, const char16_t* coded, int32_t style) {
        if (const FrameId text = FrameCreate(m_frameId, 0x300, code, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(text, coded);
            FrameSetTextStyle(text, style);
        }
    }

    // The names in rows: f(name, bullet before it or 0, x, the row's top
    // below the first row's, size, bullet shown).
    template <class F>
    void Flow(float width, const F& f) const {
        float widths[MSN_FEAT_PARAMS], sizes[MSN_FEAT_PARAMS][2];
        FrameId names[MSN_FEAT_PARAMS];
        uint32_t count = 0;
        // The number of names is taken from the children themselves: codes are tried in order
        // until one is missing.
        for (; count < MSN_FEAT_PARAMS; ++count) {
            names[count] = Child(FD_FIRST_NAME + count);
            if (!names[count])
                break;
            Natural(names[count], 0, sizes[count]);
            widths[count] = sizes[count][0];
        }
        uint32_t rows[MSN_FEAT_PARAMS];
        float xs[MSN_FEAT_PARAMS];
        bool bullets[MSN_FEAT_PARAMS];
        FeatDetailFlow(widths, count, width, rows, xs, bullets);
        float rowTop = 0, rowHeight = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // A new row starts below the tallest name of the row before: after names 14 and 18
            // high, rowTop grows by 18.
            if (i && rows[i] != rows[i - 1]) {
                rowTop += rowHeight;
                rowHeight = 0;
            }
            rowHeight = std::max(rowHeight, sizes[i][1]);
            // The index is zero-based here, so name 1 reads code 12, the same bullet that creation
            // made for its i = 2. The first name has none.
            const FrameId bullet = i ? Child(FD_FIRST_BULLET + i) : 0;
            ASSERT_TEXT(names[i], "currNameFrame");
            f(names[i], bullet, xs[i], rowTop, sizes[i], bullets[i]);
        }
    }
};

}  // namespace

// Fills each row greedily, without reordering. Widths 60, 60 and 80 in a row of 150: the second
// name goes to x 69 and ends at 129; the third needs 89 with 21 left, so it opens row 1 at x 0 and
// the result is 2.
uint32_t FeatDetailFlow(const float* widths, uint32_t count, float width, uint32_t* rows, float* xs,
                        bool* bullets) {
    uint32_t row = 0;
    float cursor = 0;  // the end of the row's last name
    for (uint32_t i = 0; i < count; ++i) {
        const float w = widths[i];
        bool bullet = i > 0;
        float x = i ? cursor + FD_NAME_GAP + FD_BULLET : 0;
        // An exact fit stays in the row. The first name never wraps, so row 0 is never empty, and
        // a name wider than a whole row gets a row of its own and runs past its edge.
        if (i && width - cursor < w + FD_BULLET + FD_NAME_GAP) {
            ++row;
            x = 0;
            bullet = false;
        }
        rows[i] = row;
        xs[i] = x;
        bullets[i] = bullet;
        cursor = x + w;
    }
    return count ? row + 1 : 0;
}

// Initialize and shutdown concern the class as a whole and are handled here; other messages go to
// the CFeatDetail instance.
uint32_t FeatDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_medalImageList, "!s_medalImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FD_MEDAL_ART, path);
            // Four images of width 64 fill the 256, matching the clamp of the medal index to 3 in
            // OnFrameCreate.
            s_medalImageList =
                FrameImageListCreateFromArt(2, 7, 0, Coord2u{64, 96}, Coord2u{256, 128}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_medalImageList)
                HandleClose(HandleFrom(s_medalImageList));
            // Cleared so that a later initialize passes its assert.
            s_medalImageList = nullptr;
            return 0;
        default:
            return UiCtlInstanceProc<CFeatDetail>(hdr, p1, p2);
    }
}
