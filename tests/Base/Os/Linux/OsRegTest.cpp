/*
 * Exercises the per-user and per-machine registry that the OsReg calls keep in text files. Most
 * tests run on a fixture that points both roots into a fresh temporary folder, change keys through
 * handles, and then check the result by reading back through the API or by comparing the bytes of
 * reg-user/Registry. Writes and deletes give no result here, so a refusal shows up only in a later
 * read or open. The OsRegStore tests skip files and handles and feed text straight to the parser.
 * Handles are closed before the fixture goes and takes the folder with it.
 */
#include "Base/Os/Registry.h"

#include "Base/Rtl/Str.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Splits a list of names laid end to end, each closed by a zero. "Path", "Territory" and "" start
// at offsets 0, 5 and 15 of 16 units; the empty name takes just its zero, so the + 1 is what moves
// the loop past it. An extra closing zero would come out as one more empty name.
std::vector<std::string> Names(const TArray<char16_t>& list) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.Count(); i += StrLen(list.Ptr() + i) + 1)
        names.push_back(Narrow(list.Ptr() + i));
    return names;
}

// The result of the read is dropped, so an absent value, one of another type and one too long for
// the buffer all come back as "". The buffer starts full of 'x', which makes a read that fails to
// write a terminator show up as a run of x instead of passing for empty.
std::string ReadString(OsRegKey key, const char16_t* name, unsigned chars = 64) {
    std::u16string buffer(chars, u'x');
    OsRegReadString(key, name, chars, buffer.data());
    return Narrow(buffer.c_str());
}

// gtest builds a new fixture object for each test, so every test starts with empty stores. The
// default COsTempHome lets the user root be changed and refuses changes to the machine root.
class OsRegTest : public ::testing::Test {
protected:
    COsTempHome m_home;
};

}  // namespace

TEST_F(OsRegTest, KeysAndValuesRoundTrip) {
    OsRegKey key =
        OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Corvantis\\Verdanthold", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegWriteString(key, u"Path", u"/opt/Verdanthold/vh");
    // The number lies above the signed 32-bit range, so a detour through a signed type in the
    // store would show.
    OsRegWriteDword(key, u"Territory", 0xfffffffe);
    // The empty name is a valid value name of its own and is listed like the others.
    OsRegWriteString(key, u"", u"default value");
    OsRegClose(key);

    // Names compare without case; empty path parts are ignored.
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"\\software\\\\CORVANTIS\\verdanthold\\", KEY_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadString(key, u"path"), "/opt/Verdanthold/vh");
    EXPECT_EQ(ReadString(key, u""), "default value");
    uint32_t number = 7;
    EXPECT_TRUE(OsRegReadDword(key, u"TERRITORY", &number));
    EXPECT_EQ(number, 0xfffffffeu);
    // A value of the other type reads as absent.
    EXPECT_FALSE(OsRegReadDword(key, u"Path", &number));
    // The failed read has cleared the number, which still held 0xfffffffe from the read before it.
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(ReadString(key, u"Territory"), "");
    // Too long for the buffer: empty, never cut.
    EXPECT_EQ(ReadString(key, u"Path", 19), "");
    // The path has 19 characters, so 20 units hold it with its terminator and 19 do not.
    EXPECT_EQ(ReadString(key, u"Path", 20), "/opt/Verdanthold/vh");
    TArray<char16_t> names;
    EXPECT_TRUE(OsRegEnumValues(key, &names));
    // Values are listed in the order they were written and with the case they were written in,
    // although the reads above used other spellings.
    EXPECT_EQ(Names(names), (std::vector<std::string>{"Path", "Territory", ""}));
    OsRegClose(key);

    // Intermediate keys exist; each root is its own store.
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software", KEY_READ);
    ASSERT_NE(key, nullptr);
    // The list still holds the value names from above; the call has to replace them, not append.
    // Only direct children are listed, so the key two levels down must not appear.
    EXPECT_TRUE(OsRegEnumKeys(key, &names));
    EXPECT_EQ(Names(names), std::vector<std::string>{"Corvantis"});
    OsRegClose(key);
    EXPECT_EQ(OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software", KEY_READ), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Nothing", KEY_READ), nullptr);
}

