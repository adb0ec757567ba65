// The scripted peer's listener and step runner. See NetPeer.h.
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include "tests/TestUtil/WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

// Plays the server end of a loopback connection from a list of steps. The builder calls append
// steps in order; a background thread then accepts one client per script and carries out that
// script's steps until they run out or one fails. Received bytes gather in a buffer until the
// opening record is taken, after which the session decrypts them into a queue that the expecting
// steps draw from. The test thread and the runner share the results, hold counters and end flags
// under one mutex. Steps that exchange encrypted messages need a handshake step before them, since
// that is what keys the ciphers.
struct CNetPeerScript::Step {
    enum EKind {
        EXPECT_RAW,
        HANDSHAKE,
        HANDSHAKE_REPLY,
        SEND,
        SEND_PARTIAL,
        SEND_RAW,
        EXPECT,
        EXPECT_ID,
        SKIP_UNTIL,
        REPLY,
        EXPECT_CLOSE,
        SPLIT,
        HOLD,
        CLOSE
    };
    EKind kind;
    uint32_t id = 0;
    NetPeerValues values;
    // HANDSHAKE keeps the session key here, HANDSHAKE_REPLY the raw answer and SEND_RAW the bytes
    // to write.
    std::string bytes;
    // Bytes to read for EXPECT_RAW, to keep for SEND_PARTIAL, and per write for SPLIT.
    size_t size = 0;
    bool encrypt = false;
    // Left empty when nothing is to be sent back, which lets EXPECT_ID and the plain SKIP_UNTIL
    // run through the same code as the replying steps.
    CNetPeerScript::ReplyProc reply;
    // Looked at only when answer is set, so the default 0 does not pick out messages with id 0.
    uint32_t answered = 0;
    CNetPeerScript::ReplyProc answer;
};

namespace {

// The kind has no default value, so it has to be set here. The pointer is shared: a copied script
// refers to the same Step objects, which the runner only reads.
std::shared_ptr<CNetPeerScript::Step> MakeStep(CNetPeerScript::Step::EKind kind) {
    auto step = std::make_shared<CNetPeerScript::Step>();
    step->kind = kind;
    return step;
}

// poll takes milliseconds as an int. The limit holds for each single wait, so a step that reads
// several times gets it afresh each time.
constexpr int POLL_LIMIT_MS = int(std::chrono::milliseconds(TEST_WAIT_LIMIT).count());

}  // namespace

