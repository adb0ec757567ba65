// The string cache and the decoder over it: per thread, whole string files
// read into cached records, the decode requests waiting for them, and the
// passes that turn a request's coded text into display text.
//
// Invariants:
// - A string entry with waiting requests is never freed; an entry is on the
//   deliver list at most once and only while it holds a record.
// - A request's pendingCount counts the strings it waits for plus one for
//   the step that is running it; at zero it answers and returns to the free
//   list. A cancelled request runs to its end without answering.
// - Deliveries never nest: a decode started from a result function while
//   the cache delivers is answered by the running delivery loop.
// - A thread's cache answers a waiting decode only from that thread's
//   TextUpdate. Once some thread runs updates, a decode on a thread that
//   never did which would have to wait is refused at once (null, one log
//   line): nothing would ever answer it.
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextParser.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

using Text::CParser;

namespace {

std::atomic<const TextStringHost*> s_host{nullptr};
// The live threads that have run TextUpdate: a thread counts from its
// first update until it ends (its cache goes).
std::atomic<uint32_t> s_updaters{0};

struct Request {
    TextDecodeResultProc result = nullptr;
    void* param = nullptr;
    TextBuffer buffer[2]{TextBuffer(128), TextBuffer(128)};
    unsigned current = 0;
    uint32_t language = 0;
    uint32_t gender = 0;
    unsigned pendingCount = 0;
    bool failed = false;
    bool active = false;
    bool checked = false;  // buffer[current] passed the parser's check since it changed
};

struct Entry {
    uint32_t index = 0;
    uint32_t language = 0;
    std::vector<Request*> pending;
    std::vector<uint8_t> record;
    std::vector<char16_t> plainTemplate;  // the unkeyed template, made at first use
    size_t plainPercents = 0;             // its '%' characters
    bool hasPlainTemplate = false;
    bool hasRecord = false;
    bool delivering = false;
    uint64_t lastUse = 0;
    std::list<Entry*>::iterator lru;
};

struct FileRec {
    uint32_t fileId = 0;
    uint32_t language = 0;
    uint32_t first = 0;
    uint32_t accumulator = 0;
    bool downloadAsked = false;
    bool loading = false;
    bool broken = false;  // read and found malformed: never read again
    HFile file{};
};

struct Language {
    bool asked = false;
    std::vector<FileRec> files;
};

uint64_t EntryKey(uint32_t language, uint32_t index) {
    return uint64_t(language) << 32 | index;
}

class CCache {
public:
    ~CCache() {
        Reset();
        if (updated)
            s_updaters.fetch_sub(1, std::memory_order_relaxed);
    }

    uint32_t language = 0;
    uint32_t gender = 0;

    bool updated = false;  // TextUpdate ran on this thread

    void Decode(const char16_t* coded, TextDecodeResultProc result, void* param);
    void Cancel(TextDecodeResultProc result, void* param);
    void Step(uint32_t ms);
    void Reset();

private:
    std::vector<std::unique_ptr<Request>> m_requests;
    std::vector<Request*> m_free;
    // The active requests by their param, for Cancel, and the nodes of
    // finished ones kept for the next requests (a decode allocates nothing
    // once the cache holds its strings).
    using ActiveMap = std::unordered_multimap<void*, Request*>;
    ActiveMap m_active;
    std::vector<ActiveMap::node_type> m_spareNodes;
    std::unordered_map<uint64_t, std::unique_ptr<Entry>> m_entries;
    std::list<Entry*> m_lru;  // least recently used first
    std::vector<Entry*> m_deliver;
    std::vector<Request*> m_delivering;
    std::vector<std::pair<uint32_t, uint32_t>> m_loading;  // (language, file)
    Language m_languages[TEXT_LANGUAGES];
    uint64_t m_clock = 0;
    bool m_inStep = false;
    TArray<uint32_t> m_ids{64};
    TArray<char16_t> m_template{128};
    std::vector<uint8_t> m_work;

