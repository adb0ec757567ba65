// The titles page of the attributes window. See
// Vh/Ui/Game/Attributes/Attributes.h.
#include "Vh/Ui/Game/Attributes/Attributes.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlBadgeList.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr uint32_t ATIT_VIEW_STYLES = 0x20080;
constexpr uint32_t ATIT_CHECK_STYLES = 0x30300;
constexpr uint32_t ATIT_CHILD_STYLES = 0x300;
constexpr uint32_t ATIT_NAME_STYLES = 0x80300;
constexpr uint32_t ATIT_BAR_SKIN = 6;
// Sent by a row to its parent after its title has changed; AttribTitlesProc answers by sorting
// that row again.
constexpr uint32_t ATIT_ROW_NOTIFY_CHANGED = 7;
constexpr uint32_t ATIT_TEXT_POINTS_PAIR = 32924;
constexpr uint32_t ATIT_TEXT_UNRANKED = 30909;
constexpr uint32_t ATIT_TEXT_FINISHED_TIP = 27531;
constexpr uint32_t ATIT_TEXT_LINE = 7;
constexpr uint32_t ATIT_TEXT_LOWEST = 32619;
constexpr uint32_t ATIT_PLAYER_FLAG_LIMITED = 1;
// Stands for three things: in ATIT_NEXT_POINTS it marks a finished title, in AtitMarkEnds it means
// no shown row was found, and in AttribTitleProc it is the title of a row created without a
// parameter.
constexpr uint32_t ATIT_NO_NEXT = 0xffffffff;
constexpr float ATIT_GAP = 6;
// Indexes into CharTitle::value. They have to match the layout of that array; index 7 is not used
// here.
enum : uint32_t {
    // Bit 0 means the points are measured against ATTRIB_TITLE_TENTHS_MAX instead of a tier's
    // bounds. Bit 1 without bit 0 makes the bar show two numbers.
    ATIT_FLAGS = 0,
    ATIT_POINTS = 1,
    ATIT_TIER = 2,
    ATIT_TIER_START = 3,
    ATIT_BADGES = 4,
    ATIT_NEXT_TIER = 5,
    ATIT_NEXT_POINTS = 6,
    ATIT_LOWEST_TIER = 8,
};

// The record of a title the client holds, or null.
const CharTitle* AtitRecord(uint32_t title, CharTitle* out) {
    // Title ids index the client's table, so the range is checked before reading. On success the
    // caller gets its own copy in out; on failure out is left as it was.
    if (title >= CharCliTitleCount())
        return nullptr;
    *out = CharCliTitleGet(title);
    return out;
}

// Gives 0 for a tier outside the table, which callers treat like a tier without rank.
uint32_t AtitTierRank(uint32_t tier) {
    return tier < CharCliTitleNameCount() ? CharCliTitleNameGet(tier).rank : 0;
}

bool AtitFinished(const CharTitle& t) {
    return t.value[ATIT_NEXT_POINTS] == ATIT_NO_NEXT;
}

// Progress from 0 to 1 for sorting. With a tier start of 100, the next tier at 300 and 150 points,
// it is 50 / 200 = 0.25. Bit 0 titles are capped at 1, and finished titles count as 1 because
// their next points hold no real bound.
float AtitRatio(const CharTitle& t) {
    if (t.value[ATIT_FLAGS] & 1)
        return float(std::min(t.value[ATIT_POINTS], ATTRIB_TITLE_TENTHS_MAX)) /
               float(ATTRIB_TITLE_TENTHS_MAX);
    if (AtitFinished(t))
        return 1;
    const float span = float(t.value[ATIT_NEXT_POINTS] - t.value[ATIT_TIER_START]);
    // An empty span gives 0 instead of a division by zero.
    return span > 0 ? float(t.value[ATIT_POINTS] - t.value[ATIT_TIER_START]) / span : 0;
}

uint32_t AtitSex() {
    const uint32_t* data = CharCliPlayerGetCharData(MissionCliGetPlayerId());
    return data ? CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, data[3]) : 0;
}

