"""Oracles that owe nothing to the code under test: libopus itself through
ctypes, sox for test tones, and the RFC 6464 audio level."""
import ctypes
import ctypes.util
import math
import subprocess

import numpy

RATE = 48000
CHANNELS = 2


def _load_libopus():
    name = ctypes.util.find_library("opus") or "libopus.so.0"
    lib = ctypes.CDLL(name)
    lib.opus_decoder_create.restype = ctypes.c_void_p
    lib.opus_decoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    lib.opus_decode.restype = ctypes.c_int
    lib.opus_decode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                ctypes.POINTER(ctypes.c_int16), ctypes.c_int, ctypes.c_int]
    lib.opus_decoder_destroy.restype = None
    lib.opus_decoder_destroy.argtypes = [ctypes.c_void_p]
    return lib


_LIBOPUS = _load_libopus()


class Decoder:
    """A libopus decoder for 48000 Hz stereo."""

    MAX_SAMPLES = 5760  # 120 ms, the longest packet

    def __init__(self):
        error = ctypes.c_int(0)
        self._decoder = _LIBOPUS.opus_decoder_create(RATE, CHANNELS, ctypes.byref(error))
        if not self._decoder or error.value != 0:
            raise RuntimeError("opus_decoder_create failed: %d" % error.value)

    def close(self):
        if self._decoder:
            _LIBOPUS.opus_decoder_destroy(self._decoder)
            self._decoder = None

    def decode(self, packet):
        """Interleaved int16 samples of one packet."""
        out = (ctypes.c_int16 * (self.MAX_SAMPLES * CHANNELS))()
        samples = _LIBOPUS.opus_decode(self._decoder, bytes(packet), len(packet), out,
                                       self.MAX_SAMPLES, 0)
        if samples < 0:
            raise ValueError("libopus refused a packet: %d" % samples)
        return numpy.frombuffer(out, dtype=numpy.int16, count=samples * CHANNELS).copy()


def decode_packets(packets):
    decoder = Decoder()
    try:
        return numpy.concatenate([decoder.decode(p) for p in packets]) if packets else \
            numpy.zeros(0, dtype=numpy.int16)
    finally:
        decoder.close()


def sox_tone(path, seconds, hz, *effects):
    """48000 Hz stereo s16le raw PCM of a sine, through sox (undithered, so
    silence stays zero)."""
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-c", str(CHANNELS), "-b", "16",
                    "-e", "signed-integer", "-t", "raw", path,
                    "synth", str(seconds), "sine", str(hz)] + list(effects),
                   check=True, capture_output=True)
    return numpy.fromfile(path, dtype="<i2")


def peak_hz(interleaved):
    """Frequency of the strongest spectral line of the left channel."""
    left = interleaved[0::2].astype(numpy.float64)
    spectrum = numpy.abs(numpy.fft.rfft(left * numpy.hanning(len(left))))
    spectrum[0] = 0.0
    return float(numpy.argmax(spectrum)) * RATE / len(left)


def tone_snr_db(interleaved, hz):
    """Left channel: power of the best-fitting sine at `hz` against what
    remains (noise and distortion), in dB."""
    left = interleaved[0::2].astype(numpy.float64)
    t = numpy.arange(len(left)) / RATE
    basis = numpy.column_stack([numpy.sin(2 * math.pi * hz * t), numpy.cos(2 * math.pi * hz * t),
                                numpy.ones(len(left))])
    coefficients, _, _, _ = numpy.linalg.lstsq(basis, left, rcond=None)
    fit = basis[:, :2] @ coefficients[:2]
    residual = left - basis @ coefficients
    return 10.0 * math.log10(numpy.sum(fit ** 2) / max(numpy.sum(residual ** 2), 1e-9))


def rfc6464_level(frame):
    """RFC 6464 audio level of 16-bit samples: -dBov of the RMS, rounded,
    0 loudest to 127 silence (RFC 6465 appendix A)."""
    normalised = frame.astype(numpy.float64) / 32768.0
    rms = math.sqrt(float(numpy.mean(normalised ** 2))) if len(frame) else 0.0
    if rms <= 0.0:
        return 127
    level = -round(20.0 * math.log10(rms))
    return int(min(127, max(0, level)))
