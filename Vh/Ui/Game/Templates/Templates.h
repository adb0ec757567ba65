// The build-template windows of the game view: the code dialog
// (TemplatesCode.h), the load dialog (TemplatesLoad.h), the save dialog
// (TemplatesSave.h), the manage dialog (TemplatesManage.h), and the storage
// menu through which other windows open them (TemplatesStorageMenu.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The game view's template dialogs by index (0 and 1 the code dialogs for
// equipment and skills, 2 and 3 the load dialogs, 4 the manage dialog, 5
// and 6 the save dialogs) and the game UI messages (FRAME_MSG_GAME + n)
// that open, close and query them.
constexpr uint32_t TEMPLATES_DIALOG_CODE_EQUIP = 0;
constexpr uint32_t TEMPLATES_DIALOG_CODE_SKILL = 1;
constexpr uint32_t TEMPLATES_DIALOG_LOAD_EQUIP = 2;
constexpr uint32_t TEMPLATES_DIALOG_LOAD_SKILL = 3;
constexpr uint32_t TEMPLATES_DIALOG_MANAGE = 4;
constexpr uint32_t TEMPLATES_DIALOG_SAVE_EQUIP = 5;
constexpr uint32_t TEMPLATES_DIALOG_SAVE_SKILL = 6;
constexpr uint32_t TEMPLATES_DIALOGS = 7;
constexpr uint32_t TEMPLATES_UI_CLOSE = 0x1c4;        // p1 {dialog index}
constexpr uint32_t TEMPLATES_UI_QUERY = 0x1c5;        // p1 {dialog index, answer: 1 open}
constexpr uint32_t TEMPLATES_UI_OPEN_LOAD = 0x1c6;    // p1 {kind, agent}
constexpr uint32_t TEMPLATES_UI_OPEN_MANAGE = 0x1c7;  // p1 {kind}
constexpr uint32_t TEMPLATES_UI_OPEN_SAVE = 0x1c8;    // p1 TemplatesSaveRequest*
constexpr uint32_t TEMPLATES_UI_OPEN_CODE = 0x1c9;    // p1 TemplatesCodeRequest*

uint32_t TemplatesCodeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 47, 48
uint32_t TemplatesLoadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 49, 50
uint32_t TemplatesManageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 51
// A page of the manage dialog; create parameter: its kind.
uint32_t TemplatesManagePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t TemplatesSaveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 52, 53
