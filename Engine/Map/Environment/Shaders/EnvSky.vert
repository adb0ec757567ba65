#version 300 es
// The sky domes, drawn around the eye in the sky models' frame (z down).
// Both layers share the dome's coordinate pair; each scrolls along u by
// its own phase (skyCloudScroll1, and skyCloudScroll2 on the outer dome,
// ENV_SKY_OUTER 1). vHeight is the point's height above the ground plane
// for the haze, vShade the dome's grey (dark at the horizon).
#ifndef ENV_SKY_OUTER
#define ENV_SKY_OUTER 0
#endif
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord0;
uniform vec4 grWorldViewProj[4];
uniform vec4 grWorld[3];
uniform vec4 skyCloudScroll1;
uniform vec4 skyCloudScroll2;
out vec2 vUv;
out float vHeight;
out float vShade;
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
#if ENV_SKY_OUTER
    float scroll = skyCloudScroll2.x;
#else
    float scroll = skyCloudScroll1.x;
#endif
    vUv = vec2(inTexCoord0.x + scroll, inTexCoord0.y);
    vHeight = -dot(grWorld[2], p);
    vShade = inColor.r;
}