// Text 3 serves as the placeholder when the table has no row for the title or the row has no name.
const char16_t* AtitTitleName(uint32_t title) {
    const ConstTitle* row = ConstTitleGetClientData(title);
    return TextEncodeId(row && row->nameTextId ? row->nameTextId : 3);
}

// Keeps just the title id and reads the record when the text is asked for, so the text reflects
// the client's data at that moment. GetMessages names the message to listen for and IsStaleFor
// decides whether it concerns this title; the two must name the same message.
class CAttribTitleTip : public CUiTip {
public:
    explicit CAttribTitleTip(uint32_t title) : m_title(title) {}
    const char16_t* GetText() override {
        CharTitle t{};
        if (!AtitRecord(m_title, &t))
            return TextEncodeId(3);
        const uint32_t flags = t.value[ATIT_FLAGS];
        // Finished titles are handled first because they have no next tier to describe: their text
        // names the tier reached and the title.
        if (AtitFinished(t)) {
            const char16_t* tier = CharCliGetTitleTierName(t.value[ATIT_TIER], false);
            return TextEncodeFormat(ATIT_TEXT_FINISHED_TIP,
                                    {TextCoded(TEXT_PARAM_CODED1, tier ? tier : TextEncodeId(3)),
                                     TextCoded(TEXT_PARAM_CODED1 + 1, AtitTitleName(m_title))});
        }
        // A next tier without a name is the server's fault: the tip shows the
        // placeholder rather than stopping the program.
        const char16_t* next = CharCliGetTitleTierName(t.value[ATIT_NEXT_TIER], false);
        // The text is built by appending, so a second call would add to the first one's text
        // without this reset.
        m_text.SetCount(0);
        // The next tier's name and the points get buffers of their own, so that both are at hand
        // when they are put into one format.
        TextBuffer nextName;
        TextConcatBuf(&nextName, next ? next : TextEncodeId(3));
        TextBuffer nextPoints;
        TextConcatBuf(&nextPoints, CharCliFormatRank(flags, t.value[ATIT_NEXT_POINTS]));
        // The record may bring its own format, with the next tier's name first and the points
        // second. Without one, the name stands alone.
        if (t.name2[0])
            TextConcatBuf(&m_text,
                          TextEncodeFormatCoded(
                              t.name2, {TextCoded(TEXT_PARAM_CODED1, nextName.Ptr()),
                                        TextCoded(TEXT_PARAM_CODED1 + 1, nextPoints.Ptr())}));
        else
            TextConcatBuf(&m_text, nextName.Ptr());
        // Adds a line naming the lowest tier that may be displayed, as long as the player is below
        // it: at tier 3 with a lowest tier of 5 the line appears, provided the tier start is not
        // 0. AtitUpdate hides the check box by the same comparison.
        if (t.value[ATIT_TIER_START] && t.value[ATIT_TIER] < t.value[ATIT_LOWEST_TIER]) {
            TextAppendIdBuf(&m_text, ATIT_TEXT_LINE);
            const char16_t* lowest = CharCliGetTitleTierName(t.value[ATIT_LOWEST_TIER], false);
            TextAppendFormatBuf(&m_text, ATIT_TEXT_LOWEST,
                                {TextCoded(TEXT_PARAM_CODED1, lowest ? lowest : TextEncodeId(3))});
        }
        return m_text.Ptr();
    }
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        // For this message p1 is the title id itself, not a pointer to a record.
        return msgId == FRAME_MSG_GAME + CHAR_UI_TITLE && uint32_t(p1) == m_title;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        msgIds->Add(FRAME_MSG_GAME + CHAR_UI_TITLE);
    }

private:
    uint32_t m_title;
    // A member and not a local, because GetText returns a pointer into it.
    TextBuffer m_text;
};

struct AtitTipCreate {
    // AttribTitleTipCreate casts the record it receives to this type, so the factory and the
    // record must be changed together.
    UiTipFactory factory;
    uint32_t title;
};

