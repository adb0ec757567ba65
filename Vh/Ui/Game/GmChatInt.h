// The chat window's record and the operations its two sources share
// (GmChat.cpp the window, GmChatEdit.cpp the edit lines). See GmChat.h.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/GmChat.h"

#include <cstdint>

struct FrameMsgKey;

struct GmChat {
    FrameId frameId;
    uint32_t sent;  // a line of this window's life went to the server
    uint32_t m_state;
    uint32_t m_tab;
    uint32_t swapClass;
    uint32_t validation;
    uint32_t inGuild;
    // The line check's buffers, kept so that a keystroke allocates nothing.
    char16_t raw[GM_CHAT_LINE_CHARS + 2];
    char16_t checked[GM_CHAT_LINE_CHARS];
    uint32_t marks[GM_CHAT_LINE_CHARS + 2];
};

// The window (GmChat.cpp).
void GmChatSetState(GmChat* chat, uint32_t state, uint32_t tab);
uint32_t GmChatChooseTab(GmChat* chat, uint32_t tab);
void GmChatRebuildTabs(GmChat* chat);
void GmChatSelectTabByKey(GmChat* chat, uint32_t tab);
bool GmChatIsPageEnabled(GmChat* chat, uint32_t tab);
FrameId GmChatChild(const GmChat* chat, uint32_t code);

// The edit lines (GmChatEdit.cpp).
void GmChatReadLine(FrameId line, char16_t* text, uint32_t chars);
void GmChatSetLineMax(GmChat* chat);
void GmChatValidateLine(GmChat* chat, uint32_t tab);
void GmChatOnNameChanged(GmChat* chat);
void GmChatSendLine(GmChat* chat);
bool GmChatRunLocalCommand(GmChat* chat, const char16_t* raw);
bool GmChatRunLinkCommand(GmChat* chat, const char16_t* raw);
bool GmChatStartWhisper(GmChat* chat, const char16_t* name);
void GmChatInsertText(GmChat* chat, const char16_t* text);
// A notification of an edit line (child 1 or 2); true when it was one.
bool GmChatOnEditNotify(GmChat* chat, const FrameMsgNotify& notify, uint32_t* result);
void GmChatFocusLine(FrameId line);
