"""Rendered frames into per-stream image buffers, and the buffers themselves."""
import ctypes
import os
import subprocess
import tempfile
import unittest

import _VXMShell as m
import _vxmshell_probe as probe
from vxm_app import App

def lock_bytes(buffer):
    data, width, height = probe.NewVoidHolder(), probe.NewUintHolder(), probe.NewUintHolder()
    if not probe.ProbeLock(buffer, data, width, height):
        return None
    w, h = probe.HeldUint(width), probe.HeldUint(height)
    pixels = ctypes.string_at(probe.HeldAddress(data), w * h) if w * h else b""
    probe.ProbeUnlock(buffer)
    return w, h, pixels


class FramePathTest(unittest.TestCase):
    def test_padded_frames_land_byte_equal_in_both_maps(self):
        with tempfile.TemporaryDirectory() as work:
            raw = os.path.join(work, "src.yuv")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=641x481:rate=10",
                            "-frames:v", "3", "-pix_fmt", "yuv420p", "-f", "rawvideo", raw], check=True)
            with open(raw, "rb") as f:
                pictures = f.read()
            size = 641 * 481 + 2 * 321 * 241
            last = pictures[2 * size:3 * size]
            app = App()
            try:
                code = """
import ctypes, sys, time
import _VXMShell as m, _vxmshell_probe as probe
calls = []
s = m.new_VXMShell()
m.VXMShell_DoInit(s, 0, lambda *a: calls.append(a), "p")
def rendered():
    with open(TRACE) as f:
        return "rendered cam 3" in f.read()
deadline = time.monotonic() + 120
while not rendered():
    if time.monotonic() > deadline: sys.exit("frames never arrived")
    time.sleep(0.05)
def plane(buffer):
    data, w, h = probe.NewVoidHolder(), probe.NewUintHolder(), probe.NewUintHolder()
    probe.ProbeLock(buffer, data, w, h)
    out = ctypes.string_at(probe.HeldAddress(data), probe.HeldUint(w) * probe.HeldUint(h))
    probe.ProbeUnlock(buffer)
    return probe.HeldUint(w), probe.HeldUint(h), out
with open(OUT, "wb") as f:
    for get in (m.VXMShell_GetYUVFrame, m.VXMShell_GetYUVFrame4Mirror):
        frame = get(s, "cam")
        for part in (m.YUVFrame_GetYImageBuffers, m.YUVFrame_GetUImageBuffers, m.YUVFrame_GetVImageBuffers):
            w, h, data = plane(part(frame))
            f.write(b"%d %d\\n" % (w, h) + data)
print(calls)
m.VXMShell_Uninit(s)
print(m.VXMShell_GetYUVFrame(s, "cam"))
m.delete_VXMShell(s)
"""
                out = os.path.join(work, "planes.bin")
                code = "TRACE = %r\nOUT = %r\n" % (app.trace, out) + code
                run = app.run(code, env={"VX_DOUBLE_FRAMES": "%s:641:481:3:cam" % raw})
                self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                lines = run.stdout.splitlines()
                # Announced once: the later identical frames say nothing.
                self.assertEqual(lines[-2], "[(-2147483647, 'cam', 641, 481, 0, 2, 1)]")
                self.assertEqual(lines[-1], "None")
                with open(out, "rb") as f:
                    written = f.read()
                expected_planes = [(641, 481, last[:641 * 481]),
                                   (321, 241, last[641 * 481:641 * 481 + 321 * 241]),
                                   (321, 241, last[641 * 481 + 321 * 241:])]
                offset = 0
                for _ in range(2):
                    for w, h, data in expected_planes:
                        header = b"%d %d\n" % (w, h)
                        self.assertEqual(written[offset:offset + len(header)], header)
                        offset += len(header)
                        self.assertEqual(written[offset:offset + w * h], data)
                        offset += w * h
            finally:
                app.close()


