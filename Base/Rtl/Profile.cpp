// Profile files (see Profile.h).
//
// The profile object owns its sections, each section its keys, each key its
// values. Sections and keys are never removed while the profile lives, so an
// enumerator's cursor (a plain pointer to the next entry) stays valid; new
// entries are appended at the tail of the lists the cursors walk.
//
// Files are read when added and parsed at the next call that reads or
// changes the profile, in the order they were added.
//
// Comment and blank lines of a file survive a save where they stood: the
// lines before an entry belong to it (a section's or key's `m_before`), a
// comment after an entry on its line is its `m_comment`, and the lines after
// the last entry of a file belong to the section that entry is in
// (`m_after`; `m_lead` of the profile when the file had no entry at all). Reading goes through the
// OS layer's whole-file read; the contents of a file waiting to be parsed are
// the only thing a later file-handle read would replace.
#include "Base/Rtl/Profile.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <utility>

namespace {

constexpr uint32_t KEY_PROFILE = HandleKey("prof");
constexpr uint32_t KEY_SECTION_ENUM = HandleKey("psen");
constexpr uint32_t KEY_KEY_ENUM = HandleKey("pken");

bool IsWhite(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

struct ProfKey : THashKeyStr<char16_t, true> {
    explicit ProfKey(const char16_t* name) : THashKeyStr(name) {}
    ~ProfKey() override {
        for (char16_t* value : m_values)
            MemFree(value);
    }

    // Stores a copy of value (null: none) at position, growing the values.
    void SetValue(unsigned position, const char16_t* value) {
        ASSERT_TEXT(position < PROFILE_MAX_VALUES, "position < PROFILE_MAX_VALUES");
        unsigned old = m_values.Count();
        if (position >= old) {
            m_values.SetCount(position + 1);
            for (unsigned i = old; i <= position; ++i)
                m_values[i] = nullptr;
        }
        char16_t* copy = value ? StrDup(value) : nullptr;
        MemFree(m_values[position]);
        m_values[position] = copy;
    }

    THashLink<ProfKey> m_link;
    TArray<char16_t*> m_values;  // a position never set holds null
    TArray<char16_t> m_before;   // comment and blank lines before its line, each ended by CR LF
    TArray<char16_t> m_comment;  // the comment at the end of its line, from ';' (no terminator)
};

struct ProfSection : THashKeyStr<char16_t, true> {
    explicit ProfSection(const char16_t* name) : THashKeyStr(name) {}
    ~ProfSection() override {
        m_keys.DeleteAll();
    }

    ProfKey* FindKey(const char16_t* name) const {
        return m_keys.Find(name);
    }
    ProfKey* GetKey(const char16_t* name) {
        ProfKey* key = m_keys.Find(name);
        if (!key) {
            key = new ProfKey(name);
            m_keys.Add(key);
        }
        return key;
    }

    THashLink<ProfSection> m_link;
    THashDeclare<ProfKey, &ProfKey::m_link> m_keys;
    // Layout kept from a file (see the top of the file); a section only set
    // in memory is written with one empty line after its keys.
    bool m_fromFile = false;
    TArray<char16_t> m_before;
    TArray<char16_t> m_comment;
    TArray<char16_t> m_after;
};

class CProfile : public CHandleObject {
public:
    ~CProfile() override {
        m_sections.DeleteAll();
    }

    ProfSection* FindSection(const char16_t* name) const {
        return m_sections.Find(name);
    }
    ProfSection* GetSection(const char16_t* name) {
        ProfSection* section = m_sections.Find(name);
        if (!section) {
            section = new ProfSection(name);
            m_sections.Add(section);
        }
        return section;
    }
    ProfKey* FindKey(const char16_t* section, const char16_t* key) const {
        ProfSection* s = FindSection(section);
        return s ? s->FindKey(key) : nullptr;
    }

    void ReadPending();
    void Parse(const char16_t* text);

    THashDeclare<ProfSection, &ProfSection::m_link> m_sections;
    TArray<TArray<uint8_t>> m_pending;  // contents of files added and not parsed yet
    bool m_readFailed = false;
    TArray<char16_t> m_lead;  // comment and blank lines of files without entries
};

class CProfEnum : public CHandleObject {
public:
    explicit CProfEnum(CProfile* profile) : m_profile(profile) {
        m_profile->AddRef();
    }
    ~CProfEnum() override {
        m_profile->Release();
    }

    CProfile* m_profile;
    ProfSection* m_nextSection = nullptr;
    ProfKey* m_nextKey = nullptr;
};

CProfile* GetProfile(HProfile profile) {
    auto* object = static_cast<CProfile*>(HandleGetObject(HandleFrom(profile), KEY_PROFILE));
    ASSERT_TEXT(object, "profile");
    object->ReadPending();
    return object;
}

// ---------------------------------------------------------------------------
// Parsing

enum EParseState {
    PARSE_LINE,
    PARSE_COMMENT,
    PARSE_SECTION,
    PARSE_KEY,
    PARSE_VALUE,
};

// One pass over the text. The value being read keeps the length up to its
// last character that is not unquoted whitespace, which is where it ends.
class CProfParser {
public:
    explicit CProfParser(CProfile* profile) : m_profile(profile) {}

    void Run(const char16_t* text);

private:
    void Scan(const char16_t* text);

    // Hands the comment and blank lines read since the last entry to dst.
    void TakeLines(TArray<char16_t>* dst) {
        dst->Append(m_lines.Ptr(), m_lines.Count());
        m_lines.Trim(0);
    }
    // A line ends at p (CR or LF outside quotes, or the end of the text): a
    // line without an entry is kept whole, a comment after an entry goes to
    // that entry. The LF of a CR LF pair ends no second line.
    void EndLine(const char16_t* p, bool inComment) {
        if (*p == u'\n' && m_lastLineEnd + 1 == p && *m_lastLineEnd == u'\r') {
            m_lineStart = p + 1;
            m_lastLineEnd = p;
            return;
        }
        if (!m_lineHasEntry) {
            m_lines.Append(m_lineStart, unsigned(p - m_lineStart));
            m_lines.Append(u"\r\n", 2);
        } else if (inComment && m_lineComment) {
            m_lineComment->Trim(0);
            m_lineComment->Append(m_commentStart, unsigned(p - m_commentStart));
        }
        m_lineStart = p + 1;
        m_lastLineEnd = p;
        m_lineHasEntry = false;
        m_lineComment = nullptr;
    }
    void StartComment(const char16_t* p) {
        m_commentStart = p;
    }

    void FinishSection() {
        m_token.Add(0);
        m_section = m_profile->GetSection(m_token.Ptr());
        m_token.Trim(0);
        m_section->m_fromFile = true;
        TakeLines(&m_section->m_before);
        m_lineComment = &m_section->m_comment;
    }
    void FinishKeyName() {
        unsigned len = m_token.Count();
        while (len && IsWhite(m_token[len - 1]))
            --len;
        m_token.Trim(len);
        m_token.Add(0);
        if (!m_section) {
            m_section = m_profile->GetSection(u"");
            m_section->m_fromFile = true;
            TakeLines(&m_section->m_before);
        }
        m_key = m_section->GetKey(m_token.Ptr());
        m_token.Trim(0);
        TakeLines(&m_key->m_before);
        m_lineComment = &m_key->m_comment;
        m_position = 0;
        m_keepLen = 0;
        m_overflowLogged = false;
    }
    // Stores the value read so far at the next position; at a line or
    // comment end only a value that is not empty.
    void FinishValue(bool always) {
        m_token.Trim(m_keepLen);
        if (always || m_token.Count()) {
            if (m_position < PROFILE_MAX_VALUES) {
                m_token.Add(0);
                m_key->SetValue(m_position, m_token.Ptr());
            } else if (!m_overflowLogged) {
                m_overflowLogged = true;
                LogMsg(LOG_ERROR,
                       "Profile: key '%S' gives more than %u values; the rest are dropped",
                       m_key->GetString(), PROFILE_MAX_VALUES);
            }
            ++m_position;
        }
        m_token.Trim(0);
        m_keepLen = 0;
        m_quoting = false;
    }
    void AddValueChar(char16_t ch, bool quoted) {
        if (!quoted && IsWhite(ch) && !m_token.Count())
            return;  // leading whitespace outside quotes
        m_token.Add(ch);
        if (quoted || !IsWhite(ch))
            m_keepLen = m_token.Count();
    }

    CProfile* m_profile;
    ProfSection* m_section = nullptr;
    ProfKey* m_key = nullptr;
    unsigned m_position = 0;
    TArray<char16_t> m_token;
    unsigned m_keepLen = 0;
    bool m_quoting = false;
    bool m_overflowLogged = false;

    // Line layout: the line being read, the comment on it, and the lines
    // without an entry read since the last entry.
    const char16_t* m_lineStart = nullptr;
    const char16_t* m_lastLineEnd = nullptr;
    const char16_t* m_commentStart = nullptr;
    bool m_lineHasEntry = false;
    TArray<char16_t>* m_lineComment = nullptr;
    TArray<char16_t> m_lines;
};

void CProfParser::Run(const char16_t* text) {
    ASSERT_TEXT(text[0] == UNICODE_BOM, "text[0] == UNICODE_BOM");
    m_lineStart = text + 1;
    m_lastLineEnd = text;
    Scan(text);
    TakeLines(m_section ? &m_section->m_after : &m_profile->m_lead);
}

void CProfParser::Scan(const char16_t* text) {
    EParseState state = PARSE_LINE;
    char16_t prev = text[0];
    const char16_t* p = text + 1;
    for (;; prev = *p++) {
        char16_t ch = *p;
        bool commentStart = ch == u';' && (prev == UNICODE_BOM || IsWhite(prev));
        bool lineEnd = (ch == u'\r' || ch == u'\n') && !(state == PARSE_VALUE && m_quoting);
        bool inComment = state == PARSE_COMMENT;
        if (commentStart &&
            (state == PARSE_LINE || state == PARSE_KEY || (state == PARSE_VALUE && !m_quoting)))
            StartComment(p);
        switch (state) {
            case PARSE_LINE:
                if (!ch)
                    return;  // (blanks on a last line without its line break are dropped)
                if (IsWhite(ch))
                    break;
                if (commentStart) {
                    state = PARSE_COMMENT;
                } else if (ch == u'[') {
                    m_lineHasEntry = true;
                    state = PARSE_SECTION;
                } else {
                    m_lineHasEntry = true;
                    m_token.Add(ch);  // the first character always belongs to the name
                    state = PARSE_KEY;
                }
                break;

            case PARSE_COMMENT:
                if (!ch) {
                    EndLine(p, true);
                    return;
                }
                if (ch == u'\r' || ch == u'\n')
                    state = PARSE_LINE;
                break;

            case PARSE_SECTION:
                if (ch == u']' || ch == u'\r' || ch == u'\n' || !ch) {
                    FinishSection();
                    state = PARSE_LINE;
                    if (!ch)
                        return;
                } else {
                    m_token.Add(ch);
                }
                break;

            case PARSE_KEY:
                if (ch == u'=') {
                    FinishKeyName();
                    state = PARSE_VALUE;
                } else if (!ch || ch == u'\r' || ch == u'\n' || commentStart) {
                    FinishKeyName();
                    if (!ch)
                        return;
                    state = commentStart ? PARSE_COMMENT : PARSE_LINE;
                } else {
                    m_token.Add(ch);
                }
                break;

            case PARSE_VALUE:
                if (!ch) {
                    FinishValue(false);
                    return;
                }
                if (m_quoting) {
                    if (ch == u'"') {
                        if (p[1] == u'"') {
                            AddValueChar(u'"', true);
                            ++p;
                        } else {
                            m_quoting = false;
                        }
                    } else if (ch != u'\r') {
                        AddValueChar(ch, true);
                    }
                } else if (ch == u'"') {
                    m_quoting = true;
                } else if (ch == u',') {
                    FinishValue(true);
                } else if (ch == u'\r' || ch == u'\n' || commentStart) {
                    FinishValue(false);
                    state = commentStart ? PARSE_COMMENT : PARSE_LINE;
                } else {
                    AddValueChar(ch, false);
                }
                break;
        }
        if (lineEnd)
            EndLine(p, inComment);
    }
}

void CProfile::Parse(const char16_t* text) {
    CProfParser parser(this);
    parser.Run(text);
}

void CProfile::ReadPending() {
    for (unsigned i = 0; i < m_pending.Count(); ++i) {
        TArray<char16_t> text;
        const TArray<uint8_t>& bytes = m_pending[i];
        if (!FileTextFromBytes(bytes.Ptr(), bytes.Count(), &text) || text[0] != UNICODE_BOM) {
            LogMsg(LOG_ERROR, "Profile: Invalid unicode file");
            m_readFailed = true;
            continue;
        }
        Parse(text.Ptr());
    }
    m_pending.Destroy();
}

// ---------------------------------------------------------------------------
// Writing

bool ValueNeedsQuotes(const char16_t* value) {
    if (!value[0])
        return false;
    if (value[0] == u' ' || value[0] == u'\t')
        return true;
    unsigned len = StrLen(value);
    if (value[len - 1] == u' ' || value[len - 1] == u'\t')
        return true;
    for (const char16_t* p = value; *p; ++p) {
        switch (*p) {
            case u',':
            case u'"':
            case u';':
            case u'\r':
            case u'\n':
                return true;
            default:
                break;
        }
    }
    return false;
}

void AppendText(TArray<char16_t>* text, const char16_t* str) {
    text->Append(str, StrLen(str));
}

void AppendValue(TArray<char16_t>* text, const char16_t* value) {
    if (!ValueNeedsQuotes(value)) {
        AppendText(text, value);
        return;
    }
    text->Add(u'"');
    for (const char16_t* p = value; *p; ++p) {
        if (*p == u'\r')
            continue;  // dropped inside quotes by every reader of the format
        if (*p == u'"')
            text->Add(u'"');
        text->Add(*p);
    }
    text->Add(u'"');
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface

HProfile ProfileCreate() {
    auto* profile = new CProfile;
    return HandleAs<HProfile>(HandleCreate(profile, "HProfile", KEY_PROFILE));
}

void ProfileClose(HProfile profile) {
    ASSERT_TEXT(HandleGetObject(HandleFrom(profile), KEY_PROFILE), "profile");
    HandleClose(HandleFrom(profile));
}

bool ProfileAddFile(HProfile profile, const char16_t* path) {
    auto* object = static_cast<CProfile*>(HandleGetObject(HandleFrom(profile), KEY_PROFILE));
    ASSERT_TEXT(object, "profile");
    ASSERT_TEXT(path, "path");
    TArray<uint8_t> bytes;
    if (!FileTextReadAll(path, &bytes))
        return false;
    *object->m_pending.AddCount(1) = std::move(bytes);
    return true;
}

void ProfileAddData(HProfile profile, const void* data, size_t bytes) {
    auto* object = static_cast<CProfile*>(HandleGetObject(HandleFrom(profile), KEY_PROFILE));
    ASSERT_TEXT(object, "profile");
    ASSERT_TEXT(data || !bytes, "data || !bytes");
    ASSERT_TEXT(bytes < UINT32_MAX, "bytes < UINT32_MAX");
    object->m_pending.AddCount(1)->Append(static_cast<const uint8_t*>(data), unsigned(bytes));
}

bool ProfileReadFailed(HProfile profile) {
    return GetProfile(profile)->m_readFailed;
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* def, unsigned position) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(section, "sectionStr");
    ASSERT_TEXT(key, "keyStr");
    ProfKey* k = object->FindKey(section, key);
    if (!k || position >= k->m_values.Count())
        return def;
    const char16_t* value = k->m_values[position];
    return value && value[0] ? value : def;
}

namespace {

// The text after a number: nothing but whitespace is expected.
void CheckTrailing(const char16_t* section, const char16_t* key, const char16_t* value,
                   const char16_t* end) {
    while (IsWhite(*end))
        ++end;
    if (*end)
        LogMsg(LOG_PERF,
               "The profile string [%S]:%S:'%S' contains trailing non-whitespace characters.",
               section, key, value);
}

void LogNotNumber(const char16_t* section, const char16_t* key, const char16_t* value,
                  const char* kind) {
    LogMsg(LOG_ERROR, "The profile string [%S]:%S:'%S' is not a valid %s.", section, key, value,
           kind);
}

}  // namespace

int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def,
                      unsigned position) {
    const char16_t* value = ProfileGetString(profile, section, key, nullptr, position);
    if (!value)
        return def;
    const char16_t* end = value;
    int32_t number = StrToInt(value, &end, 0);
    if (end == value) {
        LogNotNumber(section, key, value, "integer");
        return def;
    }
    CheckTrailing(section, key, value, end);
    return number;
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t def, unsigned position) {
    const char16_t* value = ProfileGetString(profile, section, key, nullptr, position);
    if (!value)
        return def;
    const char16_t* end = value;
    uint32_t number = StrToUnsigned(value, &end, 0);
    if (end == value) {
        LogNotNumber(section, key, value, "unsigned integer");
        return def;
    }
    CheckTrailing(section, key, value, end);
    return number;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def,
                      unsigned position) {
    const char16_t* value = ProfileGetString(profile, section, key, nullptr, position);
    if (!value)
        return def;
    const char16_t* end = value;
    float number = StrToFloat(value, &end);
    if (end == value) {
        LogNotNumber(section, key, value, "float");
        return def;
    }
    CheckTrailing(section, key, value, end);
    return number;
}

unsigned ProfileGetValueCount(HProfile profile, const char16_t* section, const char16_t* key) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(section, "sectionStr");
    ASSERT_TEXT(key, "keyStr");
    ProfKey* k = object->FindKey(section, key);
    return k ? k->m_values.Count() : 0;
}

