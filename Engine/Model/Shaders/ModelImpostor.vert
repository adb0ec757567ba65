#version 300 es
// Vertex side of the impostor material: the quad's corner through the
// world-view-projection rows, its picture coordinate through the first two
// rows of texture transform 0 (the picture's rectangle in its sheet), and
// the haze amount of the corner from its world height and view depth,
// passed in every component of v_output0. The sheet is a render target,
// which keeps its first row at the bottom while the transform counts v
// from the top: v flips once here.
in vec3 a_position;
in vec4 a_texcoord0;
uniform vec4 grWorldViewProj[4];
uniform vec4 grWorld[3];
uniform vec4 grWorldView[3];
uniform vec4 grTexTrans0[3];
uniform vec4 grHazeHeight;
uniform vec4 grHazeParams;
out vec4 v_output0;
out vec4 v_texcoord0;
void main() {
    vec4 p = vec4(a_position, 1.0);
    gl_Position = vec4(dot(p, grWorldViewProj[0]), dot(p, grWorldViewProj[1]),
                       dot(p, grWorldViewProj[2]), dot(p, grWorldViewProj[3]));
    vec3 uv = vec3(a_texcoord0.xy, 1.0);
    v_texcoord0 = vec4(dot(uv, grTexTrans0[0].xyz), 1.0 - dot(uv, grTexTrans0[1].xyz), 0.0,
                       1.0);
    float z = dot(grWorld[2], p);
    float d = dot(grWorldView[2], p);
    float clear = max(1.0 - d * grHazeHeight.y,
                      min(grHazeHeight.w - z * grHazeHeight.z, grHazeParams.w - d * grHazeParams.z));
    v_output0 = vec4(clamp(1.0 - clear, 0.0, 1.0));
}
