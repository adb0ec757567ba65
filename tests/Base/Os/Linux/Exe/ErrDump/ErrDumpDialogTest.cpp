// The crash dialog through SDL's dummy video driver: notes typed into it,
// the reply-address box, sending with its countdown against a scripted
// relay, the time-out and a second press of the send button.
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ErrDump/EdDialog.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Hand-turned clock in milliseconds. A test sets dialog.m_now to FakeNow right after construction
// and before the send, so the deadline and the countdown are measured on a clock that moves only
// when the test adds to s_now.
uint32_t s_now = 1000;
uint32_t FakeNow() {
    return s_now;
}

// A relay that greets and answers everything with 250 (354 to "data"),
// keeping the message data; or, silent, accepts and says nothing.
struct Relay {
    explicit Relay(bool silentPeer)
        : silent(silentPeer), fd(listener.fd), server(listener.HostPort()) {
        // Started in the constructor body, when each member that Serve() uses, data included, is
        // already initialized.
        thread = std::thread([this] { Serve(); });
    }
    ~Relay() {
        // Wakes an accept() that no client ever answered, so join() can return. A connection
        // already accepted ends when the peer closes it or says quit. A Relay must therefore be
        // declared before the dialog: the dialog is then destroyed first and its end of the
        // connection is gone before this join.
        shutdown(fd, SHUT_RDWR);
        thread.join();
    }
    void Serve() {
        int conn = accept(fd, nullptr, nullptr);
        if (conn < 0)
            return;
        auto say = [&](const char* text) { send(conn, text, strlen(text), MSG_NOSIGNAL); };
        char lead;
        // One byte is taken before the greeting, since the mailer speaks first. A silent relay
        // then swallows input until the peer hangs up, which keeps the mail pending without an
        // error.
        if (recv(conn, &lead, 1, 0) != 1 || silent) {
            char sink[256];
            while (recv(conn, sink, sizeof(sink), 0) > 0) {
            }
            close(conn);
            return;
        }
        say("220 ready\r\n");
        std::string line;
        bool inData = false;
        char c;
        while (recv(conn, &c, 1, 0) == 1) {
            line += c;
            if (c != '\n')
                continue;
            if (inData) {
                // Kept exactly as received: doubled dots stay doubled and the end mark is
                // included.
                data += line;
                if (line == ".\r\n") {
                    inData = false;
                    say("250 queued\r\n");
                }
            } else if (line.rfind("data", 0) == 0) {
                inData = true;
                say("354 go\r\n");
            } else if (line.rfind("quit", 0) == 0) {
                say("221 bye\r\n");
                break;
            } else {
                say("250 ok\r\n");
            }
            line.clear();
        }
        close(conn);
    }
    CLoopbackListener listener;
    bool silent;
    int fd;
    std::string server;
    std::string data;
    std::thread thread;
};

class ErrDumpDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_video.Start();
        s_now = 1000;
    }
    void TearDown() override {
        // The settings were handed over as a pointer to m_settings, so they are withdrawn before
        // the fixture goes away.
        ErrDumpSetMailSettings(nullptr);
        IoShutdown();
    }
    CDlgDummyVideo m_video;
    void Use(const Relay& relay) {
        m_server = relay.server;
        // The settings hold bare pointers, which is why the server string is first copied into
        // m_server. The 60000 milliseconds are what the button later shows as 60.
        m_settings = {m_server.c_str(), "bugs@example.test", "noreply@example.test",
                      "client.example.test", 60000};
        ErrDumpSetMailSettings(&m_settings);
    }
    static void Type(CErrDumpDialog& dialog, const char* text) {
        for (const char* p = text; *p; ++p) {
            OsMsg msg{};
            if (*p == '\n') {
                msg.kind = OS_MSG_KEY_DOWN;
                msg.value = OS_KEY_ENTER;
            } else {
                msg.kind = OS_MSG_CHAR;
                // Through uint8_t, so a byte above 0x7F would not arrive as a negative,
                // sign-extended value.
                msg.value = uint8_t(*p);
            }
            dialog.OnInput(msg);
        }
    }
    // Polls until the dialog leaves the sending state (real time bounded).
    static void PollUntilDone(CErrDumpDialog& dialog) {
        // Bounded by the real clock, because s_now stands still here. When the bound is hit the
        // state is still sending and the caller's check of it fails.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (dialog.GetState() == CErrDumpDialog::STATE_SENDING &&
               std::chrono::steady_clock::now() < until) {
            dialog.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string m_server;
    ErrDumpMailSettings m_settings{};
    const char* m_report = "*--> Crash <--*\r\nAssertion: x\r\n";
};

