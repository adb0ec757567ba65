// The template list and its rules: see TemplatesList.h.
#include "Vh/Ui/Game/Templates/TemplatesList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <string>

// Shows the templates of one kind, one folder at a time, as a sorted list of entry frames. The
// control holds path, kind and target, while the entries hold only store ids and read their names
// afresh, so an id that the store has dropped reads as empty. Clicks travel from the entry through
// the list to the control, which opens folders itself and reports templates to its parent. TlLoad
// reloads the store, and TlRebuild lists the folder at once or when the loaded message arrives.
// Sorting puts the parent row first, then folders, applicable templates and those in error, each
// group in natural name order.
bool TemplatesListSortsAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b) {
    if (a.isTemplate != b.isTemplate)
        return a.isTemplate;
    if (!a.isTemplate && a.isParent != b.isParent)
        return b.isParent;
    if (a.isTemplate && a.errorDetected != b.errorDetected)
        return a.errorDetected;
    return StrCmpNatural(a.text, b.text) > 0;
}

// Store names carry no leading backslash, so "\a\b\" becomes "a\b\" and the root "\" becomes the
// empty filter. The result points into folderPath and lives only as long as it does.
const char16_t* TemplatesListStoreFilter(const char16_t* folderPath) {
    ASSERT_TEXT(folderPath[0] == u'\\', "a folder path begins with a backslash");
    return folderPath + 1;
}

// For the folder "\a\" the name "a\x" leaves "x" and belongs here, "a\b\x" leaves "b\x" and lies
// deeper, and a name equal to the filter leaves nothing and is refused. In the root the filter is
// empty, so the absence of a backslash decides alone.
bool TemplatesListIsDirectlyIn(const char16_t* folderPath, const char16_t* storeName) {
    const char16_t* filter = TemplatesListStoreFilter(folderPath);
    const unsigned length = StrLen(filter);
    // The store's own filter matches the folder anywhere in a name; only a
    // name that begins with it lies in this folder.
    if (StrCmp(storeName, filter, length) != 0)
        return false;
    const char16_t* rest = storeName + length;
    return *rest && !StrChr(rest, u'\\');
}

