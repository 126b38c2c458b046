"""Images of the graphics support library against pngcheck, ffmpeg, Pillow,
ImageMagick, libtiff's tools and a PNG reader built on the standard library."""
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


def probe(*args, env=None):
    return subprocess.run([PROBE, *args], check=True, capture_output=True, text=True,
                          env=env).stdout.split("\n")


def decoded_rgba(lines):
    """Premultiplied R, G, B, A per pixel of probe output, in 8-bit units
    (16-bit words divided by 257)."""
    w, h, bpc, _, _ = (int(v) for v in lines[0].split())
    pixels = []
    for row in lines[1:1 + h]:
        raw = bytes.fromhex(row)
        if bpc == 8:
            pixels += [(raw[i + 2], raw[i + 1], raw[i], raw[i + 3]) for i in range(0, len(raw), 4)]
        else:
            words = struct.unpack("<%dH" % (len(raw) // 2), raw)
            pixels += [tuple(v / 257 for v in words[i:i + 4]) for i in range(0, len(words), 4)]
    return w, h, bpc, pixels


def pillow_rgba(path):
    """Pillow's reading of the file, premultiplied, in 8-bit units."""
    from PIL import Image
    with Image.open(path) as im:
        if im.mode in ("I;16", "I;16B", "I"):
            grey = [v / 257 for v in im.getdata()]
            return im.size, [(g, g, g, 255) for g in grey]
        rgba = list(im.convert("RGBA").getdata())
        return im.size, [(r * a / 255, g * a / 255, b * a / 255, a) for r, g, b, a in rgba]


def magick_rgba16(path):
    """ImageMagick's 16-bit reading, premultiplied, in 8-bit units: Pillow
    reads 16-bit colour PNGs with 8 bits only."""
    raw = subprocess.run([tool("convert"), path, "-alpha", "set", "-depth", "16", "-endian", "LSB", "rgba:-"],
                         check=True, capture_output=True).stdout
    words = struct.unpack("<%dH" % (len(raw) // 2), raw)
    return [tuple(c * words[i + 3] / 65535 / 257 for c in words[i:i + 3]) + (words[i + 3] / 257,)
            for i in range(0, len(words), 4)]


def max_difference(ours, theirs):
    return max(abs(x - y) for p, q in zip(ours, theirs) for x, y in zip(p, q))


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

    def make(self, name, *args):
        path = os.path.join(self.dir, name)
        subprocess.run([tool("convert"), *args, path], check=True)
        return path

    def test_gif_tiff_and_16_bit_png_decode_as_pillow_reads_them(self):
        plasma = ["-seed", "7", "-size", "61x47", "plasma:fractal"]
        veil = ["-size", "61x47", "gradient:rgba(255,0,0,0.2)-rgba(0,0,255,0.9)", "-depth", "8"]
        cases = [  # file, convert's arguments, bits per component kept
            ("plasma.gif", plasma + ["-colors", "64"], 8),
            ("interlaced.gif", plasma + ["-colors", "200", "-interlace", "GIF"], 8),
            ("holes.gif", ["-size", "30x20", "xc:none", "-fill", "red", "-draw", "rectangle 3,3 12,9",
                           "-fill", "blue", "-draw", "circle 20,10 25,10"], 8),
            ("lzw.tif", plasma + ["-compress", "lzw"], 8),
            ("veil.tif", veil + ["-compress", "zip"], 8),
            ("deep.tif", plasma + ["-depth", "16"], 8),
            ("grey.tif", plasma + ["-colorspace", "gray"], 8),
            ("rgba16.png", veil + ["-depth", "16", "-define", "png:format=png64"], 16),
            ("veil16.tif", veil + ["-depth", "16"], 8),
            ("rgb16.png", plasma + ["-depth", "16", "-define", "png:format=png48"], 16),
            ("grey16.png", plasma + ["-colorspace", "gray", "-depth", "16"], 16),
            # Inks as Adobe writes them (an APP14 marker, inverted samples).
            ("cmyk.jpg", plasma + ["-colorspace", "CMYK", "-quality", "95"], 8),
        ]
        for name, args, bpc in cases:
            with self.subTest(name):
                path = self.make(name, *args)
                w, h, got_bpc, ours = decoded_rgba(probe("decode", path, "deep"))
                size, theirs = pillow_rgba(path)
                self.assertEqual((size, bpc), ((w, h), got_bpc))
                self.assertEqual(len(ours), len(theirs))
                # 16 bits go down to 8 by rounding here, by truncation in Pillow
                # and libtiff: within 1 of ImageMagick's 16-bit reading then.
                self.assertLessEqual(max_difference(ours, theirs), 1.0 if "16" not in name else 2.0)
                if bpc == 16:
                    self.assertLessEqual(max_difference(ours, magick_rgba16(path)), 0.01)
                # Without asking for the depth every picture has 8 bits.
                self.assertEqual(" 8 ", " %s " % probe("decode", path)[0].split()[2])

    def test_written_tiff_passes_tiffinfo_and_reads_back(self):
        src = self.make("src.png", "-size", "40x30", "gradient:rgba(255,255,0,0.5)-navy", "-depth", "8")
        for deep, bits in (("8", "8"), ("16", "16")):
            with self.subTest(deep):
                path = src if deep == "8" else self.make("deep.png", src, "-depth", "16", "-define",
                                                         "png:format=png64")
                out = os.path.join(self.dir, "out%s.tif" % deep)
                subprocess.run([PROBE, "tiff", path, out], check=True)
                info = subprocess.run([tool("tiffinfo"), out], check=True, capture_output=True,
                                      text=True).stdout
                self.assertIn("Image Width: 40 Image Length: 30", info)
                self.assertIn("Bits/Sample: " + bits, info)
                self.assertIn("assoc-alpha", info)
                ours = decoded_rgba(probe("decode", out, "deep"))[3]
                self.assertLessEqual(max_difference(ours, decoded_rgba(probe("decode", path, "deep"))[3]), 1.0)
                self.assertLessEqual(max_difference(ours, pillow_rgba(src)[1]), 1.0)

    def test_damaged_and_oversized_files_decode_as_null_quietly(self):
        gif = open(self.make("whole.gif", "-seed", "3", "-size", "64x64", "plasma:", "-colors", "128"),
                   "rb").read()
        tif = open(self.make("whole.tif", "-seed", "3", "-size", "64x64", "plasma:", "-compress", "lzw"),
                   "rb").read()
        # Screen of 10 x 10 whose first frame claims 60000 x 60000.
        big_frame = (b"GIF89a" + struct.pack("<HHBBB", 10, 10, 0, 0, 0) +
                     b"\x2c" + struct.pack("<HHHHB", 0, 0, 60000, 60000, 0) + b"\x08\x02\x4c\x01\x00;")
        png16 = open(self.make("whole16.png", "-seed", "3", "-size", "64x64", "plasma:", "-depth", "16"),
                     "rb").read()
        files = {
            "truncated16.png": png16[:len(png16) // 2],
            "truncated.gif": gif[:len(gif) // 2],
            "truncated.tif": tif[:len(tif) // 2],
            "header.tif": tif[:8],
            "screen.gif": b"GIF89a" + struct.pack("<HH", 32000, 32000) + gif[10:],
            "frame.gif": big_frame,
        }
        huge = self.make("huge.tif", "-size", "8x8", "xc:red")
        for tag in ("256", "257"):  # width and height of 30000 x 30000
            subprocess.run([tool("tiffset"), "-s", tag, "30000", huge], check=True, capture_output=True)
        files["huge.tif"] = open(huge, "rb").read()
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            # Any allocation near the claimed sizes aborts the probe.
            env["ASAN_OPTIONS"] += ":max_allocation_size_mb=32"
        for name, data in files.items():
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as f:
                    f.write(data)
                for args in (("decode", path, "deep"), ("load", path)):
                    done = subprocess.run([PROBE, *args], check=True, capture_output=True, text=True, env=env)
                    self.assertEqual("null", done.stdout.split("\n")[0])
                    # The libraries' own messages stay out of the log.
                    self.assertEqual("", done.stderr)

    def test_unreadable_files_load_as_null(self):
        junk = os.path.join(self.dir, "junk.jpg")
        with open(junk, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0 not really a jpeg")
        for path in (junk, os.path.join(self.dir, "missing.png")):
            self.assertEqual("null", probe("load", path)[0])


if __name__ == "__main__":
    unittest.main()
