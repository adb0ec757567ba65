// The crash mailer: mails a crash report to the bug-report mailbox over an
// SMTP dialogue of its own, on the executive's sockets.
//
// Invariants:
// - Success is the server's 2xx answer to the end of the message data; a
//   connection that ends before it, or any other final reply where a 2xx
//   (354 after "data") is due, is a failure.
// - Message text is sent with CR LF line ends, and every line that starts
//   with "." gets a second one, so no text of the report or of the player's
//   notes can end the data early and speak SMTP commands itself. Header
//   values lose their line breaks.
// - Raw memory of the process (the Code and Stack sections and the memory
//   rows around registers) is never mailed; the crash log keeps it.
// - Cancelling is cooperative: the connection is closed or the connect
//   cancelled, and the mail finishes (as failed) through the notifications.
// - A mail record is freed only once its last notification has run.
#include "Base/Os/ErrDump.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The mail settings of the product.
const char s_defaultServer[] = "crashmail.verdanthold.net:6112";
const char s_defaultRecipients[] = "crash-reports@verdanthold.net";
const char s_defaultNoReply[] = "noreply@verdanthold.net";
const char s_defaultHelo[] = "client.verdanthold.net";
constexpr uint32_t DEFAULT_TIMEOUT_MS = 60000;
constexpr uint32_t DEFAULT_SMTP_PORT = 25;
constexpr uint8_t RELAY_LEAD_BYTE = 0x08;

std::mutex s_settingsLock;
ErrDumpMailSettings s_settings = {s_defaultServer, s_defaultRecipients, s_defaultNoReply,
                                  s_defaultHelo, DEFAULT_TIMEOUT_MS};

// What the conversation waits for.
enum EState : uint32_t {
    WAIT_GREETING,   // 2xx
    WAIT_HELO,       // 2xx
    WAIT_MAIL,       // 2xx
    WAIT_RCPT_MORE,  // 2xx, then the next recipient
    WAIT_RCPT_LAST,  // 2xx, then "data"
    WAIT_DATA,       // 354
    WAIT_DELIVERY,   // 2xx: the message is accepted
    WAIT_QUIT,       // anything: the end
};

uint32_t Notify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData);
void LookupDone(uintptr_t userData, const char16_t* name, unsigned count,
                const IoAddress* addresses);

// Appends a header value without line breaks.
void AppendHeader(TArray<char>* out, const char* text) {
    for (; *text; ++text)
        out->Add(*text == '\r' || *text == '\n' ? ' ' : *text);
}

void AppendRaw(TArray<char>* out, const char* text) {
    out->Append(text, unsigned(std::strlen(text)));
}

// Appends text as message data: CR LF line ends, leading dots doubled.
// lineStart tells whether the text starts a line.
void AppendData(TArray<char>* out, const char* text, bool* lineStart) {
    for (const char* p = text; *p; ++p) {
        if (*lineStart && *p == '.')
            out->Add('.');
        *lineStart = false;
        if (*p == '\r' || *p == '\n') {
            if (*p == '\r' && p[1] == '\n')
                ++p;
            AppendRaw(out, "\r\n");
            *lineStart = true;
            continue;
        }
        out->Add(*p);
    }
}

bool StartsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// A memory row around a register: its label, then a signed offset.
bool IsRegisterMemoryRow(const char* line) {
    static const char* const labels[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"};
    for (const char* label : labels)
        if (StartsWith(line, label) && (line[3] == '+' || line[3] == '-' || line[3] == ' '))
            return true;
    return false;
}

}  // namespace

// The report without raw memory: the Code and Stack sections (up to their
// blank line) and the register memory rows are left out.
void ErrDumpMailFilterReport(const char* report, TArray<char>* out) {
    bool skipping = false;
    for (const char* line = report; *line;) {
        const char* end = std::strchr(line, '\n');
        size_t length = end ? size_t(end - line) + 1 : std::strlen(line);
        bool blank = line[0] == '\n' || (line[0] == '\r' && line[1] == '\n');
        bool memoryTitle =
            StartsWith(line, "*--> Code <--*") || StartsWith(line, "*--> Stack <--*");
        bool wasSkipping = skipping;
        if (memoryTitle)
            skipping = true;
        else if (skipping && (blank || StartsWith(line, "*-->")))
            skipping = false;
        // A skipped section's closing blank line goes with it.
        bool closing = wasSkipping && !skipping && blank;
        if (!skipping && !closing && !IsRegisterMemoryRow(line))
            out->Append(line, unsigned(length));
        line += length;
    }
}

