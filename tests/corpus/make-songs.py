#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Songs whose beats, bars and choruses are known exactly, for the chorus
finder's tests and benchmark.

Each song is composed here from a seed (a pop form, chords, melodies, drums),
written as a Standard MIDI file, rendered with fluidsynth and a General MIDI
soundfont and encoded with lame. Beside NAME.mp3 goes NAME.json with the truth
taken from the score: every beat and downbeat, the sections and the choruses,
in seconds of the audio as ffmpeg decodes it.

  make-songs.py --out DIR --set short|full [--seed N] [--jobs N] [--midi-only]

Python's standard library only; the same seed gives the same MIDI bytes.
"""

import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

PPQ = 960  # MIDI ticks per quarter note; every beat here is a quarter note
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"  # Debian's timgm6mb-soundfont
RENDER_RATE = 44100

SECTION_NAMES = {"I": "intro", "V": "verse", "P": "prechorus", "C": "chorus",
                 "B": "bridge", "S": "solo", "O": "outro"}

# Forms of real pop songs; every one has 3-4 choruses and 2-3 verses.
FORMS = [
    "I V C V C B C C O",
    "V V C V C C",
    "I V P C V P C B C O",
    "I V C V C S C C O",
    "I V V C V C B C C",
    "V C V C B C C O",
    "I V P C V P C S C C O",
    "I C V C V C B C O",
    "I V C V C C O",
]

MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
# Chord progressions as scale degrees (0 = tonic), one chord a bar.
PROGRESSIONS = {
    "major": [[0, 4, 5, 3], [0, 5, 3, 4], [5, 3, 0, 4], [0, 3, 4, 3], [3, 0, 4, 5],
              [0, 3, 5, 4], [1, 4, 0, 5], [0, 2, 3, 4], [3, 4, 2, 5]],
    "minor": [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 6], [5, 6, 0, 0], [0, 3, 6, 2],
              [3, 4, 0, 5]],
}

# General MIDI programs (0-based) by role.
LEADS = [80, 81, 73, 65, 56, 11, 40, 71, 85]
BASSES = [33, 34, 38, 32, 35]
CHORD_INSTRUMENTS = [0, 4, 24, 25, 16, 5, 27]
PADS = [48, 89, 49, 50, 91, 61]
LOUD_LEADS = [30, 29, 81]
LOUD_CHORDS = [29, 30]

# Channels (0-based; 9 is General MIDI's drum channel).
CH_LEAD, CH_BASS, CH_CHORDS, CH_PAD, CH_SOLO, CH_LOUD, CH_DRUMS = 0, 1, 2, 3, 4, 5, 9
KICK, SIDESTICK, SNARE, CLAP, CLOSED_HAT, PEDAL_HAT, OPEN_HAT = 36, 37, 38, 39, 42, 44, 46
LOW_TOM, MID_TOM, HIGH_TOM, CRASH, RIDE, TAMBOURINE = 45, 47, 50, 49, 51, 54

# lame's settings, taken in turn: bit rates, VBR, mono, resampling.
ENCODINGS = [
    ["-b", "192"],
    ["-V", "2"],
    ["-b", "128", "-m", "m"],
    ["-V", "5", "--resample", "48"],
    ["-b", "320"],
    ["-b", "128", "--resample", "32"],
    ["-V", "2", "-m", "m", "--resample", "48"],
    ["-V", "5"],
    ["-b", "128"],
    ["-b", "192", "--resample", "48"],
]


# --- Standard MIDI files -----------------------------------------------------

def vlq(n):
    """A MIDI variable-length quantity."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self):
        self.events = []  # (tick, order, sequence, bytes); note offs sort first

    def add(self, tick, data, order=1):
        self.events.append((max(0, tick), order, len(self.events), bytes(data)))

    def note(self, channel, tick, length, pitch, velocity):
        pitch = min(127, max(0, pitch))
        velocity = min(127, max(1, velocity))
        self.add(tick, [0x90 | channel, pitch, velocity])
        self.add(tick + max(1, length), [0x80 | channel, pitch, 0], order=0)

    def encode(self, end_tick):
        out = bytearray()
        last = 0
        for tick, _, _, data in sorted(self.events):
            out += vlq(tick - last) + data
            last = tick
        out += vlq(max(0, end_tick - last)) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def midi_file(tracks, end_tick):
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    return header + b"".join(t.encode(end_tick) for t in tracks)


