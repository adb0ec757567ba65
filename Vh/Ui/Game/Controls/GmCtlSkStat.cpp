// The skill stat. See GmCtlSkStat.h.
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/UiTip.h"

namespace {

// Builds a small frame that shows one stat of a skill as a value text and an icon, with a tooltip
// that repeats the value inside a longer text. The class image list is made when the procedure is
// initialised and must exist before a frame is created, because creation hands it to the icon
// child. Creation stores a record in the frame's parameter slot, makes both children and registers
// the tooltip. The value text and the tooltip both go through GmCtlSkStatValueText, so they agree.
// Layout and size messages work from the two children alone.
struct SkStatRow {
    uint32_t icon;
    uint32_t tipTextId;
};
// Indexed directly by stat type, so the order of the rows is the meaning of the table: type 3
// (energy) reads {1, 907}, image 1 and tooltip text 907. Types 0, 8 and 9 use text 3, the id that
// SKSTAT_TEXT_NONE also names.
constexpr SkStatRow SKSTAT_ROWS[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

constexpr uint32_t SKSTAT_TEXT_NONE = 3;
constexpr uint32_t SKSTAT_TEXT_NUMBER = 4;
constexpr uint32_t SKSTAT_TEXT_ONE_OF = 5;
constexpr uint32_t SKSTAT_TEXT_NEGATIVE = 858;
constexpr uint32_t SKSTAT_ICON_STYLES = 768;
constexpr uint32_t SKSTAT_TEXT_STYLES = 0x88300;
constexpr int32_t SKSTAT_TEXT_STYLE = 1;
constexpr uint32_t SKSTAT_MARGINS_SIDE = 0x8A;
constexpr float SKSTAT_TEXT_RAISE = 4;
// Stored adrenaline units that count as one in the displayed number.
constexpr uint32_t SKSTAT_ADRENALINE_STRIKE = 25;
// A type-2 stat shows this fixed amount.
constexpr uint32_t SKSTAT_TYPE2_AMOUNT = 5;

HFrameImageList s_skStatIconList = nullptr;

struct SkStatRecord {
    FrameId frameId;
    uint32_t skill;
    uint32_t statType;
};

// The tooltip's create record.
struct SkStatTipCreate {
    // SkStatTipFactory casts the raw record back to this struct, so what SkStatCreate passes and
    // what the factory reads must stay the same type.
    UiTipFactory factory;
    uint32_t skill;
    uint32_t statType;
};

class CSkStatTip final : public CUiTip {
public:
    CSkStatTip(uint32_t skill, uint32_t statType) : m_skill(skill), m_statType(statType) {}
    const char16_t* GetText() override {
        return GmCtlSkStatTipText(m_skill, m_statType, &m_text);
    }
    // The text depends only on the skill and stat type fixed at construction, so no message makes
    // the tip stale, and GetMessages adds none to watch.
    bool IsStaleFor(uint32_t, uintptr_t, uintptr_t) override {
        return false;
    }
    void GetMessages(TArray<uint32_t>*) override {}

private:
    uint32_t m_skill;
    uint32_t m_statType;
    // GetText writes into this member, not a local buffer, so the text outlives the call.
    TextBuffer m_text;
};

CUiTip* SkStatTipFactory(const void* record) {
    const auto* create = static_cast<const SkStatTipCreate*>(record);
    return new CSkStatTip(create->skill, create->statType);
}

// Both SKSTAT_ROWS lookups and the value switch call this first; a type of 10 or more would index
// past the table.
void SkStatCheckType(uint32_t statType) {
    ASSERT_TEXT(statType < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
}

const char16_t* SkStatNumber(TextBuffer* buffer, uint32_t value) {
    return TextEncodeFormatBuf(buffer, SKSTAT_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, value)});
}

// Formats the number first and then nests that coded text in the negative form. The inner buffer
// has to live until the outer format call has read it.
const char16_t* SkStatNegative(TextBuffer* buffer, uint32_t value) {
    TextBuffer number;
    SkStatNumber(&number, value);
    return TextEncodeFormatBuf(buffer, SKSTAT_TEXT_NEGATIVE,
                               {TextCoded(TEXT_PARAM_CODED1, number.Ptr())});
}

void SkStatCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    // p1 points to a slot that holds the pointer to the create record, hence the two levels of
    // dereference; neither may be null.
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    const auto* create =
        reinterpret_cast<const GmCtlSkStatCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    // The slot must still be empty, or the new record would replace one that nobody could delete.
    ASSERT_TEXT(!*hdr->param, "!obj");
    SkStatCheckType(create->statType);
    auto* record = new SkStatRecord{hdr->frameId, create->skill, create->statType};
    *hdr->param = reinterpret_cast<uintptr_t>(record);

