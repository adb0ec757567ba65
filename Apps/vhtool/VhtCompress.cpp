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

// Options --old (both commands) and --size (when sizeAllowed) in any order
// before or between the two paths. Returns VHT_EXIT_OK or a usage error.
int ParseArgs(const VhtCommand& command, int argc, char** argv, bool sizeAllowed,
              CompressArgs* args) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--old") || (sizeAllowed && !std::strcmp(a, "--size"))) {
            if (i + 1 >= argc)
                return VhtUsageError(command, "%s needs a value", a);
            const char*& slot = a[2] == 'o' ? args->oldPath : args->sizeText;
            if (slot)
                return VhtUsageError(command, "%s given twice", a);
            slot = argv[++i];
        } else if (a[0] == '-' && a[1] == '-' && a[2]) {
            return VhtUsageError(command, "unknown option '%s'", a);
        } else if (positional < 2) {
            (positional++ ? args->out : args->in) = a;
        } else {
            return VhtUsageError(command, "too many arguments");
        }
    }
    if (positional < 2)
        return VhtUsageError(command, "IN and OUT are required");
    if (sizeAllowed && !args->sizeText)
        return VhtUsageError(command, "--size is required");
    return VHT_EXIT_OK;
}

}  // namespace

int VhtCompressMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("compress");
    CompressArgs args;
    if (int rc = ParseArgs(command, argc, argv, false, &args))
        return rc;
    VhtBuffer source, old, output;
    if (!VhtReadFile(args.in, &source))
        return VHT_EXIT_FAILED;
    if (args.oldPath && !VhtReadFile(args.oldPath, &old))
        return VHT_EXIT_FAILED;
    output.Allocate(source.bytes);
    uint32_t stored = 0;
    CmpCompress(output.data, &stored, source.data, source.bytes, args.oldPath ? old.data : nullptr,
                old.bytes, 0);
    return VhtWriteFile(args.out, output.data, stored) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int VhtDecompressMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("decompress");
    CompressArgs args;
    if (int rc = ParseArgs(command, argc, argv, true, &args))
        return rc;
    uint32_t size = 0;
    if (!VhtParseSize(args.sizeText, &size))
        return VhtUsageError(command, "--size '%s' is not a byte count below 2147483647",
                             args.sizeText);
    VhtBuffer stored, old, output;
    if (!VhtReadFile(args.in, &stored))
        return VHT_EXIT_FAILED;
    if (args.oldPath && !VhtReadFile(args.oldPath, &old))
        return VHT_EXIT_FAILED;
    // A stream is never longer than its data; the decoder takes that as given.
    if (stored.bytes > size) {
        VhtError("corrupt data: '%s' holds %u bytes, more than --size %u", args.in, stored.bytes,
                 size);
        return VHT_EXIT_FAILED;
    }
    output.Allocate(size);
    if (!CmpDecompress(output.data, size, stored.data, stored.bytes,
                       args.oldPath ? old.data : nullptr, old.bytes)) {
        VhtError("corrupt data in '%s'", args.in);
        return VHT_EXIT_FAILED;
    }
    return VhtWriteFile(args.out, output.data, size) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}
