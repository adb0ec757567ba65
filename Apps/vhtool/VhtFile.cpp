// Shared helpers of the vhtool commands: error lines, whole-file reads and
// writes, numbers.
#include "Apps/vhtool/Vht.h"

#include "Base/Rtl/Mem.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void VhtError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "vhtool: %s\n", text);
}

int VhtUsageError(const VhtCommand& command, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "vhtool: %s (usage: vhtool %s %s)\n", text, command.name, command.usage);
    return VHT_EXIT_USAGE;
}

VhtBuffer::~VhtBuffer() {
    MemFree(data);
}

void VhtBuffer::Allocate(uint32_t size) {
    MemFree(data);
    data = static_cast<uint8_t*>(MEM_ALLOC(size, 0));
    bytes = size;
}

bool VhtReadFile(const char* path, VhtBuffer* buffer) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        VhtError("cannot open '%s': %s", path, std::strerror(errno));
        return false;
    }
    bool ok = false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        VhtError("cannot read '%s': not a regular file", path);
    } else if (uint64_t(size) >= MAX_ALLOC) {
        VhtError("'%s' is too large (%ld bytes; the limit is %zu)", path, size, MAX_ALLOC - 1);
    } else {
        buffer->Allocate(uint32_t(size));
        if (std::fread(buffer->data, 1, buffer->bytes, f) != buffer->bytes)
            VhtError("cannot read '%s': %s", path, std::ferror(f) ? std::strerror(errno) : "file shrank");
        else
            ok = true;
    }
    std::fclose(f);
    return ok;
}

bool VhtWriteFile(const char* path, const void* data, size_t bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        VhtError("cannot create '%s': %s", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        VhtError("cannot write '%s': %s", path, std::strerror(errno));
    return ok;
}

bool VhtParseSize(const char* text, uint32_t* value) {
    if (!*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v >= MAX_ALLOC)
            return false;
    }
    *value = uint32_t(v);
    return true;
}
