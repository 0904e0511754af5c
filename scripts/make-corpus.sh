#!/usr/bin/env bash
# Generates the labelled call-progress corpus: what a line sends from the moment it is up, as
# 8 kHz 16-bit mono WAVs, with labels.tsv beside them. Deterministic: every random choice comes
# from a fixed-seed generator, and sox runs in repeatable mode.
#
#   scripts/make-corpus.sh [--small] [--plans cn,us,...] OUTDIR
#
# --small makes a few dozen clean and lightly impaired clips, enough for tests and benchmarks.
set -euo pipefail

SMALL=0
PLANS="cn us uk de fr jp in"
OUT=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --small) SMALL=1 ;;
        --plans) PLANS="${2//,/ }"; shift ;;
        -h|--help) sed -n 2,8p "$0"; exit 0 ;;
        *) OUT="$1" ;;
    esac
    shift
done
[[ -n "$OUT" ]] || { echo "usage: $0 [--small] [--plans cn,us,...] OUTDIR" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is missing" >&2; exit 3; }
command -v espeak-ng >/dev/null || { echo "espeak-ng is missing" >&2; exit 3; }

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RATE=8000
SOX=(sox -R -D -V1)
FMT=(-r $RATE -c 1 -b 16 -e signed-integer)

# ---- deterministic random numbers (no subshells, so the state carries) ----
RNG=1
seed() { RNG=$(( $(printf '%s' "$1" | cksum | cut -d' ' -f1) % 2147483647 + 1 )); }
# R = uniform in [$1, $2), three decimals
rand() {
    RNG=$(( (RNG * 48271) % 2147483647 ))
    R=$(awk -v r=$RNG -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + (b - a) * r / 2147483647 }')
}
# I = integer in [$1, $2]
randint() { RNG=$(( (RNG * 48271) % 2147483647 )); I=$(( $1 + RNG % ($2 - $1 + 1) )); }
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }
dur() { soxi -D "$1"; }

# ---- tone plans: tone frequencies and cadence (seconds on/off ...) ----
# A tone's frequencies are written "450" (one frequency), "440+480" (two, summed) or "400x16" (400 Hz
# modulated at 16 Hz).
declare -A RING BUSY CONG RINGTONE BUSYTONE CONGTONE
RINGTONE[cn]=450;      RING[cn]="1.0 4.0";          BUSYTONE[cn]=450;     BUSY[cn]="0.35 0.35"; CONGTONE[cn]=450;     CONG[cn]="0.7 0.7"
RINGTONE[us]=440+480;  RING[us]="2.0 4.0";          BUSYTONE[us]=480+620; BUSY[us]="0.5 0.5";   CONGTONE[us]=480+620; CONG[us]="0.25 0.25"
RINGTONE[uk]=400+450;  RING[uk]="0.4 0.2 0.4 2.0";  BUSYTONE[uk]=400;     BUSY[uk]="0.375 0.375"
RINGTONE[de]=425;      RING[de]="1.0 4.0";          BUSYTONE[de]=425;     BUSY[de]="0.48 0.48"
RINGTONE[fr]=440;      RING[fr]="1.5 3.5";          BUSYTONE[fr]=440;     BUSY[fr]="0.5 0.5"
RINGTONE[jp]=400x16;   RING[jp]="1.0 2.0";          BUSYTONE[jp]=400;     BUSY[jp]="0.5 0.5"
RINGTONE[in]=400x25;   RING[in]="0.4 0.2 0.4 2.0";  BUSYTONE[in]=400;     BUSY[in]="0.75 0.75"

VOICES=(en-us en-gb en-us+f3 en-gb-scotland en-us+m3 en+f2)
HELLOS=("Hello?" "Hello." "Yes?" "Hi." "Hallo?")
FOLLOWS=("Who is calling, please?" "Yes, who is this?" "Hello, can you hear me?" "Speaking. Who is it?")
PROMPTS=("The number you have dialled is not in service at the moment" \
         "The subscriber you have dialled cannot be reached at present" \
         "The number you dialled is temporarily unavailable please call again later" \
         "All lines to the number you have dialled are currently engaged" \
         "The mobile phone you are calling is switched off please try again later")
ADVERTS=("Thank you for calling our friends at the sunshine bakery" \
         "Please hold while we connect you to the person you are calling")

