#version 300 es
// The sky domes' colour. The inner dome (ENV_SKY_OUTER 0) lays each
// environment's cloud texture (s_tex1, s_tex3) over its sky (s_tex0,
// s_tex2) by the cloud's alpha; the outer dome draws each environment's
// high cloud texture (s_tex0, s_tex1) and is blended over the inner one
// by its alpha. With two environments (ENV_SKY_LAYERS 2) the second is
// mixed in by its weight (skyBlendWeights1.w; skyBlendWeights0.w is the
// first's, the two sum to 1). The haze turns the colour towards the fog
// colour near the horizon: full at or below the haze height (skyHazeScale.y
// is its negation), gone one haze distance above it (skyHazeScale.x is
// 1 / distance squared).
precision mediump float;
#ifndef ENV_SKY_LAYERS
#define ENV_SKY_LAYERS 1
#endif
#ifndef ENV_SKY_OUTER
#define ENV_SKY_OUTER 0
#endif
// Each variant declares exactly the textures its material has.
uniform sampler2D s_tex0;
#if ENV_SKY_LAYERS == 2 || !ENV_SKY_OUTER
uniform sampler2D s_tex1;
#endif
#if ENV_SKY_LAYERS == 2 && !ENV_SKY_OUTER
uniform sampler2D s_tex2;
uniform sampler2D s_tex3;
#endif
#if ENV_SKY_LAYERS == 2
uniform vec4 skyBlendWeights0;
uniform vec4 skyBlendWeights1;
#endif
uniform vec4 skyHazeScale;
uniform vec4 grFogColor;
in vec2 vUv;
in float vHeight;
in float vShade;
out vec4 outColor;

#if ENV_SKY_OUTER
vec4 layerColor(sampler2D cloud) {
    return texture(cloud, vUv);
}
#else
vec4 layerColor(sampler2D sky, sampler2D cloud) {
    vec4 s = texture(sky, vUv);
    vec4 c = texture(cloud, vUv);
    return vec4(mix(s.rgb, c.rgb, c.a), 1.0);
}
#endif

void main() {
#if ENV_SKY_OUTER
#if ENV_SKY_LAYERS == 2
    vec4 color = layerColor(s_tex0) * skyBlendWeights0.w + layerColor(s_tex1) * skyBlendWeights1.w;
#else
    vec4 color = layerColor(s_tex0);
#endif
#else
#if ENV_SKY_LAYERS == 2
    vec4 color = layerColor(s_tex0, s_tex1) * skyBlendWeights0.w +
                 layerColor(s_tex2, s_tex3) * skyBlendWeights1.w;
#else
    vec4 color = layerColor(s_tex0, s_tex1);
#endif
#endif
    float above = max(vHeight + skyHazeScale.y, 0.0);
    float haze = clamp(1.0 - above * above * skyHazeScale.x, 0.0, 1.0);
    outColor = vec4(mix(color.rgb, grFogColor.rgb, haze), color.a);
}
