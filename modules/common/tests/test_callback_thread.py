"""A native thread calls a held callable while Python waits with the
interpreter lock released."""
import threading
import unittest

import _vxprobe_a as a

CALLS = 10000


class NativeThreadCallbackTest(unittest.TestCase):
    def setUp(self):
        self.pump = a.new_CallbackPump()

    def tearDown(self):
        a.delete_CallbackPump(self.pump)

    def test_every_call_arrives_without_deadlock(self):
        seen = []
        threads = set()

        def on_call(i):
            seen.append(i)
            threads.add(threading.get_ident())

        a.CallbackPump_Hold(self.pump, on_call)
        # Returns only if the waiting thread released the lock.
        done = a.CallbackPump_RunOnThread(self.pump, CALLS)
        self.assertEqual(done, CALLS)
        self.assertEqual(seen, list(range(CALLS)))
        self.assertNotIn(threading.get_ident(), threads)

    def test_lock_guards(self):
        self.assertTrue(a.CallbackPump_HoldsLock(self.pump))
        self.assertTrue(a.CallbackPump_GuardsOnForeignThread(self.pump))

    def test_python_threads_run_while_native_work_waits(self):
        ticks = []
        stop = threading.Event()

        def ticker():
            while not stop.is_set():
                ticks.append(1)
                stop.wait(0.001)

        t = threading.Thread(target=ticker)
        t.start()
        a.CallbackPump_Hold(self.pump, lambda i: None)
        self.assertEqual(a.CallbackPump_RunOnThread(self.pump, 2000), 2000)
        stop.set()
        t.join()
        self.assertTrue(ticks)


if __name__ == "__main__":
    unittest.main()