# ---- building blocks; each writes $1 ----
silence() { "${SOX[@]}" -n "${FMT[@]}" "$1" trim 0 "$2"; }

# tone FILE FREQS SECONDS LEVEL_DBM0
tone() {
    local file=$1 freqs=$2 secs=$3 level=$4 rms
    rms=$(calc "$level - 3.14")
    case "$freqs" in
        *+*) "${SOX[@]}" -n "${FMT[@]}" "$file" synth "$secs" sine "${freqs%+*}" sine "${freqs#*+}" remix - gain -n "$(calc "$rms + 6.02")" ;;
        *x*) "${SOX[@]}" -n "${FMT[@]}" "$file" synth "$secs" sine "${freqs%x*}" sine amod "${freqs#*x}" 50 gain -n "$(calc "$rms + 4.3")" ;;
        *)   "${SOX[@]}" -n "${FMT[@]}" "$file" synth "$secs" sine "$freqs" gain -n "$(calc "$rms + 3.01")" ;;
    esac
}

# cadence FILE FREQS "on off [on off]" CYCLES LEVEL SCALE: whole cycles of the pattern
cadence() {
    local file=$1 freqs=$2 pattern=($3) cycles=$4 level=$5 scale=$6 parts=() i=0 n=0 t
    for t in "${pattern[@]}"; do
        t=$(calc "$t * $scale")
        if (( i % 2 == 0 )); then tone "$WORK/c$i.wav" "$freqs" "$t" "$level"; else silence "$WORK/c$i.wav" "$t"; fi
        parts+=("$WORK/c$i.wav"); i=$((i + 1))
    done
    "${SOX[@]}" "${parts[@]}" "$WORK/cycle.wav"
    if (( cycles > 1 )); then "${SOX[@]}" "$WORK/cycle.wav" "$file" repeat $((cycles - 1)); else cp "$WORK/cycle.wav" "$file"; fi
}

# speech FILE TEXT VOICE WPM PEAK_DBFS: trimmed to the first and last sound
speech() {
    espeak-ng -v "$3" -s "$4" -w "$WORK/espeak.wav" "$2"
    "${SOX[@]}" "$WORK/espeak.wav" "${FMT[@]}" "$1" highpass 200 lowpass 3400 \
        silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse gain -n "$5"
}

# The music beds: plucked chords with a melody, and sustained pads. Built once per run.
make_music() {
    local notes=(0 4 7 12 9 5 7 2 4 11 7 0 5 9 12 7) parts=() i n len
    for ((i = 0; i < 96; i++)); do
        n=${notes[$((i % 16))]}
        len=$(calc "0.25 + 0.125 * ($i % 3)")
        "${SOX[@]}" -n "${FMT[@]}" "$WORK/p$i.wav" synth "$len" pluck "%$n" pluck "%$((n - 12))" pluck "%$((n + 7))" remix - gain -n -3
        parts+=("$WORK/p$i.wav")
    done
    "${SOX[@]}" "${parts[@]}" "$WORK/music_pluck.wav" repeat 1
    parts=()
    for ((i = 0; i < 40; i++)); do
        n=${notes[$(((i * 5) % 16))]}
        "${SOX[@]}" -n "${FMT[@]}" "$WORK/s$i.wav" synth 1.2 triangle "%$((n - 12))" sine "%$n" sine "%$((n + 4))" sine "%$((n + 7))" \
            remix - tremolo 5 20 fade 0.05 1.2 0.15 gain -n -3
        parts+=("$WORK/s$i.wav")
    done
    "${SOX[@]}" "${parts[@]}" "$WORK/music_pad.wav" repeat 1
}

# music FILE SECONDS LEVEL_PEAK_DBFS: a stretch of one of the beds
music() {
    local bed=music_pluck
    randint 0 1; (( I == 1 )) && bed=music_pad
    rand 0 20
    "${SOX[@]}" "$WORK/$bed.wav" "$1" trim "$R" "$2" gain -n "$3"
}

