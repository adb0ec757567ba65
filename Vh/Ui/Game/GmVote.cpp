// The vote dialog (see GmVote.h).
#include "Vh/Ui/Game/GmVote.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr uint32_t VOTE_RADIO_STYLES = 0x80300;
constexpr uint32_t VOTE_CANCEL_STYLES = 0x42300;
constexpr uint32_t VOTE_VOTE_STYLES = 0x40300;
constexpr uint32_t VOTE_TEXT_STYLES = 0x300;
constexpr uint32_t VOTE_BTN_CLASS_FLAGS = 2;
constexpr uint32_t VOTE_TEXT_CANCEL = 24;
constexpr uint32_t VOTE_TEXT_VOTE = 77606;
constexpr uint32_t VOTE_PICTURE_IMAGE = 1;
constexpr uint32_t VOTE_FALLBACK_REASON = 2;
constexpr uint32_t VOTE_NAME_GROWTH = 128;
constexpr uint32_t VOTE_TIP_PLACEMENT = 10;
constexpr uint32_t VOTE_TIP_ALIGNMENT = 5;
constexpr float VOTE_MIN_CONTENT = 450;
constexpr float VOTE_PICTURE_ROOM = 56;
constexpr float VOTE_MIN_DESCRIPTION = 80;

// radio -> {reason, label, description}
struct VoteRadio {
    uint32_t reason, label, description;
};
// The row number is both the radio's child code and its place from top to bottom; the reason sent
// is a separate number. Radio 0 stands for reason 2 and radio 3 for reason 0, so convert with
// GmVoteReasonRadio and GmVoteRadioReason and never mix the two.
constexpr VoteRadio s_voteRadios[GM_VOTE_RADIOS] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618},
    {0, 77608, 77609}, {5, 83740, 83741}, {CHAR_VOTE_LEECH, 77615, 77616},
};

// Shared by all vote dialogs. GmVoteProc creates it at class initialization and closes it at
// shutdown; SetPicture accepts null and leaves the picture empty.
HFrameImageList s_voteImages = nullptr;

// State of one open dialog, owned by the frame's param slot: created at FRAME_MSG_CREATE and
// deleted at FRAME_MSG_DESTROY. The chosen reason is not held here but read from PREF_VALUE_VOTE
// whenever it is needed.
class CGmVote : public CCtlInstance {
public:
    // The copied name with its terminator, so it has at least one element and m_name[0] can be
    // read even for an empty name.
    TArray<char16_t> m_name;

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Half the height of the default font, the unit for the gaps in both Layout and Measure.
    float HalfFont() const {
        return FrameTextGetFont(m_frameId, FRAME_TEXT_STYLE_DEFAULT).height / 2;
    }

