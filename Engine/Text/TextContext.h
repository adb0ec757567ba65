// The calling thread's text state, shared by the encoder and the parser:
// scratch buffers, the enciphered-id set and the parser's debug record.
// Internal to the module.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

struct TextContext {
    // Scratch buffers handed out since the last recycle, and the free ones.
    TArray<TextBuffer*> scratchInUse;
    TArray<TextBuffer*> scratchFree;

    // Enciphered string ids: strCount bits (none installed while 0).
    uint32_t strCount = 0;
    CBitArray encrypted;

    // The range being parsed (both null between parser calls: the parser is
    // not re-entrant on one thread), and during a substitution the string id
    // and template being expanded; written to the log when a check fails.
    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t parserDebugStringId = 0;
    const char16_t* parserDebugTemplate = nullptr;

    TextContext() = default;
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;
    ~TextContext();
};

TextContext* TextGetContext();

// An empty scratch buffer, in use until the next TextRecycleScratch.
TextBuffer* TextTakeScratch();