// The key must be empty or at least 20 bytes long, because CNetPeerSession::Accept indexes its
// first 20 bytes.
CNetPeerScript& CNetPeerScript::Handshake(std::string sessionKey) {
    auto step = MakeStep(Step::HANDSHAKE);
    step->bytes = std::move(sessionKey);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::ExpectRaw(size_t bytes) {
    auto step = MakeStep(Step::EXPECT_RAW);
    step->size = bytes;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::HandshakeReply(std::string raw) {
    auto step = MakeStep(Step::HANDSHAKE_REPLY);
    step->bytes = std::move(raw);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::Send(uint32_t id, NetPeerValues values) {
    auto step = MakeStep(Step::SEND);
    step->id = id;
    step->values = std::move(values);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::SendPartial(uint32_t id, NetPeerValues values, size_t bytes) {
    auto step = MakeStep(Step::SEND_PARTIAL);
    step->id = id;
    step->values = std::move(values);
    step->size = bytes;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::SendRaw(std::string bytes, bool encrypt) {
    auto step = MakeStep(Step::SEND_RAW);
    step->bytes = std::move(bytes);
    step->encrypt = encrypt;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::Expect(uint32_t id, NetPeerValues values) {
    auto step = MakeStep(Step::EXPECT);
    step->id = id;
    step->values = std::move(values);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::ExpectId(uint32_t id) {
    auto step = MakeStep(Step::EXPECT_ID);
    step->id = id;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::SkipUntil(uint32_t id) {
    auto step = MakeStep(Step::SKIP_UNTIL);
    step->id = id;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::SkipUntil(uint32_t until, ReplyProc reply, uint32_t answered,
                                          ReplyProc answer) {
    auto step = MakeStep(Step::SKIP_UNTIL);
    step->id = until;
    step->reply = std::move(reply);
    step->answered = answered;
    step->answer = std::move(answer);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::Reply(uint32_t id, ReplyProc reply) {
    auto step = MakeStep(Step::REPLY);
    step->id = id;
    step->reply = std::move(reply);
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::ExpectClose() {
    m_steps.push_back(MakeStep(Step::EXPECT_CLOSE));
    return *this;
}

CNetPeerScript& CNetPeerScript::SplitWrites(size_t bytes) {
    auto step = MakeStep(Step::SPLIT);
    step->size = bytes;
    m_steps.push_back(step);
    return *this;
}

CNetPeerScript& CNetPeerScript::Hold() {
    m_steps.push_back(MakeStep(Step::HOLD));
    return *this;
}

CNetPeerScript& CNetPeerScript::Close() {
    m_steps.push_back(MakeStep(Step::CLOSE));
    return *this;
}

// ---------------------------------------------------------------------------
// The runner

struct CNetPeer::State {
    // Only a reference to the tables is kept, here and in each session, so the caller's tables
    // must outlive the peer.
    explicit State(const CNetPeerTables& t)
        : tables(t), session(std::make_unique<CNetPeerSession>(t)) {}
    const CNetPeerTables& tables;
    std::vector<CNetPeerScript> scripts;
    std::unique_ptr<CNetPeerSession> session;
    int listenFd = -1;
    std::atomic<int> fd{-1};  // closed only by the destructor, after the thread ended
    size_t split = 0;
    std::string in;  // received bytes not yet used (before the handshake)
    // Decoded messages no step has taken yet. Like in, split and session it belongs to the runner
    // thread alone once that has started, and so needs no lock.
    std::vector<NetPeerMsg> pending;

    std::mutex lock;
    std::condition_variable cond;
    // Both counters run on across connections: the nth Hold passes once released has reached n.
    unsigned released = 0;
    unsigned holds = 0;
    bool done = false;
    bool stopping = false;
    std::string error;
    std::vector<NetPeerMsg> received;
    std::string raw;
    unsigned accepted = 0;
    std::thread thread;

    // Keeps the first reason, so a follow-up failure cannot hide the cause. Returns false so that
    // a step can fail in one statement. It takes the lock, which is not recursive, so callers must
    // not hold it.
    bool Fail(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        if (error.empty())
            error = text;
        return false;
    }

    // A closed or shut down socket also counts as readable, which is how the destructor's shutdown
    // ends this wait. A timeout or a poll error gives false.
    bool Readable(int socketFd) {
        pollfd p{socketFd, POLLIN, 0};
        return poll(&p, 1, POLL_LIMIT_MS) == 1;
    }

    // Reads what is there; 0 at the end of the stream, -1 on error.
    ssize_t ReadSome(std::string* out) {
        if (!Readable(fd))
            return -1;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0)
            out->append(buffer, size_t(n));
        // A client that closes with unread data may reset the connection; that counts as an end of
        // stream too, so ExpectClose accepts it.
        if (n < 0 && errno == ECONNRESET)
            return 0;
        return n;
    }

    bool Write(const std::string& data) {
        size_t done_ = 0;
        while (done_ < data.size()) {
            size_t n = data.size() - done_;
            // With a split of 3, 8 bytes go out as 3, 3 and 2. The loop also covers a send that
            // takes fewer bytes than offered.
            if (split && n > split)
                n = split;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the whole test process.
            ssize_t sent = send(fd, data.data() + done_, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return Fail("write failed");
            done_ += size_t(sent);
        }
        return true;
    }

    bool AcceptHello(std::string* reply, const std::string& key) {
        while (!session->Accept(&in, reply, key)) {
            // Accept returns false both for an incomplete record and for a wrong one. Two bytes
            // are enough to tell them apart, so a wrong one fails at once instead of waiting for
            // more data.
            if (in.size() >= 2 &&
                (uint8_t(in[0]) != MSG_HANDSHAKE_CLIENT_KEY || uint8_t(in[1]) < 2))
                return Fail("the client's opening record is malformed");
            if (ReadSome(&in) <= 0)
                return Fail("no opening record from the client");
        }
        return true;
    }

    bool NextMessage(NetPeerMsg* msg) {
        while (pending.empty()) {
            // Bytes that arrived together with the opening record are still in the buffer and must
            // be decrypted before newer ones, as the cipher depends on their order. The swap
            // empties the buffer, so they pass through the cipher once.
            std::string bytes;
            std::swap(bytes, in);
            ssize_t n = bytes.empty() ? ReadSome(&bytes) : ssize_t(bytes.size());
            if (n <= 0)
                return Fail("the connection ended before the expected message");
            std::string error_;
            // One read may complete no message, in which case the loop reads again, or several,
            // which later calls then take from the queue without touching the socket.
            if (session->Receive(bytes, &pending, &error_) == NET_PEER_UNPACK_BAD)
                return Fail("bad message from the client: " + error_);
        }
        *msg = pending.front();
        pending.erase(pending.begin());
        // Received() may copy this list from the test thread at any time. The lock is taken only
        // here, after the blocking reads and the calls to Fail.
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(*msg);
        return true;
    }

    bool SendReplies(const std::vector<NetPeerMsg>& replies) {
        for (const NetPeerMsg& msg : replies) {
            // A packed message has at least its 2 id bytes, so an empty result can only mean an
            // unknown id or values that do not fit.
            const std::string out = session->Send(msg.id, msg.values);
            if (out.empty())
                return Fail("the reply " + NetPeerDescribe(msg) + " does not fit its definition");
            if (!Write(out))
                return false;
        }
        return true;
    }

    bool RunStep(const CNetPeerScript::Step& step) {
        std::string out;
        switch (step.kind) {
            case CNetPeerScript::Step::EXPECT_RAW: {
                // Bytes beyond the wanted size stay in the buffer, where the handshake step finds
                // them. The lock waits until the loop is over because Fail takes it as well.
                while (in.size() < step.size) {
                    if (ReadSome(&in) <= 0)
                        return Fail("the connection ended before the client's first bytes");
                }
                std::lock_guard<std::mutex> guard(lock);
                raw += in.substr(0, step.size);
                in.erase(0, step.size);
                return true;
            }
            case CNetPeerScript::Step::HANDSHAKE:
                return AcceptHello(&out, step.bytes) && Write(out);
            case CNetPeerScript::Step::HANDSHAKE_REPLY:
                // The empty key makes Accept pick a random one. The regular answer in out is
                // dropped, so the client gets only the script's bytes.
                return AcceptHello(&out, {}) && Write(step.bytes);
            case CNetPeerScript::Step::SEND:
            case CNetPeerScript::Step::SEND_PARTIAL: {
                out = session->Send(step.id, step.values);
                if (out.empty())
                    return Fail("the script's message " + std::to_string(step.id) +
                                " does not fit its definition");
                // The cut comes after encryption, so the send cipher has already moved past the
                // whole message. Encrypted bytes sent later would no longer line up with the
                // client's stream. A size beyond the message sends all of it.
                if (step.kind == CNetPeerScript::Step::SEND_PARTIAL)
                    out.resize(step.size < out.size() ? step.size : out.size());
                return Write(out);
            }
            case CNetPeerScript::Step::SEND_RAW:
                // Plain bytes leave the cipher where it is; encrypted ones advance it like a
                // message does.
                return Write(step.encrypt ? session->Encrypt(step.bytes) : step.bytes);
            case CNetPeerScript::Step::EXPECT: {
                NetPeerMsg got;
                if (!NextMessage(&got))
                    return false;
                NetPeerMsg want{step.id, step.values};
                if (!(got == want))
                    return Fail("expected " + NetPeerDescribe(want) + ", got " +
                                NetPeerDescribe(got));
                return true;
            }
            case CNetPeerScript::Step::SKIP_UNTIL: {
                NetPeerMsg got;
                for (;;) {
                    if (!NextMessage(&got))
                        return false;
                    // The awaited id is tested first, so if both ids are the same the message gets
                    // reply and ends the step.
                    if (got.id == step.id)
                        return !step.reply || SendReplies(step.reply(got));
                    if (step.answer && got.id == step.answered && !SendReplies(step.answer(got)))
                        return false;
                }
            }
            case CNetPeerScript::Step::EXPECT_ID:
            case CNetPeerScript::Step::REPLY: {
                NetPeerMsg got;
                if (!NextMessage(&got))
                    return false;
                if (got.id != step.id)
                    return Fail("expected message " + std::to_string(step.id) + ", got " +
                                NetPeerDescribe(got));
                return !step.reply || SendReplies(step.reply(got));
            }
            case CNetPeerScript::Step::EXPECT_CLOSE: {
                for (;;) {
                    ssize_t n = ReadSome(&out);
                    if (n == 0)
                        return true;
                    if (n < 0)
                        return Fail("the client did not close the connection");
                }
            }
            case CNetPeerScript::Step::SPLIT:
                split = step.size;
                return true;
            case CNetPeerScript::Step::HOLD: {
                std::unique_lock<std::mutex> guard(lock);
                // Each hold takes the next number, so a Release that came early is not lost: after
                // two early calls the first two holds pass at once.
                const unsigned mine = ++holds;
                if (!cond.wait_for(guard, TEST_WAIT_LIMIT,
                                   [&] { return released >= mine || stopping; }))
                    return false;
                return !stopping;
            }
            case CNetPeerScript::Step::CLOSE:
                // Ends the connection but keeps the descriptor open, so its number cannot be
                // reused while fd still holds it. The close follows with the next connection or in
                // the destructor.
                shutdown(fd, SHUT_RDWR);
                return true;
        }
        return Fail("unknown step");
    }

    void Run() {
        for (size_t c = 0; c < scripts.size(); ++c) {
            // Later clients can connect while an earlier script is still running; they wait in the
            // listen queue until the loop comes back here.
            if (!Readable(listenFd)) {
                Fail("no client connected");
                break;
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                // The destructor's shutdown of the listening socket ends the wait above as a
                // client would, so the flag has to be checked before accepting.
                if (stopping)
                    break;
            }
            if (c) {
                // The previous connection is done with; start afresh.
                const int old = fd.exchange(-1);
                close(old);
                // Cipher positions and half-received messages belong to one connection, so the old
                // session cannot be carried over.
                session = std::make_unique<CNetPeerSession>(tables);
                in.clear();
                pending.clear();
                split = 0;
            }
            fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            {
                std::lock_guard<std::mutex> guard(lock);
                ++accepted;
            }
            int one = 1;
            // Without this the system may hold small writes back and join them, which would undo
            // SplitWrites.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            bool ok = true;
            for (const auto& step : scripts[c].m_steps) {
                if (!(ok = RunStep(*step)))
                    break;
            }
            if (!ok)
                break;
        }
        std::lock_guard<std::mutex> guard(lock);
        // Reached after success, failure and stop alike, so Finish does not wait for a runner that
        // has given up.
        done = true;
        cond.notify_all();
    }
};

CNetPeer::CNetPeer(const CNetPeerTables& tables, CNetPeerScript script)
    : CNetPeer(tables, std::vector<CNetPeerScript>{std::move(script)}) {}

CNetPeer::CNetPeer(const CNetPeerTables& tables, std::vector<CNetPeerScript> scripts)
    : m_state(std::make_unique<State>(tables)) {
    m_state->scripts = std::move(scripts);
    m_state->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then writes it back
    // into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(m_state->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_state->listenFd, 4) != 0 ||
        getsockname(m_state->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The thread is started even so. Its own later failure does not replace this reason, and
        // Finish reports it.
        m_state->Fail("cannot listen on the loopback address");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, because Run reads the scripts and the listening socket without the lock. The
    // raw pointer holds until the destructor has joined the thread.
    m_state->thread = std::thread([state = m_state.get()] { state->Run(); });
}

CNetPeer::~CNetPeer() {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // Set before the sockets are shut down, so that a runner woken by them already sees it;
        // the notify wakes one waiting in Hold.
        m_state->stopping = true;
        m_state->cond.notify_all();
    }
    if (m_state->fd >= 0 && m_state->thread.joinable()) {
        // Wakes a step waiting for bytes that will not come.
        shutdown(m_state->fd, SHUT_RDWR);
    }
    shutdown(m_state->listenFd, SHUT_RDWR);
    // The descriptors are closed only after the join, since the runner could otherwise poll or
    // write to a number that has been closed.
    m_state->thread.join();
    if (m_state->fd >= 0)
        close(m_state->fd);
    close(m_state->listenFd);
}

void CNetPeer::Release() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->released;
    m_state->cond.notify_all();
}

bool CNetPeer::Finish() {
    // The predicate also covers a script that ended before this call. After a timeout the result
    // is false although Error() may still be empty.
    std::unique_lock<std::mutex> guard(m_state->lock);
    if (!m_state->cond.wait_for(guard, TEST_WAIT_LIMIT, [&] { return m_state->done; }))
        return false;
    return m_state->error.empty();
}

std::string CNetPeer::Error() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->error;
}

std::vector<NetPeerMsg> CNetPeer::Received() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->received;
}

std::string CNetPeer::Raw() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->raw;
}

unsigned CNetPeer::Accepted() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->accepted;
}