    // Creates the children and brings them to their first state. The order matters at the end: the
    // radios and the description must exist, and the leech radio must already be disabled, before
    // ShowReason picks what to show.
    void Build(const GmVoteCreate& create) {
        const char16_t* name = create.name;
        // Counts the terminator too: a name of three characters takes four elements.
        const uint32_t chars = StrLen(name) + 1;
        m_name.SetChunkSize(VOTE_NAME_GROWTH);
        m_name.SetCount(chars);
        std::copy(name, name + chars, m_name.Ptr());

        if (const FrameId picture =
                FrameCreate(m_frameId, 0, GM_VOTE_CHILD_PICTURE, CtlImgProc, 0, nullptr))
            SetPicture(picture);
        if (const FrameId question = FrameCreate(m_frameId, VOTE_TEXT_STYLES,
                                                 GM_VOTE_CHILD_QUESTION, CtlTextMlProc, 0, nullptr))
            CtlTextMlSetText(question,
                             TextEncodeFormat(GM_VOTE_TEXT_QUESTION, {TextStr(7, m_name.Ptr())}));
        for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio)
            if (const FrameId btn =
                    FrameCreate(m_frameId, VOTE_RADIO_STYLES, radio, UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(btn, TextEncodeId(s_voteRadios[radio].label));
        FrameCreate(m_frameId, VOTE_TEXT_STYLES, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, 0,
                    nullptr);
        const std::pair<uint32_t, uint32_t> buttons[] = {{GM_VOTE_CHILD_CANCEL, VOTE_CANCEL_STYLES},
                                                         {GM_VOTE_CHILD_VOTE, VOTE_VOTE_STYLES}};
        for (const auto& [code, styles] : buttons)
            if (const FrameId btn =
                    FrameCreate(m_frameId, styles, code, UiCtlBtnProc, 0, nullptr)) {
                FrameSetClassFlags(btn, UiCtlBtnProc, VOTE_BTN_CLASS_FLAGS, 0);
                CtlBtnSetText(btn, TextEncodeId(code == GM_VOTE_CHILD_CANCEL ? VOTE_TEXT_CANCEL
                                                                             : VOTE_TEXT_VOTE));
            }
        // The disabled state set here is also the dialog's only record that leech is not allowed;
        // ShownReason reads it back from the button.
        if (!create.leechAllowed)
            if (const FrameId leech = Child(GmVoteReasonRadio(CHAR_VOTE_LEECH))) {
                FrameEnable(leech, false);
                const char16_t* tip = TextEncodeId(GM_VOTE_TEXT_LEECH_TIP);
                // The size is in bytes and includes the terminator: a tip of 10 characters gives
                // (10 + 1) * 2 = 22.
                FrameSetTip(leech, 0, UiTipTextProc, tip,
                            uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
                FrameSetTipPlacement(leech, VOTE_TIP_PLACEMENT, VOTE_TIP_ALIGNMENT, nullptr);
            }
        ShowReason(PrefGetValue(PREF_VALUE_VOTE));
        // Without a name there is nobody to vote on. Notify tests the name again before sending,
        // so the rule does not depend on the button state alone.
        if (!name[0])
            if (const FrameId vote = Child(GM_VOTE_CHILD_VOTE))
                FrameEnable(vote, false);
    }

    void SetPicture(FrameId picture) {
        if (!s_voteImages)
            return;
        Coord2f dims{}, pos{};
        HGrMaterial material =
            FrameImageListGetImage(s_voteImages, VOTE_PICTURE_IMAGE, &dims, &pos);
        if (!material)
            return;  // the art is not in the archive: the picture stays empty
        const Coord2f natural = FrameImageListGetImageDims(s_voteImages);
        const float naturalSize[2] = {natural.x, natural.y};
        const float texSize[2] = {dims.x, dims.y};
        const float texOrigin[2] = {pos.x, pos.y};
        CtlImgSetImage(picture, material, naturalSize, texSize, texOrigin);
        // Closes the material handle obtained above once the image control has been given it. The
        // early returns come before there is a handle to close.
        HandleClose(HandleFrom(material));
    }

    // The reason the dialog shows for a stored one: a disabled leech radio
    // or a value the dialog has no radio for shows the fallback.
    uint32_t ShownReason(uint32_t stored) const {
        const uint32_t radio = GmVoteReasonRadio(stored);
        if (radio >= GM_VOTE_RADIOS) {
            LOG_THROTTLED(LOG_ERROR, "Vote: stored reason %u out of range, showing %u", stored,
                          VOTE_FALLBACK_REASON);
            return VOTE_FALLBACK_REASON;
        }
        const FrameId btn = Child(radio);
        if (btn && !FrameIsEnabled(btn)) {
            // Build disables no radio but the leech one. Code that disables another must change
            // this check as well.
            ASSERT_TEXT(stored == CHAR_VOTE_LEECH, "reason == CHAR_VOTE_LEECH");
            return VOTE_FALLBACK_REASON;
        }
        return stored;
    }

    // Sets the check marks and the description together, so they cannot disagree. The index is
    // within the table because ShownReason returns only reasons that have a row; the fallback 2 is
    // radio 0.
    void ShowReason(uint32_t stored) {
        const uint32_t radio = GmVoteReasonRadio(ShownReason(stored));
        // Every radio is set explicitly, checked or unchecked, so the previous choice is cleared
        // in the same pass.
        for (uint32_t other = 0; other < GM_VOTE_RADIOS; ++other)
            if (const FrameId btn = Child(other))
                CtlBtnSetChecked(btn, other == radio);
        if (const FrameId description = Child(GM_VOTE_CHILD_DESCRIPTION))
            CtlTextMlSetText(description, TextEncodeId(s_voteRadios[radio].description));
    }

    void Notify(const FrameMsgNotify& notify) {
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        if (notify.childCode == GM_VOTE_CHILD_CANCEL) {
            // Destroying the frame leads to the deletion of this object, so no member may be used
            // after this call. The same holds after the vote is sent.
            FrameDestroy(m_frameId);
        } else if (notify.childCode == GM_VOTE_CHILD_VOTE) {
            if (!m_name[0])
                return;
            // Reads the preference again at the click and not a copy from creation, so a radio
            // clicked in between counts. The name is passed before the frame is destroyed because
            // it lives in this object.
            CharCliVote(m_name.Ptr(), ShownReason(PrefGetValue(PREF_VALUE_VOTE)));
            FrameDestroy(m_frameId);
        } else if (notify.childCode < GM_VOTE_RADIOS) {
            // The radio child codes are 0 to 5, so the code serves directly as the table index.
            // Storing first and showing second keeps the preference right even if the dialog is
            // cancelled next.
            const uint32_t reason = s_voteRadios[notify.childCode].reason;
            PrefSetValue(PREF_VALUE_VOTE, reason);
            ShowReason(reason);
        }
    }

    // Places the children in turn inside one margins rectangle that is narrowed along the way, so
    // the order of the calls decides the positions: picture, question, radios, description, then
    // the buttons. A gap added here needs room in Measure too.
    void Layout(float w, float h) {
        const float b = HalfFont();
        float margins[4] = {0, 0, w, h};
        if (const FrameId picture = Child(GM_VOTE_CHILD_PICTURE))
            FrameMarginsPlace(picture, 0x86, margins, nullptr);
        // Comes after the picture is placed, so the indent applies to the texts and buttons but
        // not to the picture.
        FrameMarginsInset(2 * b, FRAME_MARGINS_LEFT, margins);
        if (const FrameId question = Child(GM_VOTE_CHILD_QUESTION))
            FrameMarginsPlace(question, 0x130, margins, nullptr);
        FrameMarginsInset(b, FRAME_MARGINS_TOP, margins);
        for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio) {
            // The gap is taken even when the radio is missing, as Measure also counts it.
            FrameMarginsInset(b, FRAME_MARGINS_TOP, margins);
            if (const FrameId btn = Child(radio))
                FrameMarginsPlace(btn, 0x130, margins, nullptr);
        }
        FrameMarginsInset(b, FRAME_MARGINS_TOP, margins);
        if (const FrameId description = Child(GM_VOTE_CHILD_DESCRIPTION))
            FrameMarginsPlace(description, 0x130, margins, nullptr);
        FrameMarginsInset(b, FRAME_MARGINS_TOP, margins);
        if (const FrameId cancel = Child(GM_VOTE_CHILD_CANCEL))
            FrameMarginsPlace(cancel, 0x89, margins, nullptr);
        // Separates the two buttons: Cancel is placed first and Vote follows after a gap of b.
        // Measure allows for it with cancel + vote + b.
        FrameMarginsInset(b, FRAME_MARGINS_RIGHT, margins);
        if (const FrameId vote = Child(GM_VOTE_CHILD_VOTE))
            FrameMarginsPlace(vote, 0x89, margins, nullptr);
    }

    // Works out the size the dialog asks for. The width has to be settled first because the
    // question and description are then measured against it. Missing children count as size 0.
    void Measure(float out[2]) const {
        const float b = HalfFont();
        float widestRadio = 0, radiosHeight = 0;
        for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio) {
            float size[2] = {0, 0};
            if (const FrameId btn = Child(radio))
                FrameCalcNaturalSize(btn, size);
            widestRadio = std::max(widestRadio, size[0]);
            // With a font height of 16, b is 8, and six radios of height 20 take 6 * (8 + 20) =
            // 168.
            radiosHeight += b + size[1];
        }
        float cancel[2] = {0, 0}, vote[2] = {0, 0};
        if (const FrameId btn = Child(GM_VOTE_CHILD_CANCEL))
            FrameCalcNaturalSize(btn, cancel);
        if (const FrameId btn = Child(GM_VOTE_CHILD_VOTE))
            FrameCalcNaturalSize(btn, vote);
        // With b = 8, a widest radio of 300 needs 332 and two buttons of 80 need 168, so the
        // minimum of 450 wins. The total width is then 8 + 56 + 450 = 514.
        const float content =
            std::max({VOTE_MIN_CONTENT, widestRadio + 4 * b, cancel[0] + vote[0] + b});
        const float available[2] = {content, 0};
        float question[2] = {0, 0}, description[2] = {0, 0};
        if (const FrameId text = Child(GM_VOTE_CHILD_QUESTION))
            FrameCalcSize(text, available, question);
        if (const FrameId text = Child(GM_VOTE_CHILD_DESCRIPTION))
            FrameCalcSize(text, available, description);
        out[0] = b + VOTE_PICTURE_ROOM + content;
        // A description lower than 80 counts as 80, so switching between short ones does not
        // change the height. With b = 8, radios 168, question 20, description 30 and button 24: 20
        // + 8 + 168 + 8 + 80 + 16 + 24 = 324.
        out[1] = question[1] + b + radiosHeight + b +
                 std::max(description[1], VOTE_MIN_DESCRIPTION) + 2 * b + vote[1];
    }
};

