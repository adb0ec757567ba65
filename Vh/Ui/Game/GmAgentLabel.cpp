// The agent name label (see GmAgentLabel.h).
#include "Vh/Ui/Game/GmAgentLabel.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmAgentInfo.h"

#include <algorithm>

namespace {

// Shows the name and the professions of one agent in two text children and rewrites them when a
// game message names that agent. Setting an agent or a player first clears the texts and the
// state, then fills both texts from current values. Refreshes go through two update methods that
// do nothing while the label is frozen, so unfreezing has to run both. Layout and size calculation
// walk the same children in the same order, professions first, and have to stay in step.
constexpr uint32_t AL_UI_AGENT = FRAME_MSG_GAME + 0x07;        // value: the agent
constexpr uint32_t AL_UI_LEVEL = FRAME_MSG_GAME + 0x14;        // {agent, ...}
constexpr uint32_t AL_UI_PROFESSIONS = FRAME_MSG_GAME + 0x1d;  // {agent, ...}
constexpr uint32_t AL_UI_NAME = FRAME_MSG_GAME + 0x1e;         // {agent, ...}
constexpr uint32_t AL_MARGINS =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE;
constexpr uint32_t AL_FROZEN = 0x1;
constexpr uint32_t AL_ITEM_NAME_FLAGS = 255;

class CGmAgentLabel : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Name() const {
        return FrameGetChild(m_frameId, AGENT_LABEL_CHILD_NAME);
    }
    FrameId Professions() const {
        return FrameGetChild(m_frameId, AGENT_LABEL_CHILD_PROFESSIONS);
    }
    bool Styles(uint32_t mask) const {
        return FrameTestStyles(m_frameId, mask) != 0;
    }
    bool Frozen() const {
        return m_flags & AL_FROZEN;
    }
    void Reset();
    bool IsCharacter() const;
    void UpdateName();
    void UpdateProfessions();
    void OnMessage(uint32_t msgId, uintptr_t p1);

    uint32_t m_agent = 0;
    uint32_t m_player = 0;
    uint32_t m_flags = 0;
};

void CGmAgentLabel::OnFrameCreate(uintptr_t /*p1*/) {
    // With the no-name style this child is not made and Name() finds nothing, so the code that
    // uses it tests for null first.
    if (!Styles(AGENT_LABEL_STYLE_NO_NAME))
        FrameCreate(m_frameId, 0, AGENT_LABEL_CHILD_NAME, CtlTextMlProc, 0, nullptr);
    FrameCreate(m_frameId, 0, AGENT_LABEL_CHILD_PROFESSIONS, CtlTextMlProc, 0, nullptr);
    if (Styles(AGENT_LABEL_STYLE_FADED))
        FrameSetOpacity(m_frameId, 0.5f);
    FrameRegisterMsg(m_frameId, AL_UI_AGENT);
    FrameRegisterMsg(m_frameId, AL_UI_LEVEL);
    FrameRegisterMsg(m_frameId, AL_UI_PROFESSIONS);
    if (!Styles(AGENT_LABEL_STYLE_NO_NAME))
        FrameRegisterMsg(m_frameId, AL_UI_NAME);
    // The label takes no mouse input: all mouse flags are cleared on it and on the texts it made.
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    for (FrameId child : {Name(), Professions()})
        if (child)
            FrameSetMouseFlags(child, 0, ~0u);
}

// Clearing the flags also unfreezes the label. The texts have to be emptied here because
// UpdateName leaves the old text in place when it finds no name, and the previous agent's name
// would stay under the new one.
void CGmAgentLabel::Reset() {
    m_agent = 0;
    m_player = 0;
    m_flags = 0;
    CtlTextMlSetText(Professions(), TextEncodeId(AGENT_LABEL_TEXT_EMPTY));
    if (const FrameId name = Name())
        CtlTextMlSetText(name, TextEncodeId(AGENT_LABEL_TEXT_EMPTY));
}

// A player, or any agent under the all-characters style, counts as a character even without a
// view. Otherwise the agent needs a valid view of the character type.
bool CGmAgentLabel::IsCharacter() const {
    return m_player || Styles(AGENT_LABEL_STYLE_ALL_CHARACTERS) ||
           (GmAgentInfo().validate(m_agent) &&
            GmAgentInfo().type(m_agent) == GM_AGENT_TYPE_CHARACTER);
}