CUiTip* AttribTitleTipCreate(const void* record) {
    ASSERT_TEXT(record, "createParam");
    // No pointer is kept here; the tip passes to the caller.
    return new CAttribTitleTip(static_cast<const AtitTipCreate*>(record)->title);
}

struct AtitRow {
    FrameId frameId;
    // ATTRIB_ROW_FIRST and ATTRIB_ROW_LAST, which decide the gaps and the divider. A row starts
    // with 0, as if in the middle, until AtitMarkEnds sends its real place.
    uint32_t flags;
    // Also stored as the frame's user data, where AttribTitleCompare reads it.
    uint32_t title;
};

// Refills the check box, bar, name and badges from a fresh copy of the record. Without a record it
// returns at once and the children keep what they showed.
void AtitUpdate(const AtitRow& row) {
    const FrameId self = row.frameId;
    CharTitle t{};
    if (!AtitRecord(row.title, &t))
        return;
    const uint32_t player = MissionCliGetPlayerId();
    const uint32_t tier = t.value[ATIT_TIER];
    if (const FrameId check = FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK)) {
        // The player's value is compared with the tier, so the box is checked on the row whose
        // tier is the one on display.
        CtlBtnSetChecked(check, CharCliPlayerGetValue(player) == tier);
        const ConstTitle* tableRow = ConstTitleGetClientData(row.title);
        // A title may be displayed from its lowest tier on: tier 2 with a lowest tier of 3 hides
        // the box. Players with the limited flag are also refused titles of kind 0.
        const bool allowed = tier >= t.value[ATIT_LOWEST_TIER] &&
                             !(CharCliPlayerTestFlag(player, ATIT_PLAYER_FLAG_LIMITED) &&
                               tableRow && tableRow->kind == 0);
        FrameShow(check, allowed);
        // Hiding alone would not do: a click anywhere on the row presses the box whenever it is
        // enabled, so a hidden box must be disabled too.
        FrameEnable(check, allowed);
    }
    const uint32_t flags = t.value[ATIT_FLAGS];
    if (const FrameId bar = FrameGetChild(self, ATTRIB_TITLE_CHILD_BAR)) {
        // One out of one draws a full bar, which is what remains for finished titles.
        uint32_t max = 1, value = 1;
        if (flags & 1) {
            max = ATTRIB_TITLE_TENTHS_MAX;
            value = std::min(t.value[ATIT_POINTS], ATTRIB_TITLE_TENTHS_MAX);
        } else if (!AtitFinished(t)) {
            // The bar covers the current tier and not the total: with a start of 100, the next
            // tier at 300 and 150 points, it shows 50 of 200.
            max = t.value[ATIT_NEXT_POINTS] - t.value[ATIT_TIER_START];
            value = t.value[ATIT_POINTS] - t.value[ATIT_TIER_START];
        }
        CtlProgressSetMax(bar, max);
        CtlProgressSetValue(bar, value);
        // Bit 1 without bit 0 gives two numbers, such as 150 and 300. A finished title has no next
        // points, so the start of its tier takes the second place. Other flags leave the wording
        // to CharCliFormatRank.
        const char16_t* points =
            (flags & 3) == 2
                ? TextEncodeFormat(
                      ATIT_TEXT_POINTS_PAIR,
                      {TextNum(TEXT_PARAM_NUM1, t.value[ATIT_POINTS]),
                       TextNum(TEXT_PARAM_NUM1 + 1, AtitFinished(t) ? t.value[ATIT_TIER_START]
                                                                    : t.value[ATIT_NEXT_POINTS])})
                : CharCliFormatRank(flags, t.value[ATIT_POINTS]);
        TextBuffer pointsCopy;
        TextConcatBuf(&pointsCopy, points);
        // The record's own format wraps the points if it has one; otherwise the points stand
        // alone.
        CtlProgressSetText(bar, t.name[0]
                                    ? TextEncodeFormatCoded(
                                          t.name, {TextCoded(TEXT_PARAM_CODED1, pointsCopy.Ptr())})
                                    : pointsCopy.Ptr());
    }
    if (const FrameId name = FrameGetChild(self, ATTRIB_TITLE_CHILD_NAME)) {
        // A tier of rank 0 is not looked up at all. It gets the unranked text with the title's
        // name, and so does a tier whose name is not found.
        const char16_t* tierName =
            AtitTierRank(tier) ? CharCliGetTitleTierName(tier, true) : nullptr;
        CtlTextSetText(
            name, tierName
                      ? tierName
                      : TextEncodeFormat(ATIT_TEXT_UNRANKED,
                                         {TextCoded(TEXT_PARAM_CODED1, AtitTitleName(row.title))}));
    }
    if (const FrameId badges = FrameGetChild(self, ATTRIB_TITLE_CHILD_BADGES)) {
        const uint32_t bits = t.value[ATIT_BADGES];
        // Bit 0 stays, while bits 1 and 2 of the record change places for the badge control: 2
        // becomes 4, 4 becomes 2, and 6 stays 6.
        FrameSendMsg(badges, GM_CTL_BADGE_MSG_SET_BITS,
                     (bits & 1) | ((bits >> 2 & 1) << 1) | ((bits >> 1 & 1) << 2), 0);
    }
    (void)AtitSex;
}

