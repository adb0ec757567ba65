// The download windows (splash, pages, error box, disc prompts, the archive
// repair box): self-drawn dialogs of Base/Os/Dlg.h with four text sizes, a
// device-arrival hook, and the download's own controls: striped background
// patterns, built-in pictures stored as compressed DXT1 blocks, PNG and JPEG
// images scaled to cover their box, an image-filled progress bar, plain and
// percentage bars and an animated highlight.
//
// Invariants:
// - Controls draw only through the canvas of a paint and write only inside
//   it (every pixel write is clipped).
// - A built-in picture or image that cannot be decoded is drawn as nothing
//   and logged once; the pictures are program data, but a broken one must
//   not take the client down before it can tell the player anything.
#pragma once

#include "Base/Os/Dlg.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t DN_DLG_WIDTH = 512;
constexpr uint32_t DN_DLG_HEIGHT = 360;

// Payload values of the progress controls.
constexpr uint32_t DN_PROGRESS_MAX = 4096;

class DnDlg : public CDlgWindow {
public:
    DnDlg(const char* title, uint32_t designWidth, uint32_t designHeight, bool closeBox);
    void OnInput(const OsMsg& msg) override;
    virtual void OnDeviceArrival() {}
    // Sets a control's 32-bit payload (progress, percent, time) and marks
    // the dialog dirty.
    void SetControlValue(uint32_t id, uint32_t value);
    // Repaints when dirty, then one pump of the window messages; false when
    // no window is left.
    bool Pump(bool wait);
};

// Test seam: false makes every pump of the download windows return at once
// instead of waiting for a message, so that a test scripts the input
// between passes.
void DnDlgSetPumpWaits(bool waits);

// A built-in picture: a compressed stream of the program's codec that
// expands to width/4 × height/4 DXT1 blocks.
struct DnPicture {
    uint32_t width;
    uint32_t height;
    uint32_t compressedBytes;
    const uint8_t* compressed;
    uint32_t outputBytes;
};

// The program's pictures (built at first use).
const DnPicture& DnPictureFolderIcon();  // 16 × 16
const DnPicture& DnPictureSmall();       // 80 × 64
const DnPicture& DnPictureBanner();      // 460 × 136

// Decodes one DXT1 block into 16 texels (ARGB; alpha 0 = transparent).
void DnDecodeDxt1(const uint8_t block[8], uint32_t texels[16]);

// size × size box centred in area, pushed back inside 0, 0, bounds.
OsRect DnCentreRect(const OsRect& area, int32_t width, int32_t height, int32_t boundsWidth,
                    int32_t boundsHeight);

// Controls. Payloads are set with SetControlValue / SetControlText.
class DnCtlButton : public CDlgButton {
public:
    DnCtlButton(uint32_t id, const OsRect& rect, const char* text, uint32_t face,
                uint32_t textColour, uint32_t extraFlags);
};

class DnCtlTextButton : public CDlgCtl {
public:
    DnCtlTextButton(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
                    uint32_t focusColour, uint32_t textFlags, uint32_t extraFlags);
    void Draw(const DlgCanvas& canvas) override;
};

class DnCtlFrame : public CDlgCtl {
public:
    DnCtlFrame(const OsRect& rect, uint32_t colour);
    void Draw(const DlgCanvas& canvas) override;
};

class DnCtlProgressBar : public CDlgCtl {
public:
    DnCtlProgressBar(uint32_t id, const OsRect& rect, uint32_t colour);
    void Draw(const DlgCanvas& canvas) override;
};

class DnCtlPercentBar : public CDlgCtl {
public:
    DnCtlPercentBar(uint32_t id, const OsRect& rect, uint32_t colour, uint32_t textColour);
    void Draw(const DlgCanvas& canvas) override;
};

class DnCtlPattern : public CDlgCtl {
public:
    DnCtlPattern(const OsRect& rect, unsigned count, const uint32_t* colours);
    void Draw(const DlgCanvas& canvas) override;
};

class DnCtlPicture : public CDlgCtl {
public:
    DnCtlPicture(uint32_t id, const OsRect& rect, const DnPicture& picture);
    void Draw(const DlgCanvas& canvas) override;

private:
    uint32_t m_blockColumns;
    uint32_t m_blockRows;
};

// An RGBA image decoded from PNG or JPEG bytes.
struct DnImage {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
bool DnImageDecode(const uint8_t* data, uint32_t bytes, DnImage* image);
void DnImageFree(DnImage* image);

class DnCtlImage : public CDlgCtl {
public:
    DnCtlImage(uint32_t id, const OsRect& rect, const uint8_t* data, uint32_t bytes);
    ~DnCtlImage() override;
    void Draw(const DlgCanvas& canvas) override;

private:
    DnImage m_image;
    // The image scaled to the last device size drawn (RGBA), so that a
    // repaint at the same size only blends.
    TArray<uint8_t> m_scaled;
    int32_t m_scaledWidth = 0;
    int32_t m_scaledHeight = 0;
};

class DnCtlFillImage : public CDlgCtl {
public:
    DnCtlFillImage(uint32_t id, const OsRect& rect, uint32_t restColour, const uint8_t* data,
                   uint32_t bytes);
    ~DnCtlFillImage() override;
    void Draw(const DlgCanvas& canvas) override;

private:
    DnImage m_image;
};

class DnCtlActivity : public CDlgCtl {
public:
    DnCtlActivity(uint32_t id, const OsRect& rect, uint32_t topColour, uint32_t lowBound,
                  uint32_t highBound);
    void Draw(const DlgCanvas& canvas) override;
};

// The background of every 512 × 360 page: pattern and banner.
void DnAddBackground(CDlgCtl** list, unsigned* count);

// The blocking error box of the download; returns when the player pressed
// "OK" or the window is gone (at once, logged, without a display).
void DownloadErrorDialog(const char* text);
