#version 300 es
// Bloom chain step over the region of the source (ScreenViewport: its
// corners in texture coordinates): nine taps, every one kept inside the
// region shrunk by 1.0 texel.
precision mediump float;
uniform sampler2D s_tex0;
uniform vec4 ScreenDimsInv;
uniform vec4 ScreenViewport;
in vec2 vTexCoord;
out vec4 outColor;
vec4 Tap(vec2 p, vec2 lo, vec2 hi) {
    return texture(s_tex0, clamp(p, lo, hi));
}
void main() {
    vec2 t = ScreenDimsInv.xy;
    vec2 lo = ScreenViewport.xy + 1.0 * t, hi = ScreenViewport.zw - 1.0 * t;
    vec2 p = mix(ScreenViewport.xy, ScreenViewport.zw, vTexCoord);
    vec4 c = 4.0 * Tap(p, lo, hi);
    c += 2.0 * (Tap(p + vec2(1.5, 0.0) * t, lo, hi) + Tap(p - vec2(1.5, 0.0) * t, lo, hi) +
                Tap(p + vec2(0.0, 1.5) * t, lo, hi) + Tap(p - vec2(0.0, 1.5) * t, lo, hi));
    c += Tap(p + vec2(1.58975, 1.58975) * t, lo, hi) + Tap(p + vec2(-1.58975, 1.58975) * t, lo, hi) +
         Tap(p + vec2(1.58975, -1.58975) * t, lo, hi) + Tap(p + vec2(-1.58975, -1.58975) * t, lo, hi);
    c *= 0.0625;
    c *= dot(c.rgb, vec3(0.299, 0.587, 0.114));
    outColor = c;
}
