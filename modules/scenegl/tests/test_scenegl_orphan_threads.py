"""A renderer deleted while other Python threads are inside calls on its
render targets: every call either finishes against the live renderer or
gives its neutral result with the one orphan line, and the deletion waits
for the calls already inside. A renderer closed while threads send it
requests: none waits for a render thread that has quit. Each stress row runs
in a child process under a watchdog, so a hang fails the row instead of the
whole run."""
import collections
import json
import os
import subprocess
import sys
import threading
import unittest

ORPHAN_LINE = ': the renderer of this resource is gone; nothing done'
THREADS = 8
# Rounds of calls all threads make together before the deletion starts, and
# each thread makes once it has seen the deletion finish.
CALLS_BEFORE = 40
CALLS_AFTER = 3
WATCHDOG_SECONDS = 240


def target_calls(s):
    """(entry, call, its neutral result); a live renderer never gives the
    neutral result of an entry marked exact."""
    return [
        ('CRenderTexture_GetData', s.CRenderTexture_GetData, None, False),
        ('CTexture_GetSize', s.CTexture_GetSize, None, True),
        ('CRenderTexture_Create', lambda t: s.CRenderTexture_Create(t, 16, 16), False, True),
    ]


def request_calls(s):
    """The renderer's own requests, in the form of target_calls."""
    return [
        ('CRender_IsRunning', s.CRender_IsRunning, False, False),
        ('CRender_Refresh', s.CRender_Refresh, None, False),
    ]


def one_round(s, w, results, row):
    """One renderer, ended while the threads call: deleted under calls on one
    target per thread, or closed under its own requests. Counts each entry's
    neutral results into |results|."""
    window = w.new_ProbeWindow(None, 64, 48)
    r = s.new_CRender()
    if not s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None):
        raise RuntimeError(w.ProbeWindow_Error(window))
    if row == 'targets':
        targets = [s.new_CRenderTexture(r) for _ in range(THREADS)]
        for target in targets:
            assert s.CRenderTexture_Create(target, 16, 16)
        calls, end = target_calls(s), s.delete_CRender
    else:
        targets = [r] * THREADS
        calls, end = request_calls(s), s.CRender_Close
    deleted = threading.Event()
    lock = threading.Condition()
    rounds = [0]

    def caller(target):
        after = 0
        while after < CALLS_AFTER:
            gone = deleted.is_set()
            for name, call, neutral, _ in calls:
                result = call(target)
                with lock:
                    results['calls ' + name] += 1
                    if result == neutral:
                        results['neutral ' + name] += 1
                    if gone and result != neutral:
                        results['live after deletion ' + name] += 1
            with lock:
                rounds[0] += 1
                lock.notify_all()
            after += gone

    threads = [threading.Thread(target=caller, args=(t,)) for t in targets]
    for thread in threads:
        thread.start()
    with lock:
        lock.wait_for(lambda: rounds[0] >= CALLS_BEFORE * THREADS)
    end(r)
    deleted.set()
    for thread in threads:
        thread.join()
    if row == 'targets':
        for target in targets:
            s.delete_CRenderTexture(target)
    else:
        s.delete_CRender(r)
    w.delete_ProbeWindow(window)


def child(row, rounds):
    import _scenegl as s
    import _scenegl_window as w
    results = collections.Counter()
    for _ in range(rounds):
        one_round(s, w, results, row)
    sys.stdout.write(json.dumps(results) + '\n')


class DeletedDuringCallsTest(unittest.TestCase):
    def run_child(self, row, rounds):
        try:
            done = subprocess.run([sys.executable, os.path.abspath(__file__), row, str(rounds)],
                                  capture_output=True, text=True, timeout=WATCHDOG_SECONDS)
        except subprocess.TimeoutExpired as hung:
            err = hung.stderr.decode(errors='replace') if isinstance(hung.stderr, bytes) else (hung.stderr or '')
            self.fail('the child hung for %d s (a call or the deletion never returned); stderr ends:\n%s'
                      % (WATCHDOG_SECONDS, err[-2000:]))
        self.assertEqual(0, done.returncode, 'child failed; stderr ends:\n' + done.stderr[-6000:])
        results = json.loads(done.stdout.splitlines()[-1])
        lines = collections.Counter(line.split(ORPHAN_LINE)[0] for line in done.stderr.splitlines()
                                    if ORPHAN_LINE in line)
        return results, lines

    def test_eight_threads_call_targets_while_the_renderer_is_deleted(self):
        import _scenegl as s
        results, lines = self.run_child('targets', 20)
        for name, _, _, exact in target_calls(s):
            with self.subTest(entry=name):
                self.assertGreater(results['calls ' + name], 0)
                self.assertEqual(0, results.get('live after deletion ' + name, 0))
                # Each neutral result of an orphan came with its one line.
                self.assertGreater(lines[name], 0)
                if exact:
                    self.assertEqual(results['neutral ' + name], lines[name])
                else:
                    self.assertLessEqual(lines[name], results['neutral ' + name])
        self.assertEqual(set(name for name, _, _, _ in target_calls(s)), set(lines))

    def test_eight_threads_send_requests_while_the_renderer_is_closed(self):
        import _scenegl as s
        results, lines = self.run_child('requests', 20)
        for name, _, _, _ in request_calls(s):
            with self.subTest(entry=name):
                self.assertGreater(results['calls ' + name], 0)
        # No render thread is running once Close returned.
        self.assertEqual(0, results.get('live after deletion CRender_IsRunning', 0))
        self.assertEqual({}, lines)


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] in ('targets', 'requests'):
        child(sys.argv[1], int(sys.argv[2]))
    else:
        unittest.main()