    Language& GetLanguage(uint32_t lang);
    void RequestString(Request* request, uint32_t lang, uint32_t index);
    void CollectAndRequest(Request* request);
    void HandleString(Request* request, uint32_t index, Entry* entry);
    void Complete(Request* request);
    void Finish(Request* request);
    // Takes the request out of the active table: it answers no one.
    void Forget(Request* request);
    // Takes an active entry out, keeping its node (up to a bound).
    void KeepNode(ActiveMap::iterator it) {
        constexpr size_t KEEP = 64;
        if (m_spareNodes.size() < KEEP)
            m_spareNodes.push_back(m_active.extract(it));
        else
            m_active.erase(it);
    }
    void Deliver();
    void Expire();
    void Poll(uint32_t lang, uint32_t fileIndex, uint32_t ms, bool* done);
    bool ReadRecords(FileRec* rec, const uint8_t* data, uint32_t bytes);
    void Store(uint32_t lang, uint32_t index, const uint8_t* record, uint32_t bytes);
    void FailFile(FileRec* rec);
    void SetEmptyRecord(Entry* entry);
    void Touch(Entry* entry);
    const char16_t* MakeTemplate(Entry* entry, uint64_t key, size_t* length, size_t* percents);
};

CCache& Cache() {
    thread_local CCache t_cache;
    return t_cache;
}

Language& CCache::GetLanguage(uint32_t lang) {
    Language& language_ = m_languages[lang];
    if (!language_.asked) {
        language_.asked = true;
        const TextStringHost* host = s_host.load(std::memory_order_acquire);
        uint32_t count = 0;
        const uint32_t* ids =
            host && host->getFileIds ? host->getFileIds(host->user, lang, &count) : nullptr;
        if (!ids)
            count = 0;
        language_.files.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            language_.files[i].fileId = ids[i];
            language_.files[i].language = lang;
            language_.files[i].first = i * TEXT_STRINGS_PER_FILE;
        }
    }
    return language_;
}

void CCache::Touch(Entry* entry) {
    entry->lastUse = m_clock;
    m_lru.splice(m_lru.end(), m_lru, entry->lru);
}

void CCache::Decode(const char16_t* coded, TextDecodeResultProc result, void* param) {
    ASSERT_TEXT(result, "result");
    Request* request;
    if (m_free.empty()) {
        m_requests.push_back(std::make_unique<Request>());
        request = m_requests.back().get();
    } else {
        request = m_free.back();
        m_free.pop_back();
    }
    ASSERT_TEXT(!request->pendingCount, "a reused request is idle");
    request->result = result;
    request->param = param;
    request->active = true;
    if (m_spareNodes.empty()) {
        m_active.emplace(param, request);
    } else {
        ActiveMap::node_type node = std::move(m_spareNodes.back());
        m_spareNodes.pop_back();
        node.key() = param;
        node.mapped() = request;
        m_active.insert(std::move(node));
    }
    request->failed = false;
    request->current = 0;
    request->checked = false;
    request->language = language;
    request->gender = gender;
    size_t length = 0;
    while (coded[length])
        ++length;
    request->buffer[0].SetCount(0);
    request->buffer[0].Append(coded, unsigned(length + 1));
    request->pendingCount = 1;
    CollectAndRequest(request);
    if (!m_inStep)
        Step(0);
    if (request->pendingCount > 1 && !updated && s_updaters.load(std::memory_order_relaxed)) {
        LogMsg(LOG_ERROR,
               "Text decode refused: its strings wait for a file, and this thread runs no "
               "string cache updates (decode on the thread that runs TextUpdate)");
        // The request runs on in this cache without answering, as a cancelled one.
        Forget(request);
        Complete(request);
        result(param, nullptr);
        return;
    }
    Complete(request);
}

void CCache::Forget(Request* request) {
    const auto [first, last] = m_active.equal_range(request->param);
    for (auto it = first; it != last; ++it) {
        if (it->second == request) {
            KeepNode(it);
            break;
        }
    }
    request->result = nullptr;
    request->param = nullptr;
}