    const CtlImageListImage image{s_skStatIconList, GmCtlSkStatIcon(record->statType)};
    const FrameId icon =
        FrameCreate(hdr->frameId, SKSTAT_ICON_STYLES, GM_CTL_SK_STAT_CHILD_ICON, CtlImageListProc,
                    reinterpret_cast<uintptr_t>(&image), nullptr);
    // Both children lose all their mouse flags; the tooltip is set on the parent frame, not on
    // them.
    if (icon)
        FrameSetMouseFlags(icon, 0, ~0u);
    TextBuffer value;
    GmCtlSkStatValueText(*ConstSkillGetData(record->skill), record->statType, &value);
    const FrameId text =
        FrameCreate(hdr->frameId, SKSTAT_TEXT_STYLES, GM_CTL_SK_STAT_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(value.Ptr()), nullptr);
    if (text) {
        FrameSetTextStyle(text, SKSTAT_TEXT_STYLE);
        FrameSetMouseFlags(text, 0, ~0u);
    }
    const SkStatTipCreate tip{SkStatTipFactory, record->skill, record->statType};
    FrameSetTip(hdr->frameId, 0, UiTipProc, &tip, sizeof(tip));
}

void SkStatLayout(FrameId frame, const FrameMsgLayout* layout) {
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId icon = FrameGetChild(frame, GM_CTL_SK_STAT_CHILD_ICON))
        FrameMarginsPlace(icon, SKSTAT_MARGINS_SIDE, margins, nullptr);
    // The inset comes after the icon is placed and before the text is, so it shifts the text
    // alone. Moving it up would shift the icon too.
    FrameMarginsInset(SKSTAT_TEXT_RAISE, FRAME_MARGINS_TOP, margins);
    if (const FrameId text = FrameGetChild(frame, GM_CTL_SK_STAT_CHILD_TEXT))
        FrameMarginsPlace(text, SKSTAT_MARGINS_SIDE, margins, nullptr);
}

void SkStatCalcSize(FrameId frame, const FrameMsgCalcSize* calc) {
    const float unlimited[2] = {0, 0};
    float icon[2] = {0, 0}, text[2] = {0, 0};
    if (const FrameId child = FrameGetChild(frame, GM_CTL_SK_STAT_CHILD_ICON))
        FrameCalcSize(child, unlimited, icon);
    if (const FrameId child = FrameGetChild(frame, GM_CTL_SK_STAT_CHILD_TEXT))
        FrameCalcSize(child, unlimited, text);
    // The children stand side by side: widths add up and the greater height wins. An icon of 16 x
    // 16 and a text of 20 x 12 give 36 x 16. A child that does not exist counts as 0 x 0.
    calc->outSize[0] = icon[0] + text[0];
    calc->outSize[1] = icon[1] > text[1] ? icon[1] : text[1];
}

}  // namespace

uint32_t GmCtlSkStatIcon(uint32_t statType) {
    SkStatCheckType(statType);
    return SKSTAT_ROWS[statType].icon;
}

