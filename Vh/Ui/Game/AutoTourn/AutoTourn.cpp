// The automated tournament window. See AutoTourn.h.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

namespace {

constexpr uint32_t ATN_MAIN_TEXT_TITLE = 63120;

// The window has two children of the same size, the list page and the instance view, and shows one
// at a time. m_window records which one and the ids being viewed; the children report clicks
// through OnFrameNotify, and ShowList and View do the switching. Messages sent to the view can
// close this window and end the object, so code that goes on after such a send keeps the frame id
// in a local and checks it before touching a member.
class CAtnMain : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override {
        FrameCreate(m_frameId, 0, ATN_MAIN_CHILD_LIST_PAGE, AtnListPageProc, 0, nullptr);
        FrameCreate(m_frameId, 0, ATN_MAIN_CHILD_VIEW, AtnInstanceViewProc, 0, nullptr);
        // p1 points to a word that holds the address of an agent id. Either may be null, and then
        // there is no agent.
        const auto* agent =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        // The title is the agent's name; with no agent, an invalid one or one without a name it
        // falls back to the fixed text.
        const char16_t* name =
            agent && AgentIsValid(*agent) ? CharCliAgentGetName(*agent) : nullptr;
        FrameSetTitle(m_frameId, name ? name : TextEncodeId(ATN_MAIN_TEXT_TITLE));
        // Registered before the broadcast below, so the window can already receive these messages
        // when others react to it.
        for (uint32_t msgId : {ATN_UI_PARTY_BATTLES_CHANGED, ATN_UI_TOURN_CHANGED,
                               ATN_UI_TOURN_PARTIES, ATN_UI_IS_SHOWN})
            FrameRegisterMsg(m_frameId, msgId);
        // Pairs with the 0 sent in OnFrameDestroy.
        FrameBroadcastMsg(ATN_UI_SHOWN, 1, 0);
        ShowList();
    }
    void OnFrameDestroy() override {
        FrameBroadcastMsg(ATN_UI_SHOWN, 0, 0);
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        if (notify->childCode == ATN_MAIN_CHILD_VIEW) {
            switch (notify->notifyId) {
                case ATN_VIEW_NOTIFY_BACK:
                    ShowList();
                    break;
                case ATN_VIEW_NOTIFY_CLOSE:
                    FrameClose(m_frameId);
                    break;
                case ATN_VIEW_NOTIFY_INSTANCE:
                    // A new instance of the same tournament takes the full path through View, so
                    // m_window, the drop list and the party list all change together.
                    View(m_window.TournId(), uint32_t(notify->notifyData));
                    break;
                case ATN_VIEW_NOTIFY_FILTER: {
                    // The refresh may find the tournament gone and close the window, so the id is
                    // kept outside the object.
                    const FrameId frameId = m_frameId;
                    SendView(ATN_VIEW_MSG_SET_FILTER, notify->notifyData);
                    if (Viewing())
                        SendView(ATN_VIEW_MSG_REFRESH, 0);
                    if (FrameIsValid(frameId))
                        RestartTimer();
                    break;
                }
                default:
                    break;
            }
        } else if (notify->childCode == ATN_MAIN_CHILD_LIST_PAGE) {
            // A tournament id of 0 is ignored. A tournament picked from the list opens at its
            // default instance, hence the 0 passed to View.
            if (notify->notifyId == ATN_LIST_PAGE_NOTIFY_CLOSE)
                FrameClose(m_frameId);
            else if (notify->notifyId == ATN_LIST_PAGE_NOTIFY_VIEW && notify->notifyData)
                View(uint32_t(notify->notifyData), 0);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        // Both children get the whole area, the hidden one too, so ShowChild can swap them without
        // a new layout.
        for (uint32_t code : {ATN_MAIN_CHILD_VIEW, ATN_MAIN_CHILD_LIST_PAGE})
            AtnPlace(FrameGetChild(m_frameId, code), 0, 0, layout->clientWidth,
                     layout->clientHeight);
    }

    bool Viewing() const {
        return m_window.Mode() == CAtnWindow::MODE_VIEW;
    }
    void SendView(uint32_t msgId, uintptr_t p1) {
        if (const FrameId view = FrameGetChild(m_frameId, ATN_MAIN_CHILD_VIEW))
            FrameSendMsg(view, msgId, p1, 0);
    }
    void SendList(uint32_t msgId) {
        if (const FrameId page = FrameGetChild(m_frameId, ATN_MAIN_CHILD_LIST_PAGE))
            FrameSendMsg(page, msgId, 0, 0);
    }
    void ShowChild(bool view) {
        FrameShowOptional(FrameGetChild(m_frameId, ATN_MAIN_CHILD_VIEW), view);
        FrameShowOptional(FrameGetChild(m_frameId, ATN_MAIN_CHILD_LIST_PAGE), !view);
    }
    // Also the fallback when a tournament is unknown. m_window changes mode first, so Viewing() is
    // already false when the page is told to rebuild.
    void ShowList() {
        m_window.ShowList();
        ShowChild(false);
        RestartTimer();
        SendList(ATN_LIST_MSG_REBUILD);
        SendList(ATN_LIST_MSG_JOINED);
    }
    // Views instance `instance` (0: the default one) of a tournament; an
    // unknown tournament shows the list.
    void View(uint32_t tournId, uint32_t instance) {
        if (!AtnTournamentGet(tournId)) {
            ShowList();
            return;
        }
        const FrameId frameId = m_frameId;
        // The tournament has to be set before the instance: the view sends both ids to its party
        // list and picks a row from the list built for this tournament.
        SendView(ATN_VIEW_MSG_SET_TOURN, tournId);
        // Has to run before InstanceId() is read, because it settles which instance an `instance`
        // of 0 stands for, and the view asserts that it gets a nonzero one.
        m_window.View(tournId, instance);
        SendView(ATN_VIEW_MSG_SET_INSTANCE, m_window.InstanceId());
        SendView(ATN_VIEW_MSG_SET_FILTER, PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT));
        ShowChild(true);
        RestartTimer();
        // Either refresh may find the tournament gone and close the window.
        SendView(ATN_VIEW_MSG_TOURN_CHANGED, 0);
        // Validity is tested first because Viewing() reads a member. The window can also survive
        // but be back on the list, where a refresh of the view is pointless.
        if (FrameIsValid(frameId) && Viewing())
            SendView(ATN_VIEW_MSG_REFRESH, 0);
        if (FrameIsValid(frameId))
            RestartTimer();
    }
    // Removing the old timer first starts the wait anew, so the next tick comes a full
    // ATN_REFRESH_MS after the latest update. The timer takes seconds, hence the division.
    void RestartTimer() {
        FrameKillTimer(m_frameId, ATN_TIMER_REFRESH);
        FrameSetTimer(m_frameId, ATN_TIMER_REFRESH, ATN_REFRESH_MS / 1000.0f);
    }

