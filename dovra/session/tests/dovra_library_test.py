"""libDovra.so as the meeting shell sees it: its version, many sessions made
and released, and where it takes the engine and the key holder from."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

LIBRARY_DIR = os.environ["DOVRA_LIBRARY_DIR"]
DOVRA = os.path.join(LIBRARY_DIR, "libDovra.so")
DECOY_DIR = os.environ["DOVRA_DECOY_DIR"]
HOST = os.environ["DOVRA_HOST"]


def tasks():
    return len(os.listdir("/proc/self/task"))


def tasks_down_to(count, seconds=60.0):
    """The thread count once it is down to |count|, or the count after
    |seconds|: a joined thread stays listed a moment while the kernel
    finishes its exit."""
    deadline = time.monotonic() + seconds
    n = tasks()
    while n > count and time.monotonic() < deadline:
        time.sleep(0.01)
        n = tasks()
    return n


class DovraLibraryTest(unittest.TestCase):
    def test_version(self):
        dovra = ctypes.CDLL(DOVRA)
        major, minor = ctypes.c_int(-1), ctypes.c_int(-1)
        dovra.QueryDovraVersion(ctypes.byref(major), ctypes.byref(minor))
        self.assertEqual((50, 0), (major.value, minor.value))
        dovra.CreateIPCObject.restype = ctypes.c_void_p
        self.assertIsNone(dovra.CreateIPCObject())

    def test_sessions_come_and_go(self):
        dovra = ctypes.CDLL(DOVRA)
        dovra.CreateDovraNetworkObject.restype = ctypes.c_void_p
        baseline = tasks()
        for _ in range(200):
            session = ctypes.c_void_p(dovra.CreateDovraNetworkObject())
            self.assertTrue(session.value)
            # One session per process: the components report to static shims.
            self.assertIsNone(dovra.CreateDovraNetworkObject())
            dovra.ReleaseDovraNetworkObject(ctypes.byref(session))
            self.assertIsNone(session.value)
        self.assertEqual(baseline, tasks_down_to(baseline))
        dovra.ReleaseDovraNetworkObject(ctypes.byref(session))  # null: nothing happens
        dovra.ReleaseDovraNetworkObject(None)

    def run_in_child(self, code, marker):
        env = dict(os.environ, LD_LIBRARY_PATH=DECOY_DIR, DOVRA_DECOY_MARKER=marker)
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                              timeout=120)

    def test_decoy_engine_on_the_search_path_is_never_loaded(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "marker")
            code = (
                "import ctypes\n"
                f"d = ctypes.CDLL({DOVRA!r})\n"
                "d.CreateDovraNetworkObject.restype = ctypes.c_void_p\n"
                "s = ctypes.c_void_p(d.CreateDovraNetworkObject())\n"
                "print([l.split()[-1] for l in open('/proc/self/maps') if 'libVXRTC' in l or 'libSentor' in l])\n"
                "d.ReleaseDovraNetworkObject(ctypes.byref(s))\n")
            result = self.run_in_child(code, marker)
            self.assertEqual(0, result.returncode, result.stderr)
            self.assertFalse(os.path.exists(marker))
            self.assertIn(os.path.join(LIBRARY_DIR, "libVXRTC.so"), result.stdout)
            self.assertIn(os.path.join(LIBRARY_DIR, "libSentor.so"), result.stdout)

    def run_host(self, folder, marker):
        env = dict(os.environ, LD_LIBRARY_PATH=DECOY_DIR, DOVRA_DECOY_MARKER=marker)
        return subprocess.run([HOST, os.path.join(folder, "libDovra.so"), "preview"], env=env,
                              capture_output=True, text=True, timeout=120)

    def test_without_the_engine_every_engine_start_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(DOVRA, folder)
            shutil.copy(os.path.join(LIBRARY_DIR, "libSentor.so"), folder)
            marker = os.path.join(folder, "marker")
            result = self.run_host(folder, marker)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            self.assertIn("Error! libVXRTC.so load failed. : " + os.path.join(folder, "libVXRTC.so"),
                          result.stdout)
            self.assertIn("Error! VXRTC load failed. m_dll_path = " + os.path.join(folder, "libVXRTC.so"),
                          result.stdout)
            self.assertIn("InitPeerConnection failed.", result.stdout)
            self.assertNotIn("Error! libSentor.so", result.stdout)
            self.assertFalse(os.path.exists(marker))

    def test_without_the_key_holder_the_session_still_starts(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(DOVRA, folder)
            marker = os.path.join(folder, "marker")
            result = self.run_host(folder, marker)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            self.assertIn("Error! libSentor.so load failed. : " + os.path.join(folder, "libSentor.so"),
                          result.stdout)
            self.assertIn("delete Key handler.", result.stdout)


if __name__ == "__main__":
    unittest.main()
