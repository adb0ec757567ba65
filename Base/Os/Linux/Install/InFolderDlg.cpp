// The installation folder chooser's window. See Base/Os/InFolderDlg.h.
#include "Base/Os/InFolderDlg.h"

#include "Base/Os/Install.h"
#include "Base/Os/Linux/Install/InstallInternal.h"
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lets the player choose an installation folder in a small dialog with a location box and a folder
// tree. InFolderChoose builds the dialog, pumps messages until it is done and copies the result
// out only after an accepted choice. A selection change in the tree is latched in a flag; the
// dialog's input handler takes that flag after a message and rewrites the location box with a
// proposed folder. Accepting reads the location box, not the tree, so typed text wins. Paths are
// program paths inside and system paths in UTF-8 in the box.
constexpr int32_t s_fontSizes[] = {-12};
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t FRAME = 0xFF808080;
constexpr uint32_t FOCUS_FRAME = 0xFF3060C0;
constexpr uint32_t SELECTED = 0xFF3875D7;
constexpr uint32_t SELECTED_UNFOCUSED = 0xFFD4D0C8;
constexpr int32_t BOX = 9;  // the expand box, design pixels
// One UTF-16 unit needs at most three UTF-8 bytes: a surrogate pair takes four bytes, but for two
// units.
constexpr unsigned UTF8_PATH_BYTES = MAX_PATH * 3;

// Empty means not set; the dialog's constructor then starts the tree at the system root "/".
char16_t s_treeTop[MAX_PATH];
InFolderShownProc s_shownProc;

// The location box: one line showing its end when the text is wider than
// the box, a caret after the text while focused; Enter belongs to the
// dialog ("OK").
class CLocationEdit : public CDlgEdit {
public:
    CLocationEdit(uint32_t id, const OsRect& rect)
        : CDlgEdit(id, rect, "", UTF8_PATH_BYTES - 1, false) {}
    bool OnKey(uint32_t key) override {
        switch (key) {
            case OS_KEY_ENTER:
            case OS_KEY_PAD_ENTER:
                return false;
            case OS_KEY_UP:
            case OS_KEY_DOWN:
            case OS_KEY_PAGE_UP:
            case OS_KEY_PAGE_DOWN:
                return true;  // one line: nothing to scroll
            default:
                return CDlgEdit::OnKey(key);
        }
    }
    void Draw(const DlgCanvas& canvas) override {
        CanvasFill(canvas, WHITE, m_rect);
        CanvasFrame(canvas, m_flags & DLG_CTL_FOCUS ? FOCUS_FRAME : FRAME, m_rect, 1);
        if (!canvas.window || !canvas.fontCount)
            return;
        uint32_t font = canvas.fonts[0];
        // The 8 matches the 4 pixels left free on either side of the text rectangle below: a box
        // from 9 to 375 leaves 358 for the text.
        int32_t room = m_rect.right - m_rect.left - 8;
        const char* text = GetText();
        // Drop whole characters from the front until the rest fits.
        while (*text && int32_t(canvas.window->MeasureText(font, text)) > room) {
            ++text;
            // UTF-8 continuation bytes have the form 10xxxxxx. For the two bytes C3 A9 the step
            // above passes C3 and this loop passes A9, so the text never starts in the middle of a
            // character. The terminating zero fails the test and ends the loop.
            while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80)
                ++text;
        }
        OsRect line = {m_rect.left + 4, m_rect.top, m_rect.right - 4, m_rect.bottom};
        canvas.window->DrawText(font, DLG_BLACK, line, OS_TEXT_VCENTRE, text, nullptr);
        if (m_flags & DLG_CTL_FOCUS) {
            int32_t x = line.left + int32_t(canvas.window->MeasureText(font, text)) + 1;
            // With the box at 9 to 375 and the full 358 pixels of text, the caret lands at 13 +
            // 358 + 1 = 372, just below the limit of 373, so it still shows.
            if (x < m_rect.right - 2)
                CanvasFill(canvas, DLG_BLACK, OsRect{x, m_rect.top + 4, x + 1, m_rect.bottom - 4});
        }
    }
};

