// The character info panel (see UiChInfo.h).
#include "Vh/Ui/Char/UiChInfo.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t INFO_TEXT_STYLES = 768;
constexpr uint32_t INFO_NOTICE_STYLES = 0;
constexpr int32_t INFO_NAME_TEXT_STYLE = 8;
constexpr uint32_t INFO_ICON_CREATE = 4;
constexpr float INFO_MARGIN = 15;
constexpr float INFO_MIN_WIDTH = 256;
constexpr float INFO_MIN_HEIGHT = 140;
constexpr uint32_t INFO_APPEARANCE_SLOT = 6;
constexpr uint32_t INFO_PVP = 0x1;
constexpr uint32_t INFO_VALID = 0x2;
constexpr uint32_t INFO_STATS_VISIBLE = 0x4;
constexpr uint32_t INFO_LINES = 7;
// The column from the top.
constexpr uint32_t INFO_COLUMN[INFO_LINES] = {
    CHINFO_CHILD_NAME,  CHINFO_CHILD_PROFESSIONS, CHINFO_CHILD_TYPE,  CHINFO_CHILD_CAMPAIGN,
    CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION,    CHINFO_CHILD_NOTICE};

// Update is the one writer of the cached answers and m_modeIcons. OnOwnMessage hands the answers
// out, and layout and size calculation both go through Column, so they can't disagree about which
// lines and icons take up space.
class CUiChInfo : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void Update(const char16_t* name);

    // These defaults match what Update stores for an unusable summary, so a query gets the same
    // "none" answers in both cases.
    int32_t m_chapter = -1;
    uint32_t m_flags = 0;
    uint32_t m_profPrimary = CHINFO_PROFESSION_NONE;
    uint32_t m_profSecondary = CHINFO_PROFESSION_NONE;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Null: an empty line.
    void SetText(uint32_t code, const char16_t* coded) {
        // A child that could not be created is skipped here and in Show, so the panel works on
        // with the children it has.
        if (const FrameId child = Child(code)) {
            if (coded)
                CtlTextSetText(child, coded);
            else
                CtlTextSetDecodedText(child, u"");
        }
    }
    void Show(uint32_t code, bool show) {
        if (const FrameId child = Child(code))
            FrameShow(child, show);
    }
    float LineHeight(uint32_t code) const {
        const FrameId child = Child(code);
        return child ? FrameTextStyleGetHeight(child, FRAME_TEXT_STYLE_DEFAULT) : 0;
    }
    // The first argument is the client height, from which lines are placed downwards. It matters
    // only when place is true; the measuring call passes 0.
    float Column(float width, bool place, float* columnWidth);

    char16_t m_characterName[CHINFO_NAME_CHARS + 1] = {};
    // Bit i set means mode icon i is lit. Update writes it; Column reads it to size the icons and
    // to advance along the name's line.
    uint32_t m_modeIcons = 0;
};

bool CUiChInfo::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    // The panel's own ids run without a gap from 86 to 91, so two comparisons pick them out. False
    // tells the caller that the message is not one of these.
    if (hdr->msgId < CHINFO_MSG_GET_CHAPTER || hdr->msgId > CHINFO_MSG_SET_CHARACTER)
        return false;
    *result = 0;
    // Without an instance the message still counts as handled, with result 0, but the out word
    // stays unwritten.
    if (!*hdr->param)
        return true;
    auto* self = Ptr<CUiChInfo>(*hdr);
    // Handled before the switch because this message carries a name in p1 and has no out word to
    // check.
    if (hdr->msgId == CHINFO_MSG_SET_CHARACTER) {
        self->Update(reinterpret_cast<const char16_t*>(p1));
        return true;
    }
    auto* out = reinterpret_cast<uint32_t*>(p2);
    switch (hdr->msgId) {
        case CHINFO_MSG_GET_CHAPTER:
            // The chapter is signed and -1 is a real answer, hence the write through an int32_t
            // pointer.
            ASSERT_TEXT(out, "chapter");
            *reinterpret_cast<int32_t*>(out) = self->m_chapter;
            break;
        case CHINFO_MSG_IS_PVP:
            ASSERT_TEXT(out, "isPvp");
            *out = self->m_flags & INFO_PVP ? 1 : 0;
            break;
        case CHINFO_MSG_GET_PROF_PRIMARY:
            ASSERT_TEXT(out, "profPrimary");
            *out = self->m_profPrimary;
            break;
        case CHINFO_MSG_GET_PROF_SECONDARY:
            ASSERT_TEXT(out, "profSecondary");
            *out = self->m_profSecondary;
            break;
        // Ids 86 to 89 have their cases and 91 returned above, so only CHINFO_MSG_SUMMARY_IS_VALID
        // gets here. A new id inside the range needs its own case or it would be answered as this
        // one.
        default:
            ASSERT_TEXT(out, "summaryIsValid");
            *out = self->m_flags & INFO_VALID ? 1 : 0;
            break;
    }
    return true;
}

