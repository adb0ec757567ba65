// Conversion chain. Outputs alternate between the caller's array (steps
// firstStep, firstStep + 2, ...) and one temporary array, so at most one
// copy is made at the end.
#include "Base/Services/DataConvert.h"

#include "Base/Rtl/Assert.h"

#include <cstring>

unsigned DataConvertChain(unsigned bytes, const void* data, unsigned firstStep, unsigned endStep,
                          const DataConvertStep steps[], void* context, TArray<uint8_t>* out) {
    ASSERT(out);
    ASSERT(data || !bytes);
    ASSERT(steps || firstStep >= endStep);
    const auto* in = static_cast<const uint8_t*>(data);
    // The first step empties and fills `out` while it still reads the input, so the whole
    // allocation counts here, not just the used part.
    ASSERT_TEXT(!bytes || in + bytes <= out->Ptr() || out->Ptr() + out->Alloc() <= in,
                "input outside the output array");
    TArray<uint8_t> temp(256);
    const void* lastData = data;
    unsigned lastBytes = bytes;
    const TArray<uint8_t>* lastArray = nullptr;

    unsigned step = firstStep;
    for (; step < endStep; ++step) {
        if (!steps[step])
            break;
        // Swapping targets keeps a step from writing over the array it reads: the first fills
        // `out`, the second reads that and fills `temp`.
        TArray<uint8_t>* target = (step - firstStep) % 2 ? &temp : out;
        target->Trim(0);
        if (!steps[step](lastBytes, lastData, context, target))
            break;
        // Updated after success only, so a failed step leaves these on the data it was given,
        // which sits in the other array or in the input.
        lastArray = target;
        lastData = target->Ptr();
        lastBytes = target->Count();
    }

    // Two good steps end in `temp` and are copied back; three end in `out` already. SetCount also
    // drops whatever a failed step left there.
    if (lastArray != out) {
        out->SetCount(lastBytes);
        if (lastBytes)
            std::memcpy(out->Ptr(), lastData, lastBytes);
    }
    return step;
}
