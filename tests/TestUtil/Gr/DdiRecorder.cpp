// The recording back end.
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

// Plays a DDI back end that copies each command it is handed into a record list, then acts on it
// far enough to make the callbacks a device would make, noting misuse as violations. Entry
// receives a command buffer and DdiWalk passes its records to Top; a draw batch is walked again
// through Nested. Both end in Play, which stores the record before PlayTop or PlayNested handles
// it. Entry has no instance argument and finds the recorder through s_active, so one has to be
// constructed before a buffer is executed. Contexts hold their callbacks and resident ids from
// DDI_CMD_CREATE to DDI_CMD_DESTROY.
CDdiRecorder* s_active;

// Bounds both the pass loop of SET_SHADER and its stageCounts array, which has one slot per pass.
constexpr uint32_t MAX_PASSES = 8;
constexpr uint32_t FAKE_VERTEX_BYTES = 256;  // room for any vertex layout

}  // namespace

CDdiRecorder::CDdiRecorder(uint32_t interfaceId) : m_interface(interfaceId) {
    // Set before the back end is installed, because Entry uses the pointer without testing it.
    s_active = this;
    m_previous = DdiSetBackEnd(interfaceId, Entry);
}

CDdiRecorder::~CDdiRecorder() {
    DdiSetBackEnd(m_interface, m_previous);
    // A recorder constructed later may have taken the pointer over; it is cleared only if it is
    // still this one's.
    if (s_active == this)
        s_active = nullptr;
}

std::vector<uint32_t> CDdiRecorder::Types() const {
    std::vector<uint32_t> types;
    for (const DdiRecorded& record : m_records)
        types.push_back(record.type);
    return types;
}

// Gives the index of the first record of the type at or after from, or the record count when there
// is none. With types A, B, A, searching A from 1 gives 2 and from 3 gives 3, so callers compare
// the answer with the count.
size_t CDdiRecorder::Find(uint32_t type, size_t from) const {
    for (unsigned i = unsigned(from); i < m_records.Count(); ++i) {
        if (m_records[i].type == type)
            return i;
    }
    return m_records.Count();
}

// Makes room ahead so that recording need not grow the arrays while commands play. A request below
// what is already held is raised to the held count, so no record is cut off.
void CDdiRecorder::Reserve(unsigned records, unsigned words, unsigned entries) {
    m_records.SetAlloc(std::max(records, m_records.Count()), m_records.Count());
    m_words.SetAlloc(std::max(words, m_words.Count()), m_words.Count());
    bytesPerExecution.reserve(entries);
}

// Forgets what was recorded but not the device's state: contexts, their resident ids, the uploaded
// texture bytes and the forced results stay, so a test can clear between frames.
void CDdiRecorder::Clear() {
    m_records.SetCount(0);
    m_words.SetCount(0);
    violations.clear();
    validates.clear();
    calls.clear();
    executions = 0;
    bytesPerExecution.clear();
    // Only the values go. The title, series and colors are read just when a graph is not yet
    // resident, so erasing the entry would lose them for a graph that still is.
    for (auto& entry : graphs)
        entry.second.values.clear();
    dynasetVertices.clear();
    dynasetIndices.clear();
    dynasetFinal = 0xFFFFFFFF;
}

// Slots are indexed by context number and may have gaps: creating context 2 first leaves slots 0
// and 1 present but not live, hence both tests.
bool CDdiRecorder::HasContext(uint32_t context) const {
    return context < m_contexts.size() && m_contexts[context].live;
}

// The key holds the type in its upper 32 bits and the id in the lower, so shader 5 and geoset 5
// differ. The places that insert or erase resident ids must pack it the same way.
bool CDdiRecorder::Holds(uint32_t context, uint32_t type, uint32_t id) const {
    return HasContext(context) && m_contexts[context].resident.count(uint64_t(type) << 32 | id);
}

// Returns a copy with one byte array per mip level, empty if the texture was never uploaded. The
// bytes outlast a release of the id and a destroyed context; the next upload of the same id
// replaces them.
std::vector<std::vector<uint8_t>> CDdiRecorder::Uploaded(uint32_t id) const {
    auto found = m_uploads.find(id);
    return found == m_uploads.end() ? std::vector<std::vector<uint8_t>>() : found->second;
}

// Text past 255 characters is cut by vsnprintf, which still terminates it.
void CDdiRecorder::Note(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    violations.push_back(text);
}

