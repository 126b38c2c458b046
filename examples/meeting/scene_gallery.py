"""The gallery drawn by the scene renderer: each tile's picture a dynamic
texture, each participant's name a text texture beneath its tile (sized
with the font module), all drawn into a render target on a headless
window and read back as RGB rows; the target can hand each frame to a
sink as well."""
import threading
import time

import numpy

import _font
import counter
import _scenegl as s
import _scenegl_window as w

FACE = "DejaVu Sans"
NAME_SIZE = 18.0
STRIP = counter.STRIP  # pixels under the tiles for the names
FOV = 0.7853982
READ_TIMEOUT_S = 10
COUNTER_W, COUNTER_H = counter.WIDTH, counter.HEIGHT


class SceneGallery:
    def __init__(self, tiles, width, height, names):
        self.tiles, self.width, self.height = tiles, width, height
        self.size = (tiles * width, height + STRIP)
        self.window = w.new_ProbeWindow(None, self.size[0], self.size[1])
        self.render = s.new_CRender()
        self.owned = []
        # Drawing and reading on one thread, frames for a sink on another.
        self.lock = threading.Lock()
        self.shown = None
        if not s.CRender_Create(self.render, w.ProbeWindow_Handle(self.window), None, s.GLX_RENDER, None):
            raise RuntimeError("no renderer: %s" % w.ProbeWindow_Error(self.window))
        self.target = self.made("CRenderTexture")
        if not s.CRenderTexture_Create(self.target, self.size[0], self.size[1]):
            raise RuntimeError("no render target")
        self.textures = []
        for _ in range(tiles):
            texture = self.made("CDynamicTexture")
            s.CDynamicTexture_Create(texture, width, height)
            self.textures.append(texture)
        # With a sink, each recorded frame's number in the strip's right
        # end: every frame differs, so the renderer draws each and hands it
        # on.
        self.counter = self.made("CDynamicTexture")
        s.CDynamicTexture_Create(self.counter, COUNTER_W, COUNTER_H)
        self.count = -1
        self.live = False
        # When each number was drawn, for the viewer's glass-to-glass time.
        self.drawn_at = []
        self.labels = []
        for name in names[:tiles]:
            label = self.made("CFontTexture")
            measured = _font.GetFontImageSize(FACE, NAME_SIZE, 0.0, 0.0, 0.0, name, _font.Default,
                                              _font.NoClearType)
            made = s.CFontTexture_Create(label, FACE, NAME_SIZE, 0.0, 0.0, 0.0, name, 0xFFFFFFFF, True, 0)
            if not made[0] or tuple(made[1:3]) != tuple(measured[:2]):
                raise RuntimeError("name %r: text texture %s, measured %s" % (name, made[:3], measured[:2]))
            self.labels.append((label, made[1], made[2]))

    def made(self, kind):
        texture = getattr(s, "new_" + kind)(self.render)
        self.owned.append((kind, texture))
        return texture

    def draw(self, rgbs):
        """Records one frame of the tiles' RGB pictures (None: left dark)."""
        with self.lock:
            for texture, rgb in zip(self.textures, rgbs):
                if rgb is None:
                    continue
                rgba = numpy.dstack([rgb[..., 2], rgb[..., 1], rgb[..., 0],
                                     numpy.full(rgb.shape[:2], 255, numpy.uint8)])
                s.CDynamicTexture_Update(texture, rgba.tobytes(), 0, 0, 0, 0, self.width * 4, self.width,
                                         self.height)
            self.shown = [rgb is not None for rgb in rgbs]
            self.record()

    def record(self):
        """Records the frame of the tiles as last drawn (under the lock)."""
        r = self.render
        s.CRender_BeginRender(r)
        s.CRender_BeginRenderToTextureEx(r, self.target)
        s.CRender_Set3DViewport(r, 0, 0, self.size[0], self.size[1], FOV, 0.5, 1000)
        s.CRender_ColorMask(r, 1, 1, 1, 1)
        s.CRender_Clear(r, 0, 0, 0, 1)
        for i, (texture, shown) in enumerate(zip(self.textures, self.shown)):
            if not shown:
                continue
            # Source rectangle, then destination: left, top, right, bottom.
            x = i * self.width
            s.CRender_DrawTexture(r, texture, 0, 0, self.width, self.height, x, 0, x + self.width, self.height)
        for i, (label, lw, lh) in enumerate(self.labels):
            x, y = i * self.width + 8, self.height + (STRIP - lh) // 2
            s.CRender_DrawTexture(r, label, 0, 0, lw, lh, x, y, x + lw, y + lh)
        if self.live:
            self.count += 1
            s.CDynamicTexture_Update(self.counter, counter.band(self.count), 0, 0, 0, 0, COUNTER_W * 4, COUNTER_W,
                                     COUNTER_H)
            self.drawn_at.append((self.count, time.monotonic()))
            x, y = counter.place(*self.size)
            s.CRender_DrawTexture(r, self.counter, 0, 0, COUNTER_W, COUNTER_H, x, y, x + COUNTER_W, y + COUNTER_H)
        s.CRender_EndRenderToTextureEx(r, self.target)
        s.CRender_EndRender(r)

    def redraw(self):
        """Records the last drawn frame again, for a sink that wants frames
        at its own pace; False before the first drawing."""
        with self.lock:
            if self.shown is None:
                return False
            self.record()
            # A frame drawn only into a target waits for a request.
            s.CRender_Refresh(self.render)
            return True

    def read(self, expected=None):
        """The target's RGB rows; with |expected| (the tiles as drawn), once
        the read-back shows them, the render thread having replayed the
        frame (or the last read at the time-out)."""
        deadline = time.monotonic() + READ_TIMEOUT_S
        while True:
            with self.lock:
                data = s.CRenderTexture_GetData(self.target)
            if data is not None:
                pixels = numpy.frombuffer(data[0], numpy.uint8).reshape(data[2], data[1], 4)[..., :3]
                if expected is None or numpy.abs(pixels[:self.height].astype(int) - expected).mean() < 2:
                    return pixels
            if time.monotonic() > deadline:
                return pixels if data is not None else None
            with self.lock:
                s.CRender_Refresh(self.render)
            time.sleep(0.01)

    def set_output(self, sink, fps=0):
        """Hands every frame drawn into the target to |sink| (a render
        texture output, e.g. the live-stream shell's), or to none; the
        renderer then draws up to |fps| frames a second."""
        with self.lock:
            if fps:
                s.CRender_SetHint(self.render, "FPS", fps)
            s.CRenderTexture_SetOutput(self.target, sink)
            self.live = sink is not None

    def close(self):
        s.CRenderTexture_SetOutput(self.target, None)
        for kind, texture in reversed(self.owned):
            getattr(s, "delete_" + kind)(texture)
        self.owned = []
        s.delete_CRender(self.render)
        w.delete_ProbeWindow(self.window)
