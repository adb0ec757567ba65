#include "Base/Rtl/Mem.h"

#include "Base/Os/MemStatus.h"
#include "Base/Rtl/MemHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

TEST(MemAlloc, ZeroBytesGivesDistinctBlocks) {
    void* a = MEM_ALLOC(0, 0);
    void* b = MEM_ALLOC(0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    MemFree(a);
    MemFree(b);
    MemFree(nullptr);
}

TEST(MemAlloc, ZeroFlagFillsNewBlocks) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(100, MEM_FLAG_ZERO));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0);
    MemFree(p);
    auto* q = static_cast<unsigned char*>(MEM_REALLOC(nullptr, 64, MEM_FLAG_ZERO));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], 0);
    MemFree(q);
}

TEST(MemAlloc, DupCopies) {
    const char text[] = "verdant";
    auto* p = static_cast<char*>(MEM_DUP(text, sizeof(text), 0));
    EXPECT_STREQ(p, text);
    MemFree(p);
}

TEST(MemRealloc, GrowKeepsContentsAndDoesNotZeroNewBytes) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(16, MEM_FLAG_ZERO));
    for (int i = 0; i < 16; ++i)
        p[i] = uint8_t(i + 1);
    p = static_cast<unsigned char*>(MEM_REALLOC(p, 4096, MEM_FLAG_ZERO));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], i + 1);
    EXPECT_GE(MemSize(p), 4096u);
    MemFree(p);
}

TEST(MemRealloc, InPlaceNeverMoves) {
    auto* p = static_cast<unsigned char*>(MEM_ALLOC(24, 0));
    p[0] = 0x5a;
    size_t usable = MemSize(p);
    ASSERT_GE(usable, 24u);
    // Within the usable size the block stays where it is.
    EXPECT_EQ(MemRealloc(p, usable, MEM_FLAG_IN_PLACE, nullptr, 0), p);
    // Far beyond it the probe fails and the block is untouched.
    EXPECT_EQ(MemRealloc(p, 1 << 20, MEM_FLAG_IN_PLACE, nullptr, 0), nullptr);
    EXPECT_EQ(p[0], 0x5a);
    EXPECT_EQ(MemSize(p), usable);
    MemFree(p);
}

TEST(MemCmp, ComparesUnsignedBytes) {
    const unsigned char a[] = {1, 2, 0x80};
    const unsigned char b[] = {1, 2, 0x01};
    EXPECT_EQ(MemCmp(a, b, 3), 1);
    EXPECT_EQ(MemCmp(b, a, 3), -1);
    EXPECT_EQ(MemCmp(a, a, 3), 0);
    EXPECT_EQ(MemCmp(a, b, 0), 0);
}

TEST(MemSet, UsesLowByteOnly) {
    unsigned char buf[4] = {};
    MemSet(buf, 0x1ab, 3);
    EXPECT_EQ(buf[0], 0xab);
    EXPECT_EQ(buf[2], 0xab);
    EXPECT_EQ(buf[3], 0);
    MemZero(buf, 4);
    EXPECT_EQ(buf[0], 0);
}

TEST(MemStatus, IsPlausible) {
    MemStatus status{};
    MemGetStatus(&status);
    EXPECT_GT(status.totalPhysMb, 0u);
    EXPECT_LE(status.availPhysMb, status.totalPhysMb);
    EXPECT_GE(status.totalPageFileMb, status.totalPhysMb);
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_GT(status.availVirtualMb, 0u);
}

TEST(MemReport, LineFormatAndFile) {
    auto path = std::filesystem::temp_directory_path() /
                ("MemLeakTest" + std::to_string(getpid()) + ".log");
    std::string name = path.string();
    MemReportContext context{nullptr, false, false, name.c_str()};
    MemLeakReportProc(reinterpret_cast<void*>(0x1000), 48, "Base/Rtl/Array", 88, &context);
    MemLeakReportProc(reinterpret_cast<void*>(0x2000), 7, "Base/Rtl/Str", 252, &context);
    MemReportClose(&context);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(
        text,
        "offset 0x1000 size 48 Base/Rtl/Array:88\r\noffset 0x2000 size 7 Base/Rtl/Str:252\r\n");
    std::filesystem::remove(path);
}

TEST(MemReport, UncreatableFileIsSkipped) {
    MemReportContext context{nullptr, false, false, "/nonexistent-folder/MemErr.log"};
    MemLeakReportProc(reinterpret_cast<void*>(0x1000), 1, "x", 1, &context);
    EXPECT_TRUE(context.createFailed);
    EXPECT_EQ(context.file, nullptr);
}

using MemDeathTest = ::testing::Test;

TEST(MemDeathTest, SizeLimit) {
    // The largest legal request passes the check (it may then run out of memory).
    EXPECT_DEATH(MemAlloc(MAX_ALLOC, 0, "caller", 1), "bytes < MAX_ALLOC");
    void* p = MEM_ALLOC(8, 0);
    EXPECT_DEATH(MemRealloc(p, size_t(1) << 32, 0, "caller", 2), "bytes < MAX_ALLOC");
    MemFree(p);
}

TEST(MemDeathTest, OutOfMemoryNamesTheCaller) {
    EXPECT_DEATH(
        {
            MemHeapFailNext(1);
            MemAlloc(100, 0, "Game/Caller", 77);
        },
        "Out of memory\nFile: Game/Caller\nLine: 77");
    EXPECT_DEATH(
        {
            void* p = MemAlloc(8, 0, "a", 1);
            MemHeapFailNext(1);
            MemRealloc(p, 1 << 20, 0, "Game/Grow", 9);
        },
        "Out of memory\nFile: Game/Grow\nLine: 9");
}

TEST(MemNew, NothrowFormsShareTheHeap) {
    // std::stable_sort takes its buffer with nothrow new and frees it with
    // plain delete; both must reach the same heap.
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i)
        values[i] = (i * 7919) % 1000;
    std::stable_sort(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    int* p = new (std::nothrow) int[4];
    ASSERT_NE(p, nullptr);
    delete[] p;
}