void ToUtf8(const char16_t* text, char* out) {
    StrToUtf8(out, text, UTF8_PATH_BYTES);
}

// The location box shows system paths ('/'); a program path that has none
// shows as it is.
void ToShown(const char16_t* path, char* out) {
    if (!OsPathToNative(path, out, UTF8_PATH_BYTES))
        ToUtf8(path, out);
}

// What the player typed as a program path: a leading "~" is the home
// folder. False with the last error set when it names no possible path.
bool FromShown(const char* text, char16_t* out, unsigned chars) {
    char native[NATIVE_PATH_BYTES];
    const char* home = getenv("HOME");
    // Only "~" alone or "~/..." is expanded. "~name" goes on as typed, and so does everything when
    // HOME is unset or not absolute. With HOME "/home/u", "~/games" becomes "/home/u/games".
    if (text[0] == '~' && (text[1] == '/' || !text[1]) && home && home[0] == '/') {
        // snprintf returns the length the whole text would need, so a result at or above the
        // buffer size means the path was cut. It is refused, as a shortened path would name
        // another folder.
        if (std::snprintf(native, sizeof(native), "%s%s", home, text + 1) >= int(sizeof(native)))
            return OsFail(OS_ERROR_FILENAME_EXCED_RANGE);
        text = native;
    }
    return OsPathFromNative(out, text, chars);
}

}  // namespace

// ---------------------------------------------------------------------------
// The tree

CInFolderTreeCtl::CInFolderTreeCtl(uint32_t id, const OsRect& rect, InFolderTree* tree)
    : CDlgCtl(DLG_CTL_TABSTOP, id, rect), m_tree(tree) {
    // SetOpen ends in Rebuild, so opening the top here also fills m_rows before the first key or
    // draw.
    InFolderNode* top = InFolderTreeTop(tree);
    m_selected = top;
    SetOpen(top, true);
}

// Counts the ancestors: 0 for the top, 1 for its children. Draw and OnPress both multiply it by
// the indent, so the drawn box and its hit area agree.
int32_t CInFolderTreeCtl::Depth(const InFolderNode* node) {
    int32_t depth = 0;
    for (const InFolderNode* p = node->parent; p; p = p->parent)
        ++depth;
    return depth;
}

// Adds a node and then its open descendants, depth first, which is the order on screen. A closed
// node hides its whole subtree, whatever the open flags below it say.
void CInFolderTreeCtl::AddRows(InFolderNode* node) {
    m_rows.Add(node);
    if (node->open)
        for (InFolderNode* child : node->children)
            AddRows(child);
}

void CInFolderTreeCtl::Rebuild() {
    m_rows.SetCount(0);
    AddRows(InFolderTreeTop(m_tree));
    // The list may have become shorter, so the scroll position is pulled back until the last page
    // is full: 12 rows with 10 visible allow a first row of at most 2.
    unsigned visible = GetVisibleRows();
    unsigned last = m_rows.Count() > visible ? m_rows.Count() - visible : 0;
    if (m_first > last)
        m_first = last;
}

// Takes off 2 pixels of border at the top and the bottom. The result is at least 1, so a very low
// control still pages and scrolls by a row.
unsigned CInFolderTreeCtl::GetVisibleRows() const {
    int32_t rows = (m_height - 4) / INFOLDER_ROW_HEIGHT;
    return rows > 1 ? unsigned(rows) : 1;
}

// Gives -1 for a node that has no row, such as null or one inside a closed folder.
int CInFolderTreeCtl::RowOf(const InFolderNode* node) const {
    for (unsigned i = 0; i < m_rows.Count(); ++i)
        if (m_rows[i] == node)
            return int(i);
    return -1;
}

