#pragma once

namespace quenta::roomShader
{
// The room's shaders, in the framework's portable dialect (attribute,
// varying, gl_FragColor): the framework translates them to the context's
// shading-language version.

// Passes the attribute "a" through as the clip-space position: one triangle
// that covers the viewport.
extern const char* const vertex;

// A starry nebula and up to 24 lit, glowing spheres, per pixel. Uniforms:
// u_res (viewport, physical pixels), u_time (seconds), u_n (spheres), and
// per sphere u_pos (centre, from the bottom left), u_rad, u_col, u_hot, u_glow.
extern const char* const fragment;

// A fragment shader that cannot compile.
extern const char* const failingFragment;

// The shaders' sphere arrays hold this many.
inline constexpr int maxSpheres = 24;
} // namespace quenta::roomShader
