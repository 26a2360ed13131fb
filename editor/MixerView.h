#pragma once

#include "editor/MixerModel.h"
#include "hub/QuentaHub.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quenta
{
// THE ROOM: every instance in the host process as a lit sphere on a stage.
// Left to right is the track's pan, front to back its reverb send, the
// sphere's size its output trim, its colour its instrument group or its
// state (too hot, clashing, muted). The user drags a sphere to pan it and
// send it back or forward, turns the wheel over it to change its level,
// double-clicks it to mute it, and locks or unlocks the whole mix with the
// pill in the header.
//
// Two layers: an OpenGL image of a nebula and the spheres, drawn per pixel
// by a fragment shader on the framework's OpenGL thread, and over it the
// painted layer (grid, labels, header, pill, names). Until the shader is
// built, or when it cannot be (no OpenGL context on the display, a shader
// that fails), the painted layer draws the whole room itself.
//
// Every instance is reached through its hub record; its parameters are
// looked up again for every write, so an instance that leaves between two
// ticks is never written.
class MixerView : public juce::Component,
                  public juce::OpenGLRenderer,
                  private juce::Timer
{
public:
    // What the OpenGL layer builds: the room's shader, or one that cannot
    // compile (to exercise the shader log and the painted fall-back).
    enum class Shading
    {
        room,
        failing
    };

    explicit MixerView (Shading shading = Shading::room);
    ~MixerView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // One step of the room: a fresh copy of the hub's records, the spheres
    // rebuilt from them. The view's 16 ms timer runs it; tests call it.
    void timerCallback() override;

    // The spheres of the last step, in hub id order.
    std::vector<MixerOrb> currentOrbs() const;

    // The spheres the OpenGL layer can draw; the painted layer names every
    // instance, also beyond these.
    static constexpr int maxShaderOrbs = 24;

    // The hub id of the sphere being dragged, -1 for none. A drag holds its
    // instance by id, so instances that join or leave meanwhile never move
    // another track.
    int draggedId() const noexcept { return dragged.load(); }
    int hoveredId() const noexcept { return hovered; }

    bool isShaderReady() const noexcept { return shaderReady.load(); }

    std::function<void()> onBack;

    juce::TextButton backButton;
    juce::TextButton relistenAllButton;

private:
    void toggleLockForAll();
    QuentaHub::InstancePtr recordOf (int id) const;

    // How the painted layer draws the spheres: not at all (the shader
    // does), with the graphics context's gradients, or straight into the
    // pixels of the room's own frame.
    enum class SphereDrawing
    {
        none,
        gradients,
        raster
    };

    void composeFrame();
    void paintBackdrop (juce::Graphics&, const RoomStage&) const;
    void paintHeader (juce::Graphics&) const;
    void paintPill (juce::Graphics&, bool allLocked) const;
    void paintOrbs (juce::Graphics&, SphereDrawing, juce::Image* pixels) const;

    // Attaches the OpenGL context the first time the view is on screen, when
    // the display can make one; otherwise logs why, and the painted layer
    // draws the room for the view's whole life.
    void attachOpenGLWhenShowing();
    bool buildShader();
    void releaseShader();

    const Shading shading;
    juce::OpenGLContext glContext;
    bool openGLDecided = false;

    // The OpenGL thread's alone, between a context's creation and its closing.
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    juce::uint32 vertexBuffer = 0, vertexArray = 0;
    struct Uniforms
    {
        int resolution = -1, time = -1, count = -1, position = -1, radius = -1, colour = -1, hot = -1, glow = -1;
        int vertexAttribute = -1;
    } uniforms;

    // Written by the OpenGL thread, read wherever the painted layer is drawn.
    std::atomic<bool> shaderReady { false };

    // The records shown, in hub id order, index for index with `orbs`. The
    // message thread's alone.
    std::vector<QuentaHub::InstancePtr> instanceSnapshot;

    // Guards `orbs`, which the message thread replaces whole and the OpenGL
    // thread and the painted layer read.
    mutable std::mutex orbLock;
    std::vector<MixerOrb> orbs;

    std::map<int, float> smoothedLevels;
    std::atomic<int> dragged { -1 };
    int hovered = -1;

    // The animation time in seconds, and when the view was made (for the
    // shader's clock, which then never runs long enough to lose precision).
    double clock = 0.0;
    const double createdAtMs;

    // The view's size for the OpenGL thread.
    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };

    // The software drawing's still parts at the view's size, and the frame
    // it composes each paint.
    juce::Image backdrop, frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerView)
};
} // namespace quenta
