#version 300 es
// The water's colour (techniques 3 and 4). The perturbation texture
// (s_tex0, two signed components) shifts every lookup by up to
// waterPerturbStrength.x. The mirrored scene (s_tex1, sampled at the
// fragment's screen place) is blended with the absorption colour by the
// fresnel term: the fresnel texture (s_tex2, alpha falling from 1 at a
// grazing view to 1/256 looking straight down) times waterFresnel.x, twice
// over so that the default 0.5 mirrors fully at the horizon. The pattern
// (s_tex3) is laid over it by its alpha, tinted by waterPattern.
// WATER_SPECULAR 1 adds the specular spot times waterSpecularColor in the
// same pass, its shape computed as the specular texture's texels are (a
// stored material holds at most four textures that are no cube maps);
// WATER_SPECULAR 2 is the second pass of the program material, the spot
// alone from the specular texture (s_tex1) added to the frame.
precision mediump float;
#ifndef WATER_SPECULAR
#define WATER_SPECULAR 0
#endif
uniform sampler2D s_tex0;
uniform sampler2D s_tex1;
uniform sampler2D s_tex2;
#if WATER_SPECULAR != 2
uniform sampler2D s_tex3;
uniform vec4 waterFresnel;
uniform vec4 waterPattern;
uniform vec4 waterAbsorption;
#endif
#if WATER_SPECULAR != 0
uniform vec4 waterSpecularColor;
uniform vec4 waterSpecularUv;
#endif
uniform vec4 waterPerturbStrength;
in vec2 vPattern;
in vec2 vPerturb;
// World distances run to tens of thousands of units: squared at medium
// precision (16-bit floats on some drivers) the view vector's length
// overflows and the surface reads as seen edge-on everywhere.
in highp vec4 vClip;
in highp vec3 vView;
out vec4 outColor;

#if WATER_SPECULAR != 0
vec2 spotUv(vec2 screen, vec2 shift) {
    return (screen - waterSpecularUv.zw) * waterSpecularUv.xy + 0.5 + shift;
}
#endif

void main() {
    vec2 shift = texture(s_tex0, vPerturb).xy * waterPerturbStrength.x;
    vec2 screen = vClip.xy / vClip.w;
#if WATER_SPECULAR == 2
    outColor = vec4(waterSpecularColor.rgb * texture(s_tex1, spotUv(screen, shift)).r, 0.0);
#else
    vec3 reflection = texture(s_tex1, screen * 0.5 + 0.5 + shift).rgb;
    float facing = abs(vView.z) / length(vView);
    float f = clamp(texture(s_tex2, vec2(facing, 0.5)).a * waterFresnel.x * 2.0, 0.0, 1.0);
    vec4 color = vec4(mix(waterAbsorption.rgb, reflection, f), mix(waterAbsorption.a, 1.0, f));
    vec4 pattern = texture(s_tex3, vPattern + shift) * waterPattern;
    color.rgb = mix(color.rgb, pattern.rgb, pattern.a);
#if WATER_SPECULAR == 1
    float d = length(spotUv(screen, shift) - 0.5);
    color.rgb += waterSpecularColor.rgb * pow(clamp(1.0 - d / 0.6, 0.0, 1.0), 8.0);
#endif
    outColor = color;
#endif
}