// Null before creation and again after destruction, which is why the message cases test the result
// before using it.
CGmVote* VoteObject(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<CGmVote*>(*hdr->param) : nullptr;
}

}  // namespace

uint32_t GmVoteRadioReason(uint32_t radio) {
    return radio < GM_VOTE_RADIOS ? s_voteRadios[radio].reason : VOTE_FALLBACK_REASON;
}

// The result for an unknown reason is one past the last radio, so check it against GM_VOTE_RADIOS
// before using it as an index.
uint32_t GmVoteReasonRadio(uint32_t reason) {
    for (uint32_t radio = 0; radio < GM_VOTE_RADIOS; ++radio)
        if (s_voteRadios[radio].reason == reason)
            return radio;
    return GM_VOTE_RADIOS;
}

uint32_t GmVoteRadioLabel(uint32_t radio) {
    return radio < GM_VOTE_RADIOS ? s_voteRadios[radio].label : 0;
}

uint32_t GmVoteRadioDescription(uint32_t radio) {
    return radio < GM_VOTE_RADIOS ? s_voteRadios[radio].description : 0;
}

// Message procedure of the dialog's frame. Notify and layout messages are finished here once an
// object exists; the remaining cases, handled or not, also reach FrameDefProc.
uint32_t GmVoteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_VOTE_ART, path);
            s_voteImages =
                FrameImageListCreateFromArt(2, 7, 18, Coord2u{64, 64}, Coord2u{256, 64}, path, 3);
            break;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_voteImages)
                HandleClose(HandleFrom(s_voteImages));
            // Cleared so that SetPicture cannot use the closed list and a later initialization
            // starts from null.
            s_voteImages = nullptr;
            break;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // p1 points to a slot that holds the record's address, hence the extra dereference;
            // either level may be null.
            const auto* create = reinterpret_cast<const GmVoteCreate*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            // The game view's toggle can open the row bare: an empty dialog
            // whose Vote button stays disabled.
            static const GmVoteCreate s_voteNone{0, u""};
            // The replacement record has an empty name and leechAllowed 0, so Build runs unchanged
            // and needs no null checks of its own.
            if (!create || !create->name) {
                LOG_THROTTLED(LOG_ERROR, "Vote: opened without a player to vote on");
                create = &s_voteNone;
            }
            auto* vote = new CGmVote;
            *hdr->param = reinterpret_cast<uintptr_t>(vote);
            ASSERT_TEXT(VoteObject(hdr) == vote, "Ptr(hdr) == ptr");
            // The frame id must be set before Build, which creates every child under m_frameId and
            // finds them again through Child.
            vote->m_frameId = hdr->frameId;
            vote->m_layout.SetFrame(hdr->frameId);
            vote->Build(*create);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete VoteObject(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (CGmVote* vote = VoteObject(hdr); vote && p1) {
                vote->Notify(*reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (CGmVote* vote = VoteObject(hdr); vote && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                vote->Layout(layout.clientWidth, layout.clientHeight);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (CGmVote* vote = VoteObject(hdr); vote && p1) {
                // The default handling runs first so that Measure has the last word on outSize;
                // its result is still the one returned.
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                vote->Measure(calc.outSize);
                return result;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