bool ProfileHasKey(HProfile profile, const char16_t* section, const char16_t* key) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(section, "sectionStr");
    ASSERT_TEXT(key, "keyStr");
    return object->FindKey(section, key) != nullptr;
}

bool ProfileIsValidSection(const char16_t* section) {
    ASSERT_TEXT(section, "sectionStr");
    for (const char16_t* p = section; *p; ++p)
        if (*p == u']' || *p == u'\r' || *p == u'\n')
            return false;
    return true;
}

bool ProfileIsValidKey(const char16_t* key) {
    ASSERT_TEXT(key, "keyStr");
    if (!key[0] || IsWhite(key[0]) || key[0] == u'[' || key[0] == u';')
        return false;
    for (const char16_t* p = key; *p; ++p) {
        if (*p == u'\r' || *p == u'\n')
            return false;
        if (*p == u'=' && p != key)
            return false;
        if (*p == u';' && IsWhite(p[-1]))
            return false;
        if (!p[1] && IsWhite(*p))
            return false;
    }
    return true;
}

bool ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, unsigned position) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(section, "sectionStr");
    ASSERT_TEXT(key, "keyStr");
    ASSERT_TEXT(value, "valuestr");
    if (!ProfileIsValidSection(section) || !ProfileIsValidKey(key)) {
        LogMsg(LOG_ERROR, "Profile: [%S]:%S is not a name a profile file can hold", section, key);
        return false;
    }
    if (position >= PROFILE_MAX_VALUES) {
        LogMsg(LOG_ERROR, "Profile: [%S]:%S position %u is beyond the limit", section, key,
               position);
        return false;
    }
    object->GetSection(section)->GetKey(key)->SetValue(position, value);
    return true;
}

