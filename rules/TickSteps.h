#pragma once

#include "rules/MixState.h"
#include "rules/RulebookSnapshot.h"
#include "rules/TickHost.h"
#include "rules/TickInputs.h"
#include "rules/TickTargets.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The steps of one rule-engine tick. Each is a function of the tick's inputs,
// the rulebook and the mix state that changes only the mix state and the
// tick's targets, so each can be tested with a table of inputs against
// targets. `RuleEngine::tick` calls them in their fixed order.

// --- The mix state: overrides, lock, reset and bookkeeping -------------------

// The user moved a watched knob: it differs from the value recorded at the end
// of the engine's last full tick by more than 0.004 (normalised).
bool movedByUser (float currentNormalised, float recordedNormalised) noexcept;

// The mix is decided once the song map settled and, on a channel strip, the
// equaliser has stored more than three passes.
bool mixIsDecided (bool mapSettled, bool masterBus, int eqPassCount) noexcept;

// The song map as the engine may use it: a reset that the render thread has
// not yet taken makes the map it sees stale.
bool mapSettledForEngine (const TickInputs& in, const MixState& state) noexcept;
bool useMapLevel (const TickInputs& in, const MixState& state) noexcept;

// Starts the mix over: the render thread forgets its song map on its next
// block, the pan is the engine's again, the analysis service may be asked
// six more times, the lock comes off. Inside a restore of saved state the
// analysis and the lock are left as restored.
void resetMix (bool duringRestore, MixState& state, TickTargets& out);

// The render thread took a reset: the engine's per-mix members start over.
void finishAnalysisReset (const TickInputs& in, MixState& state, TickTargets& out);

// The room view's re-listen-all raised the session generation.
void followHubGeneration (const TickInputs& in, MixState& state, TickTargets& out);

// Pan, reverb send and volume moved by the user since the last full tick
// become overrides; an override stays until the lock, a reset or a new mix
// clears it.
void detectOverrides (MixState& state, TickTargets& out);

void applyLimiterCeiling (const RulebookSnapshot& book, TickTargets& out);
void applyResonanceStrength (const RulebookSnapshot& book, TickTargets& out);

// The first decided mix switches the lock on; the lock marks every knob as
// the user's, and unlocking hands them all back.
void autoLock (const TickInputs& in, MixState& state, TickTargets& out);

// The pan the engine gives a track: its hub placement scaled by the width.
float autoPanTarget (float widthPercent, float hubPanTarget) noexcept;

// The pan knob follows the hub placement for the first 8 ticks of a mix, or
// mirrors the pan sweep while that glides.
void autoPan (const TickInputs& in, MixState& state, TickTargets& out);

// A singing track starts the vocal transcription once `whisper` is on.
void vocalListener (const std::string& key, MixState& state, TickTargets& out);

// The knobs as the full tick leaves them, so the next tick can tell the user's moves.
void recordTrims (MixState& state, const TickTargets& out);

// --- Measurements and session following ---------------------------------------

// What the render thread measured becomes the tick's track features, with
// the spectrum on the ticks it is due.
void measureTrack (const TickInputs& in, MixState& state);

// The tempo an onset history pulses at, between 70 and 180 BPM (0: none
// clear enough), how clearly (the correlation at its period over the
// history's energy, 0..1), and whether it disagrees with the host's tempo by
// more than 4 % once half and double time count as agreeing. `rises` and
// `levels` are the frame-to-frame rises of the level and the level itself,
// frames `frameSeconds` long, in the order of a ring whose next cell to be
// written is `onsetCount` modulo its length (a power of two).
struct TempoReading
{
    float bpm = 0.0f;
    float clarity = 0.0f;
    bool mismatch = false;
};
TempoReading tempoFromOnsets (const std::vector<float>& rises, const std::vector<float>& levels, std::uint64_t onsetCount,
                              double frameSeconds, float hostBpm);

// A rise counts as an onset only when it reaches this many times the mean
// level of the second before it.
inline constexpr double onsetFloor = 2.0;

void detectTempo (const TickInputs& in, MixState& state, TickTargets& out);
// The session file: a new genre text sets the `genre` choice it names; every
// fourth tick the live flag follows the file, and an engineer other than the
// one last taken is taken, unless a session broadcast decides the style.
// Returns that engineer when it is not the current style, to be loaded.
std::optional<std::string> readSessionFile (const TickInputs& in, MixState& state, TickTargets& out);

// A macro as this tick uses it: the driving instance's value while the track
// follows the session broadcast, unless the user took this macro's knob;
// otherwise the track's own knob. Every decision reads the macros through here.
float followedMacro (Macro which, const TickTargets& out, const MixState& state);

