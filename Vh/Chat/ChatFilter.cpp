// The chat filter. See Vh/Chat/ChatFilter.h.
#include "Vh/Chat/ChatFilter.h"

#include "Vh/Const/ConstFilterChat.h"

void ChatFilterText(char16_t* text, uint32_t level) {
    ConstFilterChatApply(text, level);
}
