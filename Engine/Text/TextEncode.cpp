// The encoder: builds coded strings segment by segment in scratch buffers or
// in a caller's buffer. Every result is checked by the parser's strict mode
// before it is returned; misuse (a target that is not a coded string, a null
// text) asserts.
#include "Base/Rtl/Log.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

using Text::CParser;

// A buffer stands in exactly one of the two lists, so it is deleted once.
TextContext::~TextContext() {
    for (TextBuffer* buffer : scratchInUse)
        delete buffer;
    for (TextBuffer* buffer : scratchFree)
        delete buffer;
}

// Built on a thread's first call and destroyed when that thread ends. Scratch strings go with it,
// so neither they nor this pointer may outlive the thread.
TextContext* TextGetContext() {
    thread_local TextContext t_context;
    return &t_context;
}

// Takes the most recently freed buffer or allocates one. A recycled buffer still holds its old
// text, hence the SetCount(0).
TextBuffer* TextTakeScratch() {
    TextContext* context = TextGetContext();
    TextBuffer* buffer;
    if (context->scratchFree.Count()) {
        buffer = context->scratchFree.Top();
        context->scratchFree.Pop();
    } else {
        buffer = new TextBuffer(TEXT_SCRATCH_GROWTH);
    }
    buffer->SetCount(0);
    context->scratchInUse.Add(buffer);
    return buffer;
}

