// The score boxes and their container. See Vh/Ui/Game/Score/Score.h.
#include "Vh/Ui/Game/Score/Score.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Compass/CompassQuestEffect.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t SB_CHILD_FLASH = 0;
constexpr uint32_t SB_CHILD_ICON = 1;
constexpr uint32_t SB_CHILD_TIMER = 2;
constexpr uint32_t SB_CHILD_SCORE = 3;
constexpr uint32_t SB_CHILD_TITLE = 4;

// The bits of ScoreBoxRecord::flags that Update reads.
constexpr uint32_t SB_FLAG_LARGE = 0x1;
constexpr uint32_t SB_FLAG_TIMER = 0x2;
constexpr uint32_t SB_FLAG_TIP = 0x4;

constexpr float SB_ICON = 52.0f;
constexpr float SB_GAP = 4.0f;
constexpr float SB_FLASH_FALLBACK = 12.0f;
// The clock is polled twice per second of its own display, so a new second shows up about half a
// second late at the most.
constexpr float SB_CLOCK_SECONDS = 0.5f;
constexpr uint32_t SB_TIMER_CLOCK = 0;
constexpr uint32_t SB_ICON_ART = 332780;
constexpr uint32_t SB_ICON_MATERIAL_FLAGS = 0x20003E0;

// Margins flags of the layout.
constexpr uint32_t SB_ACROSS_TOP = 304;  // take height, fill width, top
constexpr uint32_t SB_CENTRED = 274;     // take height, centre, top
constexpr uint32_t SB_TOP_LEFT = 148;    // take width, top, left
constexpr uint32_t SB_TOP_LEFT_ONLY = 20;
constexpr uint32_t SB_EXACT =
    FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;

// Shared by the score boxes. ScoreBoxProc creates it on the initialize message and closes it on
// shutdown; while it is null, Icon shows no picture.
HFrameImageList s_iconImageList = nullptr;
// Read by the boxes without a null check. ScoreBoxSetTimerSource keeps that valid by putting the
// mission client's function in place of null.
uint32_t (*s_timerMs)(uint32_t index) = MissionCliScoreGetTimer;

bool SbHasText(const char16_t* text) {
    return text && *text;
}

// Icons the list holds pictures for; the others show none.
bool SbIconShown(uint32_t icon) {
    // Besides 18 and above, the indexes 11, 12, 13 and 15 are refused too.
    return icon <= 10 || icon == 14 || icon == 16 || icon == 17;
}

FrameMarginsParams SbExact(float w, float h) {
    FrameMarginsParams params{};
    params.inputMask = SB_EXACT;
    params.width = w;
    params.height = h;
    return params;
}

// Measures a child within the given limits. Both the width and the height are left in out, which
// starts at zero.
float SbNatural(FrameId frameId, float width, float height, float out[2]) {
    const float available[2] = {width, height};
    out[0] = out[1] = 0;
    FrameCalcSize(frameId, available, out);
    return out[1];
}

