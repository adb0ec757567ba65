/*
 * Checks a chain of conversion steps that raises a data block from one version to another. The
 * steps are indexed by the version they convert from, and the end version is exclusive: first 1
 * and end 3 run steps 1 and 2. The chain returns the version it reached, and the output array
 * holds the data of that version, also when a step fails. Upgrade leaves a trace in the data, so
 * the output shows which steps ran and in what order.
 */
#include "Base/Services/DataConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A step writes the block with its version byte raised by one and the
// letter 'a' + old version appended, and counts its calls.
bool Upgrade(unsigned bytes, const void* data, void* context, TArray<uint8_t>* out) {
    // The context is the test's own counter, handed through the chain untouched.
    auto* calls = static_cast<int*>(context);
    ++*calls;
    const auto* in = static_cast<const uint8_t*>(data);
    // An empty block has no version byte, so this must come before in[0] is read.
    if (!bytes)
        return false;
    out->Add(uint8_t(in[0] + 1));
    out->Append(in + 1, bytes - 1);
    out->Add(uint8_t('a' + in[0]));
    return true;
}

bool Fail(unsigned, const void*, void*, TArray<uint8_t>* out) {
    out->Add(0xee);  // partial output, discarded
    return false;
}

std::string Text(const TArray<uint8_t>& a) {
    return std::string(a.begin(), a.end());
}

// With nothing to run, the step table may be null. The old content of out is replaced, and the
// result 3 comes from the arguments, not from the 7 in the data.
TEST(DataConvert, EqualFirstAndEndStepsCopyTheInput) {
    const uint8_t input[] = {7, 'x'};
    TArray<uint8_t> out;
    out.Add(0x55);
    int calls = 0;
    EXPECT_EQ(DataConvertChain(2, input, 3, 3, nullptr, &calls, &out), 3u);
    EXPECT_EQ(Text(out), std::string("\x07x", 2));
    EXPECT_EQ(calls, 0);
}

TEST(DataConvert, ChainsRunInOrderAndLeaveTheLastOutput) {
    const DataConvertStep steps[] = {Upgrade, Upgrade, Upgrade, Upgrade};
    const uint8_t input[] = {1};
    struct Case {
        unsigned first, end;
        // The literals below are split after the hex escape, since the b in "\x02b" would be read
        // as another hex digit.
        std::string expect;
    };
    // One, two (ending in the temporary array) and three steps.
    const Case cases[] = {
        {1, 2,
         std::string("\x02"
                     "b",
                     2)},
        {1, 3,
         std::string("\x03"
                     "bc",
                     3)},
        {1, 4,
         std::string("\x04"
                     "bcd",
                     4)},
    };
    // For end 3 the block goes from 1 to 2b to 3bc, the first character being the version byte.
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        int calls = 0;
        EXPECT_EQ(DataConvertChain(1, input, c.first, c.end, steps, &calls, &out), c.end);
        EXPECT_EQ(Text(out), c.expect);
        EXPECT_EQ(calls, int(c.end - c.first));
    }
}

TEST(DataConvert, FailedOrMissingStepStopsWithTheLastGoodData) {
    const uint8_t input[] = {0};
    int calls = 0;
    {
        const DataConvertStep steps[] = {Upgrade, Fail, Upgrade};
        TArray<uint8_t> out;
        // Version 1 was reached, so its data stays and the 0xee of the failed step is gone.
        EXPECT_EQ(DataConvertChain(1, input, 0, 3, steps, &calls, &out), 1u);
        EXPECT_EQ(Text(out), std::string("\x01"
                                         "a",
                                         2));
    }
    {
        // The second step fails while writing into the caller's array.
        const DataConvertStep steps[] = {Upgrade, Upgrade, Fail};
        TArray<uint8_t> out;
        EXPECT_EQ(DataConvertChain(1, input, 0, 3, steps, &calls, &out), 2u);
        EXPECT_EQ(Text(out), std::string("\x02"
                                         "ab",
                                         3));
    }
    {
        const DataConvertStep steps[] = {Fail};
        TArray<uint8_t> out;
        EXPECT_EQ(DataConvertChain(1, input, 0, 1, steps, &calls, &out), 0u);
        // No step succeeded, so the input itself is the result; the explicit length keeps its zero
        // byte.
        EXPECT_EQ(Text(out), std::string("\x00", 1));
    }
    {
        const DataConvertStep steps[] = {Upgrade, nullptr, Upgrade};
        TArray<uint8_t> out;
        // A null entry ends the chain like a failure, and the step after it does not run.
        EXPECT_EQ(DataConvertChain(1, input, 0, 3, steps, &calls, &out), 1u);
        EXPECT_EQ(Text(out), std::string("\x01"
                                         "a",
                                         2));
    }
}

}  // namespace
