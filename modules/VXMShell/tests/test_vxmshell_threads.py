"""Session events and frames from the doubles' threads while Python
initialises, reads frames and takes the shell down, again and again."""
import unittest

from vxm_app import App


class ThreadsTest(unittest.TestCase):
    def test_events_and_frames_while_python_cycles(self):
        app = App()
        try:
            run = app.run("""
                import time, _VXMShell as m, _vxmshell_probe as probe
                seen = []
                s = m.new_VXMShell()
                frames = 0
                # A loaded machine may not run the doubles' threads within a
                # cycle's 200 reads: cycles read on until both an event and a
                # frame have come (bounded by a far hang guard).
                deadline = time.monotonic() + 120
                for cycle in range(15):
                    m.VXMShell_DoInit(s, 0, lambda *a: seen.append(a[1]), "p")
                    reads = 0
                    while reads < 200 or ((not seen or not frames) and time.monotonic() < deadline):
                        reads += 1
                        if reads > 200:
                            time.sleep(0.001)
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


    def test_session_events_with_data_while_python_sends_commands(self):
        app = App()
        try:
            run = app.run("""
                import os, _VXMShell as m
                seen = {}
                dumps = []
                def event(*args):
                    seen[args[0]] = seen.get(args[0], 0) + 1
                    if args[0] == m.VXM_SaveAudioDataAndSend:
                        dumps.append(args[2])
                s = m.new_VXMShell()
                m.VXMShell_DoInit(s, 0, event, "p")
                written = 0
                rounds = 0
                # Bounded: the event threads fire every 200 us each.
                while rounds < 20000 and (written < 20 or seen.get(m.Dovra_UserMessageArrived, 0) < 20):
                    rounds += 1
                    m.VXMShell_SetVideoPinList(s, rounds, [1, 2, 3])
                    m.VXMShell_SendHandwriting(s, 3, 1, 2, 3, [(0.5, 0.5)] * 4)
                    m.VXMShell_BRRegister(s, [{"eventId": "E", "title": "T"}], 1)
                    m.VXMShell_Base64KeytoFingerprint(s, "QUJD", 4)
                    while dumps:
                        path = "dump%d.raw" % (written % 4)
                        m.VXMShell_DumpAudioData(s, dumps.pop(0), path)
                        if os.path.exists(path) and os.path.getsize(path) == 64:
                            written += 1
                            os.remove(path)
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
                print("participants", seen.get(m.Dovra_UpdateParticipant, 0) > 0,
                      "waiting", seen.get(m.VXM_UpdateWaitingRoomList, 0) > 0,
                      "chats", seen.get(m.Dovra_QueryChatAck3, 0) > 0,
                      "laser", seen.get(m.Dovra_UserMessageArrived, 0) >= 20, "written", written >= 20)
            """, env={"VX_DOUBLE_EVENT_THREADS": "4", "VX_DOUBLE_EVENT_DATA": "1"}, timeout=600)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("participants True waiting True chats True laser True written True", run.stdout)
        finally:
            app.close()


    def test_leave_and_unregister_while_eight_threads_notify(self):
        # Each entry that unregisters waits for notifications already running;
        # those wait for the interpreter lock, so the entry must let it go.
        app = App()
        try:
            run = app.run("""
                import time, _VXMShell as m
                seen = []
                s = m.new_VXMShell()
                late = 0
                for cycle in range(12):
                    m.VXMShell_DoInit(s, 0, lambda *a: seen.append(a[0]), "p")
                    start = len(seen)
                    deadline = time.monotonic() + 60
                    while len(seen) < start + 50 and time.monotonic() < deadline:
                        time.sleep(0.001)
                    if cycle % 3 == 0:
                        m.VXMShell_UnregCallback(s)
                    elif cycle % 3 == 1:
                        m.VXMShell_LeaveEvent(s)
                    else:
                        m.VXMShell_ReplaceEventCallback(s, lambda *a: seen.append(a[0]))
                        m.VXMShell_LeaveEvent(s)
                    after = len(seen)
                    time.sleep(0.02)
                    late += len(seen) - after
                    m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
                print("events", len(seen) >= 600, "late", late)
            """, env={"VX_DOUBLE_EVENT_THREADS": "8"}, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("events True late 0", run.stdout)
        finally:
            app.close()

    def test_forward_option_from_eight_threads_beside_eight_event_threads(self):
        # The result is made with the interpreter lock back: True and False
        # are shared objects whose counts every thread changes.
        app = App()
        try:
            run = app.run("""
                import threading, _VXMShell as m
                s = m.new_VXMShell()
                m.VXMShell_DoInit(s, 0, lambda *a: None, "p")
                results = []
                def send():
                    got = set()
                    for i in range(5000):
                        got.add(m.VXMShell_ForwardOption(s, [1, 2], 3, ["a", "b"], 1, 0))
                    results.append(got)
                threads = [threading.Thread(target=send) for n in range(8)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
                print("threads", len(results), "results", sorted(set().union(*results)))
            """, env={"VX_DOUBLE_EVENT_THREADS": "8", "VX_DOUBLE_TRACE": ""}, timeout=600)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("threads 8 results [True]", run.stdout)
        finally:
            app.close()

    def test_uninit_and_init_again_while_eight_threads_send_commands(self):
        # Uninit waits for the commands inside the shell; the others see a
        # live session or none, never one being released. The events'
        # callable sends a command too: it must not wait for an Uninit that
        # waits for its thread.
        app = App()
        try:
            run = app.run("""
                import threading, time, _VXMShell as m
                s = m.new_VXMShell()
                def event(*args):
                    m.VXMShell_SetGoogleHead(s, 1)
                stop = threading.Event()
                bad = []
                rounds = [0] * 8
                def send(n):
                    while not stop.is_set():
                        for result, allowed in (
                                (m.VXMShell_SetDisplayMode(s, 1), (True, False)),
                                (m.VXMShell_QueryChatMsgCount(s), (1, 0)),
                                (m.VXMShell_BRRename(s, "E", "T"), (True, False)),
                                (m.VXMShell_SetGoogleHead(s, 3), (True, False)),
                                (m.VXMShell_ForwardOption(s, [1], 2, ["v"], 1, 0), (True, False)),
                                (m.VXMShell_Base64KeytoFingerprint(s, "QUJD", 4)[0], (1, 0))):
                            if result not in allowed:
                                bad.append(result)
                        rounds[n] += 1
                threads = [threading.Thread(target=send, args=(n,)) for n in range(8)]
                m.VXMShell_DoInit(s, 0, event, "p")
                for thread in threads:
                    thread.start()
                deadline = time.monotonic() + 300
                def rounds_pass(count):
                    start = sum(rounds)
                    while sum(rounds) < start + count and time.monotonic() < deadline:
                        time.sleep(0.001)
                for cycle in range(40):
                    rounds_pass(20)
                    m.VXMShell_Uninit(s)
                    if cycle % 2:
                        rounds_pass(20)
                    m.VXMShell_DoInit(s, 0, event, "p")
                m.VXMShell_Uninit(s)
                stop.set()
                for thread in threads:
                    thread.join()
                after = [m.VXMShell_SetDisplayMode(s, 1), m.VXMShell_QueryChatMsgCount(s),
                         m.VXMShell_ForwardOption(s, [1], 2, ["v"], 1, 0),
                         m.VXMShell_Base64KeytoFingerprint(s, "QUJD", 4)]
                m.delete_VXMShell(s)
                print("in time", time.monotonic() < deadline, "bad", bad[:5], "after", after)
            """, env={"VX_DOUBLE_EVENT_THREADS": "2", "VX_DOUBLE_TRACE": ""}, timeout=600)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("in time True bad [] after [False, 0, False, [0, '']]", run.stdout)
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
