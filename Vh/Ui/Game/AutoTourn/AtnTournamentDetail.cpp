// The tournament detail: title, description, schedule, type, extra number
// and ticket of one tournament, stacked from the top. Shared by the list
// page and the instance view. See AtnInt.h.
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

#include "Base/Os/OsTime.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t ATN_DETAIL_TEXT_EXTRA = 63452;
constexpr uint32_t ATN_DETAIL_TEXT_TICKET = 69946;
constexpr uint32_t ATN_DETAIL_TEXT_TITLE = 61756;
constexpr uint32_t ATN_DETAIL_TEXT_SCHEDULE_WRAP = 62465;
constexpr uint32_t ATN_DETAIL_TEXT_DESC_JOIN = 88057;
// Space above the first child and below the last one, which is why OnFrameCalcSize counts it
// twice.
constexpr float ATN_DETAIL_MARGIN = 2.0f;

// The texts that a type-1 description takes by the month of its end:
// r, p, q, b and c; the last row for a month the clock does not know.
constexpr uint32_t kAtnDetailMonthTexts[13][5] = {
    {10666, 10690, 10696, 41160, 39732}, {10696, 22078, 22072, 39738, 22084},
    {10690, 39732, 41564, 10660, 10666}, {39738, 22084, 22078, 10702, 41564},
    {10666, 10690, 22072, 39738, 22078}, {39732, 22078, 10690, 22066, 22084},
    {39738, 41564, 39732, 10660, 22078}, {41160, 10666, 22072, 10702, 10690},
    {39732, 22066, 41160, 41564, 10696}, {41564, 10702, 22084, 22072, 39732},
    {22084, 22072, 10678, 41160, 22078}, {39732, 10666, 10690, 10660, 10696},
    {10666, 10666, 10666, 10666, 10666},
};

// The children in their stacking order, top first.
constexpr uint32_t kAtnDetailStack[] = {ATN_DETAIL_CHILD_TITLE,    ATN_DETAIL_CHILD_DESC,
                                        ATN_DETAIL_CHILD_SCHEDULE, ATN_DETAIL_CHILD_TYPE,
                                        ATN_DETAIL_CHILD_EXTRA,    ATN_DETAIL_CHILD_TICKET};

// For type 1 the text is built in two steps: a join of c, q and p, then the tournament's own text
// with b, the join and r. Other types put three fixed texts in the same places. Refresh calls this
// after checking that descTextId is not ATN_TEXT_NONE.
const char16_t* AtnDetailDescription(const AtnTournament& tourn) {
    if (tourn.type == 1) {
        OsTimeDesc desc{};
        const bool known = OsTimeGetDesc(AtnFileTime(tourn.endTime), &desc);
        // Months count from 1 and rows from 0, so an end in March is month 3 and row 2. Row 12 is
        // used if the time cannot be split up or the month is out of range, which keeps the index
        // inside the 13 rows.
        const uint32_t row = known && desc.month >= 1 && desc.month <= 12 ? desc.month - 1 : 12;
        const uint32_t* t = kAtnDetailMonthTexts[row];
        TextBuffer joined;
        // For row 2 the join takes 10666, 41564 and 39732; the text below then takes 10660, the
        // join and 10690.
        TextEncodeFormatBuf(&joined, ATN_DETAIL_TEXT_DESC_JOIN,
                            {TextCoded(10, TextEncodeId(t[4])), TextCoded(11, TextEncodeId(t[2])),
                             TextCoded(12, TextEncodeId(t[1]))});
        return TextEncodeFormat(tourn.descTextId,
                                {TextCoded(10, TextEncodeId(t[3])), TextCoded(11, joined.Ptr()),
                                 TextCoded(12, TextEncodeId(t[0]))});
    }
    return TextEncodeFormat(tourn.descTextId,
                            {TextCoded(10, TextEncodeId(76871)), TextCoded(11, TextEncodeId(76873)),
                             TextCoded(12, TextEncodeId(76875))});
}