void CCache::CollectAndRequest(Request* request) {
    const TextBuffer& buffer = request->buffer[request->current];
    m_ids.SetCount(0);
    // TextDecode has checked the coded text this buffer holds.
    if (!CParser::CollectIds(buffer.Ptr(), buffer.Ptr() + buffer.Count(), &m_ids, true)) {
        request->failed = true;
        return;
    }
    request->checked = true;
    for (uint32_t id : m_ids)
        RequestString(request, request->language, id);
    m_ids.SetCount(0);
}

void CCache::RequestString(Request* request, uint32_t lang, uint32_t index) {
    if (request->failed)
        return;
    Language& language_ = GetLanguage(lang);
    if (index / TEXT_STRINGS_PER_FILE >= language_.files.size()) {
        LogMsg(LOG_ERROR, "Text decode: no string %u in language %u", index, lang);
        request->failed = true;
        return;
    }
    ++request->pendingCount;
    auto [it, added] = m_entries.try_emplace(EntryKey(lang, index));
    if (added) {
        it->second = std::make_unique<Entry>();
        it->second->index = index;
        it->second->language = lang;
        it->second->lru = m_lru.insert(m_lru.end(), it->second.get());
    }
    Entry* entry = it->second.get();
    Touch(entry);
    entry->pending.push_back(request);
    if (entry->hasRecord) {
        if (!entry->delivering) {
            entry->delivering = true;
            m_deliver.push_back(entry);
        }
        return;
    }
    const std::pair<uint32_t, uint32_t> file{lang, index / TEXT_STRINGS_PER_FILE};
    if (language_.files[file.second].broken) {
        SetEmptyRecord(entry);
        entry->delivering = true;
        m_deliver.push_back(entry);
        return;
    }
    for (size_t i = 0; i < m_loading.size(); ++i) {
        if (m_loading[i] == file) {
            m_loading.erase(m_loading.begin() + ptrdiff_t(i));
            break;
        }
    }
    m_loading.push_back(file);
    language_.files[file.second].loading = true;
}

void CCache::Step(uint32_t ms) {
    ASSERT_TEXT(!m_inStep, "cache steps never nest");
    m_inStep = true;
    m_clock += ms;
    Expire();
    for (size_t i = 0; i < m_loading.size();) {
        bool done = false;
        const auto file = m_loading[i];
        Poll(file.first, file.second, ms, &done);
        if (done)
            m_loading.erase(m_loading.begin() + ptrdiff_t(i));
        else
            ++i;
    }
    Deliver();
    m_inStep = false;
}

void CCache::Expire() {
    for (unsigned n = 0; n < TEXT_CACHE_EXPIRE_PER_STEP && !m_lru.empty(); ++n) {
        Entry* entry = m_lru.front();
        if (!entry->hasRecord || !entry->pending.empty() || entry->delivering ||
            m_clock - entry->lastUse <= TEXT_CACHE_KEEP_MS)
            break;
        m_lru.pop_front();
        m_entries.erase(EntryKey(entry->language, entry->index));
    }
}

void CCache::Deliver() {
    // Handling a string may put more entries on the list, and a result
    // function may start decodes: both are answered by this loop.
    for (size_t i = 0; i < m_deliver.size(); ++i) {
        Entry* entry = m_deliver[i];
        entry->delivering = false;
        m_delivering.assign(entry->pending.rbegin(), entry->pending.rend());
        entry->pending.clear();
        for (Request* request : m_delivering)
            HandleString(request, entry->index, entry);
    }
    m_deliver.clear();
}

