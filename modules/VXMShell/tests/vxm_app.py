"""Runs the shell in an application folder of its own: the module linked in
Modules/Python, the chosen libraries linked in Kernel/Dovra, the current
directory at the folder's root (where the version file is read)."""
import os
import subprocess
import sys
import tempfile
import textwrap

LIBRARIES = {"logger": "libLogger.so", "dovra": "libDovra.so", "device": "libvxrtc_client.so",
             "recmux": "librecmux.so", "recmux_mc": "librecmux_mc.so", "zorvik": "Zorvik.so"}


class App:
    def __init__(self, logger="VXM_LOGGER_DOUBLE", dovra="VXM_DOVRA_DOUBLE", device="VXM_DEVICE_DOUBLE",
                 version=None, recmux=None, recmux_mc=None, zorvik=None):
        self._dir = tempfile.TemporaryDirectory(prefix="vxmshell-")
        self.root = self._dir.name
        modules = os.path.join(self.root, "Modules", "Python")
        kernel = os.path.join(self.root, "Kernel", "Dovra")
        os.makedirs(modules)
        os.makedirs(kernel)
        os.symlink(os.environ["VXM_MODULE"], os.path.join(modules, "_VXMShell.so"))
        for key, source in (("logger", logger), ("dovra", dovra), ("device", device), ("recmux", recmux),
                            ("recmux_mc", recmux_mc), ("zorvik", zorvik)):
            if source:
                os.symlink(os.environ[source], os.path.join(kernel, LIBRARIES[key]))
        if version is not None:
            with open(os.path.join(kernel, "MACVERSION"), "w") as f:
                f.write(version)
        self.trace = os.path.join(self.root, "trace.txt")

    def close(self):
        self._dir.cleanup()

    def run(self, code, env=None, timeout=180):
        """Runs |code| in a fresh interpreter; returns the completed process."""
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [os.path.join(self.root, "Modules", "Python")] + os.environ.get("PYTHONPATH", "").split(os.pathsep)[1:])
        environment["VX_DOUBLE_TRACE"] = self.trace
        environment.update(env or {})
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=self.root, env=environment,
                              capture_output=True, text=True, timeout=timeout)

    def trace_lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return f.read().splitlines()
