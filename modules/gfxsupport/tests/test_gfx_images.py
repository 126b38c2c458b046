"""Images of the graphics support library against pngcheck, ffmpeg and a PNG
reader built on the standard library."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

PROBE = os.environ["VX_GFX_PROBE"]


def tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("missing oracle tool: " + name)
    return path


def read_png_rgba(path):
    """Decodes an 8-bit RGBA or RGB, non-interlaced PNG into RGBA rows."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and interlace == 0 and color in (2, 6), header
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        prev = line
        if bpp == 3:
            line = bytearray(b"".join(bytes(line[j:j + 3]) + b"\xff" for j in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, b"".join(rows)


def probe(*args):
    return subprocess.run([PROBE, *args], check=True, capture_output=True, text=True).stdout.split("\n")


class Images(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gfx_images_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_saved_png_passes_pngcheck_and_reads_back_as_the_same_rgba(self):
        # A, R, G, B bytes (bitmap info 0x4002): opaque colours, a clear pixel
        # and a half-transparent one whose premultiplied 64 is straight 128.
        argb = [(255, 255, 0, 0), (255, 0, 255, 0), (255, 0, 0, 255), (255, 12, 34, 56),
                (0, 0, 0, 0), (128, 64, 0, 64), (255, 255, 255, 255), (255, 1, 2, 3)]
        rgba = b"".join(bytes([r, g, b, a]) if a in (0, 255) else bytes([128, 0, 128, a])
                        for a, r, g, b in argb)
        path = os.path.join(self.dir, "argb.png")
        probe("save-png", path, "4", "2", "0x4002", bytes(v for p in argb for v in p).hex())
        check = subprocess.run([tool("pngcheck"), "-v", path], capture_output=True, text=True)
        self.assertEqual(0, check.returncode, check.stdout)
        self.assertIn("No errors detected", check.stdout)
        width, height, pixels = read_png_rgba(path)
        self.assertEqual((4, 2), (width, height))
        self.assertEqual(rgba, pixels)

    def test_pngs_and_jpegs_made_by_ffmpeg_load_with_their_size_and_colour(self):
        ffmpeg = tool("ffmpeg")
        # ffmpeg makes the colour through YUV, so even its PNG is a little off.
        for ext, tolerance in (("png", 4), ("jpg", 12)):
            path = os.path.join(self.dir, "red." + ext)
            subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "color=c=0xff0000:s=24x10",
                            "-frames:v", "1", "-y", path], check=True)
            lines = probe("load", path)
            w, h, bpc, stride, info = (int(v) for v in lines[0].split())
            self.assertEqual((24, 10, 8, 0x2002), (w, h, bpc, info))
            first = bytes.fromhex(lines[1])[:4]  # B, G, R, A
            for got, want in zip(first, (0, 0, 255, 255)):
                self.assertLessEqual(abs(got - want), tolerance, (ext, first))

    def test_saved_jpeg_is_read_by_ffmpeg(self):
        path = os.path.join(self.dir, "out.jpg")
        bgra = bytes([0, 0, 255, 255]) * 64  # 8 x 8 red
        probe("save-jpeg", path, "8", "8", bgra.hex())
        out = subprocess.run([tool("ffprobe"), "-v", "error", "-show_entries", "stream=codec_name,width,height",
                              "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
        self.assertEqual("mjpeg,8,8", out.strip())

    def test_unreadable_files_load_as_null(self):
        junk = os.path.join(self.dir, "junk.jpg")
        with open(junk, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0 not really a jpeg")
        for path in (junk, os.path.join(self.dir, "missing.png")):
            self.assertEqual("null", probe("load", path)[0])


if __name__ == "__main__":
    unittest.main()
