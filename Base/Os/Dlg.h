// Self-drawn dialogs on the native dialog windows: the drawing target of a
// paint (DlgCanvas) with its rasteriser, the controls, and the dialog that
// keeps a list of controls with keyboard focus, hover and press states.
// The alerts, the download windows and the crash dialog are built on it.
//
// Invariants:
// - Rectangles are design pixels {left, top, right, bottom} (right and
//   bottom exclusive), scaled to device pixels per axis: x × device width /
//   design width, y × device height / design height (truncating). Line and
//   bevel widths use the x factor.
// - Every write of the rasteriser is clipped to the canvas, whatever the
//   rectangle; a rectangle partly or wholly outside draws only its inside.
// - Colours are ARGB; a write blends: p' = (p × (255 − α) + c × α + 128) / 255.
// - A dialog's controls are drawn in list order; the topmost control under
//   the pointer is the last one in the list that contains it.
#pragma once

#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Canvas and rasteriser

struct DlgCanvas {
    uint8_t* pixels;  // top-down 24-bit BGR, row stride deviceWidth × 3
    uint32_t deviceWidth;
    uint32_t deviceHeight;
    const uint32_t* fonts;  // window font index per size × 3 + style
    uint32_t fontCount;
    COsWindow* window;  // text drawing; may be null (no text)
    uint32_t designWidth;
    uint32_t designHeight;
};

// The rectangle in device pixels (not clipped).
OsRect CanvasScale(const DlgCanvas& canvas, const OsRect& rect);
// A width in device pixels (x factor).
int32_t CanvasScaleWidth(const DlgCanvas& canvas, int32_t width);

void CanvasBlendPixel(uint8_t* pixel, uint32_t colour);
void CanvasFill(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect);
void CanvasFrame(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect, uint32_t width);
// Every second pixel of the outline, corners untouched.
void CanvasFocusDots(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect);
// A raised or sunken box: light top and left strips (tl wide), dark and
// shadow bottom and right strips (br wide), the colour's RGB inside.
void CanvasFillBevel(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect, uint32_t tl,
                     uint32_t br, int32_t lightDelta, int32_t darkDelta);
// Text flags below; with DLG_TEXT_WRAP every line of the text, one under
// the other, while the rectangle has room.
void CanvasDrawText(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect,
                    uint32_t textFlags, const char* text);

// ---------------------------------------------------------------------------
// Controls

// Control flags.
constexpr uint32_t DLG_CTL_BUTTON = 0x1;   // clickable
constexpr uint32_t DLG_CTL_DEFAULT = 0x4;  // default button of the dialog
constexpr uint32_t DLG_CTL_HOVERS = 0x8;   // takes hover
constexpr uint32_t DLG_CTL_TABSTOP = 0x10;
constexpr uint32_t DLG_CTL_MARKED = 0x20;  // default mark (black frame)
constexpr uint32_t DLG_CTL_PRESSED = 0x40;
constexpr uint32_t DLG_CTL_FOCUS = 0x80;
constexpr uint32_t DLG_CTL_HOVER = 0x100;
constexpr uint32_t DLG_CTL_DISABLED = 0x200;  // drawn greyed, never pressed or focused

// Text flags.
constexpr uint32_t DLG_TEXT_CENTRE = 0x1;
constexpr uint32_t DLG_TEXT_RIGHT = 0x2;
constexpr uint32_t DLG_TEXT_VCENTRE = 0x4;
constexpr uint32_t DLG_TEXT_BOTTOM = 0x8;
constexpr uint32_t DLG_TEXT_WRAP = 0x10;
constexpr uint32_t DLG_TEXT_BOLD = 0x20;
constexpr uint32_t DLG_TEXT_UNDERLINE = 0x40;  // wins over bold
constexpr uint32_t DLG_TEXT_SIZE1 = 0x80;
constexpr uint32_t DLG_TEXT_SIZE2 = 0x100;
constexpr uint32_t DLG_TEXT_SIZE3 = 0x200;  // the highest size bit wins

constexpr uint32_t DLG_BLACK = 0xFF000000;

class CDlgCtl {
public:
    CDlgCtl(uint32_t flags, uint32_t id, const OsRect& rect);
    virtual ~CDlgCtl();
    CDlgCtl(const CDlgCtl&) = delete;
    CDlgCtl& operator=(const CDlgCtl&) = delete;

    virtual void Draw(const DlgCanvas& canvas) = 0;
    // Keys and characters while the control has the focus; true when taken.
    virtual bool OnKey(uint32_t key) {
        (void)key;
        return false;
    }
    virtual bool OnChar(char16_t unit) {
        (void)unit;
        return false;
    }
    // The wheel over the control; true when taken.
    virtual bool OnWheel(int32_t delta) {
        (void)delta;
        return false;
    }
    // A click, before the dialog's command runs.
    virtual void OnClick() {}

