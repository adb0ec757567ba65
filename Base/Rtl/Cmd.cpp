// Command-line parser (see Cmd.h).
//
// The parser object holds one entry per definition, in table order, with the
// entry's current value; a parse only assigns values. Response files are
// parsed by the same routine, one level deeper, with the identities (device
// and inode) of the files being read kept on a stack: a file met again while
// it is still being read would recurse without end, so it ends the parse.
//
// Response files are read whole through the OS layer and decoded by the text
// rule of FileText.h, the same rule the file handles' text lock follows.
#include "Base/Rtl/Cmd.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Turns command text into typed value words that callers read back by id. CmdParserCreate builds a
// CCmdParser behind a handle, and each CmdParse call runs a short-lived CCmdParse over it. Parse
// cuts the text into tokens and hands them to ParseSwitch, ParseFile or Positional, and whatever
// they match is stored by Assign. The waiting switch and the positional count belong to the call,
// not to one text, so both carry into and out of response files. Entries are not reset between
// calls: a second parse starts from the values and given marks the first one left.
constexpr uint32_t KEY_CMD = HandleKey("cmd");

const char16_t TOKEN_DELIMITERS[] = u" \"\t\r\n\x1a";
// Splits one token further: besides the token delimiters it holds the characters that begin
// another switch, introduce a value or give a flag its sign. "-a/b" is one token but two switches.
const char16_t SWITCH_DELIMITERS[] = u" \"\t\r\n\x1a-/=:+";
// Static text that is never freed. It is the initial value of a string entry and stands in for a
// null name or text in Assign.
const char16_t EMPTY_STRING[1] = {};

struct CmdEntry {
    uint32_t flags;
    const char16_t* name;
    uint32_t id;
    // One word for every type: numbers and float bits use the low 32 bits, and a string stores its
    // address, hence the pointer width.
    uintptr_t value;
    char16_t* copy;  // the owned string value (string type)
    // Length of name, kept so that Match need not measure each candidate again; 0 for a positional
    // entry.
    unsigned nameLen;
    bool given;
};

uint32_t TypeOf(const CmdEntry& entry) {
    return entry.flags & CMD_TYPE_MASK;
}

class CCmdParser : public CHandleObject {
public:
    ~CCmdParser() override {
        // Frees copy, not value: the value word of a string never assigned points to EMPTY_STRING,
        // which is not heap memory.
        for (CmdEntry& entry : m_entries)
            MemFree(entry.copy);
    }

    const CmdEntry& EntryById(uint32_t id) const {
        // The map answers for small ids. An id beyond it, or one with a 0 slot, falls through to
        // the search, which also runs in table order, so a duplicate id gives its first definition
        // either way. An unknown id is fatal.
        if (id < m_idMap.Count() && m_idMap[id])
            return m_entries[m_idMap[id] - 1];
        for (const CmdEntry& entry : m_entries)
            if (entry.id == id)
                return entry;
        FATAL("arg");
    }

    TArray<CmdEntry> m_entries;
    TArray<unsigned> m_idMap;       // id -> entry index + 1 (0: look the id up by search)
    TArray<unsigned> m_positional;  // entry indexes: required ones, then optional ones
    unsigned m_requiredCount = 0;
};

CCmdParser* GetParser(HCmdParser parser) {
    // The object is looked up with the same key CmdParserCreate registered it under, which is what
    // the static_cast relies on.
    auto* object = static_cast<CCmdParser*>(HandleGetObject(HandleFrom(parser), KEY_CMD));
    ASSERT_TEXT(object, "ptr");
    return object;
}

// Case sensitivity is a property of the candidate entry, so one table may mix both kinds. At most
// chars characters are compared, which lets Match test prefixes.
int CompareName(const CmdEntry& entry, const char16_t* a, const char16_t* b, unsigned chars) {
    return (entry.flags & CMD_CASE_SENSITIVE) ? StrCmp(a, b, chars) : StrCmpI(a, b, chars);
}

// One CmdParse call.
class CCmdParse {
public:
    CCmdParse(CCmdParser* parser, CmdExtraArgProc extraProc, CmdErrorProc errorProc, void* userData)
        : m_parser(parser), m_extraProc(extraProc), m_errorProc(errorProc), m_userData(userData) {}