namespace {

const char16_t* Term(const TextBuffer* buffer) {
    return buffer->Ptr() + buffer->Count();
}

// One past the TEXT_TERM_FINAL of a coded string.
const char16_t* CodedTerm(const char16_t* coded) {
    // There is no length limit: the caller must pass text that holds a final terminator.
    while (*coded != TEXT_TERM_FINAL)
        ++coded;
    return coded + 1;
}

// An empty buffer passes. Otherwise the strict parse must end exactly at the buffer's end, so
// units after the first complete string fail too.
void CheckTarget(const TextBuffer* buffer) {
    ASSERT_TEXT(
        !buffer->Count() || (CParser::Validate(buffer->Ptr(), Term(buffer), true) == Term(buffer)),
        "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == "
        "buffer->Term())");
}

// Opens a further part: the final terminator of the string already in the
// buffer gives way to the marker of the next segment (or goes, when the next
// part brings its own marker).
void BeginPart(TextBuffer* buffer, bool bringsMarker) {
    // The first part follows nothing and needs no marker.
    if (!buffer->Count())
        return;
    ASSERT_TEXT(buffer->Top() == TEXT_TERM_FINAL, "*buffer->Top() == TERM_FINAL");
    if (bringsMarker)
        buffer->Pop();
    else
        buffer->Top() = TEXT_CONCAT_CODED;
}

// Writes digits most significant first, all but the last flagged with TEXT_WORD_BIT_MORE. With
// base B, the value B + 5 raises factor to B, then gives a flagged 1 and a plain 5; zero gives one
// plain digit. The loop divides value instead of comparing against factor * B, so factor cannot
// overflow.
void WriteNumber(TextBuffer* out, uint64_t value) {
    uint64_t factor = 1;
    while (value / factor >= TEXT_NUMBER_BASE)
        factor *= TEXT_NUMBER_BASE;
    for (; factor > 1; factor /= TEXT_NUMBER_BASE)
        out->Add(char16_t(TEXT_WORD_BIT_MORE + TEXT_WORD_VALUE_BASE +
                          value / factor % TEXT_NUMBER_BASE));
    out->Add(char16_t(TEXT_WORD_VALUE_BASE + value % TEXT_NUMBER_BASE));
}

// An enciphered id is logged and replaced by id 0, so the caller still gets a well-formed string.
// Ids at or above strCount skip the bit test, which keeps it inside the installed set.
void WriteId(TextBuffer* out, uint32_t stringId) {
    const TextContext* context = TextGetContext();
    if (stringId < context->strCount && context->encrypted.BitTest(stringId)) {
        LogMsg(LOG_ERROR,
               "Text: Encoding encrypted string (%u). Check this string's security field.",
               stringId);
        stringId = 0;
    }
    WriteNumber(out, stringId);
}

// Each parameter is its tag followed by a payload chosen by the tag's range: literal text, a
// nested coded string, or a number. The two texts end with the intermediate terminator; a number
// ends itself at its first digit without the more bit.
void WriteParams(TextBuffer* out, std::initializer_list<TextParam> params) {
    for (const TextParam& param : params) {
        out->Add(char16_t(TEXT_WORD_VALUE_BASE + param.tag));
        if (param.tag >= TEXT_PARAM_STR1 && param.tag < TEXT_PARAM_CODED1) {
            const char16_t* string = param.text;
            ASSERT(string);
            for (; *string; ++string) {
                char16_t ch = *string;
                // Control words have no place in a literal run; a stray tab
                // or control character from typed or received text shows as
                // a blank instead of breaking the string.
                if (ch < TEXT_STRING_CHAR_FIRST)
                    ch = u' ';
                // The fix-up pass would read a bare bracket as a tag. "a[s]" is stored as
                // "a\[s\]", and the pass drops the backslashes when it copies the text.
                if (ch == u'[' || ch == u']' || ch == u'\\')
                    out->Add(u'\\');
                out->Add(ch);
            }
            out->Add(TEXT_TERM_INTERMEDIATE);
        } else if (param.tag >= TEXT_PARAM_CODED1 && param.tag < TEXT_PARAM_ID1) {
            const char16_t* codedString = param.text;
            ASSERT(codedString);
            ASSERT(codedString[0]);
            // The nested string's final terminator is left out, because it would end the outer
            // string here.
            for (; *codedString != TEXT_TERM_FINAL; ++codedString)
                out->Add(*codedString);
            out->Add(TEXT_TERM_INTERMEDIATE);
        } else {
            WriteNumber(out, param.number);
        }
    }
}

// Closes the string and checks the result.
const char16_t* Close(TextBuffer* out) {
    // The count comes first because Top needs an element. The other checks refuse a string that is
    // already closed or that ends in a marker with no segment behind it.
    ASSERT_TEXT(out->Count(), "m_buffer->Count()");
    ASSERT_TEXT(out->Top() != TEXT_TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
    ASSERT_TEXT(out->Top() != TEXT_CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
    ASSERT_TEXT(out->Top() != TEXT_CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
    out->Add(TEXT_TERM_FINAL);
    ASSERT_TEXT(CParser::Validate(out->Ptr(), Term(out), true) == Term(out),
                "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
    // The pointer is into the buffer: it holds until the buffer is changed, recycled or destroyed.
    return out->Ptr();
}

// Serves both new and extended strings: on an empty buffer BeginPart does nothing, otherwise it
// joins the new segment to the old ones.
const char16_t* AppendSegment(TextBuffer* out, uint32_t stringId,
                              std::initializer_list<TextParam> params) {
    BeginPart(out, false);
    WriteId(out, stringId);
    WriteParams(out, params);
    return Close(out);
}

// A scratch copy of existing, which must be a coded string (or only its
// final terminator, which gives an empty buffer).
TextBuffer* ScratchCopy(const char16_t* existing) {
    ASSERT(existing);
    TextBuffer* buffer = TextTakeScratch();
    // A lone terminator is not copied, so that BeginPart sees an empty buffer and adds no marker.
    if (existing[0] != TEXT_TERM_FINAL) {
        const char16_t* existingTerm = CodedTerm(existing);
        ASSERT_TEXT(
            !existing[0] || (CParser::Validate(existing, existingTerm, true) == existingTerm),
            "!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)");
        buffer->Append(existing, unsigned(existingTerm - existing));
    }
    return buffer;
}

// Copies one digit number; the source must hold one.
const char16_t* CopyNumber(TextBuffer* out, const char16_t* source) {
    // Returns the place after the last digit, the first one without the more bit.
    char16_t value;
    do {
        value = *source++;
        ASSERT_TEXT((value & ~TEXT_WORD_BIT_MORE) >= TEXT_WORD_VALUE_BASE,
                    "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        out->Add(value);
    } while (value & TEXT_WORD_BIT_MORE);
    return source;
}

}  // namespace

const char16_t* TextEncodeId(uint32_t stringId) {
    return AppendSegment(TextTakeScratch(), stringId, {});
}

const char16_t* TextEncodeFormat(uint32_t stringId, std::initializer_list<TextParam> params) {
    return AppendSegment(TextTakeScratch(), stringId, params);
}

// Keeps the leading number of coded, and a second number if the next unit carries the more bit,
// then writes the given parameters. Whatever else coded holds, its own parameters included, is
// dropped.
const char16_t* TextEncodeFormatCoded(const char16_t* coded,
                                      std::initializer_list<TextParam> params) {
    const char16_t* codedString = coded;
    ASSERT(codedString);
    ASSERT(codedString[0]);
    TextBuffer* out = TextTakeScratch();
    const char16_t* rest = CopyNumber(out, codedString);
    if (*rest & TEXT_WORD_BIT_MORE)
        CopyNumber(out, rest);
    WriteParams(out, params);
    return Close(out);
}

// The buffer's old content is discarded, and the result points into the buffer.
const char16_t* TextEncodeIdBuf(TextBuffer* buffer, uint32_t stringId) {
    buffer->SetCount(0);
    return AppendSegment(buffer, stringId, {});
}

const char16_t* TextEncodeFormatBuf(TextBuffer* buffer, uint32_t stringId,
                                    std::initializer_list<TextParam> params) {
    buffer->SetCount(0);
    return AppendSegment(buffer, stringId, params);
}

// The buffer must be empty or hold one complete coded string, which the new segment extends.
const char16_t* TextAppendIdBuf(TextBuffer* buffer, uint32_t stringId) {
    CheckTarget(buffer);
    return AppendSegment(buffer, stringId, {});
}

const char16_t* TextAppendFormatBuf(TextBuffer* buffer, uint32_t stringId,
                                    std::initializer_list<TextParam> params) {
    CheckTarget(buffer);
    return AppendSegment(buffer, stringId, params);
}

const char16_t* TextConcatBuf(TextBuffer* buffer, const char16_t* coded) {
    const char16_t* codedString = coded;
    ASSERT(codedString);
    ASSERT(codedString[0]);
    const char16_t* codedTerm = CodedTerm(codedString);
    ASSERT_TEXT(CParser::Validate(codedString, codedTerm, true) == codedTerm,
                "CParser::Validate(codedString, codedTerm, true) == codedTerm");
    CheckTarget(buffer);
    // A string that starts with a concat marker brings its own separator, so the old terminator is
    // removed; otherwise it is overwritten with TEXT_CONCAT_CODED.
    BeginPart(buffer, codedString[0] == TEXT_CONCAT_CODED || codedString[0] == TEXT_CONCAT_LITERAL);
    // Leaves out the terminator of coded, since Close adds one and asserts that none is there yet.
    buffer->Append(codedString, unsigned(codedTerm - 1 - codedString));
    return Close(buffer);
}

// The existing string is copied first and stays unchanged.
const char16_t* TextAppendId(const char16_t* existing, uint32_t stringId) {
    return AppendSegment(ScratchCopy(existing), stringId, {});
}

const char16_t* TextAppendFormat(const char16_t* existing, uint32_t stringId,
                                 std::initializer_list<TextParam> params) {
    return AppendSegment(ScratchCopy(existing), stringId, params);
}

const char16_t* TextConcat(const char16_t* existing, const char16_t* coded) {
    return TextConcatBuf(ScratchCopy(existing), coded);
}

// Applies to the calling thread's encoder. Once a nonzero count is installed, later calls must
// pass the same count, though the bits may differ.
void TextSetEncryptedStrings(uint32_t count, const uint8_t* bits) {
    TextContext* context = TextGetContext();
    ASSERT_TEXT(!context->strCount || (context->strCount == count),
                "!context->strCount || (context->strCount == count)");
    ASSERT_TEXT(bits || !count, "bits || !count");
    context->strCount = count;
    // The byte count rounds up: 9 ids need (9 + 7) / 8 = 2 bytes.
    context->encrypted.SetBytes(bits, (count + 7) / 8);
}

// Ends the life of the scratch strings handed out on this thread; their buffers may be overwritten
// by the next take or deleted here.
void TextRecycleScratch() {
    TextContext* context = TextGetContext();
    for (TextBuffer* buffer : context->scratchInUse)
        context->scratchFree.Add(buffer);
    // Emptied before the trim, so that no deleted buffer is still listed as in use.
    context->scratchInUse.SetCount(0);
    while (context->scratchFree.Count() > TEXT_SCRATCH_KEEP) {
        delete context->scratchFree.Top();
        context->scratchFree.Pop();
    }
}