# --- The plan of a song ------------------------------------------------------

@dataclass
class Section:
    kind: str       # a letter of SECTION_NAMES
    bars: int
    start_bar: int = 0
    occurrence: int = 0  # how many of its kind came before
    transpose: int = 0   # semitones, for a key change


@dataclass
class Plan:
    name: str
    tempo_us: int         # microseconds a beat, as the MIDI file says it
    beats_per_bar: int
    tonic: int            # pitch class
    mode: str
    sections: list
    pickup: tuple = ("none", 0)  # ("silence", ticks) or ("anacrusis", beats)
    loud: str = ""        # "", "solo" or "intro": a section louder than the chorus
    shared_progression: bool = False
    key_change: int = 0   # semitones up for the last choruses
    encoding: list = field(default_factory=list)
    jitter_ms: float = 10.0

    @property
    def bpm(self):
        return 60e6 / self.tempo_us

    def pickup_ticks(self):
        kind, amount = self.pickup
        if kind == "silence":
            return amount
        if kind == "anacrusis":
            return amount * PPQ
        return 0

    def seconds(self, tick):
        return tick * self.tempo_us / (PPQ * 1e6)


def lay_out(sections):
    """Numbers the sections' bars and occurrences in place."""
    bar = 0
    seen = {}
    for s in sections:
        s.start_bar = bar
        s.occurrence = seen.get(s.kind, 0)
        seen[s.kind] = s.occurrence + 1
        bar += s.bars
    return sections


def choose_bars(rng, form, bar_s, low_s, high_s):
    """Bar counts for each section of form so that the song lasts low_s..high_s;
    None when no choice fits."""
    # A chorus long enough to be one, but no longer than a ringtone.
    chorus = 8 if 8 * bar_s >= 14 else 16
    options = {"I": [4, 8], "V": [8, 16], "P": [4, 8], "C": [chorus], "B": [8],
               "S": [8, 16], "O": [4, 8]}
    kinds = form.split()
    for _ in range(400):
        verse = rng.choice(options["V"])
        bars = []
        for i, k in enumerate(kinds):
            if k == "V":
                # Later verses may be shorter than the first.
                bars.append(verse if i == kinds.index("V") else rng.choice([verse, 8]))
            else:
                bars.append(rng.choice(options[k]))
        if low_s <= sum(bars) * bar_s <= high_s:
            return [Section(k, b) for k, b in zip(kinds, bars)]
    return None


def plan_full(seed, index):
    rng = random.Random(seed * 1009 + index)
    # Traits spread with different periods so that they combine differently.
    meter = 3 if index % 5 == 2 else 4
    loud = {1: "solo", 3: "intro", 6: "solo"}.get(index % 8, "")
    shared = index % 5 == 3
    key_change = [0, 0, 1, 2][index % 4] if index % 3 == 0 else 0
    fractional = index % 4 == 2
    pickup_kind = ["none", "silence", "anacrusis"][index % 3] if index % 5 != 0 else "none"
    low_s, high_s = rng.choice([(150, 190), (180, 230), (220, 270)])
    while True:
        bpm = rng.uniform(70, 170)
        bpm = round(bpm, 2) if fractional else float(round(bpm))
        if meter == 3:
            bpm = min(bpm, 150.0)
        form = rng.choice([f for f in FORMS if f.startswith("I")] if loud == "intro" else FORMS)
        if loud == "solo" and "S" not in form:
            # The solo takes the bridge's place, or comes before the last chorus.
            kinds = form.split()
            if "B" in kinds:
                kinds[kinds.index("B")] = "S"
            else:
                kinds.insert(len(kinds) - 1 - kinds[::-1].index("C"), "S")
            form = " ".join(kinds)
        bar_s = meter * 60 / bpm
        sections = choose_bars(rng, form, bar_s, low_s, high_s)
        if sections:
            break
    if loud == "intro":
        sections[0].bars = 8
    plan = Plan(name=f"song{index + 1:02d}", tempo_us=round(60e6 / bpm), beats_per_bar=meter,
                tonic=rng.randrange(12), mode=rng.choice(["major", "major", "minor"]),
                sections=lay_out(sections), loud=loud, shared_progression=shared,
                key_change=key_change, encoding=ENCODINGS[index % len(ENCODINGS)])
    set_pickup(plan, rng, pickup_kind)
    mark_key_change(plan, rng)
    return plan


