// The URL button: a text button bound to one row of URL table entry and
// button text (its create parameter); a click hands the row's entry to the
// launcher the UI shell installed.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"

namespace {

// Turns a row number into a button caption and a URL id, and passes that id to an installed
// launcher on a click. The row lives in the frame's param, and caption and target are both read
// from the same table row. The launcher is shared by the URL buttons and stays null until it is
// set.
UiCtlUrlLaunchProc s_launch = nullptr;

struct UrlRow {
    unsigned urlId;
    uint32_t textId;
};
// The position in this table is the row number callers pass, so reordering rows changes what
// existing buttons open. Row 11, for instance, is URL id 4 with text 12.
constexpr UrlRow URL_ROWS[UI_CTL_URL_ROWS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

}  // namespace

// The last proc set wins, and null removes the launcher; clicks are then logged and open nothing.
void UiCtlUrlSetLaunchProc(UiCtlUrlLaunchProc proc) {
    s_launch = proc;
}

// A row past the table gives URL_ID_NONE instead of reading outside it.
unsigned UiCtlUrlRowUrlId(uint32_t row) {
    return row < UI_CTL_URL_ROWS ? URL_ROWS[row].urlId : URL_ID_NONE;
}

// Has the same bounds check, with 0 for a row that does not exist.
uint32_t UiCtlUrlRowTextId(uint32_t row) {
    return row < UI_CTL_URL_ROWS ? URL_ROWS[row].textId : 0;
}

uint32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            // The row indexes the table directly below, so it must be in range before the caption
            // is encoded.
            ASSERT_TEXT(create->createParam < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)");
            // The base copies its caption while it is created.
            static TextBuffer* s_caption = new TextBuffer;
            TextEncodeIdBuf(s_caption, URL_ROWS[create->createParam].textId);
            *create->baseProc = CtlTextBtnProc;
            *create->baseCreateParam = reinterpret_cast<uintptr_t>(s_caption->Ptr());
            return 0;
        }
        // p1 points at the create parameter, the row. Without one the button is bound to row 0.
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId != CTLTEXTBTN_NOTIFY_CLICK)
                break;
            const unsigned urlId = UiCtlUrlRowUrlId(uint32_t(*hdr->param));
            // The launcher is looked up at click time, so it may be installed after the button was
            // made. The click goes on to the default proc in both cases.
            if (!s_launch)
                LogMsg(LOG_ERROR, "UI: no URL launcher for URL id %u", urlId);
            else
                s_launch(urlId);
            break;
        }
        case UI_CTL_URL_MSG_SET_ROW: {
            // Row and caption change together, so the text shown and the address a click opens
            // stay in step.
            ASSERT_TEXT(p1 < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)");
            *hdr->param = p1;
            TextBuffer caption;
            CtlTextBtnSetText(hdr->frameId, TextEncodeIdBuf(&caption, URL_ROWS[p1].textId));
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