// The children must exist before Update runs: SetText and Show silently skip missing ones, so an
// earlier call would leave the panel without its texts.
void CUiChInfo::OnFrameCreate(uintptr_t p1) {
    static constexpr uint32_t ORDER[INFO_LINES] = {
        CHINFO_CHILD_NAME,  CHINFO_CHILD_PROFESSIONS, CHINFO_CHILD_TYPE,  CHINFO_CHILD_CAMPAIGN,
        CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION,    CHINFO_CHILD_NOTICE};
    // Indexed by child code, not by position in ORDER: the first child made has code 3 and so gets
    // NAMES[3], "Name".
    static constexpr const char16_t* NAMES[INFO_LINES] = {
        u"Campaign", u"Level", u"Location", u"Name", u"Professions", u"Notice", u"Type"};
    for (uint32_t code : ORDER) {
        const FrameId child = FrameCreate(
            m_frameId, code == CHINFO_CHILD_NOTICE ? INFO_NOTICE_STYLES : INFO_TEXT_STYLES, code,
            CtlTextProc, 0, NAMES[code]);
        if (child && code == CHINFO_CHILD_NAME)
            FrameSetTextStyle(child, INFO_NAME_TEXT_STYLE);
    }
    for (uint32_t i = 0; i < CHINFO_ICONS; ++i)
        FrameCreate(m_frameId, 0, CHINFO_CHILD_ICON_FIRST + i, UiCtlModeIconProc, INFO_ICON_CREATE,
                    u"ModeIcon");
    // p1 points to a word that holds the name pointer, hence the extra read. A null p1 and a null
    // name both end up as the empty name in Update.
    const uintptr_t name = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    Update(reinterpret_cast<const char16_t*>(name));
}