// dirName is the folder's full name from the root of the store, so the path is written anew and
// not extended. A null dirName goes up one level. On false the path is unchanged.
bool TemplatesListOpenDir(char16_t folderPath[TEMPLATES_LIST_PATH_CHARS], const char16_t* dirName) {
    const unsigned length = StrLen(folderPath);
    ASSERT_TEXT(length >= 1 && folderPath[0] == u'\\' && folderPath[length - 1] == u'\\',
                "a folder path begins and ends with a backslash");
    if (!dirName) {
        // The root is the single backslash and has no parent.
        if (length == 1)
            return false;
        // Going up from "\a\b\" first drops the last backslash, giving "\a\b", then cuts behind
        // the one before it, giving "\a\". The search always finds one, because the path begins
        // with a backslash.
        folderPath[length - 1] = 0;
        StrRChr(folderPath, u'\\')[1] = 0;
        return true;
    }
    const unsigned nameLength = StrLen(dirName);
    // The finished path is the name plus two backslashes, and its length must stay below the
    // buffer size to leave room for the terminator.
    if (!nameLength || 1 + nameLength + 1 >= TEMPLATES_LIST_PATH_CHARS) {
        LogMsg(LOG_ERROR, "Templates: a folder name of %u characters is not opened", nameLength);
        return false;
    }
    folderPath[0] = u'\\';
    for (unsigned i = 0; i < nameLength; ++i)
        folderPath[1 + i] = dirName[i];
    // For "a\b" the name fills positions 1 to 3, the closing backslash goes to 4 and the
    // terminator to 5.
    folderPath[1 + nameLength] = u'\\';
    folderPath[2 + nameLength] = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The entries

namespace {

// Icon, name and highlight go into one layer, in that order.
constexpr uint32_t TL_ENTRY_LAYER = 6;
constexpr float TL_ICON_SIZE = 16;
constexpr float TL_ICON_BOTTOM = 4;
// An icon of 16 drawn 4 below the top edge ends at 20, so a row keeps this height even when its
// text is lower.
constexpr float TL_ENTRY_MIN_HEIGHT = 20;
constexpr uint32_t TL_DOUBLE_CLICK = 0x1;
constexpr uint32_t TL_TEXT_FLAGS = GR_FONT_TEXT_NUL;

// The icons, one list per entry class while a frame of it exists.
HFrameImageList TlOpenIcons() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(TEMPLATES_LIST_ART_ICONS, path);
    return FrameImageListCreateFromArt(2, 7, 18, Coord2u{16, 16}, Coord2u{64, 16}, path, 4);
}
void TlCloseIcons(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

}  // namespace

// Base of both row kinds: it holds the selection and hover state and answers the list's messages,
// while the derived classes supply name, text and icon. The frame owns the object through its
// param pointer (see TlEntryProc), which is why copying is disabled.
class CTemplatesListEntry {
public:
    explicit CTemplatesListEntry(FrameId frameId) : m_frameId(frameId) {}
    virtual ~CTemplatesListEntry() = default;
    CTemplatesListEntry(const CTemplatesListEntry&) = delete;
    CTemplatesListEntry& operator=(const CTemplatesListEntry&) = delete;

    virtual std::u16string GetName() const = 0;
    virtual void Draw(const FrameMsgDraw& draw) {
        const float rect[4] = {draw.frame[0], draw.frame[1], draw.frame[2], draw.frame[3]};
        UiArtDrawHighlight(m_frameId, rect, TL_ENTRY_LAYER, m_selected, m_hovered, nullptr);
    }
    virtual void CalcSize(const FrameMsgCalcSize& calc) {
        const std::u16string name = GetName();
        float bounds[4] = {0, 0, 0, 0};
        const float rect[4] = {0, 0, 0, 0};
        FrameMeasureText(m_frameId, name.c_str(), TL_TEXT_FLAGS, rect, 0, FRAME_TEXT_STYLE_DEFAULT,
                         bounds);
        // The width is that of the text plus the room for the icon on its left. For the height, a
        // text of 14 gives the minimum of 20 and one of 26 gives 26.
        calc.outSize[0] = bounds[2] - bounds[0] + TEMPLATES_ENTRY_TEXT_LEFT;
        calc.outSize[1] = std::max(TL_ENTRY_MIN_HEIGHT, bounds[3] - bounds[1]);
    }
    virtual bool IsDirectory() const = 0;
    // The text serves for sorting and for finding an entry again, GetName for drawing and
    // measuring. They differ for folders, where the text is the full name and the drawn name its
    // last part.
    virtual std::u16string GetText() const = 0;

    // What the list asks of every entry; true when handled.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

protected:
    void DrawIconAndName(const FrameMsgDraw& draw, uint32_t icon, HFrameImageList icons,
                         uint32_t color) {
        const float x = draw.frame[0];
        const float y = draw.frame[1] + TL_ICON_BOTTOM;
        const float iconRect[4] = {x, y, x + TL_ICON_SIZE, y + TL_ICON_SIZE};
        // Without an icon list the row still draws its name.
        if (icons)
            FrameContentAddImage(m_frameId, iconRect, icons, icon, TL_ENTRY_LAYER, nullptr);
        const std::u16string name = GetName();
        const float textRect[4] = {x + TEMPLATES_ENTRY_TEXT_LEFT, draw.frame[1], draw.frame[2],
                                   draw.frame[3]};
        FrameContentAddText(m_frameId, name.c_str(), TL_TEXT_FLAGS, textRect, 0,
                            FRAME_TEXT_STYLE_DEFAULT, 0, color, nullptr, nullptr, TL_ENTRY_LAYER);
        // The qualified name calls the base version. A plain Draw would dispatch to the derived
        // class, which calls this method again without end.
        CTemplatesListEntry::Draw(draw);
    }

    FrameId m_frameId;
    bool m_selected = false;
    bool m_hovered = false;
};

// Id 0 is the row that leads to the parent folder; it has no record in the store and reads as
// "..".
class CTemplatesListDirEntry : public CTemplatesListEntry {
public:
    CTemplatesListDirEntry(FrameId frameId, uint32_t dirId)
        : CTemplatesListEntry(frameId), m_dirId(dirId) {}

    std::u16string GetName() const override {
        const std::u16string text = GetText();
        // "a\b" is shown as "b", and a name without a backslash is shown whole.
        return text.substr(text.rfind(u'\\') == std::u16string::npos ? 0 : text.rfind(u'\\') + 1);
    }
    void Draw(const FrameMsgDraw& draw) override {
        DrawIconAndName(draw, m_dirId ? TEMPLATES_ICON_FOLDER : TEMPLATES_ICON_PARENT, s_icons,
                        m_selected ? TEMPLATES_ENTRY_COLOR_SELECTED : TEMPLATES_ENTRY_COLOR);
    }
    bool IsDirectory() const override {
        return true;
    }
    // The store forgets its folders when another window reloads the kind;
    // such an entry reads as empty until the list is rebuilt.
    std::u16string GetText() const override {
        if (!m_dirId)
            return u"..";
        return AccountCliTemplateDirIsValid(m_dirId) ? AccountCliTemplateGetDirName(m_dirId) : u"";
    }
    uint32_t DirId() const {
        return m_dirId;
    }

    // Shared by all rows of this class; TlEntryProc fills it at class initialisation and clears it
    // at shutdown.
    static HFrameImageList s_icons;

private:
    uint32_t m_dirId;
};
HFrameImageList CTemplatesListDirEntry::s_icons = nullptr;

// A template row that also judges whether its template fits the target agent. The verdict sets its
// colour and its place in the list, so each change of it is reported to the parent.
class CTemplatesListTemplateEntry : public CTemplatesListEntry {
public:
    CTemplatesListTemplateEntry(FrameId frameId, uint32_t templateId)
        : CTemplatesListEntry(frameId), m_templateId(templateId) {
        // These two messages keep a standing row current. Without them a renamed template or a
        // newly opened secondary profession would show only after a rebuild.
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED);
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + CHAR_UI_PROFESSION_BITS);
        SetTip();
    }

    std::u16string GetName() const override {
        return AccountCliTemplateIsValid(m_templateId) ? AccountCliTemplateGetName(m_templateId)
                                                       : u"";
    }
    void Draw(const FrameMsgDraw& draw) override {
        const uint32_t color =
            errorDetected
                ? (m_selected ? TEMPLATES_ENTRY_COLOR_ERROR_SELECTED : TEMPLATES_ENTRY_COLOR_ERROR)
                : (m_selected ? TEMPLATES_ENTRY_COLOR_SELECTED : TEMPLATES_ENTRY_COLOR);
        DrawIconAndName(draw, TEMPLATES_ICON_TEMPLATE, s_icons, color);
    }
    bool IsDirectory() const override {
        return false;
    }
    std::u16string GetText() const override {
        return GetName();
    }

    void SetTarget(uint32_t agent) {
        if (agent == m_target)
            return;
        // Set before the two calls below, which both read it.
        m_target = agent;
        SetTip();
        CheckError();
    }
    // The store renames a template in place when only the case of its name
    // changes: the entry is drawn, measured and sorted again.
    void OnChanged(uint32_t templateId) {
        // Each registered row gets the message, whichever template changed.
        if (templateId != m_templateId)
            return;
        // The flag forces redraw, layout and sorting even when the verdict stays the same.
        CheckError(true);
    }
    void OnProfessionBits(uint32_t agent) {
        // A row without a target has no verdict to renew.
        if (m_target && agent == m_target)
            CheckError();
    }
    void OnLayout(float width) {
        const float none[2] = {0, 0};
        const float wide[2] = {TEMPLATES_TIP_WIDE_ENTRY, 0};
        // A row exactly as wide as the limit already counts as wide.
        if (width < TEMPLATES_TIP_WIDE_ENTRY)
            FrameSetTipPlacement(m_frameId, 5, 10, none);
        else
            FrameSetTipPlacement(m_frameId, 3, 10, wide);
    }

    bool errorDetected = false;
    static HFrameImageList s_icons;