uint32_t GmCtlSkStatTipTextId(uint32_t statType) {
    SkStatCheckType(statType);
    return SKSTAT_ROWS[statType].tipTextId;
}

const char16_t* GmCtlSkStatValueText(const ConstSkill& skill, uint32_t statType,
                                     TextBuffer* buffer) {
    SkStatCheckType(statType);
    const ConstSkill* row = &skill;
    switch (statType) {
        case GM_CTL_SK_STAT_ADRENALINE: {
            // Only the low 16 bits of the field count as adrenaline here.
            const uint32_t adrenaline = row->adrenaline & 0xffff;
            // Divides by 25 rounding up: 100 gives 124 / 25 = 4, 101 gives 125 / 25 = 5, and 0
            // gives 24 / 25 = 0.
            return SkStatNumber(
                buffer, (adrenaline + SKSTAT_ADRENALINE_STRIKE - 1) / SKSTAT_ADRENALINE_STRIKE);
        }
        case 2:
            return SkStatNegative(buffer, SKSTAT_TYPE2_AMOUNT);
        case GM_CTL_SK_STAT_ENERGY:
            // The row's energy field is not shown as it stands; the number comes from the
            // ConstSkillGetEnergy lookup.
            return SkStatNumber(buffer, *ConstSkillGetEnergy(row->energy));
        case GM_CTL_SK_STAT_SACRIFICE:
            return SkStatNegative(buffer, row->healthSacrifice);
        case GM_CTL_SK_STAT_ACTIVATION:
            // The next call appends, so a buffer that already held text must be emptied first. A
            // negative activation time is shown as 0.
            buffer->SetCount(0);
            return TextConcatBuf(buffer,
                                 GmSkFormatFraction(row->activation > 0 ? row->activation : 0));
        case GM_CTL_SK_STAT_RECHARGE:
            return SkStatNumber(buffer, row->recharge);
        case GM_CTL_SK_STAT_ENERGY_UPKEEP:
            // Upkeep is shown with a fixed 1, whatever the row holds.
            return TextEncodeFormatBuf(buffer, SKSTAT_TEXT_ONE_OF, {TextNum(TEXT_PARAM_NUM1, 1)});
        case GM_CTL_SK_STAT_UPKEEP_VALUE:
            return SkStatNumber(buffer, 0);
        // After the type check only types 0 and 8 can get here.
        default:
            return TextEncodeIdBuf(buffer, SKSTAT_TEXT_NONE);
    }
}

const char16_t* GmCtlSkStatTipText(uint32_t skill, uint32_t statType, TextBuffer* buffer) {
    TextBuffer value;
    // The value is encoded into its own buffer because it becomes a parameter of the text written
    // to *buffer.
    GmCtlSkStatValueText(*ConstSkillGetData(skill), statType, &value);
    return TextEncodeFormatBuf(buffer, GmCtlSkStatTipTextId(statType),
                               {TextCoded(TEXT_PARAM_CODED1, value.Ptr())});
}

uint32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_skStatIconList, "!s_iconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_CTL_SK_STAT_ART, path);
            // An area of 128 x 32 in cells of 16 x 16 holds 8 x 2 = 16 images, and the highest
            // index in SKSTAT_ROWS is 10, so each row's icon fits.
            s_skStatIconList =
                FrameImageListCreateFromArt(19, 7, 18, Coord2u{16, 16}, Coord2u{128, 32}, path, 11);
            break;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_skStatIconList, "s_iconImageList");
            HandleClose(HandleFrom(s_skStatIconList));
            // Cleared so that a later initialisation passes its assertion and makes a new list.
            s_skStatIconList = nullptr;
            break;
        case FRAME_MSG_CREATE:
            SkStatCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<SkStatRecord*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            // Layout and size requests are answered here in full and skip FrameDefProc; the cases
            // that break still reach it.
            if (p1)
                SkStatLayout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (p1)
                SkStatCalcSize(hdr->frameId, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
