// The file client on one named server: seams that answer the name lookups
// with the given address instead of asking the resolver, and keep no port.
#include "Net/FileCli/FileCli.h"

#include <mutex>
#include <vector>

namespace {

FcSrvSeams s_seams;  // FileCliSetSeams keeps the pointer
std::mutex s_lookupLock;
std::vector<unsigned> s_lookups;

// Lookups start while the client attaches, under its locks: they are only
// noted here and answered once the attach has returned.
void Lookup(unsigned dnsIndex, const char16_t*, uint32_t) {
    std::lock_guard<std::mutex> lock(s_lookupLock);
    s_lookups.push_back(dnsIndex);
}

std::vector<unsigned> TakeLookups() {
    std::vector<unsigned> pending;
    std::lock_guard<std::mutex> lock(s_lookupLock);
    pending.swap(s_lookups);
    return pending;
}

void LookupCancel() {
    for (unsigned i : TakeLookups())
        FcSrvOnLookup(i, 0, nullptr);
}

bool PortLoad(uint32_t*) {
    return false;
}

void PortSave(uint32_t) {
}

}  // namespace

void FileCliAttachDirect(ExeArchive* primary, const IoAddress& address, uint32_t port, const FileCliHost* host) {
    s_seams = FcSrvSeams{nullptr, Lookup, LookupCancel, PortLoad, PortSave, {port, port}, false};
    FileCliSetSeams(&s_seams);
    FileCliAttach(primary, nullptr, 0, host);
    bool answered = false;
    for (unsigned index : TakeLookups()) {
        FcSrvOnLookup(index, answered ? 0 : 1, answered ? nullptr : &address);
        answered = true;
    }
}

void FileCliDetachDirect() {
    FileCliShutdown();
    FileCliSetSeams(nullptr);
}
