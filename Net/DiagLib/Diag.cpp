// The diagnostic's tests, run one after another, and its report.
#include "Net/DiagLib/Diag.h"

#include "Base/Os/OsFile.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The kind decides which function RunTest hands a row to, and with it whether the row's command,
// one of the s_hosts targets, or both are used.
enum EDiagKind : unsigned {
    DIAG_KIND_COMMAND,
    DIAG_KIND_HTTP,     // the external address from a web page
    DIAG_KIND_CONNECT,  // the game's servers on their ports
    DIAG_KIND_ROUTE,    // the route to a host
};

// A command row holds a whole argument vector ended by null. A route row gives only its first two
// words, and RunRoute adds the address. The other kinds leave command empty.
struct DiagTest {
    const char* name;
    EDiagKind kind;
    const char* command[4];
};

// A row's index is its test number: the order of the run, what the progress callback receives and
// what DiagGetTestName looks up. A row too few would still compile and leave a null name, so
// DIAG_TESTS must change together with the table.
const DiagTest s_tests[DIAG_TESTS] = {
    {"Gathering adapter settings", DIAG_KIND_COMMAND, {"ip", "addr", nullptr}},
    {"Detecting network connections", DIAG_KIND_COMMAND, {"ss", "-tn", nullptr}},
    {"Discovering external address", DIAG_KIND_HTTP, {}},
    {"Checking server connectivity", DIAG_KIND_CONNECT, {}},
    {"Tracing network paths", DIAG_KIND_ROUTE, {"tracepath", "-n", nullptr}},
};

const DiagHosts s_defaultHosts = {
    "checkip.verdanthold.com",
    {"diag.verdanthold.com", "file1.verdanthold.com", "auth1.verdanthold.com",
     "gateway.corvantis.net"},
    "route.verdanthold.com",
};
// Holds pointers only, so strings handed to DiagSetHosts must stay valid for as long as they are
// set here.
DiagHosts s_hosts = s_defaultHosts;

constexpr char RULE[] =
    "==============================================================================\n";
// The 2 counts the newline and the terminating zero, which sizeof includes.
static_assert(sizeof(RULE) == 78 + 2, "a rule is 78 characters and its line end");

// A null flag means the run cannot be canceled.
bool Canceled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// "name" or "name:port".
void SplitHost(const char* text, char* host, unsigned chars, uint32_t* port, uint32_t defaultPort) {
    StrCopy(host, text, chars);
    *port = defaultPort;
    if (char* colon = std::strrchr(host, ':')) {
        char* end = nullptr;
        unsigned long value = std::strtoul(colon + 1, &end, 10);
        // The port is taken only when digits run to the end of the text and the value is 1 to
        // 65535: "name:8080" gives "name" and 8080. With "name:0", "name:80x" or "name:70000" the
        // host keeps its colon and the default port stands.
        if (end != colon + 1 && !*end && value && value <= 65535) {
            *port = uint32_t(value);
            *colon = 0;
        }
    }
}

