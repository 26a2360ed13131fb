#!/usr/bin/env bash
# End-to-end check of the offline renderer: parameter listing, a two-stem
# render of the right length, and clean failures on bad input.
set -euo pipefail
cd "$(dirname "$0")/.."

render=./build/quenta-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" QUENTA_UPDATE_URL=""
unset TAVELO_BRAIN_URL
mkdir -p "$HOME"

fail() { echo "check-render: $*" >&2; exit 1; }

[ "$("$render" --list-parameters | wc -l)" -eq 49 ] || fail "--list-parameters does not print 49 lines"

sox -n -r 48000 -b 24 -c 1 "$work/a.wav" synth 1.5 sine 220 vol 0.3
sox -n -r 48000 -b 24 -c 2 "$work/b.wav" synth 2.25 pinknoise vol 0.2
"$render" -o "$work/mix.wav" "$work/a.wav" "$work/b.wav" 2>"$work/log" || { cat "$work/log"; fail "render failed"; }
[ "$(soxi -s "$work/mix.wav")" -eq 108000 ] || fail "mix length is $(soxi -s "$work/mix.wav"), expected 108000 samples"
[ "$(soxi -b "$work/mix.wav")" -eq 24 ] || fail "mix is not 24-bit"
[ "$(soxi -c "$work/mix.wav")" -eq 2 ] || fail "mix is not stereo"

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
expect_error "missing file" "$work/missing.wav"
expect_error "not audio" "$work/text.wav"
expect_error "mismatched rate" "$work/a.wav" "$work/c44.wav"
echo "check-render: ok"
