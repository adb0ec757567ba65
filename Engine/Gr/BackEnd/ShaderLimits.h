// Limits the back ends share for material shaders.
#pragma once

// Texture stages and samplers a material pass uses and whose state the back
// ends shadow (0..6): the texture binding, the stage state tables and the
// GLES stage encoder all count to this.
constexpr unsigned SHADER_MAX_STAGES = 7;
