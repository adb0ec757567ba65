#version 300 es
// A footprint's vertex: the cell's world-space position through the
// world-view-projection rows; the print's frame (the ground normal and its
// side and forward tangents, both already times the surface's tangent
// scale) and its atlas coordinate pass on to the fragment.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBitangent;
layout(location = 4) in vec2 inTexCoord0;
uniform vec4 grWorldViewProj[4];
out vec3 vNormal;
out vec3 vTangent;
out vec3 vBitangent;
out vec2 vUv;
void main() {
    vec4 p = vec4(inPosition.xyz, 1.0);
    gl_Position = vec4(dot(grWorldViewProj[0], p), dot(grWorldViewProj[1], p),
                       dot(grWorldViewProj[2], p), dot(grWorldViewProj[3], p));
    vNormal = inNormal;
    vTangent = inTangent;
    vBitangent = inBitangent;
    vUv = inTexCoord0;
}
