// libFuzzer target: a model file's collision stream through both readers
// (class flags, collision records, bounding cylinders, plane groups). What
// they append must lie inside the input: every record and plane read is 16
// bytes of it.
//
// Input: the stream's bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Model/MdlInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    uint32_t skeletonClass = 0, geometryClass = 0;
    TArray<ModelCollisionPoint> records;
    TArray<ModelCollisionShape> cylinders;
    TArray<uint32_t> kinds, planeCounts;
    TArray<ModelPlane> planes;
    MdlReadCollisionBytes(data, uint32_t(size), &skeletonClass, &geometryClass, &records,
                          &cylinders, &kinds, &planeCounts, &planes);
    FUZZ_CHECK(16 * (uint64_t(records.Count()) + cylinders.Count() + planes.Count()) <= size);
    FUZZ_CHECK(kinds.Count() == planeCounts.Count());
    uint64_t counted = 0;
    for (uint32_t i = 0; i < kinds.Count(); ++i) {
        FUZZ_CHECK(kinds[i] == 12 || kinds[i] == 13 || kinds[i] == 14 || kinds[i] == 4 ||
                   kinds[i] == 8);
        counted += planeCounts[i];
    }
    FUZZ_CHECK(counted == planes.Count());
    return 0;
}
