// libFuzzer target: the file client's reading of one server connection: the
// stream split into packets, large packets assembled across reads, file
// headers and file data put together into files. The stream is read twice,
// once in one read and once cut into reads at points the input chooses; the
// calls the connection makes (files handed over, server changes, purges) and
// where it stops must not depend on how the bytes arrived, and every file
// handed over holds exactly the bytes its header announced.
//
// Input: [cuts u8][wanted u8][stream...]. A set bit i of cuts adds reads of
// 2^i bytes, in turn (none set: one read); bit n of wanted (in turn) says
// whether the n-th file received was asked for.
#include "fuzz/FuzzUtil.h"

#include "Net/FileCli/FileCliConn.h"
#include "Net/FileCli/FileCliPacket.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;
uint8_t s_wanted;
unsigned s_files;

void OnServerChanged(void*, uint32_t programFileId, uint32_t dependFileId, uint32_t third) {
    s_calls.push_back("server " + std::to_string(programFileId) + " " +
                      std::to_string(dependFileId) + " " + std::to_string(third));
}

bool OnFileReceived(void*, uint32_t fileId, uint32_t check, uint32_t outputBytes,
                    uint32_t compressedBytes, TArray<uint8_t>* data) {
    FUZZ_CHECK(data->Count() == compressedBytes);
    FUZZ_CHECK(compressedBytes <= outputBytes && outputBytes <= FCPKT_MAX_FILE_BYTES);
    uint32_t sum = 0;
    for (uint8_t byte : *data)
        sum = sum * 31 + byte;
    s_calls.push_back("file " + std::to_string(fileId) + " " + std::to_string(check) + " " +
                      std::to_string(outputBytes) + " " + std::to_string(compressedBytes) + " " +
                      std::to_string(sum));
    return (s_wanted >> (s_files++ % 8)) & 1;
}

void OnPurged(void*, uint32_t fileId) {
    s_calls.push_back("purged " + std::to_string(fileId));
}

struct Run {
    std::vector<std::string> calls;
    bool stopped = false;
    size_t consumed = 0;  // of the stream, once stopped
};

// Reads the stream in reads of the given lengths (cycled; none: one read),
// keeping what a read did not consume for the next, as the socket does.
Run Read(const std::vector<uint8_t>& stream, const std::vector<size_t>& lengths) {
    s_calls.clear();
    s_files = 0;
    FcSrvFuzzBegin();
    Run run;
    std::vector<uint8_t> held;
    size_t at = 0, taken = 0, turn = 0;
    while (at < stream.size()) {
        size_t n = lengths.empty() ? stream.size() : lengths[turn++ % lengths.size()];
        n = n < stream.size() - at ? n : stream.size() - at;
        held.insert(held.end(), stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(at + n));
        at += n;
        bool reading = true;
        const uint32_t consumed = FcSrvFuzzRead(held.data(), uint32_t(held.size()), &reading);
        FUZZ_CHECK(consumed <= held.size());
        held.erase(held.begin(), held.begin() + ptrdiff_t(consumed));
        taken += consumed;
        if (!reading) {
            run.stopped = true;
            run.consumed = taken;
            break;
        }
    }
    FcSrvFuzzEnd();
    run.calls = s_calls;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_installed = [] {
        static const FcSrvApi api{nullptr, OnServerChanged, OnFileReceived, OnPurged};
        FcSrvSetApi(&api);
        return true;
    }();
    (void)s_installed;
    FuzzUtil::CInput in(data, size);
    const uint8_t cuts = in.U8();
    s_wanted = in.U8();
    const std::vector<uint8_t> stream = in.Rest();
    std::vector<size_t> lengths;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (cuts >> bit & 1)
            lengths.push_back(size_t(1) << bit);

    const Run whole = Read(stream, {});
    const Run cut = Read(stream, lengths);
    FUZZ_CHECK(whole.calls == cut.calls);
    FUZZ_CHECK(whole.stopped == cut.stopped);
    FUZZ_CHECK(whole.consumed == cut.consumed);
    FuzzUtil::DrainLog();
    return 0;
}
