// Text files as the runtime library reads them: whatever the file's encoding,
// the text is handed on as UTF-16 that begins with the byte-order mark and
// ends with a zero character.
//
// This is the text rule of the file handles' text lock, kept on its own so
// that the profile files and the command-line parser can read plain files
// until they read through file handles.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr char16_t UNICODE_BOM = 0xfeff;

// Converts a file's bytes into text (replacing the contents of text):
// - UTF-16 little-endian with its byte-order mark: kept as it is;
// - UTF-16 big-endian with its byte-order mark: every unit byte-swapped;
// - anything else is narrow text (UTF-8 on this system; a UTF-8 byte-order
//   mark is dropped) and is converted, with the byte-order mark put first.
// An odd last byte of UTF-16 text is dropped. Narrow text holding a 0 byte is
// not text (most likely UTF-16 without its mark, which would otherwise be
// read as a few stray characters): false, with text empty.
bool FileTextFromBytes(const void* data, size_t bytes, TArray<char16_t>* text);