private:
    void SetTip() {
        // The tip's record holds the target as a value, so it has to be set again whenever the
        // target changes.
        const TemplatesTipCreate tip{m_templateId, m_target};
        FrameSetTip(m_frameId, 0, TemplatesTipProc, &tip, sizeof tip);
    }
    // A template that cannot be read counts as not applicable.
    void CheckError(bool nameChanged = false) {
        bool error = false;
        // Without a target nothing is marked. With one the row starts as an error, and only a
        // template that is valid, readable and fitting clears it.
        if (m_target) {
            error = true;
            uint32_t readError = 0;
            if (AccountCliTemplateIsValid(m_templateId)) {
                if (AccountCliTemplateGetType(m_templateId) == ACCOUNT_TEMPLATE_TYPE_SKILL) {
                    AccountTemplateDataSkill data;
                    if (AccountCliTemplateGetSkill(m_templateId, &data, &readError))
                        error = !TemplatesSkillsCanApply(m_target, &data, nullptr);
                } else {
                    AccountTemplateDataEquip data;
                    if (AccountCliTemplateGetEquip(m_templateId, &data, &readError))
                        error = !TemplatesEquipmentCanApply(m_target, &data, nullptr, nullptr);
                }
            }
        }
        // An unchanged verdict ends here and spares the redraw and the sorting.
        if (error == errorDetected && !nameChanged)
            return;
        errorDetected = error;
        FrameContentClear(m_frameId);
        // Only a new name can change the row's size; the error state changes just the colour.
        if (nameChanged)
            FrameRequestLayout(m_frameId);
        // Has to follow the assignment above: the control sorts the row on this notification, and
        // the sort asks the row for its error state.
        FrameNotifyParent(m_frameId, TEMPLATES_ENTRY_NOTIFY_ERROR_CHANGED, 0, 0);
    }

    uint32_t m_templateId;
    uint32_t m_target = 0;
};
HFrameImageList CTemplatesListTemplateEntry::s_icons = nullptr;

// Returning true ends the message with *result, which is 0 throughout. Returning false hands it on
// to the default handling, also where the row has already acted on it, as for mouse focus and
// drawing.
bool CTemplatesListEntry::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    *result = 0;
    switch (hdr->msgId) {
        case TEMPLATES_ENTRY_MSG_DESELECT:
            // Selecting and deselecting must alternate; a repeated message stops here.
            ASSERT_TEXT(m_selected, "m_selected");
            m_selected = false;
            FrameContentClear(m_frameId);
            return true;
        case TEMPLATES_ENTRY_MSG_SELECT:
            ASSERT_TEXT(!m_selected, "!m_selected");
            m_selected = true;
            FrameContentClear(m_frameId);
            return true;
        case TEMPLATES_ENTRY_MSG_IS_DIRECTORY:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = IsDirectory() ? 1 : 0;
            return true;
        case TEMPLATES_ENTRY_MSG_GET_TEXT:
            if (auto* out = reinterpret_cast<TArray<char16_t>*>(p2)) {
                // The text is appended to what the array holds. An existing terminator is removed
                // first, so "ab" followed by "cd" reads as "abcd" and not as "ab" with hidden
                // characters behind it.
                if (out->Count() && !(*out)[out->Count() - 1])
                    out->SetCount(out->Count() - 1);
                for (const char16_t ch : GetText())
                    out->Add(ch);
                out->Add(0);
            }
            return true;
        case FRAME_MSG_GET_MARGINS:
            if (auto* margins = reinterpret_cast<FrameMargins*>(p2))
                *margins = FrameMargins{1, 0, 1, 2};
            return true;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Other buttons go to the default handling.
            if (!mouse || mouse->button != 0)
                return false;
            // The id is copied because the notification may lead to this row being destroyed.
            // After it only the local may be used, and only once FrameIsValid has confirmed the
            // frame.
            const FrameId frameId = m_frameId;
            FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
            // A double click selects first and activates second, so the receiver already sees this
            // row as the selection.
            if ((mouse->flags & TL_DOUBLE_CLICK) && FrameIsValid(frameId))
                FrameNotifyParent(frameId, TEMPLATES_ENTRY_NOTIFY_ACTIVATE, 1, 0);
            return true;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            m_hovered = p1 != 0;
            FrameContentClear(m_frameId);
            return false;
        case FRAME_MSG_DRAW:
            // All of a row's content lies in one layer, so there is nothing to draw while that
            // layer is still valid.
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
                draw && (draw->invalidLayers & (1u << TL_ENTRY_LAYER)))
                Draw(*draw);
            return false;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1))
                CalcSize(*calc);
            return true;
        default:
            return false;
    }
}

