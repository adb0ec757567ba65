// libFuzzer target: form files (the archive's ini-style form profile) loaded
// into the form table. Whatever the text, loading must not assert, and the
// table must stay sorted by hash with every form's controls inside the
// control array and no "contain" form without a design size.
#include "fuzz/FuzzUtil.h"

#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FrameFormsReset();
    FrameLoadFormsFromData(data, size);
    FUZZ_CHECK(FrameFormsCheck());
    // A second load adds to the first and keeps the table whole.
    FrameLoadFormsFromData(data, size);
    FUZZ_CHECK(FrameFormsCheck());
    return 0;
}
