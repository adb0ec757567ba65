#version 300 es
// Screen-space ambient occlusion by horizons: view positions rebuilt from
// the depth texture, a normal from the four neighbours, then 8 jittered
// directions of 4 samples each; a sample above the running horizon adds
// its rise, fading with distance. Writes 1 - occlusion.
precision highp float;
uniform sampler2D s_tex0;  // depth
uniform vec4 SsaoParams;     // radius, angle bias (radians), exponent
uniform vec4 ScreenDimsInv;
uniform vec4 ProjInv0;
uniform vec4 ProjInv1;
uniform vec4 ProjInv2;
uniform vec4 ProjInv3;
uniform vec4 ProjScale;
in vec2 vTexCoord;
out vec4 outColor;

vec3 ViewPosition(vec2 t) {
    float z = texture(s_tex0, t).r;
    vec2 ndc = 2.0 * t - 1.0;
    vec4 p = ProjInv0 * ndc.x + ProjInv1 * ndc.y + ProjInv2 * z + ProjInv3;
    return p.xyz / p.w;
}

vec3 Face(vec3 a, vec3 b) {
    vec3 n = cross(a, b);
    return n * inversesqrt(dot(n, n) + 1e-8);
}

void main() {
    vec2 texel = ScreenDimsInv.xy;
    vec2 t = vTexCoord;
    vec3 p = ViewPosition(t);
    vec3 l = ViewPosition(t - vec2(texel.x, 0.0)) - p;
    vec3 r = ViewPosition(t + vec2(texel.x, 0.0)) - p;
    vec3 u = ViewPosition(t + vec2(0.0, texel.y)) - p;
    vec3 d = ViewPosition(t - vec2(0.0, texel.y)) - p;
    vec3 n = Face(l, u) / ((abs(u.z) + abs(l.z)) * (abs(u.z) + abs(l.z)) + 0.001) +
             Face(u, r) / ((2.0 * abs(r.z)) * (2.0 * abs(r.z)) + 0.001) +
             Face(r, d) / ((abs(d.z) + abs(u.z)) * (abs(d.z) + abs(u.z)) + 0.001) +
             Face(d, l) / ((abs(l.z) + abs(d.z)) * (abs(l.z) + abs(d.z)) + 0.001);
    n *= inversesqrt(dot(n, n) + 1e-8);

    float radius = SsaoParams.x * ProjScale.x * 0.5 / (p.z * ProjScale.z + ProjScale.w) * texel.x;
    float h = fract(sin(dot(t, vec2(12.9898, 78.233))) * 43758.5);
    vec2 screen = 1.0 / texel;
    float sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float angle = float(k) * 0.78539816 + h * 6.2831853;
        vec2 dir = vec2(cos(angle), sin(angle));
        vec3 tangent = ViewPosition(t + dir * texel) - p;
        tangent -= n * dot(tangent, n);
        vec2 stepPixels = floor(radius * dir * screen / 3.0 + 0.5);
        vec2 sample0 = t + (dir + h * (stepPixels - dir)) * texel;
        float horizon = SsaoParams.y;
        for (int s = 0; s < 4; ++s) {
            vec2 at = (floor((sample0 + float(s) * stepPixels * texel) * screen) + 0.5) * texel;
            vec3 v = ViewPosition(at) - p;
            float dist = length(v) + 1e-8;
            float rise = dot(tangent, v) >= 0.0 ? -dot(n, v) / dist : 0.5;
            if (rise >= horizon) {
                float fade = clamp(dist / SsaoParams.x, 0.0, 1.0);
                sum += (rise - horizon) * (1.0 - fade * fade);
                horizon = rise;
            }
        }
    }
    float ao = clamp(pow(sum / 8.0, SsaoParams.z), 0.0, 1.0);
    outColor = vec4(vec3(1.0 - ao), 1.0);
}
