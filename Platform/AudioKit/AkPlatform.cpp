// The runtime seam of the audio kit's declarations (no kit in the product).
#include "Platform/AudioKit/AkPlatform.h"

namespace {
IAkRuntime* s_runtime;
}  // namespace

IAkRuntime* AkPlatformSetRuntime(IAkRuntime* runtime) {
    IAkRuntime* previous = s_runtime;
    s_runtime = runtime;
    return previous;
}

AkResult AkSystemCreate(AkSystem** system) {
    if (!system)
        return AK_ERR_INVALID_PARAM;
    *system = nullptr;
    return s_runtime ? s_runtime->CreateSystem(system) : AK_ERR_UNAVAILABLE;
}
