// The developer's text style viewer: each text style's heading and
// description, and a sample of each named colour of marked-up text. See
// Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Fills a scrolling list with text samples: for each style a heading drawn in it and a plain
// description, then a line for each named colour. The proc handles creation in order, with the
// instance first, then the dialog class and title, and last CDevText::Create, which builds the
// view and its list. Create gathers each style's data into a DlgDevTextStyleInfo and has
// DlgDevTextDescribe format it into a buffer; that function touches no frame. Nothing is kept
// after the list is filled.
constexpr uint32_t DEV_TEXT_CLASS_STYLES = 0x20;
constexpr uint32_t DEV_TEXT_DIALOG_PARAM = 89;
constexpr uint32_t DEV_TEXT_STYLES = 15;
constexpr uint32_t DEV_TEXT_HEADING = 41;
constexpr uint32_t DEV_TEXT_DESCRIPTION_COLOR = 0xffc7f0fe;
constexpr int32_t DEV_TEXT_SAMPLE_STYLE = 9;
constexpr uint32_t DEV_TEXT_CHILD_VIEW = 0;

// Indexed by style number. There are 12 names for the 15 styles shown, so styles 12 to 14 are
// described as "?".
constexpr const char* STYLE_NAMES[] = {"BODY",       "BODY_EMPHASIS",    "BODY_DEEMPHASIS",
                                       "CONTROL",    "CONTROL_DISABLED", "CONTROL_HIGHLIGHT",
                                       "TITLEBAR",   "HEADER_1",         "HEADER_2",
                                       "BANNER_SUB", "BANNER",           "CINECAPTION"};
constexpr const char* FONT_NAMES[] = {"BODY",     "BODY_EMPHASIS", "TITLEBAR",   "HEADER_1",
                                      "HEADER_2", "CINECAPTION",   "BANNER_SUB", "BANNER"};
// Indexed by bit position in the effects mask: bit 0 is Bold and bit 4 is Shadow. Reordering the
// names would mislabel the effects.
constexpr const char* EFFECT_NAMES[] = {"Bold",        "Hotkey",    "Inverse",
                                        "Outline",     "Shadow",    "Shadow Inverse",
                                        "Shadow Soft", "Strikeout", "Underline"};
constexpr const char16_t* COLOR_NAMES[] = {
    u"CinName",      u"ItemAssign",   u"ItemCommon",    u"ItemCustom", u"ItemEnhance",
    u"ItemRestrict", u"ItemUncommon", u"ItemSell",      u"ItemRare",   u"Label",
    u"ItemUnique",   u"Quest",        u"ItemUniquePvp", u"SkillDull",  u"ItemDull"};

void Append(char* out, uint32_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Adds formatted text at the end of a string that must already be terminated, as its end is found
// with strlen. Text that does not fit is cut and the result stays terminated. With a capacity of
// 512 and 511 characters used, only the terminator's place is left and the call does nothing.
void Append(char* out, uint32_t capacity, const char* format, ...) {
    const size_t used = std::strlen(out);
    if (used + 1 >= capacity)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, capacity - used, format, args);
    va_end(args);
}

uint32_t AddItem(FrameId list, uint32_t code) {
    return CtlFrameListAddItem(list, 0, code, CtlTextProc, 0);
}