// One score box. Its children mirror the last record: Update creates or destroys the title, score,
// clock and icon so that a child exists just when its part is to be shown. Layout and size
// calculation then go by which children they find and do not need the record again.
class CScoreBox : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // p1 points to the creation parameter, which itself is the address of the ScoreBoxSet,
        // hence the double step. The set lives on the creator's stack, so it is used up here and
        // its address is not kept.
        const auto* set =
            p1 ? reinterpret_cast<const ScoreBoxSet*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(set && set->record, "create.data");
        if (!set || !set->record)
            return;
        // The id has to be stored before Update, which reads the clock of timer m_boxId. The false
        // keeps a new box from flashing.
        m_boxId = set->boxId;
        Update(*set->record, false);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != SCORE_BOX_MSG_SET || !hdr->param || !*hdr->param)
            return false;
        *result = 0;
        // A message without a set or a record counts as handled but leaves the box as it was. As
        // on creation, the id comes before Update.
        const auto* set = reinterpret_cast<const ScoreBoxSet*>(p1);
        if (set && set->record) {
            CScoreBox* box = Ptr<CScoreBox>(*hdr);
            box->m_boxId = set->boxId;
            box->Update(*set->record, true);
        }
        return true;
    }

    void OnFrameTimer(uintptr_t p1) override {
        const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
        if (!timer || timer->code != SB_TIMER_CLOCK)
            return;
        // Whole seconds, rounded down: 61999 ms and 61499 ms both show 61, and 60999 ms shows 60.
        // The text is written again just when this number changes.
        const uint32_t seconds = s_timerMs(m_boxId) / 1000;
        if (seconds != m_seconds) {
            m_seconds = seconds;
            if (const FrameId clock = Child(SB_CHILD_TIMER))
                CtlTextSetDecodedText(clock, ConstTimeFormatDuration(seconds));
        }
        // Set anew on every tick of the clock, also when the second stayed the same. Update ends
        // the chain by killing the timer when a record no longer asks for a clock.
        FrameSetTimer(m_frameId, SB_TIMER_CLOCK, SB_CLOCK_SECONDS);
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        // The room still free, as left, bottom, right and top. The title takes its height and a
        // gap of 4 from the top, and what follows is placed in the rest.
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        if (const FrameId title = Child(SB_CHILD_TITLE)) {
            FrameMarginsParams params{};
            FrameMarginsPlace(title, SB_ACROSS_TOP, margins, &params);
            FrameMarginsInset(SB_GAP, FRAME_MARGINS_TOP, margins);
        }
        const FrameId score = Child(SB_CHILD_SCORE);
        // The score has precedence over the clock for the single text place. The flash belongs to
        // the score, so it is not placed over a clock.
        const FrameId text = score ? score : Child(SB_CHILD_TIMER);
        const FrameId flash = score ? Child(SB_CHILD_FLASH) : 0;
        const FrameId icon = Child(SB_CHILD_ICON);
        // With neither score nor clock the icon stands alone, centred under the title.
        if (!text) {
            if (icon) {
                FrameMarginsParams params = SbExact(SB_ICON, SB_ICON);
                FrameMarginsPlace(icon, SB_CENTRED, margins, &params);
            }
            return;
        }
        const bool framed = m_tipClass != 0;
        float size[2];
        if (icon) {
            // In a tooltip frame the text may take what the icon leaves, so in a box 150 wide it
            // gets 98 and then wraps or is cut. Without the frame it is measured with 0 by 0.
            const float width = margins[2] - margins[0];
            if (framed)
                SbNatural(text, std::max(0.0f, width - SB_ICON), margins[3] - margins[1], size);
            else
                SbNatural(text, 0, 0, size);
            // With the frame, text and icon are centred as a pair; without it, the text is centred
            // by itself and the icon hangs on its right. For width 150 and text 40 the framed
            // inset is 55 - 26 = 29: text 29 to 69, icon 69 to 121, with 29 left over. Unframed,
            // the text runs from 55 to 95.
            const float inset = (width - size[0]) / 2 - (framed ? SB_ICON / 2 : 0);
            FrameMarginsInset(inset, FRAME_MARGINS_LEFT, margins);
            FrameMarginsParams params = SbExact(size[0], size[1]);
            FrameMarginsPlace(text, SB_TOP_LEFT, margins, &params);
            // Has to follow the text's placement, since Over reads it back.
            Over(flash, text);
            params = SbExact(SB_ICON, SB_ICON);
            FrameMarginsPlace(icon, SB_TOP_LEFT, margins, &params);
            FrameMarginsInset(std::max(size[1], SB_ICON), FRAME_MARGINS_TOP, margins);
            return;
        }
        if (framed)
            SbNatural(text, margins[2] - margins[0], margins[3] - margins[1], size);
        else
            SbNatural(text, 0, 0, size);
        FrameMarginsParams params = SbExact(size[0], size[1]);
        FrameMarginsPlace(text, SB_CENTRED, margins, &params);
        Over(flash, text);
    }

    // Takes the full available width and adds up the heights: title with its gap, then the row
    // below it. The choice between score and clock must stay the same as in OnFrameLayout, or the
    // height would be that of another text.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        const float width = calc->availableWidth;
        float margins[4] = {0, 0, width, calc->availableHeight};
        float occupied[2] = {0, 0};
        if (const FrameId title = Child(SB_CHILD_TITLE)) {
            FrameMarginsParams params{};
            FrameMarginsMeasure(title, SB_ACROSS_TOP, margins, occupied, &params);
            FrameMarginsReserve(margins, occupied, SB_GAP, FRAME_MARGINS_TOP);
        }
        const FrameId score = Child(SB_CHILD_SCORE);
        const FrameId text = score ? score : Child(SB_CHILD_TIMER);
        const FrameId icon = Child(SB_CHILD_ICON);
        float height = occupied[1];
        if (text && icon) {
            // A copy, narrowed by the icon's 52, so that the text is measured at the width it has
            // beside the icon and margins itself stays unchanged.
            float rest[4] = {margins[0], margins[1], margins[2], margins[3]};
            FrameMarginsInset(SB_ICON, FRAME_MARGINS_LEFT, rest);
            float dims[2] = {0, 0};
            FrameMarginsParams params{};
            FrameMarginsMeasure(text, SB_TOP_LEFT_ONLY, rest, dims, &params);
            // Text and icon share a row, so the taller one counts: a text 20 high still takes 52,
            // one 70 high takes 70.
            height += std::max(SB_ICON, dims[1]);
        } else if (text) {
            float dims[2] = {0, 0};
            FrameMarginsParams params{};
            FrameMarginsMeasure(text, SB_CENTRED, margins, dims, &params);
            height += dims[1];
        } else if (icon) {
            height += SB_ICON;
        }
        calc->outSize[0] = width;
        calc->outSize[1] = height;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Returns the existing child as it is, so styles take effect on the first call for a code. A
    // negative textStyle leaves the style alone; the score uses that because its style depends on
    // a flag that may change with each record.
    FrameId MakeText(uint32_t code, uint32_t styles, int32_t textStyle) {
        if (const FrameId text = Child(code))
            return text;
        const FrameId text = FrameCreate(m_frameId, styles, code, CtlTextProc, 0, nullptr);
        if (text) {
            if (textStyle >= 0)
                FrameSetTextStyle(text, textStyle);
            CtlTextSetLayoutFlags(text, 8);
        }
        return text;
    }
    // Gives the flash the same rectangle as the text. The text must already be placed, and a
    // missing flash is accepted.
    static void Over(FrameId flash, FrameId text) {
        if (!flash)
            return;
        float offset[2] = {0, 0}, size[2] = {0, 0};
        FrameGetPlacement(text, offset, size, nullptr, nullptr);
        FrameSetRect(flash, offset, size);
    }
    // Does nothing when the child is missing, so Update can call it for a part that was not shown
    // before.
    void Destroy(uint32_t code) {
        if (const FrameId child = Child(code))
            FrameDestroy(child);
    }

    // Brings the box in line with a record, which holds the complete state: a part that is absent
    // from it is removed, not kept. flash is false on creation and true for later records.
    void Update(const ScoreBoxRecord& r, bool flash) {
        // The tooltip-window frame.
        if ((r.flags & SB_FLAG_TIP) && !m_tipClass) {
            // The returned class is kept because FramePopClass needs it, and its being non-zero
            // marks the frame as present. Records that repeat the flag therefore do not push a
            // second frame.
            m_tipClass = FramePushClass(m_frameId, UiCtlTipProc, 0);
            FrameInvalidateLayout(m_frameId);
        } else if (!(r.flags & SB_FLAG_TIP) && m_tipClass) {
            FramePopClass(m_frameId, m_tipClass);
            m_tipClass = 0;
            FrameInvalidateLayout(m_frameId);
        }
        // The clock.
        FrameKillTimer(m_frameId, SB_TIMER_CLOCK);
        if (r.flags & SB_FLAG_TIMER) {
            if (const FrameId clock = MakeText(SB_CHILD_TIMER, 0x80300, 8)) {
                // Remembers the second just shown, so that the first tick does not write the same
                // text again. The timer was killed above and is set afresh, which starts a new
                // half second.
                m_seconds = s_timerMs(m_boxId) / 1000;
                CtlTextSetDecodedText(clock, ConstTimeFormatDuration(m_seconds));
            }
            FrameSetTimer(m_frameId, SB_TIMER_CLOCK, SB_CLOCK_SECONDS);
        } else {
            // Without the flag the killed timer is not set again, so the clock child goes and
            // nothing refers to it later.
            Destroy(SB_CHILD_TIMER);
        }
        // The score text, flashing on a change.
        if (!SbHasText(r.score)) {
            Destroy(SB_CHILD_SCORE);
        } else {
            FrameId score = Child(SB_CHILD_SCORE);
            // Stays true when there was no score child before. A score that first appears through
            // a message in an existing box therefore flashes, while one given on creation does not
            // because of the flash argument.
            bool changed = true;
            if (score) {
                // The text on show is fetched from the control and compared by content, so the box
                // keeps no copy of its own. This must come before CtlTextSetText replaces it. A
                // record with the same text but another colour does not flash.
                std::u16string present;
                FrameSendMsg(score, CTLTEXT_MSG_GET_CODED, 0,
                             reinterpret_cast<uintptr_t>(&present));
                changed = present != r.score;
            } else {
                score = MakeText(SB_CHILD_SCORE, 0x20300, -1);
            }
            if (score) {
                CtlTextSetText(score, r.score);
                CtlTextSetColor(score, r.scoreColor);
                // Set before Flash, which takes the size of the effect from the height of this
                // style.
                FrameSetTextStyle(score, (r.flags & SB_FLAG_LARGE) ? 10 : 0);
                if (flash && changed)
                    Flash(score);
            }
        }
        Icon(r.icon, r.iconTeam);
        // The title.
        if (!SbHasText(r.title)) {
            Destroy(SB_CHILD_TITLE);
        } else if (const FrameId title = MakeText(SB_CHILD_TITLE, 0x4300, 8)) {
            CtlTextSetText(title, r.title);
            CtlTextSetColor(title, r.titleColor);
        }
        // Needed even when no child came or went, because a new text can have another size. It
        // also gives a new flash its place over the score.
        FrameRequestLayout(m_frameId);
    }

    void Flash(FrameId score) {
        // A flash still present from an earlier change is removed first, so there is one at most
        // and the effect begins anew.
        Destroy(SB_CHILD_FLASH);
        // A font without a height yet (no fonts loaded) still gives the
        // effect a size.
        const float height = FrameTextStyleGetHeight(score, FrameGetTextStyle(score));
        // Twice the font height: 18 gives 36, and a height of 0 uses the fallback and gives 24.
        // The value is handed to the new frame by address, so it has to live until FrameCreate
        // returns.
        float scale = 2 * (height > 0 ? height : SB_FLASH_FALLBACK);
        if (const FrameId flash =
                FrameCreate(m_frameId, 0x100, SB_CHILD_FLASH, CompassQuestEffectProc,
                            reinterpret_cast<uintptr_t>(&scale), nullptr))
            FrameSetLayer(flash, 1);
    }

    // Builds a material for the picture and hands it to the image control. Each way of not getting
    // one (an index without a picture, no list, no texture) leaves material null, and the old icon
    // is then removed instead of staying with a record it does not belong to.
    void Icon(uint32_t icon, uint32_t team) {
        HGrMaterial material = nullptr;
        Coord2f dims{0, 0}, pos{0, 0};
        if (SbIconShown(icon) && s_iconImageList && FrameImageListHasImage(s_iconImageList, icon)) {
            if (HGrTexture texture =
                    FrameImageListGetImageTexture(s_iconImageList, icon, &dims, &pos)) {
                // A team without a transform leaves the picture in its own colours. The colours
                // are adjusted before the material is made from the texture.
                const ConstColorTransform* tint = ConstColorGetTeamTransform(team);
                if (tint)
                    GrTextureAdjustColor(texture, tint->t[0], tint->t[1], tint->t[2], tint->t[3],
                                         tint->t[4]);
                const uint32_t op = 7, texFlags = 18;
                material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr,
                                            SB_ICON_MATERIAL_FLAGS, 0);
                // Closes the handle this function got from the list, after the material has been
                // created from it.
                HandleClose(HandleFrom(texture));
            }
        }
        if (!material) {
            Destroy(SB_CHILD_ICON);
            return;
        }
        FrameId picture = Child(SB_CHILD_ICON);
        if (!picture)
            picture = FrameCreate(m_frameId, 0x300, SB_CHILD_ICON, CtlImgProc, 0, nullptr);
        // An existing icon child is reused and just given the new image. image lives on the stack
        // and the message is sent directly, so its address is valid while the control handles it.
        if (picture) {
            const CtlImgImage image{material, {dims.x, dims.y}, {pos.x, pos.y}, {SB_ICON, SB_ICON}};
            FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        }
        // The local handle is given up after the message has been sent, and also when the child
        // could not be created.
        HandleClose(HandleFrom(material));
    }

    // The pushed tooltip class, 0 without one. OnFrameLayout uses it as well, to choose between
    // the framed and the plain arrangement.
    uint32_t m_tipClass = 0;
    uint32_t m_boxId = 0;
    // The second last written to the clock, for the comparison in OnFrameTimer.
    uint32_t m_seconds = 0;
};

