// The template list: the browser control shared by the template windows. It
// shows the local template folder of one kind one folder at a time (".." to
// go up, the sub-folders, the templates in it), greys the templates that do
// not fit the target agent, shows a template's summary as its tooltip
// (TemplatesTip) and follows the template store's broadcasts, so templates
// saved, renamed or deleted anywhere appear and vanish at once. While the
// store is loading a wait panel (TemplatesWait) covers it. Beside the
// frames, its rules as plain functions: item codes, entry order, folder walk.
//
// Children of the control: 0 the list (a scrolling view whose page is a
// selecting frame list of entries), 1 the folder label, 2 the wait panel
// while it exists. Users create it with FrameCreate, then send
// TEMPLATES_LIST_MSG_SET_KIND and TEMPLATES_LIST_MSG_SET_TARGET.
//
// Invariants:
// - Only names the store listed are shown or opened, and only those that
//   lie directly in the current folder (TemplatesListIsDirectlyIn): a
//   template added elsewhere is not listed until the user goes there.
// - A template file that cannot be read is shown as not applicable; an id
//   the store forgot (another window reloaded it) is skipped, never asked.
// - A reload selects the entry of the same name again, whatever id the
//   store gave it this time.
// - A folder path begins and ends with a backslash ("\" is the root) and is
//   made only from folder names the template store listed: the browser never
//   builds a path from anything the user typed, and a path that would not
//   fit is refused (logged) rather than cut.
// - The store names its folders and templates relative to the kind's folder
//   without a leading backslash ("sub\Build 9").
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr unsigned TEMPLATES_LIST_PATH_CHARS = 260;

enum ETemplatesListMsg : uint32_t {
    TEMPLATES_LIST_MSG_GET_PATH = FRAME_MSG_EX,  // p1 char16_t[TEMPLATES_LIST_PATH_CHARS]
    TEMPLATES_LIST_MSG_GET_SELECTION,            // p1 TemplatesListSelection*
    TEMPLATES_LIST_MSG_OPEN_SELECTED,            // a selected folder is opened
    TEMPLATES_LIST_MSG_RELOAD,                   // the kind read again from disk
    TEMPLATES_LIST_MSG_SELECT,                   // p1 const TemplatesListSelection*
    TEMPLATES_LIST_MSG_SET_TARGET,               // p1 agent id (0: none)
    TEMPLATES_LIST_MSG_SET_KIND,                 // p1 template kind, or ACCOUNT_TEMPLATE_TYPES
};
// Notifications to the control's parent.
enum ETemplatesListNotify : uint32_t {
    TEMPLATES_LIST_NOTIFY_DESELECTED = FRAME_NOTIFY_EX,  // p1 template id; 0 after a folder opened
    TEMPLATES_LIST_NOTIFY_ACTIVATED,  // p1 item code of a double-clicked template
    TEMPLATES_LIST_NOTIFY_SELECTED,   // p1 const TemplatesListSelection*
};
// A selection: a template {id, 1}, a folder {id, 0}, ".." {0, 0}, none {0, 1}.
struct TemplatesListSelection {
    uint32_t id;
    uint32_t isTemplate;
};

enum ETemplatesListChild : uint32_t {
    TEMPLATES_LIST_CHILD_LIST = 0,
    TEMPLATES_LIST_CHILD_FOLDER = 1,
    TEMPLATES_LIST_CHILD_WAIT = 2,
};

