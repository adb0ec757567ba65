// The crash mailer against loopback peers: a scripted relay (leading byte
// 0x08, replies in pieces, refusals, early closes) and Debian's aiosmtpd as
// a real SMTP server on port 25.
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"
#include "Base/Rtl/Array.h"
#include "tests/TestUtil/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Upper bound for each wait on the mailer, below the 60000 ms given in Use(), so a mail that hangs
// fails the test before its own time-out could end it.
constexpr uint32_t WAIT_MS = 20000;

using Listener = CLoopbackListener;

// How the scripted relay answers.
struct Script {
    std::string afterData = "250 queued\r\n";  // empty: close instead
    bool pieces = false;  // every reply byte by byte, after a continuation line
    // Given to each "rcpt" line, however many recipients there are.
    std::string rcptReply = "250 ok\r\n";
};

// The scripted relay: one connection, SMTP replies by the script; returns
// everything it received.
std::string RunRelay(Listener& listener, const Script& script) {
    // Only one connection is served, so each mail needs a new call and its own peer thread.
    int conn = accept(listener.fd, nullptr, nullptr);
    if (conn < 0)
        return "";
    std::string received;
    auto reply = [&](const std::string& text) {
        if (!script.pieces) {
            send(conn, text.data(), text.size(), MSG_NOSIGNAL);
            return;
        }
        // With pieces set, "250 ok\r\n" goes out as "250-more to come\r\n250 ok\r\n", one byte per
        // send. The mailer has to join the fragments and pass over the line whose code is followed
        // by a dash. The text must begin with a three-digit code.
        std::string all = text.substr(0, 3) + "-more to come\r\n" + text;
        for (char c : all)
            send(conn, &c, 1, MSG_NOSIGNAL);
    };
    // Adds each byte both to the session and to the current line. Returns false once the peer
    // closes; an unfinished last line then remains in the session only.
    auto readLine = [&](std::string* line) {
        line->clear();
        char c;
        while (recv(conn, &c, 1, 0) == 1) {
            received += c;
            *line += c;
            if (c == '\n')
                return true;
        }
        return false;
    };
    // The relay's leading byte.
    char lead = 0;
    // The greeting waits for this byte, which becomes session[0] for the test to check.
    if (recv(conn, &lead, 1, 0) == 1)
        received += lead;
    reply("220 relay ready\r\n");
    std::string line;
    bool inData = false;
    while (readLine(&line)) {
        if (inData) {
            // The end mark is compared with its \r\n, so a doubled dot or a dot with text after it
            // stays ordinary data.
            if (line == ".\r\n") {
                inData = false;
                if (script.afterData.empty())
                    break;
                reply(script.afterData);
            }
            // Data lines are never looked at as commands, so a "quit" inside the notes does not
            // end the session.
            continue;
        }
        if (line.rfind("rcpt", 0) == 0)
            reply(script.rcptReply);
        else if (line.rfind("data", 0) == 0) {
            reply("354 go ahead\r\n");
            inData = true;
        } else if (line.rfind("quit", 0) == 0) {
            reply("221 bye\r\n");
            break;
        } else {
            reply("250 ok\r\n");
        }
    }
    close(conn);
    return received;
}