// Builds the children first and fills them with AtitUpdate at the end, since the update skips any
// child that does not exist yet.
void AtitCreate(AtitRow& row) {
    const FrameId self = row.frameId;
    FrameCreate(self, ATIT_CHECK_STYLES, ATTRIB_TITLE_CHILD_CHECK, UiCtlBtnProc, 0, nullptr);
    if (const FrameId bar = FrameCreate(self, ATIT_CHILD_STYLES, ATTRIB_TITLE_CHILD_BAR,
                                        UiCtlProgressProc, 0, nullptr))
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, ATIT_BAR_SKIN, 0);
    FrameCreate(self, ATIT_NAME_STYLES, ATTRIB_TITLE_CHILD_NAME, CtlTextProc, 0, nullptr);
    // The badge list is created with no bits set; the real ones follow from AtitUpdate.
    const uint32_t noBadges = 0;
    if (const FrameId badges = FrameCreate(self, 0, ATTRIB_TITLE_CHILD_BADGES, GmCtlBadgeListProc,
                                           reinterpret_cast<uintptr_t>(&noBadges), nullptr)) {
        // Each pair is a badge code and its text id. The codes run 0, 2, 1, the same order in
        // which AtitUpdate maps the record's bits 0, 1 and 2.
        const uint32_t texts[3][2] = {{0, 79798}, {2, 79799}, {1, 79883}};
        for (const auto& entry : texts) {
            const GmCtlBadgeText text{entry[0], TextEncodeId(entry[1])};
            FrameSendMsg(badges, GM_CTL_BADGE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(&text), 0);
        }
        FrameSendMsg(badges, GM_CTL_BADGE_MSG_SET_TIP_PARAM, 1, 0);
    }
    const float offset[2] = {32, 0};
    FrameSetTipPlacement(self, 10, 3, offset);
    const AtitTipCreate tip{AttribTitleTipCreate, row.title};
    FrameSetTip(self, 0, UiTipProc, &tip, sizeof(tip));
    // A new row has flags 0, so it gets a divider here. If it turns out to be the last, the flags
    // message passes the divider's child code to AttribRowSetFlags.
    if (!(row.flags & ATTRIB_ROW_LAST))
        AttribRowCreateDivider(self, ATTRIB_TITLE_CHILD_DIVIDER);
    AtitUpdate(row);
    // The player's value decides which box is checked; the title message covers everything else on
    // the row.
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_PLAYER_VALUE);
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_TITLE);
}

