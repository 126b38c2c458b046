"""Speech and noise material for the speech classifier, made on this machine:
espeak-ng speaks sentences, sox makes noise. The training script and the
classifier test draw from disjoint sentences, voices and noise stretches."""
import concurrent.futures
import os
import shutil
import subprocess
import tempfile

import numpy as np

RATE = 8000

TRAIN_SENTENCES = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please remember to mute your microphone when you are not speaking.",
    "Our quarterly results show steady growth in every region we serve.",
    "Could everyone see the slides I am sharing on the screen right now?",
    "The weather tomorrow will be cloudy with a chance of light rain.",
    "I think we should move the deadline to the end of next month.",
    "She sells sea shells by the sea shore every summer morning.",
    "Let us take a short break and meet again in ten minutes.",
    "The committee approved the new budget after a long discussion.",
    "My connection dropped for a moment, could you repeat the question?",
    "Engineers tested the bridge with heavy trucks before it opened.",
    "Thank you all for joining the call on such short notice today.",
    "The library closes at nine in the evening on weekdays.",
    "We need two more volunteers for the project starting in April.",
    "Children played in the park while their parents talked nearby.",
    "The recording of this session will be available after the meeting.",
    "A good cup of coffee makes a long afternoon much easier.",
    "Our team finished the migration ahead of schedule last week.",
    "Turn left at the second light and the office is on your right.",
    "Numbers one hundred and twenty five and three hundred were chosen.",
    "He opened the window to let the fresh spring air come inside.",
    "The orchestra played a beautiful piece by a young composer.",
    "Please send the revised contract to the legal department soon.",
    "Several customers asked about delivery times during the holidays.",
    "The train was delayed by twenty minutes because of the snow.",
    "I will summarise the main points before we finish the meeting.",
]

TEST_SENTENCES = [
    "Every morning the baker opens his shop before sunrise.",
    "We should review the security settings of the shared folders.",
    "The museum exhibition attracted thousands of visitors this year.",
    "Can you hear me clearly, or is there an echo on the line?",
    "Their new product launch is planned for the beginning of June.",
    "Farmers expect a good harvest after the warm and wet season.",
    "Let me know if anything in the agenda needs to be changed.",
    "The pilot announced that we will land in about thirty minutes.",
    "Students gathered in the hall to listen to the guest speaker.",
    "Please keep your questions until the end of the presentation.",
    "The software update fixed most of the problems users reported.",
    "A strong wind blew the leaves across the empty parking lot.",
]

TRAIN_VOICES = [("en-us", 150, 50), ("en-gb", 170, 40), ("en-gb-x-rp", 140, 60),
                ("en-us+f3", 160, 55), ("en+m3", 180, 35), ("en-029", 150, 50)]
TEST_VOICES = [("en-gb-scotland", 155, 45), ("en-us+f2", 165, 60), ("en+m4", 145, 40)]

# Each noise: sox's synth kind and the effects that colour it.
NOISES = [
    ("whitenoise", ()),
    ("pinknoise", ()),
    ("brownnoise", ()),
    ("tpdfnoise", ()),
    ("whitenoise", ("lowpass", "800")),
    ("pinknoise", ("bandpass", "1000", "2q")),
    ("brownnoise", ("highpass", "200")),
    ("pinknoise", ("lowpass", "2500")),
]
# Noise stretches (start, seconds) of each kind's repeatable sequence.
TRAIN_NOISE = (0, 30)
TEST_NOISE = (40, 8)


def _tool(name):
    path = shutil.which(name)
    if path is None:
        raise RuntimeError("%s is missing: scripts/install-deps.sh installs it" % name)
    return path


def _run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout


def _float_raw(source_args, effects=(), rate=RATE):
    return np.frombuffer(_run([_tool("sox"), *source_args, "-r", str(rate), "-c", "1", "-b", "32",
                               "-e", "floating-point", "-t", "raw", "-", *effects]),
                         dtype=np.float32)


def speech(text, voice, speed, pitch, rate=RATE):
    """One sentence, float (8000 Hz unless asked otherwise)."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "s.wav")
        _run([_tool("espeak-ng"), "-v", voice, "-s", str(speed), "-p", str(pitch), "-w", wav, text])
        return _float_raw([wav], rate=rate)


def noise(kind, effects, start, seconds, rate=RATE):
    """A stretch of sox's repeatable noise of one kind."""
    return _float_raw(["-R", "-n"], ["synth", str(start + seconds), kind, *effects, "vol", "0.5",
                                     "trim", str(start), str(seconds)], rate=rate)


def synth(args, rate=RATE):
    """Anything sox's synth effect makes (args after "synth"), repeatable."""
    return _float_raw(["-R", "-n"], ["synth", *args], rate=rate)


def silence(seconds):
    return np.zeros(RATE * seconds, dtype=np.float32)


def features(probe, samples):
    """Rows of the probe's 'features' command, one per whole second:
    decision, broadband, ratio, V2, V3, V4, V1, E4, a1, b1, a2, b2."""
    out = subprocess.run([probe, "features"], input=np.asarray(samples, np.float32).tobytes(),
                         stdout=subprocess.PIPE, check=True).stdout
    return np.array([[float(v) for v in line.split()] for line in out.decode().splitlines()])


def speech_seconds(probe, sentences, voices):
    """Feature rows per sentence and voice: a list of arrays."""
    jobs = [(text, voice) for voice in voices for text in sentences]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        return list(pool.map(lambda job: features(probe, speech(job[0], *job[1])), jobs))


def noise_seconds(probe, stretch, silence_seconds):
    start, seconds = stretch
    rows = [features(probe, noise(kind, effects, start, seconds)) for kind, effects in NOISES]
    rows.append(features(probe, silence(silence_seconds)))
    return np.vstack(rows)