struct ErrDumpMail {
    std::recursive_mutex lock;
    std::condition_variable_any changed;
    // Set once before the first connect.
    char host[128];
    uint32_t port;
    TArray<char> recipients;  // terminated
    TArray<char> noReply;
    TArray<char> helo;
    TArray<char> message;  // the whole message data, ending in "\r\n.\r\n"
    // Connection state (under lock).
    TArray<IoAddress> addresses;
    unsigned nextAddress = 0;
    uint32_t cancelId = 0;
    bool connecting = false;
    bool lookingUp = false;
    NtConn* sock = nullptr;
    uint32_t state = WAIT_GREETING;
    unsigned recipientOffset = 0;
    bool skippingLine = false;  // an over-long reply line is being dropped
    bool delivered = false;
    bool cancelled = false;
    bool finished = false;
    uint32_t result = ERRDUMP_MAIL_RUNNING;
    char failure[160] = {};
};

namespace {

void Finish(ErrDumpMail* mail, const char* why) {
    if (mail->finished)
        return;
    mail->finished = true;
    mail->result = mail->delivered ? ERRDUMP_MAIL_SENT : ERRDUMP_MAIL_FAILED;
    if (!mail->delivered && !mail->failure[0])
        std::snprintf(mail->failure, sizeof(mail->failure), "%s", why);
    mail->changed.notify_all();
}

void Fail(ErrDumpMail* mail, const char* format, const char* detail) {
    if (!mail->failure[0])
        std::snprintf(mail->failure, sizeof(mail->failure), format, detail);
}

// Starts a connect to the next address; finishes when none is left.
void ConnectNext(ErrDumpMail* mail) {
    if (mail->cancelled || mail->nextAddress >= mail->addresses.Count()) {
        Finish(mail, mail->cancelled ? "cancelled" : "no connection to the mail server");
        return;
    }
    IoAddress address = mail->addresses[mail->nextAddress++];
    ExeAddrSetPort(mail->port, &address);
    mail->connecting = true;
    // A relay (any port but SMTP's own) expects one leading byte.
    static const uint8_t lead = RELAY_LEAD_BYTE;
    bool relay = mail->port != DEFAULT_SMTP_PORT;
    IoSocketConnect(&mail->cancelId, &address, Notify, 0, reinterpret_cast<uintptr_t>(mail),
                    relay ? &lead : nullptr, relay ? 1 : 0, 0, 0, 0, 0);
}

void MailSend(ErrDumpMail* mail, const char* a, const char* b = "", const char* c = "") {
    TArray<char> line;
    AppendRaw(&line, a);
    AppendRaw(&line, b);
    AppendRaw(&line, c);
    if (mail->sock && !IoSocketSend(mail->sock, line.Ptr(), line.Count()))
        Fail(mail, "%s", "the mail server connection failed while sending");
}

// The next recipient command; false after the last one.
bool SendRecipient(ErrDumpMail* mail) {
    const char* list = mail->recipients.Ptr();
    const char* p = list + mail->recipientOffset;
    while (*p == ' ')
        ++p;
    const char* semicolon = std::strchr(p, ';');
    size_t length = semicolon ? size_t(semicolon - p) : std::strlen(p);
    char address[256];
    if (length >= sizeof(address))
        length = sizeof(address) - 1;
    std::memcpy(address, p, length);
    address[length] = 0;
    MailSend(mail, "rcpt to:<", address, ">\r\n");
    if (!semicolon)
        return false;
    mail->recipientOffset = unsigned(semicolon + 1 - list);
    return true;
}

// One final reply line; false when the connection is to be closed.
bool OnReply(ErrDumpMail* mail, const char* line) {
    bool positive = line[0] == '2';
    bool expected = mail->state == WAIT_DATA ? std::strncmp(line, "354", 3) == 0 : positive;
    if (mail->state == WAIT_QUIT)
        return false;
    if (!expected) {
        char reply[96];
        std::snprintf(reply, sizeof(reply), "%.90s", line);
        reply[std::strcspn(reply, "\r\n")] = 0;
        Fail(mail, "the mail server refused: %s", reply);
        MailSend(mail, "quit\r\n");
        mail->state = WAIT_QUIT;
        return true;
    }
    switch (mail->state) {
        case WAIT_GREETING:
            MailSend(mail, "helo ", mail->helo.Ptr(), "\r\n");
            mail->state = WAIT_HELO;
            break;
        case WAIT_HELO:
            MailSend(mail, "mail from:<", mail->noReply.Ptr(), ">\r\n");
            mail->recipientOffset = 0;
            mail->state = WAIT_MAIL;
            break;
        case WAIT_MAIL:
        case WAIT_RCPT_MORE:
            mail->state = SendRecipient(mail) ? WAIT_RCPT_MORE : WAIT_RCPT_LAST;
            break;
        case WAIT_RCPT_LAST:
            MailSend(mail, "data\r\n");
            mail->state = WAIT_DATA;
            break;
        case WAIT_DATA:
            if (mail->sock && !IoSocketSend(mail->sock, mail->message.Ptr(), mail->message.Count()))
                Fail(mail, "%s", "the mail server connection failed while sending");
            mail->state = WAIT_DELIVERY;
            break;
        case WAIT_DELIVERY:
            mail->delivered = true;
            MailSend(mail, "quit\r\n");
            mail->state = WAIT_QUIT;
            break;
        default:
            break;
    }
    return true;
}

// Takes the complete lines of the received bytes; returns the bytes used.
// False in *keep when the connection is to be closed.
uint32_t OnReceived(ErrDumpMail* mail, const uint8_t* bytes, uint32_t count, bool* keep) {
    uint32_t used = 0;
    *keep = true;
    while (used < count) {
        const uint8_t* start = bytes + used;
        const void* lf = std::memchr(start, '\n', count - used);
        if (!lf) {
            // A line longer than a segment is no reply: dropped up to its end.
            if (count - used >= IO_SOCKET_BUFFER_BYTES) {
                mail->skippingLine = true;
                return count;
            }
            return used;
        }
        uint32_t length = uint32_t(static_cast<const uint8_t*>(lf) - start) + 1;
        used += length;
        if (mail->skippingLine) {
            mail->skippingLine = false;
            continue;
        }
        // A final reply: three digits and a blank ("250-" lines go on).
        char line[IO_SOCKET_BUFFER_BYTES + 1];
        std::memcpy(line, start, length);
        line[length] = 0;
        bool digits = length >= 4 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' &&
                      line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
        if (!digits || line[3] != ' ')
            continue;
        if (!OnReply(mail, line)) {
            *keep = false;
            return used;
        }
    }
    return used;
}

uint32_t Notify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData) {
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            auto* mail = reinterpret_cast<ErrDumpMail*>(static_cast<IoSocketInfo*>(info)->userData);
            std::lock_guard<std::recursive_mutex> lock(mail->lock);
            mail->connecting = false;
            ConnectNext(mail);
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            auto* mail = reinterpret_cast<ErrDumpMail*>(static_cast<IoSocketInfo*>(info)->userData);
            *userData = reinterpret_cast<uintptr_t>(mail);
            std::lock_guard<std::recursive_mutex> lock(mail->lock);
            mail->connecting = false;
            mail->sock = conn;
            if (mail->cancelled) {
                Fail(mail, "%s", "cancelled");
                IoSocketDisconnect(conn, 0);
            }
            return 1;
        }
        case NOTIFY_SOCKET_READ: {
            auto* mail = reinterpret_cast<ErrDumpMail*>(*userData);
            auto* read = static_cast<IoSocketReadInfo*>(info);
            std::lock_guard<std::recursive_mutex> lock(mail->lock);
            bool keep = true;
            read->consumed =
                mail->cancelled ? read->bytes : OnReceived(mail, read->buffer, read->bytes, &keep);
            if (!keep || mail->cancelled)
                IoSocketDisconnect(conn, 0);
            return 1;
        }
        case NOTIFY_SOCKET_WRITTEN:
            return 1;
        case NOTIFY_SOCKET_CLOSED: {
            auto* mail = reinterpret_cast<ErrDumpMail*>(*userData);
            IoSocketDelete(conn);
            std::lock_guard<std::recursive_mutex> lock(mail->lock);
            mail->sock = nullptr;
            Finish(mail,
                   mail->cancelled ? "cancelled" : "the mail server closed the connection early");
            return 0;
        }
        default:
            return 0;
    }
}

