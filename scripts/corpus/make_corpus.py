#!/usr/bin/env python3
"""Generates the labelled call-progress corpus: what a line sends from the moment it is up, as
8 kHz 16-bit mono WAVs, with labels.tsv beside them (file, plan, scenario, outcome, events, split).

Everything a real line varies is drawn from a seed: the tone frequencies (+-1.5 %), modulation
depth (50-100 %), each cadence element (+-10 %), levels (-35 to -5 dBm0), noise (10-40 dB SNR
against the weaker of the tone and the voices),
the codec (none, u-law, A-law, GSM), the espeak-ng voice, the length of greetings and
announcements, and the music's timbre. Countries and their tones come from the shipped table
(resources/tones/tonetable.tsv). Clips of the split "tune" and "held-out" are drawn from
different seeds, so tuning on one says nothing about the other.
"""
import argparse
import array
import math
import os
import random
import subprocess
import sys
import tempfile
import wave

import greetings

RATE = 8000
HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, '..', '..', 'resources', 'tones', 'tonetable.tsv')


def parse_signal(text):
    """'425/1000,0/4000' -> [((f1, f2, mod), ms), ...]"""
    if text == '-':
        return None
    out = []
    for element in text.split(','):
        element = element.strip().lstrip('!')
        tone, ms = element.split('/')
        f1 = f2 = mod = 0.0
        if '+' in tone:
            a, b = tone.split('+')
            f1, f2 = float(a), float(b)
        elif '*' in tone:
            a, b = tone.split('*')
            f1, mod = float(a), float(b)
        else:
            f1 = float(tone)
        out.append(((f1, f2, mod), int(ms)))
    return out


# Tones no row of the table describes, as real exchanges send them: other frequencies and pairs,
# drifted or uneven cadences, long pauses, double rings with a short or a long gap, slow
# modulation. Their clips carry the code OFF_TABLE, which no country has, so they are scored with
# the detector's "auto" and tell whether a country missing from the table still works.
OFF_TABLE = 'xx'
OFF_RINGS = ['480+720/1000,0/4000', '375+475/1000,0/4000', '435/1000,0/4000', '900/1000,0/3000',
             '425/1000,0/8000', '425/1200,0/10000', '425/400,0/200,425/400,0/4000', '400/400,0/300,400/400,0/2000',
             '425*15/1000,0/4000', '400*16/400,0/200,400*16/400,0/2000', '440+480/1500,0/3500', '450/1500,0/5000']
OFF_BUSY = ['480+720/500,0/500', '375+475/350,0/350', '435/500,0/500', '900/400,0/400', '425/1000,0/1000',
            '450/600,0/600', '425/150,0/150', '400/300,0/300']
OFF_CONGESTION = ['425/120,0/120', '480+620/170,0/170', '400/100,0/100', '425/400,0/350,425/225,0/525',
                  '425/250,0/750', '425/200,0/200,425/400,0/350', '435/250,0/250', '900/200,0/200']


def off_table_plan(rng):
    ring, busy, congestion = rng.choice(OFF_RINGS), rng.choice(OFF_BUSY), rng.choice(OFF_CONGESTION)
    return {'name': 'Outside the table', 'ring': parse_signal(ring), 'busy': parse_signal(busy),
            'congestion': parse_signal(congestion), 'text': 'tones:%s|%s|%s' % (ring, busy, congestion)}


