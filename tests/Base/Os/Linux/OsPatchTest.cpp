/*
 * Checks the self-update: a signed image is verified, written over the target program and started.
 * The fixture builds a temporary home with an old target, makes a fresh key pair, and replaces the
 * process start with a recorder, so nothing is really launched. Tests sign an image, apply it, and
 * compare the target file, its temporary neighbour and the recorded arguments. Others cover the
 * lock shared with other copies, the key's source, the start-up clean-up and the argument list.
 * The overrides are process-wide, so TearDown resets them.
 */
#include "Base/Os/Patch.h"

#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "tests/Base/Os/Linux/OsTempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Spawned {
    int calls = 0;
    std::string path;
    std::vector<std::string> argv;
};
Spawned s_spawned;

// Copies the path and arguments, since the pointers belong to the caller, and reports success as
// if the process had started. argv ends with a null pointer.
bool RecordSpawn(const char* path, const char* const* argv) {
    ++s_spawned.calls;
    s_spawned.path = path;
    s_spawned.argv.clear();
    for (; *argv; ++argv)
        s_spawned.argv.push_back(*argv);
    return true;
}

std::vector<uint8_t> Image(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> image(bytes);
    // Repeatable bytes that wrap at 256: seed 7 gives 7, 138, 13 and so on, so a shifted or
    // damaged copy does not compare equal.
    for (size_t i = 0; i < bytes; ++i)
        image[i] = uint8_t(seed + i * 131);
    return image;
}

class OsPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A key pair made for this run only: no key is kept anywhere.
        ASSERT_TRUE(OsPatchKeyPair(m_public, m_secret));
        OsPatchSetPublicKey(m_public);
        OsPatchSetSpawnProc(RecordSpawn);
        s_spawned = Spawned();
        m_target = m_home.Path("game/vh");
        std::filesystem::create_directories(m_home.Path("game"));
        // ExpectUnchanged compares with exactly this content, so a test that replaces the target
        // must write it back before using that check.
        WriteWhole(m_target, std::string(5000, 'o'));
        m_targetProgram = m_home.Program("game/vh");
        m_quiet = LogQueueCreate(0);
    }
    void TearDown() override {
        LogQueueFree(m_quiet);
        OsPatchSetPublicKey(nullptr);
        OsPatchSetSpawnProc(nullptr);
        // An offset of the largest 64-bit value lies beyond any write, which turns the fault off.
        OsPatchSetWriteFault(~uint64_t(0), 0);
        OsPatchSetStartedTag(nullptr);
        OsPatchReleaseLock();
        OsInstanceSetHooks(nullptr);
        OsSetQuitRequested(false);
    }

    // Signs with the fixture's own secret unless another is given, which is how a test makes an
    // image that its public key must refuse.
    std::vector<uint8_t> Signed(const std::vector<uint8_t>& image,
                                const uint8_t* secret = nullptr) {
        TArray<uint8_t> out;
        EXPECT_TRUE(OsPatchSign(image.data(), image.size(), secret ? secret : m_secret, &out));
        return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
    }
    bool Apply(const std::vector<uint8_t>& data, bool imageSwitch = false) {
        return OsPatchApply(data.data(), data.size(), m_targetProgram.c_str(), imageSwitch);
    }
    // What a refused update must leave behind: the old target byte for byte, no temporary file and
    // no started process.
    void ExpectUnchanged() {
        EXPECT_EQ(ReadWhole(m_target), std::string(5000, 'o'));
        EXPECT_FALSE(std::filesystem::exists(m_target.string() + ".tmp"));
        EXPECT_EQ(s_spawned.calls, 0);
    }

    COsTempHome m_home;
    uint8_t m_public[OS_PATCH_KEY_BYTES];
    uint8_t m_secret[OS_PATCH_SECRET_KEY_BYTES];
    std::filesystem::path m_target;
    std::u16string m_targetProgram;
    LogQueue* m_quiet = nullptr;
};

}  // namespace