void CInFolderTreeCtl::SetOpen(InFolderNode* node, bool open) {
    if (open) {
        // The expansion comes before hasChildren is read, so the open flag follows the value that
        // stands after the folder was expanded.
        InFolderTreeExpand(m_tree, node);
        node->open = node->hasChildren;
    } else {
        node->open = false;
        // A selection inside the closed folder moves onto it.
        for (const InFolderNode* p = m_selected ? m_selected->parent : nullptr; p; p = p->parent) {
            if (p == node) {
                m_selected = node;
                m_changed = true;
                break;
            }
        }
    }
    Rebuild();
}

// Selects without setting m_changed, which is left to SelectRow. It scrolls just far enough: with
// 10 visible rows from row 0, selecting row 12 makes the first row 12 - 10 + 1 = 3.
void CInFolderTreeCtl::Select(InFolderNode* node) {
    m_selected = node;
    int row = RowOf(node);
    if (row < 0)
        return;
    unsigned visible = GetVisibleRows();
    if (unsigned(row) < m_first)
        m_first = unsigned(row);
    else if (unsigned(row) >= m_first + visible)
        m_first = unsigned(row) - visible + 1;
}

// Clamps the row, so callers may pass one outside the list: Up on the first row passes -1 and
// stays at 0. The empty list is ruled out first because the upper clamp would give -1 there.
void CInFolderTreeCtl::SelectRow(int row) {
    if (!m_rows.Count())
        return;
    if (row < 0)
        row = 0;
    if (row >= int(m_rows.Count()))
        row = int(m_rows.Count()) - 1;
    // Compared before Select overwrites m_selected; selecting the same row again is no change and
    // keeps text typed in the location box.
    if (m_rows[unsigned(row)] != m_selected)
        m_changed = true;
    Select(m_rows[unsigned(row)]);
}

// Reads and clears the flag in one go, so a change is reported once.
bool CInFolderTreeCtl::TakeChanged() {
    bool changed = m_changed;
    m_changed = false;
    return changed;
}

bool CInFolderTreeCtl::OnKey(uint32_t key) {
    int row = RowOf(m_selected);
    int page = int(GetVisibleRows());
    switch (key) {
        case OS_KEY_UP:
            SelectRow(row - 1);
            return true;
        case OS_KEY_DOWN:
            SelectRow(row + 1);
            return true;
        case OS_KEY_PAGE_UP:
            SelectRow(row - page);
            return true;
        case OS_KEY_PAGE_DOWN:
            SelectRow(row + page);
            return true;
        case OS_KEY_HOME:
            SelectRow(0);
            return true;
        case OS_KEY_END:
            SelectRow(int(m_rows.Count()) - 1);
            return true;
        case OS_KEY_RIGHT:
            if (!m_selected)
                return true;
            // The first press opens a closed folder and the next steps to its first child, which
            // is the row right after it in the depth-first list.
            if (!m_selected->open && m_selected->hasChildren)
                SetOpen(m_selected, true);
            else if (m_selected->open && m_selected->children.Count())
                SelectRow(row + 1);
            return true;
        case OS_KEY_LEFT:
            if (!m_selected)
                return true;
            // The reverse of the right key: close an open folder first, then go up to the parent.
            // On the closed top nothing happens, but the key still counts as used.
            if (m_selected->open)
                SetOpen(m_selected, false);
            else if (m_selected->parent)
                SelectRow(RowOf(m_selected->parent));
            return true;
        default:
            return false;
    }
}

// Scrolls three rows without touching the selection. The positions are unsigned, so they are
// compared before the subtraction: from row 2 the view goes to 0 instead of wrapping.
bool CInFolderTreeCtl::OnWheel(int32_t delta) {
    unsigned visible = GetVisibleRows();
    unsigned last = m_rows.Count() > visible ? m_rows.Count() - visible : 0;
    if (delta > 0)
        m_first = m_first > 3 ? m_first - 3 : 0;
    else if (delta < 0)
        m_first = m_first + 3 < last ? m_first + 3 : last;
    return true;
}

