#version 300 es
// A footprint's colour, which the pass multiplies into the ground twice
// over (mid grey leaves the ground as it is). The atlas (s_tex0) holds the
// print's relief as a tangent-space normal in its colour and the print's
// depth in its alpha. The relief tilts the ground normal by the tangents,
// whose length is the surface's tangent scale (deep on mud and snow, faint
// on stone); lit from above and a little from the west, a tilted wall of
// the print darkens more than its floor. z grows downward: up is -z.
precision mediump float;
uniform sampler2D s_tex0;
in vec3 vNormal;
in vec3 vTangent;
in vec3 vBitangent;
in vec2 vUv;
out vec4 outColor;
void main() {
    vec4 atlas = texture(s_tex0, vUv);
    vec2 relief = atlas.rg * 2.0 - 1.0;
    vec3 n = normalize(vNormal + relief.x * vTangent + relief.y * vBitangent);
    float lit = max(dot(n, normalize(vec3(-0.3, 0.0, -1.0))), 0.0);
    float shade = atlas.a * (0.6 + 0.4 * (1.0 - lit));
    outColor = vec4(vec3(0.5 - 0.35 * shade), 1.0);
}
