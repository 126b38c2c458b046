"""MacSkyvane2 as a user meets it: a real window under Xvfb, driven with
xdotool, against an HTTPS test server with a CA of its own."""
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

SOURCE = os.environ["VX_SOURCE_DIR"]
PROGRAM = os.environ["SKYVANE_PROGRAM"]
OUTPUT = os.environ["SKYVANE_TEST_OUTPUT"]
sys.path.insert(0, os.path.join(SOURCE, "testing", "https_server"))
from https_server import HttpsServer, TestCA, form_parts  # noqa: E402

BUNDLE = "com.velmora.MacSkyvane2"
UPLOAD = "/prog/util/skyvane/sendlog.jsp"
REGISTRATION = ("https://x/y?Product=Foo&Version=2.0&VersionType=Pro&SR=7"
                "&BuildNumber=1234&Channel=beta&CustomerNO=42")
TOOLS = ["Xvfb", "xdotool", "import", "xmllint"]


def crash_report(pid):
    return ("Process:               MyApp [%s]\n"
            "Thread 0 Crashed:\n"
            "0   libsystem_kernel.dylib   0x00007fff2033a462 __pthread_kill + 10\n"
            "1   com.velmora.myapp        0x000000010a2b3c4d main + 55\n"
            "Thread 0 crashed with X86 Thread State (64-bit):\n"
            "Binary Images:\n"
            "       0x10a2b0000 -        0x10a2cffff +com.velmora.myapp (1.0) <x> /A\n"
            % pid)