namespace {

// Message procedure shared by both row classes. The frame's param slot holds the entry object from
// the create message to the destroy message.
template <class Entry>
uint32_t TlEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* entry = reinterpret_cast<Entry*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // Runs per class and not per row, and each Entry type fills its own static list.
            Entry::s_icons = TlOpenIcons();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            TlCloseIcons(&Entry::s_icons);
            return 0;
        case FRAME_MSG_CREATE: {
            // p1 points to the slot with the create value, here the store id; a missing slot gives
            // 0.
            const uint32_t id = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            entry = new Entry(hdr->frameId, id);
            *hdr->param = reinterpret_cast<uintptr_t>(entry);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared along with the deletion, so a late message finds null and gets
            // the default handling.
            delete entry;
            *hdr->param = 0;
            break;
        default:
            // Messages can arrive while no object exists.
            if (!entry)
                break;
            if (uint32_t result = 0; entry->OnMessage(hdr, p1, p2, &result))
                return result;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t TemplatesListDirEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The same message asks a folder row for its id and a template row for its error state, so it
    // is answered per class before the shared procedure. TlSortProc relies on the folder value
    // being 0 for the parent row.
    if (hdr->msgId == TEMPLATES_ENTRY_MSG_GET_VALUE) {
        const auto* entry = reinterpret_cast<const CTemplatesListDirEntry*>(*hdr->param);
        ASSERT_TEXT(entry, "entry");
        if (auto* out = reinterpret_cast<uint32_t*>(p2))
            *out = entry->DirId();
        return 0;
    }
    return TlEntryProc<CTemplatesListDirEntry>(hdr, p1, p2);
}

uint32_t TemplatesListTemplateEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* entry = reinterpret_cast<CTemplatesListTemplateEntry*>(*hdr->param);
    switch (hdr->msgId) {
        case TEMPLATES_ENTRY_MSG_GET_VALUE:
            ASSERT_TEXT(entry, "entry");
            // Read as a flag by the sort: nonzero moves the template behind the applicable ones.
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = entry->errorDetected ? 1 : 0;
            return 0;
        case TEMPLATES_ENTRY_MSG_SET_TARGET:
            ASSERT_TEXT(entry, "entry");
            entry->SetTarget(uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED:
            if (entry)
                entry->OnChanged(uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_PROFESSION_BITS:
            // The message is broadcast for any agent; the entry compares it with its own target.
            if (const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1); entry && value)
                entry->OnProfessionBits(value->agent);
            return 0;
        case FRAME_MSG_LAYOUT:
            // The tip placement is updated, then the message goes on to the shared procedure and
            // the default layout.
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1); entry && layout)
                entry->OnLayout(layout->clientWidth);
            break;
        default:
            break;
    }
    return TlEntryProc<CTemplatesListTemplateEntry>(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The control

namespace {

// State of one list frame, owned through its param slot. The path begins and ends with a backslash
// at all times, and a kind of ACCOUNT_TEMPLATE_TYPES means that none is shown.
struct TlControl {
    FrameId frameId = 0;
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    uint32_t target = 0;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    // True while TlLoad drives the store, so that the loaded message raised by this control's own
    // load does not list the folder a second time.
    bool loading = false;
};

// The list is the page inside the view. The result is 0 while either is absent, so callers test
// it.
FrameId TlList(const TlControl& c) {
    const FrameId view = FrameGetChild(c.frameId, TEMPLATES_LIST_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}

uint32_t TlEntryValue(FrameId entry, uint32_t msg) {
    // Stays 0 when the entry does not answer.
    uint32_t value = 0;
    FrameSendMsg(entry, msg, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}

std::u16string TlEntryText(FrameId entry) {
    TArray<char16_t> text(32);
    FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_GET_TEXT, 0, reinterpret_cast<uintptr_t>(&text));
    // The entry ends its answer with a terminator, so the array reads as a plain string; an empty
    // array has none and is not dereferenced.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

uint32_t TlSortProc(FrameId a, FrameId b) {
    // The sort keys keep pointers into these strings, so both must live until the comparison is
    // done.
    const std::u16string textA = TlEntryText(a);
    const std::u16string textB = TlEntryText(b);
    const auto key = [](FrameId entry, const std::u16string& text) {
        const bool folder = TlEntryValue(entry, TEMPLATES_ENTRY_MSG_IS_DIRECTORY) != 0;
        const uint32_t value = TlEntryValue(entry, TEMPLATES_ENTRY_MSG_GET_VALUE);
        // Fields in order: template or folder, parent row (a folder whose value is 0), error (a
        // template whose value is not 0), text.
        return TemplatesListSortKey{!folder, folder && !value, !folder && value != 0, text.c_str()};
    };
    return TemplatesListSortsAfter(key(a, textA), key(b, textB)) ? 1 : 0;
}

void TlSetLabel(const TlControl& c) {
    const FrameId label = FrameGetChild(c.frameId, TEMPLATES_LIST_CHILD_FOLDER);
    if (!label)
        return;
    // Without a kind there is no root folder to name.
    if (c.kind >= ACCOUNT_TEMPLATE_TYPES) {
        CtlTextSetDecodedText(label, u"");
        return;
    }
    char16_t root[TEMPLATES_LIST_PATH_CHARS + 64];
    AccountCliTemplateGetFolder(c.kind, root, TEMPLATES_LIST_PATH_CHARS + 64);
    const char16_t* text = TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, root)});
    text = TextAppendFormat(text, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, c.path)});
    CtlTextSetText(label, text);
}

