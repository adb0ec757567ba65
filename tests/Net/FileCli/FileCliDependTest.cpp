/*
 * Tests the table that tells which files need which others: loading it from bytes, rejecting
 * malformed tables as a whole, and resolving a list of base ids into one with dependencies first.
 * The tests write tables as 32-bit words, which DependBytes turns into bytes for FcDepLoad, and
 * read results back through FcDepGetAll or FcDepResolve as plain pairs or ids. The loaded table is
 * shared by the whole process, so tests clear it around themselves.
 */
#include "Net/FileCli/FileCliDepend.h"

#include "Base/Rtl/Log.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using DependWords = std::vector<uint32_t>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;  // {file id, base id}

// Writes each word with its lowest byte first, so 0x9001 becomes 01 90 00 00.
std::vector<uint8_t> DependBytes(const DependWords& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Can express whole words only; tables with an odd number of bytes go to FcDepLoad directly.
unsigned Load(const DependWords& words) {
    std::vector<uint8_t> bytes = DependBytes(words);
    return FcDepLoad(uint32_t(bytes.size()), bytes.data());
}

Pairs ToPairs(const TArray<FcDepEntry>& list) {
    Pairs out;
    for (const FcDepEntry& e : list)
        out.emplace_back(e.fileId, e.baseId);
    return out;
}

Pairs All() {
    TArray<FcDepEntry> list;
    FcDepGetAll(&list);
    return ToPairs(list);
}

std::vector<uint32_t> BaseIds(const Pairs& pairs) {
    std::vector<uint32_t> out;
    for (auto& p : pairs)
        out.push_back(p.second);
    return out;
}

// Runs the resolver on a list made of base ids and returns the base ids that come out. The file id
// put in is a dummy, since the result takes its file ids from the table. Without a cache argument
// the resolver is given null and works with a temporary one.
std::vector<uint32_t> Resolve(const std::vector<uint32_t>& baseIds, bool noDeps,
                              FcDepCache** cache = nullptr) {
    TArray<FcDepEntry> list;
    for (uint32_t id : baseIds)
        list.Add({0xdeadbeef, id});
    FcDepResolve(&list, cache, noDeps);
    return BaseIds(ToPairs(list));
}

// Clears before and after, so neither an earlier test outside this fixture nor a failed one can
// leave records behind.
class FileCliDependTest : public ::testing::Test {
protected:
    void SetUp() override {
        FcDepClear();
    }
    void TearDown() override {
        FcDepClear();
    }
};

// Base ids: A 0x2001 needs FILE_B and C, FILE_B 0x2002 needs C, C 0x2003, D 0x2004
// needs C, E 0x2005 needs nothing.
const DependWords SAMPLE = {0,      0x9001, 0x2001, 0x2002, 0x2003, 0, 0x9002,
                            0x2002, 0x2003, 0,      0x9003, 0x2003, 0, 0x9004,
                            0x2004, 0x2003, 0,      0x9005, 0x2005, 0};
// SAMPLE starts with a 0 and continues with records of the form file id, base id, dependencies, 0.
// Its first record reads 0x9001, 0x2001, then the needed 0x2002 and 0x2003, then the ending 0.
// Dependencies are given as base ids and may refer to records further on.
constexpr uint32_t A = 0x2001, FILE_B = 0x2002, C = 0x2003, D = 0x2004, E = 0x2005;

using FileCliDependLoad = FileCliDependTest;

TEST_F(FileCliDependLoad, KeepsRecordsInLoadOrder) {
    EXPECT_EQ(Load(SAMPLE), FCDEP_OK);
    EXPECT_EQ(All(), (Pairs{{0x9001, A}, {0x9002, FILE_B}, {0x9003, C}, {0x9004, D}, {0x9005, E}}));
    EXPECT_EQ(Load({0}), FCDEP_OK);  // a reload replaces the table
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(Load(SAMPLE), FCDEP_OK);
    EXPECT_EQ(Load(SAMPLE), FCDEP_OK);  // the same ids again are no duplicates
    EXPECT_EQ(All().size(), 5u);
}

TEST_F(FileCliDependLoad, RejectsBadTablesWhole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        unsigned code;
    };
    // Adds loose bytes after the words, to get sizes that are no multiple of 4.
    auto withTail = [](DependWords words, std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = DependBytes(words);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Where a table is cut decides the code: loose bytes after a finished record give SHORT, while
    // the same bytes in place of a record's ending 0 give UNTERMINATED. In the last case 0x2001
    // needs 0x2002, which needs 0x2003, which needs 0x2001 again; 0x2005 is a harmless side
    // branch.
    const Case cases[] = {
        {"three bytes", {0, 0, 0}, FCDEP_ERROR_SHORT},
        {"first word 1", DependBytes({1}), FCDEP_ERROR_HEADER},
        {"record of one word", DependBytes({0, 0x9001}), FCDEP_ERROR_SHORT},
        {"stray bytes after a record", withTail({0, 0x9001, 0x2001, 0}, {0, 0}), FCDEP_ERROR_SHORT},
        {"file id 0", DependBytes({0, 0x9001, 0x2001, 0, 0, 0x2002, 0}), FCDEP_ERROR_FILE_ID},
        {"base id 0", DependBytes({0, 0x9001, 0, 0}), FCDEP_ERROR_BASE_ID},
        {"file id with bit 31", DependBytes({0, 0x80009001, 0x2001, 0}), FCDEP_ERROR_FILE_ID},
        {"base id with bit 31", DependBytes({0, 0x9001, 0x80002001, 0}), FCDEP_ERROR_BASE_ID},
        {"no ending 0", DependBytes({0, 0x9001, 0x2001, 0, 0x9002, 0x2002, 0x2001}),
         FCDEP_ERROR_UNTERMINATED},
        {"ending 0 cut short", withTail({0, 0x9001, 0x2001}, {0, 0}), FCDEP_ERROR_UNTERMINATED},
        {"base id twice", DependBytes({0, 0x9001, 0x2001, 0, 0x9002, 0x2001, 0}),
         FCDEP_ERROR_DUPLICATE},
        {"missing dependency", DependBytes({0, 0x9001, 0x2001, 0x2999, 0}), FCDEP_ERROR_MISSING},
        {"needs itself", DependBytes({0, 0x9001, 0x2001, 0x2001, 0}), FCDEP_ERROR_CYCLE},
        {"three-step cycle",
         DependBytes({0, 0x9005, 0x2005, 0, 0x9001, 0x2001, 0x2002, 0, 0x9002, 0x2002, 0x2005,
                      0x2003, 0, 0x9003, 0x2003, 0x2001, 0}),
         FCDEP_ERROR_CYCLE},
    };
    for (const Case& c : cases) {
        // A good table is loaded before each bad one, so the check for an empty table also proves
        // that a failed load removes the old records.
        ASSERT_EQ(Load(SAMPLE), FCDEP_OK);
        CLogCapture log;
        EXPECT_EQ(FcDepLoad(uint32_t(c.bytes.size()), c.bytes.data()), c.code) << c.name;
        EXPECT_TRUE(All().empty()) << c.name;  // neither the old table nor a part of the new one
        EXPECT_FALSE(log.DrainText().empty()) << c.name;
    }
    EXPECT_EQ(FcDepLoad(0, nullptr), FCDEP_ERROR_SHORT);
}

// A table beyond what a real one needs is refused before it costs time or
// memory (caps scaled down here); a load stops at once when told to.
TEST_F(FileCliDependLoad, OversizedTablesAreRefusedAndLoadsCanBeStopped) {
    // Small caps of 3 records and 2 dependencies. The first table below meets both exactly and
    // loads, the second has a fourth record, and the third has a third dependency.
    FcDepSetLimits(3, 2);
    EXPECT_EQ(Load({0, 0x9001, 0x2001, 0, 0x9002, 0x2002, 0, 0x9003, 0x2003, 0x2001, 0x2002, 0}),
              FCDEP_OK);
    EXPECT_EQ(Load({0, 0x9001, 0x2001, 0, 0x9002, 0x2002, 0, 0x9003, 0x2003, 0, 0x9004, 0x2004, 0}),
              FCDEP_ERROR_TOO_LARGE);
    EXPECT_EQ(
        Load({0, 0x9001, 0x2001, 0, 0x9002, 0x2002, 0, 0x9003, 0x2003, 0x2001, 0x2002, 0x2001, 0}),
        FCDEP_ERROR_TOO_LARGE);
    EXPECT_TRUE(All().empty());
    // Zeros lift the small caps again; the 20000 records below would not load otherwise.
    FcDepSetLimits(0, 0);

    // Many records load (the table grows past its first slots).
    DependWords many{0};
    for (uint32_t i = 1; i <= 20000; ++i)
        many.insert(many.end(), {0x100000 + i, i, i > 1 ? i - 1 : 0, 0});
    // Record 1 was written as 0x100001, 1, 0, 0 behind the leading 0, so index 4 is its surplus
    // zero. Left in, it would be read as the file id of the next record.
    many.erase(many.begin() + 4);  // the first record has no dependency
    EXPECT_EQ(Load(many), FCDEP_OK);
    // Each id needs the one before it, so asking for the last walks a chain 20000 deep and returns
    // all of it.
    EXPECT_EQ(Resolve({20000}, false).size(), 20000u);

    FcDepStopLoads(true);
    EXPECT_EQ(Load({0, 0x9001, 0x2001, 0}), FCDEP_ERROR_STOPPED);
    // The stop stays in force until it is taken back, and it would make the loads of later tests
    // fail.
    FcDepStopLoads(false);
    EXPECT_EQ(Load({0, 0x9001, 0x2001, 0}), FCDEP_OK);
}

TEST_F(FileCliDependLoad, MissingDependencyIsNamedInTheLog) {
    CLogCapture log;
    EXPECT_EQ(Load({0, 0x9001, 0x2001, 0, 0x9002, 0x2002, 0x2001, 0x2abc, 0}), FCDEP_ERROR_MISSING);
    auto lines = log.DrainText();
    ASSERT_FALSE(lines.empty());
    // The line gives the missing base id first and then the file id and base id of the record that
    // needs it. The dependency on 0x2001 is present and is not mentioned.
    EXPECT_EQ(lines[0], u"FcDep (0x2abc, 0x9002:0x2002)");
}

using FileCliDependResolve = FileCliDependTest;

TEST_F(FileCliDependResolve, DependenciesFirstEachOnce) {
    ASSERT_EQ(Load(SAMPLE), FCDEP_OK);
    struct Case {
        std::vector<uint32_t> in;
        bool noDeps;
        std::vector<uint32_t> out;
    };
    // For the input 0x2004, 0x2001 the first brings in 0x2003 before itself; the second then adds
    // 0x2002 and itself, as 0x2003 is already out. Ids not in the table vanish without a trace.
    // With noDeps nothing is added or reordered, but repeated ids are still dropped.
    const Case cases[] = {
        {{A}, false, {C, FILE_B, A}},
        {{A}, true, {A}},
        {{0x7777}, false, {}},
        {{}, false, {}},
        {{D, A}, false, {C, D, FILE_B, A}},
        {{A, A, C}, false, {C, FILE_B, A}},
        {{E, 0x7777, A}, false, {E, C, FILE_B, A}},
        {{FILE_B, A, FILE_B}, true, {FILE_B, A}},
    };
    // Starts as null and is filled by the first call. It then serves all the cases, so a result
    // that depended on what earlier calls left in it would show.
    FcDepCache* cache = nullptr;
    for (const Case& c : cases) {
        EXPECT_EQ(Resolve(c.in, c.noDeps, &cache), c.out);
        EXPECT_EQ(Resolve(c.in, c.noDeps), c.out);  // a temporary cache gives the same
    }
    // The caller owns the cache and frees it; freeing null is allowed.
    FcDepCacheFree(cache);
    FcDepCacheFree(nullptr);

    TArray<FcDepEntry> list;
    list.Add({1, FILE_B});
    FcDepResolve(&list, nullptr, false);
    EXPECT_EQ(ToPairs(list),
              (Pairs{{0x9003, C}, {0x9002, FILE_B}}));  // file ids come from the table
}

// A chain of diamonds has exponentially many paths; every entry is still
// expanded once.
TEST_F(FileCliDependResolve, SharedDependenciesAreExpandedOnce) {
    // Every level doubles the number of paths, which makes 2 to the power of 60 from top to
    // bottom, so a resolver that followed each path would never finish. The result has 1 + 3 * 60
    // = 181 entries.
    constexpr uint32_t LEVELS = 60;
    DependWords table = {0};
    uint32_t below = 0x10000;
    table.insert(table.end(), {0x90000, below, 0});
    for (uint32_t i = 1; i <= LEVELS; ++i) {
        uint32_t left = 0x10000 + 3 * i, right = left + 1, top = left + 2;
        table.insert(table.end(), {0x90000 + left, left, below, 0});
        table.insert(table.end(), {0x90000 + right, right, below, 0});
        table.insert(table.end(), {0x90000 + top, top, left, right, 0});
        below = top;
    }
    ASSERT_EQ(Load(table), FCDEP_OK);
    std::vector<uint32_t> out = Resolve({below}, false);
    EXPECT_EQ(out.size(), 1 + 3 * LEVELS);
    EXPECT_EQ(out.front(), 0x10000u);
    EXPECT_EQ(out.back(), below);
}

// Random acyclic tables: every result holds each base id once, after all of
// its dependencies, and exactly the closure of the input.
TEST_F(FileCliDependResolve, RandomTablesKeepOrderAndClosure) {
    // A fixed seed gives the same tables on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    auto pick = [&](unsigned below) { return uint32_t(rng() % below); };
    for (int round = 0; round < 20; ++round) {
        const unsigned n = 60;
        std::map<uint32_t, std::vector<uint32_t>> deps;
        DependWords table = {0};
        for (unsigned i = 0; i < n; ++i) {
            uint32_t id = 0x3000 + i;
            table.push_back(0x8000 + i);
            table.push_back(id);
            // The first record has no earlier id to need, and pick(0) would divide by zero.
            unsigned count = i ? pick(4) : 0;
            for (unsigned k = 0; k < count; ++k) {
                uint32_t dep = 0x3000 + pick(i);  // only earlier ids: no cycles
                // The same dependency may be drawn twice for one record, so the resolver is tested
                // with repeats too.
                deps[id].push_back(dep);
                table.push_back(dep);
            }
            table.push_back(0);
        }
        ASSERT_EQ(Load(table), FCDEP_OK);
        std::vector<uint32_t> in = {0x3000 + pick(n), 0x3000 + pick(n), 0x3000 + pick(n)};
        std::vector<uint32_t> out = Resolve(in, false);

        std::set<uint32_t> closure;
        // Works out the expected set independently of the resolver. Ids already in the set are not
        // expanded again, which keeps the walk short.
        std::vector<uint32_t> todo(in);
        while (!todo.empty()) {
            uint32_t id = todo.back();
            todo.pop_back();
            if (closure.insert(id).second)
                todo.insert(todo.end(), deps[id].begin(), deps[id].end());
        }
        // Maps each id to its place in the result. A failed emplace means the id came twice, and
        // the places are then used to check that each dependency stands before what needs it.
        std::map<uint32_t, size_t> position;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(position.emplace(out[i], i).second) << "twice: " << out[i];
        EXPECT_EQ(std::set<uint32_t>(out.begin(), out.end()), closure);
        for (uint32_t id : out)
            for (uint32_t dep : deps[id])
                EXPECT_LT(position[dep], position[id]);
    }
}

// Entries added by the program are not checked like a loaded table; the
// resolver still ends and logs instead of looping or failing.
TEST_F(FileCliDependResolve, HandMadeCycleOrGapEndsWithALogLine) {
    const uint32_t needsTwo[] = {0x2002};
    const uint32_t needsOne[] = {0x2001, 0x2fff};
    // The arguments are base id, file id, number of dependencies and the dependencies. Here 0x2001
    // and 0x2002 need each other, and 0x2002 also needs 0x2fff, which does not exist.
    FcDepAdd(0x2001, 0x9001, 1, needsTwo);
    FcDepAdd(0x2002, 0x9002, 2, needsOne);
    CLogCapture log;
    std::vector<uint32_t> out = Resolve({0x2001}, false);
    // Expanding 0x2001 leads to 0x2002, whose way back to 0x2001 is cut and whose missing
    // dependency is skipped. So 0x2002 comes out first and 0x2001 after it.
    EXPECT_EQ(out, (std::vector<uint32_t>{0x2002, 0x2001}));
    auto lines = log.DrainText();
    EXPECT_EQ(lines.size(), 2u);  // the gap and the cycle
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"FcDep (0x2fff, 0x9002:0x2002)"), lines.end());
}

