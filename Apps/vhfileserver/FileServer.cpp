/*
 * Serves files over TCP to clients of a packet protocol. One thread polls the sockets and hands
 * received bytes to the connection's session, which parses packets, queues requests and appends
 * its answers to a buffer that the thread sends as the socket takes it. A session sends one file
 * at a time: the contents come from the source or from a cache the sessions share, and go out in
 * pieces as acknowledgements make room in the client's window. A chosen fault bends that output on
 * purpose. The memory source locks in each method, so it can be filled while the thread reads from
 * it.
 */
#include "Apps/vhfileserver/FileServer.h"

#include "Base/Compress/Cmp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>

// ---------------------------------------------------------------------------
// Sources

std::vector<uint8_t> FsBuildDependTable(const std::vector<uint32_t>& fileIds) {
    // The table is four zero bytes followed by 12 bytes per kept id, so ids 5, 8192 and 9000 give
    // 4 + 2 * 12 = 28 bytes.
    std::vector<uint8_t> table(4, 0);
    for (uint32_t id : fileIds) {
        // Saved aliases (bit 31) and temporary ids (bit 30) are no assets.
        if (id < FS_SPECIAL_FILE_IDS || id >= 0x40000000)
            continue;
        uint8_t record[12];
        FcWriteU32(record, id);
        FcWriteU32(record + 4, id);
        FcWriteU32(record + 8, 0);
        table.insert(table.end(), record, record + sizeof(record));
    }
    return table;
}

void CFsMemorySource::Add(uint32_t fileId, std::vector<uint8_t> content) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_files[fileId] = std::move(content);
}

void CFsMemorySource::SetIds(uint32_t programFileId, uint32_t dependFileId) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_programFileId = programFileId;
    m_dependFileId = dependFileId;
}

void CFsMemorySource::GenerateDependTable() {
    std::lock_guard<std::mutex> lock(m_lock);
    // A table that was added under this id wins and is only announced, not replaced. The ids are a
    // snapshot: files added after this call are not in the generated table.
    if (m_files.count(FS_DEPEND_FILE_ID)) {
        m_dependFileId = FS_DEPEND_FILE_ID;
        return;
    }
    std::vector<uint32_t> ids;
    for (auto& file : m_files)
        ids.push_back(file.first);
    m_files[FS_DEPEND_FILE_ID] = FsBuildDependTable(ids);
    m_dependFileId = FS_DEPEND_FILE_ID;
}

bool CFsMemorySource::Read(uint32_t fileId, std::vector<uint8_t>* content) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_files.find(fileId);
    if (it == m_files.end())
        return false;
    *content = it->second;
    return true;
}

uint32_t CFsMemorySource::DependFileId() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dependFileId;
}

uint32_t CFsMemorySource::ProgramFileId() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_programFileId;
}

// ---------------------------------------------------------------------------
// Faults

static const char* const s_faultNames[] = {
    "none",      "bad-crc",   "truncated",   "oversize", "disconnect",        "silent",
    "no-files",  "bad-type",  "unrequested", "twice",    "compressed-larger", "bad-sequence",
    "zero-size", "huge-size",
};
static_assert(sizeof(s_faultNames) / sizeof(s_faultNames[0]) == FS_FAULT_HUGE_SIZE + 1,
              "one name per fault");

// The enum is unsigned, so the upper bound alone keeps the index inside the table.
const char* FsFaultName(EFsFault fault) {
    return fault <= FS_FAULT_HUGE_SIZE ? s_faultNames[fault] : "?";
}