void TlNotify(const TlControl& c, uint32_t notifyId, uintptr_t p1) {
    FrameNotifyParent(c.frameId, notifyId, p1, 0);
}

// The code of the entry whose text is `text` and kind `isTemplate`, or
// ~0u when none.
uint32_t TlFindByText(FrameId list, bool isTemplate, const std::u16string& text) {
    // The kind has to match too, since a folder and a template may carry the same text. The first
    // match wins. "None" is ~0u because 0 is a real code, that of the parent row.
    for (FrameId entry = FrameGetFirstChild(list); entry; entry = FrameGetNextSibling(entry)) {
        const uint32_t code = FrameGetChildCode(entry);
        if (TemplatesListCodeIsTemplate(code) == isTemplate && TlEntryText(entry) == text)
            return code;
    }
    return ~0u;
}

FrameId TlAddTemplate(const TlControl& c, FrameId list, uint32_t templateId) {
    const uint32_t code = TemplatesListCode(templateId, true);
    // A template already listed keeps its row, and the second attempt is logged.
    if (CtlFrameListGetItemFrameId(list, code)) {
        LogMsg(LOG_ERROR, "Templates: template %u listed twice", templateId);
        return 0;
    }
    const FrameId entry =
        CtlFrameListAddItem(list, 0, code, TemplatesListTemplateEntryProc, templateId);
    // A new row starts without a target, so it has to be told before it can show whether its
    // template fits.
    if (entry)
        FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_SET_TARGET, c.target, 0);
    return entry;
}

// Lists the current folder again. reselect: the selection to restore by
// code (rememberName empty) or by the entry's text.
void TlRebuild(const TlControl& c, bool reselect, bool byName = false, bool wasTemplate = false,
               const std::u16string& rememberName = {}) {
    ASSERT_TEXT(c.kind < ACCOUNT_TEMPLATE_TYPES && AccountCliTemplateIsReady(c.kind),
                "the store of the shown kind is ready");
    const FrameId list = TlList(c);
    if (!list)
        return;
    uint32_t selected = 0;
    // Read before the list is cleared, because the clearing takes the selection with it.
    const bool hadSelection = reselect && CtlFrameListGetSelection(list, &selected);
    CtlFrameListClear(list);
    // Any path longer than the lone backslash lies below the root and gets the parent row, with
    // code 0.
    if (StrLen(c.path) > 1)
        CtlFrameListAddItem(list, 0, 0, TemplatesListDirEntryProc, 0);
    const char16_t* filter = TemplatesListStoreFilter(c.path);
    // Starts from id 0, and each call moves dir on to the next match until none is left.
    for (uint32_t dir = 0; AccountCliTemplateNextDir(c.kind, filter, &dir);)
        if (TemplatesListIsDirectlyIn(c.path, AccountCliTemplateGetDirName(dir)))
            CtlFrameListAddItem(list, 0, TemplatesListCode(dir, false), TemplatesListDirEntryProc,
                                dir);
    for (uint32_t id = 0; AccountCliTemplateNextInDir(c.kind, filter, &id);)
        if (TemplatesListIsDirectlyIn(c.path, AccountCliTemplateGetFullName(id)))
            TlAddTemplate(c, list, id);
    if (byName) {
        // A template or folder that no longer exists leaves the list without a selection.
        const uint32_t code = TlFindByText(list, wasTemplate, rememberName);
        if (code != ~0u)
            CtlFrameListSelectItem(list, code);
    } else if (hadSelection && CtlFrameListGetItemFrameId(list, selected)) {
        CtlFrameListSelectItem(list, selected);
    }
}

void TlDestroyWait(const TlControl& c) {
    if (const FrameId wait = FrameGetChild(c.frameId, TEMPLATES_LIST_CHILD_WAIT))
        FrameDestroy(wait);
}

