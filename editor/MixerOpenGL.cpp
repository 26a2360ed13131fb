// The room's OpenGL layer, on the framework's OpenGL thread: one full-screen
// triangle shaded per pixel, under the painted layer.
#include "editor/MixerView.h"
#include "editor/RoomShader.h"
#include "editor/ShaderLog.h"

#include <algorithm>

namespace quenta
{
using namespace juce::gl;

static_assert (MixerView::maxShaderOrbs == roomShader::maxSpheres);

void MixerView::newOpenGLContextCreated()
{
    shaderReady.store (buildShader());
}

namespace
{
// What keeps the context the framework made from drawing the room, or empty.
// The framework makes an older context when the one asked for cannot be
// had, and then the room's vertex array may not exist at all.
juce::String missingFromContext()
{
    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    // Contexts before 3.0 know neither query; their errors are dropped (a
    // lost context would report one for ever).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i)
        ;
    if (glGenVertexArrays != nullptr && (major > 3 || (major == 3 && minor >= 2)))
        return {};
    const auto* version = (const char*) glGetString (GL_VERSION);
    return "no OpenGL 3.2 context: the context made is " + juce::String (version != nullptr ? version : "of no known version");
}
} // namespace

bool MixerView::buildShader()
{
    releaseShader();
    if (const auto missing = missingFromContext(); missing.isNotEmpty())
    {
        appendShaderLog (missing);
        return false;
    }
    shaderProgram = std::make_unique<juce::OpenGLShaderProgram> (glContext);
    auto& program = *shaderProgram;
    const auto* fragment = shading == Shading::failing ? roomShader::failingFragment : roomShader::fragment;
    const bool built = program.addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (roomShader::vertex))
                       && program.addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragment))
                       && program.link();
    if (! built)
    {
        // The painted layer draws the whole room from now on; the user sees
        // no message, the log keeps the reason.
        appendShaderLog (program.getLastError());
        shaderProgram.reset();
        return false;
    }

    const auto id = program.getProgramID();
    uniforms.resolution = glGetUniformLocation (id, "u_res");
    uniforms.time = glGetUniformLocation (id, "u_time");
    uniforms.count = glGetUniformLocation (id, "u_n");
    uniforms.position = glGetUniformLocation (id, "u_pos");
    uniforms.radius = glGetUniformLocation (id, "u_rad");
    uniforms.colour = glGetUniformLocation (id, "u_col");
    uniforms.hot = glGetUniformLocation (id, "u_hot");
    uniforms.glow = glGetUniformLocation (id, "u_glow");
    uniforms.vertexAttribute = glGetAttribLocation (id, "a");

    // One triangle reaching past the viewport's corners covers all of it.
    const GLfloat triangle[] { -1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f };
    glGenVertexArrays (1, &vertexArray);
    glBindVertexArray (vertexArray);
    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (triangle), triangle, GL_STATIC_DRAW);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return true;
}

void MixerView::releaseShader()
{
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    vertexBuffer = 0;
    vertexArray = 0;
    shaderProgram.reset();
}

void MixerView::openGLContextClosing()
{
    shaderReady.store (false);
    releaseShader();
}

void MixerView::renderOpenGL()
{
    const float scale = (float) glContext.getRenderingScale();
    const float W = (float) viewWidth.load(), H = (float) viewHeight.load();
    const int width = juce::roundToInt (scale * W), height = juce::roundToInt (scale * H);
    glViewport (0, 0, width, height);
    glClearColor (0.012f, 0.016f, 0.035f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);

    if (! shaderReady.load() || shaderProgram == nullptr)
        return;

    // Copied under the lock, drawn after it: the message thread never waits
    // for a frame.
    constexpr int maxOrbs = roomShader::maxSpheres;
    GLfloat position[2 * maxOrbs], radius[maxOrbs], colour[3 * maxOrbs], hot[maxOrbs], glow[maxOrbs];
    int n = 0;
    {
        const std::lock_guard<std::mutex> lock (orbLock);
        n = std::min ((int) orbs.size(), maxOrbs);
        for (int i = 0; i < n; ++i)
        {
            const auto& orb = orbs[(size_t) i];
            position[2 * i] = scale * orb.x;
            position[2 * i + 1] = scale * (H - orb.y);
            radius[i] = scale * orb.radius;
            colour[3 * i] = orb.red;
            colour[3 * i + 1] = orb.green;
            colour[3 * i + 2] = orb.blue;
            hot[i] = orb.hot;
            glow[i] = orb.glow;
        }
    }
    // With no spheres only the clear colour lies under the painted layer.
    if (n == 0)
        return;

    shaderProgram->use();
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    const auto attribute = (GLuint) uniforms.vertexAttribute;
    glVertexAttribPointer (attribute, 2, GL_FLOAT, GL_FALSE, 2 * sizeof (GLfloat), nullptr);
    glEnableVertexAttribArray (attribute);

    // The time since the view was made: seconds since boot would lose the
    // shader's float precision after days of uptime.
    glUniform2f (uniforms.resolution, (GLfloat) width, (GLfloat) height);
    glUniform1f (uniforms.time, (GLfloat) ((juce::Time::getMillisecondCounterHiRes() - createdAtMs) / 1000.0));
    glUniform1i (uniforms.count, n);
    glUniform2fv (uniforms.position, n, position);
    glUniform1fv (uniforms.radius, n, radius);
    glUniform3fv (uniforms.colour, n, colour);
    glUniform1fv (uniforms.hot, n, hot);
    glUniform1fv (uniforms.glow, n, glow);

    glDrawArrays (GL_TRIANGLES, 0, 3);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}
} // namespace quenta