// Two messages concern the procedure as a whole and manage the shared icon list. The rest go to
// the CScoreBox of the frame.
uint32_t ScoreBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_iconImageList, "!s_iconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(SB_ICON_ART, path);
            // Pictures of 52 x 52 fit 9 by 2 into 512 x 128, which gives the 18 of
            // SCORE_BOX_ICONS.
            s_iconImageList = FrameImageListCreateFromArt(2, 7, 0, Coord2u{52, 52},
                                                          Coord2u{512, 128}, path, SCORE_BOX_ICONS);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_iconImageList)
                HandleClose(HandleFrom(s_iconImageList));
            // Cleared so that a later initialize passes its assertion and Icon does not use a
            // closed list.
            s_iconImageList = nullptr;
            return 0;
        default:
            return UiCtlInstanceProc<CScoreBox>(hdr, p1, p2);
    }
}

// ---------------------------------------------------------------------------
// The container

constexpr float SB_CELL_W = 150.0f;
constexpr float SB_CELL_H = 100.0f;
constexpr float SB_SPACING = 8.0f;

// Keeps one child per score timer, with the timer's index as the child's code. That code is the
// sole record of which boxes exist: messages, layout and size calculation look it up instead of
// keeping a list.
class CScoreBoxList : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, MISSION_UI_SCORE_ADDED);
        FrameRegisterMsg(m_frameId, MISSION_UI_SCORE_REMOVED);
    }

    // Works on hdr->frameId and needs no instance, hence static and without the check of
    // hdr->param made in CScoreBox.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId == MISSION_UI_SCORE_ADDED) {
            *result = 0;
            if (const auto* ui = reinterpret_cast<const MissionUiScoreTimer*>(p1))
                Set(hdr->frameId, *ui);
            // The first box changes what the container needs of its parent.
            FrameRequestLayout(hdr->frameId);
            return true;
        }
        if (hdr->msgId == MISSION_UI_SCORE_REMOVED) {
            *result = 0;
            // An index without a box finds no child and is ignored, so the index needs no range
            // check here.
            if (const auto* index = reinterpret_cast<const uint32_t*>(p1))
                if (const FrameId box = FrameGetChild(hdr->frameId, *index))
                    FrameDestroy(box);
            FrameRequestLayout(hdr->frameId);
            return true;
        }
        return false;
    }

    void OnFrameRectChanged(uintptr_t) override {
        const uint32_t orientation = Orientation();
        // Moving within the same quarter of the screen with the same shape keeps the layout; a
        // change of any orientation bit redoes it.
        if (orientation != m_orientation) {
            m_orientation = orientation;
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        // Without a box the container needs no room: the mission status
        // panel around it stacks its lines as if it were not there.
        if (!AnyBox()) {
            calc->outSize[0] = calc->outSize[1] = 0;
            return;
        }
        // The sizes hold three cells along and two across with gaps of 8. Upright: 2 * 150 + 8 =
        // 308 by 3 * 100 + 16 = 316. Otherwise: 3 * 150 + 16 = 466 by 2 * 100 + 8 = 208. Equal
        // width and height count as wide.
        const bool upright = calc->availableWidth < calc->availableHeight;
        calc->outSize[0] = upright ? 308 : 466;
        calc->outSize[1] = upright ? 316 : 208;
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        // Stored here too, so that OnFrameRectChanged compares with the orientation the boxes were
        // really placed for.
        m_orientation = Orientation();
        for (uint32_t id = 0; id < SCORE_BOX_MAX; ++id)
            if (const FrameId box = FrameGetChild(m_frameId, id)) {
                float cell[2];
                ScoreBoxCellOrigin(m_orientation, layout->clientWidth, layout->clientHeight, id,
                                   cell);
                const float available[2] = {SB_CELL_W, SB_CELL_H};
                float size[2] = {0, 0};
                FrameCalcSize(box, available, size);
                const float height = std::min(size[1], SB_CELL_H);
                // Aligns a lower box with the top of its cell: a height of 60 is raised by 40.
                // Taller boxes are limited to the cell's 100.
                const float offset[2] = {cell[0], cell[1] + SB_CELL_H - height};
                const float extent[2] = {SB_CELL_W, height};
                FrameSetRect(box, offset, extent);
            }
    }

private:
    static void Set(FrameId list, const MissionUiScoreTimer& ui) {
        if (!ui.fields)
            return;
        if (ui.index >= SCORE_BOX_MAX) {
            LogMsg(LOG_ERROR, "Score boxes: box %u refused (at most %u)\n", ui.index,
                   SCORE_BOX_MAX);
            return;
        }
        const MissionUiScoreFields& f = ui.fields[0];
        // Filled by position, so the order must match ScoreBoxRecord: a field moved there would
        // silently receive another value here.
        const ScoreBoxRecord record{f.flags, f.limit,  f.text,  f.value2,
                                    f.text2, f.value3, f.byteA, f.byteB};
        // Both structures end with this function. That works because the box reads them while the
        // message or the creation is being handled.
        const ScoreBoxSet set{ui.index, &record};
        if (const FrameId box = FrameGetChild(list, ui.index))
            FrameSendMsg(box, SCORE_BOX_MSG_SET, reinterpret_cast<uintptr_t>(&set), 0);
        else
            FrameCreate(list, 0x100, ui.index, ScoreBoxProc, reinterpret_cast<uintptr_t>(&set),
                        nullptr);
    }

    bool AnyBox() const {
        for (uint32_t id = 0; id < SCORE_BOX_MAX; ++id)
            if (FrameGetChild(m_frameId, id))
                return true;
        return false;
    }

    uint32_t Orientation() const {
        float frame[4] = {0, 0, 0, 0}, client[4], clip[4];
        // The frame's rectangle is relative to its parent, so its centre is mapped through the
        // parent before it is compared with the screen.
        FrameGetRects(m_frameId, frame, client, clip);
        float centre[2] = {(frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2};
        const FrameId parent = FrameGetParent(m_frameId);
        if (parent)
            FrameMapPoint(parent, centre, 0);
        uint32_t w = 0, h = 0;
        FrameGetScreenSize(&w, &h);
        uint32_t orientation = 0;
        // y grows upwards, so a small y is the lower half. On a 1600 x 1200 screen a centre at
        // (1300, 300) gives RIGHT and LOWER, 3, and an upright frame makes it 7. A centre exactly
        // in the middle sets neither bit.
        if (centre[0] > float(w) / 2)
            orientation |= SCORE_BOX_RIGHT;
        if (centre[1] < float(h) / 2)
            orientation |= SCORE_BOX_LOWER;
        if (frame[2] - frame[0] < frame[3] - frame[1])
            orientation |= SCORE_BOX_UPRIGHT;
        return orientation;
    }

    uint32_t m_orientation = 0;
};

}  // namespace