TEST_F(OsPatchTest, GoodImageReplacesTheTargetAndStartsIt) {
    std::vector<uint8_t> image = Image(3000, 7);  // shorter than the old file
    ASSERT_TRUE(Apply(Signed(image), true));
    // Bytes of the longer old file left at the end would show here.
    EXPECT_EQ(ReadWhole(m_target), std::string(image.begin(), image.end()));
    struct stat st;
    ASSERT_EQ(stat(m_target.c_str(), &st), 0);
    // The wider mask also covers the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(m_target.string() + ".tmp"));
    EXPECT_EQ(s_spawned.calls, 1);
    EXPECT_EQ(s_spawned.path, m_target.string());
    ASSERT_GE(s_spawned.argv.size(), 2u);
    EXPECT_EQ(s_spawned.argv.front(), m_target.string());
    ASSERT_GE(s_spawned.argv.size(), 3u);
    // Next to last, because the switch with the update's tag comes at the end.
    EXPECT_EQ(s_spawned.argv[s_spawned.argv.size() - 2], "-image");

    // A leftover temporary file of a run that died is replaced.
    WriteWhole(m_target.string() + ".tmp", "stale");
    image = Image(100, 9);
    ASSERT_TRUE(Apply(Signed(image)));
    EXPECT_EQ(ReadWhole(m_target), std::string(image.begin(), image.end()));
    EXPECT_NE(s_spawned.argv[s_spawned.argv.size() - 2], "-image");
}

// The started copy carries the update's tag; offered the same update again
// it writes and starts nothing, while another update still goes through.
TEST_F(OsPatchTest, AnUpdateStartsTheTargetOnlyOnce) {
    std::vector<uint8_t> update = Signed(Image(3000, 7));
    char tag[OS_PATCH_TAG_CHARS + 1];
    OsPatchTag(update.data(), update.size(), tag);
    ASSERT_TRUE(Apply(update));
    EXPECT_EQ(s_spawned.calls, 1);
    EXPECT_EQ(s_spawned.argv.back(), std::string("-patched=") + tag);

    // Puts this process in the place of the copy the update started, which received the tag on its
    // command line.
    OsPatchSetStartedTag(tag);
    s_spawned = Spawned();
    WriteWhole(m_target, std::string(5000, 'o'));
    EXPECT_FALSE(Apply(update));
    ExpectUnchanged();

    // Other contents give another tag, so this update is not taken for the one already applied.
    std::vector<uint8_t> next = Signed(Image(2000, 8));
    ASSERT_TRUE(Apply(next));
    EXPECT_EQ(s_spawned.calls, 1);
}