void CGmAgentLabel::UpdateName() {
    const FrameId name = Name();
    if (Frozen() || !name)
        return;
    const char16_t* text = nullptr;
    // The player id wins over the agent, so a player's name can be shown while its agent has no
    // view.
    if (m_player) {
        text = CharCliPlayerGetCodedName(m_player);
    } else if (m_agent) {
        // Without a view the type is 0, which matches neither kind bit. The character type 0xdb
        // has neither bit set as well, so the three cases cannot overlap.
        const uint32_t type = GmAgentInfo().validate(m_agent) ? GmAgentInfo().type(m_agent) : 0;
        if (IsCharacter())
            text = GmAgentGetCharName(m_agent);
        else if (type & GM_AGENT_KIND_GADGET)
            text = GmAgentInfo().gadgetName(m_agent);
        else if (type & GM_AGENT_KIND_ITEM)
            text = ItemCliGetName(GmAgentInfo().agentItem(m_agent), AL_ITEM_NAME_FLAGS, 0);
    }
    // A missing or empty name changes nothing, so a refresh that finds no name keeps the one
    // already shown.
    if (text && *text)
        CtlTextMlSetText(name, text);
}

void CGmAgentLabel::UpdateProfessions() {
    if (Frozen())
        return;
    const FrameId professions = Professions();
    if (!m_agent || !IsCharacter()) {
        CtlTextMlSetText(professions, TextEncodeId(AGENT_LABEL_TEXT_EMPTY));
        return;
    }
    const uint32_t level = GmAgentInfo().level(m_agent);
    // This style shows the level without professions. Together with the no-level style nothing is
    // left to show, and the text is emptied.
    if (Styles(AGENT_LABEL_STYLE_LEVEL_ONLY)) {
        CtlTextMlSetText(professions,
                         Styles(AGENT_LABEL_STYLE_NO_LEVEL)
                             ? TextEncodeId(AGENT_LABEL_TEXT_EMPTY)
                             : TextEncodeFormat(AGENT_LABEL_TEXT_LEVEL, {TextNum(1, level)}));
        return;
    }
    uint32_t primary = 0, secondary = 0;
    GmAgentInfo().professions(m_agent, &primary, &secondary);
    // The level is left out by passing the no-level mark. A 0 would be printed as level 0.
    CtlTextMlSetText(
        professions,
        GmAgentLabelProfessions(primary, secondary,
                                Styles(AGENT_LABEL_STYLE_NO_LEVEL) ? AGENT_LABEL_NO_LEVEL : level));
}

void CGmAgentLabel::OnMessage(uint32_t msgId, uintptr_t p1) {
    switch (msgId) {
        case AGENT_LABEL_MSG_SET_AGENT:
            Reset();
            if (p1) {
                m_agent = uint32_t(p1);
                UpdateName();
                UpdateProfessions();
            }
            break;
        case AGENT_LABEL_MSG_SET_COLOR:
            for (FrameId child : {Name(), Professions()})
                if (child)
                    CtlTextMlSetColor(child, *reinterpret_cast<const uint32_t*>(p1));
            break;
        case AGENT_LABEL_MSG_SET_LIVE:
            if (!p1) {
                m_flags |= AL_FROZEN;
            } else if (Frozen()) {
                // The flag has to go before the updates, since both return at once while it is
                // set. A label that is not frozen skips this branch.
                m_flags &= ~AL_FROZEN;
                UpdateName();
                UpdateProfessions();
            }
            break;
        case AGENT_LABEL_MSG_SET_LAYOUT_FLAGS:
            for (FrameId child : {Name(), Professions()})
                if (child)
                    CtlTextMlSetLayoutFlags(child, uint32_t(p1));
            break;
        case AGENT_LABEL_MSG_SET_PLAYER:
            Reset();
            if (p1) {
                m_player = uint32_t(p1);
                // The agent is looked up once, here, and later game messages are matched against
                // it. If it is 0, the player's name is still shown, but the professions stay empty
                // and no game message refreshes the label.
                m_agent = CharCliPlayerGetAgent(m_player);
                UpdateName();
                UpdateProfessions();
            }
            break;
        case AGENT_LABEL_MSG_SET_NAME:
            // Text fed in directly is written even while the label is frozen and is not stored, so
            // a later refresh can replace it.
            if (const FrameId name = Name())
                CtlTextMlSetText(name, reinterpret_cast<const char16_t*>(p1));
            break;
        case AGENT_LABEL_MSG_SET_PROFESSIONS: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            CtlTextMlSetText(Professions(), GmAgentLabelProfessions(words[0], words[1], words[2]));
            break;
        }
        case AGENT_LABEL_MSG_SET_TEXT_STYLE:
            for (FrameId child : {Name(), Professions()})
                if (child)
                    FrameSetTextStyle(child, int32_t(p1));
            break;
        case AL_UI_AGENT:
            // This message carries the agent id itself in p1. The ones below carry a pointer to
            // words that start with the id, hence their null test.
            if (m_agent && uint32_t(p1) == m_agent) {
                UpdateName();
                UpdateProfessions();
            }
            break;
        case AL_UI_LEVEL:
        case AL_UI_PROFESSIONS:
            if (m_agent && p1 && *reinterpret_cast<const uint32_t*>(p1) == m_agent)
                UpdateProfessions();
            break;
        case AL_UI_NAME:
            if (m_agent && p1 && *reinterpret_cast<const uint32_t*>(p1) == m_agent)
                UpdateName();
            break;
        default:
            break;
    }
}

