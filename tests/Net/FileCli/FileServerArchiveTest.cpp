// The file server over a real archive: the archive source in process, and
// the vhfileserver program serving the client on loopback.
#include "Apps/vhfileserver/FileServer.h"

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Net/FileCli/FileCliDepend.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

// Handed to posix_spawn below, so the server runs with the environment of the test.
extern char** environ;

namespace {

class FileServerArchiveTest : public ::testing::Test {
protected:
    // gtest runs this after a test that failed an ASSERT too, and before the fixture's members,
    // among them m_dir, are destroyed.
    void TearDown() override {
        IoShutdown();
    }
    // An archive with the given files (stream 0).
    void MakeArchive(const std::vector<std::pair<uint32_t, TestBytes>>& files) {
        // The ASSERTs here leave only this helper, not the test that called it. The archive is
        // flushed and released before the helper returns, because the tests then open the same
        // path through a source or from another process.
        uint32_t error = 0;
        ExeArchive* archive = ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(),
                                             EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        for (auto& file : files) {
            // The write hands back an open stream through this pointer, which is released before
            // the next file is written.
            ExeStream* opened = nullptr;
            ExeArchiveFileWrite(archive, file.first, 0, file.second.data(),
                                uint32_t(file.second.size()), 0, &opened);
            ExeArchiveFileRelease(archive, &opened);
        }
        ASSERT_TRUE(ExeArchiveFlush(archive));
        ExeArchiveRelease(archive);
    }
    ExeTestDir m_dir;
};

TEST_F(FileServerArchiveTest, ServesStoredFilesAndAGeneratedTable) {
    TestBytes a = TestContent(5000, 1, true), b = TestContent(700, 2, false);
    // The ids are chosen for the generated table: 9000 and 12000 belong in it, while 1 and
    // 0x80002328 (9000 with the top bit set) are stored but must be left out.
    MakeArchive({{1, TestBytes{'x'}}, {9000, a}, {12000, b}, {0x80002328, a}});
    std::string error;
    std::unique_ptr<IFsFileSource> source(
        FsOpenArchiveSource(m_dir.Native("Vh.dat").c_str(), 777, &error));
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->ProgramFileId(), 777u);
    EXPECT_EQ(source->DependFileId(), FS_DEPEND_FILE_ID);
    std::vector<uint8_t> got;
    ASSERT_TRUE(source->Read(9000, &got));
    EXPECT_EQ(got, a);
    ASSERT_TRUE(source->Read(12000, &got));
    EXPECT_EQ(got, b);
    EXPECT_FALSE(source->Read(9001, &got));
    ASSERT_TRUE(source->Read(FS_DEPEND_FILE_ID, &got));
    // The generated table equals the one built by hand from the two listed ids, and the client's
    // own loader accepts it.
    EXPECT_EQ(got, FsBuildDependTable({9000, 12000}));
    // The loader takes no table object, so what it loads is held for the whole process and has to
    // be cleared before another test looks at it.
    EXPECT_EQ(FcDepLoad(uint32_t(got.size()), got.data()), unsigned(FCDEP_OK));
    FcDepClear();

    // A compressed stream comes as stored, to be sent without compressing
    // it again; raw and generated files come without one.
    std::vector<uint8_t> packed;
    ASSERT_TRUE(source->ReadStored(9000, &got, &packed));
    EXPECT_EQ(got, a);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), a.size());
    // CmpDecompress is given the output size, so the buffer takes its full length beforehand. The
    // null pointer and 0 say that there is no older file to decode against.
    TestBytes decoded(a.size());
    EXPECT_TRUE(CmpDecompress(decoded.data(), uint32_t(decoded.size()), packed.data(),
                              uint32_t(packed.size()), nullptr, 0));
    EXPECT_EQ(decoded, a);
    // packed still holds the stream of file 9000 when this loop starts, so finding it empty also
    // proves that ReadStored clears what an earlier call left there.
    for (uint32_t fileId : {12000u, FS_DEPEND_FILE_ID}) {
        ASSERT_TRUE(source->ReadStored(fileId, &got, &packed)) << fileId;
        EXPECT_TRUE(packed.empty()) << fileId;
    }
    EXPECT_FALSE(source->ReadStored(9001, &got, &packed));
}

TEST_F(FileServerArchiveTest, StoredTableIsServedAsItIs) {
    TestBytes table = FsBuildDependTable({9000});
    MakeArchive({{9000, TestBytes(10, 'q')}, {FS_DEPEND_FILE_ID, table}});
    std::string error;
    std::unique_ptr<IFsFileSource> source(
        FsOpenArchiveSource(m_dir.Native("Vh.dat").c_str(), 0, &error));
    ASSERT_TRUE(source) << error;
    std::vector<uint8_t> got;
    ASSERT_TRUE(source->Read(FS_DEPEND_FILE_ID, &got));
    EXPECT_EQ(got, table);
}