void CDdiRecorder::Call(const char* format, ...) {
    // Tested before formatting, so an untraced run builds no strings here. The callers' arguments
    // are evaluated either way.
    if (!traceCalls)
        return;
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    calls.push_back(text);
}

// Records a violation when the id is not live and reports it. Draw commands use the answer to skip
// their callbacks; several other commands call this for the violation alone.
bool CDdiRecorder::Live(uint32_t type, uint32_t id, const char* where) {
    if (IGrIdIsLive(type, id))
        return true;
    Note("%s: id %u of type %u is not live", where, id, type);
    return false;
}

// The pointer leads into m_contexts, which a create may resize and a destroy may shorten, so it
// must not be kept beyond the command being played.
CDdiRecorder::Context* CDdiRecorder::Current() {
    return HasContext(m_context) ? &m_contexts[m_context] : nullptr;
}

// Runs one command buffer for one context. It is static because the back end is installed as a
// plain function; the walk's result is returned unchanged.
uint32_t CDdiRecorder::Entry(uint32_t contextIndex, uint32_t bytes, const void* buffer) {
    CDdiRecorder* self = s_active;
    CDdiEntryScope scope(self->m_latch);
    ++self->executions;
    self->bytesPerExecution.push_back(bytes);
    // Play, Current and the callbacks read the context from here, so it has to be set before the
    // walk starts.
    self->m_context = contextIndex;
    uint32_t result = DdiWalk(buffer, bytes, Top, self);
    bool any = false;
    // Looks at all contexts, not just this one: after context 1 is destroyed while context 0 still
    // lives, the latch must not forget.
    for (const Context& context : self->m_contexts)
        any = any || context.live;
    if (!any)
        self->m_latch.Forget();
    return result;
}

// param is the recorder Entry gave to DdiWalk; the false sends the record to PlayTop.
uint32_t CDdiRecorder::Top(void* param, const DdiCommand* record, uint32_t extent) {
    return static_cast<CDdiRecorder*>(param)->Play(record, extent, false);
}

// The same for records inside a draw batch, which PlayNested handles without needing the extent.
uint32_t CDdiRecorder::Nested(void* param, const DdiCommand* record, uint32_t extent) {
    return static_cast<CDdiRecorder*>(param)->Play(record, extent, true);
}

// Stores the record first and plays it second, so a command that is refused or breaks a rule is
// still recorded.
uint32_t CDdiRecorder::Play(const DdiCommand* record, uint32_t extent, bool nested) {
    // An index rather than a pointer, because playing a batch appends its nested records and may
    // move the storage. A batch at index 4 with two draws puts them at 5 and 6, then its own
    // result is written back to 4.
    unsigned index = m_records.Count();
    uint32_t words = record->bytes / 4;
    // Record contents share one word array. A 24-byte record that arrives when 10 words are held
    // gets first 10 and words 6, covering words 10 to 15. Data behind addresses in the record is
    // not copied.
    unsigned first = m_words.Count();
    *m_records.AddCount(1) = {m_context, record->type, nested, 0, first, words};
    uint32_t* to = m_words.AddCount(words);
    const uint32_t* from = reinterpret_cast<const uint32_t*>(record);
    for (uint32_t i = 0; i < words; ++i)
        to[i] = from[i];
    uint32_t result;
    // A forced result wins and the command is not played; for a draw batch this means its nested
    // records are not recorded either. With playCallbacks off, a batch is still walked, since that
    // walk is what records the draws in it.
    if (record->type < DDI_CMDS && m_results[record->type] != NO_RESULT)
        result = m_results[record->type];
    else if (!playCallbacks && record->type != DDI_CMD_DRAW_BATCH)
        result = DDI_RESULT_OK;
    else
        result = nested ? PlayNested(record) : PlayTop(record, extent);
    m_records[index].result = result;
    return result;
}