// A null key is accepted by every call used here: reads fail and changes do nothing. This lets
// callers pass on the result of a failed open without a check.
TEST_F(OsRegTest, NullKeysAndAbsentValues) {
    uint32_t number = 42;
    EXPECT_FALSE(OsRegReadDword(nullptr, u"x", &number));
    EXPECT_EQ(number, 42u);  // untouched
    EXPECT_EQ(ReadString(nullptr, u"x"), "");
    OsRegWriteString(nullptr, u"x", u"y");
    OsRegDeleteValue(nullptr, u"x");
    OsRegDeleteKey(nullptr, u"x");
    OsRegClose(nullptr);

    OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, u"A", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(OsRegReadDword(key, u"missing", &number));
    // On an open key a missing value sets the number to 0, unlike the null key above, which leaves
    // it at 42.
    EXPECT_EQ(number, 0u);
    // Creating an existing key opens it.
    OsRegKey again = OsRegCreateKey(HKEY_CURRENT_USER, u"a", KEY_ALL_ACCESS);
    ASSERT_NE(again, nullptr);
    // Two handles to one key share its values: what is written through one is seen at once through
    // the other, with names again compared without case.
    OsRegWriteDword(again, u"n", 5);
    EXPECT_TRUE(OsRegReadDword(key, u"N", &number));
    EXPECT_EQ(number, 5u);
    OsRegDeleteValue(key, u"n");
    EXPECT_FALSE(OsRegReadDword(key, u"n", &number));
    OsRegClose(again);
    OsRegClose(key);

    // A key opened for reading refuses changes.
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"A", KEY_READ);
    // The value was deleted above, so its absence after this write proves that the write was
    // refused.
    OsRegWriteDword(key, u"n", 6);
    EXPECT_FALSE(OsRegReadDword(key, u"n", &number));
    OsRegClose(key);
}

TEST_F(OsRegTest, DeleteKeyOnlyWithoutSubkeys) {
    // One call creates P, P\C and P\C\G; the handle returned is for the deepest key and is closed
    // at once.
    OsRegClose(OsRegCreateKey(HKEY_CURRENT_USER, u"P\\C\\G", KEY_ALL_ACCESS));
    OsRegKey key = OsRegOpenKey(HKEY_CURRENT_USER, u"P\\C", KEY_ALL_ACCESS);
    OsRegWriteString(key, u"v", u"1");
    OsRegClose(key);

    OsRegDeleteKey(HKEY_CURRENT_USER, u"P\\C");  // has a subkey: stays
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"P\\C", KEY_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadString(key, u"v"), "1");
    OsRegClose(key);

    key = OsRegOpenKey(HKEY_CURRENT_USER, u"P", KEY_ALL_ACCESS);
    // The path is taken relative to the open key and may have several parts. The child has to go
    // first, since C is refused as long as G exists.
    OsRegDeleteKey(key, u"C\\G");
    OsRegDeleteKey(key, u"C");  // now empty of subkeys: goes with its values
    OsRegClose(key);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"P\\C", KEY_READ), nullptr);
    // Deleting the last subkey leaves the parent in place.
    key = OsRegOpenKey(HKEY_CURRENT_USER, u"P", KEY_READ);
    EXPECT_NE(key, nullptr);
    OsRegClose(key);
}

