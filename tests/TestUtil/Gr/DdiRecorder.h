// Test double: a recording back end. Installed on an interface for its
// lifetime, it decodes every record it is given into a list, plays the back
// end's side of the callbacks (device metrics at creation, pending state at
// validation, texture uploads through the GetFormat loop and Blt, shader
// passes, geometry, frustum and bone matrices of draws) and checks that
// every id it is given is live, noting each violation instead of calling
// the core with it. Commands that need a device context answer
// DDI_RESULT_NO_CONTEXT without one, as a real back end does.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "tests/TestUtil/Gr/DdiFake.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

struct DdiRecorded {
    uint32_t context;
    uint32_t type;
    bool nested;      // inside a draw batch
    uint32_t result;  // what the recorder answered
    uint32_t first;   // index of the record's first word in the word store
    uint32_t words;   // the record's words (a batch: its 4 header words)
};

// A performance graph as the recorder's statistics display saw it: its
// description when first drawn, and the values of every DDI_CMD_PERF_GRAPH.
struct DdiRecordedGraph {
    std::u16string title;
    std::vector<std::u16string> series;
    std::vector<uint32_t> colors;
    float range[2] = {};
    std::vector<std::u16string> toggles;
    uint32_t toggleState = 0;
    std::vector<std::vector<float>> values;
};

class CDdiRecorder {
public:
    explicit CDdiRecorder(uint32_t interfaceId = DDI_INTERFACE_GLES3);
    ~CDdiRecorder();
    CDdiRecorder(const CDdiRecorder&) = delete;
    CDdiRecorder& operator=(const CDdiRecorder&) = delete;

    // Configuration.
    // Every record of the type is answered with `result` (and not played).
    void SetResult(uint32_t type, uint32_t result) {
        if (type < DDI_CMDS)
            m_results[type] = result;
    }
    void ClearResults() {
        m_results.fill(NO_RESULT);
    }
    uint32_t adapterCount = 1;
    uint32_t adapterFlags = 0;
    std::vector<DdiFakeMode> modes = {{1024, 768, 32, 60}};
    std::vector<uint32_t> deviceFormats = {0, 1};  // texture formats the fake device takes
    uintptr_t window = 0x5157;                     // answer of DDI_CMD_GET_WINDOW
    uint32_t caps = 0;                             // GR_METRIC_CAPS of every mode
    // Metrics 17 and 18 of every mode at creation: the adapter's device and
    // vendor ids (0: not written).
    uint32_t adapterDeviceId = 0, adapterVendorId = 0;
    // The next this many DDI_CMD_VALIDATE records are refused (after being
    // noted in `validates`).
    uint32_t refuseValidates = 0;
    // Every DDI_CMD_VALIDATE played: the mode and its metrics as the back end
    // read them, and whether it was refused.
    struct Validate {
        uint32_t mode;
        std::array<uint32_t, GR_METRICS> metrics;
        bool refused;
    };
    std::vector<Validate> validates;
    // The source of DDI_CMD_READ_PIXELS (null bits: nothing read).
    const void* readBits = nullptr;
    uint32_t readFormat = 0, readWidth = 0, readHeight = 0, readPitch = 0;
    // False: records after this are decoded and answered 0 without being
    // played (contexts are then neither created nor destroyed).
    bool playCallbacks = true;
    bool traceCalls = true;

    // What was recorded.
    size_t Count() const {
        return m_records.Count();
    }
    const DdiRecorded& operator[](size_t i) const {
        return m_records[unsigned(i)];
    }
    const uint32_t* Words(size_t i) const {
        return m_words.Ptr() + m_records[unsigned(i)].first;
    }
    template <class T>
    T As(size_t i) const {
        T out{};
        size_t bytes = 4 * size_t(m_records[unsigned(i)].words);
        std::memcpy(&out, Words(i), bytes < sizeof(T) ? bytes : sizeof(T));
        return out;
    }
    std::vector<uint32_t> Types() const;
    // Index of the first record of the type from `from` on, or Count().
    size_t Find(uint32_t type, size_t from = 0) const;
    void Clear();
    // Room for this many records, words and entry calls between two
    // Clear() calls: a benchmark's frames then keep their records without
    // the heap.
    void Reserve(unsigned records, unsigned words, unsigned entries);

    std::map<uint32_t, DdiRecordedGraph> graphs;  // by graph id
    std::vector<std::string> violations;          // dead ids, draws outside batches, ...
    std::vector<std::string> calls;               // callbacks played, in order
    uint32_t executions = 0;                      // entry calls
    // What the last dynaset draw copied out: the vertex bytes (of the
    // format's size), the indices and the positions-final flag.
    std::vector<uint8_t> dynasetVertices;
    std::vector<uint16_t> dynasetIndices;
    uint32_t dynasetFinal = 0xFFFFFFFF;
    std::vector<uint32_t> bytesPerExecution;

    bool HasContext(uint32_t context) const;
    size_t ContextTableSize() const {
        return m_contexts.size();
    }
    bool Holds(uint32_t context, uint32_t type, uint32_t id) const;
    // Bytes the last texture upload of an id wrote, per level.
    std::vector<std::vector<uint8_t>> Uploaded(uint32_t id) const;

private:
    struct Context {
        bool live = false;
        DdiCallbacks callbacks{};
        std::set<uint64_t> resident;  // type << 32 | id
    };

    static uint32_t Entry(uint32_t contextIndex, uint32_t bytes, const void* buffer);
    static uint32_t Top(void* param, const DdiCommand* record, uint32_t extent);
    static uint32_t Nested(void* param, const DdiCommand* record, uint32_t extent);
    uint32_t Play(const DdiCommand* record, uint32_t extent, bool nested);
    uint32_t PlayTop(const DdiCommand* record, uint32_t extent);
    uint32_t PlayNested(const DdiCommand* record);
    void Note(const char* format, ...);
    void Call(const char* format, ...);
    bool Live(uint32_t type, uint32_t id, const char* where);
    void UploadTexture(uint32_t id);
    Context* Current();

    uint32_t m_interface;
    DdiBackEndProc m_previous;
    CDdiThreadLatch m_latch;
    uint32_t m_context = 0;  // of the buffer being executed
    std::vector<Context> m_contexts;
    // Raw arrays: a record's words are copied once, never zero-filled first.
    TArray<DdiRecorded> m_records;
    TArray<uint32_t> m_words;
    static constexpr uint32_t NO_RESULT = 0xFFFFFFFF;
    std::array<uint32_t, DDI_CMDS> m_results = MakeNoResults();
    static constexpr std::array<uint32_t, DDI_CMDS> MakeNoResults() {
        std::array<uint32_t, DDI_CMDS> results{};
        results.fill(NO_RESULT);
        return results;
    }
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> m_uploads;
};

// Queues a draw batch holding one draw record (DDI_CMD_DRAW_GEOSET or
// DDI_CMD_DRAW_DYNASET) on a device context's main queue.
void DdiTestQueueDraw(uint32_t context, uint32_t drawType, uint32_t modelId, uint32_t geometryId,
                      uint32_t frustumId);