TEST_F(FileServerArchiveTest, NonArchiveIsRefused) {
    // The junk file exists and can be read, so it is refused for its content; the second path
    // below doesn't exist at all. Both give a null source.
    m_dir.Put("junk.dat", std::string(4096, 'j'));
    std::string error;
    EXPECT_EQ(FsOpenArchiveSource(m_dir.Native("junk.dat").c_str(), 0, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FsOpenArchiveSource(m_dir.Native("missing.dat").c_str(), 0, &error), nullptr);
}

// Reads one line from fd within the safety limit.
std::string ReadLine(int fd) {
    // Reads byte by byte, so nothing after the newline is taken from the pipe. It stops at a
    // newline, end of file, an error, 1024 characters or 30 s without a byte, and returns what it
    // has so far, without the newline. The 30 s start again for each byte.
    std::string line;
    char c;
    while (line.size() < 1024) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1 || read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

// The program: started on port 0, it names its port; a raw client gets the
// hello reply and a requested file.
// Starts vhfileserver on the archive Vh.dat at address and a port of the
// system's choice (read from its first line of output).
void Spawn(const ExeTestDir& dir, const char* address, pid_t* pidOut, uint16_t* portOut) {
    // readlink writes no terminator; the zeroed buffer and the size less one make sure there is
    // one.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // The server program is looked for in the directory of the running test program, whatever the
    // working directory is.
    std::string program =
        std::string(self).substr(0, std::string(self).rfind('/')) + "/vhfileserver";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end of the pipe becomes standard output, and the read end, which only
    // the test uses, is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string archive = dir.Native("Vh.dat");
    const char* argv[] = {program.c_str(), "--archive", archive.c_str(), "--port", "0",
                          "--address",     address,     "--program",     "8500",   nullptr};
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ),
        0);
    posix_spawn_file_actions_destroy(&actions);
    // The test's own copy of the write end must go before reading. While it is open, a server that
    // exits without a word would give no end of file, and ReadLine would sit out its 30 s.
    close(out[1]);
    std::string line = ReadLine(out[0]);
    close(out[0]);
    // The port is what follows the last colon, so colons earlier in the line do no harm.
    size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;

    *pidOut = pid;
    *portOut = uint16_t(atoi(line.c_str() + colon + 1));
}