TEST_F(OsRegTest, ProgramStringPrefersTheMachine) {
    char16_t dest[32];
    // With the value in neither root the call must still write an empty string, because dest is
    // not initialised.
    OsRegReadProgramString(u"Tool", u"Dir", dest, 32);
    EXPECT_EQ(Narrow(dest), "");
    // The program name given to the read stands for a key below Software, so "Tool" is looked up
    // as Software\Tool in both roots.
    OsRegKey user = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tool", KEY_ALL_ACCESS);
    OsRegWriteString(user, u"Dir", u"user");
    OsRegClose(user);
    OsRegReadProgramString(u"Tool", u"Dir", dest, 32);
    EXPECT_EQ(Narrow(dest), "user");

    // The machine root belongs to root: refused here until the test lets it.
    EXPECT_EQ(OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Tool", KEY_ALL_ACCESS), nullptr);
    // The first argument picks the machine root and the last says whether this process may change
    // it. It is set back to false below, so the final read also shows that a read-only root can be
    // read.
    OsRegSetRootFolder(true, m_home.Path("etc/reg-machine").c_str(), true);
    OsRegKey machine = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Tool", KEY_ALL_ACCESS);
    ASSERT_NE(machine, nullptr);
    OsRegWriteString(machine, u"Dir", u"machine");
    OsRegClose(machine);
    OsRegSetRootFolder(true, m_home.Path("etc/reg-machine").c_str(), false);
    OsRegReadProgramString(u"Tool", u"Dir", dest, 32);
    EXPECT_EQ(Narrow(dest), "machine");
}

TEST_F(OsRegTest, AnyTextSurvivesTheStoreFile) {
    // The texts cover the characters that the quoted file format has to escape, a character that
    // needs a surrogate pair, an empty string and a long one. The key and value names carry
    // quotes, backslashes and an accent too, since names are stored in the same quoted form.
    const std::u16string texts[] = {u"quote \" backslash \\ end", u"line\nbreak\ttab",
                                    u"\u00e9\u4e2d\U0001F600", u"", std::u16string(1000, u'z')};
    OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, u"K \"odd\" \u00e9", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i)) + u" \"\\";
        OsRegWriteString(key, name.c_str(), texts[i].c_str());
    }
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i)) + u" \"\\";
        std::u16string buffer(2048, u'x');
        OsRegReadString(key, name.c_str(), 2048, buffer.data());
        // Building a new string from c_str() cuts the buffer at its terminator; the whole buffer
        // would compare as 2048 units.
        EXPECT_EQ(std::u16string(buffer.c_str()), texts[i]) << i;
    }
    OsRegClose(key);
}

TEST_F(OsRegTest, OtherValueTypesReadAsAbsentAndAreKept) {
    // The fixture only names this folder, and writing a file does not create it.
    std::filesystem::create_directories(m_home.Path("reg-user"));
    WriteWhole(m_home.Path("reg-user/Registry"),
               "VhRegistry 1\nK \"X\"\nB \"expand\" 2 :2500\nS \"s\" \"text\"\n");
    OsRegKey key = OsRegOpenKey(HKEY_CURRENT_USER, u"X", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadString(key, u"expand"), "");
    uint32_t number = 1;
    EXPECT_FALSE(OsRegReadDword(key, u"expand", &number));
    // Any change saves the whole store, so this write shows whether the B line, which neither read
    // can return, comes out again byte for byte. The new value goes after the existing ones.
    OsRegWriteDword(key, u"d", 3);
    OsRegClose(key);
    EXPECT_EQ(ReadWhole(m_home.Path("reg-user/Registry")),
              "VhRegistry 1\nK \"X\"\nB \"expand\" 2 :2500\nS \"s\" \"text\"\nD \"d\" 3\n");
}

TEST_F(OsRegTest, WritersInTwoProcessesLoseNothing) {
    // The key exists before the fork, so both processes open the same one and neither depends on
    // the other's start.
    OsRegClose(OsRegCreateKey(HKEY_CURRENT_USER, u"Shared", KEY_ALL_ACCESS));
    constexpr int COUNT = 60;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char16_t* prefix = child == 0 ? u"child" : u"parent";
    // Parent and child run this same loop at once, each with a handle opened after the fork. If a
    // save wrote back a copy read before the other process's save, some of that process's names
    // would go missing.
    OsRegKey key = OsRegOpenKey(HKEY_CURRENT_USER, u"Shared", KEY_ALL_ACCESS);
    for (int i = 0; i < COUNT; ++i) {
        char16_t name[32];
        StrPrintf(name, 32, u"%s%d", prefix, i);
        OsRegWriteDword(key, name, uint32_t(i));
    }
    OsRegClose(key);
    // The child must leave without running destructors: the fixture's would delete the temporary
    // folder while the parent still uses it.
    if (child == 0)
        _exit(0);
    int status = 0;
    // The parent waits before it counts, or the child's last values might not be written yet. The
    // exit status tells a finished child from a crashed one.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    key = OsRegOpenKey(HKEY_CURRENT_USER, u"Shared", KEY_READ);
    TArray<char16_t> names;
    ASSERT_TRUE(OsRegEnumValues(key, &names));
    EXPECT_EQ(Names(names).size(), size_t(2 * COUNT));
    for (const char16_t* who : {u"child", u"parent"}) {
        for (int i = 0; i < COUNT; ++i) {
            char16_t name[32];
            StrPrintf(name, 32, u"%s%d", who, i);
            uint32_t value = 0;
            EXPECT_TRUE(OsRegReadDword(key, name, &value)) << Narrow(name);
            EXPECT_EQ(value, uint32_t(i));
        }
    }
    OsRegClose(key);
}