// An unknown name leaves *fault as it was.
bool FsFaultFromName(const char* name, EFsFault* fault) {
    for (unsigned i = 0; i <= FS_FAULT_HUGE_SIZE; ++i) {
        if (!strcmp(name, s_faultNames[i])) {
            *fault = EFsFault(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Protocol engine

static void Append(std::vector<uint8_t>* out, const uint8_t* data, uint32_t bytes) {
    out->insert(out->end(), data, data + bytes);
}

CFsSession::CFsSession(IFsFileSource* source, const FsOptions& options, CFsStoredCache* cache)
    : m_source(source), m_options(options), m_cache(cache) {
    // A payload of 0 would make Pump cut chunks of 0 bytes and loop without end.
    if (!m_options.dataPayload || m_options.dataPayload > FCPKT_MAX_PAYLOAD)
        m_options.dataPayload = FCPKT_MAX_PAYLOAD;
}

// TCP may split or join packets anywhere, so bytes collect in m_in and only whole packets are
// taken out. pos counts what this call has used up; the rest waits for the next call.
bool CFsSession::OnReceive(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* out) {
    m_in.insert(m_in.end(), data, data + bytes);
    size_t pos = 0;
    if (!m_opened) {
        if (m_in.size() < FCPKT_OPEN_BYTES)
            return true;
        uint32_t programId;
        if (!FcPacketReadOpen(m_in.data(), FCPKT_OPEN_BYTES, &programId))
            return false;
        m_opened = true;
        // The opening block carries the client's first sequence in byte 5; the hello reply already
        // has to echo it.
        m_sequence = m_in[5];
        pos = FCPKT_OPEN_BYTES;
        if (m_options.fault != FS_FAULT_SILENT) {
            uint8_t reply[FCPKT_HELLO_REPLY_BYTES];
            FcHelloValues values{m_source->ProgramFileId(), m_source->DependFileId(), 0};
            Append(out, reply, FcPacketWriteHelloReply(reply, m_sequence, values, 0));
        }
    }
    bool keep = true;
    while (keep && m_in.size() - pos >= FCPKT_HEADER_BYTES) {
        FcPacketHeader header;
        FcPacketReadHeader(m_in.data() + pos, uint32_t(m_in.size() - pos), &header);
        // The size is checked before waiting for the body, so a bad size closes the connection at
        // once instead of waiting for bytes that may not come.
        if (!FcPacketSizeValid(header.size))
            return false;
        if (m_in.size() - pos < header.size)
            break;
        keep = Dispatch(m_in.data() + pos, header.size, out);
        pos += header.size;
    }
    // Erased only after the loop, because Dispatch is given pointers into m_in.
    m_in.erase(m_in.begin(), m_in.begin() + ptrdiff_t(pos));
    if (!keep)
        return false;
    // Requests are still parsed but thrown away here, so they cannot pile up to the queue limit
    // and close a connection that is meant to stay open and mute.
    if (m_options.fault == FS_FAULT_SILENT) {
        m_queue.clear();
        return true;
    }
    // Pumping once after all packets lets acknowledgements, window changes and purges that arrived
    // together take effect before more data is queued.
    return Pump(out);
}

// Handles one whole packet: byte 0 is the client's sequence, byte 1 the type. False, for a
// malformed or unknown packet or too many requests, makes OnReceive close the connection.
bool CFsSession::Dispatch(const uint8_t* pkt, uint32_t size, std::vector<uint8_t>* out) {
    // Everything sent from now on answers the client's latest turn.
    m_sequence = pkt[0];
    switch (pkt[1]) {
        case FCPKT_REQUEST: {
            FcRequestEntry entries[FCPKT_MAX_REQUESTS];
            unsigned count;
            if (!FcPacketReadRequest(pkt, size, entries, &count))
                return false;
            // The whole packet is refused, not just its surplus: with 1000 requests waiting, 24
            // more are taken and 25 close the connection.
            if (m_queue.size() + count > FS_MAX_QUEUED_REQUESTS) {
                fprintf(stderr, "vhfileserver: a client queued more than %u requests; closed\n",
                        FS_MAX_QUEUED_REQUESTS);
                return false;
            }
            if (m_options.fault != FS_FAULT_NO_FILES)
                m_queue.insert(m_queue.end(), entries, entries + count);
            return true;
        }
        case FCPKT_ACK: {
            uint32_t bytes;
            if (!FcPacketReadAck(pkt, size, &bytes))
                return false;
            // Stops at 0: an acknowledgement of 150 bytes with 100 outstanding leaves 0. A wrapped
            // unsigned value would look like a full window and stall Pump for good.
            m_unacked -= bytes < m_unacked ? bytes : m_unacked;
            return true;
        }
        case FCPKT_KEEP_ALIVE:
            return true;
        case FCPKT_PURGE: {
            // Only waiting requests are dropped. A file already started keeps its m_fileId and
            // m_data and is sent to its end; the reply names it, or 0 when none is under way.
            m_queue.clear();
            if (m_options.fault == FS_FAULT_SILENT)
                return true;
            uint8_t reply[FCPKT_PURGE_REPLY_BYTES];
            Append(out, reply, FcPacketWritePurgeReply(reply, m_sequence, m_fileId));
            return true;
        }
        case FCPKT_WINDOW: {
            uint32_t window;
            // A window of 0 is refused because Pump could then never send a data byte.
            if (!FcPacketReadWindow(pkt, size, &window) || !window)
                return false;
            m_window = window < FS_MAX_WINDOW ? window : FS_MAX_WINDOW;
            return true;
        }
        default:
            return false;
    }
}

const CFsStoredCache::Entry* CFsStoredCache::Find(uint32_t fileId, uint32_t deltaFileId) const {
    // The key holds the file id in the upper 32 bits and the delta base in the lower, so one file
    // has a separate entry for each base; file 8192 against base 1 is 0x200000000001.
    auto found = m_entries.find(uint64_t(fileId) << 32 | deltaFileId);
    return found == m_entries.end() ? nullptr : &found->second;
}

// An entry larger than the whole budget is not held, and a key already present keeps its old
// entry, so that m_order lists each key once and m_bytes counts it once.
void CFsStoredCache::Add(uint32_t fileId, uint32_t deltaFileId, Entry entry) {
    if (entry.stored.size() > FS_CACHE_BYTES)
        return;
    uint64_t key = uint64_t(fileId) << 32 | deltaFileId;
    if (m_entries.count(key))
        return;
    // Entries leave in the order they were added; Find does not renew them. With 60 MiB held, a
    // new 10 MiB entry evicts until at most 54 MiB remain.
    while (m_bytes + entry.stored.size() > FS_CACHE_BYTES && !m_order.empty()) {
        auto oldest = m_entries.find(m_order.front());
        m_bytes -= oldest->second.stored.size();
        m_entries.erase(oldest);
        m_order.pop_front();
    }
    // The size has to be read before the entry is moved into the map below.
    m_bytes += entry.stored.size();
    m_order.push_back(key);
    m_entries.emplace(key, std::move(entry));
}

// Makes the request the current file and queues its header; Pump sends the data. A file the source
// lacks is only logged: m_fileId stays 0, the client gets no packet for it, and Pump goes on to
// the next request.
bool CFsSession::StartFile(const FcRequestEntry& request, std::vector<uint8_t>* out) {
    CFsStoredCache::Entry file;
    if (const CFsStoredCache::Entry* held =
            m_cache ? m_cache->Find(request.fileId, request.deltaFileId) : nullptr) {
        // Copied, because the stored bytes are moved into m_data below while the cache keeps its
        // own.
        file = *held;
    } else {
        std::vector<uint8_t> content, packed;
        if (!m_source->ReadStored(request.fileId, &content, &packed)) {
            fprintf(stderr, "vhfileserver: no file %u\n", request.fileId);
            return true;
        }
        std::vector<uint8_t> old;
        // A base that cannot be read counts as empty, and the file is then compressed without one.
        if (request.deltaFileId && !m_source->Read(request.deltaFileId, &old))
            old.clear();
        file.outputBytes = uint32_t(content.size());
        // The check covers the file id and the uncompressed contents, so it is the same whichever
        // way the file is stored.
        file.check = FcFileCheck(request.fileId, content.data(), file.outputBytes);
        // The source's own compressed form serves only without a delta base and when it saves at
        // least 4 bytes: for 1000 bytes of content, 996 packed bytes are used and 997 are
        // compressed anew.
        if (old.empty() && !packed.empty() && packed.size() + 4 <= content.size()) {
            file.stored = std::move(packed);  // stored compressed already: sent as it is
        } else {
            // The buffer starts at the uncompressed size and is cut to the length CmpCompress
            // reports.
            file.stored.resize(file.outputBytes);
            uint32_t storedBytes = 0;
            if (file.outputBytes)  // an empty file goes as a header of sizes 0 and no data
                CmpCompress(file.stored.data(), &storedBytes, content.data(), file.outputBytes,
                            old.empty() ? nullptr : old.data(), uint32_t(old.size()), 0);
            file.stored.resize(storedBytes);
        }
        if (m_cache)
            m_cache->Add(request.fileId, request.deltaFileId, file);
    }
    uint32_t outputBytes = file.outputBytes;
    uint32_t storedBytes = uint32_t(file.stored.size());
    std::vector<uint8_t> stored = std::move(file.stored);

    // Faults meant for the first file look at this. A missing file returned earlier, so it does
    // not use up the fault.
    bool first = !m_faultDone;
    FcFileHeader header{request.fileId, outputBytes, storedBytes, file.check};
    uint8_t sequence = m_sequence;
    uint8_t pkt[FCPKT_FILE_HEADER_BYTES];
    // The faults change only this header and the packets around it; the cache entry was added
    // before and m_data gets the real bytes.
    switch (m_options.fault) {
        case FS_FAULT_BAD_CRC:
            header.check ^= 1;
            break;
        case FS_FAULT_COMPRESSED_LARGER:
            header.compressedBytes = header.outputBytes + 1;
            break;
        case FS_FAULT_ZERO_SIZE:
            header.compressedBytes = 0;
            break;
        case FS_FAULT_HUGE_SIZE:
            header.outputBytes = header.compressedBytes = FCPKT_MAX_FILE_BYTES + 1;
            break;
        case FS_FAULT_BAD_SEQUENCE:
            if (first)
                sequence = uint8_t(m_sequence + 2);
            break;
        case FS_FAULT_BAD_TYPE:
            if (first) {
                // A bare header of type 4 and size 4, sent ahead of the file header, which still
                // follows.
                uint8_t bad[4] = {m_sequence, 4, 4, 0};
                Append(out, bad, sizeof(bad));
            }
            break;
        case FS_FAULT_UNREQUESTED:
            if (first) {
                const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                // A complete little file with a matching check, so that the id is the only thing
                // wrong with it. Its 8 bytes count as unacknowledged like other data.
                uint32_t id = request.fileId + 1000000;
                FcFileHeader h{id, 8, 8, FcFileCheck(id, extra, 8)};
                Append(out, pkt, FcPacketWriteFileHeader(pkt, m_sequence, h));
                uint8_t head[FCPKT_HEADER_BYTES];
                Append(out, head, FcPacketWriteFileDataHeader(head, m_sequence, 8));
                Append(out, extra, 8);
                m_unacked += 8;
            }
            break;
        case FS_FAULT_TWICE:
            if (first)
                m_queue.push_front(request);
            break;
        default:
            break;
    }
    m_faultDone = true;
    FcPacketWriteFileHeader(pkt, sequence, header);
    if (m_options.fault == FS_FAULT_TRUNCATED) {
        // The size field is set to the 12 bytes really sent, so the packets after it still start
        // where the client expects them.
        FcWriteU16(pkt + 2, 12);
        Append(out, pkt, 12);
    } else {
        Append(out, pkt, FCPKT_FILE_HEADER_BYTES);
    }
    m_fileId = request.fileId;
    m_data = std::move(stored);
    m_sent = 0;
    return true;
}

// Alternates between taking the next request and sending the current file, until the queue is
// empty or the window is full. m_fileId tells the two states apart; all progress is in members, so
// the next received bytes resume it.
bool CFsSession::Pump(std::vector<uint8_t>* out) {
    for (;;) {
        if (!m_fileId) {
            if (m_queue.empty())
                return true;
            FcRequestEntry request = m_queue.front();
            m_queue.pop_front();
            StartFile(request, out);
            continue;
        }
        while (m_sent < m_data.size()) {
            // The window is tested before a packet, not against its size. With a window of 16384
            // and a payload of 32768 the first packet goes out whole, and the next waits until
            // fewer than 16384 bytes are unacknowledged.
            if (m_unacked >= m_window)
                return true;
            uint32_t chunk = uint32_t(m_data.size()) - m_sent;
            if (chunk > m_options.dataPayload)
                chunk = m_options.dataPayload;
            uint8_t head[FCPKT_HEADER_BYTES];
            FcPacketWriteFileDataHeader(head, m_sequence, chunk);
            if (m_options.fault == FS_FAULT_OVERSIZE)
                FcWriteU16(head + 2, FCPKT_MAX_BYTES + 1);
            Append(out, head, sizeof(head));
            Append(out, m_data.data() + m_sent, chunk);
            m_sent += chunk;
            m_unacked += chunk;
            // For 100000 stored bytes in packets of 32768 this closes after the second, as 65536 *
            // 2 passes 100000. The server still sends what is in *out before closing.
            if (m_options.fault == FS_FAULT_DISCONNECT && m_sent * 2 >= m_data.size())
                return false;
        }
        // An empty file comes straight here, having sent its header alone.
        m_fileId = 0;
        m_data.clear();
    }
}

// ---------------------------------------------------------------------------
// Transport

namespace {

// One connection as the serving thread sees it. Once closing is set no more input is asked for,
// and the socket is closed when out is empty; nothing is sent before sendFrom.
struct FsClient {
    int fd;
    CFsSession session;
    std::vector<uint8_t> out;
    bool closing = false;
    std::chrono::steady_clock::time_point sendFrom;
};

}  // namespace

CFsServer::CFsServer(IFsFileSource* source, const FsOptions& options)
    : m_source(source), m_options(options) {}

CFsServer::~CFsServer() {
    Stop();
}

bool CFsServer::Start(const char* address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1)
        return false;
    // Non-blocking, so that accept4 cannot hang the only thread when a connection is gone again
    // after poll reported it.
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return false;
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    socklen_t len = sizeof(addr);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    // getsockname has filled in the port really bound, which matters when port 0 was asked for.
    m_port = ntohs(addr.sin_port);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Cleared before the thread starts; after an earlier Stop, Run would otherwise return at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Does nothing when no thread runs, so a second call or the destructor after it is harmless. The
// flag is set before the wake-up, and the descriptors are closed only after the join because Run
// polls them.
void CFsServer::Stop() {
    if (!m_thread.joinable())
        return;
    m_stop = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof(one));
    m_thread.join();
    close(m_listenFd);
    close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void CFsServer::Run() {
    // A list, because owners holds pointers to its elements and accepting a client must not move
    // the others.
    std::list<FsClient> clients;
    std::vector<pollfd> fds;
    std::vector<FsClient*> owners;
    uint8_t buffer[65536];
    while (!m_stop) {
        auto now = std::chrono::steady_clock::now();
        int timeout = -1;
        fds.clear();
        owners.clear();
        // Slot 0 is the wake-up, slot 1 the listener, and client i of owners sits in slot i + 2.
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (FsClient& client : clients) {
            // A client that does not read what it gets is not read from
            // either, until it has drained its output.
            short events = client.closing || client.out.size() >= FS_MAX_PENDING_OUT ? 0 : POLLIN;
            if (!client.out.empty()) {
                if (now >= client.sendFrom) {
                    events |= POLLOUT;
                } else {
                    // The cast rounds down, so 1 is added: 0.4 ms left becomes 1, not a timeout of
                    // 0 that would spin. The shortest wait of all clients becomes the timeout.
                    auto wait =
                        std::chrono::duration_cast<std::chrono::milliseconds>(client.sendFrom - now)
                            .count() +
                        1;
                    if (timeout < 0 || wait < timeout)
                        timeout = int(wait);
                }
            }
            fds.push_back({client.fd, events, 0});
            owners.push_back(&client);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ++m_accepted;
                // The new client has no slot in fds yet, so it is first polled in the next round.
                clients.push_back(FsClient{fd,
                                           CFsSession(m_source, m_options, &m_cache),
                                           {},
                                           false,
                                           std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(m_options.slowMs)});
            }
        }
        for (size_t i = 0; i < owners.size(); ++i) {
            FsClient& client = *owners[i];
            short revents = fds[i + 2].revents;
            // poll reports POLLHUP and POLLERR even when no events were asked for; recv then tells
            // the end or the error.
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(client.fd, buffer, sizeof(buffer), 0);
                if (n > 0) {
                    // Output is kept here, so answers queued before the refusal still go out. When
                    // the peer is gone, below, it is dropped and the client is removed this round.
                    if (!client.session.OnReceive(buffer, uint32_t(n), &client.out))
                        client.closing = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    client.closing = true;
                    client.out.clear();
                }
            }
            if ((revents & POLLOUT) && !client.out.empty()) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that would end the process. A partial send leaves the rest for the next round.
                ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    client.out.erase(client.out.begin(), client.out.begin() + n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    client.closing = true;
                    client.out.clear();
                }
            }
        }
        // Clients are removed only after the loop over owners, whose pointers would otherwise
        // dangle.
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->closing && it->out.empty()) {
                close(it->fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (FsClient& client : clients)
        close(client.fd);
}
