/*
 * Exercises the handle table through its public calls: creating, looking up, duplicating and
 * closing handles, and the assertions that stop misuse. A handle leads to a record that names an
 * object and an access key, and each open handle keeps one reference on its object, so closing the
 * last one deletes it. The test object changes a counter owned by the test, which makes that
 * moment visible. The table is shared by the whole process, so tests that look at its size read
 * the counts first and compare against those instead of fixed numbers.
 */
#include "Base/Rtl/Handle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t KEY_FILE = HandleKey("file");
constexpr uint32_t KEY_CMD = HandleKey("cmd");

// Counts live instances so tests see exactly when an object is deleted.
class CTestObject : public CHandleObject {
public:
    explicit CTestObject(int* live) : m_live(live) {
        ++*m_live;
    }
    ~CTestObject() override {
        --*m_live;
    }
    // Deletes without dropping a reference first, which lets a death test reach the destructor
    // while the count is still 1.
    void DeleteNow() {
        delete this;
    }

private:
    int* m_live;
};

// The procedures below get nothing but handles, so they leave what they saw in these variables for
// the test to read.
HHandle s_lastClosed;
HHandle s_dupOld;
HHandle s_dupNew;

void RecordClose(HHandle handle) {
    s_lastClosed = handle;
}

void RecordDuplicate(HHandle oldHandle, HHandle newHandle) {
    s_dupOld = oldHandle;
    s_dupNew = newHandle;
}

}  // namespace

TEST(HandleKey, CharactersMostSignificantFirst) {
    EXPECT_EQ(HandleKey("file"), 0x66696c65u);
    // Three characters fill just the low three bytes. The trailing space in the next key counts as
    // 0x20, so a padded key differs from an unpadded one.
    EXPECT_EQ(HandleKey("cmd"), 0x636d64u);
    EXPECT_EQ(HandleKey("mdl "), 0x6d646c20u);
}

TEST(HandleCreate, LookupWithKeys) {
    int live = 0;
    auto* object = new CTestObject(&live);
    HHandle keyed = HandleCreate(object, "HFile", KEY_FILE);
    HHandle open = HandleCreate(object, "HProfile", 0);
    // A new object starts with no references, so the two come from the two handles. The test holds
    // none itself and must not touch the object after the last close.
    EXPECT_EQ(object->RefCount(), 2u);

    EXPECT_EQ(HandleGetObject(nullptr, KEY_FILE), nullptr);
    EXPECT_EQ(HandleGetObject(keyed, KEY_FILE), object);
    EXPECT_EQ(HandleGetObject(open, KEY_CMD), object);  // key 0 accepts any key
    EXPECT_EQ(HandleGetObject(open, 0), object);
    EXPECT_STREQ(HandleGetTypeName(keyed), "HFile");
    EXPECT_EQ(object->RefCount(), 2u);  // lookups add no reference

    HandleClose(keyed);
    EXPECT_EQ(live, 1);
    HandleCloseSafe(open);
    HandleCloseSafe(nullptr);
    EXPECT_EQ(live, 0);
}

TEST(HandleCreate, FindAnswersNullForClosedHandlesAndOtherKeys) {
    int live = 0;
    auto* object = new CTestObject(&live);
    HHandle keyed = HandleCreate(object, "HFile", KEY_FILE);
    HHandle open = HandleCreate(object, "HProfile", 0);
    EXPECT_EQ(HandleFindObject(keyed, KEY_FILE), object);
    EXPECT_EQ(HandleFindObject(keyed, KEY_CMD), nullptr);
    EXPECT_EQ(HandleFindObject(open, 0), object);
    EXPECT_EQ(HandleFindObject(open, KEY_FILE), nullptr);  // exactly the key it was made with
    EXPECT_EQ(HandleFindObject(nullptr, KEY_FILE), nullptr);
    HandleClose(keyed);
    // The object still lives through the other handle here, so the null answer comes from the
    // closed record and not from a deleted object.
    EXPECT_EQ(HandleFindObject(keyed, KEY_FILE), nullptr);
    HandleClose(open);
    EXPECT_EQ(live, 0);
}

