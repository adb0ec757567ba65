// The template save dialog's request, children and texts (its procedure,
// TemplatesSaveProc, is declared with the other template windows in
// Templates.h). The dialog stores a build as a template file: the current
// build of an agent (the controlled character or a hero) or a record handed
// over by the template code dialog.
#pragma once

#include "Vh/Account/AccountTemplateCode.h"

#include <cstdint>

// The game view's request and the dialog's create parameter. The record is
// read only when there is no source agent (the key actions send the first
// two words alone).
struct TemplatesSaveRequest {
    uint32_t kind;           // ACCOUNT_TEMPLATE_TYPE_*
    uint32_t sourceAgentId;  // 0: the record follows
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    };
};

enum ETemplatesSaveChild : uint32_t {
    TEMPLATES_SAVE_CHILD_CLOSE = 0,
    TEMPLATES_SAVE_CHILD_OPEN = 1,  // shown instead of Save while a folder is selected
    TEMPLATES_SAVE_CHILD_SAVE = 2,
    TEMPLATES_SAVE_CHILD_REFRESH = 3,
    TEMPLATES_SAVE_CHILD_NAME = 4,  // the name box
    TEMPLATES_SAVE_CHILD_LIST = 5,
    TEMPLATES_SAVE_CHILD_SUMMARY = 6,
    TEMPLATES_SAVE_CHILD_NOTICE = 7,  // the source hero left before its equipment arrived
    TEMPLATES_SAVE_CHILD_LABEL = 8,
};

constexpr uint32_t TEMPLATES_SAVE_NAME_CHARS = 260;
constexpr uint32_t TEMPLATES_SAVE_TEXT_SAVE = 50492;
constexpr uint32_t TEMPLATES_SAVE_TEXT_LABEL = 50801;
constexpr uint32_t TEMPLATES_SAVE_TEXT_GONE = 55528;  // the source's coded name
// The summary's title while the box is empty: the source's build by kind.
constexpr uint32_t TEMPLATES_SAVE_TEXT_TITLE_SKILL = 58904;
constexpr uint32_t TEMPLATES_SAVE_TEXT_TITLE_EQUIP = 58903;
// The chat lines of a save: saved, a file error, anything else. Parameters:
// the kind's name (coded) and the full name (literal).
constexpr uint32_t TEMPLATES_SAVE_TEXT_DONE = 50529;
constexpr uint32_t TEMPLATES_SAVE_TEXT_ERROR_FILE = 54103;
constexpr uint32_t TEMPLATES_SAVE_TEXT_ERROR_OTHER = 54104;
constexpr uint32_t TEMPLATES_SAVE_LABEL_COLOR = 0xffffeab8;

// The chat text of a save's outcome for a store error.
uint32_t TemplatesSaveResultTextId(uint32_t storeError);
// Copies an inventory's equipment record from the server (ITEM_EQUIP_SPEC_WORDS
// words: count, then entries of {slot, PvP item, unlock count, three
// unlocks, colour}) into a template record, leaving out the costume slots
// and any entry whose values a template cannot hold; the number left out
// for bad values (the server's) is returned.
uint32_t TemplatesSaveEquipFromSpec(const uint32_t* spec, AccountTemplateDataEquip* data);