void CCache::Poll(uint32_t lang, uint32_t fileIndex, uint32_t ms, bool* done) {
    FileRec& rec = m_languages[lang].files[fileIndex];
    const uint32_t old = rec.accumulator;
    rec.accumulator += ms;
    if (old) {
        const uint32_t step = old < 257 ? 32 : 128;
        if (rec.accumulator / step == old / step)
            return;
    }
    const TextStringHost* host = s_host.load(std::memory_order_acquire);
    if (!rec.downloadAsked) {
        rec.downloadAsked = true;
        if (host && host->requestFile)
            host->requestFile(host->user, rec.fileId);
    }
    bool whole;
    if (host && host->readFile) {
        const uint8_t* data;
        uint32_t bytes;
        if (!host->readFile(host->user, rec.fileId, &data, &bytes))
            return;
        whole = ReadRecords(&rec, data, bytes);
    } else {
        if (!rec.file) {
            uint32_t error = 0;
            rec.file = FileOpenId(rec.fileId, FILE_OPEN_READ, &error);
            if (!rec.file)
                return;
        }
        if (!FileIsReady(rec.file))
            return;
        uint32_t bytes = 0;
        const uint8_t* data = FileLock(rec.file, &bytes);
        whole = data && ReadRecords(&rec, data, bytes);
        if (data)
            FileUnlock(rec.file, data);
        HandleClose(HandleFrom(rec.file));
        rec.file = {};
    }
    rec.accumulator = 0;
    rec.loading = false;
    *done = true;
    if (!whole)
        FailFile(&rec);
    for (uint32_t index = rec.first; index < rec.first + TEXT_STRINGS_PER_FILE; ++index) {
        auto it = m_entries.find(EntryKey(lang, index));
        if (it != m_entries.end() && it->second->hasRecord && !it->second->pending.empty() &&
            !it->second->delivering) {
            it->second->delivering = true;
            m_deliver.push_back(it->second.get());
        }
    }
}

bool CCache::ReadRecords(FileRec* rec, const uint8_t* data, uint32_t bytes) {
    uint32_t offset = 0;
    for (uint32_t k = 0; k < TEXT_STRINGS_PER_FILE; ++k) {
        const uint32_t left = bytes - offset;
        uint32_t length = 0;
        if (left >= TEXT_RECORD_HEADER)
            length = uint32_t(data[offset] | data[offset + 1] << 8);
        const unsigned bits = left >= TEXT_RECORD_HEADER ? data[offset + 4] : 0;
        if (length < TEXT_RECORD_HEADER || length > left || bits < 1 || bits > 16) {
            LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u",
                   rec->language, rec->first + k);
            return false;
        }
        Store(rec->language, rec->first + k, data + offset, length);
        offset += length;
    }
    return true;
}

void CCache::Store(uint32_t lang, uint32_t index, const uint8_t* record, uint32_t bytes) {
    auto it = m_entries.find(EntryKey(lang, index));
    if (it == m_entries.end()) {
        if (bytes == TEXT_RECORD_HEADER)
            return;
        it = m_entries.emplace(EntryKey(lang, index), std::make_unique<Entry>()).first;
        it->second->index = index;
        it->second->language = lang;
        it->second->lru = m_lru.insert(m_lru.end(), it->second.get());
    }
    Entry* entry = it->second.get();
    Touch(entry);
    if (entry->hasRecord)
        return;
    entry->record.assign(record, record + bytes);
    entry->hasRecord = true;
}

// The strings of a malformed file that wait and got no record get an empty
// one (the 6-byte record of no text), so their decodes finish; the file is
// not read again, and later requests for its missing strings get the same.
void CCache::FailFile(FileRec* rec) {
    rec->broken = true;
    for (uint32_t index = rec->first; index < rec->first + TEXT_STRINGS_PER_FILE; ++index) {
        auto it = m_entries.find(EntryKey(rec->language, index));
        if (it != m_entries.end() && !it->second->hasRecord)
            SetEmptyRecord(it->second.get());
    }
}

void CCache::SetEmptyRecord(Entry* entry) {
    static const uint8_t s_empty[TEXT_RECORD_HEADER] = {TEXT_RECORD_HEADER, 0, 0, 0, 16, 0};
    entry->record.assign(s_empty, s_empty + TEXT_RECORD_HEADER);
    entry->hasRecord = true;
}

