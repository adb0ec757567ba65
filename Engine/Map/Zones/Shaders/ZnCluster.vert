#version 300 es
// Ground-cover clusters. The instances are already in world space (the
// cluster's world matrix is the identity): set 0 is the atlas pair, set 1
// the instance's base x and y, which grTexTrans0 maps onto the light
// texture of the block's terrain chunk, and set 2 the vertex's height above
// its base and the base's x + y. ZN_SWAY 1 leans every instance with the
// wind: angle = phase (znAfs.w) + (x + y) x znConst3.z, brought into
// [-pi, pi) by znConst3.x (1 / 2 pi) and znConst1 (2 pi, -pi); its cosine
// from the Taylor coefficients znConst1.zw and znConst2; the lean is
// cos x height x znAfs.y / znAfs.x, so the tips move and the bases stay.
#ifndef ZN_SWAY
#define ZN_SWAY 0
#endif
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord0;
layout(location = 3) in vec2 inTexCoord1;
layout(location = 4) in vec2 inTexCoord2;
uniform vec4 grWorldViewProj[4];
uniform vec4 grTexTrans0[3];
uniform vec4 grLightAmbient;
uniform vec4 grLightDirDiffuse0;
#if ZN_SWAY
uniform vec4 znConst1;
uniform vec4 znConst2;
uniform vec4 znConst3;
uniform vec4 znAfs;
#endif
out vec2 vAtlasUv;
out vec2 vLightUv;
out vec3 vSun;
out vec3 vAmbient;
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
#if ZN_SWAY
    float a = fract((znAfs.w + inTexCoord2.y * znConst3.z) * znConst3.x) * znConst1.x + znConst1.y;
    float a2 = a * a;
    float c = znConst1.z +
              a2 * (znConst1.w + a2 * (znConst2.w + a2 * (znConst2.z + a2 * (znConst2.y +
                                                                             a2 * znConst2.x))));
    p.xy += vec2(c, 0.5 * c) * (inTexCoord2.x * znAfs.y / znAfs.x);
#endif
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
    vec4 base = vec4(inTexCoord1, 0.0, 1.0);
    vAtlasUv = inTexCoord0;
    vLightUv = vec2(dot(grTexTrans0[0], base), dot(grTexTrans0[1], base));
    vSun = grLightDirDiffuse0.rgb;
    vAmbient = grLightAmbient.rgb;
}
