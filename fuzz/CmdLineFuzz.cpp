// libFuzzer target: the command-line parser on any text, with response files
// of any bytes (which may name each other). Every parse ends with its values
// readable, its reports well formed, and a line without response files parses
// the same when it is read from one.
//
// Input: [flags u8][files u8 (0-3)] then per file [bytes u16][bytes...], then
// the line as file bytes (UTF-8, or UTF-16 with its byte-order mark). The
// files are "a", "b" and "c"; "b" and "d" share an identity (as two links of
// one file do). flags & 1: the parser accepts extra positional arguments.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Str.h"

#include <string>

namespace {

enum : uint32_t {
    ID_FLAG = 1,
    ID_INVERTED,
    ID_CASE,
    ID_INT,
    ID_UNSIGNED,
    ID_FLOAT,
    ID_STRING,
    ID_PACKED_A,
    ID_PACKED_B,
    ID_REQUIRED,
    ID_OPTIONAL,
};

const CmdDefinition DEFINITIONS[] = {
    {CMD_TYPE_FLAG, u"f", ID_FLAG},
    {CMD_TYPE_FLAG | CMD_FLAG_INVERTED, u"quiet", ID_INVERTED},
    {CMD_TYPE_FLAG | CMD_CASE_SENSITIVE, u"Q", ID_CASE},
    {CMD_TYPE_INT, u"int", ID_INT},
    {CMD_TYPE_UNSIGNED, u"n", ID_UNSIGNED},
    {CMD_TYPE_FLOAT, u"ratio", ID_FLOAT},
    {CMD_TYPE_STRING, u"name", ID_STRING},
    {CMD_TYPE_FLAG, u"a", ID_PACKED_A},
    {CMD_TYPE_FLAG, u"b", ID_PACKED_B},
    {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, ID_REQUIRED},
    {CMD_ARG_OPTIONAL | CMD_TYPE_INT, nullptr, ID_OPTIONAL},
};

constexpr unsigned FILES = 3;
std::vector<uint8_t> s_files[FILES];

int FileIndex(const char16_t* path) {
    if (!path[0] || path[1])
        return -1;
    if (path[0] >= u'a' && path[0] < u'a' + FILES)
        return path[0] - u'a';
    return path[0] == u'd' ? 1 : -1;
}

bool ReadAll(const char16_t* path, TArray<uint8_t>* data, FileTextIdentity* identity) {
    int index = FileIndex(path);
    if (index < 0)
        return false;
    const std::vector<uint8_t>& file = s_files[index];
    data->SetCount(unsigned(file.size()));
    if (!file.empty())
        std::memcpy(data->Ptr(), file.data(), file.size());
    if (identity)
        *identity = {1, uint64_t(index) + 1};
    return true;
}

bool WriteAll(const char16_t*, const void*, size_t) {
    FUZZ_CHECK(!"the parser never writes");
    return false;
}

constexpr FileTextStore STORE{ReadAll, WriteAll};

struct Run {
    bool acceptExtra = false;
    std::u16string reports;
};

void RecordError(const char16_t* message, unsigned code, const char16_t* argument,
                 const char16_t* value, void* userData) {
    FUZZ_CHECK(message && message[0]);
    FUZZ_CHECK(code <= CMD_ERROR_TOO_MANY);
    auto* run = static_cast<Run*>(userData);
    run->reports += message;
    run->reports += char16_t(u'0' + code);
    run->reports += argument ? argument : u"<null>";
    run->reports += value ? value : u"<null>";
    run->reports += u'\n';
}

bool RecordExtra(const char16_t* text, void* userData) {
    FUZZ_CHECK(text);
    return static_cast<Run*>(userData)->acceptExtra;
}

// What a parse leaves: its result, its reports and every value.
std::u16string Outcome(const char16_t* line, bool acceptExtra) {
    HCmdParser parser = CmdParserCreate(DEFINITIONS, std::size(DEFINITIONS));
    Run run;
    run.acceptExtra = acceptExtra;
    int result = CmdParse(parser, RecordExtra, RecordError, line, &run);
    FUZZ_CHECK(result == 0 || result == 1);
    std::u16string outcome = run.reports;
    outcome += char16_t(u'0' + result);
    for (const CmdDefinition& definition : DEFINITIONS) {
        uint32_t id = definition.id;
        outcome += CmdIsGiven(parser, id) ? u'+' : u'-';
        if (id == ID_STRING || id == ID_REQUIRED) {
            const char16_t* text = CmdGetString(parser, id);
            FUZZ_CHECK(text);
            outcome += text;
        } else {
            uint32_t bits = CmdGetUnsigned(parser, id);
            outcome += char16_t(bits);
            outcome += char16_t(bits >> 16);
        }
        outcome += u'|';
    }
    CmdParserClose(parser);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FileTextSetStore(&STORE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    bool acceptExtra = input.U8() & 1;
    unsigned files = input.U8() % (FILES + 1);
    for (unsigned i = 0; i < FILES; ++i)
        s_files[i] = i < files ? input.Block(input.U16()) : std::vector<uint8_t>();
    std::vector<uint8_t> lineBytes = input.Rest();
    TArray<char16_t> text;
    if (!FileTextFromBytes(lineBytes.data(), lineBytes.size(), &text)) {
        FuzzUtil::DrainLog();
        return 0;
    }
    FUZZ_CHECK(text.Count() >= 2 && text[0] == UNICODE_BOM && text[text.Count() - 1] == 0);
    const char16_t* line = text.Ptr() + 1;
    std::u16string outcome = Outcome(line, acceptExtra);

    // The same line read from a response file (as UTF-16 with its mark) parses
    // the same, unless it names response files itself (one level deeper, and
    // a file that names itself is found one step sooner).
    if (!StrChr(line, u'@')) {
        std::vector<uint8_t> saved = s_files[0];
        s_files[0].clear();
        for (unsigned i = 0; i + 1 < text.Count(); ++i) {
            s_files[0].push_back(uint8_t(text[i]));
            s_files[0].push_back(uint8_t(text[i] >> 8));
        }
        FUZZ_CHECK(Outcome(u"@a", acceptExtra) == outcome);
        s_files[0] = saved;
    }
    FuzzUtil::DrainLog();
    return 0;
}
