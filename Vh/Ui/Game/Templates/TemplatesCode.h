// The template code dialog's request, children and texts (its procedure,
// TemplatesCodeProc, is declared with the other template windows in
// Templates.h). The dialog shows a build as its template code: the current
// build of an agent, or a code that the player pasted or that came from a
// chat link, with what it holds; from there the build is applied to the
// controlled character, saved as a template or put into the chat input as
// a link.
#pragma once

#include "Vh/Account/AccountTemplateCode.h"
#include "Vh/Ui/Game/GmChatLog.h"

#include <cstdint>
#include <string>

// The game view's request (UI message 0x100001c9) and the dialog's create
// parameter: the chat log's template link record, whose first word is the
// source agent (0 when the code and name are given).
using TemplatesCodeRequest = GmChatTemplateLinkMsg;

enum ETemplatesCodeChild : uint32_t {
    TEMPLATES_CODE_CHILD_CLOSE = 0,
    TEMPLATES_CODE_CHILD_APPLY = 1,
    TEMPLATES_CODE_CHILD_SAVE = 2,
    TEMPLATES_CODE_CHILD_LINK = 3,  // put the build into the chat input
    TEMPLATES_CODE_CHILD_CODE = 4,  // the code box
    TEMPLATES_CODE_CHILD_NAME = 5,  // the name box
    TEMPLATES_CODE_CHILD_SUMMARY = 6,
    TEMPLATES_CODE_CHILD_CODE_LABEL = 8,
    TEMPLATES_CODE_CHILD_NAME_LABEL = 9,
};

constexpr uint32_t TEMPLATES_CODE_TEXT_APPLY = 50491;
constexpr uint32_t TEMPLATES_CODE_TEXT_SAVE = 50492;
constexpr uint32_t TEMPLATES_CODE_TEXT_LINK = 59954;
constexpr uint32_t TEMPLATES_CODE_TEXT_CODE_LABEL = 59956;
constexpr uint32_t TEMPLATES_CODE_TEXT_NAME_LABEL = 50801;
// The proposed name of the controlled character's build (its coded name).
constexpr uint32_t TEMPLATES_CODE_TEXT_NAME_EQUIP = 59955;
constexpr uint32_t TEMPLATES_CODE_TEXT_NAME_SKILL = 44160;
// The decode tag of the proposed name.
constexpr uintptr_t TEMPLATES_CODE_DECODE_NAME = 5;

constexpr uint32_t TEMPLATES_CODE_NAME_CHARS = 260;
// What the code box holds at most: far more than any code of a valid
// template (a full equipment code is below 200 characters).
constexpr uint32_t TEMPLATES_CODE_CODE_CHARS = 1024;
// The width of the name and code boxes.
constexpr float TEMPLATES_CODE_BOX_WIDTH = 300;
// The summary's width limit for a skill template's size.
constexpr float TEMPLATES_CODE_SKILL_SUMMARY_WIDTH = 300;

// The chat link of a build: "[name;code]", with the skills of a skill code
// turned back into their ordinary versions first.
std::u16string TemplatesCodeLinkText(const char16_t* name, const AccountTemplateDataSkill& skill);
std::u16string TemplatesCodeLinkText(const char16_t* name, const AccountTemplateDataEquip& equip);
