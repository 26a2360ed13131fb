#!/usr/bin/env bash
# End-to-end check of the offline renderer: parameter listing; a three-stem
# render (FLAC, Ogg Vorbis and AIFF) of the right length and format that is
# neither silent nor clipped and holds every stem (each stem carries a tone of
# its own, looked for in the mix); no request to the network; warnings for
# stems that need a word; clean one-line failures, with nothing written, on
# bad input, bad outputs or bad --set values; file names in UTF-8; nothing
# left behind by an interrupted render, nor lost to a disk that fills up; a
# vocal stem retuned to a key set with --set, cleaned, and in time; the demo
# stems mixed with an analysis service that answers every track, and with one
# that fails, is not there, never answers or is no web address, which changes
# nothing of a render without one.
#   tools/check-render.sh [path to quenta-render]   (default build/quenta-render)
set -euo pipefail
cd "$(dirname "$0")/.."

render=${1:-./build/quenta-render}
work=$(mktemp -d)
server_pid=
silent_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
unset TAVELO_BRAIN_URL
mkdir -p "$HOME"

fail() { echo "check-render: $*" >&2; exit 1; }
. tools/wait-until.sh

# A loopback server that notes every request; the update address points at
# it, so any update check the renderer made would show up there. It is also
# an analysis service: under /decisions it answers every track with a chosen
# fader, EQ band and compressor, under /failing with a server error
# (whose body would be a reply), each request noted in its own log.
python3 - "$work/requests" "$work/port" "$work/service" <<'PY' &
import http.server, json, sys
log, portfile, service = sys.argv[1], sys.argv[2], sys.argv[3]
DECISIONS = {"gain": {"faderDb": 2.5, "faderTarget": -16},
             "eq": [{"kind": "cut", "freqHz": 1234, "gainDb": -3, "q": 2}],
             "comp": {"ratio": 3.5, "attackMs": 12, "releaseMs": 180, "thresholdDb": -24, "targetGrDb": 3}}
class Note(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(log, "a").write(self.path + "\n")
        self.send_response(404); self.end_headers()
    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        open(service, "a").write("%s %s %s\n" % (self.path, request["filename"], request["instrument"]))
        status = 500 if self.path.startswith("/failing/") else 200
        body = json.dumps(DECISIONS).encode()
        self.send_response(status); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Note)
open(portfile + ".tmp", "w").write(str(server.server_port))
__import__("os").rename(portfile + ".tmp", portfile)
server.serve_forever()
PY
server_pid=$!
wait_until test -s "$work/port" || fail "the loopback server did not start"
export QUENTA_UPDATE_URL="http://127.0.0.1:$(cat "$work/port")/tavelo/manifest.json"

[ "$("$render" --list-parameters | wc -l)" -eq 49 ] || fail "--list-parameters does not print 49 lines"

