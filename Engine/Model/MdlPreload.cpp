// Model preloading: hands paths to the installed loader. See
// Engine/Model/MdlPreload.h.
#include "Engine/Model/MdlPreload.h"

namespace {

ModelPreloadProc s_proc = nullptr;
void* s_user = nullptr;

}  // namespace

void ModelSetPreloadProc(ModelPreloadProc proc, void* user) {
    s_proc = proc;
    s_user = user;
}

void ModelPreload(const char16_t* path) {
    if (s_proc)
        s_proc(s_user, path);
}