    bool Parse(const char16_t* text);
    unsigned PositionalCount() const {
        return m_positionalCount;
    }
    void Report(unsigned code, const char16_t* argument, const char16_t* value);

private:
    bool ParseSwitch(const char16_t* token);
    bool ParseFile(const char16_t* path);
    bool Positional(const char16_t* token);
    // Longest switch name at the start of rest; see below. -1 when none.
    int Match(const char16_t* rest, int previous, unsigned* consumed) const;
    void Assign(unsigned index, const char16_t* text);

    CCmdParser* m_parser;
    CmdExtraArgProc m_extraProc;
    CmdErrorProc m_errorProc;
    void* m_userData;
    // Index of a value-taking switch that ended without a value, or -1. Parse gives it the next
    // token, whatever that token begins with.
    int m_pending = -1;
    // Counts the positional definitions filled so far and is also the index of the next one in
    // m_positional. Arguments taken by the extra procedure are not counted.
    unsigned m_positionalCount = 0;
    TArray<FileTextIdentity> m_files;  // response files being read, outermost first
};

void CCmdParse::Report(unsigned code, const char16_t* argument, const char16_t* value) {
    if (!m_errorProc)
        return;
    // The message lives in this local array, so the error procedure must copy it to keep it.
    TArray<char16_t> message;
    switch (code) {
        case CMD_ERROR_ARGUMENT:
            StrPrintfAppend(&message, u"Invalid argument: %s", argument);
            break;
        case CMD_ERROR_FILE:
            StrPrintfAppend(&message, u"Invalid file: %s", argument);
            break;
        case CMD_ERROR_VALUE:
            StrPrintfAppend(&message, u"Argument %s invalid value: %s", argument, value);
            break;
        case CMD_ERROR_TOO_FEW:
            StrPrintfAppend(&message, u"Too few arguments");
            break;
        case CMD_ERROR_TOO_MANY:
            StrPrintfAppend(&message, u"Too many arguments: %s", argument);
            break;
        default:
            FATAL_SWITCH(code);
    }
    m_errorProc(message.Ptr(), code, argument, value, m_userData);
}

// The candidates are the switch names. Without a previous match a name
// matches when rest begins with it. After a flag matched with text left, the
// names sharing the first i characters of that flag's name are tried first,
// compared from their character i on, for i from the flag's name length down
// to 0. The longest match wins; a name equal to the whole of rest wins at
// once; of equally long matches the later in the table.
int CCmdParse::Match(const char16_t* rest, int previous, unsigned* consumed) const {
    const TArray<CmdEntry>& entries = m_parser->m_entries;
    unsigned restLen = StrLen(rest);
    unsigned top = previous >= 0 ? entries[unsigned(previous)].nameLen : 0;
    // Counts down from top to 0 inclusive. With no previous match only shared == 0 runs, so
    // entries[previous] is never read at -1. For flags "xa" and "xb", "-xab" first matches "xa";
    // with "b" left, shared == 1 compares "xb" from its second character and matches, so both are
    // set.
    for (unsigned shared = top + 1; shared-- > 0;) {
        int best = -1;
        unsigned bestLen = 0;
        for (unsigned i = 0; i < entries.Count(); ++i) {
            const CmdEntry& entry = entries[i];
            // Requiring a name longer than shared also means a match consumes at least one
            // character, so the loop in ParseSwitch always moves forward.
            if ((entry.flags & CMD_ARG_MASK) != CMD_ARG_SWITCH || entry.nameLen <= shared)
                continue;
            if (shared && CompareName(entry, entry.name, entries[unsigned(previous)].name, shared))
                continue;
            unsigned n = entry.nameLen - shared;
            if (n > restLen || CompareName(entry, entry.name + shared, rest, n))
                continue;
            if (n == restLen) {
                *consumed = n;
                return int(i);
            }
            if (n >= bestLen) {
                best = int(i);
                bestLen = n;
            }
        }
        if (best >= 0) {
            *consumed = bestLen;
            return best;
        }
    }
    return -1;
}

