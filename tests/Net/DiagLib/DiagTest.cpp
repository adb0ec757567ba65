// The network diagnostic in console mode: fake ip, ss and tracepath
// commands on PATH made here, a loopback HTTP stub as the external-address
// service, loopback ports for the connect tests; nothing beyond loopback.
#include "Net/DiagLib/Diag.h"

#include "tests/Net/DiagLib/DiagFixture.h"
#include "tests/TestUtil/LoopbackListener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The text comes with a closing zero, so its pointer can be read as a C string.
std::string Text(CDiagReport* report) {
    TArray<char> text;
    report->GetText(&text);
    return text.Ptr();
}

using DiagTest = CDiagFixture;

TEST_F(DiagTest, ConsoleRunWritesEveryTestIntoTheReport) {
    // The external-address service: answers one request with a page.
    CLoopbackListener web;
    // The service needs its own thread because the diagnostic blocks this one while it runs. It
    // takes a single connection and answers only the exact request line; otherwise it closes
    // without a page and the address is missing from the report.
    std::thread server([&] {
        int fd = accept(web.fd, nullptr, nullptr);
        char request[1024];
        ssize_t got = recv(fd, request, sizeof(request), 0);
        std::string answer = "HTTP/1.1 200 OK\r\n\r\n<html><BODY>203.0.113.7</Body></html>";
        if (got > 0 && std::string(request, size_t(got)).find("GET /index.html HTTP/1.1\r\n") == 0)
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(fd);
    });
    CLoopbackListener open;
    uint16_t closedPort;
    {
        // Binding a port and letting it go again at the end of the block yields a number that
        // nobody listens on, so the connect test is refused at once.
        CLoopbackListener closed;
        closedPort = closed.port;
    }
    // DiagHosts holds bare pointers, so the strings behind them are named variables that last
    // until the run is over.
    std::string openHost = open.HostPort(), closedHost = "127.0.0.1:" + std::to_string(closedPort);
    std::string webHost = web.HostPort();
    DiagHosts hosts{webHost.c_str(), {openHost.c_str(), closedHost.c_str(), "", ""}, "127.0.0.1"};
    DiagSetHosts(&hosts);

    ASSERT_TRUE(DiagRunConsole(ReportPath().c_str(), m_out, nullptr));
    server.join();
    std::string report = Report();
    // "oops" is what the fake ss prints to its error output, so finding it shows that both streams
    // of a command reach the report.
    for (const std::string& part : {
             std::string("*--> ip addr <--*\r\n1: lo: <LOOPBACK,UP>\r\n    inet 127.0.0.1/8"),
             std::string("*--> ss -tn <--*"),
             std::string("oops\r\n"),
             std::string("= Discovering external address\r\n"),
             std::string("203.0.113.7\r\n"),
             "     " + openHost + " - connect succeeded",
             closedHost + " - connect failed",
             std::string("*--> tracepath -n 127.0.0.1 <--*\r\n 1:  127.0.0.1 0.050ms reached"),
             std::string("Completed in "),
             std::string("= Result\r\n"),
         })
        EXPECT_NE(report.find(part), std::string::npos) << part;
    EXPECT_TRUE(report.ends_with("Test complete\r\n<EOF>\r\n"));
    // Commands print bare line feeds; each must have become a carriage return and line feed pair,
    // and the assertion stops at the first that did not.
    for (size_t i = report.find('\n'); i != std::string::npos; i = report.find('\n', i + 1))
        ASSERT_EQ(report[i - 1], '\r') << "at " << i;
}

TEST_F(DiagTest, CommandFailuresAreWrittenAndTheRunGoesOn) {
    Script("failing", "echo half; exit 2");
    // exec replaces the shell with sleep, so ending the process ends the sleep too and no child is
    // left holding the output open.
    Script("hanging", "echo started; exec sleep 30");
    Script("chatty", "head -c 1200000 /dev/zero | tr '\\0' 'x'");
    struct Case {
        const char* command;
        uint32_t timeoutMs;
        const char* expected;
    };
    // Only the hanging command gets a short limit, 200 ms, and what it printed before that must
    // still be in the report. The 2 after "Exec() failed" is ENOENT, no such file.
    const Case cases[] = {
        {"failing", 60000, "half\n'failing' exit code 2"},
        {"hanging", 200, "started\n'hanging' failed to end\n"},
        {"no-such-command-here", 60000, "Exec() failed 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CDiagReport report;
        const char* argv[] = {c.command, nullptr};
        DiagRunCommand(argv, &report, c.timeoutMs, nullptr);
        EXPECT_NE(Text(&report).find(c.expected), std::string::npos) << Text(&report);
    }
    // Output past the cap is read and dropped, and said so.
    CDiagReport report;
    const char* argv[] = {"chatty", nullptr};
    DiagRunCommand(argv, &report, 60000, nullptr);
    std::string text = Text(&report);
    // The allowance of 200 is for the lines the report adds around the output, the note about the
    // cut among them.
    EXPECT_LT(text.size(), DIAG_OUTPUT_CAP + 200u);
    EXPECT_NE(text.find("(output cut after"), std::string::npos);
}

TEST_F(DiagTest, ACanceledRunStartsNoTestAndSaysSo) {
    // Set before the run starts, so not even the first command may appear, yet the report is still
    // written and closed properly.
    std::atomic<bool> cancel{true};
    ASSERT_TRUE(DiagRunConsole(ReportPath().c_str(), m_out, &cancel));
    std::string report = Report();
    EXPECT_EQ(report.find("*-->"), std::string::npos);
    EXPECT_TRUE(report.ends_with("Test canceled\r\n<EOF>\r\n"));
}

TEST(DiagHttpTest, TheBodyIsFoundWithoutRegardToCaseOrNotAtAll) {
    struct Case {
        const char* answer;
        const char* body;  // null: none
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<Body>198.51.100.2</BODY>", "198.51.100.2"},
        {"<body></body>", ""},
        {"HTTP/1.1 200 OK\r\n\r\n<html>198.51.100.2</html>", nullptr},
        {"<body>no end", nullptr},
        {"</body><body>", nullptr},
    };
    for (const Case& c : cases) {
        // The body is given as an offset and a length within the answer, so nothing is copied or
        // terminated. An empty body counts as found with length 0, while a missing end tag, or one
        // that comes before the start tag, means none.
        uint32_t begin = 0, length = 0;
        bool found = DiagHttpBody(c.answer, uint32_t(std::strlen(c.answer)), &begin, &length);
        ASSERT_EQ(found, c.body != nullptr) << c.answer;
        if (found) {
            EXPECT_EQ(std::string(c.answer + begin, length), c.body);
        }
    }
}

}  // namespace
