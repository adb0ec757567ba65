// libFuzzer target: the classification every received file passes before it
// is stored, and the dispatch on it. The type agrees with a plain reading of
// the leading bytes (containers before the four-byte signatures); only a
// client map is expanded on the client thread; each type reaches its one
// expansion with the received bytes, or none; a file the client must never
// store fails without reaching any; a pending expansion is not failed.
//
// Input: [fileId u32][answers u8][file bytes...]. answers: bit 0, the
// expansion succeeds; bit 1, it leaves work pending; bit 2, it leaves bytes
// to store (the received ones, or others with bit 3).
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Riff.h"
#include "Vh/Download/DnBloat.h"

namespace {

enum EProc { PROC_NONE, PROC_IMAGE, PROC_MAP, PROC_TERRAIN, PROC_MODEL };

struct Call {
    EProc proc = PROC_NONE;
    unsigned calls = 0;
    uint32_t fileId = 0;
    uint32_t size = 0;
    const void* data = nullptr;
};

Call s_call;
uint8_t s_answers;
int s_pending;  // the state a pending expansion leaves

void Record(EProc proc, uint32_t fileId, uint32_t size, const void* data) {
    s_call.proc = proc;
    ++s_call.calls;
    s_call.fileId = fileId;
    s_call.size = size;
    s_call.data = data;
}

void Leave(uint32_t size, const void* data, TArray<uint8_t>* newData) {
    if (!(s_answers & 4))
        return;
    newData->Append(static_cast<const uint8_t*>(data), size);
    if (s_answers & 8)
        newData->Add(0x5a);  // an expansion that grew the file
}

bool Pend(void** asyncState) {
    if (asyncState && (s_answers & 2))
        *asyncState = &s_pending;
    return s_answers & 1;
}

bool Image(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState) {
    Record(PROC_IMAGE, 0, size, data);
    Leave(size, data, newData);
    return Pend(asyncState);
}

bool Map(uint32_t fileId, uint32_t size, const void* data) {
    Record(PROC_MAP, fileId, size, data);
    return s_answers & 1;
}

bool TerrainTexture(uint32_t size, const void* data, TArray<uint8_t>* newData) {
    Record(PROC_TERRAIN, 0, size, data);
    Leave(size, data, newData);
    return s_answers & 1;
}

bool Model(uint32_t fileId, uint32_t size, const void* data, void** asyncState) {
    Record(PROC_MODEL, fileId, size, data);
    return Pend(asyncState);
}

constexpr DnBloatProcs PROCS{Image, Map, TerrainTexture, Model};

uint32_t Read32(const std::vector<uint8_t>& bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

unsigned ExpectedType(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= RIFF_HEADER_BYTES && Read32(bytes) == RIFF_SIGNATURE) {
        switch (bytes[4]) {
            case 1:
                return DNBLOAT_TYPE_MAP_SERVER;
            case 2:
                return DNBLOAT_TYPE_MODEL;
            case 3:
                return DNBLOAT_TYPE_MAP_CLIENT;
            case 5:
                return DNBLOAT_TYPE_MODEL_ALT;
            case 8:
                return DNBLOAT_TYPE_SOUND;
            case 4:
            case 6:
            case 7:
                return DNBLOAT_TYPE_INVALID_CONTAINER;
            default:
                break;  // no container: the signatures decide
        }
    }
    if (bytes.size() >= 4 && !std::memcmp(bytes.data(), "CTEX", 4))
        return DNBLOAT_TYPE_TEXTURE;
    if (bytes.size() >= 4 && !std::memcmp(bytes.data(), "CTTX", 4))
        return DNBLOAT_TYPE_TERRAIN_TEXTURE;
    return DNBLOAT_TYPE_NONE;
}

EProc ExpectedProc(unsigned type) {
    switch (type) {
        case DNBLOAT_TYPE_TEXTURE:
            return PROC_IMAGE;
        case DNBLOAT_TYPE_MAP_CLIENT:
            return PROC_MAP;
        case DNBLOAT_TYPE_MODEL:
        case DNBLOAT_TYPE_MODEL_ALT:
            return PROC_MODEL;
        case DNBLOAT_TYPE_TERRAIN_TEXTURE:
            return PROC_TERRAIN;
        default:
            return PROC_NONE;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DnBloatSetProcs(&PROCS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    uint32_t fileId = input.U32();
    s_answers = input.U8();
    std::vector<uint8_t> file = input.Rest();
    const uint32_t bytes = uint32_t(file.size());
    const void* contents = file.empty() ? nullptr : file.data();

    unsigned type = DnBloatGetFileType(bytes, contents);
    FUZZ_CHECK(type == ExpectedType(file));
    unsigned classes = DnBloatClassify(bytes, contents);
    FUZZ_CHECK(
        classes ==
        (type == DNBLOAT_TYPE_MAP_CLIENT ? DNBLOAT_CLASS_CLIENT_THREAD | DNBLOAT_CLASS_HEAVY : 0u));

    // Once without and once with an asynchronous state.
    for (int async = 0; async < 2; ++async) {
        s_call = Call();
        unsigned failed = 7;
        TArray<uint8_t> newData;
        void* state = nullptr;
        DnBloat(fileId, bytes, contents, &failed, &newData, async ? &state : nullptr);
        EProc proc = ExpectedProc(type);
        FUZZ_CHECK(s_call.proc == proc && s_call.calls == (proc ? 1u : 0u));
        if (proc) {
            FUZZ_CHECK(s_call.size == bytes && s_call.data == contents);
            if (proc == PROC_MAP || proc == PROC_MODEL)
                FUZZ_CHECK(s_call.fileId == fileId);
        }
        bool pending = state != nullptr;
        FUZZ_CHECK(!pending || proc == PROC_IMAGE || proc == PROC_MODEL);
        bool refused = type == DNBLOAT_TYPE_MAP_SERVER || type == DNBLOAT_TYPE_INVALID_CONTAINER;
        bool expansionFailed = proc && proc != PROC_TERRAIN && !(s_answers & 1) && !pending;
        FUZZ_CHECK(failed == ((refused || expansionFailed) ? 1u : 0u));
    }
    FuzzUtil::DrainLog();
    return 0;
}