void CCmdParse::Assign(unsigned index, const char16_t* text) {
    CmdEntry& entry = m_parser->m_entries[index];
    // Marked before the text is examined, so an invalid value still counts as given.
    entry.given = true;
    const char16_t* name = entry.name ? entry.name : EMPTY_STRING;
    const char16_t* value = text ? text : EMPTY_STRING;
    const char16_t* end = value;
    switch (TypeOf(entry)) {
        case CMD_TYPE_FLAG:
            // A bare flag takes the opposite of its default: 1, or 0 when inverted. An explicit
            // sign ignores the inversion, so "+" stores 1 and "-" stores 0 for both kinds.
            if (!value[0])
                entry.value = (entry.flags & CMD_FLAG_INVERTED) ? 0 : 1;
            else if (!StrCmp(value, u"+"))
                entry.value = 1;
            else if (!StrCmp(value, u"-"))
                entry.value = 0;
            else
                Report(CMD_ERROR_VALUE, name, value);
            return;
        case CMD_TYPE_FLOAT: {
            float number = StrToFloat(value, &end);
            uint32_t bits;
            // Keeps the bit pattern rather than converting to an integer; CmdGetFloat copies the
            // same bits back.
            std::memcpy(&bits, &number, sizeof(bits));
            entry.value = bits;
            break;
        }
        case CMD_TYPE_INT:
            // Going through uint32_t stops sign extension into a 64-bit word: -1 is stored as
            // 0xffffffff, and CmdGetInt turns it back into -1.
            entry.value = uint32_t(StrToInt(value, &end, 0));
            break;
        case CMD_TYPE_UNSIGNED:
            entry.value = StrToUnsigned(value, &end, 0);
            break;
        case CMD_TYPE_STRING:
            // The former copy is released here, so a pointer obtained earlier from CmdGetString is
            // dead once the same definition is assigned again.
            MemFree(entry.copy);
            entry.copy = StrDup(value);
            entry.value = uintptr_t(entry.copy);
            return;
        default:
            FATAL("No valid case for switch variable 'argType'");
    }
    // Text left after the number is reported, but the converted value has already been stored and
    // stays.
    if (*end)
        Report(CMD_ERROR_VALUE, name, value);
}

// False when the switch matched nothing: the caller then takes the whole
// token as a positional argument.
bool CCmdParse::ParseSwitch(const char16_t* token) {
    const char16_t* cursor = token;
    TArray<char16_t> sub;
    // Each round takes one name run up to the next delimiter and leaves cursor on that delimiter,
    // which the code below inspects for a value or sign.
    while (StrTokenizeArray(cursor, &sub, SWITCH_DELIMITERS)) {
        const char16_t* rest = sub.Ptr();
        int previous = -1;
        for (;;) {
            unsigned consumed = 0;
            int index = Match(rest, previous, &consumed);
            if (index < 0) {
                // Only the unmatched rest is reported, and flags set before it stay set. If only
                // the flag "a" is defined, "-ax" sets it, reports "x" and returns false, so the
                // whole "-ax" is then offered as a positional argument.
                Report(CMD_ERROR_ARGUMENT, rest, nullptr);
                return false;
            }
            rest += consumed;
            const CmdEntry& entry = m_parser->m_entries[unsigned(index)];
            bool flag = TypeOf(entry) == CMD_TYPE_FLAG;
            if (flag && *rest) {
                Assign(unsigned(index), nullptr);  // packed flags: set, then match the rest
                previous = index;
                continue;
            }
            // The value is everything after the separator to the end of the token, so delimiters
            // inside it are kept: "-out=a-b" gives "a-b". Nothing is left to split, hence the
            // return.
            if (*cursor == u'=' || *cursor == u':') {
                Assign(unsigned(index), cursor + 1);
                return true;
            }
            // A value may follow the name directly, as in "-n12"; otherwise the switch waits for
            // the next token.
            if (!flag) {
                if (*rest)
                    Assign(unsigned(index), rest);
                else
                    m_pending = index;
            } else if (*cursor == u'+' || *cursor == u'-') {
                // The sign belongs to the last flag of a run only: for plain flags, "-ab-" sets a
                // and clears b. Stepping past it consumes it, so "-a-b" clears a and then sets b.
                char16_t sign[2] = {*cursor++, 0};
                Assign(unsigned(index), sign);
            } else {
                Assign(unsigned(index), nullptr);
            }
            break;
        }
        sub.Trim(0);
    }
    return true;
}

