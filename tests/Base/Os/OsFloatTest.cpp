// x87 precision, the user-data folder and the hardware self-test.
#include "Base/Os/Fpu.h"
#include "Base/Os/HardwareTest.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The setter returns the bits that were in force before, the getter only those inside the mask.
// The test changes the precision of the running thread, so its last set call has to put the
// original back.
TEST(OsFloatTest, PrecisionBitsRoundTrip) {
    uint32_t original = FpuGetPrecision();
    EXPECT_EQ(original & ~FPU_PRECISION_MASK, 0u);
    EXPECT_EQ(FpuSetPrecision(FPU_PRECISION_SINGLE), original);
    EXPECT_EQ(FpuGetPrecision(), FPU_PRECISION_SINGLE);
    // x87 arithmetic now rounds to 24 bits.
    volatile long double third = 1.0L;
    // The volatile operand forces the division to happen at run time, under the precision just
    // set, instead of being folded by the compiler.
    third = third / 3.0L;
    // The cast to float loses nothing only if the quotient was already rounded to 24 bits; a third
    // with more bits would compare unequal.
    EXPECT_EQ(static_cast<float>(third), third);
    EXPECT_EQ(FpuSetPrecision(FPU_PRECISION_SINGLE), FPU_PRECISION_SINGLE)
        << "unchanged: returns the bits";
    EXPECT_EQ(FpuSetPrecision(original | 0x1000), FPU_PRECISION_SINGLE) << "only bits 8-9 count";
    EXPECT_EQ(FpuGetPrecision(), original);
}

std::string Narrow(const char16_t* path) {
    char native[1024];
    // EXPECT and not ASSERT, since the fatal form can only be used in a function returning void.
    EXPECT_TRUE(OsPathToNative(path, native, sizeof(native)));
    return native;
}

class OsUserDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/OsUserDataTest.XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const char* old = getenv("XDG_DATA_HOME");
        // Kept apart from the text, so that a variable that was set but empty is not restored as
        // unset.
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        // The folder is stored once per process; without the reset a test would see the one chosen
        // by an earlier test.
        OsResetUserDataDir();
    }
    void TearDown() override {
        // Forgets the stored folder before it is deleted below, so no later test is handed a path
        // that is gone.
        OsResetUserDataDir();
        if (m_hadXdg)
            setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
        EXPECT_FALSE(error) << error.message();
    }
    std::string m_dir;
    std::string m_oldXdg;
    bool m_hadXdg = false;
};

TEST_F(OsUserDataTest, DefaultIsProgramFolderBelowXdgData) {
    setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
    char16_t folder[MAX_PATH];
    // Nothing was set, so this first query derives the folder from XDG_DATA_HOME, creates it and
    // stores it.
    OsGetUserDataDir(folder, MAX_PATH);
    EXPECT_EQ(Narrow(folder), m_dir + "/Verdanthold");
    struct stat info;
    EXPECT_EQ(stat((m_dir + "/Verdanthold").c_str(), &info), 0);
    // Stored now: a later set changes nothing.
    char16_t other[MAX_PATH];
    OsPathFromNative(other, (m_dir + "/other").c_str(), MAX_PATH);
    OsSetUserDataDir(other);
    OsGetUserDataDir(folder, MAX_PATH);
    EXPECT_EQ(Narrow(folder), m_dir + "/Verdanthold");
}

TEST_F(OsUserDataTest, FirstSetWinsAndCreatesParents) {
    char16_t first[MAX_PATH], second[MAX_PATH], folder[MAX_PATH];
    OsPathFromNative(first, (m_dir + "/a/b/c").c_str(), MAX_PATH);
    OsPathFromNative(second, (m_dir + "/d").c_str(), MAX_PATH);
    OsSetUserDataDir(first);
    OsSetUserDataDir(second);
    OsGetUserDataDir(folder, MAX_PATH);
    EXPECT_EQ(Narrow(folder), m_dir + "/a/b/c");
    struct stat info;
    EXPECT_EQ(stat((m_dir + "/a/b/c").c_str(), &info), 0);
    // The refused second folder must not even be created.
    EXPECT_NE(stat((m_dir + "/d").c_str(), &info), 0);
    char16_t small[4];
    OsGetUserDataDir(small, 4);
    EXPECT_EQ(StrLen(small), 3u) << "cut to fit and terminated";
}

// The built-in table is what the computation produces.
TEST(OsHardwareTest, TableMatchesComputation) {
    std::vector<double> lane(HWTEST_LANE_VALUES);
    HardwareTestFillLane(lane.data());
    uint32_t state = 0;
    for (unsigned pass = 0; pass < HWTEST_TABLE_ENTRIES; ++pass) {
        // Each pass feeds its state into the next, so after one mismatch the later ones say
        // nothing; the assert stops at the first.
        state = HardwareTestMixLane(lane.data(), state);
        ASSERT_EQ(state, HardwareTestExpected(pass)) << "pass " << pass;
    }
}

TEST(OsHardwareTest, FullCycleOnAllLanesPasses) {
    HardwareTestReset();
    // Fill all lanes, every pass on every lane, then a second fill.
    const unsigned cycle = HWTEST_LANES + HWTEST_LANES * HWTEST_TABLE_ENTRIES;
    // One full cycle, a second fill of all lanes, then three more passes' worth of lanes on the
    // refilled data.
    EXPECT_TRUE(HardwareTestRunPasses(cycle + HWTEST_LANES + 3 * HWTEST_LANES));
    EXPECT_TRUE(HardwareTestStep(1));
}

TEST(OsHardwareTest, DamagedMemoryIsAPermanentFault) {
    HardwareTestReset();
    // All lanes are filled and five passes checked before the damage, so the failure below comes
    // from the damage alone.
    ASSERT_TRUE(HardwareTestRunPasses(HWTEST_LANES + 5));
    HardwareTestDamage();
    EXPECT_FALSE(HardwareTestRunPasses(HWTEST_LANES));
    EXPECT_FALSE(HardwareTestStep(1));
    EXPECT_FALSE(HardwareTestRunPasses(1));
    // The fault is sticky and shared by the process; left in place it would fail the tests that
    // run later.
    HardwareTestReset();
}

TEST(OsHardwareTest, FailEndsWithMessage) {
    // Runs in a child process, so neither the exit nor the caption reaches the other tests. The
    // text is a pattern searched for in the child's stderr.
    EXPECT_EXIT(
        {
            HardwareTestSetCaption("Verdanthold Ascendant");
            HardwareTestFail();
        },
        ::testing::ExitedWithCode(1),
        "Verdanthold Ascendant detected a possible hardware malfunction\\. This may be due to a "
        "faulty");
}

}  // namespace
