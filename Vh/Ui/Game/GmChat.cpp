// The chat window's shared helpers.
#include "Vh/Ui/Game/GmChat.h"

namespace {

struct ChannelColors {
    uint32_t text;
    uint32_t link;
};

constexpr ChannelColors CHANNEL_COLORS[] = {
    {0xffe0e0e0, 0xffffc060},  // 0
    {0xffe0e0e0, 0xff60a0ff},  // 1
    {0xffc0d0ff, 0xffc0d0ff},  // 2
    {0xffffffff, 0xffffff80},  // 3
    {0xffb0b0b0, 0xffcccccc},  // 4
    {0xff50ffdf, 0xff50ffdf},  // 5
    {0xffffffff, 0xffffffff},  // 6
    {0xffcccccc, 0xffcccccc},  // 7
    {0xff50ffdf, 0xffcccccc},  // 8
    {0xffe0e0e0, 0xff00ff60},  // 9
    {0xff80ff80, 0xff80ff80},  // 10
    {0xffe0e0e0, 0xff80c0ff},  // 11
    {0xffffc4c0, 0xffffc0c4},  // 12
    {0xffff9020, 0xffff9020},  // 13
    {0xffe0e0e0, 0xff80c0ff},  // 14
};
constexpr ChannelColors OTHER_COLORS = {0xffcccccc, 0xffcccccc};

const ChannelColors& ColorsOf(uint32_t channel) {
    return channel < sizeof(CHANNEL_COLORS) / sizeof(CHANNEL_COLORS[0]) ? CHANNEL_COLORS[channel]
                                                                        : OTHER_COLORS;
}

}  // namespace

uint32_t GmChatGetChannelTextColor(uint32_t channel) {
    return ColorsOf(channel).text;
}

uint32_t GmChatGetChannelLinkColor(uint32_t channel) {
    return ColorsOf(channel).link;
}

float GmChatGetLineSpacing(uint32_t language) {
    switch (language) {
        case 1:
        case 6:
        case 7:
        case 8:
            return 6.0f;
        default:
            return 2.0f;
    }
}