TEST_F(OsRegTest, TornSaveLeavesTheLastStore) {
    OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, u"T", KEY_ALL_ACCESS);
    OsRegWriteString(key, u"a", u"kept");
    const std::string before = ReadWhole(m_home.Path("reg-user/Registry"));
    // The old store is 32 bytes and the new one would be 45. The cuts fall before the first byte,
    // inside the header, and after 32 bytes, where the torn file is a well-formed store that
    // merely lacks b.
    for (uint64_t cut : {uint64_t(0), uint64_t(5), uint64_t(before.size())}) {
        OsRegSetSaveFault(cut);  // the "crash" comes after cut bytes
        OsRegWriteString(key, u"b", u"lost");
        OsRegSetSaveFault(~uint64_t(0));
        EXPECT_EQ(ReadWhole(m_home.Path("reg-user/Registry")), before) << cut;
        EXPECT_EQ(ReadString(key, u"a"), "kept");
        // The failed write is gone from the open handle's view as well, so readers see what the
        // file holds.
        EXPECT_EQ(ReadString(key, u"b"), "");
    }
    EXPECT_TRUE(std::filesystem::exists(m_home.Path("reg-user/Registry.tmp")));
    // The next save replaces the torn temporary file.
    OsRegWriteString(key, u"b", u"saved");
    EXPECT_EQ(ReadString(key, u"b"), "saved");
    EXPECT_FALSE(std::filesystem::exists(m_home.Path("reg-user/Registry.tmp")));
    OsRegClose(key);
}

TEST_F(OsRegTest, DamagedStoreIsKeptAside) {
    std::filesystem::create_directories(m_home.Path("reg-user"));
    const std::string damaged = "VhRegistry 1\nK \"X\"\nS \"unterminated\n";
    WriteWhole(m_home.Path("reg-user/Registry"), damaged);
    // The line for key X is well formed, but one bad line makes the whole store unreadable, so the
    // key is not found.
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"X", KEY_READ), nullptr);
    // Creating a key is the first change: it moves the damaged file to Registry.bad and starts a
    // new store that holds nothing but Y.
    OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, u"Y", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegClose(key);
    EXPECT_EQ(ReadWhole(m_home.Path("reg-user/Registry.bad")), damaged);
    EXPECT_EQ(ReadWhole(m_home.Path("reg-user/Registry")), "VhRegistry 1\nK \"Y\"\n");
}