bool ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, unsigned position) {
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    return ProfileSetString(profile, section, key, text, position);
}

void ProfileGetText(HProfile profile, TArray<char16_t>* text) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(text, "text");
    text->Trim(0);
    text->SetCount(65536, 0);
    text->Add(UNICODE_BOM);
    auto append = [text](const TArray<char16_t>& part) { text->Append(part.Ptr(), part.Count()); };
    auto appendComment = [text](const TArray<char16_t>& comment) {
        if (comment.Count()) {
            text->Add(u' ');
            text->Append(comment.Ptr(), comment.Count());
        }
    };
    append(object->m_lead);
    for (ProfSection* section : object->m_sections) {
        if (section->m_fromFile) {
            append(section->m_before);
        } else {
            // Set only in memory: apart from what stands before it by one
            // empty line.
            unsigned n = text->Count();
            bool apart = n == 1 || (n >= 5 && (*text)[n - 1] == u'\n' && (*text)[n - 2] == u'\r' &&
                                    (*text)[n - 3] == u'\n' && (*text)[n - 4] == u'\r');
            if (!apart)
                AppendText(text, u"\r\n");
        }
        text->Add(u'[');
        AppendText(text, section->GetString());
        text->Add(u']');
        appendComment(section->m_comment);
        AppendText(text, u"\r\n");
        for (ProfKey* key : section->m_keys) {
            append(key->m_before);
            // Names read from a file always pass; only a key that followed a
            // section name on its line (";x" in "[a];x=1") may not.
            if (!ProfileIsValidKey(key->GetString())) {
                LogMsg(LOG_ERROR, "Profile: key '%S' of [%S] cannot be saved", key->GetString(),
                       section->GetString());
                continue;
            }
            AppendText(text, key->GetString());
            text->Add(u'=');
            unsigned count = key->m_values.Count();
            for (unsigned i = 0; i < count; ++i) {
                if (i)
                    text->Add(u',');
                if (key->m_values[i])
                    AppendValue(text, key->m_values[i]);
            }
            // An empty last value is only read back when a comma follows it
            // (a line never ends in an empty value), so one is written.
            if (count && (!key->m_values[count - 1] || !key->m_values[count - 1][0]))
                text->Add(u',');
            appendComment(key->m_comment);
            AppendText(text, u"\r\n");
        }
        if (section->m_fromFile)
            append(section->m_after);
        else
            AppendText(text, u"\r\n");
    }
    text->Add(0);
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    ASSERT_TEXT(path, "path");
    TArray<char16_t> text;
    ProfileGetText(profile, &text);
    unsigned units = text.Count() - 1;  // without the terminator
    TArray<uint8_t> bytes;
    bytes.SetCountExact(2 * units);
    for (unsigned i = 0; i < units; ++i) {
        bytes[2 * i] = uint8_t(text[i]);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return FileTextWriteAll(path, bytes.Ptr(), bytes.Count());
}

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    CProfile* object = GetProfile(profile);
    auto* enumerator = new CProfEnum(object);
    enumerator->m_nextSection = object->m_sections.Head();
    return HandleAs<HProfSectionEnum>(
        HandleCreate(enumerator, "HProfSectionEnum", KEY_SECTION_ENUM));
}