void CInFolderTreeCtl::OnPress(int32_t x, int32_t y, bool twice) {
    int32_t offset = y - m_rect.top - 2;
    // Has to come before the division, which rounds toward zero and would turn a press just above
    // the rows into row 0.
    if (offset < 0)
        return;
    unsigned row = m_first + unsigned(offset / INFOLDER_ROW_HEIGHT);
    // The second test refuses the strip below the last whole row, where Draw shows nothing.
    if (row >= m_rows.Count() || row >= m_first + GetVisibleRows())
        return;
    InFolderNode* node = m_rows[row];
    int32_t boxLeft = m_rect.left + 4 + Depth(node) * INFOLDER_INDENT;
    // The hit area is 2 pixels wider than the box on both sides, 13 for a box of 9. A press here
    // opens or closes the folder without selecting it.
    if (node->hasChildren && x >= boxLeft - 2 && x < boxLeft + BOX + 2) {
        SetOpen(node, !node->open);
        return;
    }
    SelectRow(int(row));
    // Uses the node, not the row: SetOpen rebuilds m_rows, after which a row number may stand for
    // another folder.
    if (twice && node->hasChildren)
        SetOpen(node, !node->open);
}

void CInFolderTreeCtl::Draw(const DlgCanvas& canvas) {
    bool focused = (m_flags & DLG_CTL_FOCUS) != 0;
    CanvasFill(canvas, WHITE, m_rect);
    CanvasFrame(canvas, focused ? FOCUS_FRAME : FRAME, m_rect, 1);
    unsigned visible = GetVisibleRows();
    for (unsigned i = m_first; i < m_rows.Count() && i < m_first + visible; ++i) {
        const InFolderNode* node = m_rows[i];
        int32_t top = m_rect.top + 2 + int32_t(i - m_first) * INFOLDER_ROW_HEIGHT;
        int32_t boxLeft = m_rect.left + 4 + Depth(node) * INFOLDER_INDENT;
        // A node nested so deep that its box would start past the right edge is left out, but it
        // keeps its empty row, so the rows below still match OnPress.
        if (boxLeft >= m_rect.right - 2)
            continue;
        if (node->hasChildren) {
            int32_t boxTop = top + (INFOLDER_ROW_HEIGHT - BOX) / 2;
            OsRect box = {boxLeft, boxTop, boxLeft + BOX, boxTop + BOX};
            CanvasFrame(canvas, FRAME, box, 1);
            // With a box of 9 the bar lies 4 pixels down and is 5 wide, a minus sign. A closed
            // folder gets the upright bar as well, making a plus.
            int32_t mid = boxTop + BOX / 2;
            CanvasFill(canvas, DLG_BLACK, OsRect{boxLeft + 2, mid, boxLeft + BOX - 2, mid + 1});
            if (!node->open)
                CanvasFill(
                    canvas, DLG_BLACK,
                    OsRect{boxLeft + BOX / 2, boxTop + 2, boxLeft + BOX / 2 + 1, boxTop + BOX - 2});
        }
        char name[UTF8_PATH_BYTES];
        if (node->parent)
            ToUtf8(node->name, name);
        else
            ToShown(node->path, name);  // the top shows its whole path
        OsRect text = {boxLeft + BOX + 5, top, m_rect.right - 2, top + INFOLDER_ROW_HEIGHT};
        uint32_t colour = DLG_BLACK;
        if (node == m_selected) {
            int32_t width = canvas.window && canvas.fontCount
                                ? int32_t(canvas.window->MeasureText(canvas.fonts[0], name))
                                : 0;
            // The mark follows the width of the name, with 2 pixels more at either side, and is
            // cut at the control's border below.
            OsRect mark = {text.left - 2, top + 1, text.left + width + 2,
                           top + INFOLDER_ROW_HEIGHT - 1};
            if (mark.right > m_rect.right - 2)
                mark.right = m_rect.right - 2;
            CanvasFill(canvas, focused ? SELECTED : SELECTED_UNFOCUSED, mark);
            if (focused)
                colour = WHITE;
        }
        CanvasDrawText(canvas, colour, text, DLG_TEXT_VCENTRE, name);
    }
}