// Places the check box, then the name and the bar beside it, and finally the divider. The gaps
// must agree with those in AtitCalcSize, or the row would be given a height that does not fit its
// content.
void AtitLayout(const AtitRow& row, float width, float height) {
    const FrameId self = row.frameId;
    float margins[4] = {0, 0, width, height};
    if (!(row.flags & ATTRIB_ROW_FIRST))
        FrameMarginsInset(ATIT_GAP, FRAME_MARGINS_TOP, margins);
    // Placing children uses up parts of margins, so the full width is saved here and restored
    // before the divider is placed.
    const float left = margins[0], right = margins[2];
    if (const FrameId check = FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK))
        FrameMarginsPlace(check, 148, margins, nullptr);
    // The name is measured ahead of its placement because the badges stand right after it and are
    // placed first.
    float nameSize[2] = {0, 0};
    const FrameId name = FrameGetChild(self, ATTRIB_TITLE_CHILD_NAME);
    if (name)
        FrameCalcNaturalSize(name, nameSize);
    if (const FrameId badges = FrameGetChild(self, ATTRIB_TITLE_CHILD_BADGES)) {
        const float low = std::max(margins[3] - nameSize[1], margins[1]);
        // The badges begin 2 units past the name but not beyond the right edge: with a left bound
        // of 20, a right bound of 200 and a name 90 wide they start at 112, while a name 190 wide
        // would give 212 and is held at 200. A separate array keeps the room for the name and bar
        // untouched.
        float line[4] = {std::min(margins[0] + nameSize[0] + 2, margins[2]), low, margins[2],
                         low + nameSize[1] + 2};
        FrameMarginsPlace(badges, 0x60, line, nullptr);
    }
    if (name)
        FrameMarginsPlace(name, 276, margins, nullptr);
    if (const FrameId bar = FrameGetChild(self, ATTRIB_TITLE_CHILD_BAR))
        FrameMarginsPlace(bar, 304, margins, nullptr);
    margins[0] = left;
    margins[2] = right;
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        // The second gap, between the content and the divider; the last row has neither.
        FrameMarginsInset(ATIT_GAP, FRAME_MARGINS_TOP, margins);
        if (const FrameId divider = FrameGetChild(self, ATTRIB_TITLE_CHILD_DIVIDER))
            FrameMarginsPlace(divider, 304, margins, nullptr);
    }
}

// Measures with the same placement codes as AtitLayout. For content 30 high and a divider 2 high,
// a middle row needs 6 + 30 + 6 + 2 = 44, the first row 38, the last row 36, and a single row that
// is both 30.
void AtitCalcSize(const AtitRow& row, const FrameMsgCalcSize& calc) {
    const FrameId self = row.frameId;
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float height = row.flags & ATTRIB_ROW_FIRST ? 0 : ATIT_GAP;
    float checkUsed[2] = {0, 0};
    if (const FrameId check = FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK)) {
        float box[4] = {margins[0], margins[1], margins[2], margins[3]};
        FrameMarginsMeasure(check, 148, box, checkUsed, nullptr);
    }
    float textUsed[2] = {0, 0};
    // Name and bar share this block and textUsed, so the bar's measurement continues from the
    // name's. The check box was measured in a box of its own.
    float block[4] = {margins[0], margins[1], margins[2], margins[3]};
    if (const FrameId name = FrameGetChild(self, ATTRIB_TITLE_CHILD_NAME))
        FrameMarginsMeasure(name, 276, block, textUsed, nullptr);
    if (const FrameId bar = FrameGetChild(self, ATTRIB_TITLE_CHILD_BAR))
        FrameMarginsMeasure(bar, 304, block, textUsed, nullptr);
    // The check box stands beside the text, so the taller of the two sets the height, while the
    // widths are added below.
    height += std::max(checkUsed[1], textUsed[1]);
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        height += ATIT_GAP;
        if (const FrameId divider = FrameGetChild(self, ATTRIB_TITLE_CHILD_DIVIDER)) {
            float size[2] = {0, 0};
            FrameCalcNaturalSize(divider, size);
            height += size[1];
        }
    }
    calc.outSize[0] = checkUsed[0] + textUsed[0];
    calc.outSize[1] = height;
}

// The list hands over row frames; the titles come from their user data, which AttribTitleProc sets
// during create. A result of 1 puts a after b.
uint32_t AttribTitleCompare(FrameId a, FrameId b) {
    return AttribTitleGoesAfter(uint32_t(FrameGetUserData(a)), uint32_t(FrameGetUserData(b))) ? 1
                                                                                              : 0;
}

