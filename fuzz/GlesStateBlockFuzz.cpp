// libFuzzer target: material state blocks as the GLES back end takes them
// (render-state blocks {mask, mask, values} and sampler-state blocks
// {mask, values} of material data), on a GL table whose entries do nothing.
// A block must be taken or refused whole without reading past its words,
// and a block taken twice must leave the stored states as they were.
//
// Input: [u8: bits 0-2 sampler stage, bit 3 render block else sampler block,
// bits 4-7 extra or missing words (-8..7)][block words, little-endian].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "tests/TestUtil/Gr/NullGl.h"

#include <cstring>
#include <vector>

namespace {

const GrGlApi& NothingTable() {
    static const GrGlApi table = NullGlApi();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const uint8_t selector = input.U8();
    const std::vector<uint8_t> bytes = input.Rest();
    // The words as an exactly sized array: reading past them shows.
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    const int64_t skew = int64_t(selector >> 4) - 8;
    const int64_t counted = int64_t(words.size()) + skew;
    const auto count = uint32_t(counted < 0                       ? 0
                                : counted > int64_t(words.size()) ? words.size()
                                                                  : counted);
    const GrGlApi* previous = GrGlApiInstall(&NothingTable());
    {
        GlContext context;
        GlesRenderStateInit(&context);
        const uint32_t stage = selector & 7;
        const bool render = (selector & 8) != 0;
        // The block's words are only read when the count covers its masks.
        auto apply = [&] {
            if (render)
                return count >= 2 && GlesRenderStateApplyBlock(&context, count, words.data());
            return count >= 1 && GlesSamplerStateApplyBlock(&context, stage, count, words.data());
        };
        if (apply()) {
            const GlStates before = context.states;
            FUZZ_CHECK(apply());
            FUZZ_CHECK(!std::memcmp(before.renderState, context.states.renderState,
                                    sizeof(before.renderState)));
            FUZZ_CHECK(before.renderSet == context.states.renderSet);
            FUZZ_CHECK(before.samplerSet[stage] == context.states.samplerSet[stage]);
        }
        GlesRenderStateShutdown(&context);
    }
    GrGlApiInstall(previous);
    FuzzUtil::DrainLog();
    return 0;
}
