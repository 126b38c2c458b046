#!/usr/bin/python3
"""Trains the network of the neural voice-activity detector and writes its
model files (psnvad_enc.param, psnvad_enc.bin, scrambled with the library's
model key) and the fixture that pins the inference layer to torch.

    /usr/bin/python3 tools/train_psnvad_model.py PROBE [OUT_DIR [TORCH_MODEL]]

PROBE is the built aurivox_dsp_probe: it computes the features with the
detector's own C++ path and applies the model key. Needs python3-torch,
which is not part of the build's dependencies: the model files are kept in
the tree and this script is run by hand when the network changes.

Data recipe (fixed seed): the training voices and sentences of
speech_corpus.py spoken by espeak-ng at 48 kHz, each three times with a
random lead and trail of silence and a random level, mixed with one of sox's
white, pink, brown or filtered noises, 50/60 Hz mains hum, 30 ms clicks with
a logarithmic or a linear decay,
or a mix of them, at 0 to 30 dB SNR or clean; plus clips of noise, hum and
clicks alone peaking at -60 to -1 dBFS. Labels: the clean speech's window power
(psnvad_corpus.labels).

Network: two LSTM layers of 64 (states h1, c1, h2, c2 = the four 64-float
inputs "strided_slice*:0" in that order, "out_state:0" their new values) on
the 40 features "signal:0", and a linear head "prediction:0" (non-speech,
speech). The feature normalisation is folded into the first layer.
"""
import concurrent.futures
import os
import struct
import subprocess
import sys

import numpy as np
import torch
from torch import nn

import psnvad_corpus as vc
import speech_corpus as corpus

SEED = 20261217
HIDDEN = 64
STREAMS = 32
CHUNK = 100
EPOCHS = 15
FIXTURE_SEQUENCES = 20
FIXTURE_STEPS = 50
STATE_INPUTS = ["strided_slice:0", "strided_slice_1:0", "strided_slice_2:0", "strided_slice_3:0"]


def noise_bank():
    """Every training noise once, TRAIN_NOISE seconds long, and hum."""
    start, seconds = corpus.TRAIN_NOISE
    bank = [vc.noise(i, start, seconds) for i in range(len(corpus.NOISES))]
    bank.append(vc.hum(seconds, 50))
    bank.append(vc.hum(seconds, 60))
    return bank


def click_track(rng, length, clicks, per_second):
    track = np.zeros(length)
    count = rng.poisson(per_second * length / vc.RATE)
    for _ in range(count):
        click = clicks[rng.integers(0, len(clicks))]
        at = rng.integers(0, max(1, length - len(click)))
        track[at:at + len(click)] += click * rng.uniform(0.2, 1.0) * rng.choice([-1, 1])
    return track


def background(rng, bank, clicks, length):
    """One background: a noise or hum stretch, clicks, or both."""
    kind = rng.choice(["noise", "clicks", "both"], p=[0.6, 0.2, 0.2])
    out = np.zeros(length)
    if kind in ("noise", "both"):
        source = bank[rng.integers(0, len(bank))]
        at = rng.integers(0, len(source) - length) if len(source) > length else 0
        part = source[at:at + length]
        out[:len(part)] += part
    if kind in ("clicks", "both"):
        out += click_track(rng, length, clicks, rng.uniform(0.5, 3.0))
    return out


def speech_clips(rng, bank, clicks):
    jobs = [(t, v) for v in corpus.TRAIN_VOICES for t in corpus.TRAIN_SENTENCES]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        spoken = list(pool.map(lambda j: vc.speech(*j), jobs))
    clips = []
    for s in spoken:
        for _ in range(3):
            lead = np.zeros(int(rng.uniform(0.2, 1.0) * vc.RATE))
            trail = np.zeros(int(rng.uniform(0.3, 1.0) * vc.RATE))
            peak_db = rng.uniform(-30, -1)
            clean = np.concatenate([lead, s / np.max(np.abs(s)) * 10 ** (peak_db / 20), trail])
            snr = rng.choice([0, 5, 10, 15, 20, 30, None])
            mixed = clean.copy()
            if snr is not None:
                mixed += vc.scale_to_snr(clean, background(rng, bank, clicks, len(clean)), snr)
            clips.append((clean, mixed))
    return clips


def noise_clips(rng, bank, clicks):
    clips = []
    for _ in range(120):
        length = 5 * vc.RATE
        part = background(rng, bank, clicks, length)
        level = 10 ** (rng.uniform(-60, -1) / 20)
        part = part / (np.max(np.abs(part)) + 1e-12) * level
        clips.append((np.zeros(length), part))
    return clips


def frames(probe, clips):
    def one(clip):
        clean, mixed = clip
        x = vc.features(probe, mixed)
        return x, vc.labels(clean, len(x)) if np.any(clean) else np.zeros(len(x), bool)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        return list(pool.map(one, clips))