def plan_short(seed, index):
    """Four songs of 60-120 s, one trait each: clean 4/4, 3/4, a fractional tempo
    with a silent start and a key change, and a loud solo."""
    rng = random.Random(seed * 1013 + index)
    shapes = [
        (118.0, 4, "I4 V8 C8 V8 C8 C8", "", "none", 0),
        (96.0, 3, "I4 V8 C8 V8 C8 C8 O4", "", "none", 0),
        (101.5, 4, "V8 C8 V8 C8 B4 C8", "", "silence", 1),
        (140.0, 4, "I4 V8 C8 V8 C8 S8 C8 C8", "solo", "anacrusis", 0),
    ]
    bpm, meter, form, loud, pickup_kind, key_change = shapes[index]
    sections = lay_out([Section(t[0], int(t[1:])) for t in form.split()])
    plan = Plan(name=f"short{index + 1}", tempo_us=round(60e6 / bpm), beats_per_bar=meter,
                tonic=rng.randrange(12), mode="minor" if index == 2 else "major",
                sections=sections, loud=loud, key_change=key_change,
                encoding=ENCODINGS[(index * 3) % len(ENCODINGS)])
    set_pickup(plan, rng, pickup_kind)
    mark_key_change(plan, rng)
    return plan


def set_pickup(plan, rng, kind):
    if kind == "silence":
        # A fraction of a bar that falls on no beat.
        beats = rng.uniform(0.3, plan.beats_per_bar - 0.3)
        plan.pickup = ("silence", round(beats * PPQ) | 1)
    elif kind == "anacrusis":
        plan.pickup = ("anacrusis", rng.choice([1, 2]))


def mark_key_change(plan, rng):
    if not plan.key_change:
        return
    choruses = [s for s in plan.sections if s.kind == "C"]
    # The last chorus, or the last two when they follow each other.
    last = choruses[-2:] if choruses[-2].start_bar + choruses[-2].bars == choruses[-1].start_bar \
        and rng.random() < 0.5 else choruses[-1:]
    for s in last:
        s.transpose = plan.key_change


# --- Composing ---------------------------------------------------------------

