// The status page's guild history: dated events, the newest at the top.
// See Vh/Ui/Game/Guild/Guild.h.
#include "Base/Os/OsTime.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/UiError.h"

namespace {

constexpr uint32_t GH_TEXT_TITLE = 577;
constexpr uint32_t GH_TEXT_EVENT = 31279;
constexpr uint32_t GH_TITLE_STYLE = 8;

constexpr uint32_t GH_FORM_SIZE[2] = {404, 360};
constexpr uint32_t GH_FORM_ROWS[2][8] = {
    {GUILD_HISTORY_TITLE, 8, 4, 388, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 388,
     20},
    {GUILD_HISTORY_LIST, 8, 28, 388, 324,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 388, 324},
};
constexpr uint32_t GS_FORM_SIZE[2] = {404, 396};
constexpr uint32_t GS_FORM_ROWS[1][8] = {
    {GUILD_STATUS_HISTORY, 0, 0, 404, 396,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 404, 396},
};

uint32_t GuildHistoryEventProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
        return 0;
    }
    return CtlTextProc(hdr, p1, p2);
}

class CGuildHistory : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        if (const FrameId title =
                FrameCreate(m_frameId, 0x80000, GUILD_HISTORY_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetText(title, TextEncodeId(GH_TEXT_TITLE));
            FrameSetTextStyle(title, GH_TITLE_STYLE);
        }
        const CtlViewChild page{0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, 0x20000, GUILD_HISTORY_LIST, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), u"ListEvents");
        FrameRegisterForm(m_frameId, u"GuildHistory", GH_FORM_SIZE, 2, GH_FORM_ROWS);
        for (uint32_t index = 0; const GuildEvent* event = GuildCliGetEvent(index); ++index)
            Add(*event);
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + GUILD_UI_EVENT);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != FRAME_MSG_GAME + GUILD_UI_EVENT || !hdr->param || !*hdr->param)
            return false;
        *result = 0;
        if (const auto* event = reinterpret_cast<const GuildEvent*>(p1))
            Ptr<CGuildHistory>(*hdr)->Add(*event);
        return true;
    }

private:
    void Add(const GuildEvent& event) {
        const FrameId view = FrameGetChild(m_frameId, GUILD_HISTORY_LIST);
        const FrameId list = view ? CtlViewGetPage(view) : 0;
        if (!list)
            return;
        // The server's text is shown coded when it is a well-formed coded
        // string, else as it stands.
        TextBuffer text;
        if (TextValidateCoded(event.text, GUILD_EVENT_TEXT_CHARS))
            TextConcatBuf(&text, event.text);
        else
            TextEncodeFormatBuf(&text, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, event.text)});
        TextBuffer date;
        TextConcatBuf(&date, ConstTimeFormatDate(OsTimeFromDayMinute(event.value)));
        TextBuffer line;
        TextEncodeFormatBuf(&line, GH_TEXT_EVENT,
                            {TextCoded(TEXT_PARAM_CODED1, date.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, text.Ptr())});
        const FrameId item = CtlFrameListAddItem(list, 0, 0, GuildHistoryEventProc,
                                                 reinterpret_cast<uintptr_t>(line.Ptr()));
        if (item)
            FrameReorder(item, 0, 0);
    }
};

}  // namespace

uint32_t GuildHistoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildHistory>(hdr, p1, p2);
}

uint32_t GuildStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    if (const FrameId history =
            FrameCreate(hdr->frameId, 0, GUILD_STATUS_HISTORY, GuildHistoryProc, 0, u"History"))
        FramePushClass(history, UiCtlBackgroundProc, 0);
    FrameRegisterForm(hdr->frameId, u"GuildStatus", GS_FORM_SIZE, 1, GS_FORM_ROWS);
    return FrameDefProc(hdr, p1, p2);
}
