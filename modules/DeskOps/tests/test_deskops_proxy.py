"""System proxy settings: the desktop's settings written with gsettings, and the environment when the schema is
missing. Each case runs the module in a child process so it reads the settings afresh."""
import os
import subprocess
import sys
import tempfile
import unittest

CHILD = "import _DeskOps, sys; sys.stdout.write(repr(_DeskOps.GetSystemProxy()))"


class ProxyTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        # A settings file of our own, so nothing reaches the user's settings or needs a bus.
        self.env.update(GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def gsettings(self, *args):
        subprocess.run(["gsettings", "set", *args], env=self.env, check=True, timeout=60)

    def lookup(self, **extra):
        child = subprocess.run([sys.executable, "-c", CHILD], env=dict(self.env, **extra), capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(child.returncode, 0, child.stderr)
        return eval(child.stdout), child.stderr  # noqa: S307: our own child's repr of a dict of str

    def test_manual_proxies(self):
        self.gsettings("org.gnome.system.proxy", "mode", "manual")
        self.gsettings("org.gnome.system.proxy.http", "host", "h")
        self.gsettings("org.gnome.system.proxy.http", "port", "3128")
        self.gsettings("org.gnome.system.proxy.https", "host", "h")
        self.gsettings("org.gnome.system.proxy.https", "port", "3129")
        result, log = self.lookup()
        self.assertEqual(result, {"Proxies": "http=h:3128;https=h:3129;"})
        self.assertIn("System proxy http is enabled", log)
        self.assertIn("http proxy -> h\n", log)
        self.assertIn("https proxy -> https=h:3129\n", log)

    def test_manual_http_without_port(self):
        self.gsettings("org.gnome.system.proxy", "mode", "manual")
        self.gsettings("org.gnome.system.proxy.http", "host", "h")
        self.gsettings("org.gnome.system.proxy.http", "port", "0")
        result, log = self.lookup()
        self.assertEqual(result, {})
        self.assertIn("System proxy http is enabled", log)

    def test_auto_configuration(self):
        self.gsettings("org.gnome.system.proxy", "mode", "auto")
        result, log = self.lookup()
        self.assertEqual(result, {})
        self.assertIn("System proxy auto config is enabled", log)
        self.gsettings("org.gnome.system.proxy", "autoconfig-url", "http://wpad.example/proxy.pac")
        result, log = self.lookup()
        self.assertEqual(result, {"AutoConfigURL": "http://wpad.example/proxy.pac"})
        self.assertIn("auto config proxy url -> http://wpad.example/proxy.pac", log)

    def test_no_proxy(self):
        self.gsettings("org.gnome.system.proxy", "mode", "none")
        self.gsettings("org.gnome.system.proxy.http", "host", "h")
        self.gsettings("org.gnome.system.proxy.http", "port", "3128")
        result, _ = self.lookup(http_proxy="http://e:1/")
        self.assertEqual(result, {})

    def test_environment_without_schema(self):
        no_schema = {"XDG_DATA_DIRS": self.folder.name, "GSETTINGS_SCHEMA_DIR": self.folder.name}
        cases = [
            ({}, {}),
            ({"http_proxy": "http://user:pw@e:8080/", "https_proxy": "e2:8443"},
             {"Proxies": "http=e:8080;https=e2:8443;"}),
            ({"https_proxy": "http://[::1]:3129"}, {"Proxies": "https=[::1]:3129;"}),
            ({"http_proxy": "http://e/"}, {}),
            # A SOCKS proxy is no HTTP proxy; ports are numbers.
            ({"http_proxy": "socks5://s:1080", "https_proxy": "socks5h://s:1080"}, {}),
            ({"http_proxy": "SOCKS://s:1080", "https_proxy": "HTTPS://e:0443"}, {"Proxies": "https=e:443;"}),
            ({"http_proxy": "http://p:08080/"}, {"Proxies": "http=p:8080;"}),
            ({"http_proxy": "p:70000", "https_proxy": "p:0"}, {}),
        ]
        for variables, expected in cases:
            with self.subTest(variables=variables):
                result, _ = self.lookup(**no_schema, **variables)
                self.assertEqual(result, expected)


if __name__ == "__main__":
    unittest.main()