make_noise() {
    "${SOX[@]}" -n "${FMT[@]}" "$WORK/noise.wav" synth 200 pinknoise sinc 300-3400 gain -n -10
    NOISE_RMS=$(sox "$WORK/noise.wav" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')
}

# ---- a clip is a list of pieces with event labels kept on the way ----
PIECES=(); T=0; EVENTS=""
add() { PIECES+=("$1"); T=$(calc "$T + $(dur "$1")"); }
event() { EVENTS="${EVENTS:+$EVENTS;}$1"; }
piece() { PN=$((PN + 1)); P="$WORK/piece$PN.wav"; }

add_ring() { # cycles
    local start=$T
    piece; cadence "$P" "${RINGTONE[$PLAN]}" "${RING[$PLAN]}" "$1" "$TONE_LEVEL" "$SCALE"; add "$P"
    event "ring:$start-$T"
}
add_busy() { # kind seconds
    local start=$T freqs pattern cycle
    if [[ $1 == congestion ]]; then freqs=${CONGTONE[$PLAN]}; pattern=${CONG[$PLAN]}; else freqs=${BUSYTONE[$PLAN]}; pattern=${BUSY[$PLAN]}; fi
    cycle=$(echo "$pattern" | awk -v s="$SCALE" '{ t = 0; for (i = 1; i <= NF; i++) t += $i; print t * s }')
    piece; cadence "$P" "$freqs" "$pattern" "$(awk -v a="$2" -v c="$cycle" 'BEGIN { print int(a / c) + 1 }')" "$TONE_LEVEL" "$SCALE"; add "$P"
    event "$1:$start-$T"
}
add_silence() { piece; silence "$P" "$1"; add "$P"; }
add_person() { # seconds of silence before the first word
    local voice=${VOICES[$((RNG % ${#VOICES[@]}))]}
    event "answer:$T"
    add_silence "$1"
    randint 0 $((${#HELLOS[@]} - 1)); piece; speech "$P" "${HELLOS[$I]}" "$voice" 185 "$SPEECH_PEAK"
    event "speech:$T"; add "$P"
    rand 1.0 1.6; add_silence "$R"
    randint 0 $((${#FOLLOWS[@]} - 1)); piece; speech "$P" "${FOLLOWS[$I]}" "$voice" 175 "$SPEECH_PEAK"; add "$P"
    add_silence 1.5
}
add_prompt() {
    local start=$T voice=${VOICES[$((RNG % 2))]}
    randint 0 $((${#PROMPTS[@]} - 1)); piece; speech "$P" "${PROMPTS[$I]}" "$voice" 160 "$SPEECH_PEAK"
    add "$P"; add_silence 1.0; add "$P"; add_silence 1.0
    event "prompt:$start-$T"
}
add_sit() {
    local start=$T f
    for f in 950 1400 1800; do piece; tone "$P" $f "$(calc "0.33 * $SCALE")" "$TONE_LEVEL"; add "$P"; add_silence 0.03; done
    add_silence 1.0
    event "sit:$start-$T"
}
add_music() { # seconds [advert]
    local start=$T
    piece; music "$P" "$1" "$(calc "$SPEECH_PEAK - 2")"
    if [[ -n "${2:-}" ]]; then
        local m=$P
        randint 0 $((${#ADVERTS[@]} - 1)); piece; speech "$P" "${ADVERTS[$I]}" en-gb 165 "$SPEECH_PEAK"
        "${SOX[@]}" "$P" "$WORK/adpad.wav" pad 1.5 0
        piece; "${SOX[@]}" -m -v 0.7 "$m" -v 1 "$WORK/adpad.wav" "$P" trim 0 "$1"
    fi
    add "$P"
    event "music:$start-$T"
}
# the ring stops during a silence; the person picks up a little later
ring_then() { randint 2 4; add_ring "$I"; }

scenario() {
    case "$1" in
        ring_answer)          ring_then; rand 0.3 1.0; add_person "$R"; OUTCOME=answered_person ;;
        ring_silent_answer)   ring_then; add_person 2.5; OUTCOME=answered_person ;;
        ring_no_answer)       randint 7 9; add_ring "$I"; OUTCOME=no_answer ;;
        busy)                 add_busy busy 8; OUTCOME=busy ;;
        congestion)           add_busy congestion 8; OUTCOME=congestion ;;
        ring_busy)            randint 1 2; add_ring "$I"; add_busy busy 6; OUTCOME=rejected ;;
        prompt)               rand 0.2 0.6; add_silence "$R"; add_prompt; OUTCOME=network_prompt ;;
        sit_prompt)           rand 0.2 0.6; add_silence "$R"; add_sit; add_prompt; OUTCOME=network_prompt ;;
        ring_prompt)          randint 1 3; add_ring "$I"; add_silence 0.5; add_prompt; OUTCOME=network_prompt ;;
        music_no_answer)      add_music 30; OUTCOME=crbt_no_answer ;;
        music_answer)         rand 6 14; add_music "$R"; rand 0.3 1.0; add_person "$R"; OUTCOME=answered_person ;;
        music_speech_answer)  rand 8 12; add_music "$R" advert; rand 0.3 1.0; add_person "$R"; OUTCOME=answered_person ;;
        ring_music_answer)    add_ring 1; rand 6 12; add_music "$R"; rand 0.3 1.0; add_person "$R"; OUTCOME=answered_person ;;
        answer_at_once)       rand 0.3 1.0; add_person "$R"; OUTCOME=answered_person ;;
    esac
}

SCENARIOS=(ring_answer ring_silent_answer ring_no_answer busy congestion ring_busy prompt sit_prompt \
           ring_prompt music_no_answer music_answer music_speech_answer ring_music_answer answer_at_once)
IMPAIRMENTS=(clean snr30 snr20 snr12 loud quiet ulaw alaw gsm slow fast)

# impair IN OUT KIND
impair() {
    case "$3" in
        snr*)
            local snr=${3#snr} gain
            gain=$(calc "$TONE_LEVEL - 3.14 - $snr - ($NOISE_RMS)")
            rand 0 150
            "${SOX[@]}" "$WORK/noise.wav" "$WORK/n.wav" trim "$R" "$(dur "$1")" gain "$gain"
            "${SOX[@]}" -m -v 1 "$1" -v 1 "$WORK/n.wav" "$2" ;;
        loud)  "${SOX[@]}" "$1" "$2" gain 10 ;;
        quiet) "${SOX[@]}" "$1" "$2" gain -10 ;;
        ulaw)  "${SOX[@]}" "$1" -e u-law "$WORK/c.wav"; "${SOX[@]}" "$WORK/c.wav" "${FMT[@]}" "$2" ;;
        alaw)  "${SOX[@]}" "$1" -e a-law "$WORK/c.wav"; "${SOX[@]}" "$WORK/c.wav" "${FMT[@]}" "$2" ;;
        gsm)   "${SOX[@]}" "$1" "$WORK/c.gsm"; "${SOX[@]}" "$WORK/c.gsm" "${FMT[@]}" "$2" ;;
        *)     cp "$1" "$2" ;;
    esac
}

