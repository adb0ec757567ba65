// Program identity constants. See Base/Rtl/Program.h.
#include "Base/Rtl/Program.h"

// Returns fixed identity values; the strings are literals, valid for the whole run and not to be
// freed.
const char16_t* ProgramGetName() {
    return u"Verdanthold";
}

const char16_t* ProgramGetAbbrev() {
    return u"Vh";
}

const char16_t* ProgramGetCode() {
    return u"vh1";
}

// Same characters as ProgramGetCode in narrow form; keep both literals equal.
const char* ProgramGetCodeA() {
    return "vh1";
}

uint32_t ProgramGetId() {
    return 1;
}

uint32_t BuildGetId() {
    return 38219;
}