TEST(HandleCreate, CloseAndDuplicateProceduresAndReferences) {
    int live = 0;
    auto* object = new CTestObject(&live);
    HHandle first =
        HandleCreate(object, "HCryptKey", HandleKey("cryp"), RecordClose, RecordDuplicate);
    EXPECT_EQ(object->RefCount(), 1u);

    HHandle second = HandleDuplicate(first);
    EXPECT_NE(second, first);
    EXPECT_EQ(s_dupOld, first);
    EXPECT_EQ(s_dupNew, second);
    EXPECT_EQ(object->RefCount(), 2u);
    // The duplicate takes over the key, the type name and, as its close at the end shows, the
    // close procedure.
    EXPECT_EQ(HandleGetObject(second, HandleKey("cryp")), object);
    EXPECT_STREQ(HandleGetTypeName(second), "HCryptKey");

    // Same type name and key but another object: HandleSameObject has to tell them apart by the
    // object alone.
    HHandle other = HandleCreate(new CTestObject(&live), "HCryptKey", HandleKey("cryp"));
    EXPECT_TRUE(HandleSameObject(first, second));
    EXPECT_TRUE(HandleSameObject(second, second));
    EXPECT_FALSE(HandleSameObject(first, other));
    HandleClose(other);

    HandleClose(first);
    EXPECT_EQ(s_lastClosed, first);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(object->RefCount(), 1u);
    HandleClose(second);
    EXPECT_EQ(s_lastClosed, second);
    EXPECT_EQ(live, 0);
}

