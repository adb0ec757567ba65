// Self-drawn dialogs (Base/Os/Dlg.h): the controls and the dialog's focus,
// hover, press and click handling.
#include "Base/Os/Dlg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>

// Implements the controls of a self-drawn dialog and the window that owns them. Input messages
// change flag bits on the controls, such as focus, hover, pressed and marked, or go to the
// control's own handlers, and set m_dirty. OnIdle then asks for one redraw, and OnPaint draws the
// controls in list order onto a canvas. A press and its release are separate steps: Press sets the
// flag, and Click runs the control's action and OnCommand only if the flag is still there. The
// flags are the only record of which control has focus, so code looks it up with FirstWith.
constexpr uint32_t HOVER_FOCUS_MS = 500;
constexpr uint32_t GREY_TEXT = 0xFF808080;

// ---------------------------------------------------------------------------
// Controls

CDlgCtl::CDlgCtl(uint32_t flags, uint32_t id, const OsRect& rect)
    : m_flags(flags),
      m_id(id),
      m_rect(rect),
      m_width(rect.right - rect.left),
      m_height(rect.bottom - rect.top) {}

CDlgCtl::~CDlgCtl() {
    SetData(nullptr, 0);
}

// The control owns a private copy of the bytes; the caller keeps its buffer. A size of 0 frees the
// data, which is how the destructor releases it.
void CDlgCtl::SetData(const void* bytes, uint32_t size) {
    if (!size) {
        if (m_data)
            MemFree(m_data);
        m_data = nullptr;
        m_size = 0;
        return;
    }
    // Copied first: the bytes may be this control's own.
    uint8_t* copy = static_cast<uint8_t*>(MEM_ALLOC(size, 0));
    std::memcpy(copy, bytes, size);
    if (m_data)
        MemFree(m_data);
    m_data = copy;
    m_size = size;
}

// Yields an empty string unless the last byte is a terminator, so binary or missing data never
// reaches the text routines as an unterminated string.
const char* CDlgCtl::GetText() const {
    if (!m_data || !m_size || m_data[m_size - 1] != 0)
        return "";
    return reinterpret_cast<const char*>(m_data);
}

// Right and bottom are exclusive, so two controls that share an edge do not both claim a point on
// it.
bool CDlgCtl::Contains(int32_t x, int32_t y) const {
    return m_rect.left <= x && x < m_rect.right && m_rect.top <= y && y < m_rect.bottom;
}

static void DlgSetText(CDlgCtl* ctl, const char* text) {
    // The terminator is stored too, as GetText requires it. Null text leaves the control without
    // data.
    if (text)
        ctl->SetData(text, uint32_t(std::strlen(text) + 1));
}