FrameId AtitList(FrameId page) {
    const FrameId view = FrameGetChild(page, ATTRIB_PAGE_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Tells every row whether it is the first or last one shown. It has to run again after rows are
// added or moved, because the gaps and dividers depend on it.
void AtitMarkEnds(FrameId page) {
    const FrameId list = AtitList(page);
    if (!list)
        return;
    // If nothing is shown, both keep this value and no row is marked.
    uint32_t first = ATIT_NO_NEXT, last = ATIT_NO_NEXT;
    CtlFrameListFindShownItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first);
    CtlFrameListFindShownItem(list, CTL_FRAME_LIST_LAST, 0, nullptr, &last);
    uint32_t code = 0;
    // Walks all items, hidden ones included, so that a hidden row loses marks it had before. A
    // single shown row gets both flags.
    for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
         more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code)) {
        uint32_t flags = 0;
        if (CtlFrameListIsItemShown(list, code))
            flags = (code == first ? ATTRIB_ROW_FIRST : 0) | (code == last ? ATTRIB_ROW_LAST : 0);
        if (const FrameId row = CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(row, ATTRIB_ROW_MSG_FLAGS, flags, 0);
    }
}

// Does nothing if the row already exists or the client holds no such title. The title id is the
// item code as well as the create parameter.
void AtitAdd(FrameId page, uint32_t title) {
    const FrameId list = AtitList(page);
    CharTitle t{};
    if (!list || CtlFrameListGetItemFrameId(list, title) || !AtitRecord(title, &t))
        return;
    CtlFrameListAddItem(list, 0, title, AttribTitleProc, title);
}

}  // namespace

// Compares by stages, each of which decides only when the earlier ones are equal: finished or not,
// kind, rank, then progress. It reads the client's records and not the rows' contents.
bool AttribTitleGoesAfter(uint32_t titleA, uint32_t titleB) {
    CharTitle a{}, b{};
    if (!AtitRecord(titleA, &a) || !AtitRecord(titleB, &b))
        return true;
    const bool aDone = AtitFinished(a), bDone = AtitFinished(b);
    // Finished titles come first: with a unfinished and b finished the answer is true, so a goes
    // after.
    if (aDone != bDone)
        return bDone;
    const uint32_t aRank = AtitTierRank(a.value[ATIT_TIER]);
    const uint32_t bRank = AtitTierRank(b.value[ATIT_TIER]);
    // Orders the groups as 0 for ranked titles measured by tier, 1 for ranked titles with flag bit
    // 0, and 2 for those without rank, which come last whatever their flags.
    const uint32_t aKind = aRank == 0 ? 2 : (a.value[ATIT_FLAGS] & 1);
    const uint32_t bKind = bRank == 0 ? 2 : (b.value[ATIT_FLAGS] & 1);
    if (aKind != bKind)
        return aKind > bKind;
    // The higher rank comes first: rank 2 goes after rank 5.
    if (aRank != bRank)
        return bRank > aRank;
    // Within the same rank the title further along comes first, so 0.75 stands before 0.25.
    return !(AtitRatio(a) > AtitRatio(b));
}

