"""Outside checkers run in a child interpreter without the sanitizer preload, so their own start-up
allocations never reach the leak checker of the process under test."""
import json
import os
import subprocess
import sys
import textwrap

_ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}


def _child(code, *args, data=None):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], input=data, env=_ENV,
                         capture_output=True, check=True, timeout=120)
    return json.loads(out.stdout)


def qr_matrix(text):
    """The module matrix of |text| without a border, as lists of True and False."""
    return _child("""
        import json, sys, qrcode
        code = qrcode.QRCode(border=0)
        code.add_data(sys.argv[1])
        code.make(fit=True)
        print(json.dumps(code.get_matrix()))
    """, text)


def png_summary(path=None, data=None):
    """Size, counts of black and white RGBA pixels, first and last black pixel, and a few pixels."""
    return _child("""
        import io, json, sys
        from PIL import Image
        source = sys.argv[1] if len(sys.argv) > 1 else io.BytesIO(sys.stdin.buffer.read())
        with Image.open(source) as image:
            rgba = image.convert("RGBA")
            w, h = rgba.size
            px = list(rgba.getdata())
        black = [(i % w, i // w) for i, p in enumerate(px) if p == (0, 0, 0, 255)]
        white = sum(1 for p in px if p == (255, 255, 255, 255))
        print(json.dumps({"size": [w, h], "black": len(black), "white": white,
                          "first": list(min(black)) if black else None,
                          "last": list(max(black)) if black else None}))
    """, *([path] if path else []), data=data)


def png_of_pixels(width, height, pixels):
    """A PNG of RGB pixel tuples, as bytes."""
    out = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import io, json, sys
        from PIL import Image
        w, h, px = json.loads(sys.argv[1])
        image = Image.new("RGB", (w, h))
        image.putdata([tuple(p) for p in px])
        data = io.BytesIO()
        image.save(data, "PNG")
        sys.stdout.buffer.write(data.getvalue())
    """), json.dumps([width, height, pixels])], env=_ENV, capture_output=True, check=True, timeout=120)
    return out.stdout


def pac_answers(cases):
    """python3-pacparser's answer for each (script, url, host), each script parsed afresh."""
    return _child("""
        import json, sys, warnings
        warnings.simplefilter("ignore")
        import pacparser
        answers = []
        for script, url, host in json.load(sys.stdin):
            pacparser.init()
            pacparser.parse_pac_string(script)
            answers.append(pacparser.find_proxy(url, host))
            pacparser.cleanup()
        print(json.dumps(answers))
    """, data=json.dumps(cases).encode())