    // Copies size bytes (size 0 frees the data).
    void SetData(const void* bytes, uint32_t size);
    // The data as text ("" when none).
    const char* GetText() const;
    uint32_t GetDataSize() const {
        return m_size;
    }
    // The data as bytes (null when none).
    const uint8_t* GetData() const {
        return m_data;
    }
    bool Contains(int32_t x, int32_t y) const;

    uint32_t m_flags;
    uint32_t m_id;
    OsRect m_rect;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_words[3] = {};

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

// A push button: words = face colour, text colour.
class CDlgButton : public CDlgCtl {
public:
    CDlgButton(uint32_t id, const OsRect& rect, const char* text, uint32_t face,
               uint32_t textColour, uint32_t extraFlags);
    void Draw(const DlgCanvas& canvas) override;
};

// The button look shared by every dialog's buttons.
void DlgDrawButton(const DlgCanvas& canvas, const CDlgCtl& ctl, uint32_t face, uint32_t textColour);

// A filled rectangle: word 0 = colour.
class CDlgFill : public CDlgCtl {
public:
    CDlgFill(const OsRect& rect, uint32_t colour);
    void Draw(const DlgCanvas& canvas) override;
};

// Static text: words = colour, text flags.
class CDlgText : public CDlgCtl {
public:
    CDlgText(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
             uint32_t textFlags);
    void Draw(const DlgCanvas& canvas) override;
};

// A link: words = colour, hover colour, text flags (underlined).
class CDlgLink : public CDlgCtl {
public:
    CDlgLink(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
             uint32_t hoverColour, uint32_t textFlags);
    void Draw(const DlgCanvas& canvas) override;
};

// A check box with its label: clicking toggles it; word 0 = text colour.
class CDlgCheck : public CDlgCtl {
public:
    CDlgCheck(uint32_t id, const OsRect& rect, const char* text, bool checked);
    void Draw(const DlgCanvas& canvas) override;
    bool OnKey(uint32_t key) override;
    void OnClick() override;
    bool m_checked;
};

// A multi-line text box: typing edits it (up to maxBytes of UTF-8) unless
// read-only; the wheel and the arrow and page keys scroll it.
class CDlgEdit : public CDlgCtl {
public:
    CDlgEdit(uint32_t id, const OsRect& rect, const char* text, uint32_t maxBytes, bool readOnly);
    void Draw(const DlgCanvas& canvas) override;
    bool OnKey(uint32_t key) override;
    bool OnChar(char16_t unit) override;
    bool OnWheel(int32_t delta) override;
    uint32_t m_maxBytes;
    bool m_readOnly;
    uint32_t m_firstLine = 0;  // scroll position

private:
    void Append(const char* bytes, uint32_t count);
    char16_t m_highSurrogate = 0;
};

// ---------------------------------------------------------------------------
// Dialog

class CDlgWindow : public COsWindow {
public:
    // fontSizes: the character heights of the dialog's text sizes; each gets
    // a regular, a bold and an underlined font (index size × 3 + style).
    CDlgWindow(const char* title, uint32_t designWidth, uint32_t designHeight, bool closeBox,
               const int32_t* fontSizes, unsigned sizeCount);
    ~CDlgWindow() override;

    void OnIdle() override;
    void OnInput(const OsMsg& msg) override;
    void OnPaint(uint8_t* pixels, uint32_t width, uint32_t height) override;
    virtual void OnCommand(uint32_t id) {
        (void)id;
    }

    // Appends the controls of a null-terminated list (the dialog owns them),
    // then sets the initial focus.
    void AddControls(CDlgCtl* const* list);
    // Destroys every control, last first.
    void RemoveControls();
    // The first control with the command id; asserts "control" when none has it.
    CDlgCtl* GetControl(uint32_t id);
    void SetControlData(uint32_t id, const void* bytes, uint32_t size);
    void SetControlText(uint32_t id, const char* text);
    // Moves the keyboard focus (advance: to the next tab stop, backwards:
    // to the previous one) and the default mark.
    void Focus(bool advance, bool backwards);
    void MarkDirty() {
        m_dirty = true;
    }
    bool IsDirty() const {
        return m_dirty;
    }
    unsigned GetControlCount() const {
        return m_controls.Count();
    }
    CDlgCtl* GetControlAt(unsigned index) {
        return m_controls[index];
    }

protected:
    // A canvas for this window's fonts over the given bitmap.
    DlgCanvas MakeCanvas(uint8_t* pixels, uint32_t width, uint32_t height);

private:
    CDlgCtl* FirstWith(uint32_t flags);
    CDlgCtl* TopmostAt(int32_t x, int32_t y);
    void Press(CDlgCtl* ctl);
    void Click(CDlgCtl* ctl);

    TArray<CDlgCtl*> m_controls{64};
    bool m_dirty = true;
    uint32_t m_fonts[12] = {};
    uint32_t m_fontCount = 0;
};
