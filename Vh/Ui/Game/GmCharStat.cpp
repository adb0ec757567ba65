// The character statistic control. See GmCharStat.h.
#include "Vh/Ui/Game/GmCharStat.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiTip.h"

namespace {

// A container frame hosts one statistic control and supplies its name, number and tooltip.
// GmCharStatProc keeps the statistic's index in a CharStat record; creation and a matching
// CHAR_UI_STAT broadcast both lead to CharStatUpdate, which reads the current value from the
// character client instead of taking it from the message. The tooltip is a separate object made by
// CharStatTipMake: it takes its text from GmCharStatTip and listens for the same broadcast to
// learn when that text is out of date.
constexpr uint32_t CHARSTAT_CHILD_STYLES = 640;
constexpr uint32_t CHARSTAT_LEVEL = 9;
constexpr uint32_t CHARSTAT_SPENT = 13;
constexpr uint32_t CHARSTAT_LIMIT = 14;

struct CharStat {
    FrameId frameId;
    uint32_t stat;
};

class CCharStatTip : public CUiTip {
public:
    explicit CCharStatTip(uint32_t stat) : m_stat(stat) {}
    const char16_t* GetText() override {
        return GmCharStatTip(m_stat);
    }
    // Only the tooltip of statistic 13 contains numbers, and it is built from 13 and 14, so a
    // change of either makes it stale. The other texts are fixed and do not go stale.
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        if (msgId != FRAME_MSG_GAME + CHAR_UI_STAT || m_stat != CHARSTAT_SPENT)
            return false;
        return uint32_t(p1) == CHARSTAT_SPENT || uint32_t(p1) == CHARSTAT_LIMIT;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        msgIds->Add(FRAME_MSG_GAME + CHAR_UI_STAT);
    }

private:
    uint32_t m_stat;
};

// The record given to FrameSetTip: the factory together with the argument that CharStatTipMake
// reads back from it.
struct CharStatTipCreate {
    UiTipFactory factory;
    uint32_t stat;
};

CUiTip* CharStatTipMake(const void* record) {
    ASSERT_TEXT(record, "createParam");
    return new CCharStatTip(static_cast<const CharStatTipCreate*>(record)->stat);
}

// Does nothing when the child could not be created, so callers need not check.
void CharStatUpdate(const CharStat& obj) {
    if (const FrameId child = FrameGetChild(obj.frameId, GM_CHAR_STAT_CHILD))
        FrameSendMsg(child, UI_CTL_STAT_MSG_SET_NUMBER, CharCliGetStat(obj.stat), 0);
}

}  // namespace

uint32_t GmCharStatLabel(uint32_t stat) {
    switch (stat) {
        case CHARSTAT_LEVEL:
            return 768;
        case CHARSTAT_SPENT:
            return 772;
        default:
            return GM_CHAR_STAT_TEXT_NONE;
    }
}

const char16_t* GmCharStatTip(uint32_t stat) {
    switch (stat) {
        case CHARSTAT_LEVEL:
            return TextEncodeId(769);
        case CHARSTAT_SPENT: {
            const uint32_t spent = CharCliGetStat(CHARSTAT_SPENT);
            const uint32_t limit = CharCliGetStat(CHARSTAT_LIMIT);
            // The first number is what is left and the second the limit: with 170 spent of 200 the
            // text receives 30 and 200.
            return TextEncodeFormat(773, {TextNum(TEXT_PARAM_NUM1, limit - spent),
                                          TextNum(TEXT_PARAM_NUM1 + 1, limit)});
        }
        default:
            return TextEncodeId(GM_CHAR_STAT_TEXT_NONE);
    }
}

uint32_t GmCharStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<CharStat*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!obj");
            // The slot behind p1 holds the index itself, not a pointer to it. Without a slot the
            // value becomes CHAR_STATS, which the assertion below rejects.
            const uint32_t stat =
                p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : CHAR_STATS;
            ASSERT_TEXT(stat < CHAR_STATS, "m_charStat < CHAR_STATS");
            obj = new CharStat{hdr->frameId, stat};
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            const uint32_t label = GmCharStatLabel(stat);
            // A missing label is logged but does not stop creation.
            if (label == GM_CHAR_STAT_TEXT_NONE)
                LogMsg(LOG_ERROR, "GmCharStat has no name for stat %u.", unsigned(stat));
            if (const FrameId child = FrameCreate(hdr->frameId, CHARSTAT_CHILD_STYLES,
                                                  GM_CHAR_STAT_CHILD, UiCtlStatProc, 0, nullptr)) {
                FrameSendMsg(child, UI_CTL_STAT_MSG_SET_NAME,
                             reinterpret_cast<uintptr_t>(TextEncodeId(label)), 0);
                const CharStatTipCreate tip{CharStatTipMake, stat};
                FrameSetTip(child, 0, UiTipProc, &tip, sizeof(tip));
            }
            // Broadcasts report later changes, so the first value has to be fetched here.
            CharStatUpdate(*obj);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_STAT);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The param is cleared along with the record, and the broadcast handler tests for that
            // before using it.
            delete obj;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            // The child receives the whole client area as its box, from 0, 0 to the client width
            // and height.
            if (const FrameId child = FrameGetChild(hdr->frameId, GM_CHAR_STAT_CHILD);
                child && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(child, 0x60, margins, nullptr);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const FrameId child = FrameGetChild(hdr->frameId, GM_CHAR_STAT_CHILD);
                child && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const float available[2] = {calc.availableWidth, calc.availableHeight};
                // The container adds nothing of its own, so its size is the child's.
                FrameCalcSize(child, available, calc.outSize);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_STAT:
            // The broadcast's p1 names the statistic that changed; those for other statistics
            // change nothing here.
            if (obj && uint32_t(p1) == obj->stat)
                CharStatUpdate(*obj);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