bool CCmdParse::ParseFile(const char16_t* path) {
    // The stack height is the nesting depth, so 16 files may be open at once and the seventeenth
    // is refused before it is read.
    if (m_files.Count() >= CMD_MAX_FILE_DEPTH) {
        // Calls the error procedure directly because Report has one fixed wording for this code;
        // the loop message below does the same.
        if (m_errorProc) {
            TArray<char16_t> message;
            StrPrintfAppend(&message, u"Response files nested too deeply: %s", path);
            m_errorProc(message.Ptr(), CMD_ERROR_FILE, path, nullptr, m_userData);
        }
        return false;
    }
    TArray<uint8_t> bytes;
    FileTextIdentity identity;
    TArray<char16_t> text;
    if (!FileTextReadAll(path, &bytes, &identity) ||
        !FileTextFromBytes(bytes.Ptr(), bytes.Count(), &text)) {
        Report(CMD_ERROR_FILE, path, nullptr);
        return false;
    }
    // The identity comes with the read, so this check has to follow it. Only files still on the
    // stack count: "@a @a" reads the file twice, while a file naming itself is refused.
    for (const FileTextIdentity& open : m_files) {
        if (open.device == identity.device && open.inode == identity.inode) {
            if (m_errorProc) {
                TArray<char16_t> message;
                StrPrintfAppend(&message, u"Response file includes itself: %s", path);
                m_errorProc(message.Ptr(), CMD_ERROR_FILE, path, nullptr, m_userData);
            }
            return false;
        }
    }
    // The raw bytes are no longer needed once decoded; releasing them now keeps nested files from
    // holding both forms during the recursion.
    bytes.Destroy();
    ASSERT_TEXT(text[0] == UNICODE_BOM, "*data == UNICODE_BOM");
    m_files.Add(identity);
    // Starts after the byte order mark, which would otherwise become part of the first token.
    bool ok = Parse(text.Ptr() + 1);
    m_files.Pop();
    return ok;
}

bool CCmdParse::Positional(const char16_t* token) {
    // The definitions are filled strictly in m_positional order, and a slot is used up even if its
    // value turns out invalid. Only when they run out is the extra procedure asked.
    if (m_positionalCount < m_parser->m_positional.Count()) {
        Assign(m_parser->m_positional[m_positionalCount++], token);
        return true;
    }
    if (m_extraProc && m_extraProc(token, m_userData))
        return true;
    Report(CMD_ERROR_TOO_MANY, token, nullptr);
    return false;
}

bool CCmdParse::Parse(const char16_t* text) {
    const char16_t* cursor = text;
    TArray<char16_t> token;
    for (;; token.Trim(0)) {
        if (!StrTokenizeArray(cursor, &token, TOKEN_DELIMITERS))
            return true;
        const char16_t* t = token.Ptr();
        // Must come before the tests for '-', '/' and '@': a waiting switch takes the token as its
        // value, so "-n -5" gives n the value -5.
        if (m_pending >= 0) {
            unsigned index = unsigned(m_pending);
            m_pending = -1;
            Assign(index, t);
            continue;
        }
        if (t[0] == u'-' || t[0] == u'/') {
            // When no switch matches, control drops out of this branch to Positional below with
            // the token unchanged.
            if (ParseSwitch(t))
                continue;
        } else if (t[0] == u'@') {
            if (!ParseFile(t + 1))
                return false;
            continue;
        }
        if (!Positional(t))
            return false;
    }
}

}  // namespace