TEST(HandleCreate, ClosedHandleIsNotHandedOutAgainAtOnce) {
    int live = 0;
    auto* object = new CTestObject(&live);
    // Put every record in use, so both free lists are empty.
    unsigned allocCount = 0;
    unsigned chunkCount = 0;
    HandleGetCounts(&allocCount, &chunkCount);
    std::vector<HHandle> all;
    for (unsigned i = chunkCount * HANDLE_CHUNK_RECORDS - allocCount; i > 0; --i)
        all.push_back(HandleCreate(object, "HRiff", 0));
    all.push_back(HandleCreate(object, "HRiff", 0));  // a fresh chunk, if any was free
    // The counts are read again because the extra handle came from another chunk, whose remaining
    // records must be taken too. Otherwise a later create could be served from one of those
    // instead of a closed record.
    HandleGetCounts(&allocCount, &chunkCount);
    for (unsigned i = chunkCount * HANDLE_CHUNK_RECORDS - allocCount; i > 0; --i)
        all.push_back(HandleCreate(object, "HRiff", 0));
    ASSERT_GE(all.size(), 2u);

    HHandle a = all[0];
    HHandle b = all[1];
    HandleClose(a);
    HandleClose(b);
    HHandle first = HandleCreate(object, "HRiff", 0);  // from the closed ones
    // Either order is accepted for the first pick. If it is a, then after closing it again the
    // next create gives b, and the one after that gives a.
    EXPECT_TRUE(first == a || first == b);
    HandleClose(first);
    // The record just closed waits while the other closed one is used.
    HHandle second = HandleCreate(object, "HRiff", 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(second, first == a ? b : a);
    HHandle third = HandleCreate(object, "HRiff", 0);
    EXPECT_EQ(third, first);

    HandleClose(second);
    HandleClose(third);
    for (size_t i = 2; i < all.size(); ++i)
        HandleClose(all[i]);
    EXPECT_EQ(live, 0);
}

TEST(HandleCreate, ChunksGrowByWholeChunksAndAreKept) {
    int live = 0;
    auto* object = new CTestObject(&live);
    unsigned allocBefore = 0;
    unsigned chunksBefore = 0;
    HandleGetCounts(&allocBefore, &chunksBefore);

    // Use every free record, then one more: that one needs a new chunk.
    unsigned freeRecords = chunksBefore * HANDLE_CHUNK_RECORDS - allocBefore;
    std::vector<HHandle> handles;
    std::set<HHandle> distinct;
    // The loop runs freeRecords + HANDLE_CHUNK_RECORDS + 1 times: the free records, one whole new
    // chunk, and a single record that forces a second new chunk.
    for (unsigned i = 0; i <= freeRecords + HANDLE_CHUNK_RECORDS; ++i) {
        handles.push_back(HandleCreate(object, "HModel", HandleKey("mdl ")));
        distinct.insert(handles.back());
    }
    EXPECT_EQ(distinct.size(), handles.size());
    unsigned allocCount = 0;
    unsigned chunkCount = 0;
    HandleGetCounts(&allocCount, &chunkCount);
    EXPECT_EQ(allocCount, allocBefore + handles.size());
    EXPECT_EQ(chunkCount, chunksBefore + 2);
    EXPECT_EQ(object->RefCount(), handles.size());

    for (HHandle h : handles)
        HandleClose(h);
    EXPECT_EQ(live, 0);
    HandleGetCounts(&allocCount, &chunkCount);
    EXPECT_EQ(allocCount, allocBefore);
    // Chunks stay, so stale handles keep pointing at readable records.
    EXPECT_EQ(chunkCount, chunksBefore + 2);

    // The last close deleted the first object, so the second round needs a new one. It opens as
    // many handles as before, which now fit in the chunks already there.
    object = new CTestObject(&live);
    handles.clear();
    for (unsigned i = 0; i <= freeRecords + HANDLE_CHUNK_RECORDS; ++i)
        handles.push_back(HandleCreate(object, "HModel", HandleKey("mdl ")));
    HandleGetCounts(nullptr, &chunkCount);
    EXPECT_EQ(chunkCount, chunksBefore + 2);
    for (HHandle h : handles)
        HandleClose(h);
    EXPECT_EQ(live, 0);
}

TEST(HandleCreate, ConcurrentCreateLookupClose) {
    int live = 0;
    auto* object = new CTestObject(&live);
    // Keeps one reference for the whole test. Without it the count could reach zero whenever the
    // threads had closed their handles, and the object would be deleted while they still use it.
    HHandle anchor = HandleCreate(object, "HSound", HandleKey("asnd"));
    unsigned allocBefore = 0;
    HandleGetCounts(&allocBefore, nullptr);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([object] {
            std::vector<HHandle> mine;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i)
                    mine.push_back(HandleCreate(object, "HSound", HandleKey("asnd")));
                for (HHandle h : mine)
                    if (HandleGetObject(h, HandleKey("asnd")) != object)
                        ADD_FAILURE() << "lookup returned another object";
                for (HHandle h : mine)
                    HandleClose(h);
                mine.clear();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    // With the threads joined, a lost update in the table or in the reference count would show as
    // a difference here.
    unsigned allocCount = 0;
    HandleGetCounts(&allocCount, nullptr);
    EXPECT_EQ(allocCount, allocBefore);
    EXPECT_EQ(object->RefCount(), 1u);
    HandleClose(anchor);
    EXPECT_EQ(live, 0);
}

TEST(HandleDeathTest, WrongKeyNamesBothKeysAndTheObject) {
    int live = 0;
    auto* object = new CTestObject(&live);
    HHandle handle = HandleCreate(object, "HFile", KEY_FILE);
    char pattern[160];
    std::snprintf(
        pattern, sizeof(pattern),
        "accessKey \\(0x636d64\\) != rec->accessKey \\(0x66696c65\\),  recObject \\(0x%llx\\)",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
    // The death statement runs in a child process, so the handle is still open in this one and has
    // to be closed afterwards.
    EXPECT_DEATH(HandleGetObject(handle, KEY_CMD), pattern);
    HandleClose(handle);
}

TEST(HandleDeathTest, ClosedHandleAsserts) {
    int live = 0;
    HHandle handle = HandleCreate(new CTestObject(&live), "HFile", KEY_FILE);
    HandleClose(handle);
    EXPECT_DEATH(HandleClose(handle), "rec->object");
    EXPECT_DEATH(HandleGetObject(handle, KEY_FILE), "rec->object");
    EXPECT_DEATH(HandleDuplicate(handle), "rec->object");
}

TEST(HandleDeathTest, MisuseOfReferencesAndArguments) {
    int live = 0;
    EXPECT_DEATH(HandleCreate(nullptr, "HFile", KEY_FILE), "object");
    EXPECT_DEATH(HandleClose(nullptr), "handle");
    auto* object = new CTestObject(&live);
    // No handle was made for this object, so its count is 0 and there is nothing to release. After
    // AddRef the count is 1, which trips the destructor's check, and the final Release brings it
    // back to 0 and deletes the object.
    EXPECT_DEATH(object->Release(), "prevCount");
    object->AddRef();
    EXPECT_DEATH(object->DeleteNow(), "!m_refCount");
    object->Release();
    EXPECT_EQ(live, 0);
}
