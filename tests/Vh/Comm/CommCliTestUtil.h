// The comm client's channel text as tests keep it: the channel and the
// coded text written out readably.
#pragma once

#include "Vh/Comm/CommCli.h"

#include "tests/TestUtil/Coded.h"

#include <ostream>
#include <string>

struct UiCommText {
    uint32_t channel;
    std::string text;
    explicit UiCommText(const CommUiChannelText& p)
        : channel(p.channel), text(CodedToText(p.text)) {}
};
inline std::ostream& operator<<(std::ostream& out, const UiCommText& p) {
    return out << "{" << p.channel << ", " << p.text << "}";
}
