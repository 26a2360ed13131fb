/*
 * Holds the room's GLSL sources as raw string constants: a vertex shader that passes positions
 * straight through, a fragment shader that computes each pixel from its uniforms alone, and a
 * third source that names an undeclared variable and so cannot compile. The fragment shader builds
 * a nebula from three drifting fractal-noise layers and darkens it towards the edges. It then
 * sprinkles hashed star pixels and loops over the spheres, adding each sphere's glow and choosing
 * the front surface to shade. A final tone map keeps the summed light below 1.
 */
#include "editor/RoomShader.h"

namespace quenta::roomShader
{
// The attribute must already be in clip space, from -1 to 1. No matrix is applied, so the caller's
// vertices alone decide what is covered.
const char* const vertex = R"(
attribute vec2 a;
void main()
{
    gl_Position = vec4 (a, 0.0, 1.0);
}
)";

// The loop runs to the literal 24, which must match maxSpheres, and stops at u_n. Front-most wins
// by depth = 0.6 * y + z, where y runs up from the bottom. For example, at one pixel, sphere A (r
// 30, y 100, pixel at its centre) scores 60 + 30 = 90, while sphere B (r 30, y 120, pixel 20 from
// its centre, z = sqrt(900 - 400) ≈ 22.4) scores 72 + 22.4 = 94.4, so B is drawn. In the tone map,
// 0.8 becomes 0.5 and then about 0.574 after the 0.8 power.
const char* const fragment = R"(
uniform vec2 u_res;
uniform float u_time;
uniform int u_n;
uniform vec2 u_pos[24];
uniform float u_rad[24];
uniform vec3 u_col[24];
uniform float u_hot[24];
uniform float u_glow[24];

float hash (vec2 p)
{
    return fract (sin (dot (p, vec2 (127.1, 311.7))) * 43758.5453);
}

float noise (vec2 p)
{
    vec2 i = floor (p);
    vec2 f = fract (p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash (i);
    float b = hash (i + vec2 (1.0, 0.0));
    float c = hash (i + vec2 (0.0, 1.0));
    float d = hash (i + vec2 (1.0, 1.0));
    return mix (mix (a, b, w.x), mix (c, d, w.x), w.y);
}

float fbm (vec2 p)
{
    float sum = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave)
    {
        sum += amplitude * noise (p);
        p *= 2.02;
        amplitude *= 0.5;
    }
    return sum;
}

void main()
{
    vec2 f = gl_FragCoord.xy;
    vec2 uv = f / u_res;
    float t = u_time;

    vec3 colour = vec3 (0.008, 0.010, 0.022);
    float A = fbm (2.4 * uv + vec2 (0.013 * t, 0.0));
    float B = fbm (4.6 * uv - vec2 (0.0, 0.009 * t) + 11.0);
    float C = fbm (3.4 * uv + 7.0);
    colour += vec3 (0.11, 0.04, 0.18) * A * A * 0.85;
    colour += vec3 (0.02, 0.07, 0.18) * B * B * 0.70;
    colour += vec3 (0.00, 0.11, 0.10) * C * C * C * 0.45;

    colour *= 1.0 - 0.5 * length (uv - vec2 (0.5, 0.5));

    float s1 = hash (floor (0.6 * f));
    if (s1 > 0.990)
        colour += vec3 (1.0) * 0.9 * (0.4 + 0.6 * sin (2.0 * t + 40.0 * s1));
    float s2 = hash (floor (0.33 * f) + 7.0);
    if (s2 > 0.995)
        colour += vec3 (0.6, 0.7, 1.0) * 0.8;

    // Every sphere lights the background; the nearest surface owns the pixel.
    int owner = -1;
    float ownerDepth = 0.0;
    float ownerZ = 0.0;
    for (int i = 0; i < 24; ++i)
    {
        if (i >= u_n)
            break;
        vec2 d = f - u_pos[i];
        float dist = length (d);
        float r = u_rad[i];
        colour += u_col[i] * exp (-dist / (1.3 * r)) * u_glow[i] * 0.6;
        if (dist < r)
        {
            float z = sqrt (r * r - dist * dist);
            float depth = 0.6 * u_pos[i].y + z;
            if (owner < 0 || depth > ownerDepth)
            {
                owner = i;
                ownerDepth = depth;
                ownerZ = z;
            }
        }
    }

    if (owner >= 0)
    {
        float r = u_rad[owner];
        vec3 col = u_col[owner];
        float hot = u_hot[owner];
        vec3 L = normalize (vec3 (-0.35, 0.55, 0.78));
        vec3 N = normalize (vec3 ((f - u_pos[owner]) / r, ownerZ / r));
        float diffuse = clamp (dot (N, L), 0.0, 1.0);
        float specular = pow (clamp (dot (reflect (-L, N), vec3 (0.0, 0.0, 1.0)), 0.0, 1.0), 30.0);
        float rim = pow (1.0 - clamp (N.z, 0.0, 1.0), 2.6);
        float e = fbm (3.0 * N.xy + vec2 (t * (0.4 + 2.2 * hot), 0.2 * t));
        vec3 surface = col * (0.20 + 0.7 * diffuse) + vec3 (1.0) * 0.95 * specular
                     + col * rim * (1.7 + 1.5 * hot) + col * e * (0.12 + 0.5 * hot);
        colour = mix (surface, 1.3 * surface, hot);
    }

    colour = colour / (colour + 0.8);
    colour = pow (colour, vec3 (0.8));
    gl_FragColor = vec4 (colour, 1.0);
}
)";

// The source reads undeclaredColour, which is declared nowhere, so every compile of it ends in an
// error log.
const char* const failingFragment = R"(
void main()
{
    gl_FragColor = undeclaredColour;
}
)";
} // namespace quenta::roomShader
