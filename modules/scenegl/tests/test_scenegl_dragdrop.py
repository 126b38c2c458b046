"""A flipped read-back handed to the window module's drag and drop on a
private desktop: the drag takes the copy from its pointer object, so the
copy is freed once, by the drag (the sanitizer build sees a double free or
a leak)."""
import unittest

import _scenegl as s
import _scenegl_window as sw

render = target = window = None


def setUpModule():
    global render, target, window, tw, w
    # The renderer is made on a headless window before the window module is
    # loaded: with it loaded, only its own windows are accepted.
    window = sw.new_ProbeWindow(None, 64, 48)
    render = s.new_CRender()
    if not s.CRender_Create(render, sw.ProbeWindow_Handle(window), None, s.GLX_RENDER, None):
        raise unittest.SkipTest(sw.ProbeWindow_Error(window))
    target = sw.NewRenderTarget(render, 64, 64, True)
    import test_wndmac_window
    import _wndmac
    tw, w = test_wndmac_window, _wndmac
    tw.setUpModule()


def tearDownModule():
    tw.tearDownModule()
    sw.ReleaseTarget(target)
    s.delete_CRender(render)
    sw.delete_ProbeWindow(window)


class DragTest(unittest.TestCase):
    def test_flipped_copy_taken_by_a_drag(self):
        started = []

        class SourceCore(tw.Core):
            def onMouseLDown(core, *args):
                copy = s.CRender_GetRenderTextureData(render, target)
                started.append(copy.own())
                started.append(w.MainWnd_DoDragDrop(o, "/tmp/a", 1, "", 0, True, True, None, copy, 32, 32,
                                                    64, 64, 0, 0, 0, False))
                started.append(copy.own())
                # A copy dropped unused is freed by its pointer object.
                s.CRender_GetRenderTextureData(render, target)

        o = w.new_MainWnd()
        self.addCleanup(w.delete_MainWnd, o)
        core = SourceCore()
        w.MainWnd_SetCore(o, core)
        w.MainWnd_Create(o, None, "RenderDrag", 60, 80, 300, 200, {"show": True})
        tw.pump(lambda: tw.xid_of("RenderDrag") and tw.geometry(tw.xid_of("RenderDrag")), "the window")
        gx, gy, _, _ = tw.geometry(tw.view_of(tw.xid_of("RenderDrag"))[0])
        tw.session.run("xdotool", "mousemove", "--sync", str(gx + 100), str(gy + 100))
        tw.session.run("xdotool", "mousedown", "1")
        tw.pump(lambda: len(started) == 3, "onMouseLDown")
        # Owned until the drag took it.
        self.assertEqual([True, None, False], started)
        tw.session.run("xdotool", "mousemove", str(gx + 140), str(gy + 120))
        tw.session.run("xdotool", "mouseup", "1")
        w.MainWnd_Close(o)


if __name__ == '__main__':
    unittest.main()
