#include "Engine/Text/Text.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"

namespace {

using Buffer = TextBuffer;

// The thread's scratch buffers: those handed out since the last recycle and
// the free ones.
struct Scratch {
    TArray<Buffer*> inUse;
    TArray<Buffer*> free;

    ~Scratch() {
        for (Buffer* buffer : inUse)
            delete buffer;
        for (Buffer* buffer : free)
            delete buffer;
    }
};

thread_local Scratch t_scratch;

Buffer* TakeScratch() {
    Buffer* buffer;
    if (t_scratch.free.Count()) {
        buffer = t_scratch.free[t_scratch.free.Count() - 1];
        t_scratch.free.SetCount(t_scratch.free.Count() - 1);
    } else {
        buffer = new Buffer;
    }
    buffer->SetCount(0);
    t_scratch.inUse.Add(buffer);
    return buffer;
}

// Words before the final terminator.
unsigned CodedLength(const char16_t* coded) {
    const char16_t* end = coded;
    while (*end != TEXT_TERM_FINAL)
        ++end;
    return unsigned(end - coded);
}

void WriteNumber(Buffer* out, uint64_t value) {
    uint64_t factor = 1;
    while (value / factor >= TEXT_NUMBER_BASE)
        factor *= TEXT_NUMBER_BASE;
    for (; factor > 1; factor /= TEXT_NUMBER_BASE)
        out->Add(char16_t(TEXT_WORD_BIT_MORE + TEXT_WORD_VALUE_BASE + value / factor % TEXT_NUMBER_BASE));
    out->Add(char16_t(TEXT_WORD_VALUE_BASE + value % TEXT_NUMBER_BASE));
}

void WriteSegment(Buffer* out, uint32_t stringId, std::initializer_list<TextParam> params) {
    WriteNumber(out, stringId);
    for (const TextParam& param : params) {
        out->Add(char16_t(TEXT_WORD_VALUE_BASE + param.tag));
        if (param.tag >= TEXT_PARAM_STR1 && param.tag < TEXT_PARAM_CODED1) {
            const char16_t* string = param.text;
            ASSERT(string);
            for (; *string; ++string) {
                if (*string == u'[' || *string == u']' || *string == u'\\')
                    out->Add(u'\\');
                out->Add(*string);
            }
            out->Add(TEXT_TERM_INTERMEDIATE);
        } else if (param.tag >= TEXT_PARAM_CODED1 && param.tag < TEXT_PARAM_CODED1 + 3) {
            const char16_t* codedString = param.text;
            ASSERT(codedString);
            ASSERT(codedString[0]);
            out->Append(codedString, CodedLength(codedString));
            out->Add(TEXT_TERM_INTERMEDIATE);
        } else {
            WriteNumber(out, param.number);
        }
    }
    out->Add(TEXT_TERM_FINAL);
}

// Readies the buffer for one more part: the final terminator of a string
// already in it becomes the marker of the next segment.
void OpenAppend(Buffer* buffer) {
    if (!buffer->Count())
        return;
    ASSERT_TEXT(buffer->Top() == TEXT_TERM_FINAL, "*buffer->Top() == TERM_FINAL");
    buffer->Top() = TEXT_CONCAT_CODED;
}

}  // namespace

void TextEncodeIdBuf(TextBuffer* buffer, uint32_t stringId) {
    buffer->SetCount(0);
    WriteSegment(buffer, stringId, {});
}

void TextEncodeFormatBuf(TextBuffer* buffer, uint32_t stringId,
                         std::initializer_list<TextParam> params) {
    buffer->SetCount(0);
    WriteSegment(buffer, stringId, params);
}

void TextAppendIdBuf(TextBuffer* buffer, uint32_t stringId) {
    OpenAppend(buffer);
    WriteSegment(buffer, stringId, {});
}

void TextAppendFormatBuf(TextBuffer* buffer, uint32_t stringId,
                         std::initializer_list<TextParam> params) {
    OpenAppend(buffer);
    WriteSegment(buffer, stringId, params);
}

void TextConcatBuf(TextBuffer* buffer, const char16_t* coded) {
    ASSERT_TEXT(coded, "codedString");
    ASSERT_TEXT(coded[0], "codedString[0]");
    OpenAppend(buffer);
    buffer->Append(coded, CodedLength(coded));
    buffer->Add(TEXT_TERM_FINAL);
}

const char16_t* TextEncodeId(uint32_t stringId) {
    return TextEncodeFormat(stringId, {});
}

const char16_t* TextEncodeFormat(uint32_t stringId, std::initializer_list<TextParam> params) {
    Buffer* buffer = TakeScratch();
    WriteSegment(buffer, stringId, params);
    return buffer->Ptr();
}

void TextRecycleScratch() {
    for (Buffer* buffer : t_scratch.inUse)
        t_scratch.free.Add(buffer);
    t_scratch.inUse.SetCount(0);
    while (t_scratch.free.Count() > TEXT_SCRATCH_KEEP) {
        delete t_scratch.free[t_scratch.free.Count() - 1];
        t_scratch.free.SetCount(t_scratch.free.Count() - 1);
    }
}