// A connected socket to address:port, or -1.
int Connect(const char* address, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(address);
    // If socket failed, fd is already -1 and is returned as it is; after a failed connect the
    // socket is closed first.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The program's exit status for a command line (its output discarded).
int ExitStatus(std::vector<const char*> args) {
    // Gives -1 when the program can't be found or started, or ends by a signal, so -1 can't be
    // taken for a real exit status (0 to 255).
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        return -1;
    std::string program =
        std::string(self).substr(0, std::string(self).rfind('/')) + "/vhfileserver";
    // args is the helper's own copy. The program path goes in front as argv[0], and the null
    // pointer ends the list as posix_spawn requires.
    args.insert(args.begin(), program.c_str());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                              const_cast<char**>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Numbers strtoul would bend (a sign, a blank, a negated value) are refused
// like words, before anything is opened or served.
TEST_F(FileServerArchiveTest, ProgramRefusesBadNumbersAndAnswersHelp) {
    EXPECT_EQ(ExitStatus({"--help"}), 0);
    // Cut to 16 bits, -65535 would become port 1 and 65536 would become port 0, so both would pass
    // as valid if only the low bits were looked at.
    for (const char* port : {"-1", "-65535", " 5", "+5", "65536", "", "abc"})
        EXPECT_EQ(ExitStatus({"--archive", "none.dat", "--port", port}), 2) << "'" << port << "'";
    // With the 64-bit unsigned long of Linux, strtoul turns this into 0xffffffff00000001, whose
    // low 32 bits are 1, a plausible program id.
    EXPECT_EQ(ExitStatus({"--archive", "none.dat", "--port", "0", "--program", "-4294967295"}), 2);
    EXPECT_EQ(ExitStatus({"--archive", "none.dat", "--port", "0", "--slow", "-0"}), 2);
}

TEST_F(FileServerArchiveTest, ProgramServesTheArchive) {
    TestBytes a = TestContent(3000, 3, true);
    MakeArchive({{9000, a}});
    pid_t pid = 0;
    uint16_t port = 0;
    // An ASSERT that fails inside Spawn only leaves Spawn; this wrapper stops the test as well,
    // before it uses an unset pid or port.
    ASSERT_NO_FATAL_FAILURE(Spawn(m_dir, "127.0.0.5", &pid, &port));

    int fd = Connect("127.0.0.5", port);
    ASSERT_GE(fd, 0);
    // The 12 bytes after the open packet hold one request: a packet header of 4 bytes and one
    // entry of two 32-bit ids.
    uint8_t open[FCPKT_OPEN_BYTES + 12];
    FcPacketWriteOpen(open, 1);
    FcRequestEntry entry{9000, 0};
    FcPacketWriteRequest(open + FCPKT_OPEN_BYTES, 242, 1, &entry);
    // Open and request go out together, before any hello reply, so the server has to find the
    // second packet in the bytes behind the first. MSG_NOSIGNAL makes a closed connection an error
    // here instead of a SIGPIPE that ends the test program.
    ASSERT_EQ(send(fd, open, sizeof(open), MSG_NOSIGNAL), ssize_t(sizeof(open)));
    std::vector<uint8_t> in;
    FcHelloValues hello{};
    FcFileHeader header{};
    std::vector<uint8_t> stream;
    for (;;) {
        size_t pos = 0;
        // Bytes 2 and 3 hold the packet size, header included, so a packet is taken only once 4
        // bytes are there to read the size from and all of its bytes have come.
        while (in.size() - pos >= 4 && in.size() - pos >= FcReadU16(&in[pos + 2])) {
            uint16_t size = FcReadU16(&in[pos + 2]);
            const uint8_t* pkt = &in[pos];
            if (pkt[1] == FCPKT_HELLO_REPLY)
                EXPECT_TRUE(FcPacketReadHelloReply(pkt, size, &hello));
            else if (pkt[1] == FCPKT_FILE_HEADER)
                EXPECT_TRUE(FcPacketReadFileHeader(pkt, size, &header));
            else if (pkt[1] == FCPKT_FILE_DATA)
                stream.insert(stream.end(), pkt + 4, pkt + size);
            pos += size;
        }
        // Drops the packets already handled and keeps the start of an unfinished one for the next
        // recv to complete.
        in.erase(in.begin(), in.begin() + long(pos));
        // A file id other than 0 shows that the header has been read; until then compressedBytes
        // is still 0 and would end the loop at once.
        if (header.fileId && stream.size() >= header.compressedBytes)
            break;
        pollfd p{fd, POLLIN, 0};
        uint8_t buffer[4096];
        ssize_t n = poll(&p, 1, 30000) == 1 ? recv(fd, buffer, sizeof(buffer), 0) : -1;
        if (n <= 0)
            break;
        in.insert(in.end(), buffer, buffer + n);
    }
    close(fd);
    // The server is stopped and waited for before the ASSERTs below, so a failed one can't leave
    // it running. Exit status 0 shows that it handled SIGTERM itself instead of being killed by
    // it.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(hello.programFileId, 8500u);
    EXPECT_EQ(hello.dependFileId, FS_DEPEND_FILE_ID);
    ASSERT_EQ(header.fileId, 9000u);
    ASSERT_EQ(stream.size(), header.compressedBytes);
    std::vector<uint8_t> decoded(header.outputBytes);
    ASSERT_TRUE(CmpDecompress(decoded.data(), header.outputBytes, stream.data(),
                              header.compressedBytes, nullptr, 0));
    EXPECT_EQ(decoded, a);
    // The check value covers the decoded content together with the file id, not the compressed
    // stream.
    EXPECT_EQ(header.check, FcFileCheck(9000, a.data(), uint32_t(a.size())));
}

// A client that asks for a large file over and over with a huge window and
// never reads does not keep the server from stopping on SIGINT.
TEST_F(FileServerArchiveTest, GreedyClientDoesNotHoldUpAStop) {
    MakeArchive({{9000, TestContent(4 << 20, 5, false)}});
    pid_t pid = 0;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(Spawn(m_dir, "127.0.0.6", &pid, &port));
    int fd = Connect("127.0.0.6", port);
    ASSERT_GE(fd, 0);
    // Sized for the open and window packets only; the 32 request packets are appended behind them,
    // and all of it goes out in a single send.
    std::vector<uint8_t> bytes(FCPKT_OPEN_BYTES + FCPKT_WINDOW_BYTES);
    FcPacketWriteOpen(bytes.data(), 1);
    FcPacketWriteWindow(bytes.data() + FCPKT_OPEN_BYTES, 241, 0xffffffffu);
    FcRequestEntry entries[FCPKT_MAX_REQUESTS];
    for (FcRequestEntry& e : entries)
        e = {9000, 0};
    uint8_t request[FCPKT_REQUEST_MAX_BYTES];
    uint32_t size = FcPacketWriteRequest(request, 242, FCPKT_MAX_REQUESTS, entries);
    for (unsigned i = 0; i < 32; ++i)
        bytes.insert(bytes.end(), request, request + size);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    // Once data comes, the server is busy with the requests.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    kill(pid, SIGINT);
    int status = 0;
    // The socket stays open and unread until the server has exited. Closing it earlier would
    // release the server from the stalled client, and the test would prove nothing.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(fd);
}

}  // namespace