def read_table():
    plans = {}
    with open(TABLE, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            code, name, ring, busy, cong, info = line.split('\t')
            plans[code] = {'name': name, 'ring': parse_signal(ring), 'busy': parse_signal(busy),
                           'congestion': parse_signal(cong)}
    return plans


# ---- the line's sounds, as lists of floats in full-scale units ----

def dbm0_amplitude(dbm0):
    # 0 dBm0 is 3.14 dB below a full-scale sine
    return 10 ** ((dbm0 - 3.14) / 20)


class Clip:
    def __init__(self, rng):
        self.rng = rng
        self.s = array.array('f')
        self.events = []
        self.voice_rms = []  # active level of each greeting or announcement, full-scale units

    @property
    def t(self):
        return len(self.s) / RATE

    def silence(self, secs):
        self.s.extend([0.0] * int(secs * RATE))

    def tone(self, tone, secs, level, depth):
        f1, f2, mod = tone
        a = dbm0_amplitude(level) * 2 ** 0.5
        if f2:
            a /= 2 ** 0.5  # the two together at the level
        n = int(secs * RATE)
        w1, w2, wm = 2 * math.pi * f1 / RATE, 2 * math.pi * f2 / RATE, 2 * math.pi * mod / RATE
        p1, p2 = self.rng.random() * 6.28, self.rng.random() * 6.28
        out = self.s
        sin = math.sin
        if mod:
            a /= (1 + depth * depth / 2) ** 0.5
            for i in range(n):
                out.append(a * sin(p1 + w1 * i) * (1 + depth * sin(wm * i)))
        elif f2:
            for i in range(n):
                out.append(a * (sin(p1 + w1 * i) + sin(p2 + w2 * i)))
        else:
            for i in range(n):
                out.append(a * sin(p1 + w1 * i))
        # a short ramp, as exchanges switch tones on and off
        ramp = min(40, n // 4)
        for i in range(ramp):
            g = i / ramp
            out[len(out) - n + i] *= g
            out[len(out) - 1 - i] *= g

    def cadence(self, line, signal, secs, at_least_cycles=1):
        """Whole cycles of the signal, each element drawn +-10 %, frequencies +-1.5 %."""
        start = self.t
        drift = 1 + self.rng.uniform(-0.015, 0.015)
        timing = [1 + self.rng.uniform(-0.10, 0.10) for _ in signal]
        depth = self.rng.uniform(0.5, 1.0)
        cycles = 0
        while cycles < at_least_cycles or self.t - start < secs:
            for (tone, ms), k in zip(signal, timing):
                d = ms * k / 1000
                if tone[0] == 0:
                    self.silence(d)
                else:
                    self.tone((tone[0] * drift, tone[1] * drift, tone[2]), d, line.tone_level, depth)
            cycles += 1
        return start

    def add(self, samples, gain):
        self.s.extend(v * gain for v in samples)

    def add_voice(self, samples, gain):
        self.add(samples, gain)
        self.voice_rms.append(active_rms(samples) * gain)


class Line:
    """What is fixed for one call: levels, noise, codec, voice."""

    def __init__(self, rng, small):
        self.tone_level = rng.uniform(-24, -13) if small else rng.uniform(-35, -5)
        self.speech_peak_db = rng.uniform(-12, -6) if small else rng.uniform(-30, -4)
        self.snr = None if small else (None if rng.random() < 0.25 else rng.uniform(10, 40))
        self.codec = 'none' if small else rng.choice(['none', 'ulaw', 'alaw', 'gsm'])


# ---- speech and music pools, made once per run ----

HELLOS = ["Hello?", "Hello.", "Yes?", "Hi.", "Hallo?", "Yes, hello?", "Good morning.", "Speaking."]
FOLLOWS = ["Who is calling, please?", "Yes, who is this?", "Hello, can you hear me?", "Speaking. Who is it?",
           "Hello? Is anybody there?", "Yes, what is it?"]
PROMPTS = ["The number you have dialled is not in service at the moment",
           "The subscriber you have dialled cannot be reached at present",
           "The number you dialled is temporarily unavailable please call again later",
           "All lines to the number you have dialled are currently engaged",
           "The mobile phone you are calling is switched off please try again later",
           "Sorry, the person you are calling is not available",
           "This number has been changed. Please check the number and dial again"]
ADVERTS = ["Thank you for calling our friends at the sunshine bakery",
           "Please hold while we connect you to the person you are calling"]


def espeak_voices():
    out = subprocess.run(['espeak-ng', '--voices'], capture_output=True, text=True).stdout.splitlines()[1:]
    voices = [line.split()[1] for line in out if len(line.split()) > 1]
    # English text reads well in the English voices; the others only add accents and timbre.
    return voices


def read_wav(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
    a = array.array('h')
    a.frombytes(frames)
    return [v / 32768.0 for v in a]


def speech(work, text, voice, wpm, pitch, cache):
    key = (text, voice, wpm, pitch)
    if key in cache:
        return cache[key]
    raw = os.path.join(work, 'espeak.wav')
    out = os.path.join(work, 'speech.wav')
    spoken = subprocess.run(['espeak-ng', '-v', voice, '-s', str(wpm), '-p', str(pitch), '-w', raw, text],
                            capture_output=True)
    if spoken.returncode != 0:  # a voice whose data is not installed: the default one says it
        subprocess.run(['espeak-ng', '-s', str(wpm), '-p', str(pitch), '-w', raw, text], check=True,
                       capture_output=True)
    subprocess.run(['sox', '-R', '-D', '-V1', raw, '-r', '8000', '-c', '1', '-b', '16', '-e', 'signed-integer', out,
                    'highpass', '200', 'lowpass', '3400', 'silence', '1', '0.005', '0.5%', 'reverse', 'silence',
                    '1', '0.005', '0.5%', 'reverse'], check=True)
    s = read_wav(out)
    peak = max((abs(v) for v in s), default=0) or 1
    s = [v / peak for v in s]
    cache[key] = s
    return s


def make_music(rng, secs, timbre):
    """A melody of held notes with chords, in one of several timbres."""
    n = int(secs * RATE)
    out = [0.0] * n
    scale = [0, 2, 4, 5, 7, 9, 11, 12]
    root = rng.choice([196.0, 220.0, 246.9, 261.6, 293.7])
    t = 0
    while t < n:
        note_len = int(rng.choice([0.25, 0.375, 0.5, 0.75, 1.0]) * RATE)
        degree = rng.choice(scale)
        freqs = [root * 2 ** (degree / 12), root * 2 ** ((degree + 4) / 12), root * 2 ** ((degree + 7) / 12)]
        for j, f in enumerate(freqs):
            amp = [0.5, 0.3, 0.25][j]
            for i in range(min(note_len, n - t)):
                x = 2 * math.pi * f * i / RATE
                tt = i / RATE
                if timbre == 'pluck':
                    env = math.exp(-tt * 4)
                    v = math.sin(x) + 0.5 * math.sin(2 * x) + 0.25 * math.sin(3 * x)
                elif timbre == 'pad':
                    env = min(1.0, tt * 8) * (1 + 0.2 * math.sin(2 * math.pi * 5 * tt))
                    v = math.sin(x) + 0.2 * math.sin(2 * x)
                elif timbre == 'organ':
                    env = 1.0
                    v = math.sin(x) + 0.6 * math.sin(2 * x) + 0.4 * math.sin(4 * x)
                elif timbre == 'brass':
                    env = min(1.0, tt * 20)
                    v = sum(math.sin(h * x) / h for h in range(1, 8))
                else:  # piano-like: bright attack, slow decay
                    env = math.exp(-tt * 2)
                    v = math.sin(x) + 0.4 * math.sin(2 * x) + 0.2 * math.sin(3 * x) + 0.1 * math.sin(5 * x)
                out[t + i] += amp * env * v
        t += note_len
    # a bass line and a soft beat make it a song
    peak = max(abs(v) for v in out) or 1
    return [v / peak for v in out]


TIMBRES = ['pluck', 'pad', 'organ', 'brass', 'piano']


def active_rms(samples):
    """The level of speech while it is speaking: mean power of its 20 ms frames within 20 dB of
    the loudest one, so pauses between words do not count."""
    frames = [sum(v * v for v in samples[i:i + 160]) / 160 for i in range(0, len(samples) - 159, 160)]
    if not frames:
        return 0.0
    top = max(frames)
    loud = [f for f in frames if f > top / 100]
    return (sum(loud) / len(loud)) ** 0.5


def white_noise(rng, n):
    return [rng.uniform(-1, 1) for _ in range(n)]


def pink_noise(rng, n):
    b0 = b1 = b2 = 0.0
    out = []
    for _ in range(n):
        w = rng.uniform(-1, 1)
        b0 = 0.99765 * b0 + w * 0.0990460
        b1 = 0.96300 * b1 + w * 0.2965164
        b2 = 0.57000 * b2 + w * 1.0526913
        out.append(b0 + b1 + b2 + w * 0.1848)
    return out


# ---- scenarios ----

class Maker:
    def __init__(self, work, small, voices, answer_anywhere=0.0):
        self.work = work
        self.small = small
        self.voices = voices
        self.cache = {}
        self.answer_anywhere = answer_anywhere

    def person(self, clip, line, pause):
        rng = clip.rng
        voice = rng.choice(self.voices)
        pitch = rng.randint(20, 80)
        clip.events.append('answer:%.3f' % clip.t)
        clip.silence(pause)
        hello = speech(self.work, rng.choice(HELLOS), voice, rng.randint(150, 200), pitch, self.cache)
        clip.events.append('speech:%.3f-%.3f' % (clip.t, clip.t + len(hello) / RATE))
        clip.add_voice(hello, 10 ** (line.speech_peak_db / 20))
        clip.silence(rng.uniform(0.8, 1.6))
        follow = speech(self.work, rng.choice(FOLLOWS), voice, rng.randint(150, 190), pitch, self.cache)
        clip.add_voice(follow, 10 ** (line.speech_peak_db / 20))
        clip.silence(1.5)

    def prompt(self, clip, line):
        rng = clip.rng
        start = clip.t
        voice = rng.choice(self.voices)
        text = rng.choice(PROMPTS)
        s = speech(self.work, text, voice, rng.randint(140, 175), rng.randint(30, 70), self.cache)
        for _ in range(2):
            clip.add_voice(s, 10 ** (line.speech_peak_db / 20))
            clip.silence(rng.uniform(0.6, 1.2))
        clip.events.append('prompt:%.3f-%.3f' % (start, clip.t))

    def sit(self, clip, line):
        rng = clip.rng
        start = clip.t
        # 913.8 or 985.2, 1370.6 or 1428.5, 1776.7 Hz; segments of 274 or 380 ms
        first = rng.choice([913.8, 985.2])
        second = rng.choice([1370.6, 1428.5])
        for f in (first, second, 1776.7):
            clip.tone((f * (1 + rng.uniform(-0.01, 0.01)), 0, 0), rng.choice([0.274, 0.380]), line.tone_level, 1)
        clip.silence(rng.uniform(0.2, 1.0))
        clip.events.append('sit:%.3f-%.3f' % (start, clip.t))

    def music(self, clip, line, secs, advert=False):
        rng = clip.rng
        start = clip.t
        m = make_music(rng, secs, rng.choice(TIMBRES))
        gain = 10 ** ((line.speech_peak_db - 2) / 20)
        if advert:
            s = speech(self.work, rng.choice(ADVERTS), rng.choice(self.voices), 165, 50, self.cache)
            at = int(1.5 * RATE)
            for i, v in enumerate(s):
                if at + i < len(m):
                    m[at + i] = 0.7 * m[at + i] + v
            peak = max(abs(v) for v in m) or 1
            m = [v / peak for v in m]
        clip.add(m, gain)
        clip.events.append('music:%.3f-%.3f' % (start, clip.t))

    def ring(self, clip, line, plan, cycles, ends=False):
        """Whole cycles of ring-back; with ends, for some clips (answer_anywhere) the callee or the
        exchange stops it anywhere in one more cycle, mid-burst or mid-pause, as a real one does."""
        start = clip.cadence(line, plan['ring'], 0, cycles)
        if ends and self.answer_anywhere > 0 and clip.rng.random() < self.answer_anywhere:
            last = clip.t
            clip.cadence(line, plan['ring'], 0, 1)
            at = last + clip.rng.uniform(0.05, 1.0) * (clip.t - last)
            del clip.s[int(round(at * RATE)):]
        clip.events.append('ring:%.3f-%.3f' % (start, clip.t))

    def busy(self, clip, line, plan, kind, secs):
        start = clip.cadence(line, plan[kind], secs)
        clip.events.append('%s:%.3f-%.3f' % (kind, start, clip.t))

    def scenario(self, clip, line, plan, name):
        rng = clip.rng
        if name == 'ring_answer':
            self.ring(clip, line, plan, rng.randint(2, 4), ends=True)
            self.person(clip, line, rng.uniform(0.3, 1.0))
            return 'answered_person'
        if name == 'ring_silent_answer':
            self.ring(clip, line, plan, rng.randint(2, 4), ends=True)
            self.person(clip, line, 2.5)
            return 'answered_person'
        if name == 'ring_no_answer':
            self.ring(clip, line, plan, rng.randint(5, 7))
            return 'no_answer'
        if name == 'busy':
            self.busy(clip, line, plan, 'busy', 8)
            return 'busy'
        if name == 'congestion':
            self.busy(clip, line, plan, 'congestion', 8)
            return 'congestion'
        if name == 'ring_busy':
            self.ring(clip, line, plan, rng.randint(1, 2), ends=True)
            self.busy(clip, line, plan, 'busy', 6)
            return 'rejected'
        if name == 'prompt':
            clip.silence(rng.uniform(0.2, 0.6))
            self.prompt(clip, line)
            return 'network_prompt'
        if name == 'sit_prompt':
            clip.silence(rng.uniform(0.2, 0.6))
            self.sit(clip, line)
            self.prompt(clip, line)
            return 'network_prompt'
        if name == 'ring_prompt':
            self.ring(clip, line, plan, rng.randint(1, 3))
            clip.silence(0.5)
            self.prompt(clip, line)
            return 'network_prompt'
        if name == 'music_no_answer':
            self.music(clip, line, 25)
            return 'crbt_no_answer'
        if name == 'music_answer':
            self.music(clip, line, rng.uniform(6, 14))
            self.person(clip, line, rng.uniform(0.3, 1.0))
            return 'answered_person'
        if name == 'music_speech_answer':
            self.music(clip, line, rng.uniform(8, 12), advert=True)
            self.person(clip, line, rng.uniform(0.3, 1.0))
            return 'answered_person'
        if name == 'ring_music_answer':
            self.ring(clip, line, plan, 1)
            self.music(clip, line, rng.uniform(6, 12))
            self.person(clip, line, rng.uniform(0.3, 1.0))
            return 'answered_person'
        if name == 'answer_at_once':
            self.person(clip, line, rng.uniform(0.3, 1.0))
            return 'answered_person'
        outcome = greetings.scenario(self, clip, line, plan, name)
        if outcome:
            return outcome
        raise ValueError(name)

    def finish(self, clip, line, path, white=False):
        s = clip.s
        rng = clip.rng
        if line.snr is not None:
            # The line's own hiss and hum, SNR below the tone level; and below the voices on the
            # line too, as the same line carries both: a greeting drawn 30 dB under the tone
            # would otherwise lie 20 dB under noise labelled "10 dB SNR".
            # Pink as a line's hiss and hum mostly are, or white as a codec's or a radio link's.
            noise = (white_noise if white else pink_noise)(rng, len(s))
            rms = (sum(v * v for v in noise) / max(1, len(noise))) ** 0.5 or 1
            reference = min([dbm0_amplitude(line.tone_level) / 2 ** 0.5] + clip.voice_rms)
            want = reference * 10 ** (-line.snr / 20)
            g = want / rms
            for i in range(len(s)):
                s[i] += noise[i] * g
        pcm = array.array('h', (max(-32768, min(32767, int(round(v * 32767)))) for v in s))
        tmp = os.path.join(self.work, 'clip.wav')
        with wave.open(tmp if line.codec != 'none' else path, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        if line.codec == 'none':
            return
        sox = ['sox', '-R', '-D', '-V1']
        fmt = ['-r', '8000', '-c', '1', '-b', '16', '-e', 'signed-integer']
        coded = os.path.join(self.work, 'coded.' + ('gsm' if line.codec == 'gsm' else 'wav'))
        if line.codec == 'gsm':
            subprocess.run(sox + [tmp, coded], check=True)
        else:
            subprocess.run(sox + [tmp, '-e', 'u-law' if line.codec == 'ulaw' else 'a-law', coded], check=True)
        subprocess.run(sox + [coded] + fmt + [path], check=True)


RECEIVER_FAULTS = ['dc', 'loss', 'concealed', 'hum']


def receiver_fault(path, kind, rng):
    """What the receiving side does to a line on top of the network: a sound card's DC offset,
    mains hum, or 20 ms packets lost (2 % of them, one to three in a row, off the frame grid), their place
    filled with zeros or concealed by repeating the last packet, fading."""
    with wave.open(path, 'rb') as w:
        pcm = array.array('h', w.readframes(w.getnframes()))
    n = len(pcm)
    if kind == 'dc':
        offset = rng.choice([-1, 1]) * rng.randint(300, 1500)
        for i in range(n):
            pcm[i] = max(-32768, min(32767, pcm[i] + offset))
        event = 'dc:%d' % offset
    elif kind == 'hum':
        # Mains hum picked up on the way in, 50 or 60 Hz with the odd harmonics a transformer
        # adds, -45 to -30 dBFS.
        mains = rng.choice([50, 60])
        level = 32767 * 10 ** (rng.uniform(-45, -30) / 20)
        third, fifth = rng.uniform(0, 0.5), rng.uniform(0, 0.2)
        phase = rng.uniform(0, 2 * math.pi)
        for i in range(n):
            t = 2 * math.pi * mains * i / RATE + phase
            hum = level * (math.sin(t) + third * math.sin(3 * t) + fifth * math.sin(5 * t))
            pcm[i] = max(-32768, min(32767, int(round(pcm[i] + hum))))
        event = 'hum:%d' % mains
    else:
        lost = 0
        at = rng.randint(0, 159)
        while at + 160 < n:
            if rng.random() < 0.02:
                count = rng.choice([1, 1, 1, 2, 3])
                for k in range(count):
                    for j in range(160):
                        i = at + k * 160 + j
                        if i < n:
                            pcm[i] = 0 if kind == 'loss' else int(pcm[i - 160 * (k + 1)] * 0.7 ** (k + 1))
                lost += count
                at += 160 * count
            at += 160
        event = '%s:%d' % (kind, lost)
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    return event


SCENARIOS = ['ring_answer', 'ring_silent_answer', 'ring_no_answer', 'busy', 'congestion', 'ring_busy', 'prompt',
             'sit_prompt', 'ring_prompt', 'music_no_answer', 'music_answer', 'music_speech_answer',
             'ring_music_answer', 'answer_at_once']
# Answering machines and people answering (scripts/corpus/greetings.py), with --greetings N.
greetings.SPEECH = speech
SMALL_IMPAIRMENTS = ['clean', 'snr20', 'ulaw', 'clean', 'gsm', 'fast', 'quiet']


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('out')
    ap.add_argument('--small', action='store_true', help='a few dozen lightly impaired clips, for tests')
    ap.add_argument('--plans', default='', help='country codes, comma-separated (default: every country)')
    ap.add_argument('--split', choices=['tune', 'held-out', 'both'], default='both')
    ap.add_argument('--per-country', type=int, default=14, help='clips per country and split')
    ap.add_argument('--greetings', type=int, default=0,
                    help='answering machines and people answering, clips per country and split (default 0)')
    ap.add_argument('--receiver-faults', type=float, default=0.0,
                    help='share of clips with a receiving side\'s fault: a DC offset, mains hum or lost packets '
                         '(default 0)')
    ap.add_argument('--white-noise', type=float, default=0.0,
                    help='share of noisy clips whose noise is white instead of pink (default 0)')
    ap.add_argument('--seed', default='', help='a word that makes a fresh corpus of the same kind (default: none)')
    ap.add_argument('--scenarios', default='',
                    help='only these call scenarios, comma-separated, for a corpus aimed at one kind of call '
                         '(default: every one; see SCENARIOS)')
    ap.add_argument('--answer-anywhere', type=float, default=0.0,
                    help='share of answered or rejected calls whose ring-back stops anywhere in its last cycle, '
                         'mid-burst or mid-pause, rather than after a whole one (default 0)')
    ap.add_argument('--off-table', type=int, default=42,
                    help='clips per split with tones outside the table, plan label "%s" (default 42)' % OFF_TABLE)
    args = ap.parse_args()
    table = read_table()
    codes = [c for c in args.plans.split(',') if c] if args.plans else sorted(table)
    if args.small and not args.plans:
        codes = ['cn', 'us', 'uk', 'de', 'fr', 'jp', 'in']
    if not args.small and not args.plans and args.off_table > 0:
        codes.append(OFF_TABLE)
    for c in codes:
        if c not in table and c != OFF_TABLE:
            sys.exit('unknown country code %s' % c)
    os.makedirs(args.out, exist_ok=True)
    voices = espeak_voices() if not args.small else ['en-us', 'en-gb', 'en-us+f3', 'en-gb-scotland', 'en-us+m3']
    rows = []
    with tempfile.TemporaryDirectory() as work:
        maker = Maker(work, args.small, voices, args.answer_anywhere)
        splits = ['tune'] if args.small else (['tune', 'held-out'] if args.split == 'both' else [args.split])
        for split in splits:
            for p, code in enumerate(codes):
                plan = table.get(code) or off_table_plan(random.Random('%s%s/%s/plan' % (args.seed, split, code)))
                scenarios = [s for s in SCENARIOS if (s != 'congestion' or plan['congestion'])
                             and (not args.scenarios or s in args.scenarios.split(','))]
                if not scenarios:
                    continue
                if args.small:
                    picked = [(s, SMALL_IMPAIRMENTS[(i + p) % 7]) for i, s in enumerate(scenarios) if (i + p) % 3 == 0]
                else:
                    # every scenario in turn, from a place of the country's own
                    offset = random.Random('%s%s/%s/order' % (args.seed, split, code)).randrange(len(scenarios))
                    count = args.off_table if code == OFF_TABLE else args.per_country
                    picked = [(scenarios[(k + offset) % len(scenarios)], None) for k in range(count)]
                    # greetings too, so a few per country still cover every kind over the table
                    kinds = greetings.SCENARIOS
                    first = random.Random('%s%s/%s/greetings' % (args.seed, split, code)).randrange(len(kinds))
                    picked += [(kinds[(k + first) % len(kinds)], None)
                               for k in range(args.greetings if code != OFF_TABLE else 0)]
                for k, (name, impairment) in enumerate(picked):
                    rng = random.Random('%s%s/%s/%s/%d' % (args.seed, split, code, name, k))
                    line = Line(rng, args.small)
                    if impairment:
                        line.codec = {'ulaw': 'ulaw', 'gsm': 'gsm'}.get(impairment, 'none')
                        if impairment == 'snr20':
                            line.snr = 20
                        if impairment == 'quiet':
                            line.tone_level -= 10
                            line.speech_peak_db -= 10
                    else:
                        impairment = line.codec if line.codec != 'none' else (
                            'snr%d' % (int(line.snr) // 10 * 10) if line.snr is not None else 'clean')
                    if code == OFF_TABLE:
                        plan = off_table_plan(rng)
                    clip = Clip(rng)
                    outcome = maker.scenario(clip, line, plan, name)
                    if 'text' in plan:  # which tones an off-table clip got, for whoever reads its failures
                        clip.events.append(plan['text'])
                    file = '%s-%s-%s%s.wav' % (code, name, '' if args.small else '%s%d-' % (split[0], k), impairment)
                    # Drawn apart from the clip's own draws, so a corpus made without them is
                    # the same as before.
                    white = random.Random('%s/%s/noise' % (args.seed, file)).random() < args.white_noise
                    maker.finish(clip, line, os.path.join(args.out, file), white)
                    if white and line.snr is not None:
                        clip.events.append('white-noise')
                    faults = random.Random('%s/%s/faults' % (args.seed, file))
                    if faults.random() < args.receiver_faults:
                        clip.events.append(receiver_fault(os.path.join(args.out, file),
                                                          faults.choice(RECEIVER_FAULTS), faults))
                    rows.append('\t'.join([file, code, name, outcome, ';'.join(clip.events), split]))
    with open(os.path.join(args.out, 'labels.tsv'), 'w') as f:
        f.write('\n'.join(rows) + '\n')
    print('%d clips in %s' % (len(rows), args.out))


if __name__ == '__main__':
    main()
