// The render window's choice of an EGL config.
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

// Walks the list in the order given and returns the index of the first config that passes both
// tests, so list order settles ties and an empty list gives -1.
int32_t GrWindowChooseConfig(const GrEglConfigRecord* configs, uint32_t count, bool pbuffer,
                             int32_t visualId) {
    const int32_t surfaceBit = pbuffer ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT;
    const int32_t alpha = pbuffer ? 8 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const GrEglConfigRecord& c = configs[i];
        if (!(c.surfaceType & surfaceBit) || !(c.renderableType & EGL_OPENGL_ES3_BIT))
            continue;
        if (c.red != 8 || c.green != 8 || c.blue != 8 || c.alpha != alpha || c.depth != 24 ||
            c.stencil != 8 || c.samples != 0)
            continue;
        // A pbuffer skips this test, whatever visual id is passed.
        if (!pbuffer && visualId && c.visualId != visualId)
            continue;
        return int32_t(i);
    }
    return -1;
}
