// The book windows' test world: the frame harness with an empty model
// archive of our own (the books' pictures are missing), a game connection fed
// by the scripted peer, the item client and the book context. A fixture puts
// its items in through BeforeBook (on the game thread, before the book context
// is made) and destroys its frames in CloseBook (before the context goes).
#pragma once

#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class CBkConnFixture : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        Run([this] {
            GameMsgRegisterOnce();
            m_conn = std::make_unique<CGameConn>();
            m_conn->Open(GameMsgPeerTables());
            ItemCliInstall();
            ItemCliReset();
            BeforeBook();
            BkContextCreate();
        });
    }
    void TearDown() override {
        Run([this] {
            CloseBook();
            BkContextDestroy();
            ItemCliReset();
            ItemCliUninstall();
            m_conn->Close();
            m_conn.reset();
        });
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    virtual void BeforeBook() {}
    virtual void CloseBook() {}

    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn->Deliver(id, values), 1u) << "message " << id;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGameConn> m_conn;
};
