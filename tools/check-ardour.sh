#!/usr/bin/env bash
# Ardour exports what it plays: a session (Ardour 7 headless, Dummy backend)
# with a bus carrying Ardour's sine generator (-21 dB RMS) into the plug-in,
# whose Volume is automated from 0 to -24 dB over ten seconds, is saved and
# exported with ardour7-export; each exported second must sit at the source
# level plus that second's mean automation gain. Not part of CI (Ardour is a
# large install): run it by hand after touching how the plug-in takes its
# parameters, with Debian's `ardour` package installed.
#   tools/check-ardour.sh [LV2|VST3]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

command -v ardour7-lua >/dev/null && command -v ardour7-export >/dev/null \
    || { echo "check-ardour: needs Debian's ardour package (ardour7-lua, ardour7-export)" >&2; exit 1; }
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(LV2 VST3)
artefacts="$PWD/build/Quenta_artefacts/Release"
work=$(mktemp -d /tmp/quenta-check-ardour.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-ardour: $*" >&2; exit 1; }

# A throw-away home: the plug-in's files, Ardour's settings and its VST3 cache.
export HOME="$work/home" QUENTA_UPDATE_URL= LV2_PATH="$work/lv2"
mkdir -p "$HOME/.vst3" "$LV2_PATH"
cp -r "$artefacts/LV2/Quenta Channel Strip.lv2" "$LV2_PATH/"
cp -r "$artefacts/VST3/Quenta Channel Strip.vst3" "$HOME/.vst3/"
# Ardour takes a VST3 plug-in from its scanner's cache only once its own first
# start has listed the bundle as new; so it starts once, then the scan.
echo 'print ("listed")' >"$work/list.lua"
timeout 60 ardour7-lua "$work/list.lua" >/dev/null 2>&1 || fail "ardour7-lua does not start"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Quenta Channel Strip.vst3" \
    || fail "Ardour's scanner does not take the VST3 bundle"

cat >"$work/session.lua" <<'LUA'
local dir, format = os.getenv("SESSION_DIR"), os.getenv("FORMAT")
local uri = "https://quenta.audio/plugins/channel-strip"
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0)
assert(create_session(dir, "automation", 48000))
local bus = Session:new_audio_route(2, 2, nil, 1, "Keys", ARDOUR.PresentationInfo.Flag.AudioBus,
                                    ARDOUR.PresentationInfo.max_order):front()
bus:add_processor_by_index(ARDOUR.LuaAPI.new_luaproc(Session, "SinGen"), 0, nil, true)
local plugin = format == "VST3" and ARDOUR.LuaAPI.new_plugin(Session, "Quenta Channel Strip", ARDOUR.PluginType.VST3, "")
                                 or ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "the plug-in did not load")
bus:add_processor_by_index(plugin, 1, nil, true)

-- An LV2 parameter's control is named after its URI, a VST3 one after its name.
local controls = plugin:to_automatable()
local function control(id, name)
  for parameter in controls:all_automatable_params():iter() do
    local c = controls:automation_control(parameter, false)
    if c:name() == "property-" .. uri .. ":" .. id or c:name() == name then return c end
  end
  error("no control " .. id)
end
-- A VST3 parameter is set and automated in its normalised range.
local function value(c, plain, low, high)
  if c:upper() == 1 and high ~= 1 then return (plain - low) / (high - low) end
  return plain
end

local trackType = control("instrument", "Track Type")
trackType:set_value(value(trackType, 18, 0, 33), PBD.GroupControlDisposition.NoGroup) -- Keys
local volume = control("outTrim", "Volume")
local rate = Session:nominal_sample_rate()
volume:alist():add(Temporal.timepos_t(0), value(volume, 0, -24, 24), false, true)
volume:alist():add(Temporal.timepos_t(10 * rate), value(volume, -24, -24, 24), false, true)
volume:set_automation_state(ARDOUR.AutoState.Play)
-- Made a range here; the session range it stands for is set in the saved file.
Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(12 * rate))
-- An LV2 plug-in takes the track type with a block of audio: let a few run
-- before its state is saved.
ARDOUR.LuaAPI.usleep(500000)
Session:save_state("", false, false, false, false, false)
close_session()
LUA

for format in "${formats[@]}"; do
    session="$work/$format"
    SESSION_DIR="$session" FORMAT="$format" timeout 120 ardour7-lua "$work/session.lua" >"$work/$format.log" 2>&1 \
        || { cat "$work/$format.log"; fail "$format: making the session failed"; }
    sed -i 's/name="range1" \(.*\)flags="IsRangeMarker"/name="session" \1flags="IsSessionRange"/' "$session/automation.ardour"
    # Now and then Ardour 7.3's export never starts (its butler waits for a
    # graph that has stopped); a second try goes through.
    timeout 60 ardour7-export -b 24 -o "$work/$format.wav" "$session" automation >>"$work/$format.log" 2>&1 \
        || timeout 60 ardour7-export -b 24 -o "$work/$format.wav" "$session" automation >>"$work/$format.log" 2>&1 \
        || { cat "$work/$format.log"; fail "$format: the export failed"; }
    python3 - "$work/$format.wav" "$format" <<'PY' || fail "$format: the export does not follow the automation"
import math, sys, wave
w = wave.open(sys.argv[1])
rate, frames, channels = w.getframerate(), w.getnframes(), w.getnchannels()
raw = w.readframes(frames)
x = [int.from_bytes(raw[i * channels * 3:i * channels * 3 + 3], "little", signed=True) / 8388608.0 for i in range(frames)]
levels, expected = [], []
for s in range(frames // rate):
    seconds = x[s * rate:(s + 1) * rate]
    levels.append(10 * math.log10(sum(v * v for v in seconds) / rate + 1e-20))
    # -18 dB peak sine: -21 dB RMS, plus the second's mean gain of the ramp.
    expected.append(-21.0 - 2.4 * min(10.0, s + 0.5) if s < 10 else -45.0)
print("check-ardour: %s export, dB per second: %s" % (sys.argv[2], " ".join("%.1f" % l for l in levels)))
sys.exit(0 if len(levels) >= 12 and all(abs(l - e) < 0.5 for l, e in zip(levels, expected)) else 1)
PY
done
echo "check-ardour: ok"
