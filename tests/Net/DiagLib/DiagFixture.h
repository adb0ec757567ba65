// Test helper of the diagnostic's tests: a throw-away folder whose bin/
// leads PATH, fake ip, ss and tracepath commands in it (Script makes
// more), and the report path inside it.
#pragma once

#include "Base/Os/OsPath.h"
#include "Net/DiagLib/Diag.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CDiagFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vhdiagXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
        std::filesystem::create_directories(m_dir + "/bin");
        const char* path = getenv("PATH");
        m_savedPath = path ? path : "";
        // The fake commands come first and so win over the real ones; the system folders stay
        // because the scripts themselves need tools such as sleep and head.
        setenv("PATH", (m_dir + "/bin:/usr/bin:/bin").c_str(), 1);
        Script("ip", "echo '1: lo: <LOOPBACK,UP>'; echo '    inet 127.0.0.1/8 scope host lo'");
        Script("ss", "echo 'State Recv-Q Send-Q Local Peer'; echo 'oops' >&2");
        Script("tracepath", "echo \" 1:  $2 0.050ms reached\"");
        m_out = std::fopen("/dev/null", "w");
    }
    void TearDown() override {
        setenv("PATH", m_savedPath.c_str(), 1);
        // Tests install hosts of their own, so the setting is undone before the next one.
        DiagSetHosts(nullptr);
        std::fclose(m_out);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A second call with the same name replaces the script, which is how a test swaps the default
    // ip for a slow one. The stream is closed at the end of its statement, so the file is complete
    // before it is made executable.
    void Script(const char* name, const std::string& body) {
        std::string path = m_dir + "/bin/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::u16string ReportPath() {
        char16_t path[4096];
        EXPECT_TRUE(OsPathFromNative(path, (m_dir + "/NetworkDiag.log").c_str(), 4096));
        return path;
    }
    std::string Report() {
        // Binary mode keeps the line ends as written, which tests compare.
        std::ifstream in(m_dir + "/NetworkDiag.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_dir;
    std::string m_savedPath;
    FILE* m_out = nullptr;
};
