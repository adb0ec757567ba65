// vhtool compress / decompress: the program's stream format on files.
#include "Apps/vhtool/Vht.h"

#include "Base/Compress/Cmp.h"

#include <cstring>

namespace {

struct CompressArgs {
    const char* oldPath = nullptr;
    const char* sizeText = nullptr;
    const char* in = nullptr;
    const char* out = nullptr;
};

// Options --old (both commands) and --size (when sizeAllowed) anywhere, then
// IN and OUT, which must name different files than the inputs.
int ParseArgs(const VhtCommand& command, int argc, char** argv, bool sizeAllowed,
              CompressArgs* args) {
    std::vector<const char*> names;
    int rc = sizeAllowed
                 ? VhtParseArgs(command, argc, argv,
                                {{"--old", &args->oldPath}, {"--size", &args->sizeText}}, &names)
                 : VhtParseArgs(command, argc, argv, {{"--old", &args->oldPath}}, &names);
    if (rc)
        return rc;
    if (names.size() < 2)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "IN and OUT");
    if (names.size() > 2)
        return VhtUsageError(command, VHT_MSG_TOO_MANY);
    if (sizeAllowed && !args->sizeText)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "--size");
    args->in = names[0];
    args->out = names[1];
    return VHT_EXIT_OK;
}

// The decoding window of a streamed output: large enough that writes are
// few, small enough to stay in the processor's cache.
constexpr uint32_t DECODE_WINDOW_BYTES = 512 * 1024;
// The encoding window: the stream is written out each time it fills.
constexpr uint32_t ENCODE_WINDOW_BYTES = 256 * 1024;

bool WriteOut(const void* data, size_t bytes, void* file) {
    return static_cast<VhtNewFile*>(file)->Write(data, bytes);
}

}  // namespace

int VhtCompressMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("compress");
    CompressArgs args;
    if (int rc = ParseArgs(command, argc, argv, false, &args))
        return rc;
    if (!VhtCheckOutput(args.out, {args.in, args.oldPath}))
        return VHT_EXIT_FAILED;
    VhtBuffer source, old, output;
    if (!VhtReadFile(args.in, &source, VHT_MAX_FILE_BYTES, true))
        return VHT_EXIT_FAILED;
    if (args.oldPath && !VhtReadFile(args.oldPath, &old, VHT_MAX_FILE_BYTES, true))
        return VHT_EXIT_FAILED;
    const void* oldData = args.oldPath ? old.data : nullptr;
    // A regular output is written as the stream is made, through a window
    // that stays in the processor's cache (a whole output in memory is
    // fresh pages to fill and then a cold copy to write); anything else is
    // compressed whole first.
    if (!VhtNewFile::Usable(args.out)) {
        if (!output.Allocate(source.bytes, args.out))
            return VHT_EXIT_FAILED;
        uint32_t stored = 0;
        CmpCompress(output.data, &stored, source.data, source.bytes, oldData, old.bytes, 0);
        return VhtWriteFile(args.out, output.data, stored) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
    }
    VhtNewFile file;
    if (!file.Create(args.out) || !output.Allocate(ENCODE_WINDOW_BYTES, args.out))
        return VHT_EXIT_FAILED;
    uint32_t stream = CmpCompressToSink(source.data, source.bytes, oldData, old.bytes, output.data,
                                        output.bytes, WriteOut, &file);
    // No stream: compression did not pay (the source is stored raw, as the
    // format says), or a write failed and has said so.
    if (stream == UINT32_MAX &&
        (file.Failed() || !file.Restart() || !file.Write(source.data, source.bytes)))
        return VHT_EXIT_FAILED;
    // Not synced, as the output has never been: a compressed file is made
    // again from its source.
    return file.Commit(false) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int VhtDecompressMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("decompress");
    CompressArgs args;
    if (int rc = ParseArgs(command, argc, argv, true, &args))
        return rc;
    uint32_t size = 0;
    if (!VhtParseSize(args.sizeText, &size) || size > VHT_MAX_FILE_BYTES)
        return VhtUsageError(command, VHT_MSG_BAD_SIZE, args.sizeText, VHT_MAX_FILE_BYTES + 1);
    if (!VhtCheckOutput(args.out, {args.in, args.oldPath}))
        return VHT_EXIT_FAILED;
    VhtBuffer stored, old, output;
    if (!VhtReadFile(args.in, &stored, VHT_MAX_FILE_BYTES, true))
        return VHT_EXIT_FAILED;
    if (args.oldPath && !VhtReadFile(args.oldPath, &old, VHT_MAX_FILE_BYTES, true))
        return VHT_EXIT_FAILED;
    // A stream is never longer than its data; the decoder takes that as given.
    if (stored.bytes > size) {
        VhtError(VHT_MSG_LONGER_THAN_SIZE, args.in, stored.bytes, size);
        return VHT_EXIT_FAILED;
    }
    // A regular output is written as it is decoded, through a window that
    // stays in the processor's cache; anything else is decoded whole first.
    VhtNewFile file;
    bool streamed = VhtNewFile::Usable(args.out);
    if (streamed ? !file.Create(args.out) || !output.Allocate(DECODE_WINDOW_BYTES, args.out)
                 : !output.Allocate(size, args.out))
        return VHT_EXIT_FAILED;
    const void* oldData = args.oldPath ? old.data : nullptr;
    uint64_t bitsRead = 0;
    bool decoded = streamed
                       ? CmpDecompressToSink(size, stored.data, stored.bytes, oldData, old.bytes,
                                             output.data, output.bytes, WriteOut, &file, &bitsRead)
                       : CmpDecompressEx(output.data, size, stored.data, stored.bytes, oldData,
                                         old.bytes, &bitsRead);
    if (!decoded) {
        // A failed write has said so already.
        if (!streamed || !file.Failed())
            VhtError(VHT_MSG_CORRUPT, args.in);
        return VHT_EXIT_FAILED;
    }
    // The decoder reads missing bits as zero; a stream that needed them was
    // shorter than --size says.
    if (stored.bytes != size && bitsRead > CmpStreamBits(stored.bytes)) {
        VhtError(VHT_MSG_ENDS_EARLY, args.in, size);
        return VHT_EXIT_FAILED;
    }
    bool ok = streamed ? file.Commit(true) : VhtWriteFile(args.out, output.data, size);
    return ok ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}
