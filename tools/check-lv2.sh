#!/usr/bin/env bash
# The built LV2 bundle as hosts meet it: lv2_validate finds no error in its
# metadata, and jalv, on a JACK server of its own with the dummy driver, loads
# it with every stage on, plays a metronome through it for a few seconds (the
# output is recorded: sound, and neither clipped nor broken) and exits clean.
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
[ -f "$bundle/manifest.ttl" ] || fail "no bundle at $bundle"

# lv2_validate splits its arguments at spaces, so it reads a copy at a plain path.
cp -r "$bundle" "$work/quenta.lv2"
lv2_validate "$work"/quenta.lv2/*.ttl >"$work/validate" 2>&1 || true
grep -q "^Found 0 errors" "$work/validate" || { grep -A4 "error" "$work/validate" | head -40; tail -1 "$work/validate"; fail "lv2_validate finds errors"; }

# A server no other program on the machine uses, and no client that starts one.
export JACK_DEFAULT_SERVER=quenta-check-$$ JACK_NO_START_SERVER=1
# The plug-in's files go to a throw-away home, and it asks no server for updates.
export HOME="$work/home" QUENTA_UPDATE_URL= LV2_PATH="$work"
mkdir -p "$HOME"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$work/jackd.log"; fail "the JACK server did not start"; }

# Every stage on: a lead vocal, tuned to A major and cleaned, with the rider,
# the transient shaper, the sweeps, throws, fades, lo-fi, sends and polarity.
stages=(instrument=1 pitch=1 pitchMode=1 key=19 cleanVocal=1 rider=1 transient=1 advFx=1 advAuto=1
        panSweep=1 cleanFades=1 fxFutz=0.3 fxFutzMega=1 trimVerb=40 trimDelay=40 polarityFlip=1)
controls=()
for setting in "${stages[@]}"; do controls+=(-c "channel_strip_$setting"); done

# jalv reads commands from its standard input; an open, silent one keeps it running.
mkfifo "$work/stdin"
sleep 600 >"$work/stdin" &
pids+=($!)
jalv -n quenta -x "${controls[@]}" "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q "^quenta:audio_out_2$" && break
    kill -0 "$jalv_pid" 2>/dev/null || { cat "$work/jalv.log"; fail "jalv did not load the plug-in"; }
    sleep 0.1
done
jack_lsp | grep -q "^quenta:audio_out_2$" || { cat "$work/jalv.log"; fail "jalv shows no ports for the plug-in"; }

jack_metro -n metro -b 240 -f 440 -a 0.5 -d 100 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^metro:" && break; sleep 0.1; done
metro=$(jack_lsp | grep "^metro:" | head -1)
[ -n "$metro" ] || fail "the metronome did not start"
jack_connect "$metro" quenta:audio_in_1
jack_connect "$metro" quenta:audio_in_2
jack_rec -f "$work/out.wav" -d 4 -b 24 quenta:audio_out_1 quenta:audio_out_2 >/dev/null 2>&1 \
    || fail "recording the plug-in's output failed"

kill -INT "$jalv_pid"
jalv_status=0
wait "$jalv_pid" || jalv_status=$?
[ "$jalv_status" -eq 0 ] || { cat "$work/jalv.log"; fail "jalv exited with status $jalv_status"; }
grep -q "^Exiting" "$work/jalv.log" || { cat "$work/jalv.log"; fail "jalv did not exit as asked"; }

# The track is processed and sounds: neither silent, nor clipped, nor broken.
stats=$(sox "$work/out.wav" -n stats 2>&1)
rms=$(awk '/^RMS lev dB/ { print $4 }' <<<"$stats")
peak=$(awk '/^Pk lev dB/ { print $4 }' <<<"$stats")
awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > -60 && p < -0.05) }' \
    || { echo "$stats"; fail "the plug-in's output is silent or clipped (RMS $rms dB, peak $peak dB)"; }
echo "check-lv2: ok (lv2_validate clean; jalv ran every stage, output RMS $rms dB, peak $peak dB)"
