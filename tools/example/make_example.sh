#!/usr/bin/env bash
# Makes examples/lav-noisy.wav: a short synthetic speech clip with the faults of a body-worn
# microphone (hiss, mains hum and low rumble), 48 kHz mono. Needs espeak-ng and sox.
set -euo pipefail
out=${1:-examples/lav-noisy.wav}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

espeak-ng -v en-us -s 150 -p 45 -w "$tmp/voice.wav" \
  "This is the morning interview, recorded with a clip-on microphone under the jacket. \
The room is quiet, but the hiss and the hum are not."
sox -R "$tmp/voice.wav" -r 48000 -b 24 "$tmp/voice48.wav" highpass 70 gain -n -8 pad 0.4 0.4
len=$(soxi -D "$tmp/voice48.wav")
sox -R -n -r 48000 -b 24 "$tmp/hiss.wav" synth "$len" pinknoise vol 0.012
sox -R -n -r 48000 -b 24 "$tmp/hum.wav" synth "$len" sine 50 sine 150 sine 250 remix 1-3 vol 0.004
sox -R -n -r 48000 -b 24 "$tmp/rumble.wav" synth "$len" brownnoise vol 0.02 lowpass 80
sox -R -m -v 1 "$tmp/voice48.wav" -v 1 "$tmp/hiss.wav" -v 1 "$tmp/hum.wav" -v 1 "$tmp/rumble.wav" -b 16 "$out"
