// libFuzzer target: the skeleton chunk's expansion with the combining of
// animation files. A compressed skeleton and an animation-file list are
// expanded over two in-memory animation files (ids 0x201 and 0x202, each
// one container serving as its compressed and its expanded stream, so
// that files can list each other). Whatever the bytes: no assertion, every
// file closed again, a failure leaves no skeleton, and a skeleton that
// comes out walks cleanly as an expanded skeleton (every count it states
// matches the bytes written), with its names counted and in range.
//
// Input: [u32 n][n bytes of 3001][u32 m][m bytes of 3005][u32 k][k bytes of
// file 0x201][the rest: file 0x202]. The model itself is file 0x200.
#include "fuzz/FuzzUtil.h"

#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlSkeleton.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    std::vector<uint8_t> skeleton = input.Block(input.U32());
    std::vector<uint8_t> list = input.Block(input.U32());
    std::vector<uint8_t> fileA = input.Block(input.U32());
    std::vector<uint8_t> fileB = input.Rest();
    {
        CMdlFakeArchive files;
        for (uint8_t stream : {MDL_STREAM_SOURCE, MDL_STREAM_EXPANDED}) {
            files.Put(0x201, stream, fileA);
            files.Put(0x202, stream, fileB);
        }
        std::vector<uint8_t> container;
        {
            HRiff riff = RiffCreate(MDL_RIFF_TYPE);
            TArray<uint8_t>* chunk = RiffLockChunkWrite(riff, MDL_CHUNK_C_ANIM_FILES);
            if (!list.empty())
                chunk->Append(list.data(), uint32_t(list.size()));
            RiffUnlockChunkWrite(riff, MDL_CHUNK_C_ANIM_FILES);
            TArray<uint8_t> bytes;
            RiffWrite(riff, &bytes);
            RiffClose(riff);
            container.assign(bytes.begin(), bytes.end());
        }
        HRiff source = RiffOpenData(0, uint32_t(container.size()), container.data());
        MdlSkeletonOutput out;
        bool ok = ModelExpandSkeleton(skeleton.data(), uint32_t(skeleton.size()),
                                      CMdlFakeArchive::IdPath(0x200).c_str(), source, &out);
        RiffClose(source);
        FUZZ_CHECK(files.OpenCount() == 0);
        if (!ok || skeleton.size() <= MDL_EMPTY_BLOCK_BYTES) {
            FUZZ_CHECK(out.skeleton.Count() == 0);
        } else {
            MdlSkelEntry entry;
            FUZZ_CHECK(ModelCheckSkeletonLayout(out.skeleton.Ptr(), out.skeleton.Count(), &entry));
            FUZZ_CHECK(out.combinedFiles <= MDL_ANIM_MAX_FILES);
            if (out.combinedFiles) {
                CMdlCursor cursor(out.animNames.Ptr(), out.animNames.Count());
                CMdlNameTable names;
                FUZZ_CHECK(MdlReadNameTable(&cursor, &names) && cursor.AtEnd());
                FUZZ_CHECK(names.Count() == out.combinedFiles);
                // Combined sequences name accepted skeletons and their own
                // events.
                CMdlCursor seqs(entry.sequences, entry.sequenceCount * MdlSequenceExpanded::BYTES);
                for (uint32_t i = 0; i < entry.sequenceCount; ++i) {
                    MdlSequenceExpanded seq{};
                    MdlRead(&seqs, &seq);
                    FUZZ_CHECK(seq.skelIndex <= out.combinedFiles && seq.seq.key);
                    FUZZ_CHECK(seq.seq.firstEvent <= seq.seq.endEvent &&
                               seq.seq.endEvent <= entry.eventCount);
                }
            } else {
                FUZZ_CHECK(out.animNames.Count() == 0);
            }
        }
    }
    FuzzUtil::DrainLog();
    return 0;
}
