// The installation folder chooser's window, on the self-drawn dialogs: a
// location box, the folder tree and "OK" / "Cancel". Selecting a folder in
// the tree proposes that folder joined with the product name; "OK" checks
// the location (InFolderCheck: made, written to, enough free space) and
// ends the dialog only when it passes, otherwise the player is told why and
// the dialog stays.
//
// Invariants:
// - The tree reads a folder's children only when it is first opened.
// - While a refusal is shown (the installer's message box, which runs its
//   own loop), the dialog takes no input, so "OK" cannot run twice.
// - The chosen folder is set only by a check that passed; cancelling, Esc
//   and the title bar's close button end with nothing chosen.
#pragma once

#include "Base/Os/Dlg.h"
#include "Base/Os/InFolder.h"

#include <cstdint>

// Control and command ids.
constexpr uint32_t INFOLDER_ID_OK = 1;
constexpr uint32_t INFOLDER_ID_CANCEL = 2;
constexpr uint32_t INFOLDER_ID_LOCATION_LABEL = 101;
constexpr uint32_t INFOLDER_ID_FOLDERS_LABEL = 102;
constexpr uint32_t INFOLDER_ID_LOCATION = 103;
constexpr uint32_t INFOLDER_ID_TREE = 104;

constexpr uint32_t INFOLDER_WIDTH = 470;
constexpr uint32_t INFOLDER_HEIGHT = 290;
constexpr int32_t INFOLDER_ROW_HEIGHT = 18;  // tree rows, design pixels
constexpr int32_t INFOLDER_INDENT = 16;      // per tree level

// The folder tree: one row per shown folder, an expand box on folders that
// may have subfolders, one selected row, scrolled with the wheel and keys.
class CInFolderTreeCtl : public CDlgCtl {
public:
    CInFolderTreeCtl(uint32_t id, const OsRect& rect, InFolderTree* tree);
    void Draw(const DlgCanvas& canvas) override;
    bool OnKey(uint32_t key) override;
    bool OnWheel(int32_t delta) override;
    // A left press at a design point inside the control; twice: a double click.
    void OnPress(int32_t x, int32_t y, bool twice);

    // Shows or hides a node's children (reading them the first time).
    void SetOpen(InFolderNode* node, bool open);
    // Selects a node and scrolls it into view.
    void Select(InFolderNode* node);
    InFolderNode* GetSelected() const {
        return m_selected;
    }
    // Whether the player changed the selection since the last call.
    bool TakeChanged();
    unsigned GetRowCount() const {
        return m_rows.Count();
    }
    InFolderNode* GetRow(unsigned index) const {
        return m_rows[index];
    }
    unsigned GetFirstRow() const {
        return m_first;
    }
    unsigned GetVisibleRows() const;

private:
    void Rebuild();
    void AddRows(InFolderNode* node);
    int RowOf(const InFolderNode* node) const;
    void SelectRow(int row);
    static int32_t Depth(const InFolderNode* node);

    InFolderTree* m_tree;
    TArray<InFolderNode*> m_rows;
    InFolderNode* m_selected = nullptr;
    unsigned m_first = 0;
    bool m_changed = false;
};

class CInFolderDlg : public CDlgWindow {
public:
    // start: the folder shown in the location box at first; chars: the
    // size of the caller's buffer (the chosen folder must fit it).
    CInFolderDlg(const char16_t* start, unsigned chars);
    ~CInFolderDlg() override;

    void OnInput(const OsMsg& msg) override;
    void OnCommand(uint32_t id) override;
    // Pumps (blocking) until the dialog ended or its window is gone.
    void Run();

    bool IsDone() const {
        return m_done;
    }
    bool IsAccepted() const {
        return m_accepted;
    }
    // The checked absolute folder after "OK".
    const char16_t* GetChosen() const {
        return m_chosen;
    }
    CInFolderTreeCtl* GetTree() {
        return m_treeCtl;
    }
    const char* GetLocation() {
        return GetControl(INFOLDER_ID_LOCATION)->GetText();
    }

private:
    void Accept();

    InFolderTree* m_tree;
    CInFolderTreeCtl* m_treeCtl;
    char16_t m_start[MAX_PATH];
    char16_t m_chosen[MAX_PATH];
    unsigned m_chars;
    bool m_busy = false;
    bool m_done = false;
    bool m_accepted = false;
};
