// Model preload requests. See Engine/Model/MdlPreload.h.
#include "Engine/Model/MdlPreload.h"

namespace {

ModelPreloadProc s_preload = nullptr;

}  // namespace

void ModelSetPreloadProc(ModelPreloadProc proc) {
    s_preload = proc;
}

void ModelPreload(const char16_t* path) {
    if (s_preload)
        s_preload(path);
}
