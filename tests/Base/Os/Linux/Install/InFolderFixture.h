// Test helper of the folder chooser's tests: a throw-away home, the
// installer's default strings, its message box recorded ("caption|text")
// and the free space of every disk faked (s_free, plenty by default).
#pragma once

#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "tests/Base/Os/Linux/OsTempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class CInFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallReset();
        InstallInit(nullptr, GUID{});
        InstallSetMessageProc(RecordMessage);
        InFolderSetFreeSpaceProc(FakeFree);
        s_messages.clear();
        s_free = 100000000000ull;
    }
    void TearDown() override {
        InstallSetMessageProc(nullptr);
        InFolderSetFreeSpaceProc(nullptr);
        InFolderSetListedProc(nullptr);
        InstallReset();
    }

    static void RecordMessage(const char* caption, const char* text) {
        s_messages.push_back(std::string(caption) + "|" + text);
    }
    static uint64_t FakeFree(const char16_t*) {
        return s_free;
    }

    static inline std::vector<std::string> s_messages;
    static inline uint64_t s_free;
    COsTempHome m_home;
};