// The period decides which arguments are passed, and they have to suit the text that
// AtnScheduleTextId picks for the same tournament. A change to one side needs a matching change to
// the other.
const char16_t* AtnDetailSchedule(const AtnTournament& tourn) {
    const uint32_t textId = AtnScheduleTextId(tourn);
    const char16_t* inner = nullptr;
    switch (tourn.period) {
        case 0: {
            TextBuffer start, end;
            // Both clock texts are copied into buffers of their own, so they do not depend on how
            // long the formatter's result lasts through the calls that follow.
            TextConcatBuf(&start, ConstTimeFormatClock(AtnFileTime(tourn.startTime), 2));
            TextConcatBuf(&end, ConstTimeFormatClock(AtnFileTime(tourn.endTime), 2));
            inner = TextEncodeFormat(
                textId, {TextCoded(10, start.Ptr()),
                         TextCoded(11, ConstTimeFormatDate(AtnFileTime(tourn.startTime))),
                         TextCoded(12, end.Ptr())});
            break;
        }
        case 1: {
            TextBuffer clock;
            TextConcatBuf(&clock, ConstTimeFormatClock(AtnFileTime(tourn.periodTime), 2));
            inner = TextEncodeFormat(
                textId, {TextCoded(10, clock.Ptr()),
                         TextCoded(11, ConstTimeFormatDate(AtnFileTime(tourn.periodTime)))});
            break;
        }
        // These periods show the round text in place of a clock and a date.
        case 2:
        case 3:
        case 4:
            inner = TextEncodeFormat(textId, {TextCoded(10, AtnRoundText(tourn))});
            break;
        default:
            inner = TextEncodeId(textId);  // period 5, or the generic text
            break;
    }
    return TextEncodeFormat(ATN_DETAIL_TEXT_SCHEDULE_WRAP, {TextCoded(10, inner)});
}

class CAtnTournamentDetail : public CUiCtlInstance {
public:
    // SET stores the id and changes nothing on screen, so it has to come before REFRESH. REFRESH
    // alone reads the same tournament again, which is how CAtnTournamentList updates the detail
    // after a rebuild.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* detail = Ptr<CAtnTournamentDetail>(*hdr);
        if (hdr->msgId == ATN_DETAIL_MSG_SET)
            detail->m_tournId = uint32_t(p1);
        else if (hdr->msgId == ATN_DETAIL_MSG_REFRESH)
            detail->Refresh();
        else
            return false;
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        // Counts through the child codes, which relies on them being consecutive from DESC to
        // SCHEDULE; a child with a code outside that range would get no frame. This order has no
        // effect on the stacking, which follows kAtnDetailStack.
        for (uint32_t code = ATN_DETAIL_CHILD_DESC; code <= ATN_DETAIL_CHILD_SCHEDULE; ++code) {
            const bool title = code == ATN_DETAIL_CHILD_TITLE;
            const FrameId text = FrameCreate(m_frameId, 0x100, code,
                                             title ? CtlTextProc : CtlTextMlProc, 0, nullptr);
            if (text && title)
                FrameSetTextStyle(text, 8);
            FrameShowOptional(text, false);  // until there is a tournament
        }
    }
    // y is the upper edge of the space still free. As y grows upwards, a child goes to y - h and
    // the next one below it. Hidden and missing children measure 0 and take no room.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        float y = layout->clientHeight - ATN_DETAIL_MARGIN;
        for (uint32_t code : kAtnDetailStack) {
            const FrameId child = FrameGetChild(m_frameId, code);
            const float h = AtnNaturalHeight(child, w);
            AtnPlace(child, 0, y - h, w, h);
            y -= h;
            // An empty line follows the description, but not if it is hidden, or a gap would
            // remain without a text above it.
            if (code == ATN_DETAIL_CHILD_DESC && h > 0)
                y -= AtnFontHeight();
        }
    }
    // Must add the same heights and gaps that OnFrameLayout takes away. A title of 20, a
    // description of 60, a font height of 12 and the rest hidden give 4 + 20 + 60 + 12 = 96. In
    // that height the title lands at 74 and the description at 14, and y ends at 2, the lower
    // margin.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float total = 2 * ATN_DETAIL_MARGIN;
        for (uint32_t code : kAtnDetailStack) {
            const float h = AtnNaturalHeight(FrameGetChild(m_frameId, code), calc->availableWidth);
            total += h;
            if (code == ATN_DETAIL_CHILD_DESC && h > 0)
                total += AtnFontHeight();
        }
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = total;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Refresh() {
        // The tournament is looked up by id on each refresh, so no pointer to it is kept between
        // messages.
        const AtnTournament* tourn = AtnTournamentGet(m_tournId);
        // Without a tournament nothing shows, not the texts of one gone.
        for (uint32_t code : kAtnDetailStack)
            FrameShowOptional(Child(code), tourn != nullptr);
        if (!tourn) {
            RequestLayouts();
            return;
        }
        if (const FrameId extra = Child(ATN_DETAIL_CHILD_EXTRA)) {
            // Has to follow the loop above, which has just shown this child: an extra number of 0
            // hides it again.
            FrameShow(extra, tourn->extraNumber != 0);
            if (tourn->extraNumber)
                CtlTextMlSetText(extra, TextEncodeFormat(ATN_DETAIL_TEXT_EXTRA,
                                                         {TextNum(1, tourn->extraNumber)}));
        }
        if (const FrameId ticket = Child(ATN_DETAIL_CHILD_TICKET))
            CtlTextMlSetText(
                ticket, TextEncodeFormat(ATN_DETAIL_TEXT_TICKET,
                                         {TextNum(1, tourn->ticketCount),
                                          TextCoded(10, TextEncodeId(ConstTournamentGetTicketTextId(
                                                            tourn->ticketType)))}));
        if (const FrameId desc = Child(ATN_DETAIL_CHILD_DESC)) {
            // The description may be absent too. Hiding it also removes the empty line below it
            // from the layout and the size.
            const bool shown = tourn->descTextId != ATN_TEXT_NONE;
            FrameShow(desc, shown);
            if (shown)
                CtlTextMlSetText(desc, AtnDetailDescription(*tourn));
        }
        if (const FrameId title = Child(ATN_DETAIL_CHILD_TITLE))
            CtlTextSetText(title, AtnTitleText(*tourn));
        if (const FrameId type = Child(ATN_DETAIL_CHILD_TYPE))
            CtlTextMlSetText(
                type, TextEncodeFormat(AtnTypeTextId(*tourn), {TextNum(1, tourn->typeParam1),
                                                               TextNum(2, tourn->typeParam2)}));
        if (const FrameId schedule = Child(ATN_DETAIL_CHILD_SCHEDULE))
            CtlTextMlSetText(schedule, AtnDetailSchedule(*tourn));
        RequestLayouts();
    }
    // The parent is asked as well, because new texts or hidden children change the natural height
    // of this frame. CAtnTournamentList, for one, places the detail and its entries by that
    // height.
    void RequestLayouts() {
        FrameRequestLayout(m_frameId);
        if (const FrameId parent = FrameGetParent(m_frameId))
            FrameRequestLayout(parent);
    }

    // CAtnTournamentList sends 0 here when nothing is selected.
    uint32_t m_tournId = 0;
};

}  // namespace