void TlLoad(TlControl* c) {
    const FrameId list = TlList(*c);
    // The selection is kept by name: the store hands out new ids.
    uint32_t selected = 0;
    std::u16string name;
    const bool hadSelection = list && CtlFrameListGetSelection(list, &selected);
    // The text has to be fetched before the unload, since the entry reads it from the store and
    // would answer with nothing afterwards.
    if (hadSelection)
        if (const FrameId entry = CtlFrameListGetItemFrameId(list, selected))
            name = TlEntryText(entry);
    // Spans both unload and load, so a message raised inside either call is ignored by
    // TemplatesListProc.
    c->loading = true;
    AccountCliTemplateUnload(c->kind);
    AccountCliTemplateLoad(c->kind);
    c->loading = false;
    TlSetLabel(*c);
    // A store that is ready at once is listed here. Otherwise the wait panel stands until the
    // loaded message, which triggers the listing.
    if (AccountCliTemplateIsReady(c->kind)) {
        // Without an earlier selection hadSelection is false, and the code and name passed along
        // are not used.
        TlRebuild(*c, false, hadSelection, TemplatesListCodeIsTemplate(selected), name);
        return;
    }
    // A further reload during the wait keeps the panel that is already up.
    if (!FrameGetChild(c->frameId, TEMPLATES_LIST_CHILD_WAIT)) {
        // TemplatesWaitProc copies this record in its create message, so a local is enough.
        const TemplatesWaitCreate wait{c->kind, 0};
        if (const FrameId panel =
                FrameCreate(c->frameId, FRAME_STYLE_FILL_PARENT, TEMPLATES_LIST_CHILD_WAIT,
                            TemplatesWaitProc, reinterpret_cast<uintptr_t>(&wait), nullptr))
            FrameSetLayer(panel, 1);
    }
}

void TlOpen(TlControl* c, FrameId entry) {
    // The parent row answers 0, which becomes the null name that makes TemplatesListOpenDir go up.
    const uint32_t dir = TlEntryValue(entry, TEMPLATES_ENTRY_MSG_GET_VALUE);
    // Another window's reload may have dropped the folder id; then the path stays as it is.
    if (dir && !AccountCliTemplateDirIsValid(dir))
        return;
    if (!TemplatesListOpenDir(c->path, dir ? AccountCliTemplateGetDirName(dir) : nullptr))
        return;
    TlSetLabel(*c);
    if (c->kind < ACCOUNT_TEMPLATE_TYPES && AccountCliTemplateIsReady(c->kind)) {
        if (const FrameId list = TlList(*c))
            CtlFrameListClearSelection(list);
        // This replaces all rows, the opened one among them, so entry must not be used from here
        // on.
        TlRebuild(*c, false);
    }
    // The parent hears with id 0 that no template is selected in the new folder.
    TlNotify(*c, TEMPLATES_LIST_NOTIFY_DESELECTED, 0);
}

void TlCreate(FrameId frameId, TlControl* c) {
    c->frameId = frameId;
    const CtlViewChild page{0, CtlFrameListSelectProc, 0};
    if (const FrameId view = FrameCreate(frameId, 0x20200, TEMPLATES_LIST_CHILD_LIST, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&page), nullptr)) {
        FramePushClass(view, UiCtlBackgroundProc, 0);
        // Set before the first row is added, so every row is placed in order.
        if (const FrameId list = CtlViewGetPage(view))
            CtlFrameListSetSortProc(list, TlSortProc);
    }
    if (const FrameId label =
            FrameCreate(frameId, 0x300, TEMPLATES_LIST_CHILD_FOLDER, CtlTextProc, 0, nullptr))
        FrameSetTextStyle(label, 3);
    // The store announces changes to all windows, and TemplatesListProc picks out those that
    // concern this list.
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_ADDED);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_REMOVED);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_LOADED);
}

void TlItemNotify(TlControl* c, const FrameMsgNotify& item) {
    const FrameId list = TlList(*c);
    // The row may be gone by the time its notification is handled.
    if (!list || !FrameIsValid(item.childFrameId))
        return;
    if (item.notifyId == TEMPLATES_ENTRY_NOTIFY_ERROR_CHANGED) {
        // Only the row that changed is placed anew; the others keep their order.
        CtlFrameListSortItem(list, item.childCode);
    } else if (item.notifyId == TEMPLATES_ENTRY_NOTIFY_ACTIVATE) {
        // A template is left to the parent, which decides what activation means, while a folder is
        // opened here.
        if (TemplatesListCodeIsTemplate(item.childCode))
            TlNotify(*c, TEMPLATES_LIST_NOTIFY_ACTIVATED, item.childCode);
        else
            TlOpen(c, item.childFrameId);
    }
}

void TlNotifyFromList(TlControl* c, const FrameMsgNotify& n) {
    if (n.childCode != TEMPLATES_LIST_CHILD_LIST)
        return;
    switch (n.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM:
            // The list wraps a row's notification, so notifyData points to the row's own record
            // with its id, code and frame.
            if (const auto* item = reinterpret_cast<const FrameMsgNotify*>(n.notifyData))
                TlItemNotify(c, *item);
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            // Only templates are reported as deselected; for a folder the parent hears nothing.
            if (TemplatesListCodeIsTemplate(uint32_t(n.notifyData)))
                TlNotify(*c, TEMPLATES_LIST_NOTIFY_DESELECTED,
                         TemplatesListCodeId(uint32_t(n.notifyData)));
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            const uint32_t code = uint32_t(n.notifyData);
            // The parent receives a pointer to this local, valid only during the notification.
            const TemplatesListSelection selection{TemplatesListCodeId(code),
                                                   TemplatesListCodeIsTemplate(code) ? 1u : 0u};
            TlNotify(*c, TEMPLATES_LIST_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&selection));
            break;
        }
        default:
            break;
    }
}