// Works along the container's long side and across it, and swaps the two at the end for an upright
// one. c is the cell's extent along that side, m its middle, a the position of the main line at
// the nearer screen edge, and o the step to the parallel line, pointing inwards.
void ScoreBoxCellOrigin(uint32_t orientation, float w, float h, uint32_t boxId, float out[2]) {
    const bool upright = orientation & SCORE_BOX_UPRIGHT;
    const float c = upright ? SB_CELL_H : SB_CELL_W;
    const float m = upright ? h / 2 : w / 2;
    float a, o;
    if (upright) {
        a = (orientation & SCORE_BOX_RIGHT) ? w - SB_CELL_W : 0;
        // A cell and a gap: 150 + 8 across an upright container, 100 + 8 across a wide one. The
        // sign turns with the edge, so the parallel line stays inside.
        o = (orientation & SCORE_BOX_RIGHT) ? -158.0f : 158.0f;
    } else {
        a = (orientation & SCORE_BOX_LOWER) ? 0 : h - SB_CELL_H;
        o = (orientation & SCORE_BOX_LOWER) ? 108.0f : -108.0f;
    }
    // The start of three cells with two gaps centred on m. For 466 x 208, c = 150 and m = 233, so
    // s = 233 - 233 = 0: box 1 begins at 0, box 0 at 158 and box 2 at 316.
    const float s = m - (1.5f * c + SB_SPACING);
    float along = 0, across = a;
    switch (boxId) {
        case 1:
            along = s;
            break;
        case 0:
            along = s + (c + SB_SPACING);
            break;
        case 2:
            along = s + 2 * (c + SB_SPACING);
            break;
        case 4:
            along = m - (c + 4);
            break;
        case 5:
            along = m + 4;
            break;
        default:  // box 3, on the parallel line
            // Centred on m, which puts it beside box 0. In the lower 466 x 208 case that is (158,
            // 108), directly above box 0 at (158, 0).
            along = m - c / 2;
            across = a + o;
            break;
    }
    out[0] = upright ? across : along;
    out[1] = upright ? along : across;
}

uint32_t ScoreBoxListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CScoreBoxList>(hdr, p1, p2);
}

void ScoreBoxSetTimerSource(uint32_t (*timerMs)(uint32_t index)) {
    // Takes effect at the next reading, which is the next clock tick or record. A box already on
    // show keeps its second until then.
    s_timerMs = timerMs ? timerMs : MissionCliScoreGetTimer;
}
