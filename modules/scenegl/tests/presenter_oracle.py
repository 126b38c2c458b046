#!/usr/bin/python3
"""The presenter's colour conversion computed with numpy from ffmpeg's raw
planes, compared with a read-back of the presenter's picture.

presenter_oracle.py WIDTH HEIGHT LAYOUT RAW RGBA [LAYOUT RAW RGBA ...]
LAYOUT is uyvy422, yuyv422, yuv420p, yv12, bgra or nv12 (the raw file as
ffmpeg wrote it; yv12 is yuv420p drawn with the luma smoothed). Prints the
largest difference of R, G and B and exits 1 when it exceeds 2 levels or
the read-back's alpha is not 255."""
import sys

import numpy as np


def convert(y, u, v):
    u = u - 0.5
    v = v - 0.5
    r = y + 1.28033 * v
    g = y - 0.21482 * u - 0.38059 * v
    b = y + 2.12798 * u
    rgb = np.stack([r, g, b], axis=-1)
    return np.clip(np.rint(rgb * 255.0), 0, 255)


def check(layout, raw_path, rgba_path, w, h):
    raw = np.fromfile(raw_path, dtype=np.uint8)
    if layout in ("uyvy422", "yuyv422"):
        p = raw[: w * h * 2].reshape(h, w // 2, 4).astype(np.float64) / 255.0
        if layout == "uyvy422":
            u0, y0, v0, y1 = p[..., 0], p[..., 1], p[..., 2], p[..., 3]
        else:
            y0, u0, y1, v0 = p[..., 0], p[..., 1], p[..., 2], p[..., 3]
        y = np.empty((h, w))
        y[:, 0::2] = y0
        y[:, 1::2] = y1
        u = np.repeat(u0, 2, axis=1)
        v = np.repeat(v0, 2, axis=1)
        want = convert(y, u, v)
    elif layout in ("yuv420p", "yv12"):
        y = raw[: w * h].reshape(h, w).astype(np.float64) / 255.0
        q = (w // 2) * (h // 2)
        u = raw[w * h : w * h + q].reshape(h // 2, w // 2).astype(np.float64) / 255.0
        v = raw[w * h + q : w * h + 2 * q].reshape(h // 2, w // 2).astype(np.float64) / 255.0
        if layout == "yv12":
            t = np.clip((y - 16.0 / 255.0) / (219.0 / 255.0), 0.0, 1.0)
            y = t * t * (3.0 - 2.0 * t)
        u = u.repeat(2, axis=0).repeat(2, axis=1)
        v = v.repeat(2, axis=0).repeat(2, axis=1)
        want = convert(y, u, v)
    elif layout == "nv12":
        y = raw[: w * h].reshape(h, w).astype(np.float64) / 255.0
        c = raw[w * h : w * h + w * h // 2].reshape(h // 2, w // 2, 2).astype(np.float64) / 255.0
        u = c[..., 0].repeat(2, axis=0).repeat(2, axis=1)
        v = c[..., 1].repeat(2, axis=0).repeat(2, axis=1)
        want = convert(y, u, v)
    elif layout == "bgra":
        p = raw[: w * h * 4].reshape(h, w, 4).astype(np.float64)
        want = p[..., [2, 1, 0]]
    else:
        print("unknown layout", layout)
        return 2
    got = np.fromfile(rgba_path, dtype=np.uint8).reshape(h, w, 4).astype(np.float64)
    diff = np.abs(got[..., :3] - want)
    worst = diff.max()
    where = np.unravel_index(np.argmax(diff), diff.shape)
    alpha_ok = bool((got[..., 3] == 255).all())
    print("%s: max difference %d at %s; alpha %s" % (layout, worst, where, "255" if alpha_ok else "not 255"))
    return 0 if worst <= 2 and alpha_ok else 1


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    args = sys.argv[3:]
    failed = 0
    for i in range(0, len(args), 3):
        failed |= check(args[i], args[i + 1], args[i + 2], w, h)
    return failed


if __name__ == "__main__":
    sys.exit(main())