# Level of the mix (mono sum) in dB, in a band around a frequency or whole.
level_db() {
    local file=$1 band=${2:-}
    local filter=()
    # A 10 Hz transition band: the default is far wider than the bands here.
    [ -n "$band" ] && filter=(sinc -t 10 "$band")
    sox "$file" -n remix - "${filter[@]}" stats 2>&1 | awk -v key="$3" '$0 ~ key { print $NF }'
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# The three stems in the compressed and other formats the renderer reads;
# WAV copies of them serve the failure checks further down.
sox -n -r 48000 -b 24 -c 1 "$work/a.wav" synth 1.5 sine 220 vol 0.3
sox -n -r 48000 -b 24 -c 2 "$work/noise.wav" synth 2.25 pinknoise vol 0.2
sox -n -r 48000 -b 24 -c 2 "$work/tone.wav" synth 2.25 sine 1500 vol 0.3
sox -m "$work/noise.wav" "$work/tone.wav" "$work/b.wav"
rm "$work/noise.wav" "$work/tone.wav"
sox -n -r 48000 -b 24 -c 1 "$work/c.wav" synth 1.0 sine 3100 vol 0.3
sox "$work/a.wav" "$work/a.flac"
sox "$work/b.wav" "$work/b.ogg"
sox "$work/c.wav" "$work/c.aiff"
"$render" -o "$work/mix.wav" "$work/a.flac" "$work/b.ogg" "$work/c.aiff" --report "$work/report.json" 2>"$work/log" \
    || { cat "$work/log"; fail "render failed"; }
[ "$(soxi -s "$work/mix.wav")" -eq 108000 ] || fail "mix length is $(soxi -s "$work/mix.wav"), expected 108000 samples"
[ "$(soxi -b "$work/mix.wav")" -eq 24 ] || fail "mix is not 24-bit"
[ "$(soxi -c "$work/mix.wav")" -eq 2 ] || fail "mix is not stereo"
grep -q "warning" "$work/log" && { cat "$work/log"; fail "a clean render gave a warning"; }
# The summary: each track's gains and volume, and the session's tempo; the
# report: one decision object per track, then the master's with its measured
# loudness.
[ "$(grep -c ', file gain .* dB, fader .* dB, volume .* dB' "$work/log")" -eq 3 ] || { cat "$work/log"; fail "the summary lacks a track's gains"; }
grep -q '^session tempo: ' "$work/log" || { cat "$work/log"; fail "the summary lacks the session tempo"; }
grep -q '^rulebook: none (the built-in defaults); cannot use .*/blank.json: no such file$' "$work/log" \
    || { cat "$work/log"; fail "the summary does not name the rulebook"; }
python3 - "$work/report.json" <<'PY' || fail "the report is not one decision object per track and the master's"
import json, sys
tracks = json.load(open(sys.argv[1]))
assert [t["track"] for t in tracks] == ["a", "b", "c", "Master"]
for t in tracks:
    for key in ("instrument", "role", "pan", "gains", "eq", "compressor", "saturation", "deEsser", "sends"):
        assert key in t, key
master = tracks[-1]["master"]
assert master["measured"]["integratedLufs"] < 0 and master["measured"]["truePeakDbtp"] <= 0
assert master["normaliser"]["on"] and master["latencySamples"] > 0
PY
[ ! -s "$work/requests" ] || fail "the renderer made requests: $(tr '\n' ' ' <"$work/requests")"

rms=$(level_db "$work/mix.wav" "" "RMS lev dB")
peak=$(level_db "$work/mix.wav" "" "Pk lev dB")
above "$rms" -40 || fail "the mix is silent (RMS $rms dB)"
above -0.05 "$peak" || fail "the mix clips (peak $peak dB)"
grep -Eq '^Master: -?[0-9.]+ LUFS integrated, -?[0-9.]+ dBTP true peak' "$work/log" \
    || { cat "$work/log"; fail "the summary gives no measured loudness of the master"; }
# Each stem's tone stands well above the mix a little way off its frequency.
for tone in 220 1500 3100; do
    on=$(level_db "$work/mix.wav" "$((tone - 20))-$((tone + 20))" "RMS lev dB")
    off=$(level_db "$work/mix.wav" "$((tone * 13 / 10 - 20))-$((tone * 13 / 10 + 20))" "RMS lev dB")
    above "$on" "$(awk -v o="$off" 'BEGIN { print o + 15 }')" \
        || fail "the stem with the $tone Hz tone is missing from the mix ($on dB at the tone, $off dB beside it)"
done

# A vocal stem with a key set comes out retuned and cleaned, and in time: a
# click in the quiet before a 226 Hz voice lands where it was in the stem,
# so the delay the track reported is the delay it had (to within a
# millisecond: the demud bell rings after the click, Auto Tune retunes the
# ringing while the click is still inside the shifter, and at a scale away
# from 1 a click keeps its timing only to a sample or two); the voice comes out
# at A3 (220 Hz); the clean-up (demud bell and leveler) takes its fundamental
# down against a render without it.
python3 - "$work/lead vocal.wav" <<'PY'
import math, struct, sys, wave
rate = 48000
frames = []
for i in range(int(2.5 * rate)):
    t = i / rate
    x = 0.0
    if t >= 0.5:
        p = 2 * math.pi * 226 * t
        x = (0.25 * math.sin(p) + 0.08 * math.sin(2 * p) + 0.04 * math.sin(3 * p)) * min(1.0, (t - 0.5) / 0.02, (2.5 - t) / 0.02)
    if i == int(0.25 * rate):
        x = 0.5
    frames.append(struct.pack("<i", round(x * 8388607))[:3])
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(3); w.setframerate(rate)
    w.writeframes(b"".join(frames))
PY
vocal_set=(--set "key=A minor" --set pitch=1 --set pitchMode=1 --set cleanVocal=1)
"$render" --no-master -o "$work/tuned.wav" "$work/lead vocal.wav" "${vocal_set[@]}" 2>"$work/log" \
    || { cat "$work/log"; fail "vocal render failed"; }
grep -q "warning" "$work/log" && { cat "$work/log"; fail "the vocal render gave a warning"; }
python3 - "$work/tuned.wav" <<'PY' || fail "the vocal render is out of time or out of tune"
import sys, wave
w = wave.open(sys.argv[1]); rate = w.getframerate(); n = w.getnframes(); ch = w.getnchannels(); raw = w.readframes(n)
x = [int.from_bytes(raw[i * ch * 3:i * ch * 3 + 3], "little", signed=True) / 8388608.0 for i in range(n)]
click = max(range(int(0.45 * rate)), key=lambda i: abs(x[i])) - int(0.25 * rate)
first = last = None
crossings = 0
for i in range(rate + 1, int(2.3 * rate)):
    if x[i - 1] < 0 <= x[i]:
        t = (i - 1) + x[i - 1] / (x[i - 1] - x[i])
        if first is None:
            first = t
        else:
            crossings += 1
        last = t
pitch = crossings * rate / (last - first)
if abs(click) > rate // 1000 or abs(pitch - 220.0) >= 1.0:
    sys.exit("click %+d samples off, pitch %.2f Hz" % (click, pitch))
PY
"$render" --no-master -o "$work/untouched.wav" "$work/lead vocal.wav" 2>"$work/log" || { cat "$work/log"; fail "dry vocal render failed"; }
"$render" --no-master -o "$work/cleaned.wav" "$work/lead vocal.wav" --set cleanVocal=1 2>"$work/log" \
    || { cat "$work/log"; fail "clean vocal render failed"; }
untouched=$(level_db "$work/untouched.wav" "206-246" "RMS lev dB")
cleaned=$(level_db "$work/cleaned.wav" "206-246" "RMS lev dB")
above "$untouched" "$(awk -v c="$cleaned" 'BEGIN { print c + 1 }')" \
    || fail "Clean Vocal left the voice's fundamental as it was ($cleaned dB against $untouched dB)"

# Stems that render, with a word: a header declaring INT_MAX frames over 48 KB
# of audio, and a stem of nothing but NaN.
python3 - "$work/lying.wav" "$work/nan.wav" <<'PY'
import struct, sys
def wav(path, fmt_tag, bits, frames_bytes, declared_bytes):
    fmt = struct.pack("<HHIIHH", fmt_tag, 1, 48000, 48000 * bits // 8, bits // 8, bits)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(frames_bytes)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", declared_bytes) + frames_bytes)
wav(sys.argv[1], 1, 8, bytes(128 + (i % 64) for i in range(48000)), 0x7fffffff)
nan = struct.pack("<f", float("nan"))
wav(sys.argv[2], 3, 32, nan * 4800, 4 * 4800)
PY
"$render" -o "$work/warned.wav" "$work/lying.wav" "$work/nan.wav" 2>"$work/log" || { cat "$work/log"; fail "render with warnings failed"; }
grep -q "warning: .*lying.wav declares .* but holds at most" "$work/log" || { cat "$work/log"; fail "no warning for the lying header"; }
grep -q "warning: .*nan.wav holds no finite sample" "$work/log" || { cat "$work/log"; fail "no warning for the NaN stem"; }
[ "$(soxi -s "$work/warned.wav")" -le 48044 ] || fail "the lying header was believed ($(soxi -s "$work/warned.wav") samples)"

# FLAC stems whose header claims 110 minutes, and one cut to a third: each is
# read for the audio it decodes to, with a word.
python3 - "$work/a.flac" "$work/lying.flac" "$work/cut.flac" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
info = 8 + 10  # STREAMINFO: sample rate (20 bits), channels (3), bits (5), total samples (36)
packed = int.from_bytes(data[info:info + 8], "big")
packed = (packed & ~((1 << 36) - 1)) | (110 * 60 * 48000)
open(sys.argv[2], "wb").write(bytes(data[:info]) + packed.to_bytes(8, "big") + bytes(data[info + 8:]))
whole = open(sys.argv[1], "rb").read()
open(sys.argv[3], "wb").write(whole[:len(whole) // 3])
PY
"$render" -o "$work/flacs.wav" "$work/lying.flac" "$work/cut.flac" 2>"$work/log" || { cat "$work/log"; fail "render of short FLACs failed"; }
grep -q "warning: .*lying.flac declares 110:00.0 but its audio ends at 0:01.5" "$work/log" || { cat "$work/log"; fail "no warning for the lying FLAC"; }
grep -q "warning: .*cut.flac declares 0:01.5 but its audio ends at" "$work/log" || { cat "$work/log"; fail "no warning for the cut FLAC"; }
[ "$(soxi -s "$work/flacs.wav")" -eq 72000 ] || fail "the lying FLAC was believed ($(soxi -s "$work/flacs.wav") samples)"

# Names in UTF-8, for the stems and the mix alike.
cp "$work/c.wav" "$work/vocal_ü.wav"
"$render" -o "$work/mixé.wav" "$work/vocal_ü.wav" 2>"$work/log" || { cat "$work/log"; fail "a UTF-8 name was not read"; }
[ -s "$work/mixé.wav" ] || fail "the mix did not get its UTF-8 name"
# Matching a reference song: played through a master-bus instance, its
# reference rulebook is written where the window writes it, named on the
# log, and the session is mixed with it; a song under two seconds is refused
# with the window's text.
sox -n -r 44100 -b 16 -c 2 "$work/song.wav" synth 4 pinknoise vol 0.3
"$render" -o "$work/matched.wav" "$work/a.wav" --match "$work/song.wav" 2>"$work/log" || { cat "$work/log"; fail "--match failed"; }
reference="$HOME/.quenta/rulebooks/__session_ref__.json"
grep -qF "reference rulebook: $reference" "$work/log" || { cat "$work/log"; fail "--match did not say where the rulebook went"; }
python3 - "$reference" <<'PY' || fail "the reference rulebook is not the analysed song's"
import json, sys
book = json.load(open(sys.argv[1]))
assert book["name"] == "Reference Match" and book["flat_default"] is True
assert -30 < book["gain_staging"]["target_lufs"] < -5
PY
[ "$(soxi -s "$work/matched.wav")" -eq 72000 ] || fail "the matched mix has the wrong length"
sox -n -r 48000 -b 24 -c 2 "$work/short song.wav" synth 1.9 sine 440 vol 0.3

expect_error() {
    local what=$1; shift
    rm -f "$work/bad.wav"
    if "$render" -o "$work/bad.wav" "$@" 2>"$work/err"; then fail "$what: expected an error"; fi
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err"; fail "$what: expected a one-line error"; }
    [ ! -e "$work/bad.wav" ] || fail "$what: left an output file behind"
    ls "$work" | grep -q '^bad.*\.wav' && fail "$what: left a temporary file behind"
    return 0
}
echo "not audio" >"$work/text.wav"
sox -n -r 44100 -b 16 -c 1 "$work/c44.wav" synth 0.5 sine 440
mkdir -p "$work/folder.wav" "$work/other"
cp "$work/a.wav" "$work/other/a.wav"
expect_error "missing file" "$work/missing.wav"
expect_error "not audio" "$work/text.wav"
expect_error "mismatched rate" "$work/a.wav" "$work/c44.wav"
expect_error "folder as input" "$work/folder.wav"
expect_error "same file twice" "$work/a.wav" "$work/c.wav" "$work/./a.wav"
expect_error "two stems of one name" "$work/a.wav" "$work/other/a.wav"
expect_error "report in a missing folder" "$work/a.wav" --report "$work/no/such/folder/report.json"
mkfifo "$work/fifo.wav"
expect_error "a FIFO as a stem" "$work/fifo.wav"
ln -s /dev/zero "$work/zero.wav"
expect_error "a link to a device as a stem" "$work/zero.wav"
expect_error "unknown parameter id" --set nosuch=1 "$work/a.wav"
expect_error "number out of range" --set pitchAmount=101 "$work/a.wav"
expect_error "unknown choice" --set "key=H major" "$work/a.wav"
expect_error "choice index out of range" --set key=26 "$work/a.wav"
expect_error "switch given a word" --set pitch=maybe "$work/a.wav"
expect_error "song too short to match" "$work/a.wav" --match "$work/short song.wav"
grep -q "needs at least 2 seconds of audio - try again" "$work/err" || { cat "$work/err"; fail "a short song: not the window's text"; }
expect_error "song to match missing" "$work/a.wav" --match "$work/no song.wav"

# The output must not be an input, nor in a folder that does not exist; both
# are refused before anything is rendered or written.
before=$(md5sum <"$work/a.wav")
if "$render" -o "$work/a.wav" "$work/a.wav" "$work/c.wav" 2>"$work/err"; then fail "output = input: expected an error"; fi
[ "$(md5sum <"$work/a.wav")" = "$before" ] || fail "output = input: the input was overwritten"
grep -q "is also an input" "$work/err" || { cat "$work/err"; fail "output = input: unclear error"; }
if "$render" -o "$work/none/mix.wav" "$work/a.wav" 2>"$work/err"; then fail "missing output folder: expected an error"; fi
grep -q "does not exist" "$work/err" || { cat "$work/err"; fail "missing output folder: unclear error"; }
[ ! -e "$work/none" ] || fail "missing output folder: it was created"

# The report may not overwrite a stem or the mix, and neither output is
# written through a link or into a FIFO. (A device is left to the unit test,
# which only asks: a regression here would replace the machine's /dev/null.)
before_c=$(md5sum <"$work/c.wav")
ln -s "$work/elsewhere.wav" "$work/link.wav"
mkfifo "$work/out.fifo"
for bad in "--report $work/c.wav" "--report $work/bad.wav" "-o $work/link.wav" "-o $work/out.fifo"; do
    # shellcheck disable=SC2086
    if timeout 20 "$render" -o "$work/bad.wav" $bad "$work/c.wav" 2>"$work/err"; then fail "$bad: expected an error"; fi
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err"; fail "$bad: expected a one-line error"; }
done
[ "$(md5sum <"$work/c.wav")" = "$before_c" ] || fail "the report overwrote a stem"
# Nor the song to match, which is read as the stems are.
before_song=$(md5sum <"$work/song.wav")
for bad in "-o $work/song.wav" "--report $work/song.wav"; do
    # shellcheck disable=SC2086
    if "$render" -o "$work/bad.wav" $bad "$work/c.wav" --match "$work/song.wav" 2>"$work/err"; then fail "$bad naming the song: expected an error"; fi
    grep -q "song.wav is also an input" "$work/err" || { cat "$work/err"; fail "$bad naming the song: unclear error"; }
done
[ "$(md5sum <"$work/song.wav")" = "$before_song" ] || fail "an output overwrote the song to match"
[ ! -e "$work/bad.wav" ] && [ ! -e "$work/elsewhere.wav" ] && [ -p "$work/out.fifo" ] || fail "a refused output was written"
# Nor the rulebook the match writes, by any spelling.
before_reference=$(md5sum <"$reference")
for bad in "-o $reference" "--report $HOME/.quenta/rulebooks/../rulebooks/__session_ref__.json"; do
    # shellcheck disable=SC2086
    if "$render" -o "$work/bad.wav" $bad "$work/c.wav" --match "$work/song.wav" 2>"$work/err"; then fail "$bad with --match: expected an error"; fi
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err"; fail "$bad with --match: expected a one-line error"; }
    grep -q "is also the reference rulebook (--match)" "$work/err" || { cat "$work/err"; fail "$bad with --match: unclear error"; }
done
[ "$(md5sum <"$reference")" = "$before_reference" ] || fail "an output overwrote the reference rulebook"
# A folder that takes no file (sysfs takes none, from root either) is found
# before the render, not once the mix is in place.
if [ -d /sys ]; then
    expect_error "report in a folder that takes no file" "$work/a.wav" --report /sys/quenta-report.json
    grep -q "^quenta-render: cannot write /sys/quenta-report.json: " "$work/err" || { cat "$work/err"; fail "report in a folder that takes no file: unclear error"; }
fi

# A disk that fills up before an output's last byte (here a file-size limit,
# which refuses the rest of a write as a full disk does) fails the render in
# one line and leaves the earlier files as they were: the mix too when only
# the report does not fit, as both are written whole before either replaces
# a file. No temporary file stays.
sox -n -r 48000 -b 24 -c 1 "$work/tiny.wav" synth 0.005 sine 440 vol 0.3
full_disk() {
    local what=$1 kilobytes=$2 stem=$3 cut=$4
    printf 'an earlier mix' >"$work/earlier.wav"
    printf 'an earlier report' >"$work/earlier.json"
    if (ulimit -f "$kilobytes"; "$render" -o "$work/earlier.wav" --report "$work/earlier.json" "$stem" 2>"$work/err"); then
        fail "$what: expected an error"
    fi
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err"; fail "$what: expected a one-line error"; }
    grep -q "^quenta-render: cannot write $work/$cut: .*; the file already there is kept as it was$" "$work/err" \
        || { cat "$work/err"; fail "$what: unclear error"; }
    [ "$(cat "$work/earlier.wav")" = "an earlier mix" ] || fail "$what: the earlier mix was replaced"
    [ "$(cat "$work/earlier.json")" = "an earlier report" ] || fail "$what: the earlier report was replaced"
    ls -A "$work" | grep -q 'earlier.*_temp' && fail "$what: left $(ls -A "$work" | grep 'earlier.*_temp')"
    return 0
}
full_disk "a mix that does not fit" 1 "$work/a.wav" earlier.wav
# 1.5 KB of mix fits in 2 KB, 2.6 KB of report does not.
full_disk "a report that does not fit" 2 "$work/tiny.wav" earlier.json

# An interrupted render leaves no temporary file beside its targets.
sox -n -r 48000 -b 16 -c 2 "$work/long.wav" synth 300 pinknoise vol 0.2
for signal in INT TERM; do
    "$render" -o "$work/long mix.wav" "$work/long.wav" 2>/dev/null &
    pid=$!
    writing() { ls -A "$work" | grep -q '^\.long mix_temp'; }
    wait_until writing || fail "the interrupted render never started writing"
    kill -s "$signal" "$pid"
    wait "$pid" && fail "SIG$signal: the render went on"
    ls -A "$work" | grep -q '^\.\?long mix' && fail "SIG$signal: the render left $(ls -A "$work" | grep '^\.\?long mix')"
done
# Nor does one whose reader of its messages goes away: SIGPIPE ends it at its
# next line of progress.
status=0
"$render" -o "$work/long mix.wav" "$work/long.wav" 2>&1 | head -c 20 >/dev/null || status=$?
[ "$status" -ne 0 ] || fail "SIGPIPE: the render went on to the end"
ls -A "$work" | grep -q '^\.\?long mix' && fail "SIGPIPE: the render left $(ls -A "$work" | grep '^\.\?long mix')"

[ ! -s "$work/requests" ] || fail "the renderer made requests: $(tr '\n' ' ' <"$work/requests")"
[ ! -s "$work/service" ] || fail "the renderer asked an analysis service nobody set: $(tr '\n' ' ' <"$work/service")"

# The demo session with an analysis service. Its decisions reach every track's
# report; a service that fails, or none at the address, leaves the report as
# a render without one left it, byte for byte; a render that waits for each
# answer in audio time comes out the same every time.
python3 tools/make-demo-stems.py "$work/demo" >/dev/null
mkdir -p "$work/demo-home/.quenta/rulebooks"
cp tools/demo/demo_engineer.json "$work/demo-home/.quenta/rulebooks/"
printf '{ "engineer": "demo_engineer" }\n' >"$work/demo-home/.quenta/session.json"
service_render() {
    local name=$1 address=$2
    HOME="$work/demo-home" TAVELO_BRAIN_URL="$address" "$render" -o "$work/$name.wav" --report "$work/$name.json" \
        "$work/demo"/*.wav 2>"$work/log" || { cat "$work/log"; fail "the $name render failed"; }
}
base="http://127.0.0.1:$(cat "$work/port")"
service_render alone ""
service_render served "$base/decisions/"
service_render again "$base/decisions"
service_render failing "$base/failing"
service_render unreachable "http://127.0.0.1:1"
python3 - "$work/served.json" <<'PY' || fail "the analysis service's decisions are not in the report"
import json, sys
tracks = json.load(open(sys.argv[1]))
assert len(tracks) == 6, len(tracks)
for t in tracks[:-1]:
    assert t["gains"]["faderDb"] == 2.5 and t["gains"]["faderTargetDb"] == -16, (t["track"], t["gains"])
    assert t["eq"][0] == {"kind": "cut", "freqHz": 1234.0, "gainDb": -3.0, "q": 2.0}, (t["track"], t["eq"])
    c = t["compressor"]
    assert (c["active"], c["ratio"], c["attackMs"], c["releaseMs"]) == (True, 3.5, 12.0, 180.0), (t["track"], c)
PY
# Six requests per track, each to the address's /decide.
[ "$(grep -c '^/decisions/decide ' "$work/service")" -eq 60 ] || fail "the service was not asked six times per track: $(sort "$work/service" | uniq -c)"
[ "$(grep -c '^/failing/decide ' "$work/service")" -eq 30 ] || fail "the failing service was not asked six times per track"
cmp -s "$work/served.json" "$work/again.json" && cmp -s "$work/served.wav" "$work/again.wav" \
    || fail "two renders with the same service differ"
cmp -s "$work/alone.json" "$work/failing.json" || fail "a service answering 500 changed the report"
cmp -s "$work/alone.json" "$work/unreachable.json" || fail "an address with no service changed the report"

# A service that takes each connection and never answers: the render waits
# for it once, then neither waits for nor asks it again. A file:// address is
# refused unread: the render grows no larger than one without a service, and
# a watch on its memory turns a regression there into a failed check rather
# than a machine out of memory.
python3 - "$work/silent-port" "$work/silent" <<'PY' &
import os, socket, sys
portfile, log = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
open(portfile + ".tmp", "w").write(str(listener.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
held = []
while True:
    connection, _ = listener.accept()
    held.append(connection)
    open(log, "a").write("connection\n")
PY
silent_pid=$!
wait_until test -s "$work/silent-port" || fail "the silent server did not start"
service_render silent "http://127.0.0.1:$(cat "$work/silent-port")"
grep -q "did not answer in time" "$work/log" || fail "a service that never answers went unnamed: $(cat "$work/log")"
tracks=$(ls "$work/demo"/*.wav | wc -l)
[ "$(wc -l <"$work/silent")" -eq "$tracks" ] || fail "the silent service was asked $(wc -l <"$work/silent") times for $tracks tracks"
cmp -s "$work/alone.json" "$work/silent.json" || fail "a service that never answers changed the report"
# Runs a command, writing its peak resident memory (kB) to $1 and ending it
# once that passes $2 kB.
watched() {
    local peak=$1 limit=$2
    shift 2
    python3 -c '
import subprocess, sys, time
peak_file, limit, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
child = subprocess.Popen(command)
peak = 0
while child.poll() is None:
    try:
        for line in open("/proc/%d/status" % child.pid):
            if line.startswith("VmRSS:"):
                peak = max(peak, int(line.split()[1]))
    except OSError:
        pass
    if peak > limit:
        child.kill()
    time.sleep(0.02)
open(peak_file, "w").write(str(peak))
sys.exit(child.wait())' "$peak" "$limit" "$@"
}
watched "$work/peak-alone" 100000000 env HOME="$work/demo-home" TAVELO_BRAIN_URL= \
    "$render" -o "$work/plain.wav" "$work/demo"/*.wav >/dev/null 2>"$work/log" || { cat "$work/log"; fail "the plain render failed"; }
plain_kb=$(cat "$work/peak-alone")
watched "$work/peak-file" $((plain_kb + 1048576)) env HOME="$work/demo-home" TAVELO_BRAIN_URL='file:///dev/zero#' \
    "$render" -o "$work/file.wav" --report "$work/file.json" "$work/demo"/*.wav 2>"$work/log" \
    || { cat "$work/log"; fail "the render with a file address failed (or grew past $((plain_kb + 1048576)) kB)"; }
[ "$(cat "$work/peak-file")" -lt $((plain_kb + 262144)) ] \
    || fail "the render with a file address grew to $(cat "$work/peak-file") kB, against $plain_kb kB without a service: it read the file"
grep -q "file:///dev/zero# is not an http or https address" "$work/log" || fail "a file address went unnamed: $(cat "$work/log")"
cmp -s "$work/alone.json" "$work/file.json" || fail "a file address changed the report"
! cmp -s "$work/alone.json" "$work/served.json" || fail "the service's decisions changed nothing"
echo "check-render: ok"