class CDevText : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(DEV_TEXT_CHILD_VIEW, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->End();
    }

    void Create() {
        // Static, so the address handed to the view stays valid after Create returns.
        static const CtlViewChild s_page = {0, CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frameId, 0, DEV_TEXT_CHILD_VIEW, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&s_page), nullptr);
        const FrameId list = CtlViewGetPage(view);
        // Without a page there is nowhere to put the items, and the dialog stays empty.
        if (!list)
            return;
        // Runs on through both loops so that no two items share a code: style n takes 2 * n and 2
        // * n + 1, and the colour samples follow from 30.
        uint32_t code = 0;
        char description[512];
        char16_t wide[512];
        for (uint32_t style = 0; style < DEV_TEXT_STYLES; ++style) {
            const FrameId heading = AddItem(list, code++);
            FrameSetTextStyle(heading, int32_t(style));
            // The same coded text heads every style, so the headings differ only in how they are
            // drawn.
            CtlTextSetText(heading, TextEncodeId(DEV_TEXT_HEADING));
            const FrameTextStyle info = FrameTextStyleGet(style);
            const DlgDevTextStyleInfo described = {info.font, info.flags, info.color,
                                                   FrameFontGet(info.font).height};
            DlgDevTextDescribe(style, described, description, sizeof(description));
            // The description is built in narrow characters and the text control takes char16_t,
            // so it is widened here. Both buffers hold 512 characters.
            StrPrintf(wide, 512, u"%S", description);
            const FrameId text = AddItem(list, code++);
            CtlTextSetDecodedText(text, wide);
            CtlTextSetColor(text, DEV_TEXT_DESCRIPTION_COLOR);
        }
        for (const char16_t* name : COLOR_NAMES) {
            // The colour tags and the name as literals of their own: the
            // marked-up text reads a literal as tags only when it is tags alone.
            StrPrintf(wide, 512, u"<c=@%s>", name);
            // Joins three literals into one line; for Label they are <c=@Label>, Label and </c>.
            // The first call starts the buffer and the other two add to it, so their order is the
            // order on screen.
            TextBuffer line;
            TextEncodeFormatBuf(&line, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, wide)});
            TextAppendFormatBuf(&line, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, name)});
            TextAppendFormatBuf(&line, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"</c>")});
            // AddItem would make a plain text control, which is why the marked-up sample is added
            // directly.
            const FrameId sample = CtlFrameListAddItem(list, 0, code++, CtlTextMlProc, 0);
            FrameSetTextStyle(sample, DEV_TEXT_SAMPLE_STYLE);
            CtlTextMlSetText(sample, line.Ptr());
        }
    }
};

}  // namespace

// Writes a description of several lines into out, cutting it if capacity is too small. A capacity
// of 0 leaves out untouched. Style and font numbers beyond their name tables appear as "?" with
// the number beside them.
void DlgDevTextDescribe(uint32_t style, const DlgDevTextStyleInfo& info, char* out,
                        uint32_t capacity) {
    if (!capacity)
        return;
    // Append looks for the end of the existing text, so the buffer must be an empty string before
    // the first call.
    out[0] = 0;
    const char* styleName =
        style < sizeof(STYLE_NAMES) / sizeof(STYLE_NAMES[0]) ? STYLE_NAMES[style] : "?";
    const char* fontName = info.fontKind < sizeof(FONT_NAMES) / sizeof(FONT_NAMES[0])
                               ? FONT_NAMES[info.fontKind]
                               : "?";
    Append(out, capacity, "    * Style: %s (%d)\n    * Font: %s (%d)\n", styleName, int(style),
           fontName, int(info.fontKind));
    Append(out, capacity, "    * Effects: %#x", info.effects);
    if (info.effects) {
        uint32_t left = info.effects;
        Append(out, capacity, " (");
        for (uint32_t bit = 0; bit < sizeof(EFFECT_NAMES) / sizeof(EFFECT_NAMES[0]); ++bit) {
            if (!(left & (1u << bit)))
                continue;
            // The bit is cleared before the separator is chosen: anything left means a comma,
            // nothing left closes the bracket. Effects of 0x11 give "0x11 (Bold, Shadow)".
            left &= ~(1u << bit);
            Append(out, capacity, left ? "%s, " : "%s)", EFFECT_NAMES[bit]);
        }
        // Bits without a name are still set here and the bracket is still open. Effects of 0x201
        // end as "(Bold, ?)".
        if (left)
            Append(out, capacity, "?)");
    }
    // The top byte of the colour is left out. For 0xffc7f0fe the decimal values are 199, 240 and
    // 254.
    const uint32_t r = (info.color >> 16) & 0xff;
    const uint32_t g = (info.color >> 8) & 0xff;
    const uint32_t b = info.color & 0xff;
    Append(out, capacity, "\n    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b);
    Append(out, capacity, "    * Height: %.1f\n\n", double(info.height));
}

uint32_t DlgDevTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= DEV_TEXT_CLASS_STYLES;
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = CtlInstanceProc<CDevText>(hdr, p1, p2);
            // The frame may be gone after the instance's own creation, and then no class, title or
            // content is added to it.
            if (!FrameIsValid(hdr->frameId))
                return result;
            FramePushClass(hdr->frameId, UiCtlDlgProc, DEV_TEXT_DIALOG_PARAM);
            FrameSetTitle(
                hdr->frameId,
                TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"Text styles")}));
            CtlInstance::Ptr<CDevText>(*hdr)->Create();
            return result;
        }
        default:
            return CtlInstanceProc<CDevText>(hdr, p1, p2);
    }
}