// Drives the session broadcast, lets go of it, or follows it for this tick.
// Returns the style a followed broadcast names when it is not this track's.
std::optional<std::string> followBroadcast (const TickInputs& in, MixState& state, TickTargets& out);

// The master bus decides whether the session is placed front to back.
void followSpatialSwitch (TickTargets& out);

// Keeps the brightness the chain adds within the rulebook's limit while the
// song is learned, by scaling the EQ's and saturation's added top end.
void autoCorrect (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The song's energy from the session level, the width it adds and the ride level.
void energyRide (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// --- Identity, gain and role ---------------------------------------------------

// The instrument this tick works with (a key of the track tables).
std::string identifyInstrument (const TickInputs& in, MixState& state, TickTargets& out);

// The instrument the next tick starts from before it has heard anything:
// the chosen Track Type, else the one the track holds (restored with its
// map, or settled on by earlier ticks), else the one its name says;
// "unknown" when none does.
std::string instrumentKnownBeforeListening (const ParameterSnapshot& parameters, const std::string& heldInstrument,
                                            const std::string& trackName);

// Whether the track passes unprocessed while unknown, publishes the kick
// level, or ducks under it.
void decideTrackFlags (const std::string& key, TickTargets& out);

// The trim and fader offset from two gain plans, smoothed while the map is
// learned; then, once per mix, the volume correction, the gate for bleed
// and the polarity flip for anti-correlated channels.
void stageGain (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The rack plug-ins the rulebook's `plugin_jobs` give the track type, once per type.
void applyPluginJobs (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The trim and fader offset the chain applies, the readouts of the gain plan,
// and the track name this track shows in the hub.
void decideOutputOffsets (const TickInputs& in, MixState& state, TickTargets& out, HubPublication& publication);

// The role the engine suggests for the track from its key and the song map.
std::string suggestRole (const TickInputs& in, const MixState& state, const std::string& key);

// The level this track publishes into the hub, as the chain will play it.
double publishedLevel (const TickInputs& in, const MixState& state, const TickTargets& out);

// The role in force after the hub placed the track: the user's, else the hub's.
void takeRole (const TickInputs& in, const HubPlacement& placement, MixState& state, TickTargets& out);

// The volume knob shows the engine's level for 8 ticks after each reset or
// correction, until the user takes it; the ride knob follows the energy ride.
void autoVolumeAndRide (const TickInputs& in, MixState& state, TickTargets& out);

// --- The rack and the reference ------------------------------------------------

// The slot modes and `my_plugins.json` say what each rack slot hosts.
void syncRack (const TickInputs& in, MixState& state, TickTargets& out);
std::array<RackSlotCommand, kNumRackSlots> rackSlotCommands (const TickInputs& in);

// A slot keeps the plug-in it holds unless its command unloads it or starts
// the load of another.
bool keepsLoadedPlugin (const RackSlotCommand& command, const std::string& loadedIdentifier) noexcept;

void startReferenceAnalysis (const TickInputs& in, MixState& state, TickTargets& out);

// --- Decisions of the chain's stages ------------------------------------------

void decideMasterBus (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);
// The equaliser's bands, on ticks with a fresh spectrum: the base list
// (frozen after four passes) and, on top of it, the session's clash carving,
// the vocal bus chain, air taming, brightness, warmth and the genre.
void decideEq (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The main compressor, the saturation and the de-esser, on every tick. The
// compressor and saturation records freeze after four ticks; the trim, the
// macros and the vocal settings act on top of them.
void decideCompression (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);
void decideSaturation (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);
void decideDeEsser (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);
// The vocal rider, the second compressor, the stereo stage with its pad
// treatment, the vocal clean-up and the transient shaper, on every tick.
void decideVocalChain (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The tempo the track follows and the duck of its lows under the kick.
void decideTempoAndKickDuck (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// The reverb, second reverb and slap sends: the reply's or the rulebook's
// map, the shared space, the depth macro, kick and bass kept dry, effect
// throws, the genre, the two knobs and hosted reverb and delay plug-ins.
void decideSends (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// Pitch correction's timing from the knobs, the key heard in the track's
// spectrum, and the key the corrector tunes to with its readout.
void decidePitchAndKey (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out);

// A finished loop or sample gets a neutral chain (and no other step);
// `decideNeutralChain` decides it and returns its publication into the hub
// (as "loop").
bool getsNeutralChain (const std::string& instrumentKey);
HubPublication decideNeutralChain (const TickInputs& in, const RulebookPtr& book, MixState& state, TickTargets& out);