// The data between "data" and the end mark, dot-stuffing undone.
std::string Unstuff(const std::string& session) {
    size_t start = session.find("data\r\n");
    // The search starts at the "data" line itself, so its own \r\n can be the one before the end
    // mark and an empty message is found too. For "data\r\nhi\r\n.\r\n", start is 0 and end is 8;
    // the 8 + 2 - 6 = 4 characters from offset 6 are "hi\r\n", with the last line end kept.
    size_t end = session.find("\r\n.\r\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    std::string data = session.substr(start + 6, end + 2 - (start + 6));
    std::string out;
    std::istringstream lines(data);
    for (std::string l; std::getline(lines, l);)
        out += (l.rfind("..", 0) == 0 ? l.substr(1) : l) + "\n";
    return out;
}

class ErrDumpMailTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Both are process-wide; left set, the settings would point into a destroyed fixture and
        // the address would leak into the next test.
        ErrDumpSetMailSettings(nullptr);
        ErrDumpSetEmail(nullptr);
        IoShutdown();
    }
    // Copies both strings into the fixture because the settings keep only pointers to them. A
    // second call replaces those strings, so the tests make it only after the earlier mail has
    // been freed.
    void Use(const std::string& server, const char* recipients = "bugs@example.test") {
        m_server = server;
        m_recipients = recipients;
        m_settings = {m_server.c_str(), m_recipients.c_str(), "noreply@example.test",
                      "client.example.test", 60000};
        ErrDumpSetMailSettings(&m_settings);
    }
    ErrDumpMailRequest Request(const char* notes, const char* report = "Crash text\r\n") {
        // The path has backslashes on purpose: the subject must still be cut down to Main.cpp. The
        // last value leaves the reply address out, and the port 25 test turns it on through
        // includeReply.
        return ErrDumpMailRequest{"vh",   "Assertion", "Vh\\Main\\Main.cpp", 42, notes,
                                  report, false};
    }
    std::string m_server;
    std::string m_recipients;
    ErrDumpMailSettings m_settings{};
};

TEST_F(ErrDumpMailTest, TheRelayGetsItsLeadByteAndAMessageWithDotsIntact) {
    Listener listener;
    Use(listener.HostPort(), "a@example.test; b@example.test");
    std::string session;
    std::thread peer([&] { session = RunRelay(listener, Script{}); });
    // A lone dot, a command word, a line starting with a dot, a bare \n and a bare \r: each would
    // break the message or its line ends if passed on as it is.
    const char* notes = "first\r\n.\r\nquit\r\n.hidden\nlone\rend";
    ErrDumpMail* mail =
        ErrDumpMailStart(Request(notes, ".starts with a dot\r\nrax-32 0x1000  00 11\r\nok\r\n"));
    EXPECT_EQ(ErrDumpMailWait(mail, WAIT_MS), ERRDUMP_MAIL_SENT);
    // The peer thread assigns session when RunRelay() returns, so it may be read only after this
    // join.
    peer.join();
    EXPECT_TRUE(ErrDumpMailFree(mail, WAIT_MS));

    ASSERT_FALSE(session.empty());
    EXPECT_EQ(session[0], '\x08');
    EXPECT_NE(session.find("helo client.example.test\r\n"), std::string::npos);
    EXPECT_NE(session.find("mail from:<noreply@example.test>\r\n"), std::string::npos);
    size_t first = session.find("rcpt to:<a@example.test>\r\n");
    size_t second = session.find("rcpt to:<b@example.test>\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(session.find("Subject: Error:Assertion vh (Main.cpp:42) (notes)\r\n"),
              std::string::npos);
    // Nothing of the notes was taken for a command: the end mark comes once.
    EXPECT_EQ(session.find("\r\n.\r\n"), session.rfind("\r\n.\r\n"));
    std::string data = Unstuff(session);
    // The leading \n in the pattern proves that the dot still opens its line after one level of
    // stuffing is removed.
    EXPECT_NE(data.find("\n.starts with a dot\r\n"), std::string::npos);
    // The bare \n after ".hidden" and the bare \r after "lone" both arrive as \r\n, and the
    // unfinished last line gets one.
    EXPECT_NE(data.find("User notes:\r\nfirst\r\n.\r\nquit\r\n.hidden\r\nlone\r\nend\r\n"),
              std::string::npos)
        << data;
    // The reply address stays out unless asked for; memory rows are not mailed.
    EXPECT_NE(data.find("*--> Email from <--*\r\nnoreply@example.test\r\n"), std::string::npos);
    EXPECT_EQ(data.find("rax-32"), std::string::npos);
}