TEST_F(OsPatchTest, UncheckedImagesAreRefusedAndNothingIsWritten) {
    uint8_t otherPublic[OS_PATCH_KEY_BYTES], otherSecret[OS_PATCH_SECRET_KEY_BYTES];
    ASSERT_TRUE(OsPatchKeyPair(otherPublic, otherSecret));
    std::vector<uint8_t> image = Image(4000, 3);
    std::vector<uint8_t> good = Signed(image);

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    bad.push_back({"another key", Signed(image, otherSecret)});
    // Loses its first ten bytes but keeps its end, while the next one loses only its last byte;
    // damage at either side must be noticed.
    bad.push_back({"truncated", std::vector<uint8_t>(good.begin() + 10, good.end())});
    bad.push_back({"cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> flipped = good;
    flipped[1234] ^= 1;
    bad.push_back({"changed", flipped});
    bad.push_back({"no trailer", image});
    bad.push_back({"tiny", std::vector<uint8_t>(5, 0)});
    // The signature is valid here, but an empty image must never replace the program.
    bad.push_back({"signed empty image", Signed({})});
    bad.push_back({"no data", {}});
    for (const auto& [what, data] : bad) {
        EXPECT_FALSE(Apply(data)) << what;
        ExpectUnchanged();
    }
}

TEST_F(OsPatchTest, FullDiskIsAReturnedFailure) {
    std::vector<uint8_t> image = Image(200000, 5);
    // The cuts fall before the first byte, early on, at 65536, and with a single byte of the
    // 200000-byte image left. Each failure must also clear away the temporary file.
    for (uint64_t cut : {uint64_t(0), uint64_t(1000), uint64_t(0x10000), uint64_t(199999)}) {
        OsPatchSetWriteFault(cut, ENOSPC);
        EXPECT_FALSE(Apply(Signed(image))) << cut;
        ExpectUnchanged();
    }
}

TEST_F(OsPatchTest, StartOnlyStarts) {
    ASSERT_TRUE(OsPatchStart(m_targetProgram.c_str(), false));
    EXPECT_EQ(ReadWhole(m_target), std::string(5000, 'o'));
    EXPECT_EQ(s_spawned.calls, 1);
    EXPECT_EQ(s_spawned.path, m_target.string());
    // A target that is not a file: the running executable.
    ASSERT_TRUE(OsPatchStart(m_home.Program("game").c_str(), false));
    char16_t exe[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    char native[4096];
    ASSERT_TRUE(OsPathToNative(exe, native, sizeof(native)));
    EXPECT_EQ(s_spawned.path, native);
}

// Another copy holds the update lock for its whole run: the start-up's
// clean-up does not wait for it, an update waits at most the
// single-instance limit (or until a quit request), and each says once which
// process holds it.
TEST_F(OsPatchTest, AnotherCopysUpdateLockIsWaitedForWithinALimit) {
    // Static so that the hooks, plain function pointers, can reach them; reset below because they
    // outlive one run of the test.
    static unsigned s_lockWaits;
    static unsigned s_quitAt;
    static std::vector<std::string> s_lines;
    s_lockWaits = 0;
    s_quitAt = 0;
    s_lines.clear();
    OsInstanceHooks hooks = {nullptr,
                             [](unsigned ms) {
                                 EXPECT_EQ(ms, OS_INSTANCE_WAIT_STEP_MS);
                                 // The count is raised before the comparison, so a s_quitAt of 0
                                 // never matches and no quit is requested.
                                 if (++s_lockWaits == s_quitAt)
                                     OsSetQuitRequested(true);
                             },
                             nullptr, [](const char* line) { s_lines.push_back(line); }};
    OsInstanceSetHooks(&hooks);
    // Frees any update lock this process still holds, which would make the flock below fail.
    OsPatchReleaseLock();
    // The other copy: its own open of the lock file, holding it.
    std::string lockPath = m_home.Path("run/CV-Mutex-OsPatch").string();
    int other = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // flock locks belong to the open file, not to the process, so this second open stands in for
    // another copy and conflicts with the code under test.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // The holder's process id as text in the lock file; the notices below must quote it.
    ASSERT_EQ(pwrite(other, "4242\n", 5, 0), 5);

    // Start-up returns 1 without a single wait step, even though it could not get the lock.
    EXPECT_EQ(OsPatchInstallImage(), 1u);
    EXPECT_EQ(s_lockWaits, 0u);
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_NE(s_lines[0].find("another copy (process 4242) holds the update lock " + lockPath),
              std::string::npos)
        << s_lines[0];

    s_lines.clear();
    EXPECT_FALSE(Apply(Signed(Image(3000, 7))));
    ExpectUnchanged();
    // An update uses up the full wait, then fails without touching the target.
    EXPECT_EQ(s_lockWaits, OS_INSTANCE_WAIT_PASSES);
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_NE(s_lines[0].find("(process 4242) holds the update lock"), std::string::npos);
    EXPECT_NE(s_lines[0].find("waiting up to 60 s"), std::string::npos) << s_lines[0];

    s_lockWaits = 0;
    // The second wait step raises the quit request, so the start is given up after two.
    s_quitAt = 2;
    EXPECT_FALSE(OsPatchStart(m_targetProgram.c_str(), false));
    EXPECT_EQ(s_lockWaits, 2u) << "a quit request ends the wait";
    EXPECT_EQ(s_spawned.calls, 0);
    OsSetQuitRequested(false);

    // Once the other copy ends, the update goes through and names this
    // process as the holder.
    close(other);
    ASSERT_TRUE(Apply(Signed(Image(3000, 7))));
    // The whole file is compared, so the old holder's number must be gone and not merely
    // overwritten in part.
    EXPECT_EQ(ReadWhole(lockPath), std::to_string(getpid()) + "\n");
}

TEST_F(OsPatchTest, UpdateKeyIsAMachineSetting) {
    OsPatchSetPublicKey(nullptr);
    uint8_t builtIn[OS_PATCH_KEY_BYTES], key[OS_PATCH_KEY_BYTES];
    // Read before UpdateKey is written, to compare with the fallback at the end.
    OsPatchGetPublicKey(builtIn);
    OsRegSetRootFolder(true, m_home.Path("etc/reg-machine").c_str(), true);
    OsRegKey reg =
        OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Corvantis\\Verdanthold", KEY_ALL_ACCESS);
    ASSERT_NE(reg, nullptr);
    char16_t hex[2 * OS_PATCH_KEY_BYTES + 1];
    for (size_t i = 0; i < OS_PATCH_KEY_BYTES; ++i) {
        // Two digits for each byte, high half first: 0xa7 becomes "a7".
        hex[2 * i] = u"0123456789abcdef"[m_public[i] >> 4];
        hex[2 * i + 1] = u"0123456789abcdef"[m_public[i] & 15];
    }
    hex[2 * OS_PATCH_KEY_BYTES] = 0;
    OsRegWriteString(reg, u"UpdateKey", hex);
    OsPatchGetPublicKey(key);
    EXPECT_EQ(std::memcmp(key, m_public, sizeof(key)), 0);
    // The fixture's key override is off, so this passes only if the image is checked against the
    // key from the registry.
    ASSERT_TRUE(Apply(Signed(Image(10, 1))));

    // A value that is not a key is ignored, and the built-in key applies again.
    OsRegWriteString(reg, u"UpdateKey", u"not a key");
    OsPatchGetPublicKey(key);
    EXPECT_EQ(std::memcmp(key, builtIn, sizeof(key)), 0);
    OsRegClose(reg);
}

TEST_F(OsPatchTest, StartUpRemovesTheUpdateLeftovers) {
    char16_t exe[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    char native[4096];
    ASSERT_TRUE(OsPathToNative(exe, native, sizeof(native)));
    // The leftovers lie beside the running test program, whose own file must survive the clean-up.
    for (const char* suffix : {".tmp", ".000", ".001", ".099"})
        WriteWhole(std::string(native) + suffix, "left");
    EXPECT_EQ(OsPatchInstallImage(), 1u);
    for (const char* suffix : {".tmp", ".000", ".001", ".099"})
        EXPECT_FALSE(std::filesystem::exists(std::string(native) + suffix)) << suffix;
    EXPECT_TRUE(std::filesystem::exists(native));
}

TEST(OsPatchArgv, ArgumentsAreHandedOnExceptSecretsAndOldSwitches) {
    struct Case {
        std::string cmdline;  // as /proc/self/cmdline
        bool image;
        std::vector<std::string> expected;
        // Null where the case hands on no switch for a new update.
        const char* patched = nullptr;  // the new update's switch
    };
    using namespace std::string_literals;
    // The first argument gives way to the new path, and empty ones are dropped. Password and old
    // tag switches go whether written with a dash or a slash, in either case, but -passwordstdin
    // stays. The s suffix keeps the embedded 0 bytes, which would end a plain C string.
    const Case cases[] = {
        {"old\0"s, false, {"/opt/vh"}},
        {"old\0"s, true, {"/opt/vh", "-image"}},
        {"old\0-windowed\0a b\0"s, true, {"/opt/vh", "-windowed", "a b", "-image"}},
        {"old\0-image\0-x\0"s, false, {"/opt/vh", "-x"}},
        {"old\0-password=hunter2\0/PASSWORD=x\0-passwordstdin\0\0\0-y\0"s,
         false,
         {"/opt/vh", "-passwordstdin", "-y"}},
        {"old\0$(rm -rf ~)\0"s, false, {"/opt/vh", "$(rm -rf ~)"}},
        // The tag of an earlier update gives way to the new one's.
        {"old\0-patched=0f\0/PATCHED=1e\0-x\0"s,
         true,
         {"/opt/vh", "-x", "-image", "-patched=ab"},
         "-patched=ab"},
    };
    for (const Case& c : cases) {
        TArray<const char*> argv;
        OsPatchBuildArgv("/opt/vh", c.cmdline.data(), c.cmdline.size(), c.image, &argv, c.patched);
        std::vector<std::string> got;
        ASSERT_GE(argv.Count(), 1u);
        // Leaves out the last element, the null that ends the list and is checked separately
        // below.
        for (unsigned i = 0; i + 1 < argv.Count(); ++i)
            got.push_back(argv[i]);
        EXPECT_EQ(argv[argv.Count() - 1], nullptr);
        EXPECT_EQ(got, c.expected) << c.cmdline;
    }
}