// The zero-terminated template of the string under key: the entry's own
// for an unkeyed one (made once), else made in m_template.
const char16_t* CCache::MakeTemplate(Entry* entry, uint64_t key, size_t* length, size_t* percents) {
    if (!key && entry->hasPlainTemplate) {
        *length = entry->plainTemplate.size() - 1;
        *percents = entry->plainPercents;
        return entry->plainTemplate.data();
    }
    m_template.SetCount(0);
    const std::vector<uint8_t>& record = entry->record;
    const uint32_t payload = uint32_t(record.size()) - TEXT_RECORD_HEADER;
    const unsigned base = record[2] | record[3] << 8;
    const unsigned bits = record[4];
    m_work.assign(record.begin() + TEXT_RECORD_HEADER, record.end());
    if (key && payload) {
        uint8_t keyBytes[8];
        for (unsigned i = 0; i < 8; ++i)
            keyBytes[i] = uint8_t(key >> (8 * i));
        TArray<uint8_t> derived;
        CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(keyBytes), keyBytes, &derived);
        CptRc4State state;
        CptRc4Init(&state, derived.Ptr(), derived.Count());
        CptRc4Process(&state, m_work.data(), m_work.data(), m_work.size());
    }
    if (base == 0 && bits == 16 && payload % 2 == 0) {
        for (uint32_t i = 0; i + 1 < payload; i += 2) {
            const char16_t ch = char16_t(m_work[i] | m_work[i + 1] << 8);
            if (!ch)
                break;
            m_template.Add(ch);
        }
    } else {
        const uint64_t total = uint64_t(payload) * 8;
        for (uint64_t pos = 0; pos + bits <= total; pos += bits) {
            unsigned value = 0;
            for (unsigned b = 0; b < bits; ++b) {
                const uint64_t at = pos + b;
                value |= unsigned(m_work[at / 8] >> (at % 8) & 1) << b;
            }
            if (!value)
                break;
            m_template.Add(value < 32 ? TEXT_PACK_TABLE[value - 1] : char16_t(base + value - 32));
        }
    }
    // Characters below the first text character would break the coded
    // format the template is copied into.
    for (char16_t ch : m_template) {
        if (ch < TEXT_STRING_CHAR_FIRST) {
            LogMsg(LOG_ERROR, "Text string %u of language %u holds a control character",
                   entry->index, entry->language);
            m_template.SetCount(0);
            break;
        }
    }
    *length = m_template.Count();
    *percents = 0;
    for (char16_t ch : m_template)
        *percents += ch == u'%';
    m_template.Add(0);
    if (!key) {
        entry->plainTemplate.assign(m_template.begin(), m_template.end());
        entry->plainPercents = *percents;
        entry->hasPlainTemplate = true;
    }
    return m_template.Ptr();
}

void CCache::HandleString(Request* request, uint32_t index, Entry* entry) {
    if (!request->failed) {
        TextBuffer& source = request->buffer[request->current];
        TextBuffer& dest = request->buffer[request->current ^ 1];
        const char16_t* term = source.Ptr() + source.Count();
        uint64_t key = 0;
        if (!CParser::FindKey(source.Ptr(), term, index, &key, request->checked)) {
            request->failed = true;
        } else {
            size_t length = 0;
            size_t percents = 0;
            const char16_t* pattern = MakeTemplate(entry, key, &length, &percents);
            // Each placeholder of the template may take up to the whole
            // source; a template that could exceed the cap is refused here
            // rather than expanded.
            const uint64_t bound = uint64_t(source.Count()) * (percents / 2 + 1) + length + 1;
            dest.SetCount(0);
            m_ids.SetCount(0);
            if (bound > TEXT_DECODED_MAX) {
                LogMsg(LOG_ERROR, "Text decode: string %u would grow past %u units", index,
                       TEXT_DECODED_MAX);
                request->failed = true;
            } else if (!CParser::Substitute(source.Ptr(), term, index, pattern, &dest, &m_ids,
                                            true)) {
                request->failed = true;
            } else {
                request->current ^= 1;
                request->checked = false;
                for (uint32_t id : m_ids)
                    RequestString(request, request->language, id);
            }
            m_ids.SetCount(0);
        }
    }
    Complete(request);
}