class ImageBufferTest(unittest.TestCase):
    def test_plane_update_lock_and_hints(self):
        plane = m.new_BiPlanar()
        rows = ctypes.create_string_buffer(bytes(range(1, 25)))  # 3 rows of 8, stride 8
        m.BiPlanar_Update(plane, probe.PixelsAt(ctypes.addressof(rows)), 5, 3, 8)
        self.assertEqual(lock_bytes(plane), (5, 3, bytes([1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21])))
        self.assertIsNone(lock_bytes(plane))  # nothing changed since
        self.assertFalse(m.BiPlanar_SetHint(plane, "Other", 0))
        self.assertTrue(m.BiPlanar_SetHint(plane, "textureempty", 0))
        self.assertEqual(lock_bytes(plane)[:2], (5, 3))
        self.assertEqual(m.BiPlanar_GetBytesPerPixel(plane), 1)
        self.assertTrue(m.BiPlanar_Unlock(plane))  # not locked: harmless
        data, w, h = probe.NewVoidHolder(), probe.NewUintHolder(), probe.NewUintHolder()
        m.BiPlanar_Update(plane, probe.PixelsAt(ctypes.addressof(rows)), 2, 2, 8)
        self.assertTrue(m.BiPlanar_Lock(plane, data, w, h))
        self.assertEqual((probe.HeldUint(w), probe.HeldUint(h)), (2, 2))
        self.assertTrue(m.BiPlanar_Unlock(plane))
        self.assertEqual(m.BiPlanar_AddRef(plane), 2)
        self.assertEqual(m.BiPlanar_Release(plane), 1)
        m.delete_BiPlanar(plane)

    def test_odd_frames_keep_the_last_chroma_column_and_row(self):
        frame = m.new_YUVFrame()
        data = ctypes.create_string_buffer(641 * 481)
        pixels = probe.PixelsAt(ctypes.addressof(data))
        m.YUVFrame_UpdateI420(frame, pixels, pixels, pixels, 641, 481, 641, 321, 321)
        self.assertEqual(lock_bytes(m.YUVFrame_GetUImageBuffers(frame))[:2], (321, 241))
        m.YUVFrame_UpdateI420(frame, pixels, pixels, pixels, 641, 481, 641)
        self.assertEqual(lock_bytes(m.YUVFrame_GetVImageBuffers(frame))[:2], (321, 241))
        m.delete_YUVFrame(frame)

    def test_dynamic_buffer_forms(self):
        image = m.new_DynamicImageBuffer()
        source = ctypes.create_string_buffer(bytes(range(64)))
        m.DynamicImageBuffer_Update(image, probe.PixelsAt(ctypes.addressof(source)), 32, 4, 2, 16)
        self.assertEqual(m.DynamicImageBuffer_GetBytesPerPixel(image), 4)
        self.assertEqual(m.DynamicImageBuffer_GetBufferSize(image), 32)
        # Rows with padding and a size too small for them: the store grows to
        # hold every row copied.
        m.DynamicImageBuffer_Update(image, probe.PixelsAt(ctypes.addressof(source)), 8, 2, 2, 32, 4)
        self.assertEqual(m.DynamicImageBuffer_GetBufferSize(image), 16)
        stored = ctypes.string_at(int(m.DynamicImageBuffer_GetBuffer(image)), 16)
        self.assertEqual(stored, bytes(range(8)) + bytes(range(32, 40)))
        copy = m.new_DynamicImageBuffer()
        m.DynamicImageBuffer_Update(copy, image)
        self.assertEqual(m.DynamicImageBuffer_GetBufferSize(copy), 16)
        with self.assertRaises((ValueError, TypeError)):
            m.DynamicImageBuffer_Update(copy, None)
        data, w, h = probe.NewVoidHolder(), probe.NewUintHolder(), probe.NewUintHolder()
        self.assertTrue(m.DynamicImageBuffer_Lock(copy, data, w, h))
        self.assertEqual((probe.HeldUint(w), probe.HeldUint(h)), (2, 2))
        self.assertFalse(m.DynamicImageBuffer_Lock(copy, data, w, h))
        m.DynamicImageBuffer_Unlock(copy)
        m.DynamicImageBuffer_SetDirty(copy)
        self.assertTrue(m.DynamicImageBuffer_Lock(copy, data, w, h))
        m.DynamicImageBuffer_Unlock(copy)
        m.delete_DynamicImageBuffer(copy)
        m.delete_DynamicImageBuffer(image)


if __name__ == "__main__":
    unittest.main()
