// One block of the credits. See Vh/Ui/Game/Credits/CreditsCategory.h.
#include "Vh/Ui/Game/Credits/CreditsCategory.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <string>

namespace {

// Builds and arranges the text controls of one credits block. Creation makes the headings at once,
// stores the two ids whose text must be split and asks for their decoding. The decoded strings
// come back through OnFrameTextDecoded, tagged with the child code their lines start at, and
// become children there. Layout and size calculation keep no list of their own: both walk the
// existing children by code through ForStacked and ForNames, so they have to agree on margins and
// column rules. A language message runs the decoding again.
constexpr uint32_t CC_TEXT_STYLES = 0x300;
constexpr uint32_t CC_LAYOUT_FLAGS = 64;

// Spacing around a child: left, top, right, bottom.
struct CcMargins {
    float left, top, right, bottom;
};
// Margins add to the child's own height: a heading 20 units high takes 16 + 20 + 64 = 100 units of
// the stack.
constexpr CcMargins CC_HEADING{0, 16, 0, 64};
constexpr CcMargins CC_SUBHEADING{0, 8, 0, 32};
constexpr CcMargins CC_LINE{4, 4, 4, 4};

// Any code other than the two headings counts as a plain line. Name children do not come through
// here; their passes use CC_LINE directly.
CcMargins CcMarginsOf(uint32_t code) {
    if (code == CREDITS_CHILD_HEADING)
        return CC_HEADING;
    if (code == CREDITS_CHILD_SUBHEADING)
        return CC_SUBHEADING;
    return CC_LINE;
}

class CCreditsCategory : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        // p1 points at a word that holds the record's address, hence the two steps. A null p1 and
        // a null word both end as a null row, and the block then stays without children.
        const auto* row =
            p1 ? reinterpret_cast<const ConstCredit*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(row, "msg.createParam");
        if (!row)
            return;
        // Only these two ids are kept, because Decode needs them again after a language change and
        // Names tests m_descriptionId. They must be set before Decode is called below.
        m_descriptionId = row->textIds[2];
        m_namesId = row->textIds[3];
        Heading(CREDITS_CHILD_HEADING, row->textIds[0], 9);
        Heading(CREDITS_CHILD_SUBHEADING, row->textIds[1], 8);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        Decode();
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }

    void OnFrameTextDecoded(uintptr_t p1) override {
        const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
        if (!decoded)
            return;
        // A null text is treated as an empty one, which makes Split remove the lines of the
        // previous decode.
        const std::u16string text = decoded->text ? decoded->text : u"";
        // The tag is the value Decode passed to FrameDecodeText, so it doubles as the first child
        // code of the lines to fill.
        switch (decoded->tag) {
            case CREDITS_CHILD_LINES:
                Split(text, CREDITS_CHILD_LINES, CREDITS_CHILD_LINES_END);
                break;
            case CREDITS_CHILD_NAMES:
                Names(text);
                break;
            default:
                ASSERT_TEXT(false, "No valid case for switch variable '(int)msg.userParam'");
                return;
        }
        // Reached only for a known tag. The lines may have changed in number and size, so the old
        // arrangement no longer fits.
        FrameRequestLayout(m_frameId);
        FrameInvalidateLayout(m_frameId);
    }

    void OnFrameLanguage(uintptr_t) override {
        Decode();
    }

    // Frame y grows upward, so top starts at the client height and falls. With a height of 200 and
    // a heading 20 high, top goes to 184, the heading sits at y 164, and the next child starts
    // from 184 - 20 - 64 = 100.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth;
        float top = layout->clientHeight;
        ForStacked([&](FrameId child, uint32_t code) {
            const CcMargins m = CcMarginsOf(code);
            float size[2];
            Natural(child, w - m.left - m.right, size);
            top -= m.top;
            const float inner = std::max(0.0f, w - m.left - m.right);
            const float width = std::min(size[0], inner);
            const float offset[2] = {m.left + (inner - width) / 2, top - size[1]};
            const float extent[2] = {width, size[1]};
            FrameSetRect(child, offset, extent);
            top -= size[1] + m.bottom;
        });
        const float half = w / 2;
        // Both columns start where the stacked children ended, then descend separately, so a tall
        // name on one side does not push the other side down.
        float columnTop[2] = {top, top};
        ForNames([&](FrameId child, uint32_t code) {
            // Counting from the first name code puts the first name in column 0, the left one.
            // With w 400 and a name 100 wide, the left x is 200 - 4 - 100 = 96 and the right x is
            // 204.
            const uint32_t column = (code - CREDITS_CHILD_NAMES) % 2;
            float size[2];
            Natural(child, half - CC_LINE.left - CC_LINE.right, size);
            const float inner = std::max(0.0f, half - CC_LINE.left - CC_LINE.right);
            const float width = std::min(size[0], inner);
            // The left column lies against the middle, the right one starts there.
            const float x = column == 0 ? half - CC_LINE.right - width : half + CC_LINE.left;
            columnTop[column] -= CC_LINE.top;
            const float offset[2] = {x, columnTop[column] - size[1]};
            const float extent[2] = {width, size[1]};
            FrameSetRect(child, offset, extent);
            columnTop[column] -= size[1] + CC_LINE.bottom;
        });
    }

    // Measures with the same walks and margins as OnFrameLayout; a change to the spacing in one
    // has to be made in the other.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        const float available = calc->availableWidth;
        float stackedW = 0, stackedH = 0;
        ForStacked([&](FrameId child, uint32_t code) {
            const CcMargins m = CcMarginsOf(code);
            float size[2];
            Natural(child, available > 0 ? available - m.left - m.right : 0, size);
            stackedW = std::max(stackedW, size[0] + m.left + m.right);
            stackedH += m.top + size[1] + m.bottom;
        });
        float columnW[2] = {0, 0}, columnH[2] = {0, 0};
        ForNames([&](FrameId child, uint32_t code) {
            const uint32_t column = (code - CREDITS_CHILD_NAMES) % 2;
            float size[2];
            Natural(child, available > 0 ? available / 2 - CC_LINE.left - CC_LINE.right : 0, size);
            columnW[column] = std::max(columnW[column], size[0] + CC_LINE.left + CC_LINE.right);
            columnH[column] += CC_LINE.top + size[1] + CC_LINE.bottom;
        });
        // The width never falls below the value the caller left in outSize, while the height is
        // overwritten. Only the taller column counts towards the height, since the two stand side
        // by side.
        calc->outSize[0] = std::max(calc->outSize[0], std::max(stackedW, columnW[0] + columnW[1]));
        calc->outSize[1] = stackedH + std::max(columnH[0], columnH[1]);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The size is cleared before the call because a control may read it as a lower bound, as
    // OnFrameCalcSize does with its width. Negative widths, which arise when the margins exceed
    // the room, are raised to 0.
    static void Natural(FrameId child, float width, float size[2]) {
        const float available[2] = {std::max(width, 0.0f), 0};
        size[0] = size[1] = 0;
        FrameCalcSize(child, available, size);
    }

    // Returns the existing child for a code if there is one, which is how lines survive a new
    // decode. The style is applied only on creation, and the result is 0 if creation fails.
    FrameId MakeText(uint32_t code, int32_t style) {
        if (const FrameId text = Child(code))
            return text;
        const FrameId text = FrameCreate(m_frameId, CC_TEXT_STYLES, code, CtlTextProc, 0, nullptr);
        if (text) {
            CtlTextSetLayoutFlags(text, CC_LAYOUT_FLAGS);
            FrameSetTextStyle(text, style);
        }
        return text;
    }
    void Heading(uint32_t code, uint32_t textId, int32_t style) {
        // No control is made for an absent heading, so ForStacked finds no child and the heading's
        // margins are not counted either.
        if (textId == CREDITS_TEXT_NONE)
            return;
        if (const FrameId text = MakeText(code, style))
            CtlTextSetText(text, TextEncodeId(textId));
    }

    // Only asks for the texts; the lines are made when OnFrameTextDecoded receives them. The last
    // argument comes back as the tag.
    void Decode() {
        if (m_descriptionId != CREDITS_TEXT_NONE)
            FrameDecodeText(m_frameId, TextEncodeId(m_descriptionId), CREDITS_CHILD_LINES);
        if (m_namesId != CREDITS_TEXT_NONE)
            FrameDecodeText(m_frameId, TextEncodeId(m_namesId), CREDITS_CHILD_NAMES);
    }

    // Each ";"-separated line of text into the next code from first on;
    // lines left from an earlier, longer text are destroyed.
    void Split(const std::u16string& text, uint32_t first, uint32_t term) {
        ASSERT_TEXT(first < term, "childCodeFirst < childCodeTerm");
        uint32_t code = first;
        size_t start = 0;
        // A text that decodes to nothing (no string files) shows no line.
        for (bool more = !text.empty(); more;) {
            // For "A;B" the first pass finds end 1, takes "A" and sets start to 2; the second
            // finds no separator, takes "B" and stops. A trailing ";" therefore yields one more,
            // empty line.
            const size_t end = text.find(u';', start);
            ASSERT_TEXT(code < term, "childCode < childCodeTerm");
            // Lines that would reach term are dropped, which keeps one range of codes out of the
            // next.
            if (code >= term)
                break;
            if (const FrameId line = MakeText(code, 0))
                CtlTextSetDecodedText(line, text.substr(start, end - start).c_str());
            ++code;
            more = end != std::u16string::npos;
            start = end + 1;
        }
        // code is now one past the last line filled, or still first for an empty text, in which
        // case all old lines go.
        DestroyFrom(code);
    }
    // Stops at the first code without a child, so it relies on lines having no gaps. Code
    // 0x1000002 is never given to a line, so clearing the description lines cannot run on into the
    // names.
    void DestroyFrom(uint32_t code) {
        while (const FrameId surplus = Child(code++))
            FrameDestroy(surplus);
    }

    void Names(const std::u16string& text) {
        // Without a description a single names line is shown full width.
        if (m_descriptionId == CREDITS_TEXT_NONE && text.find(u';') == std::u16string::npos) {
            // An earlier decode may have filled the two columns; they must go before the single
            // line takes the first description code. An empty text also comes this way and clears
            // both ranges.
            DestroyFrom(CREDITS_CHILD_NAMES);
            Split(text, CREDITS_CHILD_LINES, CREDITS_CHILD_LINES_END);
            return;
        }
        // The reverse change: a single names line from an earlier decode would otherwise stay
        // above the columns. With a description those codes belong to its lines and are left
        // alone.
        if (m_descriptionId == CREDITS_TEXT_NONE)
            DestroyFrom(CREDITS_CHILD_LINES);
        Split(text, CREDITS_CHILD_NAMES, CREDITS_CHILD_NAMES_END);
    }

    // Calls f from top to bottom. A missing heading is skipped, but the first missing line ends
    // the walk, as lines are contiguous.
    template <class F>
    void ForStacked(const F& f) const {
        for (const uint32_t code : {CREDITS_CHILD_HEADING, CREDITS_CHILD_SUBHEADING})
            if (const FrameId child = Child(code))
                f(child, code);
        for (uint32_t code = CREDITS_CHILD_LINES; code < CREDITS_CHILD_LINES_END; ++code) {
            const FrameId child = Child(code);
            if (!child)
                break;
            f(child, code);
        }
    }
    template <class F>
    void ForNames(const F& f) const {
        for (uint32_t code = CREDITS_CHILD_NAMES; code < CREDITS_CHILD_NAMES_END; ++code) {
            const FrameId child = Child(code);
            if (!child)
                break;
            f(child, code);
        }
    }

    // Both start as absent, so Decode asks for nothing if creation found no row.
    uint32_t m_descriptionId = CREDITS_TEXT_NONE;
    uint32_t m_namesId = CREDITS_TEXT_NONE;
};

}  // namespace

uint32_t CreditsCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CCreditsCategory>(hdr, p1, p2);
}
