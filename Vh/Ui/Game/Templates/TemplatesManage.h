// The template manage dialog's pages, children and texts (its procedures,
// TemplatesManageProc and the pages' TemplatesManagePageProc, are declared
// with the other template windows in Templates.h). One tab page per template
// kind, each with the template browser and Delete and Rename; Rename opens a
// small panel inside the page.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The game view's request and the dialog's create parameter.
struct TemplatesManageRequest {
    uint32_t initialKind;  // ACCOUNT_TEMPLATE_TYPE_*, or ACCOUNT_TEMPLATE_TYPES for skills
};

constexpr uint32_t TEMPLATES_MANAGE_CHILD_PAGES = 0;  // page codes: the kinds

enum ETemplatesManagePageChild : uint32_t {
    TEMPLATES_MANAGE_CHILD_CLOSE = 0,
    TEMPLATES_MANAGE_CHILD_DELETE = 1,
    TEMPLATES_MANAGE_CHILD_OPEN = 2,
    TEMPLATES_MANAGE_CHILD_REFRESH = 3,
    TEMPLATES_MANAGE_CHILD_RENAME = 4,
    TEMPLATES_MANAGE_CHILD_LIST = 5,
    TEMPLATES_MANAGE_CHILD_PANEL = 6,  // while renaming
};
enum ETemplatesRenameChild : uint32_t {
    TEMPLATES_RENAME_CHILD_CANCEL = 0,
    TEMPLATES_RENAME_CHILD_RENAME = 1,
    TEMPLATES_RENAME_CHILD_NAME = 2,
    TEMPLATES_RENAME_CHILD_PROMPT = 3,
};
// The panel's questions to its page: p2 char16_t[TEMPLATES_LIST_PATH_CHARS]
// for the folder shown, p2 uint32_t* for the kind.
constexpr uint32_t TEMPLATES_RENAME_NOTIFY_GET_PATH = FRAME_NOTIFY_EX;
constexpr uint32_t TEMPLATES_RENAME_NOTIFY_GET_KIND = FRAME_NOTIFY_EX + 1;

constexpr uint32_t TEMPLATES_MANAGE_TEXT_TAB_SKILL = 54206;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_TAB_EQUIP = 54205;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_CLOSE = 40;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_DELETE = 54202;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_RENAME = 63266;
constexpr uint32_t TEMPLATES_RENAME_TEXT_PROMPT = 63267;
constexpr uint32_t TEMPLATES_RENAME_TEXT_TITLE = 63268;  // the template's name
// Chat lines. Delete: done, a file error, other (the kind's name, the
// template's name). Rename: done (the kind's name, old name, new full name),
// failed (the kind's name, old name).
constexpr uint32_t TEMPLATES_MANAGE_TEXT_DELETED = 54102;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_DELETE_FILE = 54100;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_DELETE_OTHER = 54101;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_RENAMED = 63269;
constexpr uint32_t TEMPLATES_MANAGE_TEXT_RENAME_FAILED = 63270;
constexpr uint32_t TEMPLATES_MANAGE_WIDTH = 370;
constexpr uint32_t TEMPLATES_MANAGE_HEIGHT = 200;

// The rename panel; create parameter: the template id.
uint32_t TemplatesRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The chat text of a delete's outcome for a store error.
uint32_t TemplatesManageDeleteTextId(uint32_t storeError);