// Looks the name up afresh, parses its summary, then either shows the notice and resets the cached
// answers or fills every line. Either way it ends by asking for a new layout.
void CUiChInfo::Update(const char16_t* name) {
    StrCopy(m_characterName, name ? name : u"", CHINFO_NAME_CHARS + 1);
    // Starts zeroed so that a lookup which writes nothing leaves an empty name, which can't equal
    // the non-empty one searched for.
    GcCharacter record{};
    bool listed = false;
    if (m_characterName[0]) {
        GcApiGetCharacterByName(m_characterName, &record);
        // The comparison, not the lookup's return value, decides whether the character is listed.
        // It is bounded to 20 units, the length of the panel's own copy.
        listed = !StrCmp(m_characterName, record.name, CHINFO_NAME_CHARS);
    }
    CUiChSummary summary;
    bool converted = false;
    // The order of the tests matters: Parse runs only on a listed record and sets converted, which
    // is read after it. The byte count is capped at the size of the record's array, so an
    // oversized count can't read past it.
    const bool usable =
        listed &&
        summary.Parse(std::min<uint32_t>(record.summaryBytes, sizeof(record.summary)),
                      record.summary, &converted) &&
        !converted;
    // The appearance is looked at only when the summary is usable. The chosen marker is appended
    // to each text set below, while the name goes without one.
    const uint32_t marker =
        usable && CharCliAppearanceUnpack(INFO_APPEARANCE_SLOT, summary.appearance) != 0
            ? CHINFO_TEXT_MARKER_ALT
            : CHINFO_TEXT_MARKER;

    SetText(CHINFO_CHILD_NAME,
            TextEncodeFormat(CHINFO_TEXT_NAME, {TextStr(TEXT_PARAM_STR1, m_characterName)}));
    // The detail lines and the notice exclude each other. This also brings back the campaign line
    // that an earlier PvP character had hidden.
    for (uint32_t code : {CHINFO_CHILD_CAMPAIGN, CHINFO_CHILD_LEVEL, CHINFO_CHILD_LOCATION,
                          CHINFO_CHILD_PROFESSIONS, CHINFO_CHILD_TYPE})
        Show(code, usable);
    for (uint32_t i = 0; i < CHINFO_ICONS; ++i)
        Show(CHINFO_CHILD_ICON_FIRST + i, usable);
    Show(CHINFO_CHILD_NOTICE, !usable);

    TextBuffer text, first, second;
    if (!usable) {
        // Without this reset, queries would keep answering with the previously selected
        // character's values.
        m_chapter = -1;
        m_profPrimary = m_profSecondary = CHINFO_PROFESSION_NONE;
        m_flags = 0;
        TextEncodeIdBuf(&text, CHINFO_TEXT_UNUSABLE);
        SetText(CHINFO_CHILD_NOTICE, TextAppendIdBuf(&text, marker));
        FrameInvalidateLayout(m_frameId);
        return;
    }
    m_chapter = int32_t(summary.chapter);
    m_profPrimary = summary.GetProfession();
    m_profSecondary = summary.profSecondary;
    m_flags = (summary.isPvp ? INFO_PVP : 0) | INFO_VALID |
              (summary.statsVisible3 ? INFO_STATS_VISIBLE : 0);
    // The third flag goes to bit 3, not bit 2, which keeps its old value. With playerFlag0 and
    // playerFlag2 set and bit 2 clear, the result is 0x9: icons 0 and 3 are lit.
    m_modeIcons = (m_modeIcons & 0x4) | (summary.playerFlag0 ? 0x1 : 0) |
                  (summary.playerFlag1 ? 0x2 : 0) | (summary.playerFlag2 ? 0x8 : 0);

    // Location: the instance, else the map's name; a character with neither
    // shows an empty line.
    if (summary.HasInstanceKey()) {
        // The inner text is encoded into its own buffer because the format call reads it while
        // writing text.
        TextEncodeIdBuf(&first, CHINFO_TEXT_INSTANCE);
        TextEncodeFormatBuf(&text, CHINFO_TEXT_LOCATION,
                            {TextCoded(TEXT_PARAM_CODED1, first.Ptr())});
        SetText(CHINFO_CHILD_LOCATION, TextAppendIdBuf(&text, marker));
    } else if (summary.mapId) {
        const uint32_t mapName = ConstMissionGetClientData(summary.mapId)->nameTextId;
        TextEncodeIdBuf(&first, mapName);
        TextEncodeFormatBuf(&text, CHINFO_TEXT_LOCATION,
                            {TextCoded(TEXT_PARAM_CODED1, first.Ptr())});
        SetText(CHINFO_CHILD_LOCATION, TextAppendIdBuf(&text, marker));
    } else {
        // An empty line is still a shown one, so Column keeps its height and the lines below stay
        // where they are.
        SetText(CHINFO_CHILD_LOCATION, nullptr);
    }

    if (m_flags & INFO_PVP) {
        TextEncodeIdBuf(&text, CHINFO_TEXT_TYPE_PVP);
        SetText(CHINFO_CHILD_TYPE, TextAppendIdBuf(&text, marker));
        // Hidden rather than emptied: Column skips hidden children, so the level and the lines
        // under it move up. It has to follow the loop above that shows all the detail lines.
        Show(CHINFO_CHILD_CAMPAIGN, false);
    } else {
        TextEncodeIdBuf(&text, CHINFO_TEXT_TYPE_ROLEPLAY);
        SetText(CHINFO_CHILD_TYPE, TextAppendIdBuf(&text, marker));
        const uint32_t campaign = ConstChapterGetCampaignTextId(summary.chapter);
        if (campaign) {
            TextEncodeIdBuf(&text, campaign);
            SetText(CHINFO_CHILD_CAMPAIGN, TextAppendIdBuf(&text, marker));
        } else {
            SetText(CHINFO_CHILD_CAMPAIGN, nullptr);
        }
    }

    TextEncodeFormatBuf(&text, CHINFO_TEXT_LEVEL, {TextNum(TEXT_PARAM_NUM1, summary.level)});
    SetText(CHINFO_CHILD_LEVEL, TextAppendIdBuf(&text, marker));

    // Values of 11 and above become 0 for display, and 0 selects the "no profession" text below.
    // The cached m_profPrimary keeps the value as read.
    const uint32_t primary = m_profPrimary >= CHINFO_PROFESSION_NONE ? 0 : m_profPrimary;
    const uint32_t secondary = m_profSecondary;
    // Only a secondary from 1 to 10 gives the two-name form; 0 or 11, for example, leaves the
    // primary alone.
    if (secondary >= 1 && secondary <= 10) {
        TextEncodeIdBuf(&first, ConstCharGetProfessionName(primary));
        TextEncodeIdBuf(&second, ConstCharGetProfessionName(secondary));
        TextEncodeFormatBuf(&text, CHINFO_TEXT_PROFESSIONS,
                            {TextCoded(TEXT_PARAM_CODED1, first.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, second.Ptr())});
    } else {
        TextEncodeIdBuf(&text,
                        primary ? ConstCharGetProfessionName(primary) : CHINFO_TEXT_NO_PROFESSION);
    }
    SetText(CHINFO_CHILD_PROFESSIONS, TextAppendIdBuf(&text, marker));

    for (uint32_t i = 0; i < CHINFO_ICONS; ++i) {
        const FrameId icon = Child(CHINFO_CHILD_ICON_FIRST + i);
        if (!icon)
            continue;
        const bool lit = (m_modeIcons >> i) & 1;
        // An unlit icon is sent UI_MODE_ICONS, the count, in place of an index.
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, lit ? i : UI_MODE_ICONS, 0);
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, lit ? 1 : 0, 0);
    }
    // Texts, hidden lines and lit icons all feed Column, so one request after the last change
    // covers them together.
    FrameInvalidateLayout(m_frameId);
}