TEST(OsRegStore, ParserRefusesWhatItDidNotWrite) {
    // Among the refused texts are an empty file, another header number, a value before any key, an
    // empty key name, 4294967296 (one more than 32 bits hold), a NUL escape, an unknown escape, an
    // odd number of hex digits, text after the closing quote and raw bytes outside ASCII.
    const char* const bad[] = {
        "",
        "VhRegistry 2\n",
        "VhRegistry 1\nS \"v\" \"no key\"\n",
        "VhRegistry 1\nK \"\"\n",
        "VhRegistry 1\nK \"a\"\nD \"n\" 4294967296\n",
        "VhRegistry 1\nK \"a\"\nD \"n\" -1\n",
        "VhRegistry 1\nK \"a\"\nS \"n\" \"\\u0000\"\n",
        "VhRegistry 1\nK \"a\"\nS \"n\" \"\\x\"\n",
        "VhRegistry 1\nK \"a\"\nB \"n\" 4 :00000000\n",
        "VhRegistry 1\nK \"a\"\nB \"n\" 3 :0\n",
        "VhRegistry 1\nK \"a\" trailing\n",
        "VhRegistry 1\nK \"a\"\nS \"n\" \"\xc3\xa9\"\n",
    };
    // One store takes all the refused texts and then the good one, so anything left over from a
    // refused text would show in the formatted output.
    OsRegStore* store = OsRegStoreCreate();
    for (const char* text : bad)
        EXPECT_FALSE(OsRegStoreParse(store, reinterpret_cast<const uint8_t*>(text), strlen(text)))
            << text;
    const std::string good =
        "VhRegistry 1\nK \"a\\\\b\"\nS \"\" \"\\u00e9\\\"\"\nD \"n\" 4294967295\n";
    ASSERT_TRUE(OsRegStoreParse(store, reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    TArray<char> text;
    OsRegStoreFormat(store, &text);
    // The input names only a\b; the output has a line for its parent a as well, placed before it.
    EXPECT_EQ(std::string(text.Ptr(), text.Count()),
              "VhRegistry 1\nK \"a\"\nK \"a\\\\b\"\nS \"\" \"\\u00e9\\\"\"\nD \"n\" 4294967295\n");
    OsRegStoreFree(store);
}

// A FIFO in the store's place reads as a damaged store at once instead of
// holding the reader until a writer comes, and the next change keeps it
// aside.
TEST_F(OsRegTest, AFifoInTheStoresPlaceIsNoStore) {
    std::filesystem::create_directories(m_home.Path("reg-user"));
    ASSERT_EQ(mkfifo(m_home.Path("reg-user/Registry").c_str(), 0600), 0);
    // A plain open of a FIFO without a writer would block, and the test would hang here.
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"X", KEY_READ), nullptr);
    OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, u"Y", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegClose(key);
    EXPECT_EQ(ReadWhole(m_home.Path("reg-user/Registry")), "VhRegistry 1\nK \"Y\"\n");
    // The FIFO itself was renamed, not read and copied.
    EXPECT_TRUE(std::filesystem::is_fifo(m_home.Path("reg-user/Registry.bad")));
}

// Parsing visits each key and value a bounded number of times, however
// many the store holds and however deep its keys lie: twice the store costs
// about twice the steps (deep keys bring all their parents; a key may hold
// many values).
TEST(OsRegStore, ParsingStaysLinearInTheStoreSize) {
    // Builds a store text and returns the lookup steps its parse takes. The four backslashes are
    // two in the text and one separator in the key path, so depth 200 gives each key 201 levels of
    // its own.
    auto stepsFor = [](unsigned keys, unsigned depth, unsigned values) {
        std::string text = "VhRegistry 1\n";
        for (unsigned k = 0; k < keys; ++k) {
            text += "K \"k" + std::to_string(k);
            for (unsigned d = 0; d < depth; ++d)
                text += "\\\\" + std::to_string(d % 10);
            text += "\"\n";
            for (unsigned v = 0; v < values; ++v)
                text += "D \"V" + std::to_string(v) + "\" " + std::to_string(v) + "\n";
        }
        OsRegStore* store = OsRegStoreCreate();
        // The counter keeps running across parses, so only the difference belongs to this one.
        uint64_t before = OsRegStoreLookupSteps();
        EXPECT_TRUE(
            OsRegStoreParse(store, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        uint64_t steps = OsRegStoreLookupSteps() - before;
        OsRegStoreFree(store);
        return steps;
    };
    struct Case {
        const char* name;
        unsigned keys, depth, values;
    } cases[] = {{"deep keys", 40, 200, 1}, {"many values", 1, 1, 1000}};
    for (const Case& c : cases) {
        uint64_t one = stepsFor(c.keys, c.depth, c.values);
        uint64_t two = stepsFor(2 * c.keys, c.depth, c.values);
        uint64_t twoValues = stepsFor(c.keys, c.depth, 2 * c.values);
        // Doubling the input may cost up to 2.25 times the steps. If one parse took 1000, linear
        // growth gives about 2000 and passes under 2250, while quadratic growth gives about 4000
        // and fails.
        EXPECT_LE(two, one * 9 / 4) << c.name;
        EXPECT_LE(twoValues, one * 9 / 4) << c.name;
    }
}
