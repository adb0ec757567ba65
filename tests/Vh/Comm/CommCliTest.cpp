// The comm client's channel texts: player ids resolved to the installed
// names, a malformed text logged and not shown.
#include "Vh/Comm/CommCli.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(CommCli, ShowsCheckedTextsWithPlayerNames) {
    CBroadcastRecorder ui;
    ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    const std::u16string withPlayer = CCodedBuilder().Id(500).Num(TEXT_PARAM_ID1, 3).Final();
    CommCliShowCodedText(10, withPlayer.c_str());
    EXPECT_EQ(ui.TakeText(), std::vector<std::string>{"0x7f {10, " + CodedToText(withPlayer.c_str()) + "}"})
        << "without a name procedure the ids stay";

    CommCliSetNameProc([](uint32_t player) -> const char16_t* { return player == 3 ? TextEncodeId(77) : nullptr; });
    CommCliShowCodedText(10, withPlayer.c_str());
    const std::u16string named = CCodedBuilder().Id(500).Coded(TEXT_PARAM_CODED1, CCodedBuilder().Id(77)).Final();
    EXPECT_EQ(ui.TakeText(), std::vector<std::string>{"0x7f {10, " + CodedToText(named.c_str()) + "}"});

    CLogCapture log;
    const std::u16string broken = CCodedBuilder().Id(500).Raw(u"\x0101").Final();
    CommCliShowCodedText(10, broken.c_str());
    EXPECT_TRUE(ui.TakeText().empty());
    EXPECT_EQ(log.Drain().size(), 1u);
    CommCliSetNameProc(nullptr);
}

}  // namespace