const char16_t* ProfileEnumNext(HProfSectionEnum sectionEnum) {
    auto* enumerator =
        static_cast<CProfEnum*>(HandleGetObject(HandleFrom(sectionEnum), KEY_SECTION_ENUM));
    ASSERT_TEXT(enumerator, "enumerator");
    enumerator->m_profile->ReadPending();
    ProfSection* section = enumerator->m_nextSection;
    if (!section)
        return nullptr;
    enumerator->m_nextSection = enumerator->m_profile->m_sections.Next(section);
    return section->GetString();
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section) {
    CProfile* object = GetProfile(profile);
    ASSERT_TEXT(section, "sectionStr");
    auto* enumerator = new CProfEnum(object);
    ProfSection* s = object->FindSection(section);
    enumerator->m_nextSection = s;
    enumerator->m_nextKey = s ? s->m_keys.Head() : nullptr;
    return HandleAs<HProfKeyEnum>(HandleCreate(enumerator, "HProfKeyEnum", KEY_KEY_ENUM));
}

const char16_t* ProfileEnumKeyNext(HProfKeyEnum keyEnum) {
    auto* enumerator = static_cast<CProfEnum*>(HandleGetObject(HandleFrom(keyEnum), KEY_KEY_ENUM));
    ASSERT_TEXT(enumerator, "enumerator");
    enumerator->m_profile->ReadPending();
    ProfKey* key = enumerator->m_nextKey;
    if (!key)
        return nullptr;
    enumerator->m_nextKey = enumerator->m_nextSection->m_keys.Next(key);
    return key->GetString();
}

void ProfileEnumClose(HProfSectionEnum sectionEnum) {
    ASSERT_TEXT(HandleGetObject(HandleFrom(sectionEnum), KEY_SECTION_ENUM), "enumerator");
    HandleClose(HandleFrom(sectionEnum));
}

void ProfileEnumClose(HProfKeyEnum keyEnum) {
    ASSERT_TEXT(HandleGetObject(HandleFrom(keyEnum), KEY_KEY_ENUM), "enumerator");
    HandleClose(HandleFrom(keyEnum));
}
