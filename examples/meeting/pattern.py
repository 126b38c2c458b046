"""The moving test pattern each participant's camera plays, with its frame
number drawn in: a band of 32 blocks on top (16 bits of the number, then
the same 16 bits inverted, so a damaged band reads as no number), a box
that moves with the number and sliding luma waves; the chroma tells the
participants apart. A number is the participant's number times 4096
plus the frame's count (modulo 4096): the camera plays a loop of
LOOP_FRAMES pictures and draws the count's band over each (code_band),
so numbers repeat only every 4096 frames, and the picture of a number is
that of its count's place in the loop. Shared by the meeting, the
participants and the check, so all three agree on every picture."""
import numpy

CODE_BLOCKS = 32
BLACK, WHITE = 16, 235
NUMBER_SPAN = 4096  # frames before a participant's numbers repeat
LOOP_FRAMES = 64  # the camera's loop; NUMBER_SPAN is a whole number of loops


def band_height(height):
    return max(2, height // 16)


def code_word(n):
    return ((n & 0xFFFF) << 16) | (~n & 0xFFFF)


def number_of(who, frame):
    return (who << 12) | (frame & 0xFFF)


def picture(width, height, number):
    """(Y, U, V) planes of the picture with that number as uint8 arrays."""
    who, n = number >> 12, (number & 0xFFF) % LOOP_FRAMES
    rows = numpy.arange(height)[:, None]
    cols = numpy.arange(width)[None, :]
    # Triangle waves rather than saw teeth: no edges but the box's and the
    # band's, so the codec keeps the picture close at a meeting's bit rate.
    y = (32 + numpy.abs((cols + rows + 2 * n) % 320 - 160)).astype(numpy.uint8)
    box = width // 8
    box_x = (n * 4) % max(1, width - box)
    box_y = height // 2
    y[box_y:box_y + box, box_x:box_x + box] = 200
    band = band_height(height)
    word = code_word(number)
    bits = numpy.array([(word >> (CODE_BLOCKS - 1 - b)) & 1 for b in range(CODE_BLOCKS)], dtype=bool)
    block_of_col = numpy.arange(width) * CODE_BLOCKS // width
    y[:band, :] = numpy.where(bits[block_of_col], WHITE, BLACK)[None, :]
    cw, ch = (width + 1) // 2, (height + 1) // 2
    # Chroma stays near grey: every colour it makes is one RGB can hold,
    # so a picture survives the trip through RGB.
    u = numpy.broadcast_to((108 + 12 * (who % 3) + numpy.arange(cw) * 16 // cw).astype(numpy.uint8)[None, :],
                           (ch, cw)).copy()
    v = numpy.broadcast_to((112 + numpy.abs((numpy.arange(ch) * 32 // ch + n + 10 * who) % 64 - 32))
                           .astype(numpy.uint8)[:, None], (ch, cw)).copy()
    return y, u, v


def read_number(y):
    """The frame number in a luma plane's band, or -1 when it does not read
    back whole."""
    height, width = y.shape
    if width < 2 * CODE_BLOCKS or height < 16:
        return -1
    return read_code(y[:band_height(height)])


def read_code(region):
    """The number a code band fills |region| (luma rows) with, or -1 when
    it does not read back whole."""
    height, width = region.shape
    if width < CODE_BLOCKS or height < 1:
        return -1
    word = 0
    for block in range(CODE_BLOCKS):
        left = block * width // CODE_BLOCKS
        right = (block + 1) * width // CODE_BLOCKS
        # The middle of each block: edges blur in the codec.
        inner = region[height // 4:height - height // 4, left + (right - left) // 4:right - (right - left) // 4]
        word = (word << 1) | int(inner.mean() > (BLACK + WHITE) / 2)
    high, low = word >> 16, word & 0xFFFF
    if high != (~low & 0xFFFF):
        return -1
    return high


def code_band(height, who, camera_height):
    """The synthetic camera's code_band value that draws participant
    |who|'s numbers where the pattern's band lies in the camera's picture."""
    return "%d:%d:%d" % ((camera_height - height) // 2, band_height(height), number_of(who, 0))


def write_frames(path, width, height, count, who, camera_height):
    """|count| frames as raw I420 of the camera's size, the camera's file of
    frames: each pattern centred between grey bands, as the device layer
    crops the camera's picture to the size the engine asks for."""
    pad = (camera_height - height) // 2
    with open(path, "wb") as f:
        for n in range(count):
            for i, plane in enumerate(picture(width, height, number_of(who, n))):
                fill = 128 if i else 80
                rows = pad if i == 0 else pad // 2
                band = numpy.full((rows, plane.shape[1]), fill, numpy.uint8).tobytes()
                f.write(band + plane.tobytes() + band)


def i420_to_rgb(y, u, v):
    """BT.601 limited-range conversion, as players show the pictures."""
    h, w = y.shape
    uu = numpy.repeat(numpy.repeat(u, 2, axis=0), 2, axis=1)[:h, :w].astype(numpy.float64) - 128
    vv = numpy.repeat(numpy.repeat(v, 2, axis=0), 2, axis=1)[:h, :w].astype(numpy.float64) - 128
    yy = (y.astype(numpy.float64) - 16) * 1.164
    rgb = numpy.stack([yy + 1.596 * vv, yy - 0.392 * uu - 0.813 * vv, yy + 2.017 * uu], axis=-1)
    return numpy.clip(numpy.rint(rgb), 0, 255).astype(numpy.uint8)


def rgb_to_luma(rgb):
    """The luma plane back from RGB (the inverse of i420_to_rgb's)."""
    r, g, b = (rgb[..., i].astype(numpy.float64) for i in range(3))
    return numpy.clip(numpy.rint(16 + 0.257 * r + 0.504 * g + 0.098 * b), 0, 255).astype(numpy.uint8)


def rgb_to_i420(rgb):
    """BT.601 limited-range planes of RGB rows of even size, chroma from the
    average of each 2x2 block."""
    r, g, b = (rgb[..., i].astype(numpy.float64) for i in range(3))
    y = 16 + 0.257 * r + 0.504 * g + 0.098 * b
    u = 128 - 0.148 * r - 0.291 * g + 0.439 * b
    v = 128 + 0.439 * r - 0.368 * g - 0.071 * b

    def quarter(p):
        return (p[0::2, 0::2] + p[1::2, 0::2] + p[0::2, 1::2] + p[1::2, 1::2]) / 4

    return tuple(numpy.clip(numpy.rint(p), 0, 255).astype(numpy.uint8) for p in (y, quarter(u), quarter(v)))


def psnr(a, b):
    """PSNR in dB of two uint8 arrays of one shape."""
    mse = numpy.mean((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)
