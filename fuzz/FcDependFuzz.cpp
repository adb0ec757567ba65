// libFuzzer target: the dependency table parser and loader on arbitrary
// table files. A table the loader accepts must resolve: every base id asked
// for comes back once, after everything it depends on.
//
// Input: [resolve flags u8][table file...]. Flags & 1 resolves without
// dependencies.
#include "fuzz/FuzzUtil.h"

#include "Net/FileCli/FileCliDepend.h"

#include <set>
#include <unordered_map>

namespace {

// The dependencies of each record of a table file the loader took.
std::unordered_map<uint32_t, std::vector<uint32_t>> Records(const std::vector<uint8_t>& table) {
    std::unordered_map<uint32_t, std::vector<uint32_t>> deps;
    auto word = [&](size_t i) {
        uint32_t v;
        std::memcpy(&v, table.data() + i, 4);
        return v;
    };
    for (size_t at = 4; at + 8 <= table.size();) {
        uint32_t baseId = word(at + 4);
        at += 8;
        std::vector<uint32_t>& list = deps[baseId];
        for (; at + 4 <= table.size() && word(at); at += 4)
            list.push_back(word(at));
        at += 4;
    }
    return deps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    bool noDependencies = input.U8() & 1;
    std::vector<uint8_t> table = input.Rest();

    TArray<FcDepEntry> parsed;
    unsigned parseResult = FcDepParse(uint32_t(table.size()), table.data(), &parsed);
    if (parseResult != FCDEP_OK)
        FUZZ_CHECK(parsed.Count() == 0);
    unsigned loadResult = FcDepLoad(uint32_t(table.size()), table.data());
    // The loader stops at the first fault, which may be one only it checks
    // (a duplicate) in front of a format error.
    if (parseResult != FCDEP_OK)
        FUZZ_CHECK(loadResult != FCDEP_OK);

    TArray<FcDepEntry> all;
    FcDepGetAll(&all);
    if (loadResult != FCDEP_OK) {
        FUZZ_CHECK(all.Count() == 0);
    } else {
        FUZZ_CHECK(all.Count() == parsed.Count());
        auto deps = Records(table);
        // Ask for every base id, in table order and then some unknown ones.
        TArray<FcDepEntry> list;
        for (const FcDepEntry& e : all)
            list.Add(FcDepEntry{0, e.baseId});
        list.Add(FcDepEntry{0, 0xfffffff0u});
        FcDepCache* cache = nullptr;
        FcDepResolve(&list, &cache, noDependencies);
        std::set<uint32_t> seen;
        for (const FcDepEntry& e : list) {
            FUZZ_CHECK(seen.insert(e.baseId).second);
            if (!noDependencies)
                for (uint32_t dep : deps[e.baseId])
                    FUZZ_CHECK(seen.count(dep));
        }
        FUZZ_CHECK(seen.size() == all.Count());
        FcDepCacheFree(cache);
    }
    FcDepClear();
    FuzzUtil::DrainLog();
    return 0;
}