void DlgDrawButton(const DlgCanvas& canvas, const CDlgCtl& ctl, uint32_t face,
                   uint32_t textColour) {
    if (ctl.m_width < 2 || ctl.m_height < 2)
        return;
    bool pressed = (ctl.m_flags & DLG_CTL_PRESSED) != 0;
    bool marked = (ctl.m_flags & DLG_CTL_MARKED) != 0;
    uint32_t tl = 1, br = 2;
    int32_t light = 64;
    // Pressed turns the light edges dark, so the face looks sunken. A marked button keeps thin
    // edges because its frame already takes one pixel all round.
    if (pressed) {
        light = -64;
        tl = marked ? 1 : 2;
        br = marked ? 1 : 2;
    }
    OsRect rect = ctl.m_rect;
    OsRect bevel =
        marked ? OsRect{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1} : rect;
    CanvasFillBevel(canvas, face, bevel, tl, br, light, -64);
    if (marked)
        CanvasFrame(canvas, DLG_BLACK, rect, 1);
    const char* text = ctl.GetText();
    if (*text) {
        // The text rectangle moves right and down while pressed, so the label follows the face.
        OsRect textRect = pressed
                              ? OsRect{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1}
                              : OsRect{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
        uint32_t colour = ctl.m_flags & DLG_CTL_DISABLED ? GREY_TEXT : textColour;
        CanvasDrawText(canvas, colour, textRect, DLG_TEXT_CENTRE | DLG_TEXT_VCENTRE, text);
    }
    // The dots are inset by 4 on each side; a size of 8 or less would leave them no room.
    if ((ctl.m_flags & DLG_CTL_FOCUS) && ctl.m_width > 8 && ctl.m_height > 8)
        CanvasFocusDots(canvas, DLG_BLACK,
                        OsRect{rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

CDlgButton::CDlgButton(uint32_t id, const OsRect& rect, const char* text, uint32_t face,
                       uint32_t textColour, uint32_t extraFlags)
    : CDlgCtl(DLG_CTL_BUTTON | DLG_CTL_HOVERS | DLG_CTL_TABSTOP | extraFlags, id, rect) {
    // m_words holds whatever each control type needs for drawing; here the face colour and then
    // the text colour.
    m_words[0] = face;
    m_words[1] = textColour;
    DlgSetText(this, text);
}

void CDlgButton::Draw(const DlgCanvas& canvas) {
    DlgDrawButton(canvas, *this, m_words[0], m_words[1]);
}

CDlgFill::CDlgFill(const OsRect& rect, uint32_t colour) : CDlgCtl(0, 0, rect) {
    m_words[0] = colour;
}

void CDlgFill::Draw(const DlgCanvas& canvas) {
    CanvasFill(canvas, m_words[0], m_rect);
}

CDlgText::CDlgText(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
                   uint32_t textFlags)
    : CDlgCtl(0, id, rect) {
    m_words[0] = colour;
    m_words[1] = textFlags;
    DlgSetText(this, text);
}

void CDlgText::Draw(const DlgCanvas& canvas) {
    if (GetDataSize())
        CanvasDrawText(canvas, m_words[0], m_rect, m_words[1], GetText());
}

CDlgLink::CDlgLink(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
                   uint32_t hoverColour, uint32_t textFlags)
    : CDlgCtl(DLG_CTL_BUTTON | DLG_CTL_HOVERS | DLG_CTL_TABSTOP, id, rect) {
    m_words[0] = colour;
    m_words[1] = hoverColour;
    // Underline is forced on, which makes CanvasDrawText choose the third font of the size.
    m_words[2] = textFlags | DLG_TEXT_UNDERLINE;
    DlgSetText(this, text);
}

void CDlgLink::Draw(const DlgCanvas& canvas) {
    const char* text = GetText();
    uint32_t colour = m_flags & DLG_CTL_HOVER ? m_words[1] : m_words[0];
    CanvasDrawText(canvas, colour, m_rect, m_words[2], text);
    if ((m_flags & DLG_CTL_FOCUS) && canvas.window && canvas.fontCount > 2) {
        // Slot 2 is the underlined font of the first size. Measuring with it makes the dots
        // enclose the text rather than the whole control.
        uint32_t font = canvas.fonts[2];
        int32_t width = int32_t(canvas.window->MeasureText(font, text));
        int32_t height = int32_t(canvas.window->GetFontHeight(font));
        CanvasFocusDots(canvas, DLG_BLACK,
                        OsRect{m_rect.left, m_rect.top, m_rect.left + width, m_rect.top + height});
    }
}

CDlgCheck::CDlgCheck(uint32_t id, const OsRect& rect, const char* text, bool checked)
    : CDlgCtl(DLG_CTL_BUTTON | DLG_CTL_TABSTOP, id, rect), m_checked(checked) {
    m_words[0] = DLG_BLACK;
    DlgSetText(this, text);
}

void CDlgCheck::Draw(const DlgCanvas& canvas) {
    // The box is at most 13 high and centred: a height of 20 puts it (20 - 13) / 2 = 3 below the
    // top.
    int32_t box = m_height < 13 ? m_height : 13;
    int32_t top = m_rect.top + (m_height - box) / 2;
    OsRect square = {m_rect.left, top, m_rect.left + box, top + box};
    // With zero edge widths and deltas this is a plain white fill.
    CanvasFillBevel(canvas, 0xFFFFFFFF, square, 0, 0, 0, 0);
    CanvasFrame(canvas, 0xFF707070, square, 1);
    if (m_checked)
        CanvasFill(canvas, m_flags & DLG_CTL_DISABLED ? GREY_TEXT : DLG_BLACK,
                   OsRect{square.left + 3, square.top + 3, square.right - 3, square.bottom - 3});
    OsRect label = {m_rect.left + box + 6, m_rect.top, m_rect.right, m_rect.bottom};
    CanvasDrawText(canvas, m_flags & DLG_CTL_DISABLED ? GREY_TEXT : m_words[0], label,
                   DLG_TEXT_VCENTRE, GetText());
    if (m_flags & DLG_CTL_FOCUS)
        CanvasFocusDots(canvas, DLG_BLACK,
                        OsRect{label.left - 2, m_rect.top, m_rect.right, m_rect.bottom});
}

// Space toggles on key-down. Returning true keeps OnInput from pressing the control as well, which
// would toggle it back on release. No OnCommand follows from this path, unlike a mouse click or
// Enter on a control with an id.
bool CDlgCheck::OnKey(uint32_t key) {
    if (key != OS_KEY_SPACE || (m_flags & DLG_CTL_DISABLED))
        return false;
    m_checked = !m_checked;
    return true;
}

void CDlgCheck::OnClick() {
    if (!(m_flags & DLG_CTL_DISABLED))
        m_checked = !m_checked;
}

CDlgEdit::CDlgEdit(uint32_t id, const OsRect& rect, const char* text, uint32_t maxBytes,
                   bool readOnly)
    : CDlgCtl(DLG_CTL_TABSTOP, id, rect), m_maxBytes(maxBytes), m_readOnly(readOnly) {
    // From here on the data holds at least the terminator. The length is computed as GetDataSize()
    // - 1, which would wrap around if the data were ever emptied with size 0.
    SetData("", 1);
    if (text)
        Append(text, uint32_t(std::strlen(text)));
}

void CDlgEdit::Append(const char* bytes, uint32_t count) {
    uint32_t used = GetDataSize() - 1;
    // m_maxBytes limits the text without its terminator: with 98 bytes used of 100, a piece of 5
    // is cut to 2.
    if (used + count > m_maxBytes)
        count = m_maxBytes > used ? m_maxBytes - used : 0;
    // Never split a character.
    while (count && (static_cast<unsigned char>(bytes[count]) & 0xC0) == 0x80 &&
           used + count < used + 4)
        --count;
    if (!count)
        return;
    // The joined text is built in a temporary buffer; SetData makes its own copy, so the buffer is
    // freed here.
    char* text = static_cast<char*>(MEM_ALLOC(used + count + 1, 0));
    std::memcpy(text, GetText(), used);
    std::memcpy(text + used, bytes, count);
    text[used + count] = 0;
    SetData(text, used + count + 1);
    MemFree(text);
}

bool CDlgEdit::OnKey(uint32_t key) {
    switch (key) {
        case OS_KEY_UP:
            if (m_firstLine)
                --m_firstLine;
            return true;
        case OS_KEY_DOWN:
            // There is no upper limit at this point, since the number of wrapped lines is known
            // only while drawing. Draw lowers the value when it passes the end.
            ++m_firstLine;
            return true;
        case OS_KEY_PAGE_UP:
            m_firstLine = m_firstLine > 8 ? m_firstLine - 8 : 0;
            return true;
        case OS_KEY_PAGE_DOWN:
            m_firstLine += 8;
            return true;
        case OS_KEY_ENTER:
            if (!m_readOnly)
                Append("\n", 1);
            // A read-only box leaves Enter unhandled, so it goes on to the dialog and can press
            // the marked button.
            return !m_readOnly;
        case OS_KEY_BACKSPACE: {
            if (m_readOnly)
                return false;
            uint32_t used = GetDataSize() - 1;
            const char* text = GetText();
            // Removes one whole UTF-8 character: the loop drops continuation bytes (10xxxxxx), the
            // step after it the lead byte. For C3 A9 that is A9, then C3. Empty text stays empty.
            while (used && (static_cast<unsigned char>(text[used - 1]) & 0xC0) == 0x80)
                --used;
            if (used)
                --used;
            char* copy = static_cast<char*>(MEM_ALLOC(used + 1, 0));
            std::memcpy(copy, text, used);
            copy[used] = 0;
            SetData(copy, used + 1);
            MemFree(copy);
            return true;
        }
        case OS_KEY_SPACE:
            return !m_readOnly;  // the blank arrives as a character
        default:
            return false;
    }
}

// Takes UTF-16 units one at a time. Control characters are refused here because Enter and
// Backspace are handled as keys.
bool CDlgEdit::OnChar(char16_t unit) {
    if (m_readOnly || unit < 0x20 || unit == 0x7F)
        return false;
    char16_t units[3] = {};
    if (unit >= 0xD800 && unit < 0xDC00) {
        // The first half of a pair waits here for the second: D83D followed by DE00 is appended as
        // one character. A second half on its own is swallowed, and an ordinary character discards
        // a waiting first half.
        m_highSurrogate = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (!m_highSurrogate)
            return true;
        units[0] = m_highSurrogate;
        units[1] = unit;
    } else {
        units[0] = unit;
    }
    m_highSurrogate = 0;
    char utf8[8];
    unsigned bytes = StrToUtf8(utf8, units, sizeof(utf8));
    Append(utf8, bytes);
    return true;
}

bool CDlgEdit::OnWheel(int32_t delta) {
    if (delta > 0)
        m_firstLine = m_firstLine > 3 ? m_firstLine - 3 : 0;
    else if (delta < 0)
        m_firstLine += 3;
    return true;
}

void CDlgEdit::Draw(const DlgCanvas& canvas) {
    CanvasFill(canvas, m_readOnly ? 0xFFF4F4F4 : 0xFFFFFFFF, m_rect);
    CanvasFrame(canvas, m_flags & DLG_CTL_FOCUS ? 0xFF3060C0 : 0xFF808080, m_rect, 1);
    if (!canvas.window || !canvas.fontCount)
        return;
    uint32_t font = canvas.fonts[0];
    int32_t advance =
        int32_t(canvas.window->GetFontHeight(font) + canvas.window->GetLineGap(font)) + 2;
    OsRect line = {m_rect.left + 4, m_rect.top + 3, m_rect.right - 4, m_rect.top + 3 + advance};
    const char* rest = GetText();
    // Skip the scrolled-off lines (wrapped as they are drawn), then draw what fits.
    uint32_t skipped = 0;
    while (*rest && skipped < m_firstLine) {
        const char* next = rest;
        canvas.window->DrawText(font, DLG_BLACK, line, DLG_TEXT_WRAP, rest, &next);
        // A call that consumes nothing would repeat forever, as neither rest nor skipped would
        // change.
        if (next == rest)
            break;
        rest = next;
        ++skipped;
    }
    // Pulls an overshoot back to the real line count, so the next Up key takes effect at once
    // instead of working off the excess.
    if (skipped < m_firstLine)
        m_firstLine = skipped;
    // Only lines that fit completely are drawn, with 2 units kept free above the lower edge.
    while (*rest && line.top + advance <= m_rect.bottom - 2) {
        const char* next = rest;
        canvas.window->DrawText(font, DLG_BLACK, line, DLG_TEXT_WRAP, rest, &next);
        if (next == rest)
            break;
        rest = next;
        line.top += advance;
        line.bottom += advance;
    }
}

// ---------------------------------------------------------------------------
// Dialog

CDlgWindow::CDlgWindow(const char* title, uint32_t designWidth, uint32_t designHeight,
                       bool closeBox, const int32_t* fontSizes, unsigned sizeCount)
    : COsWindow(title, designWidth, designHeight, closeBox) {
    ASSERT_TEXT(sizeCount * 3 <= 12, "at most four text sizes");
    // The order regular, bold, underlined must match the slot formula in CanvasDrawText: size
    // index 1 gets slots 3, 4 and 5.
    for (unsigned size = 0; size < sizeCount; ++size) {
        m_fonts[m_fontCount++] = AddFont(fontSizes[size], false, false);
        m_fonts[m_fontCount++] = AddFont(fontSizes[size], true, false);
        m_fonts[m_fontCount++] = AddFont(fontSizes[size], false, true);
    }
}

CDlgWindow::~CDlgWindow() {
    RemoveControls();
}

// The list ends with a null pointer. The dialog takes ownership and later deletes the controls, so
// they must come from new. Repeated calls append.
void CDlgWindow::AddControls(CDlgCtl* const* list) {
    for (; *list; ++list)
        m_controls.Add(*list);
    // Keeps a control already flagged as focused, or else picks the first tab stop, and sets the
    // marked button.
    Focus(false, false);
}

void CDlgWindow::RemoveControls() {
    for (unsigned i = m_controls.Count(); i-- > 0;)
        delete m_controls[i];
    m_controls.SetCount(0);
}

// The id must belong to a control in the list, as SetControlData uses the result directly. With
// duplicate ids the first one wins.
CDlgCtl* CDlgWindow::GetControl(uint32_t id) {
    for (CDlgCtl* ctl : m_controls)
        if (ctl->m_id == id)
            return ctl;
    ASSERT_TEXT(false, "control");
    return nullptr;
}

void CDlgWindow::SetControlData(uint32_t id, const void* bytes, uint32_t size) {
    GetControl(id)->SetData(bytes, size);
    m_dirty = true;
}

void CDlgWindow::SetControlText(uint32_t id, const char* text) {
    SetControlData(id, text, uint32_t(std::strlen(text) + 1));
}

// Chooses the focus in one pass over the list while clearing the old flags. Without advance, the
// current focus stays unless it is disabled. With it, the focus moves to the neighbouring enabled
// tab stop and wraps: from the last of A, B, C forwards, no stop follows, so firstStop A is taken;
// backwards from A there is no previousStop, so lastStop C is.
void CDlgWindow::Focus(bool advance, bool backwards) {
    CDlgCtl* defaultCtl = nullptr;
    CDlgCtl* firstStop = nullptr;
    CDlgCtl* lastStop = nullptr;
    CDlgCtl* previousStop = nullptr;
    CDlgCtl* focus = nullptr;
    bool found = false;     // the focused control was passed
    bool takeNext = false;  // advancing forwards: the next tab stop becomes the focus
    for (CDlgCtl* ctl : m_controls) {
        bool stop = (ctl->m_flags & DLG_CTL_TABSTOP) && !(ctl->m_flags & DLG_CTL_DISABLED);
        if (!defaultCtl && (ctl->m_flags & DLG_CTL_DEFAULT))
            defaultCtl = ctl;
        // Tested before the focused control is recognised below, so that control cannot choose
        // itself as its own successor.
        if (stop && takeNext && !focus) {
            focus = ctl;
            takeNext = false;
        }
        if (!found && !focus && (ctl->m_flags & DLG_CTL_FOCUS)) {
            found = true;
            if (!advance)
                focus = ctl->m_flags & DLG_CTL_DISABLED ? nullptr : ctl;
            else if (backwards)
                focus = previousStop;
            else
                takeNext = true;
        }
        if (stop) {
            if (!firstStop)
                firstStop = ctl;
            lastStop = ctl;
            previousStop = ctl;
        }
        // Cleared only after the tests above have read the flags.
        ctl->m_flags &= ~(DLG_CTL_FOCUS | DLG_CTL_MARKED);
    }
    if (!focus)
        focus = backwards ? lastStop : firstStop;
    if (!focus) {
        if (defaultCtl)
            defaultCtl->m_flags |= DLG_CTL_MARKED;
    } else {
        focus->m_flags |= DLG_CTL_FOCUS;
        // A focused button carries the mark; otherwise the default control does. Enter falls back
        // to the marked button when no button has the focus.
        if (focus->m_flags & DLG_CTL_BUTTON)
            focus->m_flags |= DLG_CTL_MARKED;
        else if (defaultCtl)
            defaultCtl->m_flags |= DLG_CTL_MARKED;
    }
    m_dirty = true;
}

CDlgCtl* CDlgWindow::FirstWith(uint32_t flags) {
    for (CDlgCtl* ctl : m_controls)
        if ((ctl->m_flags & flags) == flags)
            return ctl;
    return nullptr;
}

CDlgCtl* CDlgWindow::TopmostAt(int32_t x, int32_t y) {
    // Searched from the end because later controls are painted over earlier ones.
    for (unsigned i = m_controls.Count(); i-- > 0;)
        if (m_controls[i]->Contains(x, y))
            return m_controls[i];
    return nullptr;
}

void CDlgWindow::Press(CDlgCtl* ctl) {
    // Null is accepted, so callers can pass a lookup result directly. Any enabled control can be
    // pressed, not just buttons.
    if (ctl && !(ctl->m_flags & DLG_CTL_DISABLED))
        ctl->m_flags |= DLG_CTL_PRESSED;
    m_dirty = true;
}

// Acts only if the control under the release is the one that was pressed; letting go elsewhere
// cancels. OnClick comes before OnCommand, so a command handler sees the check box in its new
// state. An id of 0 sends no command.
void CDlgWindow::Click(CDlgCtl* ctl) {
    if (ctl && (ctl->m_flags & DLG_CTL_PRESSED)) {
        ctl->OnClick();
        if (ctl->m_id) {
            // The command may remove the controls: clear the presses first.
            for (CDlgCtl* each : m_controls)
                each->m_flags &= ~DLG_CTL_PRESSED;
            m_dirty = true;
            OnCommand(ctl->m_id);
            // The controls may be gone by now, so nothing after the command may touch them.
            return;
        }
    }
    for (CDlgCtl* each : m_controls)
        each->m_flags &= ~DLG_CTL_PRESSED;
    m_dirty = true;
}

void CDlgWindow::OnInput(const OsMsg& msg) {
    switch (msg.kind) {
        case OS_MSG_KEY_DOWN: {
            uint32_t key = msg.value;
            CDlgCtl* focus = FirstWith(DLG_CTL_FOCUS);
            // The focused control sees each key first, apart from Tab, which always reaches the
            // dialog. An edit box can thus use Up and Down for scrolling.
            if (key != OS_KEY_TAB && focus && focus->OnKey(key)) {
                m_dirty = true;
                return;
            }
            switch (key) {
                case OS_KEY_ENTER:
                case OS_KEY_PAD_ENTER: {
                    // Keyboard and mouse-down actions stop the hover timer, so a resting pointer
                    // does not pull the focus away just afterwards.
                    KillTimer();
                    CDlgCtl* target = FirstWith(DLG_CTL_BUTTON | DLG_CTL_FOCUS);
                    if (!target)
                        target = FirstWith(DLG_CTL_BUTTON | DLG_CTL_MARKED);
                    Press(target);
                    return;
                }
                case OS_KEY_SPACE:
                    KillTimer();
                    Press(FirstWith(DLG_CTL_BUTTON | DLG_CTL_FOCUS));
                    return;
                case OS_KEY_TAB:
                case OS_KEY_LEFT:
                case OS_KEY_RIGHT:
                case OS_KEY_UP:
                case OS_KEY_DOWN: {
                    KillTimer();
                    // The focus stays put while a control is held down.
                    if (FirstWith(DLG_CTL_PRESSED))
                        return;
                    bool backwards = key == OS_KEY_TAB ? OsInputIsKeyDownSync(OS_KEY_SHIFT)
                                                       : key == OS_KEY_LEFT || key == OS_KEY_UP;
                    Focus(true, backwards);
                    return;
                }
                default:
                    return;
            }
        }
        case OS_MSG_KEY_UP:
            // The release completes what the key-down pressed, the same two steps as with the
            // mouse.
            if (msg.value == OS_KEY_ENTER || msg.value == OS_KEY_PAD_ENTER ||
                msg.value == OS_KEY_SPACE)
                Click(FirstWith(DLG_CTL_BUTTON | DLG_CTL_PRESSED));
            return;
        case OS_MSG_CHAR: {
            CDlgCtl* focus = FirstWith(DLG_CTL_FOCUS);
            if (focus && focus->OnChar(char16_t(msg.value)))
                m_dirty = true;
            return;
        }
        case OS_MSG_MOUSE_DOWN: {
            KillTimer();
            CDlgCtl* ctl = TopmostAt(msg.x, msg.y);
            Press(ctl);
            // A text box takes the focus with a click.
            if (ctl && !(ctl->m_flags & DLG_CTL_BUTTON) && (ctl->m_flags & DLG_CTL_TABSTOP) &&
                !(ctl->m_flags & DLG_CTL_DISABLED)) {
                for (CDlgCtl* each : m_controls)
                    each->m_flags &= ~DLG_CTL_FOCUS;
                ctl->m_flags |= DLG_CTL_FOCUS;
            }
            return;
        }
        case OS_MSG_MOUSE_MOVE: {
            CDlgCtl* hovered = FirstWith(DLG_CTL_HOVER);
            CDlgCtl* under = TopmostAt(msg.x, msg.y);
            // Controls that do not react to hovering count as empty space, so moving onto one ends
            // the hover.
            if (under && !(under->m_flags & DLG_CTL_HOVERS))
                under = nullptr;
            if (hovered != under) {
                if (hovered)
                    hovered->m_flags &= ~DLG_CTL_HOVER;
                if (under) {
                    under->m_flags |= DLG_CTL_HOVER;
                    // Entering a control starts the delay; if the pointer is still on it when the
                    // timer fires, the control gets the focus.
                    SetTimer(HOVER_FOCUS_MS);
                } else {
                    KillTimer();
                }
                m_dirty = true;
            }
            return;
        }
        case OS_MSG_MOUSE_UP:
            Click(TopmostAt(msg.x, msg.y));
            return;
        case OS_MSG_MOUSE_WHEEL: {
            CDlgCtl* ctl = TopmostAt(msg.x, msg.y);
            if (ctl && ctl->OnWheel(int32_t(msg.value)))
                m_dirty = true;
            return;
        }
        case OS_MSG_TIMER: {
            CDlgCtl* hovered = FirstWith(DLG_CTL_HOVER);
            CDlgCtl* focus = FirstWith(DLG_CTL_FOCUS);
            // Once the hovered control has the focus, further ticks change nothing.
            if (hovered && hovered != focus) {
                if (focus)
                    focus->m_flags &= ~DLG_CTL_FOCUS;
                hovered->m_flags |= DLG_CTL_FOCUS;
                m_dirty = true;
            }
            return;
        }
        default:
            return;
    }
}

void CDlgWindow::OnIdle() {
    if (!m_dirty)
        return;
    // Reset before Redraw, so a change made during it is not lost. Any number of changes between
    // idle calls cost a single redraw.
    m_dirty = false;
    Redraw();
}

DlgCanvas CDlgWindow::MakeCanvas(uint8_t* pixels, uint32_t width, uint32_t height) {
    // Carries both pixel and design sizes, from which the canvas functions derive their scale, so
    // controls can draw in design units.
    return DlgCanvas{pixels,      width, height,           m_fonts,
                     m_fontCount, this,  GetDesignWidth(), GetDesignHeight()};
}

void CDlgWindow::OnPaint(uint8_t* pixels, uint32_t width, uint32_t height) {
    DlgCanvas canvas = MakeCanvas(pixels, width, height);
    for (CDlgCtl* ctl : m_controls)
        ctl->Draw(canvas);
}