HCmdParser CmdParserCreate(const CmdDefinition* definitions, unsigned count) {
    ASSERT_TEXT(definitions || !count, "def");
    auto* parser = new CCmdParser;
    uint32_t maxId = 0;
    parser->m_entries.SetCount(count);
    for (unsigned loop = 0; loop < count; ++loop) {
        const CmdDefinition& def = definitions[loop];
        uint32_t kind = def.flags & CMD_ARG_MASK;
        // True for the positional kinds, which must have no name; a switch must have one.
        bool flagged = kind != CMD_ARG_SWITCH;
        ASSERT_TEXT(flagged || definitions[loop].name, "a switch definition has a name");
        ASSERT_TEXT(!flagged || !definitions[loop].name, "flagged || !def[loop].name");
        uint32_t type = def.flags & CMD_TYPE_MASK;
        ASSERT_TEXT(type <= CMD_TYPE_UNSIGNED, "No valid case for switch variable 'argType'");
        CmdEntry& entry = parser->m_entries[loop];
        entry.flags = def.flags;
        // Only the pointer is kept, so the caller's name text has to stay alive and unchanged as
        // long as the parser.
        entry.name = def.name;
        entry.id = def.id;
        entry.copy = nullptr;
        entry.nameLen = def.name ? StrLen(def.name) : 0;
        entry.given = false;
        if (type == CMD_TYPE_FLAG)
            entry.value = (def.flags & CMD_FLAG_INVERTED) ? 1 : 0;
        else if (type == CMD_TYPE_STRING)
            entry.value = uintptr_t(EMPTY_STRING);
        else
            entry.value = 0;
        if (kind == CMD_ARG_REQUIRED)
            ++parser->m_requiredCount;
        if (def.id > maxId)
            maxId = def.id;
    }
    // Pass 0 collects the required entries and pass 1 the others, each in table order. A table of
    // optional A then required B yields B, A, so the first argument goes to B. CmdParse depends on
    // this order to detect missing ones by count alone.
    for (unsigned pass = 0; pass < 2; ++pass) {
        for (unsigned loop = 0; loop < count; ++loop) {
            uint32_t kind = definitions[loop].flags & CMD_ARG_MASK;
            if (kind != CMD_ARG_SWITCH && (kind == CMD_ARG_REQUIRED) == (pass == 0))
                parser->m_positional.Add(loop);
        }
    }
    // Computed in 64 bits so that an id of 0xffffffff does not wrap to 0. The cap of twice the
    // count keeps sparse ids from inflating the map: ids 1, 2 and 500 need 501 slots but get 6,
    // and 500 is found by search.
    uint64_t mapSize = uint64_t(maxId) + 1;
    if (mapSize > 2 * uint64_t(count))
        mapSize = 2 * uint64_t(count);
    parser->m_idMap.SetCount(unsigned(mapSize));
    parser->m_idMap.Zero(0, unsigned(mapSize));
    for (unsigned loop = count; loop-- > 0;) {  // the first definition of an id wins
        uint32_t id = definitions[loop].id;
        if (id < mapSize)
            parser->m_idMap[id] = loop + 1;
    }
    return HandleAs<HCmdParser>(HandleCreate(parser, "HCmdParser", KEY_CMD));
}

void CmdParserClose(HCmdParser parser) {
    // Called for its assertion alone: a handle that is not a parser is caught before it is closed.
    GetParser(parser);
    HandleClose(HandleFrom(parser));
}

static CmdLineProc s_lineProc;

void CmdSetLineProc(CmdLineProc proc) {
    s_lineProc = proc;
}

int CmdParse(HCmdParser parser, CmdExtraArgProc extraProc, CmdErrorProc errorProc,
             const char16_t* text, void* userData) {
    CCmdParser* object = GetParser(parser);
    if (!text) {
        ASSERT_TEXT(s_lineProc, "a command line is installed (CmdSetLineProc)");
        text = s_lineProc();
        TArray<char16_t> program;
        // Reads the program path only to move text past it; the token itself is discarded.
        StrTokenizeArray(text, &program, TOKEN_DELIMITERS);
        while (*text == u' ')
            ++text;
    }
    CCmdParse parse(object, extraProc, errorProc, userData);
    if (!parse.Parse(text))
        return 0;
    // Required entries come first in m_positional, so a count below their number means at least
    // one was not filled. With two required and one optional, a single argument gives 1 < 2 and
    // fails.
    if (parse.PositionalCount() < object->m_requiredCount) {
        parse.Report(CMD_ERROR_TOO_FEW, nullptr, nullptr);
        return 0;
    }
    return 1;
}

uintptr_t CmdGetValue(HCmdParser parser, uint32_t id) {
    return GetParser(parser)->EntryById(id).value;
}

bool CmdGetFlag(HCmdParser parser, uint32_t id) {
    return CmdGetValue(parser, id) != 0;
}

int32_t CmdGetInt(HCmdParser parser, uint32_t id) {
    return int32_t(uint32_t(CmdGetValue(parser, id)));
}

uint32_t CmdGetUnsigned(HCmdParser parser, uint32_t id) {
    return uint32_t(CmdGetValue(parser, id));
}

float CmdGetFloat(HCmdParser parser, uint32_t id) {
    uint32_t bits = uint32_t(CmdGetValue(parser, id));
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

const char16_t* CmdGetString(HCmdParser parser, uint32_t id) {
    const CmdEntry& entry = GetParser(parser)->EntryById(id);
    // Checked here, unlike in the numeric reads, because any other type's word is not an address
    // and must not be used as a pointer.
    ASSERT_TEXT(TypeOf(entry) == CMD_TYPE_STRING, "string argument");
    return reinterpret_cast<const char16_t*>(entry.value);
}

bool CmdIsGiven(HCmdParser parser, uint32_t id) {
    return GetParser(parser)->EntryById(id).given;
}