uint32_t CDdiRecorder::PlayNested(const DdiCommand* record) {
    // Not tested for null: PlayTop walks a batch only after it has found a live context.
    Context* context = Current();
    const DdiCallbacks& cb = context->callbacks;
    switch (record->type) {
        case DDI_CMD_SET_SHADER: {
            auto* cmd = reinterpret_cast<const DdiCmdSetShader*>(record);
            if (!Live(DDI_ID_SHADER, cmd->shaderId, "SET_SHADER"))
                return DDI_RESULT_OK;
            uint32_t stageCounts[MAX_PASSES] = {};
            DdiStageDef stages[8];
            for (uint32_t pass = 0; pass < MAX_PASSES; ++pass) {
                // Set anew for each pass to the capacity of stages. The loop ends at a missing
                // pass, at the one flagged last, or after MAX_PASSES.
                stageCounts[pass] = 8;
                uint32_t flags, flipMask, last = 0;
                bool has = cb.ShaderGetPass(cmd->shaderId, pass, stageCounts, stages, &flags,
                                            &flipMask, &last);
                Call("ShaderGetPass(%u,%u)=%d", cmd->shaderId, pass, has);
                if (!has || last)
                    break;
            }
            // The callback tells the engine and the set below is the recorder's own account. They
            // are updated together, because a later RELEASE_ID is checked against the set.
            cb.IdMarkResident(m_context, DDI_ID_SHADER, cmd->shaderId);
            context->resident.insert(uint64_t(DDI_ID_SHADER) << 32 | cmd->shaderId);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_SET_TEXTURE_SET: {
            auto* cmd = reinterpret_cast<const DdiCmdSetTextureSet*>(record);
            if (!Live(DDI_ID_TEXTURE_SET, cmd->textureSetId, "SET_TEXTURE_SET"))
                return DDI_RESULT_OK;
            // Only the lookup is exercised. The set itself does not become resident, and its
            // textures are uploaded by TEXTURE_REFERENCES, not here.
            uint32_t count;
            const uint32_t* ids;
            cb.TextureSetGetTextures(cmd->textureSetId, &count, &ids);
            Call("TextureSetGetTextures(%u)=%u", cmd->textureSetId, count);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_DRAW_DYNASET: {
            auto* cmd = reinterpret_cast<const DdiCmdDraw*>(record);
            bool geoset = record->type == DDI_CMD_DRAW_GEOSET;
            const char* where = geoset ? "DRAW_GEOSET" : "DRAW_DYNASET";
            bool live = Live(DDI_ID_MODEL, cmd->modelId, where);
            // Live stands left of the && so that it runs even after an earlier failure: a dead
            // model with a dead geoset gives two violations, not one.
            live = Live(geoset ? DDI_ID_GEOSET : DDI_ID_DYNASET, cmd->geometryId, where) && live;
            live = Live(DDI_ID_FRUSTUM, cmd->frustumId, where) && live;
            const auto* constants = DdiAddrGet<const DdiConstantEntry>(cmd->constants);
            float sum = 0;  // touches every constant entry the record names
            for (uint32_t i = 0; i < cmd->constantCount; ++i)
                sum += constants[i].value[0];
            (void)sum;
            // The dead ids are already noted, so the callbacks are not asked about them; the draw
            // itself still answers OK.
            if (!live)
                return DDI_RESULT_OK;
            const GrMatrix* bones;
            cb.GetBoneMatrixArray(cmd->modelId, cmd->submodel, &bones);
            float view[16], projection[16];
            Coord3f eye;
            cb.GetFrustumMatrices(cmd->frustumId, view, projection, &eye);
            if (geoset) {
                uint32_t vertexCount, fvf, indexCount, indexVertices;
                const void* vertices;
                const uint16_t* indices;
                cb.GeosetGetVertices(cmd->geometryId, &vertexCount, &vertices, &fvf);
                cb.GeosetGetIndices(cmd->geometryId, &indexCount, &indices, &indexVertices);
                Call("Geoset(%u) %u vertices %u indices", cmd->geometryId, vertexCount, indexCount);
                // A geoset stays on the device after its draw and so becomes resident. A dynaset,
                // below, is copied afresh for each draw and is never marked.
                cb.IdMarkResident(m_context, DDI_ID_GEOSET, cmd->geometryId);
                context->resident.insert(uint64_t(DDI_ID_GEOSET) << 32 | cmd->geometryId);
            } else {
                // Layout and counts are asked first because the buffers must be sized before
                // DynasetCopy writes into them.
                uint32_t fvf = cb.DynasetGetFvf(cmd->geometryId);
                uint32_t vertexCount = cb.DynasetGetVertexCount(cmd->geometryId);
                uint32_t indexCount = cb.DynasetGetIndexCount(cmd->geometryId);
                // The copies reuse the last draw's storage (a steady frame
                // of the recorder allocates nothing for them).
                dynasetVertices.assign(size_t(vertexCount) * FAKE_VERTEX_BYTES, 0);
                dynasetIndices.assign(indexCount, 0);
                uint32_t final = 0;
                cb.DynasetCopy(vertexCount, dynasetVertices.data(), fvf, indexCount,
                               dynasetIndices.data(), cmd->geometryId, cmd->frustumId, bones,
                               &final, cmd->drawFlags);
                Call("Dynaset(%u) %u vertices %u indices", cmd->geometryId, vertexCount,
                     indexCount);
                // Trims the generous reservation to the real layout: 3 vertices of 32 bytes shrink
                // from 768 bytes to 96.
                dynasetVertices.resize(size_t(vertexCount) * GrFvfGetVertexSize(fvf));
                dynasetFinal = final;
            }
            return DDI_RESULT_OK;
        }
        default:
            // Reached for anything but the four draw commands, including a batch within a batch.
            Note("command %u inside a draw batch", record->type);
            return DDI_RESULT_FAILED;
    }
}

// Agrees on a format with the engine, copies the mip levels into m_uploads and marks the texture
// resident. The caller has checked that the id is live and not yet resident.
void CDdiRecorder::UploadTexture(uint32_t id) {
    Context* context = Current();
    const DdiCallbacks& cb = context->callbacks;
    uint32_t type = cb.TextureGetType(id);
    Coord2u dims;
    uint32_t levels, flags;
    cb.TextureGetDesc(id, &dims, &levels, &flags);
    uint32_t format = GR_FORMATS, bits = 0;
    // The engine offers one format per attempt until deviceFormats contains it. If it runs out of
    // offers, the texture stays non-resident, so the next reference to it tries again.
    for (uint32_t attempt = 0;; ++attempt) {
        if (!cb.TextureGetFormat(id, attempt, &format, &bits)) {
            Note("texture %u: no format the device takes", id);
            return;
        }
        Call("TextureGetFormat(%u,%u)=%u", id, attempt, format);
        if (std::find(deviceFormats.begin(), deviceFormats.end(), format) != deviceFormats.end())
            break;
    }
    std::vector<std::vector<uint8_t>>& upload = m_uploads[id];
    upload.clear();
    for (uint32_t level = 0; level < levels; ++level) {
        // Each level halves both sides but not below 1: an 8 x 2 texture goes 8 x 2, 4 x 1, 2 x 1,
        // 1 x 1.
        uint32_t cx = std::max(dims.x >> level, 1u), cy = std::max(dims.y >> level, 1u);
        // Bytes per row: 8 pixels at 32 bits make 32, so the 8 x 2 level takes 64 bytes. The
        // storage starts zeroed and keeps zeros where nothing is copied.
        uint32_t pitch = cx * bits / 8;
        upload.emplace_back(size_t(pitch) * cy);
        // A render target lives on the device: there is nothing to copy.
        if (type == DDI_TEXTURE_2D && !(flags & DDI_TEXTURE_RENDER_TARGET))
            cb.TextureBlt(id, upload.back().data(), format, pitch, level);
        Call("TextureBlt(%u,%u)", id, level);
    }
    cb.IdMarkResident(m_context, DDI_ID_TEXTURE, id);
    context->resident.insert(uint64_t(DDI_ID_TEXTURE) << 32 | id);
    // Must follow the level loop, because the copies read the bits that are given up here. A
    // render target had nothing copied and is left out.
    if ((flags & DDI_TEXTURE_TRANSFER_DEVICE) && !(flags & DDI_TEXTURE_RENDER_TARGET))
        cb.TextureReleaseBits(id);
}

// Handles a record outside a batch in two steps: the first switch covers commands answered without
// a live context, the second those that need one.
uint32_t CDdiRecorder::PlayTop(const DdiCommand* record, uint32_t extent) {
    switch (record->type) {
        case DDI_CMD_ENUMERATE:
            // The recorder itself serves as the adapter record, so that pointer is valid only as
            // long as the recorder.
            return DdiFakeEnumerate(reinterpret_cast<const DdiCmdEnumerate*>(record), adapterCount,
                                    adapterFlags, u"Recording adapter", this);
        case DDI_CMD_ENUMERATE_MODE:
            return DdiFakeEnumerateMode(reinterpret_cast<const DdiCmdEnumerateMode*>(record),
                                        adapterCount, modes);
        case DDI_CMD_CREATE: {
            auto* cmd = reinterpret_cast<const DdiCmdCreate*>(record);
            // A second create is refused and leaves the existing context with its callbacks and
            // resident ids as it was.
            if (HasContext(m_context)) {
                Note("context %u created twice", m_context);
                return DDI_RESULT_FAILED;
            }
            if (cmd->adapter >= adapterCount)
                return DDI_RESULT_NO_CONTEXT;
            const auto* table = DdiAddrGet<const DdiCallbacks>(cmd->callbacks);
            if (!table) {
                Note("context %u created without a callback table", m_context);
                return DDI_RESULT_FAILED;
            }
            // Creating context 2 in an empty list makes three slots. The reference below is taken
            // only afterwards, since resizing may move them.
            if (m_contexts.size() <= m_context)
                m_contexts.resize(m_context + 1);
            Context& context = m_contexts[m_context];
            // Clears what an earlier context with this number left in the slot, such as its
            // resident ids.
            context = Context();
            context.live = true;
            // Copied, so the table named by the command need not outlive it.
            context.callbacks = *table;
            const DdiCallbacks& cb = context.callbacks;
            for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
                cb.DeviceSetMetric(m_context, mode, GR_METRIC_CAPS, caps, 0);
                cb.DeviceSetMetric(m_context, mode, GR_METRIC_TEXTURE_MAX_CX, 4096, 0);
                cb.DeviceSetMetric(m_context, mode, GR_METRIC_TEXTURE_MAX_CY, 4096, 0);
                cb.DeviceSetMetric(m_context, mode, GR_METRIC_VIDEO_MEMORY, 0x4000000, 0);
                // A zero id is not reported at all, rather than reported as 0; the same goes for
                // the vendor below.
                if (adapterDeviceId)
                    cb.DeviceSetMetric(m_context, mode, 17, adapterDeviceId, 0);
                if (adapterVendorId)
                    cb.DeviceSetMetric(m_context, mode, 18, adapterVendorId, 0);
            }
            Call("Create(%u)", m_context);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_UNUSED_19:
        case DDI_CMD_UNUSED_31:
            return DDI_RESULT_FAILED;
        case DDI_CMD_SET_TEXTURE_SET:
        case DDI_CMD_DRAW_DYNASET:
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_SET_SHADER:
            // Answered ahead of the context check, so the violation is noted even when no context
            // is live.
            Note("Encountered draw command outside of draw batch");
            return DDI_RESULT_OK;
        default:
            break;
    }
    // Keeps types beyond the known commands from reaching the default case below, which answers
    // OK.
    if (record->type >= DDI_CMDS)
        return DDI_RESULT_FAILED;
    Context* context = Current();
    if (!context)
        return DDI_RESULT_NO_CONTEXT;
    const DdiCallbacks& cb = context->callbacks;
    switch (record->type) {
        case DDI_CMD_DESTROY: {
            // Resetting the slot drops its resident ids. From here on context and cb must not be
            // used, since the slot may also be removed.
            m_contexts[m_context] = Context();
            // Removes dead slots from the end only, as the others are addressed by number: with 0
            // live, 1 dead and 2 just destroyed, one slot remains.
            while (!m_contexts.empty() && !m_contexts.back().live)
                m_contexts.pop_back();
            Call("Destroy(%u)", m_context);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_VALIDATE: {
            auto* cmd = reinterpret_cast<const DdiCmdValidate*>(record);
            // Starts with GR_MODES, which is no valid mode index, and keeps it if the engine
            // reports no mode.
            Validate seen{GR_MODES, {}, refuseValidates != 0};
            if (cb.DeviceGetMode(m_context, &seen.mode)) {
                for (uint32_t metric = 0; metric < GR_METRICS; ++metric)
                    cb.DeviceGetMetric(m_context, metric, &seen.metrics[metric]);
            }
            // Kept before the refusal is decided, so refused validations show up in the list too,
            // marked as such.
            validates.push_back(seen);
            // Counts down: at 2, the next two validations fail and the third goes through.
            if (refuseValidates) {
                --refuseValidates;
                Call("Validate refused");
                return DDI_RESULT_FAILED;
            }
            uint32_t mode;
            if (cb.DeviceGetMode(m_context, &mode)) {
                uint32_t value;
                for (uint32_t metric = 0; metric < GR_METRICS; ++metric) {
                    // Reads back just the metrics whose pending bits are set; the value is
                    // dropped, as only the callback matters.
                    if (cmd->pending & GrMetricPendingBits(metric))
                        cb.DeviceGetMetric(m_context, metric, &value);
                }
            }
            // The title is fetched even with tracing off, because the argument is evaluated before
            // Call can return.
            if (cmd->pending & GR_PENDING_TITLE)
                Call("Title(%s)", cb.DeviceGetTitle(m_context));
            uint32_t count;
            const float* constants;
            cb.DeviceGetConstants(m_context, &count, &constants);
            Call("Validate(%#x)", cmd->pending);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_READ_PIXELS: {
            auto* cmd = reinterpret_cast<const DdiCmdReadPixels*>(record);
            // The record carries the converter's address. It is called with the destination from
            // the command and the source image from the recorder's read fields; the cast below
            // takes the size as two consecutive words starting at width.
            auto convert = reinterpret_cast<DdiReadPixelsProc>(DdiAddrGet<void>(cmd->convert));
            convert(DdiAddrGet<void>(cmd->bits), cmd->format,
                    reinterpret_cast<const Coord2u*>(&cmd->width), readBits, readFormat, readWidth,
                    readHeight, readPitch);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_GET_WINDOW: {
            auto* cmd = reinterpret_cast<const DdiCmdGetWindow*>(record);
            *DdiAddrGet<uintptr_t>(cmd->window) = window;
            return DDI_RESULT_OK;
        }
        case DDI_CMD_RELEASE_ID: {
            auto* cmd = reinterpret_cast<const DdiCmdReleaseId*>(record);
            // These four are the types this recorder marks resident, so no other can be released.
            if (cmd->idType != DDI_ID_GEOSET && cmd->idType != DDI_ID_PERF_GRAPH &&
                cmd->idType != DDI_ID_SHADER && cmd->idType != DDI_ID_TEXTURE) {
                Note("release of id type %u", cmd->idType);
                return DDI_RESULT_FAILED;
            }
            // Erasing reports whether the id was held, so a second release of the same id is
            // noted; the command still answers OK.
            if (!context->resident.erase(uint64_t(cmd->idType) << 32 | cmd->id))
                Note("release of id %u of type %u not held", cmd->id, cmd->idType);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_REFERENCES: {
            auto* cmd = reinterpret_cast<const DdiCmdTextureReferences*>(record);
            // The bit set follows directly behind the fixed part of the record, one bit per
            // texture id.
            const uint32_t* words = reinterpret_cast<const uint32_t*>(cmd + 1);
            for (uint32_t word = 0; word < cmd->wordCount; ++word) {
                for (uint32_t bit = 0; bit < 32; ++bit) {
                    // Bit 5 of word 2 is texture 69.
                    uint32_t id = 32 * word + bit;
                    if (!((words[word] >> bit) & 1) ||
                        !Live(DDI_ID_TEXTURE, id, "TEXTURE_REFERENCES"))
                        continue;
                    // A resident texture is not copied again, so its bytes in m_uploads stay those
                    // of the last upload until it is released and referenced once more.
                    if (!context->resident.count(uint64_t(DDI_ID_TEXTURE) << 32 | id))
                        UploadTexture(id);
                }
            }
            return DDI_RESULT_OK;
        }
        case DDI_CMD_TEXTURE_UPDATE:
            // Checks the id only; the update is not applied to the stored bytes.
            Live(DDI_ID_TEXTURE, reinterpret_cast<const DdiCmdTextureUpdate*>(record)->textureId,
                 "TEXTURE_UPDATE");
            return DDI_RESULT_OK;
        case DDI_CMD_COPY_BACK_BUFFER:
            Live(DDI_ID_TEXTURE, reinterpret_cast<const DdiCmdCopyBackBuffer*>(record)->textureId,
                 "COPY_BACK_BUFFER");
            return DDI_RESULT_OK;
        case DDI_CMD_SET_CURSOR: {
            uint32_t id = reinterpret_cast<const DdiCmdSetCursor*>(record)->textureId;
            // DDI_INVALID_ID names no texture and is a legal argument, so it is not checked;
            // render targets below treat color and depth alike.
            if (id != DDI_INVALID_ID)
                Live(DDI_ID_TEXTURE, id, "SET_CURSOR");
            return DDI_RESULT_OK;
        }
        case DDI_CMD_SET_RENDER_TARGET: {
            auto* cmd = reinterpret_cast<const DdiCmdSetRenderTarget*>(record);
            if (cmd->colorId != DDI_INVALID_ID)
                Live(DDI_ID_TEXTURE, cmd->colorId, "SET_RENDER_TARGET");
            if (cmd->depthId != DDI_INVALID_ID)
                Live(DDI_ID_TEXTURE, cmd->depthId, "SET_RENDER_TARGET");
            return DDI_RESULT_OK;
        }
        case DDI_CMD_PERF_GRAPH: {
            // Played as a statistics display: the description once, the
            // values every time.
            auto* cmd = reinterpret_cast<const DdiCmdPerfGraph*>(record);
            if (!Live(DDI_ID_PERF_GRAPH, cmd->graphId, "PERF_GRAPH"))
                return DDI_RESULT_OK;
            const char16_t* title = nullptr;
            const char16_t* const* names = nullptr;
            const char16_t* const* toggleNames = nullptr;
            const uint32_t* colors = nullptr;
            uint32_t series = 0, toggles = 0, toggleState = 0;
            float range[2];
            cb.PerfGraphGetInfo(cmd->graphId, &title, &series, &names, &colors, range, &toggles,
                                &toggleNames, &toggleState);
            DdiRecordedGraph& graph = graphs[cmd->graphId];
            // After a release the graph counts as new: the entry is reset, dropping its old
            // values, and the description is read again.
            if (!context->resident.count(uint64_t(DDI_ID_PERF_GRAPH) << 32 | cmd->graphId)) {
                graph = DdiRecordedGraph{};
                graph.title = title;
                for (uint32_t i = 0; i < series; ++i)
                    graph.series.emplace_back(names[i]);
                graph.colors.assign(colors, colors + series);
                graph.range[0] = range[0];
                graph.range[1] = range[1];
                for (uint32_t i = 0; i < toggles; ++i)
                    graph.toggles.emplace_back(toggleNames[i]);
                cb.IdMarkResident(m_context, DDI_ID_PERF_GRAPH, cmd->graphId);
                context->resident.insert(uint64_t(DDI_ID_PERF_GRAPH) << 32 | cmd->graphId);
            }
            // Taken on each play, unlike the description, since toggles may change while the graph
            // is resident.
            graph.toggleState = toggleState;
            const float* values = DdiAddrGet<const float>(cmd->values);
            // Adds one row per command, with one value for each series.
            graph.values.emplace_back(values, values + series);
            return DDI_RESULT_OK;
        }
        case DDI_CMD_VALIDATE_MATERIAL:
            Live(DDI_ID_SHADER, reinterpret_cast<const DdiCmdValidateMaterial*>(record)->shaderId,
                 "VALIDATE_MATERIAL");
            return DDI_RESULT_OK;
        case DDI_CMD_DRAW_BATCH:
            // Sends the batch's records back into Play through Nested; the result of that walk
            // becomes the batch's own.
            return DdiWalkBatch(record, extent, Nested, this);
        default:
            return DDI_RESULT_OK;
    }
}

// Queues a draw batch holding a single draw, the smallest form in which a draw command is
// accepted. It only queues; nothing is played here.
void DdiTestQueueDraw(uint32_t context, uint32_t drawType, uint32_t modelId, uint32_t geometryId,
                      uint32_t frustumId) {
    auto* batch = static_cast<DdiCmdDrawBatch*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
    batch->hdr.type = DDI_CMD_DRAW_BATCH;
    batch->light = 0;
    // Covers the batch header and the one draw, so the two allocations must be adjacent: nothing
    // may be queued between them.
    batch->batchBytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdDraw);
    auto* draw =
        static_cast<DdiCmdDraw*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, sizeof(DdiCmdDraw)));
    // Clears all but the header, which keeps what the allocation put there apart from the type set
    // below. The constant count is thus 0, and PlayNested reads no constants.
    std::memset(reinterpret_cast<uint8_t*>(draw) + sizeof(DdiCommand), 0,
                sizeof(DdiCmdDraw) - sizeof(DdiCommand));
    draw->hdr.type = drawType;
    draw->modelId = modelId;
    draw->geometryId = geometryId;
    draw->frustumId = frustumId;
    draw->color = 0xFFFFFFFF;
}
