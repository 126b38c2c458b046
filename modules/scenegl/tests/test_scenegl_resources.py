"""Resources named by recorded frames: uses held per frame, destruction on
the render thread, video-memory requests and the registry's reports."""
import os
import subprocess
import sys
import textwrap
import threading
import unittest

import _scenegl_probe as p
from scenegl_testing import committed, created

MIB = 1 << 20


def on_render_thread_pass(r):
    """Two requests: the second is served in a loop pass that began by
    draining the dead resources parked before the first."""
    r.Request(6)
    r.Request(6)


class ResourceTest(unittest.TestCase):
    def setUp(self):
        self.r = created()

    def tearDown(self):
        self.r.Close()

    def test_recorded_twice_holds_two_uses_until_the_next_commit(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        committed(r, lambda r: (r.SetTexture(tex), r.SetTexture(tex)))
        self.assertEqual((2, 3), (p.UseCount(tex), p.RefCount(tex)))
        self.assertEqual(r.PaintNumber(), p.PaintNumberOf(tex))
        committed(r, lambda r: None)
        self.assertEqual((0, 1), (p.UseCount(tex), p.RefCount(tex)))
        self.assertEqual(0, p.ResourceRelease(tex))

    def test_released_while_in_use_dies_with_its_frame(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        ident = p.ResourceId(tex)
        committed(r, lambda r: r.SetTexture(tex))
        self.assertEqual(1, p.ResourceRelease(tex))
        self.assertEqual(0, p.DestroyedOn(ident))
        committed(r, lambda r: None)
        # No GPU copy: destroyed by the frame's ReleaseUse, on this thread.
        self.assertEqual(threading.get_ident(), p.DestroyedOn(ident))

    def test_a_gpu_copy_is_destroyed_on_the_render_thread(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False, True)
        ident = p.ResourceId(tex)
        committed(r, lambda r: r.SetTexture(tex))
        p.ResourceRelease(tex)
        # Parked on the dead list by this thread's ReleaseUse; the render
        # thread destroys it in a pass of its own.
        committed(r, lambda r: None)
        on_render_thread_pass(r)
        self.assertEqual(r.RenderThread(), p.DestroyedOn(ident))
        self.assertNotEqual(threading.get_ident(), r.RenderThread())

    def test_closing_drops_gpu_copies_so_late_releases_destroy_at_once(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False, True)
        ident = p.ResourceId(tex)
        r.Close()
        self.assertEqual(0, p.ResourceRelease(tex))
        self.assertEqual(threading.get_ident(), p.DestroyedOn(ident))

    def test_request_vram_goes_to_the_renderers_backend(self):
        r = self.r
        r.SetFreeMemory(1 * MIB)
        res = p.NewTestResource(r, 8 * MIB, True, True)
        self.assertTrue(r.RequestVRAMOf(4 * MIB, 0))
        self.assertEqual(1, p.Withdrawals(res))
        self.assertFalse(r.RequestVRAMOf(100 * MIB, 2 ** 32 - 1))
        p.ResourceRelease(res)

    def test_free_unused_request_spares_resources_in_use(self):
        r = self.r
        used = p.NewTestResource(r, MIB, True, True)
        idle = p.NewTestResource(r, MIB, True, True)
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        committed(r, lambda r: r.SetTexture(tex))
        p.ResourceAddRef(used)
        r.Request(14)
        self.assertEqual(1, p.Withdrawals(idle))
        self.assertEqual(1, p.Withdrawals(used))   # a reference is not a use
        for o in (used, used, idle, tex):
            p.ResourceRelease(o)


class SpyTest(unittest.TestCase):
    def test_reports(self):
        # No backend has a live list before any renderer exists.
        self.assertIsNone(p.SpyResources('refcount'))
        self.assertIsNone(p.SpyMemory('used resources'))
        r = created()
        a = p.NewTestTexture(r, 16, 8, 'first', False, True)
        b = p.NewTestTexture(r, 2, 2, 'second', False)

        report = p.SpyResources('')
        self.assertEqual(1, len(report))
        self.assertEqual('11TestBackend', report[0]['render'][0])
        self.assertIsInstance(report[0]['render'][1], int)
        self.assertEqual([{'classname': '11TestTexture'}] * 2, report[0]['resources'])

        report = p.SpyResources('refcount refcount unknown usecount callstack tex_size tex_name tex_bufsize')
        self.assertEqual([{'classname': '11TestTexture', 'refcount': 1, 'usecount': 0, 'tex_size': (16, 8),
                           'tex_name': 'first', 'tex_bufsize': 4096},
                          {'classname': '11TestTexture', 'refcount': 1, 'usecount': 0, 'tex_size': (2, 2),
                           'tex_name': 'second', 'tex_bufsize': 0}], report[0]['resources'])

        r.SetFreeMemory(123 * MIB)
        self.assertEqual({'vramfree': 123 * MIB, 'renders': [{'render': report[0]['render'], 'used': 4096,
                                                               'resources': 2}]},
                         p.SpyMemory('used resources'))
        self.assertEqual({'vramfree': 123 * MIB, 'renders': [{'render': report[0]['render']}]},
                         p.SpyMemory(''))
        r.Close()
        self.assertIsNone(p.SpyResources(''))
        self.assertIsNone(p.SpyMemory('used'))
        p.ResourceRelease(a)
        p.ResourceRelease(b)

    def test_creation_call_stack_when_the_setting_asks(self):
        script = textwrap.dedent('''
            import _scenegl_probe as p
            from scenegl_testing import created

            def make_texture(r):
                return p.NewTestTexture(r, 1, 1, 'x', False)

            r = created()
            t = make_texture(r)
            stack = p.SpyResources('callstack')[0]['resources'][0]['callstack']
            print(repr(stack[-1]))
            print(len(stack))
            p.ResourceRelease(t)
            r.Close()
            del r
        ''')
        env = dict(os.environ, vesk_SpyPyStack='1')
        out = subprocess.run([sys.executable, '-c', script], env=env, check=True, capture_output=True,
                             text=True, timeout=120).stdout.split('\n')
        self.assertEqual("('<string>', 6, 'make_texture', '')", out[0])
        self.assertEqual('2', out[1])   # the module's code, then the function


if __name__ == '__main__':
    unittest.main()