// The page keeps no object of its own: the rows hold the state, and the list is looked up through
// the view for each message.
uint32_t AttribTitlesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const CtlViewChild page{0, CtlFrameListProc, 0};
            if (const FrameId view =
                    FrameCreate(self, ATIT_VIEW_STYLES, ATTRIB_PAGE_CHILD_VIEW, UiCtlViewProc,
                                reinterpret_cast<uintptr_t>(&page), nullptr))
                FramePushClass(view, UiCtlBackgroundProc, 0);
            if (const FrameId list = AtitList(self)) {
                // Set before the rows are added, so that the order is known from the first row on.
                CtlFrameListSetSortProc(list, AttribTitleCompare);
                uint32_t cursor = 0;
                for (uint32_t title = CharCliTitleEnum(&cursor); title != CHAR_TITLE_NONE;
                     title = CharCliTitleEnum(&cursor))
                    AtitAdd(self, title);
            }
            // Once after the whole loop is enough, since the ends are known only when all the rows
            // are in place.
            AtitMarkEnds(self);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_TITLE);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // A row's notification reaches the page wrapped in another one: the outer tells that
            // it came from a list item, and notifyData points to the row's own. The inner
            // childCode is the item code, hence the title id to sort.
            if (notify && notify->childCode == ATTRIB_PAGE_CHILD_VIEW &&
                notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify->notifyData) {
                const auto* inner = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                if (inner->notifyId == ATIT_ROW_NOTIFY_CHANGED) {
                    if (const FrameId list = AtitList(self))
                        CtlFrameListSortItem(list, inner->childCode);
                    AtitMarkEnds(self);
                }
            }
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_TITLE:
            // A new title gets its row; a changed one moves to its place
            // (whichever of the page and the row hears the change first).
            if (const FrameId list = AtitList(self)) {
                // p1 is the title id. Sorting does not depend on the row having redrawn itself,
                // because the comparison reads the client's records.
                if (CtlFrameListGetItemFrameId(list, uint32_t(p1)))
                    CtlFrameListSortItem(list, uint32_t(p1));
                else
                    AtitAdd(self, uint32_t(p1));
                AtitMarkEnds(self);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const FrameId view = FrameGetChild(self, ATTRIB_PAGE_CHILD_VIEW); view && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(view, 0x60, margins, nullptr);
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// One row of the titles page. Its AtitRow is held in the frame's word from create to destroy.
// Clicks become requests to the client, and title changes refresh the row and are then reported to
// the page.
uint32_t AttribTitleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* row = reinterpret_cast<AtitRow*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!row, "!*hdr.param");
            // The word behind p1 holds the title id itself, not the address of a record as in the
            // attribute list.
            row = new AtitRow{
                self, 0, p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : ATIT_NO_NEXT};
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            // Set before the children are built, as the sort proc knows a row only by this value.
            FrameSetUserData(self, row->title);
            AtitCreate(*row);
            return 0;
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            ASSERT_TEXT(row, "ptr");
            // Button 0 anywhere on the row works the check box, provided it is enabled. The press
            // is sent to the box, so the request to the client stays in the notify case below.
            if (p1 && reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0)
                if (const FrameId check = FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK);
                    check && FrameIsEnabled(check))
                    FrameSendMsg(check, CTLBTN_MSG_PRESS, 0, 0);
            return 0;
        case FRAME_MSG_NOTIFY: {
            ASSERT_TEXT(row, "ptr");
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify && notify->childCode == ATTRIB_TITLE_CHILD_CHECK &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The box is read after the click: checked now means this title is to be
                // displayed, unchecked means that none is.
                if (CtlBtnGetChecked(FrameGetChild(self, ATTRIB_TITLE_CHILD_CHECK)))
                    CharCliSetDisplayedTitle(row->title);
                else
                    CharCliClearDisplayedTitle();
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            ASSERT_TEXT(row, "ptr");
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                AtitLayout(*row, layout.clientWidth, layout.clientHeight);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            ASSERT_TEXT(row, "ptr");
            if (p1)
                AtitCalcSize(*row, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case ATTRIB_ROW_MSG_FLAGS:
            ASSERT_TEXT(row, "ptr");
            // The row's flags are passed by address so that the helper can store the new ones;
            // AtitLayout and AtitCalcSize read them from there.
            AttribRowSetFlags(self, ATTRIB_TITLE_CHILD_DIVIDER, uint32_t(p1), &row->flags);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_PLAYER_VALUE:
            // Other players' values come through the same message and have no bearing on this row.
            if (row && p1 &&
                reinterpret_cast<const CharUiPlayerValue*>(p1)->player == MissionCliGetPlayerId())
                AtitUpdate(*row);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_TITLE:
            if (row && uint32_t(p1) == row->title) {
                AtitUpdate(*row);
                // Sent after the refresh. The page then moves the row to its new place and marks
                // the ends again.
                FrameNotifyParent(self, ATIT_ROW_NOTIFY_CHANGED, 0, 0);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
