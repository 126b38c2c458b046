"""The frame number the live gallery carries in its name strip: the test
pattern's code band (pattern.py), 8 pixels a block, at the strip's right
end. Drawn by the gallery (scene_gallery.py), read back by the viewer from
the pictures it plays, where the gallery sits boxed in a picture of
another shape."""
import numpy

import pattern

WIDTH, HEIGHT = 8 * pattern.CODE_BLOCKS, 16
MARGIN = 8
STRIP = 32  # the gallery's name strip, beneath its tiles


def place(gallery_width, gallery_height):
    """(left, top) of the number in a gallery of that size."""
    return gallery_width - WIDTH - MARGIN, gallery_height - STRIP + (STRIP - HEIGHT) // 2


def band(number):
    """BGRA rows of |number| as the code band."""
    word = pattern.code_word(number)
    bits = numpy.array([(word >> (pattern.CODE_BLOCKS - 1 - b)) & 1 for b in range(pattern.CODE_BLOCKS)], bool)
    grey = numpy.where(numpy.repeat(bits, WIDTH // pattern.CODE_BLOCKS), 255, 0).astype(numpy.uint8)
    row = numpy.dstack([grey, grey, grey, numpy.full(WIDTH, 255, numpy.uint8)])[0]
    return numpy.ascontiguousarray(numpy.broadcast_to(row, (HEIGHT, WIDTH, 4))).tobytes()


def read_in_frame(luma, width, height, gallery):
    """The number in a picture's luma (bytes or an array) whose middle
    holds the gallery, scaled to fit whole; -1 when it does not read."""
    y = numpy.frombuffer(luma, numpy.uint8).reshape(height, width) if isinstance(luma, bytes) else luma
    gw, gh = gallery
    scale = min(width / gw, height / gh)
    left, top = (width - gw * scale) / 2, (height - gh * scale) / 2
    x0, y0 = place(gw, gh)
    rows = slice(int(round(top + y0 * scale)), int(round(top + (y0 + HEIGHT) * scale)))
    cols = slice(int(round(left + x0 * scale)), int(round(left + (x0 + WIDTH) * scale)))
    return pattern.read_code(y[rows, cols])
