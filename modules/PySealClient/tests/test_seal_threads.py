"""The library calls every face of the callback factory from a thread of
its own while Python waits in a stream operation with the lock released."""
import base64
import gc
import threading
import unittest

import _PySealClient as m
from seal_testing import SealClient, captured_stderr, ready_client, standin

ANSWERS = {
    "Register": "ok",
    "QueryDeviceInfoList": [("d1", base64.b64encode(b"\x01" * 32).decode())],
    "UpdateSessionInfo": 3.0,
    "QuerySessionInfo": ("AQID", 4.0),
    "GetKey": b"k",
    "GetSessionKey": b"s",
    "GetGroupChatInfo": b"g",
}
OPERATIONS = ["Register", "QueryDeviceInfoList", "UpdateSessionInfo", "QuerySessionInfo", "SetKey", "GetKey",
              "SetSessionKey", "GetSessionKey", "RemoveSessionKey", "SetGroupChatInfo", "GetGroupChatInfo",
              "RemoveGroupChatInfo"]


class ForeignThread(unittest.TestCase):
    def test_every_face_from_library_thread_during_stream(self):
        seen = []

        def app(op, *args):
            seen.append((op, threading.get_ident()))
            return ANSWERS.get(op)

        standin.reset()
        client = ready_client(app)
        standin.thread_callbacks()
        data = bytes(range(256)) * 40
        # Other Python threads of the application keep running beside it
        # (objects of their own, not initialised: the stand-in serves the
        # newest client's factory).
        workers = [threading.Thread(target=lambda: [m.PySealClient_EncryptStream(SealClient(), data, 10)
                                                    for _ in range(20)]) for _ in range(2)]
        for w in workers:
            w.start()
        for _ in range(3):
            first, second, out = m.PySealClient_EncryptStream(client, data, len(data))
            self.assertEqual(m.PySealClient_DecryptStream(client, out, len(data), first, second), data)
        for w in workers:
            w.join()
        self.assertEqual([op for op, _ in seen], OPERATIONS * 3)
        self.assertNotIn(threading.get_ident(), {t for _, t in seen})
        results = [c for c in standin.calls() if c.startswith("thread ")]
        self.assertEqual(results, ["thread %s 0" % op for op in OPERATIONS] * 3)
        standin.thread_callbacks(False)
        del client
        gc.collect()
        self.assertEqual(standin.live(), 0)

    def test_every_face_during_init_on_the_calling_thread(self):
        seen = []

        def app(op, *args):
            seen.append((op, threading.get_ident()))
            return ANSWERS.get(op)

        standin.reset()
        standin.init_callbacks()
        # DoInit keeps the interpreter lock; the factory takes it again.
        client = ready_client(app)
        self.assertEqual(seen, [(op, threading.get_ident()) for op in OPERATIONS])
        self.assertEqual([c for c in standin.calls() if c.startswith("thread ")],
                         ["thread %s 0" % op for op in OPERATIONS])
        standin.reset()
        del client
        gc.collect()
        self.assertEqual(standin.live(), 0)


class ReplacedDuringAStreamCall(unittest.TestCase):
    def test_uninit_and_doinit_are_refused_while_a_stream_call_runs(self):
        data = bytes(range(256)) * 40
        for entry in ("UnInit", "DoInit"):
            with self.subTest(entry):
                inside = threading.Event()
                answered = threading.Event()

                def app(op, *args):
                    # The first callback holds the stream call open until
                    # the main thread's call has returned.
                    if not inside.is_set():
                        inside.set()
                        answered.wait(30)
                    return ANSWERS.get(op)

                standin.reset()
                client = ready_client(app)
                standin.thread_callbacks()
                results = []
                worker = threading.Thread(
                    target=lambda: results.append(m.PySealClient_EncryptStream(client, data, len(data))))
                worker.start()
                self.assertTrue(inside.wait(30))
                lines = []
                with captured_stderr(lines):
                    if entry == "UnInit":
                        m.PySealClient_UnInit(client)
                    else:
                        m.PySealClient_DoInit(client, b"cfg", app)
                answered.set()
                worker.join()
                standin.thread_callbacks(False)
                self.assertIn("[PYSEAL][ERROR] %s: refused while another call uses the client" % entry,
                              "\n".join(lines))
                # The stream call finished on the client it started with,
                # which still serves.
                first, second, out = results[0]
                self.assertEqual(m.PySealClient_DecryptStream(client, out, len(data), first, second), data)
                # Once no call runs, UnInit goes through.
                m.PySealClient_UnInit(client)
                self.assertIsNone(m.PySealClient_EncryptStream(client, data, len(data)))
                del client
                gc.collect()
                self.assertEqual(standin.live(), 0)


if __name__ == "__main__":
    unittest.main()