TEST_F(FileCliDependResolve, DuplicateAddIsAContractViolation) {
    FcDepAdd(0x2001, 0x9001, 0, nullptr);
    // The base id is the key, so a different file id does not make the second call valid. The call
    // runs in a child process, and the test itself survives it.
    EXPECT_DEATH(FcDepAdd(0x2001, 0x9002, 0, nullptr), "!s_fileDeps.Find");
}

TEST(FileCliDependParse, ListsRecordsWithoutStoring) {
    // This test is outside the fixture and has to empty the table itself for the check further
    // down to mean anything.
    FcDepClear();
    std::vector<uint8_t> bytes = DependBytes(SAMPLE);
    TArray<FcDepEntry> list;
    // An entry already in the list shows that parsing appends and does not replace.
    list.Add({1, 2});
    EXPECT_EQ(FcDepParse(uint32_t(bytes.size()), bytes.data(), &list), FCDEP_OK);
    EXPECT_EQ(
        ToPairs(list),
        (Pairs{{1, 2}, {0x9001, A}, {0x9002, FILE_B}, {0x9003, C}, {0x9004, D}, {0x9005, E}}));
    EXPECT_TRUE(All().empty());

    // Format errors leave the list as it was; table-level rules are not checked.
    bytes = DependBytes({0, 0x9001, 0x2001, 0, 0x9002, 0, 0});
    CLogCapture log;
    // The first record is well formed and the second has base id 0. The count stays at 6, so the
    // good record was not added either.
    EXPECT_EQ(FcDepParse(uint32_t(bytes.size()), bytes.data(), &list), FCDEP_ERROR_BASE_ID);
    EXPECT_EQ(list.Count(), 6u);
    EXPECT_FALSE(log.DrainText().empty());
    bytes = DependBytes({0, 0x9001, 0x2001, 0x2001, 0});
    list.Trim(0);
    // The record needs itself, which FcDepLoad refuses as a cycle but parsing alone accepts.
    EXPECT_EQ(FcDepParse(uint32_t(bytes.size()), bytes.data(), &list), FCDEP_OK);
    EXPECT_EQ(list.Count(), 1u);
}

}  // namespace

namespace {

// A table still loaded when the process ends is torn down cleanly.
TEST(FileCliDependExit, LoadedTableAtExit) {
    // The statement runs in a child process, where std::exit destroys static objects while the
    // table is full. A crash during that would end the child with something other than code 0.
    EXPECT_EXIT(
        {
            Load(SAMPLE);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
