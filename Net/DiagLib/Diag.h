// The network diagnostic: gathers facts about the machine's network for
// support (adapter settings, open connections, the external address,
// whether the game's servers answer on their ports, the route to them) into
// one text report, "NetworkDiag.log". It needs nothing of the game: no
// archive, no graphics. The "diag" switch runs it in a small dialog window
// with one status line per test (DiagDlg.h), or, without a display, in the
// console with one status line per test on the terminal.
//
// Invariants:
// - External commands run from argument vectors (no shell), with no input,
//   their output collected through pipes and capped (DIAG_OUTPUT_CAP bytes
//   per command); a command that outlives its time-out is killed.
// - Every failure of a step is written into the report and the diagnostic
//   goes on with the next host or test.
// - The report is appended to under one lock (reader threads and the test
//   thread write to it); on disk it has "\r\n" line ends only, and it is
//   replaced whole or not at all.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/CritSect.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr unsigned DIAG_TESTS = 5;
constexpr uint32_t DIAG_OUTPUT_CAP = 1024 * 1024;
constexpr uint32_t DIAG_COMMAND_TIMEOUT_MS = 120000;
constexpr uint32_t DIAG_NET_TIMEOUT_MS = 10000;
constexpr uint32_t DIAG_PORTS[2] = {6112, 80};

const char16_t* DiagGetLogFileName();  // "NetworkDiag.log"

// The growing report text.
class CDiagReport {
public:
    void Append(const char* format, ...);
    void AppendBytes(const char* bytes, uint32_t count);
    // The text with every line ended by "\r\n" (carriage returns and zero
    // bytes already in it dropped).
    void GetDiskText(TArray<char>* out);
    // A copy of the text so far (terminated).
    void GetText(TArray<char>* out);

private:
    CCritSect m_lock;
    TArray<char> m_text{65536};
};

// The hosts the tests reach ("name" or "name:port"; empty: the test has
// nothing to reach). Deployment values: a setting with built-in defaults.
struct DiagHosts {
    const char* externalAddress;  // a web page whose <body> is the caller's address
    const char* connect[4];       // diagnostic host, file server, authentication server, gateway
    const char* route;            // the route trace's target
};
// Null restores the built-in hosts.
void DiagSetHosts(const DiagHosts* hosts);

// The name of a test (0..DIAG_TESTS-1) as the dialog and the console show it.
const char* DiagGetTestName(unsigned test);

// Hears a test start (complete false) and end; called on the running thread.
using DiagProgressProc = void (*)(void* context, unsigned test, bool complete);
// Runs every test and writes the report to reportPath; false when it could
// not be written. progress may be null; cancel (may be null) stops after the
// running step.
bool DiagRunTests(const char16_t* reportPath, DiagProgressProc progress, void* context,
                  const std::atomic<bool>* cancel);

// Runs every test, writes the report to reportPath and prints the progress
// to out. False when the report could not be written. cancel (may be null)
// stops after the running step.
bool DiagRunConsole(const char16_t* reportPath, FILE* out, const std::atomic<bool>* cancel);

// The text between "<body>" and the next "</body>" (found without regard to
// case) of an HTTP answer: *begin and *length; false when there is none.
bool DiagHttpBody(const char* answer, uint32_t bytes, uint32_t* begin, uint32_t* length);

// --- Native steps (Net/DiagLib/Linux) --------------------------------------------------

// Runs the command (argv[0] searched on PATH), appending "*--> line <--*",
// its output, and the failure lines to the report. timeoutMs: killed after.
void DiagRunCommand(const char* const* argv, CDiagReport* report, uint32_t timeoutMs,
                    const std::atomic<bool>* cancel);
// IPv4 addresses of host (text of each, "a.b.c.d"); false when none.
bool DiagResolve(const char* host, TArray<uint32_t>* addresses);
// Whether a TCP connection to the address (network order) and port is made
// within the time-out.
bool DiagConnect(uint32_t address, uint32_t port, uint32_t timeoutMs);
// Sends an HTTP GET for /index.html to address:port and collects the answer
// (capped); false when no connection could be made.
bool DiagHttpGet(uint32_t address, uint32_t port, const char* host, uint32_t timeoutMs,
                 TArray<char>* answer);
// The operating system's name and version for the report's head.
void DiagGetSystem(char* text, unsigned chars);
// Milliseconds on a monotonic clock.
uint32_t DiagNowMs();