// ---------------------------------------------------------------------------
// The dialog

CInFolderDlg::CInFolderDlg(const char16_t* start, unsigned chars)
    : CDlgWindow("", INFOLDER_WIDTH, INFOLDER_HEIGHT, true, s_fontSizes, 1), m_chars(chars) {
    StrCopy(m_start, start ? start : u"", MAX_PATH);
    m_chosen[0] = 0;
    char16_t top[MAX_PATH];
    if (s_treeTop[0])
        StrCopy(top, s_treeTop, MAX_PATH);
    else
        OsPathFromNative(top, "/", MAX_PATH);
    m_tree = InFolderTreeCreate(top);
    // The control keeps a pointer to m_tree and opens its top at once, so the tree has to exist
    // before this.
    m_treeCtl = new CInFolderTreeCtl(INFOLDER_ID_TREE, OsRect{9, 76, 375, 282}, m_tree);
    CDlgCtl* controls[] = {
        new CDlgText(INFOLDER_ID_LOCATION_LABEL, OsRect{9, 10, 375, 26}, ":", DLG_BLACK, 0),
        new CLocationEdit(INFOLDER_ID_LOCATION, OsRect{9, 28, 375, 51}),
        new CDlgText(INFOLDER_ID_FOLDERS_LABEL, OsRect{9, 58, 375, 74}, "", DLG_BLACK, 0),
        m_treeCtl,
        new CDlgButton(INFOLDER_ID_OK, OsRect{385, 6, 460, 29}, "", OS_DLG_FACE_COLOUR, DLG_BLACK,
                       DLG_CTL_DEFAULT),
        new CDlgButton(INFOLDER_ID_CANCEL, OsRect{385, 36, 460, 59}, "", OS_DLG_FACE_COLOUR,
                       DLG_BLACK, 0),
        nullptr,
    };
    AddControls(controls);
    // Paired by position with the string indexes below; id 0 stands for the window title in
    // InstallSetDlgTexts.
    static const uint32_t ids[] = {0, INFOLDER_ID_OK, INFOLDER_ID_CANCEL,
                                   INFOLDER_ID_LOCATION_LABEL, INFOLDER_ID_FOLDERS_LABEL};
    static const unsigned strings[] = {INSTALL_STR_CHOOSER_TITLE, INSTALL_STR_OK,
                                       INSTALL_STR_CANCEL, INSTALL_STR_LOCATION,
                                       INSTALL_STR_FOLDERS};
    InstallSetDlgTexts(this, 5, ids, strings);
    char location[UTF8_PATH_BYTES];
    ToShown(m_start, location);
    SetControlText(INFOLDER_ID_LOCATION, location);

    // Open the tree down to the starting folder's deepest listed ancestor.
    char16_t full[MAX_PATH];
    if (m_start[0] && PathFromString(full, m_start, MAX_PATH)) {
        InFolderNode* node = InFolderTreeTop(m_tree);
        // Goes down one level a pass. SetOpen comes first because it expands the node whose
        // children are then searched; the loop ends at the first node without a matching child.
        for (bool descended = true; descended;) {
            descended = false;
            m_treeCtl->SetOpen(node, true);
            for (InFolderNode* child : node->children) {
                unsigned len = StrLen(child->path);
                // The child's path must end at a whole name in the wanted path: "/opt" matches
                // "/opt/games" but not "/optional".
                if (!StrCmp(child->path, full, len) && (!full[len] || PathIsSlash(full[len]))) {
                    node = child;
                    descended = true;
                    break;
                }
            }
        }
        m_treeCtl->Select(node);
    }
    // Drops a change latched during the set-up, so the first input does not replace the starting
    // folder with a proposal.
    m_treeCtl->TakeChanged();
}

CInFolderDlg::~CInFolderDlg() {
    RemoveControls();  // the tree control points into the tree
    InFolderTreeFree(m_tree);
}

