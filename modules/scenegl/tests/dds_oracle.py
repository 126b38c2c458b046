"""Oracles of the DDS tests, with Pillow: makes source pictures and decodes
DDS files.

  dds_oracle.py source PATH WIDTH HEIGHT ALPHA   writes a PNG gradient
  dds_oracle.py decode PATH                      prints "W H" and RGBA hex
"""
import sys

from PIL import Image


def source(path, width, height, alpha):
    image = Image.new("RGBA", (width, height))
    for y in range(height):
        for x in range(width):
            a = 255 if not alpha else (x * 255) // max(1, width - 1)
            image.putpixel((x, y), ((x * 37) % 256, (y * 53) % 256, (x * y * 11 + 40) % 256, a))
    image.save(path)


def decode(path):
    image = Image.open(path)
    image.load()
    print(image.size[0], image.size[1])
    print(image.convert("RGBA").tobytes().hex())


if __name__ == "__main__":
    if sys.argv[1] == "source":
        source(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1")
    else:
        decode(sys.argv[2])