class Display:
    """A private X server; its number comes from Xvfb itself."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=(write,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def run(self, *args, timeout=60):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(args, env=env, check=True, capture_output=True,
                              text=True, timeout=timeout).stdout

    def window(self, title):
        """Waits until a visible window has this title; its id."""
        return self.run("xdotool", "search", "--sync", "--onlyvisible",
                        "--name", "^%s$" % title).split()[0]

    def screenshot(self, name):
        os.makedirs(OUTPUT, exist_ok=True)
        path = os.path.join(OUTPUT, name)
        self.run("import", "-window", "root", path)
        print("screenshot:", path)
        return path

    def close(self):
        self.process.terminate()
        self.process.wait()


class SkyvaneCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [t for t in TOOLS if shutil.which(t) is None]
        if missing:
            raise RuntimeError("missing test tools: " + ", ".join(missing))
        cls.ca_dir = tempfile.TemporaryDirectory()
        cls.ca = TestCA(cls.ca_dir.name)
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        cls.ca_dir.cleanup()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.home = os.path.join(self.tmp.name, "home")
        self.reports = os.path.join(self.tmp.name, "reports")
        self.data = os.path.join(self.tmp.name, "data")
        os.makedirs(os.path.join(self.home, "logs"))
        os.makedirs(self.reports)
        self.folder = os.path.join(self.data, BUNDLE, "MyApp")
        self.machine_id = os.path.join(self.tmp.name, "machine-id")
        with open(self.machine_id, "w") as f:
            f.write("3d1219c7c4c5404aaa1f6d2a48adfda4\n")
        for name in ("app.log", "net.log"):
            with open(os.path.join(self.home, "logs", name), "w") as f:
                f.write("log lines of " + name + "\n")
        self.crash_name = "MyApp_2026-12-17-001500_host.crash"
        with open(os.path.join(self.reports, self.crash_name), "w") as f:
            f.write(crash_report(4242))
        self.other_name = "MyApp_2026-12-16-120000_host.crash"
        with open(os.path.join(self.reports, self.other_name), "w") as f:
            f.write(crash_report(17))
        self.start = int(time.time()) - 100
        self.ini = os.path.join(self.tmp.name, "crash.ini")
        self.write_ini()

    def write_ini(self, extra="", exec_name="MyApp"):
        with open(self.ini, "w") as f:
            f.write("[Crash]\nexec=%s\npid=4242\nstart=%d\nURL=%s\n"
                    "lang=ENU\nfunc=Meeting\nretry=0\n"
                    "log=~/logs/app.log,~/logs/net.log\n%s"
                    % (exec_name, self.start, REGISTRATION, extra))

    def server(self):
        server = HttpsServer(self.ca)
        server.route("/nuvix/getconfig.jsp", lambda r: (200, {}, b"{}"))
        server.route("/nuvix/sendlog.jsp", lambda r: (
            200, {"Content-Type": "application/json"}, b'{"Result": "SUCCESS"}'))
        server.route(UPLOAD, lambda r: (200, {}, b"thanks"))
        return server

    def launch(self, teld_port, upload_port, system_reports=None, extra_env=None):
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display.name,
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": os.path.join(self.tmp.name, "config"),
            "NO_AT_BRIDGE": "1",
            "SKYVANE_USER_REPORTS_DIR": self.reports,
            # A folder the user can list makes an administrator.
            "SKYVANE_SYSTEM_REPORTS_DIR": system_reports or os.path.join(
                self.tmp.name, "none"),
            "SKYVANE_SERVER_HOST": "127.0.0.1:%d" % upload_port,
            "SKYVANE_CA_FILE": self.ca.ca_pem,
            "TELD_SERVICE_HOST": "127.0.0.1:%d" % teld_port,
            "TELD_CA_FILE": self.ca.ca_pem,
            "TELD_MACHINE_ID_FILE": self.machine_id,
        })
        env.update(extra_env or {})
        for earlier in (getattr(self, "stdout", None), getattr(self, "stderr", None)):
            if earlier:
                earlier.close()
        self.stdout = open(os.path.join(self.tmp.name, "stdout"), "w+")
        self.stderr = open(os.path.join(self.tmp.name, "stderr"), "w+")
        process = subprocess.Popen([PROGRAM, "--ini", self.ini], env=env,
                                   stdout=self.stdout, stderr=self.stderr)
        self.addCleanup(self.stop, process)
        return process

    def stop(self, process):
        if process.poll() is None:
            process.kill()
            process.wait()
        self.stdout.close()
        self.stderr.close()

    def output(self):
        self.stdout.seek(0)
        self.stderr.seek(0)
        return self.stdout.read(), self.stderr.read()

    def xpath(self, expression, path):
        return subprocess.run(["xmllint", "--xpath", expression, path],
                              check=True, capture_output=True,
                              text=True).stdout.rstrip("\n")

    def token_of(self, xml):
        """The report's TOKENID; None while the file is missing or being
        written."""
        try:
            return self.xpath("string(//TOKENID/@Value)", xml) or None
        except subprocess.CalledProcessError:
            return None

    def press_send(self, comment, address=None, key="Return"):
        """Types the comment (and the address in the field after it), then
        the key: Return activates the default button, Send."""
        window = self.display.window("MacSkyvane2")
        self.display.run("xdotool", "windowfocus", "--sync", window)
        self.display.run("xdotool", "type", "--delay", "5", comment)
        if address is not None:
            self.display.run("xdotool", "key", "Tab")
            self.display.run("xdotool", "type", "--delay", "5", address)
        self.display.run("xdotool", "key", key)

    def close_window(self):
        window = self.display.window("MacSkyvane2")
        self.display.run("xdotool", "windowfocus", "--sync", window)
        self.display.run("xdotool", "key", "ctrl+w")

    def uploads(self, server):
        return [r for r in server.requests if r.path == UPLOAD]

    def close_message_box(self, screenshot):
        box = self.display.window("Report to Velmora")
        self.display.screenshot(screenshot)
        self.display.run("xdotool", "windowfocus", "--sync", box)
        self.display.run("xdotool", "key", "Escape")


class ReportRunTest(SkyvaneCase):
    def test_launch_collects_then_send_uploads_one_form_and_cleans_up(self):
        with self.server() as server:
            process = self.launch(server.port, server.port)
            self.display.window("MacSkyvane2")
            self.display.screenshot("skyvane_report_window.png")

            # The launch collection, before the window showed.
            self.assertEqual(sorted(os.listdir(self.folder)),
                             sorted(["CrashRpt.xml", self.crash_name,
                                     "app.log", "net.log"]))
            self.assertFalse(os.path.exists(
                os.path.join(self.reports, self.other_name)))
            xml = os.path.join(self.folder, "CrashRpt.xml")
            subprocess.run(["xmllint", "--noout", xml], check=True)
            self.assertEqual(self.xpath("count(/CRASHINFORMATION/*)", xml), "24")
            values = {key: self.xpath(
                "string(/CRASHINFORMATION/%s/@Value)" % key, xml) for key in (
                    "APPNAME", "PROCESSID", "MODNAME", "OFFSET", "FUNCNAME",
                    "ERRORTYPE", "EXCEPTIONCODE", "USERTYPE", "APPVER",
                    "PRODUCTNAME", "CLIENTTYPE", "WERVERSION", "TOKENID")}
            first_token = values.pop("TOKENID")
            self.assertEqual(values, {
                "APPNAME": "MyApp", "PROCESSID": "4242",
                "MODNAME": "com.velmora.myapp", "OFFSET": "0x3c4d",
                "FUNCNAME": "main + 55", "ERRORTYPE": "Mac",
                "EXCEPTIONCODE": "EXC_CRASH", "USERTYPE": "Standard",
                "APPVER": "1234", "PRODUCTNAME": "Foo", "CLIENTTYPE": "Mac",
                "WERVERSION": "2.0.1108"})
            mtbf = int(self.xpath("string(//MTBF/@Value)", xml))
            self.assertTrue(100 <= mtbf < 200, mtbf)

            # The usage-log session went out before the window showed.
            usage = [r for r in server.requests if r.path == "/nuvix/sendlog.jsp"]
            self.assertEqual(len(usage), 1, self.output())
            log = json.loads(form_parts(usage[0])[1]["content"])
            self.assertEqual([(e["name"], e["value"]) for e in log["event"]],
                             [("SKYVANE_SESSION_SUCCESS", "0"),
                              ("SKYVANE_APP_FUNCTION_NAME", "Meeting")])

            comment = 'Crashed while sharing & <b> "x"'
            self.press_send(comment)
            server.wait_for(lambda rs: any(r.path == UPLOAD for r in rs))
            self.close_message_box("skyvane_thank_you.png")
            self.assertEqual(process.wait(timeout=60), 0, self.output())

        out, err = self.output()
        self.assertIn("[MacSkyvane2] Start", err)
        self.assertIn("[MacSkyvane2] End", err)
        self.assertIn("6 bytes", out)
        self.assertFalse(os.path.exists(self.folder))
        self.assertFalse(os.path.exists(self.folder + ".zip"))

        uploads = [r for r in server.requests if r.path == UPLOAD]
        self.assertEqual(len(uploads), 1)
        self.assertEqual(uploads[0].method, "POST")
        parts = form_parts(uploads[0])
        self.assertEqual((parts[0]["name"], parts[0]["filename"], parts[0]["type"]),
                         ("FILE", self.folder + ".zip", "application/octet-stream"))
        fields = {p["name"]: p["content"].decode() for p in parts[1:]}
        self.assertTrue(all(p["filename"] is None for p in parts[1:]))
        self.assertEqual(fields["PROBDESC"], comment)
        self.assertEqual(fields["EMAIL_GDPR"], "")
        self.assertEqual(fields["MODNAME"], "com.velmora.myapp")
        self.assertNotEqual(fields["TOKENID"], first_token)
        self.assertEqual(fields["MTBF"], str(mtbf))

        archive = os.path.join(self.tmp.name, "sent.zip")
        with open(archive, "wb") as f:
            f.write(parts[0]["content"])
        listing = subprocess.run([sys.executable, "-m", "zipfile", "-l", archive],
                                 check=True, capture_output=True, text=True).stdout
        print(listing)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(sorted(z.namelist()), sorted(
                ["CrashRpt.xml", self.crash_name, "app.log", "net.log"]))
            sent_xml = z.read("CrashRpt.xml").decode()
        self.assertNotIn("PROBDESC", sent_xml)
        self.assertNotIn("EMAIL_GDPR", sent_xml)

    def test_server_down_shows_the_failure_and_keeps_the_report(self):
        with self.server() as server:
            down = HttpsServer(self.ca)
            down_port = down.port
            down.httpd.server_close()  # bound, then closed: refuses
            process = self.launch(server.port, down_port)
            self.press_send("no network")
            self.close_message_box("skyvane_not_sent.png")
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        out, err = self.output()
        self.assertIn("[ViewController][onSendFinished] the report was not sent; "
                      "it stays in " + self.folder, out)
        self.assertIn("[MacSkyvane2] End", err)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["CrashRpt.xml", self.crash_name,
                                 "app.log", "net.log"]))
        self.assertTrue(os.path.exists(self.folder + ".zip"))
        self.assertEqual([r for r in server.requests if r.path == UPLOAD], [])

    def test_error_status_counts_as_not_sent(self):
        with self.server() as server:
            server.route(UPLOAD, lambda r: (500, {}, b"x" * 1024))
            process = self.launch(server.port, server.port)
            self.press_send("refused")
            self.close_message_box("skyvane_refused.png")
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        out, _ = self.output()
        self.assertIn("1024 bytes\n[WerManager][upload] the server answered 500\n", out)
        self.assertIn("[ViewController][onSendFinished] the report was not sent", out)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "CrashRpt.xml")))
        self.assertEqual(len(self.uploads(server)), 1)


class WindowBehaviourTest(SkyvaneCase):
    def test_folder_link_collects_again_before_it_opens_the_folder(self):
        with self.server() as server:
            process = self.launch(server.port, server.port)
            window = self.display.window("MacSkyvane2")
            xml = os.path.join(self.folder, "CrashRpt.xml")
            first = self.xpath("string(//TOKENID/@Value)", xml)
            mtbf = self.xpath("string(//MTBF/@Value)", xml)
            os.unlink(os.path.join(self.home, "logs", "net.log"))
            # The link is the line under the header.
            self.display.run("xdotool", "mousemove", "--window", window,
                             "40", "51", "click", "1")
            deadline = time.monotonic() + 60
            while self.token_of(xml) in (None, first):
                self.assertLess(time.monotonic(), deadline, self.output())
                time.sleep(0.05)
            self.assertEqual(self.xpath("string(//MTBF/@Value)", xml), mtbf)
            # A fresh folder: the log that went away is no longer in it.
            self.assertEqual(sorted(os.listdir(self.folder)), sorted(
                ["CrashRpt.xml", self.crash_name, "app.log"]))
            self.close_window()
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        self.assertFalse(os.path.exists(self.folder))

    def test_missing_ini_offers_no_sending_and_leaves_nothing(self):
        self.ini = os.path.join(self.tmp.name, "missing.ini")
        with self.server() as server:
            process = self.launch(server.port, server.port)
            self.display.window("MacSkyvane2")
            self.display.screenshot("skyvane_no_ini.png")
            self.press_send("ignored")  # Send is disabled
            self.close_window()
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(self.data))
        out, err = self.output()
        self.assertIn("[MacSkyvane2] iniPath=" + self.ini, err)
        self.assertIn("[MacSkyvane2] End", err)

    def test_forced_send_on_close_leaves_the_typed_address_out(self):
        self.write_ini("forcesend=1\n")
        with self.server() as server:
            process = self.launch(server.port, server.port)
            self.press_send("closed it", "me@example.com", key="ctrl+w")
            # No message box: the program ends once the upload has ended.
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        fields = {p["name"]: p["content"].decode()
                  for p in form_parts(self.uploads(server)[0])[1:]}
        self.assertEqual((fields["PROBDESC"], fields["EMAIL_GDPR"]),
                         ("closed it", ""))
        self.assertFalse(os.path.exists(self.folder))

    def test_address_without_agreement_asks_and_sends_nothing(self):
        with self.server() as server:
            process = self.launch(server.port, server.port)
            self.press_send("a comment", "me@example.com")
            self.close_message_box("skyvane_accept_policy.png")
            self.close_window()
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        self.assertEqual(self.uploads(server), [])
        self.assertFalse(os.path.exists(self.folder))

    def test_address_from_the_ini_is_sent(self):
        self.write_ini("mail=user@example.com\n")
        with self.server() as server:
            process = self.launch(server.port, server.port)
            self.press_send("with address")
            server.wait_for(lambda rs: any(r.path == UPLOAD for r in rs))
            self.close_message_box("skyvane_sent_with_address.png")
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        fields = {p["name"]: p["content"].decode()
                  for p in form_parts(self.uploads(server)[0])[1:]}
        self.assertEqual((fields["PROBDESC"], fields["EMAIL_GDPR"]),
                         ("with address", "user@example.com"))

    def test_python_error_of_an_administrator_takes_its_facts_from_the_ini(self):
        with open(os.path.join(self.home, "logs", "py.log"), "w") as f:
            f.write("Traceback (most recent call last):\n")
        self.write_ini("pylog=~/logs/py.log\nmodname=meeting.py\n"
                       "funcname=join\nexceptioncode=KeyError\n")
        system = os.path.join(self.tmp.name, "system")
        os.makedirs(system)
        with self.server() as server:
            process = self.launch(server.port, server.port, system)
            self.display.window("MacSkyvane2")
            xml = os.path.join(self.folder, "CrashRpt.xml")
            values = {key: self.xpath("string(//%s/@Value)" % key, xml)
                      for key in ("ERRORTYPE", "EXCEPTIONCODE", "MODNAME",
                                  "OFFSET", "FUNCNAME", "MODVER", "USERTYPE")}
            self.assertEqual(values, {
                "ERRORTYPE": "Python", "EXCEPTIONCODE": "KeyError",
                "MODNAME": "meeting.py", "OFFSET": "", "FUNCNAME": "join",
                "MODVER": "(Unknown)", "USERTYPE": "Admin"})
            self.assertEqual(sorted(os.listdir(self.folder)), sorted(
                ["CrashRpt.xml", "py.log", "app.log", "net.log"]))
            self.close_window()
            self.assertEqual(process.wait(timeout=60), 0, self.output())
        out, _ = self.output()
        self.assertNotIn("[MacDumper]", out)
        # The system crash agent has no counterpart: both steps are lines.
        agent = [line for line in out.splitlines() if "[CrashReporter][crashAgent]" in line]
        self.assertEqual(len(agent), 2, out)
        self.assertIn("unload", agent[0])
        self.assertIn(" load", agent[1])
        # The crash files of the native search are left alone.
        self.assertTrue(os.path.exists(os.path.join(self.reports, self.other_name)))
        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(self.uploads(server), [])


# A bound far above the program's own peak (some tens of MiB; a few hundred
# under ASan) and far below what an answer read without end reaches in
# seconds.
PEAK_BOUND_KIB = 1024 * 1024


class PeakWatch:
    """Follows a process's VmHWM and kills it once past the bound."""

    def __init__(self, process):
        self.peak = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, args=(process,))
        self.thread.start()

    def _watch(self, process):
        while not self.done.is_set() and process.poll() is None:
            try:
                with open("/proc/%d/status" % process.pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.peak = max(self.peak, int(line.split()[1]))
            except OSError:
                pass
            if self.peak > PEAK_BOUND_KIB:
                process.kill()
            time.sleep(0.01)

    def stop(self):
        self.done.set()
        self.thread.join()
        print("program peak %d MiB" % (self.peak // 1024))
        return self.peak


def trickle():
    """An answer of four bytes a second for ever: never a stall."""
    while True:
        time.sleep(0.25)
        yield b"x"


class HostileInputTest(SkyvaneCase):
    def test_exec_that_is_no_plain_name_leaves_other_reports_alone(self):
        other = os.path.join(self.data, BUNDLE, "Other")
        for name in (".", "..", "", "a/b"):
            with self.subTest(exec=name):
                os.makedirs(other, exist_ok=True)
                with open(os.path.join(other, "CrashRpt.xml"), "w") as f:
                    f.write("<kept/>")
                with open(other + ".zip", "w") as f:
                    f.write("kept")
                self.write_ini(exec_name=name)
                with self.server() as server:
                    process = self.launch(server.port, server.port)
                    self.display.window("MacSkyvane2")
                    self.close_window()
                    self.assertEqual(process.wait(timeout=60), 0, self.output())
                out, _ = self.output()
                self.assertTrue(os.path.exists(other + ".zip"))
                self.assertEqual(os.listdir(other), ["CrashRpt.xml"])
                self.assertIn('[INIManager][load] exec "%s" is refused' % name, out)
                self.assertEqual(self.uploads(server), [])

    def test_upload_answers_without_end_keep_the_report(self):
        cases = [
            ("fast answer without end", lambda r: (200, {}, itertools.repeat(b"x" * 65536)),
             {}, "the answer is longer than 1048576 bytes; it is not read"),
            ("trickling answer without end", lambda r: (200, {}, trickle()),
             {"SKYVANE_UPLOAD_TIMEOUT": "3"}, "timed out"),
        ]
        for name, answer, env, line in cases:
            with self.subTest(name):
                shutil.rmtree(self.data, ignore_errors=True)
                with self.server() as server:
                    server.route(UPLOAD, answer)
                    process = self.launch(server.port, server.port, extra_env=env)
                    watch = PeakWatch(process)
                    try:
                        self.press_send("endless")
                        server.wait_for(lambda rs: any(r.path == UPLOAD for r in rs))
                        self.close_message_box("skyvane_endless_answer.png")
                        self.assertEqual(process.wait(timeout=60), 0, self.output())
                    finally:
                        peak = watch.stop()
                self.assertLess(peak, PEAK_BOUND_KIB)
                out, _ = self.output()
                self.assertIn(line, out)
                self.assertIn("[ViewController][onSendFinished] the report was not "
                              "sent; it stays in " + self.folder, out)
                self.assertTrue(os.path.exists(os.path.join(self.folder, "CrashRpt.xml")))
                self.assertTrue(os.path.exists(self.folder + ".zip"))


if __name__ == "__main__":
    unittest.main()