void CInFolderDlg::OnInput(const OsMsg& msg) {
    // m_busy is set while Accept runs, so input that arrives during its checks or an error message
    // cannot start a second Accept.
    if (m_busy || m_done)
        return;
    if (msg.kind == OS_MSG_KEY_DOWN && msg.value == OS_KEY_ESC) {
        OnCommand(INFOLDER_ID_CANCEL);
        return;
    }
    if (msg.kind == OS_MSG_MOUSE_DOWN && msg.value == OS_MOUSE_LEFT &&
        m_treeCtl->Contains(msg.x, msg.y))
        m_treeCtl->OnPress(msg.x, msg.y, (msg.flags & 1) != 0);
    CDlgWindow::OnInput(msg);
    // Asked after the base class has handled the message, so a change that its handling made in
    // the tree is seen at once. Once the dialog is done the location is left as it is.
    if (m_done || !m_treeCtl->TakeChanged())
        return;
    // A selected folder proposes itself joined with the product name.
    char16_t proposal[MAX_PATH];
    InFolderTreePropose(m_treeCtl->GetSelected(), MAX_PATH, proposal);
    char text[UTF8_PATH_BYTES];
    ToShown(proposal, text);
    SetControlText(INFOLDER_ID_LOCATION, text);
}

void CInFolderDlg::Accept() {
    // The choice has to fit both the caller's buffer and m_chosen. The local buffer is sized
    // separately, and the length test counts the terminator: a limit of 100 accepts 99 characters
    // and refuses 100.
    unsigned limit = m_chars < MAX_PATH ? m_chars : MAX_PATH;
    char16_t folder[FULL_PATH_CHARS];
    m_busy = true;
    if (!FromShown(GetLocation(), folder, FULL_PATH_CHARS)) {
        InFolderShowError(OsGetLastError());
    } else if (StrLen(folder) + 1 > limit) {
        InFolderShowError(OS_ERROR_FILENAME_EXCED_RANGE);
    } else if (InFolderCheck(limit, folder)) {
        StrCopy(m_chosen, folder, MAX_PATH);
        m_accepted = true;
        // m_done ends the loop in Run. When a check fails it stays unset, and the dialog remains
        // open with the typed text.
        m_done = true;
        Close();
    }
    m_busy = false;
    MarkDirty();
}

void CInFolderDlg::OnCommand(uint32_t id) {
    switch (id) {
        case INFOLDER_ID_OK:
            Accept();
            break;
        case INFOLDER_ID_CANCEL:
            // Ends the dialog without setting m_accepted, which InFolderChoose tests to tell a
            // choice from a cancel.
            m_done = true;
            Close();
            break;
        default:
            break;
    }
}

void CInFolderDlg::Run() {
    // Also ends when the window is gone or the pump returns false; neither sets m_accepted, so
    // InFolderChoose then reports no choice.
    while (!m_done && HasWindow() && OsWindowPump(true)) {
    }
}

// ---------------------------------------------------------------------------
// Choosing

bool InFolderChoose(unsigned chars, char16_t* folder) {
    // The folder buffer is both input and output: it gives the starting folder and is overwritten
    // only when true is returned.
    ASSERT_TEXT(chars, "chars");
    ASSERT_TEXT(folder, "folder");
    CInFolderDlg dialog(folder, chars);
    if (!dialog.HasWindow()) {
        LogMsg(LOG_ERROR, "The installation folder cannot be chosen without a window");
        return false;
    }
    OsWindowCentre(dialog.GetHandle());
    if (s_shownProc)
        s_shownProc(dialog.GetHandle());
    dialog.Run();
    if (!dialog.IsAccepted())
        return false;
    // Accept has already held the choice to this buffer's size, so nothing is cut here.
    StrCopy(folder, dialog.GetChosen(), chars);
    return true;
}

void InFolderSetTreeTop(const char16_t* top) {
    StrCopy(s_treeTop, top ? top : u"", MAX_PATH);
}

void InFolderSetShownProc(InFolderShownProc proc) {
    s_shownProc = proc;
}
