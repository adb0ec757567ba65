// The runtime seam of the Direct3D 9 declarations: library loading by name
// against the installed runtime (none in the product).
#include "Platform/Dx9/Dx9Platform.h"

#include <cstring>
#include <string>

struct Dx9Module {
    IDx9Runtime* runtime;
    std::string name;
};

namespace {
IDx9Runtime* s_runtime;
}  // namespace

bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Interface ids of our own.
const GUID IID_IDXGIFactory = {0x56480001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID IID_IDirectDraw7 = {0x56480001, 0x0001, 0x0001, {0, 0, 0, 0, 0, 0, 0, 2}};

IDx9Runtime* Dx9PlatformSetRuntime(IDx9Runtime* runtime) {
    IDx9Runtime* previous = s_runtime;
    s_runtime = runtime;
    return previous;
}

Dx9Module* Dx9LoadLibrary(const char* name) {
    if (!s_runtime || !name || !s_runtime->LoadLibrary(name))
        return nullptr;
    return new Dx9Module{s_runtime, name};
}

void* Dx9GetProcAddress(Dx9Module* module, const char* proc) {
    if (!module || !proc)
        return nullptr;
    return module->runtime->GetProcAddress(module->name.c_str(), proc);
}

void Dx9FreeLibrary(Dx9Module* module) {
    if (!module)
        return;
    module->runtime->FreeLibrary(module->name.c_str());
    delete module;
}