TEST_F(ErrDumpDialogTest, NotesTypedIntoTheDialogAreMailedWithoutTheReplyAddress) {
    Relay relay(false);
    Use(relay);
    ErrDumpSetEmail(u"player@example.test");
    CErrDumpDialog dialog(ErrDumpDialogInfo{"vh", "Assertion", "Vh/Main/Main.cpp", 7, m_report});
    dialog.m_now = FakeNow;
    EXPECT_TRUE(dialog.GetControl(ERRDUMP_ID_NOTES)->m_flags & DLG_CTL_FOCUS);
    EXPECT_FALSE(static_cast<CDlgCheck*>(dialog.GetControl(ERRDUMP_ID_INCLUDE_EMAIL))->m_checked);
    // Sent raw, the lone dot would end the message early and "quit" would then be read as a
    // command.
    Type(dialog, "It froze.\n.\nquit");
    EXPECT_STREQ(dialog.GetControl(ERRDUMP_ID_NOTES)->GetText(), "It froze.\n.\nquit");

    dialog.OnCommand(ERRDUMP_ID_SEND);
    EXPECT_EQ(dialog.GetState(), CErrDumpDialog::STATE_SENDING);
    EXPECT_STREQ(dialog.GetControl(ERRDUMP_ID_SEND)->GetText(), "Cancel send:60");
    PollUntilDone(dialog);
    ASSERT_EQ(dialog.GetState(), CErrDumpDialog::STATE_SENT);
    EXPECT_STREQ(dialog.GetControl(ERRDUMP_ID_STATUS)->GetText(),
                 "Your error log has been sent to Corvantis. Your help is appreciated!");
    // Each line feed became \r\n and the lone dot was doubled, as SMTP data requires.
    EXPECT_NE(relay.data.find("User notes:\r\nIt froze.\r\n..\r\nquit\r\n"), std::string::npos)
        << relay.data;
    EXPECT_EQ(relay.data.find("player@example.test"), std::string::npos);
    ErrDumpSetEmail(nullptr);
}

TEST_F(ErrDumpDialogTest, TheCountdownEndsInAFailureAtTheDeadline) {
    Relay relay(true);
    Use(relay);
    CErrDumpDialog dialog(ErrDumpDialogInfo{"vh", "Exception", "EdError.cpp", 0, m_report});
    dialog.m_now = FakeNow;
    dialog.OnCommand(ERRDUMP_ID_SEND);
    // 60000 - 30500 leaves 29500 ms, shown as 30: the seconds are rounded up.
    s_now += 30500;
    dialog.Poll();
    EXPECT_STREQ(dialog.GetControl(ERRDUMP_ID_SEND)->GetText(), "Cancel send:30");
    // Now 70500 ms after the send, past the 60000 allowed.
    s_now += 40000;
    dialog.Poll();
    EXPECT_EQ(dialog.GetState(), CErrDumpDialog::STATE_FAILED);
    EXPECT_STREQ(dialog.GetControl(ERRDUMP_ID_STATUS)->GetText(),
                 "An error prevented your email from being sent to Corvantis!");
    EXPECT_TRUE(dialog.GetControl(ERRDUMP_ID_SEND)->m_flags & DLG_CTL_DISABLED);
    EXPECT_TRUE(dialog.HasWindow());  // left for the player to close
}

TEST_F(ErrDumpDialogTest, TheSecondPressOfSendClosesTheDialogAndStopsTheMail) {
    Relay relay(true);
    Use(relay);
    CErrDumpDialog dialog(ErrDumpDialogInfo{"vh", "Assertion", "a.cpp", 1, m_report});
    dialog.m_now = FakeNow;
    dialog.OnCommand(ERRDUMP_ID_SEND);
    // The same command again while the mail is running acts as the cancel button.
    dialog.OnCommand(ERRDUMP_ID_SEND);
    EXPECT_FALSE(dialog.HasWindow());
    // Its destructor cancels the mail and waits for its end.
}

}  // namespace
