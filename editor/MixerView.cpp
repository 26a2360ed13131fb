#include "editor/MixerView.h"

#include "chain/ParameterIds.h"
#include "editor/ControlStyle.h"
#include "editor/OpenGLProbe.h"
#include "editor/RemoteParameters.h"
#include "editor/ShaderLog.h"
#include "editor/ThemePalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace quenta
{
namespace
{
// Reads what the room shows of one instance's parameters; false once the
// instance has left the hub (then it is not shown).
bool readRoomParameters (const QuentaHub::Instance& record, RoomTrack& track)
{
    return record.withParameters ([&track] (juce::AudioProcessorValueTreeState& tree) {
        const auto normalised = [&tree] (const char* id, float fallback) {
            const auto* parameter = tree.getParameter (id);
            return parameter != nullptr ? parameter->getValue() : fallback;
        };
        const auto isOn = [&tree] (const char* id) {
            const auto* value = tree.getRawParameterValue (id);
            return value != nullptr && value->load() > 0.5f;
        };
        track.pan = normalised (ParamId::trimPan, 0.5f);
        track.send = normalised (ParamId::trimVerb, 0.0f);
        track.trim = normalised (ParamId::outTrim, 0.5f);
        track.muted = isOn (ParamId::mute);
        track.locked = isOn (ParamId::mixLock);
    });
}
} // namespace

MixerView::MixerView (Shading shadingToBuild)
    : shading (shadingToBuild),
      createdAtMs (juce::Time::getMillisecondCounterHiRes())
{
    // The room covers the window whole: nothing under it needs painting.
    setOpaque (true);

    backButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90  Back to track")));
    styleButton (backButton, theme::withAlphaByte (theme::roomAccent, 0x52), theme::roomAccentBright);
    backButton.onClick = [this] {
        if (onBack)
            onBack();
    };
    addAndMakeVisible (backButton);

    relistenAllButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xbb  Re-listen all")));
    styleButton (relistenAllButton, theme::withAlphaByte (theme::roomAccent, 0x2e), theme::roomAccentBright);
    relistenAllButton.onClick = [] { QuentaHub::instance().bumpGeneration(); };
    addAndMakeVisible (relistenAllButton);

    // Vertex arrays need a core profile of 3.2 or later. The context is
    // attached once the view first shows (`attachOpenGLWhenShowing`).
    glContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    glContext.setRenderer (this);
    glContext.setComponentPaintingEnabled (true);
    glContext.setContinuousRepainting (true);

    startTimer (16);
}

void MixerView::attachOpenGLWhenShowing()
{
    if (openGLDecided || ! isShowing())
        return;
    openGLDecided = true;

    // The display is asked once per process: what it can do does not change
    // while the process runs, and asking costs a context of its own.
    static const auto answer = probeOpenGL (juce::OpenGLPixelFormat(), 3, 2);
    if (! answer.usable)
    {
        // A context on a display that cannot make one would end the process;
        // the painted layer draws the whole room instead.
        appendShaderLog (answer.reason);
        return;
    }
    // From here the framework follows the view: it makes the context while
    // the view shows and lets it go while it is hidden.
    glContext.attachTo (*this);
}

MixerView::~MixerView()
{
    // First, so that no renderer callback runs on a view half destroyed.
    glContext.detach();
    stopTimer();
}

void MixerView::visibilityChanged()
{
    attachOpenGLWhenShowing();
}

void MixerView::timerCallback()
{
    // A view shown inside a window that reaches the screen later is caught here.
    attachOpenGLWhenShowing();
    clock += 1.0 / 60.0;

    std::vector<QuentaHub::InstancePtr> shown;
    std::vector<RoomTrack> tracks;
    for (auto& [record, view] : QuentaHub::instance().listTracks())
    {
        RoomTrack track;
        track.id = view.id;
        track.instrumentKey = std::move (view.instrumentKey);
        track.trackName = std::move (view.trackName);
        track.publishedLevelDb = view.publishedLevelDb;
        track.clash = view.clash;
        if (! readRoomParameters (*record, track))
            continue;
        shown.push_back (record);
        tracks.push_back (std::move (track));
    }

    const RoomStage stage ((float) getWidth(), (float) getHeight());
    std::vector<MixerOrb> next;
    next.reserve (tracks.size());
    std::map<int, float> levels;
    const int held = dragged.load();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const auto previous = smoothedLevels.find (track.id);
        const float level = smoothRoomLevel (previous != smoothedLevels.end() ? &previous->second : nullptr,
                                             track.publishedLevelDb);
        levels.emplace (track.id, level);
        next.push_back (makeOrb (track, (int) i, level, clock, stage, track.id == held || track.id == hovered));
    }
    // Instances that left take their levels with them.
    smoothedLevels = std::move (levels);

    // A drag or a hover whose instance has left ends.
    const auto present = [&tracks] (int id) {
        return std::any_of (tracks.begin(), tracks.end(), [id] (const RoomTrack& track) { return track.id == id; });
    };
    if (held >= 0 && ! present (held))
        dragged.store (-1);
    if (hovered >= 0 && ! present (hovered))
        hovered = -1;

    instanceSnapshot = std::move (shown);
    {
        const std::lock_guard<std::mutex> lock (orbLock);
        orbs.swap (next);
    }
    repaint();
    // The old spheres are freed here, outside the lock.
}

