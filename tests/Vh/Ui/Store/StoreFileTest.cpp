// The store's item pictures: fetched once, then polled in the archive until
// they are there, announced once.
#include "Vh/Ui/Store/StoreFile.h"

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Download/Download.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using StoreFileRequests = std::vector<std::pair<uint32_t, uint32_t>>;

// The fixture hands itself to the broadcast as the user pointer, so Proc can collect the id of
// each announced file in m_ready. The destructor unregisters the same pair before the members go,
// since a later broadcast would otherwise write into a destroyed vector.
class StoreFileTest : public ::testing::Test {
protected:
    StoreFileTest() {
        FrameBroadcastRegister(Proc, this);
    }
    ~StoreFileTest() override {
        FrameBroadcastUnregister(Proc, this);
    }

    static void Proc(void* user, uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) {
        if (msgId == STORE_MSG_FILE_READY)
            static_cast<StoreFileTest*>(user)->m_ready.push_back(uint32_t(p1));
    }

    CUiModelArchive m_archive;
    StoreHostFake m_host;
    std::vector<uint32_t> m_ready;
};

TEST_F(StoreFileTest, FetchedOnceThenPolledUntilReady) {
    constexpr uint32_t kPicture = 0x4321;
    EXPECT_FALSE(StoreFileRequest(0, false));
    EXPECT_FALSE(StoreFileRequest(kPicture, false));
    // Asking for readiness counts as one more poll: after three calls for the picture the host
    // still holds a single request.
    EXPECT_FALSE(StoreFileIsReady(kPicture));
    EXPECT_FALSE(StoreFileRequest(kPicture, false));
    EXPECT_EQ(m_host.requests, (StoreFileRequests{{kPicture, DOWNLOAD_FLAG_HIGH_PRIORITY}}));
    EXPECT_TRUE(m_ready.empty());
    EXPECT_EQ(StoreFileCount(), 1u);

    // The download system writes the file into the archive.
    m_archive.Put(kPicture, 0, {1, 2, 3, 4});
    // The request is itself the poll, repeated until it returns true. By then the announcement has
    // already been made, so m_ready can be checked right after.
    EXPECT_TRUE(WaitFor([&] { return StoreFileRequest(kPicture, false); }));
    EXPECT_EQ(m_ready, (std::vector<uint32_t>{kPicture}));
    EXPECT_TRUE(StoreFileIsReady(kPicture));
    EXPECT_TRUE(StoreFileRequest(kPicture, false));
    EXPECT_EQ(m_ready, (std::vector<uint32_t>{kPicture}));
    EXPECT_EQ(m_host.requests.size(), 1u);

    // The cache ends with the store; a new one fetches again.
    StoreFileShutdown();
    EXPECT_EQ(StoreFileCount(), 0u);
    // The readiness query alone starts the second fetch and leads to the second announcement,
    // although the file is still in the archive.
    EXPECT_TRUE(WaitFor([&] { return StoreFileIsReady(kPicture); }));
    EXPECT_EQ(m_host.requests.size(), 2u);
    EXPECT_EQ(m_ready.size(), 2u);
}

TEST_F(StoreFileTest, CategoryRequestsThePicturesOfItsRegionsRows) {
    m_host.SetPlace(2, 4);  // region 4
    ASSERT_GE(ConstStoreGetCategoryCount(), 1u);
    const ConstStoreCategory& run = *ConstStoreGetCategory(0);
    StoreFileRequestCategory(run);
    std::set<uint32_t> expected;
    size_t skipped = 0;
    // The category's last position is inclusive.
    for (uint32_t at = run.first; at <= run.last; ++at) {
        const ConstStoreRow* row = ConstStoreGetSortedData(at);
        // A row of region 0 counts for region 4 too.
        const bool fits = row->region == 4 || row->region == 0;
        skipped += fits ? 0 : 1;
        for (uint32_t fileId : row->fileIds)
            if (fits && fileId)
                expected.insert(fileId);
    }
    // Without a row of another region the test could not tell filtering from requesting
    // everything.
    ASSERT_GT(skipped, 0u);
    std::set<uint32_t> requested;
    for (const auto& [fileId, flags] : m_host.requests) {
        requested.insert(fileId);
        EXPECT_EQ(flags, DOWNLOAD_FLAG_HIGH_PRIORITY);
    }
    EXPECT_EQ(requested, expected);
    // The sets would hide a picture requested twice; the equal sizes rule that out.
    EXPECT_EQ(m_host.requests.size(), expected.size());
    // Asking again fetches nothing more.
    StoreFileRequestCategory(run);
    EXPECT_EQ(m_host.requests.size(), expected.size());
}

}  // namespace