make_clip() { # plan scenario impairment
    PLAN=$1; PIECES=(); T=0; EVENTS=""; PN=0
    local name="$1-$2-$3"
    seed "$name"
    rand -24 -13; TONE_LEVEL=$R
    rand -12 -6; SPEECH_PEAK=$R
    SCALE=1
    [[ $3 == slow ]] && SCALE=1.1
    [[ $3 == fast ]] && SCALE=0.9
    scenario "$2"
    "${SOX[@]}" "${PIECES[@]}" "$WORK/clip.wav"
    impair "$WORK/clip.wav" "$OUT/$name.wav" "$3"
    printf '%s\t%s\t%s\t%s\t%s\n' "$name.wav" "$1" "$2" "$OUTCOME" "$EVENTS" >> "$OUT/labels.tsv.new"
    rm -f "$WORK"/piece*.wav
}

make_music
make_noise
rm -f "$OUT/labels.tsv.new"
p=0
for plan in $PLANS; do
    for ((s = 0; s < ${#SCENARIOS[@]}; s++)); do
        sc=${SCENARIOS[$s]}
        if [[ $sc == congestion && -z "${CONG[$plan]:-}" ]]; then continue; fi
        if (( SMALL )); then
            # a third of the scenarios per plan, rotating, each with one impairment
            (( (s + p) % 3 == 0 )) || continue
            imp=(clean snr20 ulaw clean gsm fast quiet)
            make_clip "$plan" "$sc" "${imp[$(((s + p) % 7))]}"
        else
            for imp in "${IMPAIRMENTS[@]}"; do make_clip "$plan" "$sc" "$imp"; done
        fi
    done
    p=$((p + 1))
done
mv "$OUT/labels.tsv.new" "$OUT/labels.tsv"
echo "$(wc -l < "$OUT/labels.tsv") clips in $OUT"