uint32_t AtnTournamentDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnTournamentDetail>(hdr, p1, p2);
}

// Gives the height the child wants at this width. A missing or hidden child gives 0, so the
// layouts can stack children without testing each one.
float AtnNaturalHeight(FrameId child, float width) {
    if (!child || !FrameIsShown(child))
        return 0;
    float size[2] = {width, 0};
    FrameCalcNaturalSize(child, size);
    return size[1];
}

// Unlike AtnNaturalHeight this offers no width: both values start at 0 and the caller's contents
// are not read, so an uninitialized array may be passed. They stay 0 for a missing or hidden
// child.
void AtnNaturalSize(FrameId child, float size[2]) {
    size[0] = size[1] = 0;
    if (child && FrameIsShown(child))
        FrameCalcNaturalSize(child, size);
}

// x and y are the lower left corner. Negative sizes come up when the fixed parts of a layout need
// more room than the frame has; a width of -30 is set as 0. The position is not limited.
void AtnPlace(FrameId child, float x, float y, float w, float h) {
    if (!child)
        return;
    const float at[2] = {x, y};
    const float size[2] = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(child, at, size);
}

float AtnFontHeight() {
    return FrameGetDefaultFontHeight();
}

const char16_t* AtnRoundText(const AtnTournament& tourn) {
    return TextEncodeFormat(AtnRoundTextId(tourn.roundFormat),
                            {TextNum(1, tourn.roundCount), TextNum(2, tourn.currentRound)});
}

// The detail and the list entries both take their title from here, so the two read the same for
// one tournament.
const char16_t* AtnTitleText(const AtnTournament& tourn) {
    return TextEncodeFormat(ATN_DETAIL_TEXT_TITLE,
                            {TextCoded(10, TextEncodeId(tourn.nameTextId)),
                             TextCoded(11, ConstTimeFormatDate(AtnFileTime(tourn.startTime)))});
}