void CCache::Complete(Request* request) {
    ASSERT_TEXT(request->pendingCount, "a request completes only what it waits for");
    if (--request->pendingCount == 0)
        Finish(request);
}

void CCache::Finish(Request* request) {
    const TextBuffer& source = request->buffer[request->current];
    TextBuffer& dest = request->buffer[request->current ^ 1];
    bool bad = request->failed;
    // Only literal parts are left: check every character before the
    // fix-ups read them.
    const char16_t* chars = source.Ptr();
    size_t count = source.Count() ? source.Count() - 1 : 0;
    // On 16-bit lanes and without an early exit the common case, no such
    // character, vectorises.
    auto isBad = [](uint16_t ch) {
        return uint16_t((ch < 32) & (ch != TEXT_TERM_INTERMEDIATE) & (ch != TEXT_CONCAT_LITERAL) &
                        (ch != u'\n'));
    };
    uint16_t anyBad = 0;
    for (size_t i = 0; i < count; ++i)
        anyBad |= isBad(chars[i]);
    for (size_t i = 0; !bad && anyBad && i < count; ++i) {
        if (isBad(chars[i])) {
            LogMsg(LOG_ERROR, "Invalid string: control character %04x at %u", unsigned(chars[i]),
                   unsigned(i));
            bad = true;
        }
    }
    if (bad) {
        dest.SetCount(0);
        dest.Add(0);
    } else {
        TextFixup(chars, count, request->language, request->gender, &dest);
    }
    TextDecodeResultProc result = request->result;
    void* param = request->param;
    if (result)
        Forget(request);
    request->active = false;
    m_free.push_back(request);
    if (result)
        result(param, dest.Ptr());
}

void CCache::Cancel(TextDecodeResultProc result, void* param) {
    auto [it, last] = m_active.equal_range(param);
    while (it != last) {
        Request* request = it->second;
        if (request->result != result) {
            ++it;
            continue;
        }
        const auto next = std::next(it);
        KeepNode(it);
        it = next;
        request->result = nullptr;
        request->param = nullptr;
    }
}

void CCache::Reset() {
    ASSERT_TEXT(!m_inStep, "no reset from a result function");
    for (Language& language_ : m_languages) {
        for (FileRec& rec : language_.files) {
            if (rec.file)
                HandleClose(HandleFrom(rec.file));
        }
        language_ = Language();
    }
    m_loading.clear();
    m_deliver.clear();
    m_lru.clear();
    m_entries.clear();
    m_free.clear();
    m_active.clear();
    m_spareNodes.clear();
    m_requests.clear();
    m_clock = 0;
    language = 0;
    gender = 0;
}

void DecodeThroughCache(void*, const char16_t* coded, TextDecodeResultProc result, void* param) {
    Cache().Decode(coded, result, param);
}

const TextDecoder s_cacheDecoder{nullptr, DecodeThroughCache};

}  // namespace

void TextSetStringHost(const TextStringHost* host) {
    s_host.store(host, std::memory_order_release);
    TextSetDecoder(&s_cacheDecoder);
}

void TextUpdate(uint32_t ms) {
    CCache& cache = Cache();
    if (!cache.updated) {
        cache.updated = true;
        s_updaters.fetch_add(1, std::memory_order_relaxed);
    }
    cache.Step(ms);
}

void TextDecodeCancel(TextDecodeResultProc result, void* param) {
    Cache().Cancel(result, param);
}

void TextSetLanguage(uint32_t language) {
    ASSERT_TEXT(language < TEXT_LANGUAGES, "language < TEXT_LANGUAGES");
    Cache().language = language;
}

uint32_t TextGetLanguage() {
    return Cache().language;
}

void TextSetGender(uint32_t gender) {
    Cache().gender = gender;
}

void TextCacheReset() {
    Cache().Reset();
}
