#!/usr/bin/env bash
# Generates the labelled call-progress corpus: what a line sends from the moment it is up, as
# 8 kHz 16-bit mono WAVs, with labels.tsv beside them (file, plan, scenario, outcome, events,
# split). Deterministic: every random choice comes from seeds, and sox runs in repeatable mode.
#
#   scripts/make-corpus.sh [--small] [--plans cn,us,...] [--split tune|held-out|both]
#                          [--per-country N] [--off-table N] [--greetings N] [--seed WORD]
#                          [--receiver-faults SHARE] OUTDIR
#
# --small makes a few dozen clean and lightly impaired clips, enough for tests and benchmarks.
# Without it every country of the shipped tone table gets N clips (default 14) per split, with
# everything a real line varies drawn at random; "tune" and "held-out" come from different seeds.
# --greetings N adds N clips per country and split of answering machines (greetings with and
# without beeps) and people answering, for the person-or-machine classifier.
# --seed WORD draws a fresh corpus of the same kind, for a held-out split nobody has listened to.
# --off-table N adds N clips per split of tones outside the table, labelled with the code "xx".
# --receiver-faults SHARE gives that share of clips a receiving side's fault on top of the line:
# a DC offset, or 2 % of packets lost (zeros) or concealed by repeating the last one. Each is
# drawn apart from the clip, so the rest of the corpus is the same as without it.
set -euo pipefail
command -v sox >/dev/null || { echo "sox is missing" >&2; exit 3; }
command -v espeak-ng >/dev/null || { echo "espeak-ng is missing" >&2; exit 3; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 3; }
for a in "$@"; do [[ $a == -h || $a == --help ]] && { sed -n 2,19p "$0"; exit 0; }; done
exec python3 "$(dirname "$0")/corpus/make_corpus.py" "$@"
