"""Python threads on one cell-split texture at once (re-creating its grid,
handing it frames, uploading them), a texture re-created while the render
thread draws it, and a renderer deleted while another thread re-creates it. Each row runs in a child process under a watchdog, so
a deadlock fails the row instead of hanging the whole run."""
import collections
import json
import os
import subprocess
import sys
import threading
import time
import unittest

WATCHDOG_SECONDS = 150
HANG_GUARD_SECONDS = 60
DELETED_LINE = ': the renderer is being deleted; nothing done'


def opened(s, w):
    window = w.new_ProbeWindow(None, 64, 48)
    r = s.new_CRender()
    if not s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None):
        raise RuntimeError(w.ProbeWindow_Error(window))
    return window, r


def cells_child(s, w, threads, rounds):
    """|threads| threads each cycle Create, Update and UpdateNow on one
    texture, offset so that the three kinds overlap."""
    window, r = opened(s, w)
    texture = s.new_CAutoCellTexture(r)
    s.CAutoCellTexture_SetMaxCellSize(texture, 16)
    image = w.NewImageBuffer(48, 40, 4)
    results = collections.Counter()
    lock = threading.Lock()

    def caller(k):
        for n in range(rounds):
            step = (n + k) % 3
            if step == 0:
                result = ('Create', s.CAutoCellTexture_Create(texture, 48, 40, 'ARGB'))
            elif step == 1:
                result = ('Update', s.CAutoCellTexture_Update(texture, image))
            else:
                result = ('UpdateNow', s.CAutoCellTexture_UpdateNow(texture))
            with lock:
                results['%s %s' % result] += 1

    workers = [threading.Thread(target=caller, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    # One grid is left, the last Create's: 3 x 3 cells of at most 16 pixels,
    # each held once by the texture.
    report = s.CRender_SpyTexture(r, 'refcount') or []
    results['live cells'] = [e['refcount'] for backend in report for e in backend['resources']
                             if e['classname'] == '21CCelledDynamicTexture']
    s.delete_CAutoCellTexture(texture)
    w.ReleaseImageBuffer(image)
    s.delete_CRender(r)
    w.delete_ProbeWindow(window)
    return results


def draw_child(s, w, rounds):
    """One thread re-creates a drawn texture, each grid of another size, at
    least |rounds| times and until the render thread drew |rounds| frames
    meanwhile, while the main thread commits frames that draw it."""
    window, r = opened(s, w)
    # The headless window never shows: the render thread draws all the same.
    s.CRender_SetHint(r, 'Background Render', 1)
    texture = s.new_CAutoCellTexture(r)
    s.CAutoCellTexture_SetMaxCellSize(texture, 16)
    image = w.NewImageBuffer(64, 48, 4)
    s.CAutoCellTexture_Create(texture, 48, 40, 'ARGB')
    s.CAutoCellTexture_Update(texture, image)
    results = collections.Counter()
    done = threading.Event()

    def frame():
        s.CRender_BeginRender(r)
        s.CRender_Set3DViewport(r, 0, 0, 64, 48, 0.5, 1, 1000)
        s.CRender_SetTexture(r, texture)
        s.CRender_DrawRect(r, 0, 0, 64, 48)
        s.CRender_EndRender(r)

    def again():
        first = s.CRender_GetFrameCount(r)
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        n = 0
        while n < rounds or s.CRender_GetFrameCount(r) - first < rounds:
            if time.monotonic() > deadline:
                results['hang guard'] += 1
                break
            # 1 to 4 cells a side: the old grid and the new differ.
            side = 16 * (1 + n % 4)
            results['Create %s' % s.CAutoCellTexture_Create(texture, side, side - 8, 'ARGB')] += 1
            s.CAutoCellTexture_Update(texture, image)
            n += 1
        done.set()

    # The render thread draws the texture before the re-creation starts.
    first = s.CRender_GetFrameCount(r)
    deadline = time.monotonic() + HANG_GUARD_SECONDS
    while s.CRender_GetFrameCount(r) == first and time.monotonic() < deadline:
        frame()
    worker = threading.Thread(target=again)
    worker.start()
    while not done.is_set():
        frame()
    worker.join()
    s.delete_CAutoCellTexture(texture)
    w.ReleaseImageBuffer(image)
    s.delete_CRender(r)
    w.delete_ProbeWindow(window)
    return results


def delete_child(s, w, rounds):
    """Each round one thread re-creates the renderer over and over while the
    main thread deletes it, a little later each round."""
    results = collections.Counter()
    for k in range(rounds):
        window, r = opened(s, w)
        handle = w.ProbeWindow_Handle(window)
        started = threading.Event()

        def again():
            started.set()
            while True:
                try:
                    created = s.CRender_Create(r, handle, None, s.GLX_RENDER, None)
                except TypeError:
                    # The pointer object went with the deletion.
                    results['refused after deletion'] += 1
                    return
                results['created' if created else 'not created'] += 1

        worker = threading.Thread(target=again)
        worker.start()
        started.wait()
        time.sleep(0.005 * k)
        s.delete_CRender(r)
        results['deleted'] += 1
        worker.join()
        w.delete_ProbeWindow(window)
    return results


def child(row, count, rounds):
    import _scenegl as s
    import _scenegl_window as w
    if row == 'cells':
        results = cells_child(s, w, count, rounds)
    elif row == 'draw':
        results = draw_child(s, w, rounds)
    else:
        results = delete_child(s, w, rounds)
    sys.stdout.write(json.dumps(results) + '\n')


# (row, count, rounds): thread counts of the shared texture, the drawn
# texture's re-creations and the deletion rounds.
CHILDREN = {
    'two threads': ('cells', 2, 600),
    'eight threads': ('cells', 8, 150),
    'drawn': ('draw', 1, 200),
    'deletion': ('delete', 1, 12),
}


class CellTextureThreadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The children run side by side, so one watchdog bounds them all.
        cls.started = time.monotonic()
        cls.children = {name: subprocess.Popen([sys.executable, os.path.abspath(__file__)] + [str(a) for a in args],
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                        for name, args in CHILDREN.items()}

    @classmethod
    def tearDownClass(cls):
        for process in cls.children.values():
            if process.poll() is None:
                process.kill()
            process.communicate()

    def collect(self, name):
        process = self.children[name]
        try:
            out, err = process.communicate(timeout=max(1, WATCHDOG_SECONDS - (time.monotonic() - self.started)))
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
            self.fail('the %s child hung for %d s (a call never returned); stderr ends:\n%s'
                      % (name, WATCHDOG_SECONDS, err[-2000:]))
        self.assertEqual(0, process.returncode, 'the %s child failed; stderr ends:\n%s' % (name, err[-6000:]))
        return json.loads(out.splitlines()[-1]), err

    def test_threads_share_one_cell_texture(self):
        for name in ('two threads', 'eight threads'):
            with self.subTest(name):
                _, threads, rounds = CHILDREN[name]
                results, _ = self.collect(name)
                self.assertEqual([1] * 9, results.pop('live cells'))
                # Every Create builds its grid; an UpdateNow finds no image
                # only when a Create has just let the images go.
                self.assertLessEqual(set(results), {'Create 1', 'Update None', 'UpdateNow True', 'UpdateNow False'})
                self.assertEqual(threads * rounds, sum(results.values()))
                self.assertGreater(results['Create 1'], 0)
                self.assertGreater(results['UpdateNow True'], 0)

    def test_texture_recreated_while_it_is_drawn(self):
        rounds = CHILDREN['drawn'][2]
        results, _ = self.collect('drawn')
        # Every grid was built while the render thread drew frames.
        self.assertEqual({'Create 1'}, set(results))
        self.assertGreaterEqual(results['Create 1'], rounds)

    def test_renderer_deleted_while_another_thread_recreates_it(self):
        rounds = CHILDREN['deletion'][2]
        results, stderr = self.collect('deletion')
        self.assertEqual(rounds, results['deleted'])
        # Each round's thread ends on the deleted pointer's refusal.
        self.assertEqual(rounds, results['refused after deletion'])
        self.assertGreater(results['created'], 0)
        self.assertEqual(0, results.get('not created', 0))
        self.assertNotIn(DELETED_LINE, stderr)


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] in ('cells', 'draw', 'delete'):
        child(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    else:
        unittest.main()
