"""Reference images for the texture tests, made and decoded by Pillow.

    texture_oracle.py png PATH WIDTH HEIGHT [SEED]   writes a PNG with alpha
    texture_oracle.py solid PATH WIDTH HEIGHT        writes a one-colour PNG
    texture_oracle.py premul PATH OUT                 premultiplied R,G,B,A rows
    texture_oracle.py invert PATH OUT                 ImageOps.invert of the RGB
"""
import sys

from PIL import Image, ImageOps


def make_png(path, width, height, seed):
    image = Image.new("RGBA", (width, height))
    image.putdata([((x * 7 + seed) % 256, (y * 5 + seed) % 256, (x * y + seed) % 256,
                    255 if (x + y) % 3 else 128) for y in range(height) for x in range(width)])
    image.save(path, format="PNG")


def premultiplied(path, out):
    image = Image.open(path).convert("RGBA")
    data = bytearray()
    for r, g, b, a in image.getdata():
        data += bytes(((r * a + 127) // 255, (g * a + 127) // 255, (b * a + 127) // 255, a))
    open(out, "wb").write(bytes(data))


def inverted(path, out):
    image = ImageOps.invert(Image.open(path).convert("RGB")).convert("RGBA")
    open(out, "wb").write(image.tobytes())


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "png":
        make_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 0)
    elif command == "solid":
        Image.new("RGB", (int(sys.argv[3]), int(sys.argv[4])), (40, 80, 120)).save(sys.argv[2], format="PNG")
    elif command == "premul":
        premultiplied(sys.argv[2], sys.argv[3])
    elif command == "invert":
        inverted(sys.argv[2], sys.argv[3])