void AddressText(uint32_t address, char* text, unsigned chars) {
    // Network order puts the first octet at the lowest address, so reading bytes in memory order
    // needs no swap on any machine.
    const auto* b = reinterpret_cast<const uint8_t*>(&address);  // network order
    StrPrintf(text, chars, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// The addresses of a "name[:port]" target; a failed lookup is reported.
bool Resolve(const char* target, uint32_t defaultPort, CDiagReport* report, char* host,
             unsigned chars, uint32_t* port, TArray<uint32_t>* addresses) {
    // host is filled before the lookup, so the failure line can name it.
    SplitHost(target, host, chars, port, defaultPort);
    if (DiagResolve(host, addresses))
        return true;
    report->Append("%s - address lookup failed\n", host);
    return false;
}

void RunHttp(const char* target, CDiagReport* report) {
    char host[256];
    uint32_t port;
    TArray<uint32_t> addresses;
    if (!Resolve(target, 80, report, host, sizeof(host), &port, &addresses))
        return;
    TArray<char> answer;
    // Resolve returned true, so there is at least one address; only the first is asked.
    if (!DiagHttpGet(addresses[0], port, host, DIAG_NET_TIMEOUT_MS, &answer)) {
        report->Append("Connect failed\n");
        return;
    }
    uint32_t begin = 0, length = 0;
    if (!DiagHttpBody(answer.Ptr(), answer.Count(), &begin, &length)) {
        report->Append("Invalid http response\n");
        return;
    }
    // The body lies inside the answer with no zero after it, so the precision is what ends the
    // text.
    report->Append("%.*s\n\n", int(length), answer.Ptr() + begin);
}

void RunConnect(const char* target, CDiagReport* report, const std::atomic<bool>* cancel) {
    char host[256];
    uint32_t port;
    TArray<uint32_t> addresses;
    // A default of 0 can stand for "no port named" because SplitHost never accepts 0 from the
    // text.
    if (!Resolve(target, 0, report, host, sizeof(host), &port, &addresses))
        return;
    report->Append("%s\n", host);
    uint32_t ports[2] = {DIAG_PORTS[0], DIAG_PORTS[1]};
    if (port)
        ports[0] = ports[1] = port;  // a test host names its one port
    // With a named port the loop runs once, otherwise once for each of DIAG_PORTS. The cancel flag
    // is read before each port, so a started pass over the addresses runs to its end.
    for (unsigned p = 0; p < (port ? 1u : 2u) && !Canceled(cancel); ++p) {
        for (uint32_t address : addresses) {
            char text[64], where[80];
            AddressText(address, text, sizeof(text));
            StrPrintf(where, sizeof(where), "%s:%u", text, ports[p]);
            bool ok = DiagConnect(address, ports[p], DIAG_NET_TIMEOUT_MS);
            report->Append("% 20s - connect %s\n", where, ok ? "succeeded" : "failed");
        }
    }
    report->Append("\n");
}

void RunRoute(const DiagTest& test, const char* target, CDiagReport* report,
              const std::atomic<bool>* cancel) {
    char host[256];
    uint32_t port;
    TArray<uint32_t> addresses;
    if (!Resolve(target, 0, report, host, sizeof(host), &port, &addresses))
        return;
    for (uint32_t address : addresses) {
        if (Canceled(cancel))
            break;
        char text[64];
        AddressText(address, text, sizeof(text));
        const char* argv[] = {test.command[0], test.command[1], text, nullptr};
        DiagRunCommand(argv, report, DIAG_COMMAND_TIMEOUT_MS, cancel);
    }
}

void RunTest(const DiagTest& test, CDiagReport* report, const std::atomic<bool>* cancel) {
    switch (test.kind) {
        case DIAG_KIND_COMMAND:
            DiagRunCommand(test.command, report, DIAG_COMMAND_TIMEOUT_MS, cancel);
            break;
        case DIAG_KIND_HTTP:
            if (s_hosts.externalAddress && *s_hosts.externalAddress)
                RunHttp(s_hosts.externalAddress, report);
            break;
        case DIAG_KIND_CONNECT:
            // Null or empty entries are skipped, so a DiagHosts may name fewer than four hosts.
            for (const char* host : s_hosts.connect)
                if (host && *host && !Canceled(cancel))
                    RunConnect(host, report, cancel);
            break;
        case DIAG_KIND_ROUTE:
            if (s_hosts.route && *s_hosts.route)
                RunRoute(test, s_hosts.route, report, cancel);
            break;
    }
}

void Heading(CDiagReport* report, const char* title) {
    report->Append("\n%s= %s\n%s", RULE, title, RULE);
}

}  // namespace

bool DiagHttpBody(const char* answer, uint32_t bytes, uint32_t* begin, uint32_t* length) {
    uint32_t open = 0;
    while (open + 6 <= bytes && StrCmpI(answer + open, "<body>", 6))
        ++open;
    if (open + 6 > bytes)
        return false;
    // The search starts just behind the opening tag, so an empty body is found with length 0.
    uint32_t close = open + 6;
    while (close + 7 <= bytes && StrCmpI(answer + close, "</body>", 7))
        ++close;
    if (close + 7 > bytes)
        return false;
    *begin = open + 6;
    *length = close - *begin;
    return true;
}

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

void DiagSetHosts(const DiagHosts* hosts) {
    s_hosts = hosts ? *hosts : s_defaultHosts;
}

void CDiagReport::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CCritSectLock lock(m_lock);
    // The old terminator has to go first, or it would stay as a zero between the old text and the
    // new.
    if (m_text.Count() && !m_text.Top())
        m_text.Pop();  // StrPrintfAppendV keeps one terminator
    StrPrintfAppendV(&m_text, format, args);
    va_end(args);
}