// No selection is answered as id 0 with isTemplate 1, because id 0 with isTemplate 0 is the parent
// row.
void TlGetSelection(const TlControl& c, TemplatesListSelection* out) {
    uint32_t code = 0;
    const FrameId list = TlList(c);
    if (!list || !CtlFrameListGetSelection(list, &code)) {
        *out = {0, 1};
        return;
    }
    *out = {TemplatesListCodeId(code), TemplatesListCodeIsTemplate(code) ? 1u : 0u};
}

void TlSelect(const TlControl& c, const TemplatesListSelection& selection) {
    const FrameId list = TlList(c);
    if (!list)
        return;
    // Takes the pairs that TlGetSelection gives: {0, 1} clears the selection and {0, 0} picks the
    // parent row, except in the root, which has none and is cleared as well.
    if (!selection.id && (selection.isTemplate || StrLen(c.path) == 1)) {
        CtlFrameListClearSelection(list);
        return;
    }
    const uint32_t code = TemplatesListCode(selection.id, selection.isTemplate != 0);
    // An id that is not listed in this folder leaves the selection as it was.
    if (CtlFrameListGetItemFrameId(list, code))
        CtlFrameListSelectItem(list, code);
}

void TlSetKind(TlControl* c, uint32_t kind) {
    // ACCOUNT_TEMPLATE_TYPES itself is accepted and empties the list; only greater values are
    // refused.
    if (kind > ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Templates: list kind %u refused", kind);
        return;
    }
    if (kind == c->kind)
        return;
    c->kind = kind;
    // A panel still standing was waiting for the previous kind.
    TlDestroyWait(*c);
    if (kind < ACCOUNT_TEMPLATE_TYPES) {
        TlLoad(c);
        return;
    }
    // No load follows for the empty kind, so the old rows are removed here.
    if (const FrameId list = TlList(*c))
        CtlFrameListClear(list);
    TlSetLabel(*c);
}

void TlSetTarget(TlControl* c, uint32_t target) {
    if (target == c->target)
        return;
    // Stored as well as sent, because rows added later take it from here.
    c->target = target;
    const FrameId list = TlList(*c);
    for (FrameId entry = list ? FrameGetFirstChild(list) : 0; entry;) {
        // Fetched before the message is sent: a row whose error state changes is sorted to another
        // place, and its sibling afterwards would be a different one.
        const FrameId next = FrameGetNextSibling(entry);
        if (TemplatesListCodeIsTemplate(FrameGetChildCode(entry)))
            FrameSendMsg(entry, TEMPLATES_ENTRY_MSG_SET_TARGET, target, 0);
        entry = next;
    }
}

void TlOnAdded(const TlControl& c, uint32_t templateId) {
    // The store reports new templates of any kind and store. Validity is tested first, as the
    // calls after it use the id.
    if (c.kind >= ACCOUNT_TEMPLATE_TYPES || !AccountCliTemplateIsValid(templateId) ||
        AccountCliTemplateGetType(templateId) != c.kind ||
        AccountCliTemplateGetStore(templateId) != ACCOUNT_TEMPLATE_STORE_LOCAL)
        return;
    if (!TemplatesListIsDirectlyIn(c.path, AccountCliTemplateGetFullName(templateId)))
        return;
    if (const FrameId list = TlList(c))
        TlAddTemplate(c, list, templateId);
}

void TlLayout(FrameId frameId, const FrameMsgLayout& layout) {
    // Left, top, right and bottom of the space still free. The label is placed before the list, in
    // the same margins.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsInset(FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT) / 2,
                      FRAME_MARGINS_TOP, margins);
    FrameMarginsParams params{};
    if (const FrameId label = FrameGetChild(frameId, TEMPLATES_LIST_CHILD_FOLDER))
        FrameMarginsPlace(label, 0x130, margins, &params);
    // Reset so that nothing from the label's placement carries over to the list.
    params = {};
    if (const FrameId view = FrameGetChild(frameId, TEMPLATES_LIST_CHILD_LIST))
        FrameMarginsPlace(view, 0x60, margins, &params);
}

void TlCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    const float font = FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT);
    float label[2] = {0, 0};
    if (const FrameId child = FrameGetChild(frameId, TEMPLATES_LIST_CHILD_FOLDER)) {
        const float available[2] = {calc.availableWidth, 0};
        FrameCalcSize(child, available, label);
    }
    float list[2] = {0, 0};
    if (const FrameId view = FrameGetChild(frameId, TEMPLATES_LIST_CHILD_LIST)) {
        // The list gets what the label and one line of text leave: 200 available with a label of
        // 14 and a font of 12 gives 174. The floor of 1 keeps a cramped size apart from 0, which
        // is passed when no height is given.
        const float height =
            calc.availableHeight > 0 ? std::max(1.0f, calc.availableHeight - label[1] - font) : 0;
        const float available[2] = {calc.availableWidth, height};
        FrameCalcSize(view, available, list);
    }
    calc.outSize[0] = std::max(label[0], list[0]);
    calc.outSize[1] = label[1] + font + list[1];
}

}  // namespace