TEST_F(ErrDumpMailTest, SuccessNeedsTheAnswerToTheEndOfData) {
    struct Case {
        const char* name;
        Script script;
        uint32_t result;
    };
    Script pieces;
    pieces.pieces = true;
    Script refused;
    refused.afterData = "554 rejected\r\n";
    Script busy;
    busy.afterData = "452 try later\r\n";
    Script closes;
    // Empty makes RunRelay() hang up right after the end mark, so the whole message was delivered
    // but never acknowledged. That must count as a failure.
    closes.afterData = "";
    Script badRecipient;
    badRecipient.rcptReply = "550 no such user\r\n";
    const Case cases[] = {
        {"replies in pieces after other lines", pieces, ERRDUMP_MAIL_SENT},
        {"5xx after data", refused, ERRDUMP_MAIL_FAILED},
        {"4xx after data", busy, ERRDUMP_MAIL_FAILED},
        {"closed after data", closes, ERRDUMP_MAIL_FAILED},
        {"recipient refused", badRecipient, ERRDUMP_MAIL_FAILED},
    };
    for (const Case& c : cases) {
        // A new listener for each case, so no connection or port is carried over from the case
        // before.
        Listener listener;
        Use(listener.HostPort());
        std::thread peer([&] { RunRelay(listener, c.script); });
        ErrDumpMail* mail = ErrDumpMailStart(Request(""));
        EXPECT_EQ(ErrDumpMailWait(mail, WAIT_MS), c.result) << c.name;
        // The relay returns only after a quit, a hang-up or its own close, so this join also shows
        // that the mailer let go of the connection.
        peer.join();
        EXPECT_TRUE(ErrDumpMailFree(mail, WAIT_MS)) << c.name;
    }
}

TEST_F(ErrDumpMailTest, NoServerOrACancelEndsAsAFailure) {
    // A port that listens no more refuses the connection.
    uint16_t port;
    {
        Listener gone;
        port = gone.port;
    }
    Use("127.0.0.1:" + std::to_string(port));
    ErrDumpMail* refused = ErrDumpMailStart(Request(""));
    EXPECT_EQ(ErrDumpMailWait(refused, WAIT_MS), ERRDUMP_MAIL_FAILED);
    EXPECT_TRUE(ErrDumpMailFree(refused, WAIT_MS));

    // A server that greets and then says nothing more: cancelled from outside.
    Listener listener;
    // Here the test itself plays the peer and writes nothing to conn, so the mail has no way to
    // finish and must still be running at the poll.
    Use(listener.HostPort());
    ErrDumpMail* mail = ErrDumpMailStart(Request(""));
    int conn = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(ErrDumpMailPoll(mail), ERRDUMP_MAIL_RUNNING);
    // Cancelling ends the mail as a failure, and the reason text is what tells it apart from a
    // network error.
    ErrDumpMailCancel(mail);
    EXPECT_EQ(ErrDumpMailWait(mail, WAIT_MS), ERRDUMP_MAIL_FAILED);
    char why[160];
    ErrDumpMailGetFailure(mail, why, sizeof(why));
    EXPECT_STREQ(why, "cancelled");
    EXPECT_TRUE(ErrDumpMailFree(mail, WAIT_MS));
    // Closed last: an earlier close could end the mail by itself and hide whether the cancel
    // worked.
    close(conn);
}