// Messages of an entry.
enum ETemplatesListEntryMsg : uint32_t {
    TEMPLATES_ENTRY_MSG_DESELECT = FRAME_MSG_EX,  // the frame list's
    TEMPLATES_ENTRY_MSG_SELECT,
    TEMPLATES_ENTRY_MSG_IS_DIRECTORY,  // p2 uint32_t*
    TEMPLATES_ENTRY_MSG_GET_TEXT,      // p2 TArray<char16_t>*: the text appended
    TEMPLATES_ENTRY_MSG_GET_VALUE,     // p2 uint32_t*: a folder's id, a template's error state
    TEMPLATES_ENTRY_MSG_SET_TARGET,    // p1 agent id (templates)
};
constexpr uint32_t TEMPLATES_ENTRY_NOTIFY_ACTIVATE = 9;        // a double click, p1 1
constexpr uint32_t TEMPLATES_ENTRY_NOTIFY_ERROR_CHANGED = 10;  // the list sorts the entry again

// Entry look: name colours (ARGB), icon images of the art (four 16 x 16
// images in 64 x 16: folder, parent folder, template, unused; our own art).
constexpr uint32_t TEMPLATES_ENTRY_COLOR = 0xfff0f0f0;
constexpr uint32_t TEMPLATES_ENTRY_COLOR_SELECTED = 0xffffeab8;
constexpr uint32_t TEMPLATES_ENTRY_COLOR_ERROR = 0xffa0a0a0;
constexpr uint32_t TEMPLATES_ENTRY_COLOR_ERROR_SELECTED = 0xffb4b4b4;
constexpr uint32_t TEMPLATES_LIST_ART_ICONS = 391406;
constexpr uint32_t TEMPLATES_ICON_FOLDER = 0;
constexpr uint32_t TEMPLATES_ICON_PARENT = 1;
constexpr uint32_t TEMPLATES_ICON_TEMPLATE = 2;
constexpr float TEMPLATES_ENTRY_TEXT_LEFT = 20;
constexpr float TEMPLATES_TIP_WIDE_ENTRY = 250;
constexpr uint32_t TEMPLATES_TIP_SUMMARY_STYLES = 0x2280;

// The tooltip of a template entry and the wait panel.
struct TemplatesTipCreate {
    uint32_t templateId;  // not 0
    uint32_t targetAgentId;
};
constexpr uint32_t TEMPLATES_WAIT_TYPES = 1;
struct TemplatesWaitCreate {
    uint32_t kind;  // below ACCOUNT_TEMPLATE_TYPES
    uint32_t waitType;
};

uint32_t TemplatesListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Entries; create parameter: the directory id (0: "..") or the template id.
uint32_t TemplatesListDirEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t TemplatesListTemplateEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a TemplatesTipCreate record (copied by the tip system).
uint32_t TemplatesTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a TemplatesWaitCreate record.
uint32_t TemplatesWaitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Item codes: a folder 2 x id, a template 2 x id + 1, ".." 0.
constexpr uint32_t TemplatesListCode(uint32_t id, bool isTemplate) {
    return 2 * id + (isTemplate ? 1 : 0);
}
constexpr uint32_t TemplatesListCodeId(uint32_t code) {
    return code >> 1;
}
constexpr bool TemplatesListCodeIsTemplate(uint32_t code) {
    return code & 1;
}

// What the order of two entries depends on. text: the entry's GetText.
struct TemplatesListSortKey {
    bool isTemplate;
    bool isParent;       // the ".." entry
    bool errorDetected;  // a template that does not fit the target
    const char16_t* text;
};
// True when a sorts after b: folders first, ".." first among them, fitting
// templates before the others, then the natural order of the texts.
bool TemplatesListSortsAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b);

// The store's filter for the folder path (the path without its leading
// backslash).
const char16_t* TemplatesListStoreFilter(const char16_t* folderPath);
// True when a store name (of a template or a folder) lies directly in the
// folder: it begins with the folder and has no further backslash.
bool TemplatesListIsDirectlyIn(const char16_t* folderPath, const char16_t* storeName);
// Opens a folder of the store (dirName, its store name) or, with null, the
// parent folder. False, with the path unchanged, at the root for the parent
// and for a folder whose path would not fit (logged).
bool TemplatesListOpenDir(char16_t folderPath[TEMPLATES_LIST_PATH_CHARS], const char16_t* dirName);