uint32_t TemplatesListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null before the create message and after the destroy message. Requests to the control assert
    // on that, while broadcasts and notifications test for it.
    auto* c = reinterpret_cast<TlControl*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            c = new TlControl;
            *hdr->param = reinterpret_cast<uintptr_t>(c);
            // The pointer is stored before the children are created, so whatever they send during
            // creation already finds the control.
            TlCreate(hdr->frameId, c);
            break;
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1); c && n) {
                TlNotifyFromList(c, *n);
                return 0;
            }
            break;
        case TEMPLATES_LIST_MSG_GET_PATH:
            ASSERT_TEXT(c, "ptr");
            // The caller's buffer must hold TEMPLATES_LIST_PATH_CHARS characters.
            if (auto* out = reinterpret_cast<char16_t*>(p1))
                StrCopy(out, c->path, TEMPLATES_LIST_PATH_CHARS);
            return 0;
        case TEMPLATES_LIST_MSG_GET_SELECTION:
            ASSERT_TEXT(c, "ptr");
            if (auto* out = reinterpret_cast<TemplatesListSelection*>(p1))
                TlGetSelection(*c, out);
            return 0;
        case TEMPLATES_LIST_MSG_OPEN_SELECTED: {
            ASSERT_TEXT(c, "ptr");
            uint32_t code = 0;
            const FrameId list = TlList(*c);
            // Acts on folders only; a selected template or an empty selection is left alone.
            if (list && CtlFrameListGetSelection(list, &code) && !TemplatesListCodeIsTemplate(code))
                if (const FrameId entry = CtlFrameListGetItemFrameId(list, code))
                    TlOpen(c, entry);
            return 0;
        }
        case TEMPLATES_LIST_MSG_RELOAD:
            ASSERT_TEXT(c, "ptr");
            if (c->kind < ACCOUNT_TEMPLATE_TYPES)
                TlLoad(c);
            return 0;
        case TEMPLATES_LIST_MSG_SELECT:
            ASSERT_TEXT(c, "ptr");
            if (const auto* selection = reinterpret_cast<const TemplatesListSelection*>(p1))
                TlSelect(*c, *selection);
            return 0;
        case TEMPLATES_LIST_MSG_SET_TARGET:
            ASSERT_TEXT(c, "ptr");
            TlSetTarget(c, uint32_t(p1));
            return 0;
        case TEMPLATES_LIST_MSG_SET_KIND:
            ASSERT_TEXT(c, "ptr");
            TlSetKind(c, uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_ADDED:
            if (c)
                TlOnAdded(*c, uint32_t(p1));
            return 0;
        case FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_REMOVED:
            // A removed template of another kind or folder has no row here, so the row is looked
            // up before it is removed.
            if (const FrameId list = c ? TlList(*c) : 0)
                if (CtlFrameListGetItemFrameId(list, TemplatesListCode(uint32_t(p1), true)))
                    CtlFrameListRemoveItem(list, TemplatesListCode(uint32_t(p1), true));
            return 0;
        case FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_LOADED:
            // Another window's reload drops this list's entries too: list again.
            if (c && !c->loading && uint32_t(p1) == c->kind && AccountCliTemplateIsReady(c->kind)) {
                // The panel fades out and destroys itself at the end, so it may still exist while
                // the rows are listed below it.
                if (const FrameId wait = FrameGetChild(c->frameId, TEMPLATES_LIST_CHILD_WAIT))
                    FrameFadeOpacity(wait, 1, 0, 0.25f, FRAME_FADE_DESTROY);
                TlRebuild(*c, true);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                TlLayout(hdr->frameId, *layout);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1))
                TlCalcSize(hdr->frameId, *calc);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The tooltip and the wait panel

uint32_t TemplatesTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "createParam");
            // p1 points to a slot that in turn holds the pointer to the record, so it is
            // dereferenced twice.
            const auto& create = *reinterpret_cast<const TemplatesTipCreate*>(
                *reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(create.templateId, "createParam.templateId");
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            if (const FrameId summary = FrameCreate(hdr->frameId, TEMPLATES_TIP_SUMMARY_STYLES, 0,
                                                    TemplatesSummaryProc, 0, nullptr)) {
                // The target goes first, so the summary already knows it when the template
                // arrives.
                FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, create.targetAgentId, 0);
                FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, create.templateId, 0);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // The tip takes its size from the summary, child 0; without that child the size is
                // left untouched.
                if (const FrameId summary = FrameGetChild(hdr->frameId, 0)) {
                    const float available[2] = {calc->availableWidth, calc->availableHeight};
                    FrameCalcSize(summary, available, calc->outSize);
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t TemplatesWaitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The initial values are one past the valid ones, so a panel created without a
            // parameter stops at the assertions below.
            auto* wait = new TemplatesWaitCreate{ACCOUNT_TEMPLATE_TYPES, TEMPLATES_WAIT_TYPES};
            if (p1 && *reinterpret_cast<const uintptr_t*>(p1))
                *wait = *reinterpret_cast<const TemplatesWaitCreate*>(
                    *reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(wait->kind < ACCOUNT_TEMPLATE_TYPES,
                        "m_templateType < ACCOUNT_TEMPLATE_TYPES");
            ASSERT_TEXT(wait->waitType < TEMPLATES_WAIT_TYPES, "m_waitType < TEMPLATES_WAIT_TYPES");
            *hdr->param = reinterpret_cast<uintptr_t>(wait);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The copy belongs to the frame and goes with it; deleting null does nothing.
            delete reinterpret_cast<TemplatesWaitCreate*>(*hdr->param);
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
