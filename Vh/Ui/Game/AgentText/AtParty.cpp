// The party label over a party's leader: the leader's agent label for a
// party below two, else the party-size icon with the number. It keeps apart
// from the other labels and selects the leader on a click.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"
#include "Vh/Ui/Game/GmAgentLabel.h"

#include <algorithm>

namespace {

// Builds a frame procedure whose create record of player, size and colour decides once which
// children the frame gets. A size below 2 gives one agent label, and a larger size gives an icon
// and a number. Layout and measuring don't store that choice but ask which children exist.
// AtPartySetUp must run before the first icon label is made, because the labels share one image
// list, and AtPartyShutdown releases that list. Messages not handled here go on to AtBaseProc.
constexpr uint32_t AT_PARTY_CHILD_TEXT = 4;
constexpr uint32_t AT_PARTY_CHILD_LABEL = 5;
constexpr uint32_t AT_PARTY_CHILD_ICON = 6;
constexpr uint32_t AT_PARTY_LABEL_STYLES = 0xa300;
constexpr uint32_t AT_PARTY_ICON_STYLES = 0x300;
constexpr uint32_t AT_PARTY_TEXT_STYLES = 0xa4000;
constexpr uint32_t AT_PARTY_LAYOUT_FLAGS = 0x10;
constexpr uint32_t AT_PARTY_SIZE_TEXT = 4;
constexpr uint32_t AT_PARTY_ICON_ART = 9125;
constexpr float AT_PARTY_ICON_SIDE = 16.0f;

// Shared by the icon labels. Null means not loaded, which AtPartySetUp asserts on entry and
// AtPartyShutdown restores, so the pair can run again.
HFrameImageList s_iconList = nullptr;

class CAtParty : public CAtAvoid {
public:
    CAtParty(FrameId frameId, uint32_t agent) : CAtAvoid(frameId, agent), m_text(128) {}

    // Returns the number's frame for a larger party, else the agent label's, so layout and
    // measuring treat both forms alike. The result is 0 if neither child could be created.
    FrameId Text() const {
        const FrameId text = FrameGetChild(m_frameId, AT_PARTY_CHILD_TEXT);
        return text ? text : FrameGetChild(m_frameId, AT_PARTY_CHILD_LABEL);
    }
    FrameId Icon() const {
        return FrameGetChild(m_frameId, AT_PARTY_CHILD_ICON);
    }

    TArray<char16_t> m_text;
};

void AtPartyCreate(FrameId frame, CAtParty* party, const uint32_t* words) {
    const uint32_t player = words[0], size = words[1];
    // Copied to a local because the colour message takes the address of a writable value while the
    // create record is const. The address is good only until this function returns.
    uint32_t colour = words[2];
    if (size < 2) {
        const FrameId label = FrameCreate(frame, AT_PARTY_LABEL_STYLES, AT_PARTY_CHILD_LABEL,
                                          GmAgentLabelProc, 0, nullptr);
        if (label) {
            FrameSendMsg(label, AGENT_LABEL_MSG_SET_PLAYER, player, 0);
            FrameSendMsg(label, AGENT_LABEL_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&colour), 0);
            FrameSendMsg(label, AGENT_LABEL_MSG_SET_LAYOUT_FLAGS, AT_PARTY_LAYOUT_FLAGS, 0);
        }
    } else {
        // With no image list the icon child is still created, but with a zero parameter. Its 16
        // units of room are reserved all the same, since layout only asks whether the child
        // exists.
        const CtlImageListImage image{s_iconList, 0};
        FrameCreate(frame, AT_PARTY_ICON_STYLES, AT_PARTY_CHILD_ICON, CtlImageListProc,
                    s_iconList ? reinterpret_cast<uintptr_t>(&image) : 0, nullptr);
        const FrameId text =
            FrameCreate(frame, AT_PARTY_TEXT_STYLES, AT_PARTY_CHILD_TEXT, CtlTextProc, 0, nullptr);
        if (text) {
            CtlTextSetText(text, TextEncodeFormat(AT_PARTY_SIZE_TEXT, {TextNum(1, size)}));
            CtlTextSetColor(text, colour);
            CtlTextSetLayoutFlags(text, AT_PARTY_LAYOUT_FLAGS);
        }
    }
    FrameSetTextStyle(frame, 0);
    party->Hide();
    party->m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE | AT_FLAG_ANCHOR_HEAD;
}

}  // namespace

void AtPartySetUp() {
    // A second set-up without a shutdown between would overwrite the handle and leak the first
    // list.
    ASSERT_TEXT(!s_iconList, "!s_iconList");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(AT_PARTY_ICON_ART, path);
    const Coord2u side{uint32_t(AT_PARTY_ICON_SIDE), uint32_t(AT_PARTY_ICON_SIDE)};
    s_iconList = FrameImageListCreateFromArt(2, 7, 18, side, side, path, 1);
}

void AtPartyShutdown() {
    if (s_iconList)
        HandleClose(HandleFrom(s_iconList));
    s_iconList = nullptr;
}

uint32_t AtPartyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* party = static_cast<CAtParty*>(AtGetObject(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!party, "!obj");
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            const auto* words = reinterpret_cast<const uint32_t*>(param);
            ASSERT_TEXT(words, "msg.createParam");
            // The create record names a player, while the label base follows an agent, so the
            // number is translated once here.
            party = new CAtParty(hdr->frameId, CharCliPlayerGetAgent(words[0]));
            ASSERT_TEXT(!party->m_text.Count(), "!m_text.Count()");
            *hdr->param = reinterpret_cast<uintptr_t>(party);
            AtPartyCreate(hdr->frameId, party, words);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete party;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    // Covers messages that arrive before creation or after destruction, which have no party object
    // to work on.
    if (!party)
        return AtBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            // No background behind a party label.
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float none[2] = {0, 0};
            float text[2] = {0, 0};
            if (const FrameId child = party->Text()) {
                FrameCalcSizeKept(child, none, text);
                // The text starts 2 units in and is centred in height: with a client height of 20
                // and text 12 high, it sits at 4.
                const float at[2] = {2, (layout->clientHeight - text[1]) / 2};
                FrameSetRect(child, at, text);
            }
            if (const FrameId icon = party->Icon()) {
                // The icon follows the text with a gap of 1: text 20 wide ends at 22 and the icon
                // starts at 23. Without text the icon takes the 2 unit border itself.
                const float at[2] = {party->Text() ? text[0] + 3 : 2,
                                     (layout->clientHeight - AT_PARTY_ICON_SIDE) / 2};
                const float size[2] = {AT_PARTY_ICON_SIDE, AT_PARTY_ICON_SIDE};
                FrameSetRect(icon, at, size);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            const float none[2] = {0, 0};
            float size[2] = {0, 0};
            if (const FrameId child = party->Text())
                FrameCalcSizeKept(child, none, size);
            if (party->Icon()) {
                // Must agree with the positions used in layout. Text 20 wide gives 20 + 16 + 1 + 4
                // = 41, which is the icon's right edge at 39 plus a border of 2.
                size[0] += AT_PARTY_ICON_SIDE + 1;
                size[1] = std::max(size[1], AT_PARTY_ICON_SIDE);
            }
            calc->outSize[0] = size[0] + 4;
            calc->outSize[1] = size[1] + 4;
            return 0;
        }
        default:
            break;
    }
    return AtBaseProc(hdr, p1, p2);
}
