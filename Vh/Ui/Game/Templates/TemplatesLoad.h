// The template load dialog's children, texts and request (its procedure,
// TemplatesLoadProc, is declared with the other template windows in
// Templates.h). The dialog lists the stored templates of one kind and
// applies the chosen one to one agent: the controlled character or a hero.
#pragma once

#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The game view's request and the dialog's create parameter.
struct TemplatesLoadRequest {
    uint32_t kind;  // ACCOUNT_TEMPLATE_TYPE_*
    uint32_t targetAgentId;
};

enum ETemplatesLoadChild : uint32_t {
    TEMPLATES_LOAD_CHILD_CLOSE = 0,
    TEMPLATES_LOAD_CHILD_LOAD = 1,
    TEMPLATES_LOAD_CHILD_OPEN = 2,  // shown instead of Load while a folder is selected
    TEMPLATES_LOAD_CHILD_REFRESH = 3,
    TEMPLATES_LOAD_CHILD_LIST = 4,
    TEMPLATES_LOAD_CHILD_SUMMARY = 5,
    TEMPLATES_LOAD_CHILD_NOTICE = 6,  // once the target is gone
};

constexpr uint32_t TEMPLATES_LOAD_TEXT_CLOSE = 24;
constexpr uint32_t TEMPLATES_LOAD_TEXT_LOAD = 50491;
constexpr uint32_t TEMPLATES_LOAD_TEXT_OPEN = 59775;
constexpr uint32_t TEMPLATES_LOAD_TEXT_OPEN_PARENT = 27;
constexpr uint32_t TEMPLATES_LOAD_TEXT_REFRESH = 59046;
constexpr uint32_t TEMPLATES_LOAD_TEXT_GONE = 54099;  // the target's coded name
// The chat lines of a load: applied, unreadable data, a file error, other.
// Parameters: the target's name, the kind's name (coded), the template's name.
constexpr uint32_t TEMPLATES_LOAD_TEXT_DONE = 50524;
constexpr uint32_t TEMPLATES_LOAD_TEXT_ERROR_DATA = 54096;
constexpr uint32_t TEMPLATES_LOAD_TEXT_ERROR_FILE = 54097;
constexpr uint32_t TEMPLATES_LOAD_TEXT_ERROR_OTHER = 54098;

// The Open button's caption (TEMPLATES_LOAD_TEXT_OPEN or _OPEN_PARENT);
// p2 uint32_t*.
constexpr uint32_t TEMPLATES_LOAD_MSG_GET_OPEN_TEXT = 0x7ffffff0;

constexpr uint32_t TEMPLATES_LOAD_NOTICE_STYLES = 0x24080;
constexpr uint32_t TEMPLATES_LOAD_NOTICE_COLOR = 0xfffc423b;
constexpr uint32_t TEMPLATES_LOAD_SUMMARY_STYLES = 0x1100;
constexpr float TEMPLATES_LOAD_LIST_HEIGHT = 120;

// FrameMarginsPlace for the template dialogs: margins that a small dialog
// has used up (or crossed) are first collapsed to an empty rectangle, so a
// child gets no room rather than an inverted one.
void TemplatesDialogPlace(FrameId child, uint32_t marginsFlags, float margins[4],
                          FrameMarginsParams* params);

// A child's size for the template dialogs' layouts: measured within the
// width and TEMPLATES_DIALOG_MEASURE_LIMIT units of height, each side held
// to [0, what was offered], so that a control's answer for an unlimited
// side never reaches a position or the default size. A hidden or missing
// child measures 0 x 0.
constexpr float TEMPLATES_DIALOG_MEASURE_LIMIT = 4096;
void TemplatesDialogMeasure(FrameId child, float width, float size[2]);
// The height of TemplatesDialogMeasure alone.
float TemplatesDialogHeight(FrameId child, float width);

// The chat text of a load's outcome for a store error
// (ACCOUNT_TEMPLATE_ERROR_*; ACCOUNT_TEMPLATE_ERROR_NONE: applied).
uint32_t TemplatesLoadResultTextId(uint32_t storeError);