void LookupDone(uintptr_t userData, const char16_t*, unsigned count, const IoAddress* addresses) {
    auto* mail = reinterpret_cast<ErrDumpMail*>(userData);
    std::lock_guard<std::recursive_mutex> lock(mail->lock);
    mail->lookingUp = false;
    if (!count) {
        Finish(mail,
               mail->cancelled ? "cancelled" : "the mail server's name could not be resolved");
        return;
    }
    mail->addresses.Append(addresses, count);
    ConnectNext(mail);
}

}  // namespace
// ---------------------------------------------------------------------------
// Settings, texts and the reply address

namespace {

std::mutex s_replyLock;
char s_replyAddress[ERRDUMP_EMAIL_CHARS];

void CopyTerminated(TArray<char>* out, const char* text) {
    out->SetCount(0);
    AppendRaw(out, text ? text : "");
    out->Add(0);
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

}  // namespace

void ErrDumpSetMailSettings(const ErrDumpMailSettings* settings) {
    std::lock_guard<std::mutex> lock(s_settingsLock);
    s_settings = settings
                     ? *settings
                     : ErrDumpMailSettings{s_defaultServer, s_defaultRecipients, s_defaultNoReply,
                                           s_defaultHelo, DEFAULT_TIMEOUT_MS};
}

ErrDumpMailSettings ErrDumpGetMailSettings() {
    std::lock_guard<std::mutex> lock(s_settingsLock);
    return s_settings;
}

void ErrDumpSetEmail(const char16_t* address) {
    std::lock_guard<std::mutex> lock(s_replyLock);
    s_replyAddress[0] = 0;
    if (address)
        StrToUtf8(s_replyAddress, address, ERRDUMP_EMAIL_CHARS);
}

void ErrDumpGetEmail(char* address, unsigned chars) {
    std::lock_guard<std::mutex> lock(s_replyLock);
    if (!chars)
        return;
    const char* source = s_replyAddress[0] ? s_replyAddress : ErrDumpGetMailSettings().noReply;
    std::snprintf(address, chars, "%s", source);
}

// ---------------------------------------------------------------------------
// Mails

ErrDumpMail* ErrDumpMailStart(const ErrDumpMailRequest& request) {
    ErrDumpMailSettings settings = ErrDumpGetMailSettings();
    auto* mail = new ErrDumpMail();
    CopyTerminated(&mail->recipients, settings.recipients);
    CopyTerminated(&mail->noReply, settings.noReply);
    CopyTerminated(&mail->helo, settings.heloDomain);

    // The server text: host, then an optional ":port" (any base).
    const char* server = settings.server ? settings.server : "";
    const char* colon = std::strchr(server, ':');
    size_t hostLength = colon ? size_t(colon - server) : std::strlen(server);
    if (hostLength >= sizeof(mail->host))
        hostLength = sizeof(mail->host) - 1;
    std::memcpy(mail->host, server, hostLength);
    mail->host[hostLength] = 0;
    mail->port = DEFAULT_SMTP_PORT;
    if (colon) {
        char* end = nullptr;
        unsigned long port = std::strtoul(colon + 1, &end, 0);
        mail->port = end != colon + 1 && port < 65536 ? uint32_t(port) : 0;
    }

    // The message.
    bool notes = request.notes && request.notes[0];
    char sender[ERRDUMP_EMAIL_CHARS];
    if (request.includeReply)
        ErrDumpGetEmail(sender, sizeof(sender));
    else
        std::snprintf(sender, sizeof(sender), "%s", mail->noReply.Ptr());
    char subject[512];
    std::snprintf(subject, sizeof(subject), "Error:%s %s (%s:%u)%s",
                  request.title ? request.title : "", request.exeName ? request.exeName : "",
                  FileNamePart(request.sourceFile ? request.sourceFile : ""), request.line,
                  notes ? " (notes)" : "");
    TArray<char>& m = mail->message;
    AppendRaw(&m, "From: ");
    AppendHeader(&m, mail->noReply.Ptr());
    AppendRaw(&m, " <");
    AppendHeader(&m, mail->noReply.Ptr());
    AppendRaw(&m, ">\r\nTo: ");
    AppendHeader(&m, mail->recipients.Ptr());
    AppendRaw(&m, "\r\nSubject: ");
    AppendHeader(&m, subject);
    AppendRaw(&m, "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
    bool lineStart = true;
    TArray<char> body;
    ErrDumpMailFilterReport(request.report ? request.report : "", &body);
    body.Add(0);
    AppendData(&m, body.Ptr(), &lineStart);
    AppendData(&m, "\r\n*--> Email from <--*\r\n", &lineStart);
    AppendData(&m, sender, &lineStart);
    AppendData(&m, "\r\n\r\n", &lineStart);
    if (notes) {
        AppendData(&m, "User notes:\r\n", &lineStart);
        AppendData(&m, request.notes, &lineStart);
        AppendData(&m, "\r\n", &lineStart);
    }
    AppendRaw(&m, lineStart ? ".\r\n" : "\r\n.\r\n");

    std::lock_guard<std::recursive_mutex> lock(mail->lock);
    if (!mail->host[0] || !mail->port) {
        Finish(mail, "no mail server is set");
        return mail;
    }
    IoAddress address;
    if (ExeAddrFromString(&address, mail->host, mail->port)) {
        mail->addresses.Add(address);
        ConnectNext(mail);
        return mail;
    }
    char16_t name[EXE_ADDR_NAME_CHARS];
    Utf8ToStr(name, mail->host, EXE_ADDR_NAME_CHARS);
    mail->lookingUp = true;
    ExeAddrLookup(&mail->cancelId, LookupDone, name, mail->port, reinterpret_cast<uintptr_t>(mail));
    return mail;
}

uint32_t ErrDumpMailPoll(ErrDumpMail* mail) {
    std::lock_guard<std::recursive_mutex> lock(mail->lock);
    return mail->result;
}

uint32_t ErrDumpMailWait(ErrDumpMail* mail, uint32_t timeoutMs) {
    std::unique_lock<std::recursive_mutex> lock(mail->lock);
    mail->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [mail] { return mail->finished; });
    return mail->result;
}

void ErrDumpMailGetFailure(ErrDumpMail* mail, char* text, unsigned chars) {
    std::lock_guard<std::recursive_mutex> lock(mail->lock);
    if (chars)
        std::snprintf(text, chars, "%s", mail->failure);
}

void ErrDumpMailCancel(ErrDumpMail* mail) {
    std::lock_guard<std::recursive_mutex> lock(mail->lock);
    if (mail->finished || mail->cancelled)
        return;
    mail->cancelled = true;
    Fail(mail, "%s", "cancelled");
    if (mail->sock)
        IoSocketDisconnect(mail->sock, 0);
    else if (mail->connecting)
        IoSocketConnectCancel(Notify, mail->cancelId);
    else if (mail->lookingUp)
        ExeAddrLookupCancel(LookupDone, mail->cancelId);
}

bool ErrDumpMailFree(ErrDumpMail* mail, uint32_t timeoutMs) {
    if (!mail)
        return true;
    ErrDumpMailCancel(mail);
    {
        std::unique_lock<std::recursive_mutex> lock(mail->lock);
        if (!mail->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [mail] { return mail->finished; })) {
            // A notification may still come: the record stays.
            LogMsg(LOG_ERROR, "The crash mail did not stop in time");
            return false;
        }
    }
    delete mail;
    return true;
}