// The shown lines from the top, each followed by a gap of half the font
// height; placed when asked. The column's height (margins included).
float CUiChInfo::Column(float height, bool place, float* columnWidth) {
    const float gap = FrameGetDefaultFontHeight() / 2;
    // y is the top edge of the next line and falls as lines are added. With height 140, lines of
    // 20 and a gap of 8, the name spans 125 down to 105 and the next line starts at 97.
    float y = height - INFO_MARGIN, used = INFO_MARGIN;
    float frame[4], client[4], clip[4];
    FrameGetRects(m_frameId, frame, client, clip);
    const float width = std::max(0.0f, client[2] - client[0] - 2 * INFO_MARGIN);
    *columnWidth = 0;
    float nameTop = 0, nameHeight = 0, nameRight = INFO_MARGIN;
    for (uint32_t code : INFO_COLUMN) {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            continue;
        const float line = LineHeight(code);
        const std::u16string text = CtlTextGetDecodedText(child);
        float bounds[4] = {0, 0, 0, 0};
        // The very wide box lets the text be measured at its natural width, whatever width the
        // panel has now.
        const float box[4] = {0, 0, 100000, line};
        FrameMeasureText(child, text.c_str(), uint32_t(text.size()), box, FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, bounds);
        *columnWidth = std::max(*columnWidth, bounds[2] - bounds[0]);
        if (place) {
            const float offset[2] = {INFO_MARGIN, y - line};
            const float size[2] = {width, line};
            FrameSetRect(child, offset, size);
        }
        // Remembered for the icons, which are placed after the loop but sit on this line.
        if (code == CHINFO_CHILD_NAME) {
            nameTop = y;
            nameHeight = line;
            nameRight = INFO_MARGIN + (bounds[2] - bounds[0]);
        }
        y -= line + gap;
        used += line + gap;
    }
    // The lit icons on the name's line, left to right after the name.
    const float side = gap + nameHeight;
    // An icon's side is the name's height plus the gap, so it fills the space down to the next
    // line: with 20 and 8 it is 28, from 125 to 97.
    float x = nameRight + gap;
    for (uint32_t i = 0; i < CHINFO_ICONS; ++i) {
        const FrameId icon = Child(CHINFO_CHILD_ICON_FIRST + i);
        if (!icon)
            continue;
        const bool lit = (m_modeIcons >> i) & 1;
        if (place) {
            const float offset[2] = {x, nameTop - side};
            // An unlit icon gets zero size and x doesn't advance past it, so the lit ones close up
            // without holes.
            const float size[2] = {lit ? side : 0.0f, lit ? side : 0.0f};
            FrameSetRect(icon, offset, size);
        }
        if (lit)
            x += side;
    }
    *columnWidth = std::max(*columnWidth, x - INFO_MARGIN);
    // Each line added a gap after itself, so the last one is taken off before the bottom margin
    // goes on. Two lines of 20 with a gap of 8 give 15 + 28 + 28 + 15 - 8 = 78.
    return used + INFO_MARGIN - gap;
}

void CUiChInfo::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    // Written as "not greater than 0" so that a NaN size is refused along with zero and negative
    // ones.
    if (!layout || !(layout->clientWidth > 0) || !(layout->clientHeight > 0))
        return;
    float width = 0;
    Column(layout->clientHeight, true, &width);
}

void CUiChInfo::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    float width = 0;
    const float height = Column(0, false, &width);
    // Three margins are added to the widest content: 200 gives 245 and is raised to the minimum of
    // 256, while 230 gives 275.
    calc->outSize[0] = std::max(INFO_MIN_WIDTH, width + 2 * INFO_MARGIN + INFO_MARGIN);
    calc->outSize[1] = std::max(INFO_MIN_HEIGHT, height);
}

}  // namespace

uint32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiChInfo>(hdr, p1, p2);
}