bool CGmAgentLabel::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                 uint32_t* result) {
    const bool own =
        (hdr->msgId >= AGENT_LABEL_MSG_SET_AGENT && hdr->msgId <= AGENT_LABEL_MSG_SET_TEXT_STYLE) ||
        hdr->msgId == AL_UI_AGENT || hdr->msgId == AL_UI_LEVEL || hdr->msgId == AL_UI_PROFESSIONS ||
        hdr->msgId == AL_UI_NAME;
    // Until the label object is stored in the frame's parameter there is nothing to call, and the
    // message is reported as not handled.
    if (!own || !*hdr->param)
        return false;
    Ptr<CGmAgentLabel>(*hdr)->OnMessage(hdr->msgId, p1);
    *result = 0;
    return true;
}

bool AlShown(FrameId child) {
    return child && FrameIsShown(child);
}

void CGmAgentLabel::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    // The client rectangle shifted by one unit with its height kept: a height of 20 gives -1 to
    // 19.
    float margins[4] = {0, -1, layout->clientWidth, layout->clientHeight - 1};
    // The professions are placed first and use up width from the left. After the gap is taken off,
    // the name gets what remains. A hidden text takes neither width nor gap.
    if (AlShown(Professions())) {
        FrameMarginsParams params{};
        FrameMarginsPlace(Professions(), AL_MARGINS, margins, &params);
        FrameMarginsInset(AGENT_LABEL_GAP, FRAME_MARGINS_LEFT, margins);
    }
    if (AlShown(Name())) {
        FrameMarginsParams params{};
        FrameMarginsPlace(Name(), AL_MARGINS, margins, &params);
    }
}

void CGmAgentLabel::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float available[2] = {calc->availableWidth, calc->availableHeight};
    float width = 0, height = 0;
    if (AlShown(Professions())) {
        float size[2] = {};
        FrameCalcSize(Professions(), available, size);
        // For example, with 200 available and professions 50 wide, the row is at 56 and the name
        // is offered 144. A name 80 wide then makes the total 136.
        width += size[0] + AGENT_LABEL_GAP;
        height = std::max(height, size[1]);
        // An available width of 0 means unlimited, so a used-up row must not reach it: 50 less 56
        // becomes 0.001, not 0 or a negative width.
        if (available[0] > 0)
            available[0] = std::max(0.001f, available[0] - width);
    }
    if (AlShown(Name())) {
        float size[2] = {};
        FrameCalcSize(Name(), available, size);
        width += size[0];
        height = std::max(height, size[1]);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

}  // namespace

const char16_t* GmAgentLabelProfessions(uint32_t primary, uint32_t secondary, uint32_t level) {
    const bool withLevel = level != AGENT_LABEL_NO_LEVEL;
    // With neither profession the wording is the level alone, or the empty text when there is no
    // level either.
    if (!primary && !secondary)
        return withLevel ? TextEncodeFormat(AGENT_LABEL_TEXT_LEVEL_ONLY, {TextNum(1, level)})
                         : TextEncodeId(AGENT_LABEL_TEXT_EMPTY);
    // Two buffers, because both abbreviations have to exist at once while the final text is put
    // together from them.
    TextBuffer first, second;
    const char16_t* p = TextEncodeIdBuf(&first, ConstCharGetProfessionAbbrev(primary));
    if (secondary) {
        const char16_t* s = TextEncodeIdBuf(&second, ConstCharGetProfessionAbbrev(secondary));
        // The same text id serves with and without a level, and only the level argument is
        // dropped. Primary 3, secondary 5 and level 20 fill slots 10, 11 and 1.
        return withLevel
                   ? TextEncodeFormat(AGENT_LABEL_TEXT_BOTH,
                                      {TextCoded(10, p), TextCoded(11, s), TextNum(1, level)})
                   : TextEncodeFormat(AGENT_LABEL_TEXT_BOTH, {TextCoded(10, p), TextCoded(11, s)});
    }
    return withLevel
               ? TextEncodeFormat(AGENT_LABEL_TEXT_PRIMARY, {TextCoded(10, p), TextNum(1, level)})
               : TextEncodeFormat(AGENT_LABEL_TEXT_PRIMARY, {TextCoded(10, p)});
}

uint32_t GmAgentLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmAgentLabel>(hdr, p1, p2);
}
