"""Material and frame bookkeeping of the neural voice-activity detector, shared
by its training script and its tests: espeak-ng speech at 48 kHz, sox noise,
mains hum and clicks, labels from the clean speech's window energy, and the
probe commands that run the detector's own feature path."""
import os
import subprocess
import tempfile

import numpy as np

import speech_corpus as corpus

RATE = 48000
FRAME = RATE // 100                  # one call of the detector
WINDOW = int(RATE * 25.0 / 1000.0)   # the analysed window
FEATURES = 40
SPEECH_FLOOR_DB = -60.0              # window power below this is never speech
SPEECH_RANGE_DB = 30.0               # nor more than this below the loudest


def to_int16(x):
    return np.clip(np.round(np.asarray(x) * 32767.0), -32768, 32767).astype("<i2")


def window_start(k):
    """Stream position of the k-th analysed window (the window of call k + 1;
    the detector's buffer starts with half a window of silence)."""
    return k * FRAME - WINDOW // 2


def window_db(clean, count):
    """Power in dB of each of the first count analysed windows of clean."""
    padded = np.concatenate([np.zeros(WINDOW, np.float64), np.asarray(clean, np.float64),
                             np.zeros(WINDOW + FRAME * (count + 2), np.float64)])
    out = np.empty(count)
    for k in range(count):
        at = window_start(k) + WINDOW
        seg = padded[at:at + WINDOW]
        out[k] = 10 * np.log10(np.mean(seg * seg) + 1e-20)
    return out


def labels(clean, count):
    """Speech (True) where the clean speech's window holds speech energy."""
    db = window_db(clean, count)
    return db > max(db.max() - SPEECH_RANGE_DB, SPEECH_FLOOR_DB)


def speech(text, voice):
    name, speed, pitch = voice
    return np.asarray(corpus.speech(text, name, speed, pitch, rate=RATE), np.float64)


def noise(index, start, seconds):
    kind, effects = corpus.NOISES[index % len(corpus.NOISES)]
    return np.asarray(corpus.noise(kind, effects, start, seconds, rate=RATE), np.float64)


def hum(seconds, mains=50):
    """Mains hum with its odd harmonics."""
    return np.asarray(corpus.synth([str(seconds), "sine", str(mains), "sine", "mix",
                                    str(3 * mains), "sine", "mix", str(5 * mains), "vol", "0.5"],
                                   rate=RATE), np.float64)


def click(fade="l"):
    """One click: a 30 ms white-noise burst with a sharp attack and a decay of
    sox's fade shape ("l" logarithmic, fast; "t" linear)."""
    return np.asarray(corpus.synth(["0.03", "whitenoise", "fade", fade, "0", "0.03", "0.029"],
                                   rate=RATE), np.float64)


def scale_to_snr(clean, noise_part, snr_db):
    """noise_part scaled so that the speech windows stand snr_db above it."""
    active = np.abs(clean) > 0
    p_speech = np.mean(clean[active] ** 2) if active.any() else 1e-10
    p_noise = np.mean(noise_part ** 2) + 1e-20
    return noise_part * np.sqrt(p_speech / p_noise / 10 ** (snr_db / 10))


def features(probe, samples):
    """The detector's network inputs for every analysed window of samples."""
    out = subprocess.run([probe, "vad-features", str(RATE)], input=to_int16(samples).tobytes(),
                         stdout=subprocess.PIPE, check=True).stdout
    return np.frombuffer(out, dtype="<f4").reshape(-1, FEATURES)


def run_detector(probe, samples, detect=True, rate=RATE):
    """The detector over int16 samples: (output samples, trace rows of
    released, decision, level, gain per call)."""
    pcm = samples if samples.dtype == np.dtype("<i2") else to_int16(samples)
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace")
        out = subprocess.run([probe, "vad-run", str(rate), "1" if detect else "0", trace],
                             input=pcm.tobytes(), stdout=subprocess.PIPE, check=True).stdout
        rows = np.loadtxt(trace, ndmin=2)
    return np.frombuffer(out, dtype="<i2"), rows
