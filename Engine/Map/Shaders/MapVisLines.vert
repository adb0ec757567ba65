#version 300 es
// The visibility grid's debug boxes: world positions through the
// world-view-projection rows, the vertex colour passed on.
in vec3 a_position;
in vec4 a_diffuse;
uniform vec4 grWorldViewProj[4];
out vec4 vColour;
void main() {
    vec4 p = vec4(a_position, 1.0);
    gl_Position = vec4(dot(p, grWorldViewProj[0]), dot(p, grWorldViewProj[1]),
                       dot(p, grWorldViewProj[2]), dot(p, grWorldViewProj[3]));
    vColour = a_diffuse;
}
