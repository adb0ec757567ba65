#version 300 es
// Terrain chunks. Regular chunks (TRN_TILED 0): position, normal and one
// coordinate pair for the colour and light textures; tiled chunks: three
// pairs into the tile atlas and the light texture's pair. vSun (V0) is the
// sun's diffuse colour and vAmbient (V1) the ambient colour of the current
// light zone; the light texture's alpha says how much of the sun is lost.
// TRN_SHINY 1 adds the normal-mapped reflection's rows, 2 the plain
// reflection vector; both add the shine's height fade and the haze.
#ifndef TRN_TILED
#define TRN_TILED 0
#endif
#ifndef TRN_SHINY
#define TRN_SHINY 0
#endif
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord0;
#if TRN_TILED
layout(location = 3) in vec2 inTexCoord1;
layout(location = 4) in vec2 inTexCoord2;
layout(location = 5) in vec2 inTexCoord3;
out vec2 vAtlas0;
out vec2 vAtlas1;
out vec2 vAtlas2;
#endif
uniform vec4 grWorldViewProj[4];
uniform vec4 grLightAmbient;
uniform vec4 grLightDirDiffuse0;
out vec2 vLightUv;
out vec3 vSun;
out vec3 vAmbient;
#if TRN_SHINY
uniform vec4 grWorld[3];
uniform vec4 grWorldView[3];
uniform vec4 grCameraPosition;
uniform vec4 grHazeHeight;
uniform vec4 grHazeParams;
uniform vec4 trnShinyHeight;
uniform vec4 trnShinyStep;
uniform vec4 trnShinyStrength;
out vec4 vShine;
out float vFog;
#if TRN_SHINY == 1
uniform vec4 trnShinyScale;
uniform vec4 trnNScale;
out vec2 vShineUv;
out vec4 vRow0;
out vec4 vRow1;
out vec4 vRow2;
#else
out vec3 vReflect;
#endif
#endif
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
#if TRN_TILED
    vAtlas0 = inTexCoord0;
    vAtlas1 = inTexCoord1;
    vAtlas2 = inTexCoord2;
    vLightUv = inTexCoord3;
#else
    vLightUv = inTexCoord0;
#endif
    vSun = grLightDirDiffuse0.rgb;
    vAmbient = grLightAmbient.rgb;
#if TRN_SHINY
    vec3 world = vec3(dot(grWorld[0], p), dot(grWorld[1], p), dot(grWorld[2], p));
    // Full shine up to 0.472 of twice the shine height, none from 0.528.
    float u = world.z * trnShinyHeight.x;
    float t = clamp((u + trnShinyStep.x) * trnShinyStep.y, 0.0, 1.0);
    vShine = (1.0 - t * t * (trnShinyStep.z * t + trnShinyStep.w)) * trnShinyStrength;
    vec3 eye = normalize(grCameraPosition.xyz - world);
    float z = -dot(grWorldView[2], p);
    float distanceFog = z * grHazeParams.z + grHazeParams.w;
    float heightFog = -world.z * grHazeHeight.z + grHazeHeight.w;
    vFog = max(min(distanceFog, heightFog), z * grHazeHeight.y + 1.0);
#if TRN_SHINY == 1
    vec3 n = normalize(inNormal);
    vec3 tangent = vec3(0.0, -n.z, n.y) * inversesqrt(max(n.y * n.y + n.z * n.z, 1e-12));
    vec3 bitangent = cross(n, tangent);
    float s = trnNScale.x;
    vShineUv = world.xy * trnShinyScale.xy;
    vRow0 = vec4(s * bitangent.xy, bitangent.z, eye.x);
    vRow1 = vec4(s * tangent.xy, tangent.z, eye.y);
    vRow2 = vec4(s * n.xy, n.z, eye.z);
#else
    vec3 n = normalize(vec3(dot(grWorld[0].xyz, inNormal), dot(grWorld[1].xyz, inNormal),
                            dot(grWorld[2].xyz, inNormal)));
    vReflect = 2.0 * dot(n, eye) * n - eye;
#endif
#endif
}