// Takes the bytes as they are, so percent signs in them are not read as formats. The zero added at
// the end is the one the next append removes.
void CDiagReport::AppendBytes(const char* bytes, uint32_t count) {
    CCritSectLock lock(m_lock);
    if (m_text.Count() && !m_text.Top())
        m_text.Pop();
    m_text.Append(bytes, count);
    m_text.Add(0);
}

void CDiagReport::GetText(TArray<char>* out) {
    CCritSectLock lock(m_lock);
    out->Trim(0);
    out->Append(m_text.Ptr(), m_text.Count());
    // A report with no text yet still gives a valid empty string.
    if (!out->Count() || out->Top())
        out->Add(0);
}

void CDiagReport::GetDiskText(TArray<char>* out) {
    CCritSectLock lock(m_lock);
    out->Trim(0);
    for (char c : m_text) {
        // Dropping each carriage return first keeps an existing "\r\n" from becoming "\r\r\n".
        // Dropping zeros also removes the terminator, so the count of out is exactly the file's
        // size.
        if (c == '\r' || c == 0)
            continue;
        if (c == '\n')
            out->Add('\r');
        out->Add(c);
    }
}

const char* DiagGetTestName(unsigned test) {
    return test < DIAG_TESTS ? s_tests[test].name : "";
}

bool DiagRunTests(const char16_t* reportPath, DiagProgressProc progress, void* context,
                  const std::atomic<bool>* cancel) {
    // The report is local, so each run starts empty.
    CDiagReport report;
    char system[256];
    DiagGetSystem(system, sizeof(system));
    report.Append("Corvantis diagnostic utility [%u]\n\n", BuildGetId());
    report.Append("System: %s\n\n", system);
    for (unsigned i = 0; i < DIAG_TESTS; ++i) {
        // Canceling only ends the loop; the result section and the file are still written, with
        // the tests done so far.
        if (Canceled(cancel))
            break;
        const DiagTest& test = s_tests[i];
        if (progress)
            progress(context, i, false);
        Heading(&report, test.name);
        uint32_t start = DiagNowMs();
        RunTest(test, &report, cancel);
        // The unsigned difference stays right when the clock wraps once: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms, printed as 0.51.
        report.Append("Completed in %3.2f seconds\n\n", double(DiagNowMs() - start) / 1000);
        if (progress)
            progress(context, i, true);
    }
    Heading(&report, "Result");
    // The flag is read again here, so a cancel during the last test is reported too.
    report.Append("Test %s\n<EOF>\n", Canceled(cancel) ? "canceled" : "complete");
    TArray<char> disk;
    report.GetDiskText(&disk);
    // The result speaks only of the file; failed tests show in the text alone.
    return OsFileWriteAtomic(reportPath, disk.Ptr(), disk.Count());
}

bool DiagRunConsole(const char16_t* reportPath, FILE* out, const std::atomic<bool>* cancel) {
    // The lambda captures nothing, which lets it convert to the plain function pointer; the stream
    // travels through context.
    auto print = [](void* context, unsigned test, bool complete) {
        FILE* file = static_cast<FILE*>(context);
        // The carriage return goes back over the unfinished line. "Complete" has two trailing
        // spaces to match the ten characters of "Testing...", so nothing of it remains.
        if (complete)
            std::fprintf(file, "\r%-34s Complete  \n", DiagGetTestName(test));
        else
            std::fprintf(file, "%-34s Testing...", DiagGetTestName(test));
        // The starting line has no newline, so without the flush a buffered stream could hold it
        // back until the test is over.
        std::fflush(file);
    };
    bool written = DiagRunTests(reportPath, print, out, cancel);
    char native[1024];
    StrToUtf8(native, reportPath, sizeof(native));
    if (written)
        std::fprintf(out, "Report written to %s\n", native);
    else
        std::fprintf(out, "The report could not be written to %s\n", native);
    return written;
}
