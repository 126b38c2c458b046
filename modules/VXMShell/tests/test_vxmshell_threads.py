"""Session events and frames from the doubles' threads while Python
initialises, reads frames and takes the shell down, again and again."""
import unittest

from vxm_app import App


class ThreadsTest(unittest.TestCase):
    def test_events_and_frames_while_python_cycles(self):
        app = App()
        try:
            run = app.run("""
                import _VXMShell as m, _vxmshell_probe as probe
                seen = []
                s = m.new_VXMShell()
                frames = 0
                for cycle in range(15):
                    m.VXMShell_DoInit(s, 0, lambda *a: seen.append(a[1]), "p")
                    for _ in range(200):
                        for name in ("stream1", "stream2"):
                            for get in (m.VXMShell_GetYUVFrame, m.VXMShell_GetYUVFrame4Mirror):
                                frame = get(s, name)
                                if frame is not None:
                                    frames += 1
                                    probe.ProbeImageWidth(m.YUVFrame_GetYImageBuffers(frame))
                    m.VXMShell_Uninit(s)
                    if m.VXMShell_GetYUVFrame(s, "stream1") is not None:
                        raise SystemExit("frames left after Uninit")
                m.delete_VXMShell(s)
                print("announced", len(seen) > 0, "read", frames > 0)
            """, env={"VX_DOUBLE_EVENT_THREADS": "2", "VX_DOUBLE_FRAME_THREADS": "2"}, timeout=600)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("announced True read True", run.stdout)
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