TEST_F(ErrDumpMailTest, TheReportIsMailedWithoutRawMemory) {
    // The register values and the Crash, Trace and ErrorLog sections must survive. The rows of
    // memory around registers ("rax-32", "rdi +0") and the whole Code and Stack sections must go.
    // The blank line after the rdi row stays and closes the Crash section.
    const char* report =
        "*--> Crash <--*\r\nAssertion: x\r\n"
        "rax=0000000000000001 rbx=0000000000000002\r\n"
        "rax-32 0x7ffd0000  00000000 00000000 00000000 00000000 \r\n"
        "rdi +0 0x7ffd0020  00000000 00000000 00000000 00000000 \r\n\r\n"
        "*--> Code <--*\r\n0x401000  c3c3c3c3 ....\r\n\r\n"
        "*--> Trace <--*\r\nframe 1\r\n\r\n"
        "*--> Stack <--*\r\n0x7ffd0000  00000000 ....\r\n\r\n"
        "*--> ErrorLog <--*\r\nlast words\r\n";
    TArray<char> out;
    ErrDumpMailFilterReport(report, &out);
    // The filter's output is not terminated, and the string comparison needs a terminator.
    out.Add(0);
    EXPECT_STREQ(out.Ptr(),
                 "*--> Crash <--*\r\nAssertion: x\r\n"
                 "rax=0000000000000001 rbx=0000000000000002\r\n\r\n"
                 "*--> Trace <--*\r\nframe 1\r\n\r\n"
                 "*--> ErrorLog <--*\r\nlast words\r\n");
}

// Debian's aiosmtpd as the port-25 server, on a loopback address of its own
// (port 25 needs root; the test is skipped without it or without aiosmtpd).
TEST_F(ErrDumpMailTest, APlainSmtpServerOnPort25ReceivesTheMail) {
    if (access("/usr/bin/python3", X_OK) != 0 ||
        system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    // Derived from the process id so that parallel runs rarely meet. A pid of 4660 (0x1234) gives
    // 18 and 53 as the last two parts; the last one is 1 to 128, so it is never 0.
    std::string address = "127.25." + std::to_string((getpid() >> 8) & 0xFF) + "." +
                          std::to_string(1 + (getpid() & 0x7F));
    std::string out = std::string(testing::TempDir()) + "smtp-" + std::to_string(getpid()) + ".eml";
    // A file left by an earlier process with the same id must not pass for this run's mail.
    std::remove(out.c_str());
    std::string script = std::string(VH_TEST_DATA_DIR) + "/SmtpSink.py";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t server = fork();
    if (server == 0) {
        // The script's standard output becomes the pipe on which the parent waits for "ready".
        dup2(ready[1], STDOUT_FILENO);
        execl("/usr/bin/python3", "python3", script.c_str(), address.c_str(), "25", out.c_str(),
              nullptr);
        // Reached only if execl() fails. _exit() keeps the forked copy from running the test
        // program's exit handlers.
        _exit(127);
    }
    // While the parent held a write end, the read below would never see the end of the pipe if the
    // child died.
    close(ready[1]);
    char line[64] = {};
    // Blocks until the server prints or exits. One byte less than the buffer is read, so line
    // stays terminated.
    ssize_t got = read(ready[0], line, sizeof(line) - 1);
    close(ready[0]);
    if (got <= 0 || std::string(line).rfind("ready", 0) != 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        GTEST_SKIP() << "the SMTP server could not listen on " << address << ":25";
    }
    // No port in the server string, unlike the other tests, so this one also covers the default
    // port.
    Use(address, "bugs@example.test;ops@example.test");
    ErrDumpSetEmail(u"player@example.test");
    ErrDumpMailRequest request = Request("line one\r\n.\r\nline three");
    request.includeReply = true;
    ErrDumpMail* mail = ErrDumpMailStart(request);
    EXPECT_EQ(ErrDumpMailWait(mail, WAIT_MS), ERRDUMP_MAIL_SENT);
    EXPECT_TRUE(ErrDumpMailFree(mail, WAIT_MS));
    kill(server, SIGTERM);
    // The server has ended and been reaped before its output file is read.
    waitpid(server, nullptr, 0);

    std::ifstream file(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string received((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(received.find("MAIL FROM: noreply@example.test"), std::string::npos) << received;
    EXPECT_NE(received.find("RCPT TO: bugs@example.test,ops@example.test"), std::string::npos)
        << received;
    EXPECT_NE(received.find("line one\r\n.\r\nline three"), std::string::npos) << received;
    EXPECT_NE(received.find("*--> Email from <--*\r\nplayer@example.test"), std::string::npos);
    std::remove(out.c_str());
}

}  // namespace
