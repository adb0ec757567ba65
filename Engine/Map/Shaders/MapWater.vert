#version 300 es
// The water disc (techniques 3 and 4). Coordinates come from the world
// position: the pattern's and the perturbation's through their scale and
// offset (waterPatternUv, waterPerturbUv: scale x, y, offset x, y), the
// reflection's from the clip position (the mirrored scene was drawn with
// the same projection), the fresnel term's from the angle between the view
// and the surface, the specular spot's from the clip position about the
// spot's projected point (waterSpecularUv: scale x, y, point x, y).
layout(location = 0) in vec4 inPosition;
uniform vec4 grWorldViewProj[4];
uniform vec4 grWorld[3];
uniform vec4 grCameraPosition;
uniform vec4 waterPatternUv;
uniform vec4 waterPerturbUv;
out vec2 vPattern;
out vec2 vPerturb;
out vec4 vClip;
out vec3 vView;
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
    vec3 w = vec3(dot(grWorld[0], p), dot(grWorld[1], p), dot(grWorld[2], p));
    vPattern = w.xy * waterPatternUv.xy + waterPatternUv.zw;
    vPerturb = w.xy * waterPerturbUv.xy + waterPerturbUv.zw;
    vClip = gl_Position;
    vView = grCameraPosition.xyz - w;
}
