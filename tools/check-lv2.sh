#!/usr/bin/env bash
# The built LV2 bundle as hosts meet it: lv2_validate finds no error in its
# metadata, and jalv, on a JACK server of its own with the dummy driver, loads
# it twice and plays a metronome through it for a few seconds each time (the
# output is recorded): once at its defaults, and once from a saved state with
# every stage on, the way a host reopens a session. Both outputs must sound,
# neither clipped nor broken, jalv must exit clean, and the stages must be
# heard: the second output differs from the first.
# The server, the player and the recorder are this script's, stopped on exit.
#   tools/check-lv2.sh [bundle]   (default: the build's)
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=${1:-"build/Quenta_artefacts/Release/LV2/Quenta Channel Strip.lv2"}
uri=https://quenta.audio/plugins/channel-strip
work=$(mktemp -d /tmp/quenta-check-lv2.XXXXXX)
pids=()
# Stops what this script started, the newest first so that the JACK clients
# leave before their server does, and removes the server's semaphores.
cleanup() {
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER:-none}"_*
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "check-lv2: $*" >&2; exit 1; }
. tools/wait-until.sh
[ -f "$bundle/manifest.ttl" ] || fail "no bundle at $bundle"

# lv2_validate splits its arguments at spaces, so it reads a copy at a plain path.
mkdir "$work/lv2"
cp -r "$bundle" "$work/lv2/quenta.lv2"
lv2_validate "$work"/lv2/quenta.lv2/*.ttl >"$work/validate" 2>&1 || true
grep -q "^Found 0 errors" "$work/validate" || { grep -A4 "error" "$work/validate" | head -40; tail -1 "$work/validate"; fail "lv2_validate finds errors"; }

# A server no other program on the machine uses, and no client that starts one.
export JACK_DEFAULT_SERVER=quenta-check-$$ JACK_NO_START_SERVER=1
# The plug-in's files go to a throw-away home, and it asks no server for updates.
export HOME="$work/home" QUENTA_UPDATE_URL= LV2_PATH="$work/lv2"
mkdir -p "$HOME"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 30 >/dev/null 2>&1 || { cat "$work/jackd.log"; fail "the JACK server did not start"; }

# Every stage on: a lead vocal, tuned to A major and cleaned, with the rider,
# the transient shaper, the sweeps, throws, fades, lo-fi, sends and polarity.
# The plug-in's parameters are LV2 parameters, not control ports, so jalv's -c
# never reaches them; a saved state does, as a host's reopened session does:
# the framework's container (magic, length, text) around the parameter tree,
# in the framework's own base-64 text (the length, a dot, then six bits a
# character from the lowest bit up) under the framework's state property.
stages=(instrument=1 pitch=1 pitchMode=1 key=19 cleanVocal=1 rider=1 transient=1 advFx=1 advAuto=1
        panSweep=1 cleanFades=1 fxFutz=0.3 fxFutzMega=1 trimVerb=40 trimDelay=40 polarityFlip=1)
mkdir -p "$work/stages"
python3 - "$uri" "$work/stages" "${stages[@]}" <<'PY'
import struct, sys
uri, folder, settings = sys.argv[1], sys.argv[2], sys.argv[3:]
params = "".join('<PARAM id="%s" value="%s"/>' % tuple(s.split("=", 1)) for s in settings)
text = ('<?xml version="1.0" encoding="UTF-8"?> <Quenta>%s</Quenta>' % params).encode() + b"\0"
blob = struct.pack("<II", 0x21324356, len(text) - 1) + text
bits, table = int.from_bytes(blob, "little"), ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
encoded = "%d." % len(blob) + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(blob) * 8 + 5) // 6))
prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
with open(folder + "/manifest.ttl", "w") as f:
    f.write(prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:seeAlso <state.ttl> .\n" % uri)
with open(folder + "/state.ttl", "w") as f:
    f.write(prefixes + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n\t\t<%s:StateString> \"%s\"\n\t] .\n"
            % (uri, uri, encoded))
PY

jack_metro -n metro -b 240 -f 440 -a 0.5 -d 100 >/dev/null 2>&1 &
pids+=($!)
metro_up() { jack_lsp 2>/dev/null | grep -q "^metro:"; }
wait_until metro_up || true
metro=$(jack_lsp | grep "^metro:" | head -1)
[ -n "$metro" ] || fail "the metronome did not start"

# Runs the plug-in in jalv (its extra arguments before the URI), plays the
# metronome through it for four seconds into $work/NAME.wav, and stops it.
play_through() {
    local name=$1 jalv_pid jalv_status=0
    shift
    # jalv reads commands from its standard input; an open, silent one keeps it running.
    mkfifo "$work/$name.stdin"
    sleep 600 >"$work/$name.stdin" &
    pids+=($!)
    jalv -n "$name" -x "$@" "$uri" <"$work/$name.stdin" >"$work/$name.log" 2>&1 &
    jalv_pid=$!
    pids+=("$jalv_pid")
    ports_up() {
        jack_lsp 2>/dev/null | grep -q "^$name:audio_out_2$" && return 0
        kill -0 "$jalv_pid" 2>/dev/null || { cat "$work/$name.log"; fail "jalv did not load the plug-in ($name)"; }
        return 1
    }
    wait_until ports_up || { cat "$work/$name.log"; fail "jalv shows no ports for the plug-in ($name)"; }

    jack_connect "$metro" "$name:audio_in_1"
    jack_connect "$metro" "$name:audio_in_2"
    jack_rec -f "$work/$name.wav" -d 4 -b 24 "$name:audio_out_1" "$name:audio_out_2" >/dev/null 2>&1 \
        || fail "recording the plug-in's output failed ($name)"

    kill -INT "$jalv_pid"
    wait "$jalv_pid" || jalv_status=$?
    [ "$jalv_status" -eq 0 ] || { cat "$work/$name.log"; fail "jalv exited with status $jalv_status ($name)"; }
    grep -q "^Exiting" "$work/$name.log" || { cat "$work/$name.log"; fail "jalv did not exit as asked ($name)"; }
}

play_through defaults
play_through stages -l "$work/stages"

# The track is processed and sounds: neither silent, nor clipped, nor broken.
level() { awk -v field="$2" '$0 ~ "^" field { print $4 }' <<<"$1"; }
for name in defaults stages; do
    stats=$(sox "$work/$name.wav" -n stats 2>&1)
    rms=$(level "$stats" "RMS lev dB")
    peak=$(level "$stats" "Pk lev dB")
    awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > -60 && p < -0.05) }' \
        || { echo "$stats"; fail "the plug-in's output is silent or clipped at $name (RMS $rms dB, peak $peak dB)"; }
    declare "rms_$name=$rms" "peak_$name=$peak"
done

# The stages reach the sound: the vocal chain moves the level by decibels, and
# the pan sweep parts the channels, which at the defaults pass the metronome
# through alike.
channels=$(sox "$work/stages.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $5 - $6 }')
echo "check-lv2: defaults RMS $rms_defaults dB, peak $peak_defaults dB; every stage RMS $rms_stages dB, peak $peak_stages dB, channels $channels dB apart"
awk -v a="$rms_defaults" -v b="$rms_stages" -v c="$channels" \
    'function abs(x) { return x < 0 ? -x : x } BEGIN { exit !(abs(a - b) >= 1 && abs(c) >= 0.5) }' \
    || fail "the saved state's stages do not reach the sound: the output is as at the defaults"
echo "check-lv2: ok (lv2_validate clean; jalv ran at the defaults and from a saved state with every stage on)"