class Composer:
    def __init__(self, plan, rng):
        self.plan = plan
        self.rng = rng
        self.scale = MAJOR if plan.mode == "major" else MINOR
        self.bpb = plan.beats_per_bar
        self.origin = plan.pickup_ticks()  # tick of bar 1's downbeat
        self.tracks = {ch: Track() for ch in
                       (CH_LEAD, CH_BASS, CH_CHORDS, CH_PAD, CH_SOLO, CH_LOUD, CH_DRUMS)}
        self.material = {}

    # Times: beats from bar 1's downbeat, onto ticks with a humanising jitter.
    def tick(self, beat, jitter=True):
        t = self.origin + round(beat * PPQ)
        if jitter and self.plan.jitter_ms:
            ms = self.rng.uniform(-self.plan.jitter_ms, self.plan.jitter_ms)
            t += round(ms * 1000 / self.plan.tempo_us * PPQ)
        return t

    def play(self, channel, beat, beats, pitch, velocity, jitter=True):
        start = self.tick(beat, jitter)
        length = round(beats * PPQ * 0.92)
        velocity += self.rng.randint(-6, 6)
        self.tracks[channel].note(channel, start, length, pitch, velocity)

    def pitch(self, degree, base):
        octave, step = divmod(degree, 7)
        return base + self.plan.tonic + self.scale[step] + 12 * octave

    def chord(self, degree):
        return [degree, degree + 2, degree + 4]

    # Material of a section kind: chords and a melody, the same at each repeat.
    def make_material(self):
        rng = self.rng
        progs = PROGRESSIONS[self.plan.mode]
        verse_prog = rng.choice(progs)
        chorus_prog = verse_prog if self.plan.shared_progression else \
            rng.choice([p for p in progs if p != verse_prog])
        others = [p for p in progs if p not in (verse_prog, chorus_prog)]
        progs_by_kind = {"V": verse_prog, "C": chorus_prog, "P": rng.choice(others),
                         "B": rng.choice(others), "S": rng.choice([chorus_prog] + others),
                         "I": chorus_prog, "O": chorus_prog}
        registers = {"V": 5, "C": 9, "P": 7, "B": 8, "S": 10, "I": 9, "O": 7}
        longest = {}
        for s in self.plan.sections:
            longest[s.kind] = max(longest.get(s.kind, 0), s.bars)
        for kind, bars in longest.items():
            prog = progs_by_kind[kind]
            self.material[kind] = {
                "prog": prog,
                "melody": self.melody(prog, bars, registers[kind], kind),
            }
        # A second half for later verses: they repeat, but not completely.
        verse = self.material.get("V")
        if verse:
            alt = self.melody(verse["prog"], longest["V"], registers["V"], "V")
            half = longest["V"] // 2 * self.bpb
            verse["variant"] = [n for n in verse["melody"] if n[0] < half] + \
                [n for n in alt if n[0] >= half]

    def rhythm(self, kind):
        """Note lengths (beats) filling one bar; negative lengths are rests."""
        if self.bpb == 3:
            cells = {"slow": [[2, 1], [3], [1, 2], [1.5, 1.5], [2, 0.5, 0.5]],
                     "busy": [[1, 1, 1], [0.5, 0.5, 1, 1], [1.5, 0.5, 1], [-1, 1, 1],
                              [0.5, 0.5, 0.5, 0.5, 1]],
                     "fast": [[0.5] * 6, [0.25, 0.25, 0.5, 1, 1], [0.5, 0.5, 0.25, 0.25, 0.5, 1]]}
        else:
            cells = {"slow": [[2, 2], [1, 1, 2], [1.5, 1.5, 1], [3, 1], [2, 1, 1], [1.5, 0.5, 2]],
                     "busy": [[1, 1, 1, 1], [0.5, 0.5, 1, 1, 1], [1, 0.5, 0.5, 1, 1],
                              [-1, 0.5, 0.5, 1, 1], [0.5, 0.5, 0.5, 0.5, 2], [1.5, 0.5, 1, 1]],
                     "fast": [[0.5] * 8, [0.25, 0.25, 0.5] * 2 + [1, 1],
                              [0.5, 0.25, 0.25] * 2 + [0.5, 0.5, 1]]}
        feel = {"C": "slow", "I": "slow", "O": "slow", "S": "fast"}.get(kind, "busy")
        return self.rng.choice(cells[feel])

    def melody(self, prog, bars, centre, kind):
        """(beat, beats, degree) notes over bars: 4-bar phrases A A' A B."""
        def phrase(start_degree):
            notes, degree = [], start_degree
            for bar in range(4):
                chord = self.chord(prog[bar % len(prog)])
                beat = bar * self.bpb
                for i, length in enumerate(self.rhythm(kind)):
                    if length > 0:
                        if i == 0:  # a chord tone on the bar's first note
                            degree = min((c + 7 * o for c in chord for o in range(-1, 3)),
                                         key=lambda d: abs(d - degree))
                        else:
                            degree += self.rng.choice([-2, -1, -1, 0, 1, 1, 2, 3])
                        degree = min(centre + 5, max(centre - 4, degree))
                        notes.append((beat, length, degree))
                    beat += abs(length)
            return notes

        a = phrase(centre)
        a2 = [n for n in a if n[0] < 3 * self.bpb] + \
            [n for n in phrase(centre) if n[0] >= 3 * self.bpb]
        b = phrase(centre + 2)
        order = [a, a2, a, b]
        notes = []
        for i in range(bars // 4):
            offset = i * 4 * self.bpb
            notes += [(beat + offset, length, d) for beat, length, d in order[i % 4]]
        return notes

    # --- Parts ---------------------------------------------------------------

    def compose(self):
        rng = self.rng
        plan = self.plan
        self.make_material()
        programs = {CH_LEAD: rng.choice(LEADS), CH_BASS: rng.choice(BASSES),
                    CH_CHORDS: rng.choice(CHORD_INSTRUMENTS), CH_PAD: rng.choice(PADS),
                    CH_SOLO: rng.choice(LOUD_LEADS if plan.loud else LEADS),
                    CH_LOUD: rng.choice(LOUD_CHORDS)}
        volumes = {CH_LEAD: 100, CH_BASS: 105, CH_CHORDS: 85, CH_PAD: 75, CH_SOLO: 110,
                   CH_LOUD: 60, CH_DRUMS: 95}
        pans = {CH_LEAD: 64, CH_BASS: 64, CH_CHORDS: 40, CH_PAD: 88, CH_SOLO: 70,
                CH_LOUD: 50, CH_DRUMS: 64}
        for ch, track in self.tracks.items():
            if ch in programs:
                track.add(0, [0xC0 | ch, programs[ch]])
            track.add(0, [0xB0 | ch, 7, volumes[ch]])
            track.add(0, [0xB0 | ch, 10, pans[ch]])
            track.add(0, [0xB0 | ch, 91, 40])
        if plan.pickup[0] == "anacrusis":
            self.anacrusis(plan.pickup[1])
        for s in plan.sections:
            self.section(s)
        last = plan.sections[-1]
        end_beat = (last.start_bar + last.bars) * self.bpb
        # The final tonic rings on past the last bar.
        for d in self.chord(0):
            self.play(CH_PAD, end_beat, 4, self.pitch(d, 48), 70, jitter=False)
        self.play(CH_BASS, end_beat, 4, self.pitch(0, 36), 90, jitter=False)
        self.play(CH_DRUMS, end_beat, 1, CRASH, 90, jitter=False)
        self.play(CH_DRUMS, end_beat, 1, KICK, 100, jitter=False)
        end_tick = self.tick(end_beat + 4, jitter=False) + round(1.5e6 / plan.tempo_us * PPQ)
        tempo = Track()
        tempo.add(0, b"\xff\x03" + vlq(len(plan.name)) + plan.name.encode())
        tempo.add(0, b"\xff\x51\x03" + plan.tempo_us.to_bytes(3, "big"))
        tempo.add(0, bytes([0xFF, 0x58, 4, self.bpb, 2, 24, 8]))
        tracks = [tempo] + [self.tracks[ch] for ch in sorted(self.tracks)]
        return midi_file(tracks, end_tick)

    def anacrusis(self, beats):
        # A snare lead-in and the melody's first notes before bar 1.
        first = self.material[self.plan.sections[0].kind]["melody"][0][2]
        for i in range(beats):
            beat = -beats + i
            self.play(CH_DRUMS, beat, 0.5, SNARE, 70 + 10 * i)
            self.play(CH_DRUMS, beat + 0.5, 0.5, SNARE, 75 + 10 * i)
            self.play(CH_LEAD, beat, 1, self.pitch(first - beats + i, 60), 80)

    def section(self, s):
        plan = self.plan
        kind = s.kind
        mat = self.material[kind]
        loud = (plan.loud == "solo" and kind == "S") or (plan.loud == "intro" and kind == "I")
        # Choruses moderately loud; a loud section well above them.
        level = {"I": 70, "V": 78, "P": 84, "C": 92, "B": 76, "S": 88, "O": 72}[kind]
        if plan.loud and kind == "C":
            level = 86
        if loud:
            level = 102
        base = s.start_bar * self.bpb
        tr = s.transpose
        melody = mat["melody"]
        if kind == "V" and s.occurrence > 0:
            melody = mat["variant"]
        length = s.bars * self.bpb
        # Melody (the solo instrument in a solo, nothing in intro and outro)
        if kind == "S":
            for beat, beats, d in melody:
                if beat < length:
                    self.play(CH_SOLO, base + beat, beats, self.pitch(d, 48) + tr, level)
        elif kind not in "IO":
            for beat, beats, d in melody:
                if beat < length:
                    self.play(CH_LEAD, base + beat, beats, self.pitch(d, 48) + tr, level)
                    if kind == "C" and s.occurrence == len(
                            [x for x in plan.sections if x.kind == "C"]) - 1:
                        # The last chorus doubles its melody an octave down.
                        self.play(CH_PAD, base + beat, beats, self.pitch(d, 36) + tr, level - 20)
        elif kind == "I" and loud:
            # An intense intro: the chorus melody on the loud lead.
            chorus = self.material["C"]["melody"]
            for beat, beats, d in chorus:
                if beat < length:
                    self.play(CH_SOLO, base + beat, beats, self.pitch(d, 48) + tr, level)
        # A loud section is arranged like a solo, whatever its place.
        style = "S" if loud else kind
        for bar in range(s.bars):
            chord = mat["prog"][bar % len(mat["prog"])]
            start = base + bar * self.bpb
            self.bass(style, start, chord, tr, level + 8)
            self.chords(style, start, chord, tr, level - 10, loud)
            fill = bar == s.bars - 1 and kind != "O"
            self.drums(style, start, bar, level, loud, fill)

    def bass(self, kind, start, degree, tr, velocity):
        root = self.pitch(degree, 36) + tr
        if root > 50:
            root -= 12
        bpb = self.bpb
        if kind in "IO":
            self.play(CH_BASS, start, bpb, root, velocity)
        elif kind == "V":
            if bpb == 3:
                self.play(CH_BASS, start, 2, root, velocity)
                self.play(CH_BASS, start + 2, 1, root + 7, velocity - 10)
            else:
                self.play(CH_BASS, start, 1.5, root, velocity)
                self.play(CH_BASS, start + 1.5, 0.5, root, velocity - 15)
                self.play(CH_BASS, start + 2, 2, root, velocity - 5)
        elif kind == "B":
            for b in range(bpb):
                self.play(CH_BASS, start + b, 1, root + (7 if b % 2 else 0), velocity)
        else:  # pre-chorus, chorus, solo: driving eighths
            for e in range(bpb * 2):
                self.play(CH_BASS, start + e / 2, 0.5, root + (12 if e % 4 == 3 else 0),
                          velocity - (0 if e % 2 == 0 else 12))

    def chords(self, kind, start, degree, tr, velocity, loud):
        notes = [self.pitch(d, 48) + tr for d in self.chord(degree)]
        bpb = self.bpb
        if loud:
            # Power chords on the overdriven guitar, every eighth.
            root = self.pitch(degree, 36) + tr
            for e in range(bpb * 2):
                for p in (root, root + 7, root + 12):
                    self.play(CH_LOUD, start + e / 2, 0.5, p, 100)
        if kind in "IO":
            for p in notes:
                self.play(CH_PAD, start, bpb, p, velocity)
        elif kind == "V":
            for b in range(bpb):
                for p in notes:
                    self.play(CH_CHORDS, start + b, 1, p, velocity - (10 if b else 0))
        elif kind == "P":
            for e in range(bpb * 2):
                for p in notes:
                    self.play(CH_CHORDS, start + e / 2, 0.5, p, velocity - 8 * (e % 2))
        elif kind == "B":
            for i, p in enumerate(notes + [notes[0] + 12]):
                self.play(CH_CHORDS, start + i * bpb / 4, bpb / 4, p, velocity)
            for p in notes:
                self.play(CH_PAD, start, bpb, p, velocity - 10)
        else:  # chorus and solo: strummed on the beats over a sustained pad
            pattern = [0, 1.5, 2, 3] if bpb == 4 else [0, 1, 2]
            for b in pattern:
                for i, p in enumerate(notes + [notes[0] + 12]):
                    self.play(CH_CHORDS, start + b + i * 0.02, 0.5, p, velocity)
            for p in notes:
                self.play(CH_PAD, start, bpb, p + 12, velocity - 15)

    def drums(self, kind, start, bar, level, loud, fill):
        bpb = self.bpb
        # (beat in the bar, note, velocity below the section's level)
        if bpb == 4:
            patterns = {
                "I": [(0, KICK, 0), (2, KICK, -10)] + [(b, CLOSED_HAT, -25) for b in range(4)],
                "V": [(0, KICK, 0), (2.5, KICK, -10), (1, SIDESTICK, -10), (3, SIDESTICK, -10)]
                + [(e / 2, CLOSED_HAT, -20 - 8 * (e % 2)) for e in range(8)],
                "P": [(b, KICK, -5 * (b > 0)) for b in range(4)]
                + [(1, SNARE, 0), (3, SNARE, 0)] + [(e / 2, TAMBOURINE, -25) for e in range(8)],
                "C": [(0, KICK, 0), (1.5, KICK, -10), (2, KICK, -5), (1, SNARE, 0), (3, SNARE, 0),
                      (1, CLAP, -15), (3, CLAP, -15)]
                + [(e / 2 + 0.5, OPEN_HAT, -25) for e in range(0, 8, 2)]
                + [(e / 2, CLOSED_HAT, -22) for e in range(0, 8, 2)],
                "B": [(0, KICK, 0), (3.5, LOW_TOM, -10), (2, SIDESTICK, -15)]
                + [(b, RIDE, -15) for b in range(4)],
                "S": [(e / 2, KICK, -5 * (e % 2)) for e in range(8)]
                + [(1, SNARE, 0), (3, SNARE, 0)] + [(b, RIDE, -10) for b in range(4)],
                "O": [(0, KICK, 0), (2, SIDESTICK, -20)] + [(b, RIDE, -25) for b in range(4)],
            }
        else:
            patterns = {
                "I": [(0, KICK, 0)] + [(b, CLOSED_HAT, -25) for b in range(3)],
                "V": [(0, KICK, 0), (1, SIDESTICK, -15), (2, SIDESTICK, -15)]
                + [(e / 2, CLOSED_HAT, -22 - 8 * (e % 2)) for e in range(6)],
                "P": [(0, KICK, 0), (2, KICK, -10), (1, SNARE, -5), (2, SNARE, -5)]
                + [(e / 2, TAMBOURINE, -25) for e in range(6)],
                "C": [(0, KICK, 0), (1, SNARE, -5), (2, SNARE, -5), (1, CLAP, -15),
                      (2.5, KICK, -15)] + [(b + 0.5, OPEN_HAT, -25) for b in range(3)],
                "B": [(0, KICK, 0), (2, LOW_TOM, -15)] + [(b, RIDE, -15) for b in range(3)],
                "S": [(0, KICK, 0), (1, KICK, -5), (2, KICK, -5), (1, SNARE, 0), (2, SNARE, 0)]
                + [(b, RIDE, -10) for b in range(3)],
                "O": [(0, KICK, 0)] + [(b, RIDE, -25) for b in range(3)],
            }
        hits = list(patterns[kind])
        if bar == 0 and kind in "CSP" or loud:
            hits.append((0, CRASH, -5))
        if fill:
            hits = [h for h in hits if h[0] < bpb - 1]
            for i in range(4):
                hits.append((bpb - 1 + i / 4, [SNARE, SNARE, MID_TOM, HIGH_TOM][i], -15 + 4 * i))
        for beat, note, delta in hits:
            velocity = level + 10 + delta
            # The kick stays on the grid: it marks the downbeats of the truth.
            self.play(CH_DRUMS, start + beat, 0.5, note, velocity, jitter=note != KICK)


# --- Truth and rendering -----------------------------------------------------

def truth(plan):
    bpb = plan.beats_per_bar
    origin = plan.pickup_ticks()

    def at(beat):
        return round(plan.seconds(origin + beat * PPQ), 6)

    total_bars = plan.sections[-1].start_bar + plan.sections[-1].bars
    first = -plan.pickup[1] if plan.pickup[0] == "anacrusis" else 0
    # The final chord falls on one more downbeat, after the last section.
    sections = [{"name": SECTION_NAMES[s.kind], "start": at(s.start_bar * bpb),
                 "end": at((s.start_bar + s.bars) * bpb), "bars": s.bars,
                 "transpose": s.transpose} for s in plan.sections]
    return {
        "name": plan.name,
        "bpm": round(plan.bpm, 6),
        "beats_per_bar": bpb,
        "beats": [at(b) for b in range(first, total_bars * bpb + 1)],
        "downbeats": [at(bar * bpb) for bar in range(total_bars + 1)],
        "choruses": [[s["start"], s["end"]] for s in sections if s["name"] == "chorus"],
        "sections": sections,
        "loud_section": bool(plan.loud),
        "key_change": bool(plan.key_change),
        "shared_progression": plan.shared_progression,
        "form": " ".join(s.kind for s in plan.sections),
        "key": ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"][plan.tonic]
        + ("m" if plan.mode == "minor" else ""),
        "pickup": {"kind": plan.pickup[0], "seconds": at(0)},
        "lame": plan.encoding,
    }


def render(midi_path, mp3_path, encoding, soundfont):
    wav = mp3_path[:-4] + ".wav"
    subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-F", wav, "-r", str(RENDER_RATE),
                    soundfont, midi_path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["lame", "--silent", "--noreplaygain", *encoding, wav, mp3_path], check=True)
    os.remove(wav)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="folder for NAME.mp3, NAME.json, NAME.mid")
    parser.add_argument("--set", choices=["short", "full"], default="short")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--midi-only", action="store_true", help="write MIDI and truth only")
    parser.add_argument("--soundfont", default=SOUNDFONT)
    args = parser.parse_args()

    if not args.midi_only:
        for tool in ("fluidsynth", "lame"):
            if not shutil.which(tool):
                sys.exit(f"make-songs: {tool} is missing (deps/debian-packages.txt)")
        if not os.path.isfile(args.soundfont):
            sys.exit(f"make-songs: no soundfont at {args.soundfont} "
                     "(install timgm6mb-soundfont or pass --soundfont)")
    os.makedirs(args.out, exist_ok=True)
    count, planner = (4, plan_short) if args.set == "short" else (32, plan_full)
    jobs = []
    for index in range(count):
        plan = planner(args.seed, index)
        midi = Composer(plan, random.Random(args.seed * 7919 + index)).compose()
        base = os.path.join(args.out, plan.name)
        with open(base + ".mid", "wb") as f:
            f.write(midi)
        with open(base + ".json", "w") as f:
            json.dump(truth(plan), f, indent=1)
            f.write("\n")
        jobs.append((base + ".mid", base + ".mp3", plan.encoding))
    if args.midi_only:
        return
    began = time.monotonic()
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for future in [pool.submit(render, *job, args.soundfont) for job in jobs]:
            future.result()
    print(f"make-songs: {len(jobs)} songs in {time.monotonic() - began:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
