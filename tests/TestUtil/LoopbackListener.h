// A listening TCP socket on 127.0.0.1 and a free port, for tests whose code
// under test connects out to a peer the test plays. Not listening, the port
// refuses every connection (a server that is down).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class CLoopbackListener {
public:
    explicit CLoopbackListener(int backlog = 4, bool listening = true) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (listening)
            listen(fd, backlog);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~CLoopbackListener() {
        close(fd);
    }
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    // "127.0.0.1:PORT"
    std::string HostPort() const {
        return "127.0.0.1:" + std::to_string(port);
    }

    int fd;
    uint16_t port;
};
