#!/usr/bin/python3
"""Pillow's side of the drawing tests: the textures (raw bytes R, G, B, A,
as the buffer textures upload their "ARGB" rows)
and the images each frame should leave on a 128 x 128 canvas (raw R, G, B, A
rows, top row first)."""
import os
import random
import sys

from PIL import Image, ImageDraw

SIZE = 128
BLACK = (0, 0, 0, 255)


def argb_bytes(image):
    out = bytearray()
    for r, g, b, a in image.getdata():
        out += bytes((r, g, b, a))
    return bytes(out)


def canvas():
    return Image.new('RGBA', (SIZE, SIZE), BLACK)


def main(out):
    rng = random.Random(91)
    pattern = Image.new('RGBA', (64, 32))
    pattern.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(64 * 32)])
    border = Image.new('RGBA', (32, 32), (255, 0, 0, 255))
    ImageDraw.Draw(border).rectangle((8, 8, 23, 23), fill=(0, 255, 0, 255))
    expected = {}

    image = canvas()
    image.paste(pattern, (10, 10))
    expected['point'] = image
    image = canvas()
    image.paste(pattern, (11, 20))
    expected['string'] = image
    image = canvas()
    image.paste(pattern.resize((65, 32), Image.BILINEAR), (10, 10))
    expected['linear'] = image
    # Nine-patch (5, 5)-(35, 30) under a scale of 2: 8-pixel borders.
    for name, centre in (('ninepatch', (0, 255, 0, 255)), ('hollow', BLACK)):
        image = canvas()
        draw = ImageDraw.Draw(image)
        draw.rectangle((10, 10, 69, 59), fill=(255, 0, 0, 255))
        draw.rectangle((18, 18, 61, 51), fill=centre)
        expected[name] = image
    # The pie from the top centre to the right centre of (10, 10)-(50, 50).
    image = canvas()
    ImageDraw.Draw(image).rectangle((30, 10, 49, 29), fill=(255, 255, 255, 255))
    expected['pie'] = image
    # From the top centre to the bottom centre: the right half.
    image = canvas()
    ImageDraw.Draw(image).rectangle((30, 10, 49, 49), fill=(255, 255, 255, 255))
    expected['halfpie'] = image
    expected['alpha'] = canvas()

    with open(os.path.join(out, 'pattern.argb'), 'wb') as f:
        f.write(argb_bytes(pattern))
    with open(os.path.join(out, 'border.argb'), 'wb') as f:
        f.write(argb_bytes(border))
    for name, image in expected.items():
        with open(os.path.join(out, name + '.rgba'), 'wb') as f:
            f.write(image.tobytes())


if __name__ == '__main__':
    main(sys.argv[1])