    // Holds the mode and the ids of the viewed tournament and instance; incoming party updates are
    // matched against it.
    CAtnWindow m_window;
};

bool CAtnMain::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* main = Ptr<CAtnMain>(*hdr);
    // Taken from the header so that it stays readable if a message below ends `main`.
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_TIMER:
            // Timers with another code are reported as not handled.
            if (!p1 || reinterpret_cast<const FrameMsgTimer*>(p1)->code != ATN_TIMER_REFRESH)
                return false;
            main->m_window.OnTimer();
            main->RestartTimer();
            break;
        case ATN_MSG_VIEW:
            if (!p1)
                return false;
            main->View(*reinterpret_cast<const uint32_t*>(p1), 0);
            // Opened directly on a tournament, the view hides its back button. That also decides
            // what happens if the tournament vanishes: the view then asks to close instead of
            // returning to the list.
            if (FrameIsValid(frameId))
                main->SendView(ATN_VIEW_MSG_SHOW_BACK, 0);
            break;
        case ATN_UI_PARTY_BATTLES_CHANGED:
            // Only the list page is told; the instance view is not updated by this message.
            if (!main->Viewing())
                main->SendList(ATN_LIST_MSG_JOINED);
            break;
        case ATN_UI_TOURN_CHANGED:
            if (main->Viewing()) {
                main->SendView(ATN_VIEW_MSG_TOURN_CHANGED, 0);
            } else {
                main->SendList(ATN_LIST_MSG_REBUILD);
                main->SendList(ATN_LIST_MSG_JOINED);
            }
            // Asked again because the send above may have closed the window or led back to the
            // list.
            if (FrameIsValid(frameId) && main->Viewing())
                main->SendView(ATN_VIEW_MSG_REFRESH, 0);
            if (FrameIsValid(frameId))
                main->RestartTimer();
            break;
        case ATN_UI_TOURN_PARTIES: {
            // Two words, tournament and instance. Parties of any other pair are ignored and do not
            // delay the refresh timer.
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words && words[0] == main->m_window.TournId() &&
                words[1] == main->m_window.InstanceId()) {
                if (main->Viewing())
                    main->SendView(ATN_VIEW_MSG_REFRESH, 0);
                if (FrameIsValid(frameId))
                    main->RestartTimer();
            }
            break;
        }
        case ATN_UI_IS_SHOWN:
            // The answer is written through p2, so whoever asks has to supply an address.
            ASSERT_TEXT(p2, "isShown");
            *reinterpret_cast<uint32_t*>(p2) = 1;
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

}  // namespace

uint32_t AtnMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnMain>(hdr, p1, p2);
}