class Model(nn.Module):
    def __init__(self, mean, std):
        super().__init__()
        self.register_buffer("mean", torch.tensor(mean, dtype=torch.float32))
        self.register_buffer("std", torch.tensor(std, dtype=torch.float32))
        self.lstm = nn.LSTM(vc.FEATURES, HIDDEN, num_layers=2, batch_first=True)
        self.head = nn.Linear(HIDDEN, 2)

    def forward(self, x, state):
        out, state = self.lstm((x - self.mean) / self.std, state)
        return self.head(out), state


def train(per_clip, rng):
    order = rng.permutation(len(per_clip))
    x = np.concatenate([per_clip[i][0] for i in order]).astype(np.float32)
    y = np.concatenate([per_clip[i][1] for i in order]).astype(np.int64)
    print("frames %d, speech %.1f %%" % (len(y), 100 * y.mean()))
    model = Model(x.mean(0), x.std(0) + 1e-3)
    length = len(y) // STREAMS // CHUNK * CHUNK
    xs = torch.tensor(x[:STREAMS * length].reshape(STREAMS, length, -1))
    ys = torch.tensor(y[:STREAMS * length].reshape(STREAMS, length))
    opt = torch.optim.Adam(model.parameters(), lr=3e-3)
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, EPOCHS)
    loss_fn = nn.CrossEntropyLoss()
    for epoch in range(EPOCHS):
        state = None
        total, right = 0.0, 0
        for at in range(0, length, CHUNK):
            logits, state = model(xs[:, at:at + CHUNK], state)
            state = tuple(s.detach() for s in state)
            target = ys[:, at:at + CHUNK]
            loss = loss_fn(logits.reshape(-1, 2), target.reshape(-1))
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            total += loss.item()
            right += (logits.argmax(-1) == target).sum().item()
        sched.step()
        print("epoch %2d loss %.4f accuracy %.2f %%" %
              (epoch, total / (length // CHUNK), 100 * right / ys.numel()))
    return model


def folded(model):
    """Float32 weights of the exported graph: first layer on the raw
    features, gates i, f, g, o over [input, h]."""
    lstm = model.lstm
    mean = model.mean.double().numpy()
    std = model.std.double().numpy()
    w_ih0 = lstm.weight_ih_l0.detach().double().numpy()
    w1 = np.concatenate([w_ih0 / std, lstm.weight_hh_l0.detach().double().numpy()], axis=1)
    b1 = (lstm.bias_ih_l0 + lstm.bias_hh_l0).detach().double().numpy() - w_ih0 @ (mean / std)
    w2 = np.concatenate([lstm.weight_ih_l1.detach().numpy(), lstm.weight_hh_l1.detach().numpy()],
                        axis=1)
    b2 = (lstm.bias_ih_l1 + lstm.bias_hh_l1).detach().numpy()
    wh = model.head.weight.detach().numpy()
    bh = model.head.bias.detach().numpy()
    return [a.astype(np.float32) for a in (w1, b1, w2, b2, wh, bh)]


def param_text(w1, w2, wh):
    lines = []
    for name in ["signal:0"] + STATE_INPUTS:
        width = vc.FEATURES if name == "signal:0" else HIDDEN
        lines.append("Input %s 0 1 %s 0=%d" % (name, name, width))

    def cell(n, x, h, c):
        w = w1 if n == 1 else w2
        p = "l%d_" % n
        lines.extend([
            "Concat %scat 2 1 %s %s %sxh 0=0" % (p, x, h, p),
            "InnerProduct %sgates 1 1 %sxh %sg 0=%d 1=1 2=%d" % (p, p, p, 4 * HIDDEN, w.size),
            "Slice %sslice 1 4 %sg %si %sf %sgg %so -23300=4,%d,%d,%d,%d" %
            ((p,) * 6 + (HIDDEN,) * 4),
            "Sigmoid %ssi 1 1 %si %sis" % (p, p, p),
            "Sigmoid %ssf 1 1 %sf %sfs" % (p, p, p),
            "TanH %stg 1 1 %sgg %sgt" % (p, p, p),
            "Sigmoid %sso 1 1 %so %sos" % (p, p, p),
            "BinaryOp %sfc 2 1 %sfs %s %sfc 0=2" % (p, p, c, p),
            "BinaryOp %sig 2 1 %sis %sgt %sig 0=2" % (p, p, p, p),
            "BinaryOp %scn 2 1 %sfc %sig %scn 0=0" % (p, p, p, p),
            "Split %scsplit 1 2 %scn %sc_a %sc_b" % (p, p, p, p),
            "TanH %stc 1 1 %sc_a %sct" % (p, p, p),
            "BinaryOp %shn 2 1 %sos %sct %shn 0=2" % (p, p, p, p),
            "Split %shsplit 1 2 %shn %sh_a %sh_b" % (p, p, p, p),
        ])
        return "%sh_a" % p, "%sh_b" % p, "%sc_b" % p

    h1, h1_out, c1_out = cell(1, "signal:0", STATE_INPUTS[0], STATE_INPUTS[1])
    h2, h2_out, c2_out = cell(2, h1, STATE_INPUTS[2], STATE_INPUTS[3])
    lines.append("Concat state 4 1 %s %s %s %s out_state:0 0=0" % (h1_out, c1_out, h2_out, c2_out))
    # The head goes last, so that a cut file never passes for a whole one.
    lines.append("InnerProduct head 1 1 %s prediction:0 0=2 1=1 2=%d" % (h2, wh.size))
    blobs = set()
    for line in lines:
        t = line.split()
        bottoms, tops = int(t[2]), int(t[3])
        blobs.update(t[4 + bottoms:4 + bottoms + tops])
    return "7767517\n%d %d\n%s\n" % (len(lines), len(blobs), "\n".join(lines))


def weights_blob(w1, b1, w2, b2, wh, bh):
    out = b""
    for w, b in ((w1, b1), (w2, b2), (wh, bh)):
        out += struct.pack("<I", 0) + w.astype("<f4").tobytes() + b.astype("<f4").tobytes()
    return out


def torch_step(weights, x, state):
    """One step of the exported graph in torch, in double precision, so that
    the fixture holds the graph's exact outputs rather than one float32
    summation order."""
    w1, b1, w2, b2, wh, bh = [torch.tensor(a, dtype=torch.float64) for a in weights]
    h1, c1, h2, c2 = state.double().split(HIDDEN)
    x = x.double()

    def cell(w, b, inp, h, c):
        i, f, g, o = (w @ torch.cat([inp, h]) + b).split(HIDDEN)
        c = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(g)
        return torch.sigmoid(o) * torch.tanh(c), c

    h1, c1 = cell(w1, b1, x, h1, c1)
    h2, c2 = cell(w2, b2, h1, h2, c2)
    return wh @ h2 + bh, torch.cat([h1, c1, h2, c2])


def fixture(weights, model, feats, rng):
    """FIXTURE_SEQUENCES sequences of FIXTURE_STEPS steps from random states
    on real feature rows: int32 sequences, int32 steps, then per sequence
    the state (256), per step the input (40) and torch's prediction (2), and
    the final state (256); little-endian float32. The state carries in
    double precision from step to step."""
    out = struct.pack("<ii", FIXTURE_SEQUENCES, FIXTURE_STEPS)
    for _ in range(FIXTURE_SEQUENCES):
        state = torch.tensor(rng.normal(0, 0.5, 4 * HIDDEN).astype(np.float32))
        out += state.numpy().astype("<f4").tobytes()
        rows = feats[rng.integers(0, len(feats), FIXTURE_STEPS)]
        # The unfolded model must agree with the exported graph.
        h0 = torch.stack([state[0:64], state[128:192]]).unsqueeze(1)
        c0 = torch.stack([state[64:128], state[192:256]]).unsqueeze(1)
        with torch.no_grad():
            ref, _ = model(torch.tensor(rows).unsqueeze(0), (h0, c0))
            for t, row in enumerate(rows):
                pred, state = torch_step(weights, torch.tensor(row), state)
                assert torch.allclose(pred.float(), ref[0, t], atol=1e-3), (pred, ref[0, t])
                out += row.astype("<f4").tobytes() + pred.numpy().astype("<f4").tobytes()
        out += state.numpy().astype("<f4").tobytes()
    return out


def scramble(probe, data):
    return subprocess.run([probe, "vad-scramble"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    # A third argument keeps the trained torch model there.
    probe = os.path.abspath(sys.argv[1])
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "aurivox", "AudioUtility", "model")
    rng = np.random.default_rng(SEED)
    torch.manual_seed(SEED)
    torch.set_num_threads(3)
    bank = noise_bank()
    clicks = [vc.click("l"), vc.click("t")]
    clips = speech_clips(rng, bank, clicks) + noise_clips(rng, bank, clicks)
    per_clip = frames(probe, clips)
    model = train(per_clip, rng)
    if len(sys.argv) > 3:
        torch.save(model.state_dict(), sys.argv[3])
    weights = folded(model)
    w1, _, w2, _, wh, _ = weights
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "psnvad_enc.param"), "wb") as f:
        f.write(scramble(probe, param_text(w1, w2, wh).encode()))
    with open(os.path.join(out_dir, "psnvad_enc.bin"), "wb") as f:
        f.write(scramble(probe, weights_blob(*weights)))
    feats = np.concatenate([c[0] for c in per_clip])
    with open(os.path.join(out_dir, "psnvad_torch_fixture.bin"), "wb") as f:
        f.write(fixture(weights, model, feats, rng))


if __name__ == "__main__":
    main()
