// The download dialog, its built-in pictures, the page background and the
// error box.
#include "Vh/Download/DnDlg.h"

#include "Base/Compress/Cmp.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"
#include "Vh/Download/DnText.h"

#include <mutex>

namespace {

// Provides the download's base window, its three generated pictures, the shared page background
// and a blocking error box. The pictures are built and compressed once, at first use, and expanded
// again by each DnCtlPicture that shows them. The error box puts its own controls on the shared
// background and is driven by a loop around DnDlg::Pump, which ends on its button, a quit request
// or the loss of the window.
constexpr int32_t s_fontSizes[] = {-15, -18, -22, -36};
constexpr uint32_t s_patternColours[] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
// The error box polls at this interval instead of blocking for a message, so a quit request that
// brings no window message is still noticed.
constexpr uint32_t PUMP_SLEEP_MS = 10;
bool s_pumpWaits = true;

// A built-in picture made by the program: DXT1 blocks of two shaded colours
// with a darker border, stored compressed as the pictures are shipped.
struct BuiltPicture {
    // picture.compressed points into the array below, so the two must live together and the array
    // must not be resized afterwards.
    DnPicture picture{};
    TArray<uint8_t> compressed;
};

void BuildPicture(BuiltPicture* built, uint32_t width, uint32_t height, uint16_t light,
                  uint16_t dark) {
    uint32_t columns = width / 4, rows = height / 4;
    TArray<uint8_t> blocks;
    blocks.SetCount(columns * rows * 8);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            uint8_t* b = blocks.Ptr() + (size_t(row) * columns + column) * 8;
            bool edge = row == 0 || column == 0 || row + 1 == rows || column + 1 == columns;
            uint16_t c0 = edge ? dark : light, c1 = dark;
            // Border blocks start with two equal colours, which would select the mode with a
            // transparent entry. Raising c0 by one, 0x8410 to 0x8411, avoids that.
            if (c0 <= c1)
                c0 = uint16_t(c1 + 1);  // four-colour blocks only: nothing transparent
            b[0] = uint8_t(c0);
            b[1] = uint8_t(c0 >> 8);
            b[2] = uint8_t(c1);
            b[3] = uint8_t(c1 >> 8);
            // Each index is repeated for all 16 texels: 1 is the dark colour for the border;
            // inside, 0 (light) and 2 (two parts light, one part dark) alternate like a
            // chessboard.
            uint32_t indices =
                edge ? 0x55555555u : ((row + column) & 1 ? 0x00000000u : 0xAAAAAAAAu);
            for (unsigned i = 0; i < 4; ++i)
                b[4 + i] = uint8_t(indices >> (8 * i));
        }
    }
    built->compressed.SetCount(blocks.Count());
    uint32_t stored = 0;
    CmpCompress(built->compressed.Ptr(), &stored, blocks.Ptr(), blocks.Count(), nullptr, 0, 0);
    built->compressed.Trim(stored);
    // The pointer is taken last, once Trim has given the array its final size.
    built->picture = DnPicture{width, height, stored, built->compressed.Ptr(), blocks.Count()};
}

// The pictures are static, so the returned reference stays valid while the program runs; call_once
// lets several threads ask first. which must be 0 to 2.
const DnPicture& Picture(unsigned which) {
    static BuiltPicture s_pictures[3];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        BuildPicture(&s_pictures[0], 16, 16, 0xE71C, 0x8410);    // folder icon: yellow on grey
        BuildPicture(&s_pictures[1], 80, 64, 0x7BEF, 0x4208);    // small picture: greys
        BuildPicture(&s_pictures[2], 460, 136, 0x3A7F, 0x1087);  // banner: blues
    });
    return s_pictures[which].picture;
}

// The error box: "OK" ends it.
class CDnErrorDlg : public DnDlg {
public:
    explicit CDnErrorDlg(const char* text) : DnDlg(DN_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, false) {
        CDlgCtl* list[16] = {};
        unsigned count = 0;
        DnAddBackground(list, &count);
        list[count++] = new CDlgFill(OsRect{32, 158, 480, 294}, 0xF0804040);
        list[count++] = new DnCtlFrame(OsRect{32, 158, 480, 294}, DLG_BLACK);
        list[count++] = new CDlgText(0, OsRect{36, 162, 476, 290}, text, 0xFFFFFFFF,
                                     DLG_TEXT_WRAP | DLG_TEXT_BOLD);
        list[count++] = new DnCtlButton(1, OsRect{388, 258, 468, 282}, DnTextGet(DN_TEXT_OK),
                                        0xFFD4D0C8, DLG_BLACK, 0);
        AddControls(list);
    }
    // Only sets a flag; the loop in DownloadErrorDialog sees it after the pump returns, so the
    // dialog is not destroyed inside its own message handling.
    void OnCommand(uint32_t id) override {
        if (id == 1)
            m_done = true;
    }
    bool m_done = false;
};

}  // namespace

const DnPicture& DnPictureFolderIcon() {
    return Picture(0);
}
const DnPicture& DnPictureSmall() {
    return Picture(1);
}
const DnPicture& DnPictureBanner() {
    return Picture(2);
}

DnDlg::DnDlg(const char* title, uint32_t designWidth, uint32_t designHeight, bool closeBox)
    : CDlgWindow(title, designWidth, designHeight, closeBox, s_fontSizes, 4) {}

void DnDlg::OnInput(const OsMsg& msg) {
    if (msg.kind == OS_MSG_DEVICE_CHANGE) {
        // A value of 0 is swallowed too: no device change reaches CDlgWindow.
        if (msg.value)
            OnDeviceArrival();
        return;
    }
    CDlgWindow::OnInput(msg);
}

void DnDlg::SetControlValue(uint32_t id, uint32_t value) {
    // Sends exactly the four bytes that the controls' Payload reads.
    SetControlData(id, &value, sizeof(value));
}

void DnDlgSetPumpWaits(bool waits) {
    s_pumpWaits = waits;
}

bool DnDlg::Pump(bool wait) {
    // The window is tested after the pump, because a message handled there may have closed it.
    OsWindowPump(wait && s_pumpWaits);
    return HasWindow();
}

// Appends two entries at *count and advances it, so the caller's list needs room for both.
void DnAddBackground(CDlgCtl** list, unsigned* count) {
    list[(*count)++] = new DnCtlPattern(OsRect{0, 0, int32_t(DN_DLG_WIDTH), int32_t(DN_DLG_HEIGHT)},
                                        4, s_patternColours);
    const DnPicture& banner = DnPictureBanner();
    list[(*count)++] =
        new DnCtlPicture(0,
                         DnCentreRect(OsRect{28, 50, 488, 186}, int32_t(banner.width),
                                      int32_t(banner.height), DN_DLG_WIDTH, DN_DLG_HEIGHT),
                         banner);
}

void DownloadErrorDialog(const char* text) {
    CDnErrorDlg dialog(text);
    // Without a window nobody could press the button, so the text goes to the log instead of the
    // loop being entered.
    if (!dialog.HasWindow()) {
        LogMsg(LOG_ERROR, "%s", text);
        return;
    }
    // A quit asked by a signal closes it like its button.
    while (!dialog.m_done && !OsQuitRequested() && dialog.Pump(false))
        IoSleep(PUMP_SLEEP_MS);
}