std::vector<MixerOrb> MixerView::currentOrbs() const
{
    const std::lock_guard<std::mutex> lock (orbLock);
    return orbs;
}

QuentaHub::InstancePtr MixerView::recordOf (int id) const
{
    for (const auto& record : instanceSnapshot)
        if (record->id == id)
            return record;
    return nullptr;
}

void MixerView::mouseMove (const juce::MouseEvent& e)
{
    // Only the message thread writes `orbs`, so it reads them without the lock.
    const int index = hitTestOrb (orbs, e.position.x, e.position.y);
    hovered = index >= 0 ? orbs[(size_t) index].id : -1;
}

void MixerView::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
}

void MixerView::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y, W = (float) getWidth();
    if (x >= W - 148.0f && x < W - 2.0f && y >= -1.0f && y < 41.0f)
    {
        toggleLockForAll();
        return;
    }
    // The rest of the header takes no clicks.
    if (y >= 40.0f)
    {
        const int index = hitTestOrb (orbs, x, y);
        dragged.store (index >= 0 ? orbs[(size_t) index].id : -1);
    }
}

void MixerView::mouseDrag (const juce::MouseEvent& e)
{
    const int id = dragged.load();
    if (id < 0)
        return;
    const auto record = recordOf (id);
    if (record == nullptr)
    {
        dragged.store (-1);
        return;
    }
    const RoomStage stage ((float) getWidth(), (float) getHeight());
    setRemoteNormalised (*record, ParamId::trimPan, stage.panAt (e.position.x));
    setRemoteNormalised (*record, ParamId::trimVerb, stage.sendAt (e.position.y));
}

void MixerView::mouseUp (const juce::MouseEvent&)
{
    dragged.store (-1);
}

void MixerView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int index = hitTestOrb (orbs, e.position.x, e.position.y);
    if (index < 0)
        return;
    const auto& record = *instanceSnapshot[(size_t) index];
    if (const auto muted = remoteNormalised (record, ParamId::mute))
        setRemoteNormalised (record, ParamId::mute, *muted > 0.5f ? 0.0f : 1.0f);
}

void MixerView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int index = hitTestOrb (orbs, e.position.x, e.position.y);
    if (index < 0)
        return;
    const auto& record = *instanceSnapshot[(size_t) index];
    if (const auto trim = remoteNormalised (record, ParamId::outTrim))
        setRemoteNormalised (record, ParamId::outTrim, juce::jlimit (0.0f, 1.0f, *trim + 0.6f * wheel.deltaY));
}

void MixerView::toggleLockForAll()
{
    // Locked all round, a click unlocks every track; otherwise it locks them all.
    const bool allLocked = ! orbs.empty()
                           && std::all_of (orbs.begin(), orbs.end(), [] (const MixerOrb& orb) { return orb.locked; });
    for (const auto& record : instanceSnapshot)
        setRemoteNormalised (*record, ParamId::mixLock, allLocked ? 0.0f : 1.0f);
}

void MixerView::resized()
{
    const int W = getWidth(), H = getHeight();
    viewWidth.store (W);
    viewHeight.store (H);

    const int hb = H < 40 ? std::max (H - 14, 0) : 26;
    const int backRight = std::min (W, 126);
    const int spare = W - backRight;
    backButton.setBounds (8, 7, std::max (backRight - 16, 0), hb);
    relistenAllButton.setBounds (backRight + 6, 7, std::max (spare < 130 ? spare - 12 : 118, 0), hb);
    backButton.toFront (false);
    relistenAllButton.toFront (false);
}
} // namespace quenta
