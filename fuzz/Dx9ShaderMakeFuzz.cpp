// libFuzzer target: binary material shaders of the Direct3D 9 back end made
// from a chunk on the fake runtime. A chunk is refused (the material then
// draws its texture stages) or made into passes that apply, bind their
// vertex shaders and layers, and release every shared record with the
// shader; nothing read from the chunk reaches an assertion.
//
// Input: the chunk bytes, id word first (its size word is set to the
// input's length, as the core hands out only chunks inside their file).
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "tests/TestUtil/Gr/DdiScripted.h"
#include "tests/TestUtil/Gr/Dx9Fake.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Dx9MakeFuzzWorld {
    CDx9Fake fake;
    CDdiScripted scripted;
    DxContext* context = nullptr;

    Dx9MakeFuzzWorld() {
        fake.faults.noRuntime = false;
        scripted.mode = GR_MODE_WINDOWED;
        Dx9DeviceSetWindowFlags(GR_WINDOW_FLAG_HEADLESS);
        DdiCmdCreate create{};
        create.hdr.bytes = sizeof create;
        create.hdr.type = DDI_CMD_CREATE;
        DdiAddrSet(create.callbacks, &scripted.table);
        DdiCmdValidate validate{};
        validate.hdr.bytes = sizeof validate;
        validate.hdr.type = DDI_CMD_VALIDATE;
        validate.pending = GR_PENDING_ALL;
        FUZZ_CHECK(Dx9DdiExecute(0, sizeof create, &create) == DDI_RESULT_OK &&
                   Dx9DdiExecute(0, sizeof validate, &validate) == DDI_RESULT_OK);
        context = Dx9DdiContext(0);
        FUZZ_CHECK(context && context->shaderCache);
        context->shaderQuality = 3;
        context->device.pixelShaderVersion = 0xFFFF0300;
        context->device.vertexShaderVersion = 0xFFFE0300;
    }
    // At exit, before the binding's own static: the device gives its
    // reference on the runtime back.
    ~Dx9MakeFuzzWorld() {
        DdiCmdDestroy destroy{};
        destroy.hdr.bytes = sizeof destroy;
        destroy.hdr.type = DDI_CMD_DESTROY;
        Dx9DdiExecute(0, sizeof destroy, &destroy);
        Dx9BindShutdown();
        Dx9DeviceSetWindowFlags(0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Dx9MakeFuzzWorld* s_world = [] {
        auto* world = new Dx9MakeFuzzWorld;
        std::atexit([] { delete s_world; });
        return world;
    }();
    if (size < 8 || size > (1u << 20))
        return 0;
    DxContext* context = s_world->context;
    DdiScriptedMaterial& material = s_world->scripted.materials[1];
    material.binary.assign(data, data + size);
    const uint32_t bodyBytes = uint32_t(size - 8);
    std::memcpy(material.binary.data() + 4, &bodyBytes, 4);
    material.texTransforms = {3, 4};
    material.stages = {{0x3, 13, 13, 0, 0, 0, 0xFFFFFFFF, {0, 0}},
                       {0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, {0xFFFFFFFF, 0xFFFFFFFF}}};

    CDx9Shader* shader = Dx9ShaderGet(context, 1);
    const uint32_t passes = shader->GetPassCount();
    const uint32_t textures[2] = {70, 71};
    for (uint32_t pass = 0; pass < passes; ++pass) {
        Dx9PassOutputs outputs;
        bool last = false;
        if (!Dx9ShaderBeginPass(context, 1, pass, &outputs, &last))
            continue;
        FUZZ_CHECK(last == (pass + 1 == passes));
        FUZZ_CHECK(outputs.samplerCount <= SHADER_MAX_STAGES &&
                   outputs.texCoordCount <= SHADER_MAX_STAGES);
        Dx9ShaderBindLayers(context, outputs, textures, 2, 1.0f);
        uint32_t builtin[64];
        Dx9ShaderSetVertexShader(context, 1, 0, pass, D3DFVF_XYZ | D3DFVF_NORMAL, 1, 1, nullptr, 0,
                                 builtin);
    }
    Dx9ShaderRelease(context, 1);
    FUZZ_CHECK(Dx9ShaderCacheDataCount(context->shaderCache) == 0);
    // A fresh cache and state for the next input.
    Dx9ShaderDestroyAll(context);
    Dx9ShaderResetState(context);
    // The fake's records would grow over the run.
    s_world->fake.trace.clear();
    s_world->fake.stateSets.clear();
    s_world->fake.vertexShaders.clear();
    s_world->scripted.constantNames.clear();
    FuzzUtil::DrainLog();
    return 0;
}
