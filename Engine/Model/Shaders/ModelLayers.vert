#version 300 es
// Vertex side of the model's built-in two- and three-texture materials:
// the position through the world-view-projection rows, the vertex colour
// and the first three coordinate sets passed on under the names the
// back end's generated vertex shaders give them.
in vec3 a_position;
in vec4 a_diffuse;
in vec4 a_texcoord0;
in vec4 a_texcoord1;
in vec4 a_texcoord2;
uniform vec4 grWorldViewProj[4];
out vec4 v_output0;
out vec4 v_texcoord0;
out vec4 v_texcoord1;
out vec4 v_texcoord2;
void main() {
    vec4 p = vec4(a_position, 1.0);
    gl_Position = vec4(dot(p, grWorldViewProj[0]), dot(p, grWorldViewProj[1]),
                       dot(p, grWorldViewProj[2]), dot(p, grWorldViewProj[3]));
    v_output0 = a_diffuse;
    v_texcoord0 = a_texcoord0;
    v_texcoord1 = a_texcoord1;
    v_texcoord2 = a_texcoord2;
}
