// The scripted web portal of the portal client's tests: tests/data/
// PortalPeer.py (Python's http.server with ssl) on 127.0.0.1, serving HTTPS
// with certificates made at test time by openssl in a temporary folder.
// A test lists the replies in order (path, status, body; held or oversized
// replies) and reads back what the client sent.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Test certificates: a CA the client trusts (through the CA-file setting),
// a server certificate for 127.0.0.1 signed by it, one signed by a CA the
// client does not know, and one of the trusted CA for another host name.
struct CPortalCerts {
    std::string dir, ca, key, cert, strangerCert, otherHostCert;
    // Stays false if a tool is missing, the folder can't be made or a script command fails. The
    // paths may already be set by then, so only this flag says that the certificates exist.
    bool ok = false;

    CPortalCerts() {
        if (access("/usr/bin/python3", X_OK) != 0 || access("/usr/bin/openssl", X_OK) != 0)
            return;
        // mkdtemp overwrites the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/vh-portal-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        ca = dir + "/ca.pem";
        key = dir + "/server.key";
        cert = dir + "/server.pem";
        strangerCert = dir + "/stranger.pem";
        otherHostCert = dir + "/otherhost.pem";
        const std::string d = dir;
        // `set -e` ends the shell with a non-zero status at the first failing command, which
        // becomes ok = false. The three server certificates are signed from the same server.csr,
        // so the one server.key fits each of them. The doubled backslashes leave \n for the
        // shell's printf to expand.
        const std::string script =
            "set -e; cd '" + d +
            "'\n"
            "key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out \"$1\"; "
            "}\n"
            "key ca.key; key stranger.key; key server.key\n"
            "openssl req -x509 -new -key ca.key -subj /CN=Portal-Test-CA -days 2 -out ca.pem\n"
            "openssl req -x509 -new -key stranger.key -subj /CN=Stranger-CA -days 2 -out "
            "strangerca.pem\n"
            "openssl req -new -key server.key -subj /CN=127.0.0.1 -out server.csr\n"
            "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ip.ext\n"
            "printf 'subjectAltName=DNS:portal.example\\nbasicConstraints=CA:FALSE\\n' > dns.ext\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile ip.ext -out server.pem\n"
            "openssl x509 -req -in server.csr -CA strangerca.pem -CAkey stranger.key "
            "-CAcreateserial -days 2 -extfile ip.ext -out stranger.pem\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile dns.ext -out otherhost.pem\n";
        ok = RunScript(script);
    }
    ~CPortalCerts() {
        // dir is empty until mkdtemp succeeds; a folder left by a failed script is still removed.
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    // A copy's destructor would delete the folder while the original still uses it.
    CPortalCerts(const CPortalCerts&) = delete;
    CPortalCerts& operator=(const CPortalCerts&) = delete;

private:
    bool RunScript(const std::string& script) {
        const std::string path = dir + "/make.sh";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before sh reads it.
        std::ofstream(path) << script;
        return std::system(("sh '" + path + "' >/dev/null 2>&1").c_str()) == 0;
    }
};

struct PortalStep {
    std::string path;  // below the custom host's base
    int status = 200;
    std::string body;
    bool hold = false;
    unsigned bodyBytes = 0;  // > 0: that many bytes of "x" instead of body
};

// The members follow the word order of a log line, because Requests() fills them by position.
struct PortalRequest {
    std::string method, path, authorization, body;
};

class CPortalPeer {
public:
    // cert and key empty: plain HTTP.
    CPortalPeer(const std::vector<PortalStep>& steps, const std::string& cert,
                const std::string& key) {
        char pattern[] = "/tmp/vh-portal-peer-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        const std::string script = m_dir + "/script";
        m_log = m_dir + "/log";
        {
            // The block closes the stream before the fork, so the child finds the whole script on
            // disk.
            std::ofstream out(script);
            // A step {"/a", 200, "ok"} becomes "200 /Ridarid/Linkspan/a 0 6f6b 0". Hex keeps
            // spaces and newlines in a body from splitting the line, and "-" keeps the field
            // present when the body is empty.
            for (const PortalStep& step : steps)
                out << step.status << ' ' << BASE << step.path << ' ' << (step.hold ? 1 : 0) << ' '
                    << (step.body.empty() ? "-" : Hex(step.body)) << ' ' << step.bodyBytes << '\n';
        }
        int ready[2];
        if (pipe(ready) != 0)
            return;
        const std::string peer = std::string(VH_TEST_DATA_DIR) + "/PortalPeer.py";
        m_pid = fork();
        if (m_pid == 0) {
            // The child's standard output becomes the pipe, which carries its ready line to the
            // parent.
            dup2(ready[1], STDOUT_FILENO);
            close(ready[0]);
            if (cert.empty())
                execl("/usr/bin/python3", "python3", peer.c_str(), script.c_str(), m_log.c_str(),
                      nullptr);
            else
                execl("/usr/bin/python3", "python3", peer.c_str(), script.c_str(), m_log.c_str(),
                      cert.c_str(), key.c_str(), nullptr);
            // Reached only when execl fails; _exit skips the exit handlers and stdio buffers
            // inherited from the test process.
            _exit(127);
        }
        // With this end left open, the read below would never see end of file if the child died
        // before printing a line.
        close(ready[1]);
        std::string line;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(ready[0]);
        // "ready 40123" gives port 40123; any other line, or none, leaves the port 0.
        if (line.rfind("ready ", 0) == 0)
            m_port = uint16_t(std::atoi(line.c_str() + 6));
    }
    ~CPortalPeer() {
        // The guard matters because kill with pid -1 would signal every process the user may
        // signal. Waiting reaps the child and ensures it is gone before its folder is deleted.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    CPortalPeer(const CPortalPeer&) = delete;
    CPortalPeer& operator=(const CPortalPeer&) = delete;

    uint16_t Port() const {
        return m_port;
    }

    // Reads the log afresh on each call, so the result holds what has been logged so far; it is
    // empty if there is no log.
    std::vector<PortalRequest> Requests() const {
        std::vector<PortalRequest> out;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            // Declared inside the loop so that a short line yields empty fields, not those of the
            // line before.
            std::string f[4];
            for (std::string& field : f)
                words >> field;
            out.push_back({Unhex(f[0]), Unhex(f[1]), Unhex(f[2]), Unhex(f[3])});
        }
        return out;
    }

    static constexpr const char* BASE = "/Ridarid/Linkspan";

private:
    static std::string Hex(const std::string& text) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        // unsigned char keeps bytes from 0x80 up from giving a negative index: 0xe9 becomes "e9".
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    static std::string Unhex(const std::string& text) {
        std::string out;
        if (text == "-")
            return out;
        // Takes two digits at a time, "6f6b" giving "ok", and ignores an odd last digit. std::stoi
        // throws if a pair doesn't start with a number.
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            out += char(std::stoi(text.substr(i, 2), nullptr, 16));
        return out;
    }

    std::string m_dir, m_log;
    pid_t m_pid = -1;
    // 0 means that the peer did not report itself ready.
    uint16_t m_port = 0;
};
