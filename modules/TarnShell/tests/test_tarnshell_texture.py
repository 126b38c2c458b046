"""Rendered frames through the shell's sink: a renderer stand-in hands a
solid texture to output every frame on its own GL context; the kernel
double's texture source reads back what the push thread gives it."""
import os
import unittest

from tarn_app import App

SCENARIO = """
standin = renderer_standin()
o = t.new_TarnShell()
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SwitchPanelistCaptureMode(o, t.PANELIST_CAPTURE_MODE_PANELIST)
# Live before the first rendered frame: no shared context yet.
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
sink = int(t.TarnShell_getRenderTextureOutput(o))
renderer = standin.StandinStart(sink, 1280, 720, 0x20C040FF)
first = wait_trace("KPlayer.PushTexture 1280x720")
standin.StandinResize(renderer, 1920, 1080)
resized = wait_trace("KPlayer.PushTexture 1920x1080")
# Stop, go live again and delete the shell while frames keep arriving.
t.TarnShell_StopPanelistLive(o)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
again = wait_trace("KPlayer.StartPlay 1\\n", 60)
t.delete_TarnShell(o)
frames_after_delete = standin.StandinFrames(renderer)
deadline = time.monotonic() + 60
while standin.StandinFrames(renderer) < frames_after_delete + 5 and time.monotonic() < deadline:
    time.sleep(0.01)
failed = standin.StandinFailed(renderer)
standin.StandinStop(renderer)
report(first=first, resized=resized, again=again, failed=failed)
"""


class TextureTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)

    def test_frames_reach_the_texture_source_through_the_push_thread(self):
        proc, result = self.app.run(SCENARIO)
        self.assertEqual(result, {"first": True, "resized": True, "again": True, "failed": 0}, proc.stderr[-4000:])
        self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
        kplayer = self.app.calls("KPlayer.")
        # The source went live without a context and was started by the push
        # thread once output had made the shared one.
        start = kplayer.index("KPlayer.StartPlay 0")
        self.assertEqual(kplayer[start + 1:start + 3], ["KPlayer.SetD3D9Manager set", "KPlayer.StartPlay 1"])
        # The renderer's colour, exactly: two blits and no conversion.
        pushes = [l for l in kplayer if l.startswith("KPlayer.PushTexture")]
        self.assertIn("KPlayer.PushTexture 1280x720 rgba=20c040ff", pushes)
        self.assertIn("KPlayer.PushTexture 1920x1080 rgba=20c040ff", pushes)
        # Both textures are made anew at the new size.
        self.assertEqual(proc.stderr.count("[createTexture] >> ") - proc.stderr.count("(1280 x 720)"), 
                         proc.stderr.count("(1920 x 1080)"))
        self.assertGreaterEqual(proc.stderr.count("(1920 x 1080)"), 2)
        self.assertEqual(proc.stderr.count("CGLCreateContext: m_glCtxObjShared = 0x00000000"), 0)


if __name__ == "__main__":
    unittest.main()
