// Program identity: the constants that name this product and build in file
// names, crash reports, archive headers and network version fields.
#pragma once

#include <cstdint>

const char16_t* ProgramGetName();    // "Verdanthold"
const char16_t* ProgramGetAbbrev();  // "Vh": folder and file-name stem
const char16_t* ProgramGetCode();    // "vh1"
const char* ProgramGetCodeA();       // "vh1", narrow
uint32_t ProgramGetId();             // 1
uint32_t BuildGetId();               // the build number

// The procedure that does nothing, for hooks that must be given. It takes
// the hook's own parameter list, so it is called through a pointer of the
// right type: `hook = EmptyProc;`.
template <typename... Args>
void EmptyProc(Args...) {}
