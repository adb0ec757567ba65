// The preference tests' fixture: the module started against a manual clock,
// a recording server side, a local file in a folder of the test's own and a
// fixed user language.
#pragma once

#include "Base/Os/OsPath.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/PrConst.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class PrefTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        char pattern[] = "/tmp/vhprefXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        SetLocalFile(m_folder + "/Prefs.ini");
        PrefSetUserLanguageProc([]() -> unsigned { return 2; });
    }
    void TearDown() override {
        PrefReset();
        PrefSetLocalPath(nullptr);
        PrefSetUserLanguageProc(nullptr);
        PrefSetMappingProc(nullptr);
        PrefSetDeviceMetricsProc(nullptr);
        ParamReset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    void SetLocalFile(const std::string& native) {
        m_localFile = native;
        char16_t path[4096];
        ASSERT_TRUE(OsPathFromNative(path, native.c_str(), 4096));
        PrefSetLocalPath(path);
    }
    // Starts the module afresh (the local file stays).
    void Restart() {
        PrefReset();
        PrefStartup();
    }

    std::string m_folder;
    std::string m_localFile;
    CPrefFakeHost m_host;
    CPrefFakeRemote m_remote;
};
