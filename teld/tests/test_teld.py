"""The usage-log library driven through its exported interface by a small
driver program, against an HTTPS test server with a CA of its own."""
import calendar
import fcntl
import gzip
import hashlib
import itertools
import json
import os
import pwd
import re
import select
import shutil
import subprocess
import stat
import sys
import tempfile
import threading
import time
import unittest
import zlib
from email import policy
from email.parser import BytesParser

SOURCE = os.environ["VX_SOURCE_DIR"]
DRIVER = os.environ["TELD_DRIVER"]
sys.path.insert(0, os.path.join(SOURCE, "testing", "https_server"))
from https_server import HttpsServer, TestCA  # noqa: E402

VENDOR = "0C6A8B8E-4A55-4C1B-9E54-2D7A4A1C7F11"
MACHINE_ID = "3d1219c7c4c5404aaa1f6d2a48adfda4"
REGISTRATION = ("https://x/y?Product=Foo&Version=2.0&VersionType=Pro&SR=7"
                "&Channel=beta&CustomerNO=42&CDKEY=AB12-CD34")
EVENT_TIME = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}):(\d{3}) (Z|[+-]\d{2}:\d{2})$")
HEADER = ["exe_name", "dll_name", "Process_ID", "teld_ver", "uuid", "sci",
          "scf", "scc", "GLOBALEXPID", "PRODUCT", "VERSION", "VERSIONTYPE",
          "SR", "CHANNEL", "CUSTOMERNO", "VXREG"]
SUCCESS = (200, {"Content-Type": "application/json"}, b'{"Result": "SUCCESS"}')


def sha256_upper(text):
    """The identifier computed by the system's own sha256sum."""
    out = subprocess.run(["sha256sum"], input=text.encode(), check=True,
                         capture_output=True).stdout.decode()
    return out.split()[0].upper()


def multipart(request):
    """The parts of a multipart/form-data body, as the email parser sees them."""
    head = b"Content-Type: " + request.headers["Content-Type"].encode()
    message = BytesParser(policy=policy.HTTP).parsebytes(
        head + b"\r\n\r\n" + request.body)
    parts = []
    for part in message.iter_parts():
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "type": part.get("Content-Type"),
            "content": part.get_payload(decode=True),
        })
    return parts


class Driver:
    """The driver program, read line by line, so a test can act between its
    steps (the driver waits on a file that the test creates)."""

    def __init__(self, env, *args, prefix=()):
        self.lines = []
        self.seen = 0
        self.process = subprocess.Popen(
            [*prefix, DRIVER, *args], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)

    def until(self, *texts):
        """Reads until each text has been seen in a line since the last
        call."""
        missing = set(texts)
        for line in self.lines[self.seen:]:
            missing = {t for t in missing if t not in line}
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            missing = {t for t in missing if t not in line}
            if not missing:
                break
        self.seen = len(self.lines)
        if missing:
            raise AssertionError(f"driver ended before {missing!r}:\n" +
                                 self.output())

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def finish(self, timeout=60):
        rest, _ = self.process.communicate(timeout=timeout)
        self.lines.extend(rest.splitlines())
        if self.process.returncode != 0:
            raise AssertionError("driver failed:\n" + self.output())
        return self.output()

    def output(self):
        return "\n".join(self.lines)


def statuses(output, command):
    return [int(m.group(1)) for m in
            re.finditer(rf"^=> {command} (-?\d+) ", output, re.M)]


def elapsed_ms(output, command):
    return [float(m.group(1)) for m in
            re.finditer(rf"^=> {command} -?\d+ ([\d.]+) ms", output, re.M)]


class TeldCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca_dir = tempfile.TemporaryDirectory()
        cls.ca = TestCA(os.path.join(cls.ca_dir.name, "trusted"))
        cls.other_ca = TestCA(os.path.join(cls.ca_dir.name, "other"), "Other CA")

    @classmethod
    def tearDownClass(cls):
        cls.ca_dir.cleanup()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.home = os.path.join(self.tmp.name, "home")
        os.makedirs(self.home)
        self.machine_id = os.path.join(self.tmp.name, "machine-id")
        with open(self.machine_id, "w") as f:
            f.write(MACHINE_ID + "\n")
        self.cache = os.path.join(self.home, "Downloads", ".Velmora", ".ZQX",
                                  VENDOR, os.path.basename(DRIVER))
        self.go = os.path.join(self.tmp.name, "go")

    def env(self, port=1, ca=None, tz="UTC"):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.tmp.name, "config"),
            "TELD_MACHINE_ID_FILE": self.machine_id,
            "TELD_SERVICE_HOST": f"127.0.0.1:{port}",
            "TELD_CA_FILE": (ca or self.ca).ca_pem,
            "TZ": tz,
        })
        return env

    def server(self, config=None):
        server = HttpsServer(self.ca)
        server.route("/nuvix/getconfig.jsp",
                     config or (lambda r: (200, {}, b"{}")))
        server.route("/nuvix/sendlog.jsp", lambda r: SUCCESS)
        return server

    def write_settings(self, settings):
        os.makedirs(self.cache, exist_ok=True)
        with open(os.path.join(self.cache, "Teld.json"), "w") as f:
            json.dump(settings, f)

    def settings(self):
        with open(os.path.join(self.cache, "Teld.json")) as f:
            return json.load(f)

    def closed_logs(self):
        return sorted(n for n in os.listdir(self.cache)
                      if n.endswith(".json") and n != "Teld.json")

    def temp_logs(self):
        return sorted(os.listdir(os.path.join(self.cache, "Temp")))

    def driver(self, env, *args):
        driver = Driver(env, *args)
        self.addCleanup(driver.kill)
        return driver

    def run_driver(self, env, *args, prefix=()):
        return Driver(env, *args, prefix=prefix).finish()

    def make_closed_logs(self, env, count):
        """count valid closed logs, left by a run that does not flush (a
        1 KiB size limit closes a log after each event)."""
        self.write_settings({"init_Flsuh": 0, "size": 1})
        args = ["init", VENDOR, "GlobalExpID=0", "apreg", REGISTRATION]
        for i in range(count):
            args += ["log", f"E{i}", "v" * 1200]
        out = self.run_driver(env, *args, "uninit", "0")
        for name in self.closed_logs():
            with open(os.path.join(self.cache, name)) as f:
                if "event" not in json.load(f):
                    os.unlink(os.path.join(self.cache, name))
        self.assertEqual(len(self.closed_logs()), count, out)
        self.write_settings({"init_Flsuh": 0})


class LogFileTest(TeldCase):
    def test_session_writes_header_and_events_where_expected(self):
        self.write_settings({"init_Flsuh": 0})
        with self.server() as server:
            driver = self.driver(self.env(server.port, tz="Asia/Kolkata"),
                            "init", VENDOR, "GlobalExpID=0",
                            "apreg", REGISTRATION, "member", "m-7a", "gold",
                            "log", "SKYVANE_SESSION_SUCCESS", "0",
                            "log", "", "",
                            "wait-file", self.go, "uninit", "0")
            driver.until("waiting")
            current = self.temp_logs()
            self.assertEqual(len(current), 1)
            self.assertRegex(current[0], r"^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.json$")
            open(self.go, "w").close()
            out = driver.finish()
        self.assertEqual(statuses(out, "init") + statuses(out, "apreg") +
                         statuses(out, "member") + statuses(out, "log") +
                         statuses(out, "uninit"), [0] * 6)
        self.assertEqual(self.temp_logs(), [])
        self.assertEqual(self.closed_logs(), current)
        with open(os.path.join(self.cache, current[0]), encoding="utf-8") as f:
            log = json.load(f)
        for member in HEADER + ["event"]:
            self.assertIn(member, log)
        self.assertEqual(log["exe_name"], os.path.basename(DRIVER))
        self.assertEqual(log["dll_name"], "Teld.framework")
        self.assertEqual(log["Process_ID"], driver.process.pid)
        self.assertEqual(log["teld_ver"], "1.0.0.0205")
        self.assertEqual(log["uuid"], "S-1-" + sha256_upper(
            MACHINE_ID + pwd.getpwuid(os.geteuid()).pw_name))
        self.assertEqual(log["scc"], "")
        self.assertEqual(len(log["sci"]), 4)
        self.assertNotEqual(log["sci"], "M-7A")
        self.assertEqual(len(log["scf"]), 4)
        self.assertEqual(log["GLOBALEXPID"], "0")
        self.assertEqual([log[k] for k in ("PRODUCT", "VERSION", "VERSIONTYPE",
                                           "SR", "CHANNEL", "CUSTOMERNO")],
                         ["Foo", "2.0", "Pro", "7", "beta", "42"])
        self.assertEqual(len(log["VXREG"]), len("AB12-CD34"))
        self.assertNotIn("CDKEY", log)
        self.assertEqual([(e["name"], e["value"]) for e in log["event"]],
                         [("SKYVANE_SESSION_SUCCESS", "0"), ("", "")])
        for event in log["event"]:
            match = EVENT_TIME.match(event["time"])
            self.assertIsNotNone(match, event["time"])
            self.assertEqual(match.group(8), "+05:30")
        # Secrets stay out of the messages.
        self.assertNotIn("AB12-CD34", out)
        self.assertIn('"VXREG": "***"', out)
        self.assertIn("memberID is set as ***, ratePlan is set as " + log["scf"], out)
        # Nothing was flushed: the settings keep what they held.
        self.assertEqual(self.settings(), {"init_Flsuh": 0})

    def test_event_time_in_utc_ends_with_z(self):
        self.write_settings({"init_Flsuh": 0})
        before = time.time()
        self.run_driver(self.env(), "init", VENDOR, "", "log", "a", "b",
                        "uninit", "0")
        with open(os.path.join(self.cache, self.closed_logs()[0])) as f:
            stamp = json.load(f)["event"][0]["time"]
        match = EVENT_TIME.match(stamp)
        self.assertIsNotNone(match, stamp)
        self.assertEqual(match.group(8), "Z")
        logged = calendar.timegm(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S"))
        self.assertLess(abs(logged - before), 120)

    def test_size_limit_closes_logs(self):
        # Size 1 (KiB): each 1200-byte event closes its log.
        self.write_settings({"init_Flsuh": 0, "size": 1})
        out = self.run_driver(self.env(), "init", VENDOR, "",
                              "log", "a", "x" * 1200, "log", "b", "y" * 1200,
                              "uninit", "0")
        self.assertEqual(statuses(out, "log"), [0, 0])
        logs = self.closed_logs()
        # Two full logs and the header-only log the final release closed.
        self.assertEqual(len(logs), 3, out)
        names = []
        for name in logs:
            with open(os.path.join(self.cache, name)) as f:
                names.append([e["name"] for e in json.load(f).get("event", [])])
        self.assertEqual(sorted(names), [[], ["a"], ["b"]])


class DeviceIdentifierTest(TeldCase):
    def uuid(self, prefix=()):
        out = self.run_driver(self.env(), "uuid", prefix=prefix)
        self.assertEqual(statuses(out, "uuid"), [0])
        return re.search(r"^uuid=(.*)$", out, re.M).group(1)

    def test_identifier_follows_platform_id_and_user(self):
        me = pwd.getpwuid(os.geteuid()).pw_name
        mine = self.uuid()
        self.assertEqual(mine, "S-1-" + sha256_upper(MACHINE_ID + me))
        self.assertEqual(self.uuid(), mine)
        # The same machine seen by another user (a user namespace maps this
        # process to uid 65534).
        other_name = pwd.getpwuid(65534).pw_name
        self.assertNotEqual(other_name, me)
        theirs = self.uuid(prefix=("unshare", "--map-user=65534",
                                   "--map-group=65534"))
        self.assertEqual(theirs, "S-1-" + sha256_upper(MACHINE_ID + other_name))
        self.assertNotEqual(theirs, mine)

    def test_identifier_is_empty_without_platform_id(self):
        with open(self.machine_id, "w") as f:
            f.write("\n")
        self.assertEqual(self.uuid(), "")
        os.unlink(self.machine_id)
        self.assertEqual(self.uuid(), "")


class ConfigDownloadTest(TeldCase):
    ANSWER = {"First_Interval": 7, "Interval": 600, "Size_Limit": 10}

    def download(self, answer):
        self.write_settings({"init_Flsuh": 0, "size": 2})
        with self.server(config=answer) as server:
            out = self.run_driver(self.env(server.port), "init", VENDOR, "",
                                  "uninit", "0")
        return out, server.requests

    def test_plain_answer_updates_settings(self):
        body = json.dumps(self.ANSWER).encode()
        out, requests = self.download(lambda r: (200, {}, body))
        self.assertEqual(len(requests), 1)
        request = requests[0]
        self.assertEqual((request.method, request.path),
                         ("POST", "/nuvix/getconfig.jsp"))
        self.assertEqual(request.headers["Content-Type"],
                         "application/x-www-form-urlencoded")
        self.assertEqual(request.headers["Accept-Encoding"], "gzip, deflate")
        self.assertEqual(request.body, b"")
        self.assertIn("SendHttpPostRequsetString() Status Code = 200", out)
        self.assertIn("[Teld] getConfig() : First_Interval=7, Interval=600, "
                      "Size_Limit=4", out)
        self.assertEqual(self.settings(), {"init_Flsuh": 0, "init_interval": 7,
                                           "interval": 600, "size": 4})

    def test_gzip_answer_updates_settings(self):
        body = gzip.compress(json.dumps({"Interval": 90}).encode())
        out, _ = self.download(
            lambda r: (200, {"Content-Encoding": "gzip"}, body))
        self.assertEqual(self.settings(), {"init_Flsuh": 0, "interval": 90,
                                           "size": 2})

    def test_status_500_with_integers_is_applied(self):
        out, _ = self.download(lambda r: (500, {}, b'{"Size_Limit": -1}'))
        self.assertIn("Status Code = 500", out)
        self.assertEqual(self.settings(), {"init_Flsuh": 0, "size": -1})

    def test_refused_answers_change_nothing(self):
        for body in (b'{"Interval": 600, "Name": "x"}', b"[1, 2]", b"<html>",
                     b'{"Interval": 1.5}'):
            with self.subTest(body=body):
                out, _ = self.download(lambda r: (200, {}, body))
                self.assertIn("[Teld] getConfig() : get Config failed!", out)
                self.assertEqual(self.settings(), {"init_Flsuh": 0, "size": 2})

    def test_silent_server_times_out_after_five_seconds(self):
        release = threading.Event()
        self.addCleanup(release.set)

        def late(request):
            release.wait(30)
            return (200, {}, b'{"Interval": 600}')

        out, _ = self.download(late)
        waited = elapsed_ms(out, "init")[0] / 1000
        print(f"\nconfiguration download gave up after {waited:.3f} s")
        self.assertGreaterEqual(waited, 5.0)
        self.assertLess(waited, 15.0)
        self.assertRegex(out, r"Failure\n.*(timed out|[Tt]imeout)")
        self.assertIn("[Teld] getConfig() : get Config failed!", out)
        self.assertEqual(self.settings(), {"init_Flsuh": 0, "size": 2})


class UploadTest(TeldCase):
    def test_accepted_upload_is_a_two_part_form_and_deletes_the_log(self):
        self.make_closed_logs(self.env(), 1)
        path = os.path.join(self.cache, self.closed_logs()[0])
        with open(path, "rb") as f:
            content = f.read()
        with self.server() as server:
            out = self.run_driver(self.env(server.port), "init", VENDOR, "",
                                  "uninit", "1")
        uploads = [r for r in server.requests if r.path == "/nuvix/sendlog.jsp"]
        self.assertEqual(len(uploads), 1, out)
        self.assertTrue(uploads[0].headers["Content-Type"].startswith(
            "multipart/form-data; boundary="))
        parts = multipart(uploads[0])
        self.assertEqual([(p["name"], p["filename"], p["type"]) for p in parts],
                         [("format", None, None), ("FILE", path, "text/plain")])
        self.assertEqual(parts[0]["content"], b"json")
        self.assertEqual(parts[1]["content"], content)
        self.assertIn(f"[Teld] sendTeldLog successfully : {path}, has been "
                      "removed : true", out)
        self.assertEqual(self.closed_logs(), [])

    def test_refused_log_stays_for_the_next_cycle(self):
        self.make_closed_logs(self.env(), 1)
        name = self.closed_logs()[0]
        path = os.path.join(self.cache, name)
        with self.server() as server:
            server.route("/nuvix/sendlog.jsp", lambda r: (
                200, {}, b'{"Result": "success", "Message": "busy"}'))
            out = self.run_driver(self.env(server.port), "init", VENDOR, "",
                                  "uninit", "1")
            self.assertIn(f"[Teld] sendTeldLog failed: {path}, message : busy, "
                          "bas been removed : false", out)
            self.assertEqual(self.closed_logs(), [name])
            server.route("/nuvix/sendlog.jsp", lambda r: SUCCESS)
            self.run_driver(self.env(server.port), "init", VENDOR, "",
                            "uninit", "1")
        sent = [multipart(r)[1]["filename"] for r in server.requests
                if r.path == "/nuvix/sendlog.jsp"]
        self.assertEqual(sent, [path, path])
        self.assertEqual(self.closed_logs(), [])

    def test_refused_log_that_became_invalid_is_deleted(self):
        self.make_closed_logs(self.env(), 1)
        path = os.path.join(self.cache, self.closed_logs()[0])

        def truncate_then_refuse(request):
            with open(multipart(request)[1]["filename"], "w") as f:
                f.write('{"uuid": ')
            return (200, {}, b'{"Result": "FAIL", "Message": 3}')

        with self.server() as server:
            server.route("/nuvix/sendlog.jsp", truncate_then_refuse)
            out = self.run_driver(self.env(server.port), "init", VENDOR, "",
                                  "uninit", "1")
        self.assertIn(f"[Teld] sendTeldLog failed: {path}, message : 3, "
                      "bas been removed : true", out)
        self.assertEqual(self.closed_logs(), [])

    def test_log_swapped_after_its_check_is_neither_sent_nor_deleted(self):
        # The flush checks every log, writing a line for each, before it
        # reads any for sending. Its lines go to a pipe of one page, less
        # than they need: once the test stops reading, the driver waits
        # inside the listing, and the logs whose lines came before the last
        # one seen are checked and not yet sent. Those are swapped for links
        # and FIFOs.
        self.make_closed_logs(self.env(), 1)
        made = os.path.join(self.cache, self.closed_logs()[0])
        with open(made, "rb") as f:
            content = f.read()
        os.unlink(made)
        target = os.path.join(self.tmp.name, "elsewhere.json")
        with open(target, "wb") as f:
            f.write(content)
        names = ["log-%02d-%s.json" % (i, "x" * 200) for i in range(40)]
        for name in names:
            with open(os.path.join(self.cache, name), "wb") as f:
                f.write(content)
        found = re.compile(rb"\[Teld\] flush\(\) : Found (log-\S+)\n")
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.assertLessEqual(fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096), 4096)
        with self.server() as server:
            # The release waits for the last answer (a hang guard).
            process = subprocess.Popen([DRIVER, "init", VENDOR, "", "timeout", "60000",
                                        "uninit", "1"],
                                       env=self.env(server.port), stdout=write_end,
                                       stderr=write_end)
            os.close(write_end)
            self.addCleanup(lambda: process.poll() is None and process.kill())
            deadline = time.monotonic() + 60
            out = b""
            while len(found.findall(out)) < 6 and time.monotonic() < deadline:
                if select.select([read_end], [], [], 1)[0]:
                    out += os.read(read_end, 256)
            seen = [n.decode() for n in found.findall(out)]
            self.assertGreaterEqual(len(seen), 6, out)
            swapped = [os.path.join(self.cache, n) for n in seen[:-1]]
            for i, path in enumerate(swapped):
                os.unlink(path)
                if i % 2:
                    os.symlink(target, path)
                else:
                    os.mkfifo(path)
            while time.monotonic() < deadline + 60:
                if select.select([read_end], [], [], 1)[0]:
                    chunk = os.read(read_end, 65536)
                    if not chunk:
                        break
                    out += chunk
            self.assertEqual(process.wait(60), 0)
        out = out.decode(errors="replace")
        # Only the others went out, whole, and were deleted.
        sent = sorted((multipart(r)[1]["filename"], len(multipart(r)[1]["content"]))
                      for r in server.requests if r.path == "/nuvix/sendlog.jsp")
        others = sorted(os.path.join(self.cache, n) for n in names
                        if os.path.join(self.cache, n) not in swapped)
        self.assertEqual(sent, [(path, len(content)) for path in others])
        self.assertTrue(all(multipart(r)[1]["content"] == content for r in server.requests
                            if r.path == "/nuvix/sendlog.jsp"))
        self.assertEqual(sorted(self.closed_logs()), sorted(os.path.basename(p) for p in swapped))
        for path in swapped:
            self.assertIn(f"[Teld] sendTeldLog failed: {path} could not be read", out)
            mode = os.lstat(path).st_mode
            self.assertTrue(stat.S_ISLNK(mode) or stat.S_ISFIFO(mode), path)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), content)

    def test_timer_sends_and_a_zero_interval_is_bounded(self):
        self.write_settings({"init_Flsuh": 0})
        # The service asks for a period of 0 s; the library ticks once a
        # second instead of spinning.
        with self.server(config=lambda r: (200, {}, b'{"Interval": 0}')) as server:
            started = time.monotonic()
            driver = self.driver(self.env(server.port), "init", VENDOR, "",
                                 "apreg", REGISTRATION, "log", "tick", "1",
                                 "wait-file", self.go, "uninit", "0")
            driver.until("waiting")
            server.wait_for(lambda rs: any(r.path == "/nuvix/sendlog.jsp"
                                           for r in rs))
            driver.until("[Teld] sendTeldLog successfully")
            open(self.go, "w").close()
            out = driver.finish()
            elapsed = time.monotonic() - started
        ticks = out.count("[Teld] onUploadLogTimer() : enter")
        print(f"\n{ticks} timer ticks in {elapsed:.2f} s")
        self.assertGreaterEqual(ticks, 1)
        self.assertLessEqual(ticks, elapsed + 2)
        log = json.loads(multipart([r for r in server.requests
                                    if r.path == "/nuvix/sendlog.jsp"][0])[1]["content"])
        self.assertEqual([e["name"] for e in log["event"]], ["tick"])
        self.assertEqual(self.settings(), {"init_Flsuh": 0, "interval": 0})

    def test_first_use_process_flushes(self):
        # No settings file: a first use. The service sets the first-use
        # delay to 0, so its flush runs at once, before or after the event.
        with self.server(config=lambda r: (200, {}, b'{"First_Interval": 0}')) as server:
            driver = self.driver(self.env(server.port), "init", VENDOR, "",
                            "apreg", REGISTRATION, "log", "a", "b",
                            "wait-file", self.go, "uninit", "0")
            driver.until("waiting", "[Teld] Teld_Init() :  Flush by First Use!")
            open(self.go, "w").close()
            out = driver.finish()
        self.assertIn("[Teld] Teld_Init() :  bFirstUse is set to true", out)
        # Either that flush or the final release (which flushes in a first
        # use, bFlush or not) sends the one log with the event.
        uploads = [r for r in server.requests if r.path == "/nuvix/sendlog.jsp"]
        self.assertEqual(len(uploads), 1, out)
        log = json.loads(multipart(uploads[0])[1]["content"])
        self.assertEqual([e["name"] for e in log["event"]], ["a"])
        self.assertEqual(self.closed_logs(), [])

    def test_batches_never_overlap(self):
        self.make_closed_logs(self.env(), 2)
        held = threading.Event()
        self.addCleanup(held.set)

        def hold(request):
            held.wait(30)
            return SUCCESS

        go2 = self.go + "2"
        go3 = self.go + "3"
        with self.server() as server:
            server.route("/nuvix/sendlog.jsp", hold)
            # The final release waits for the last answer (a hang guard).
            driver = self.driver(self.env(server.port), "init", VENDOR, "",
                            "apreg", REGISTRATION, "timeout", "60000",
                            "upload",
                            "wait-file", self.go, "log", "late", "1", "upload",
                            "wait-file", go2, "upload-until", go3,
                            "uninit", "1")
            driver.until("waiting")
            server.wait_for(lambda rs: len(
                [r for r in rs if r.path == "/nuvix/sendlog.jsp"]) == 2)
            open(self.go, "w").close()
            driver.until("waiting")
            self.assertIn("[Teld] flush() : return since the previous uploadings "
                          "are still working", driver.output())
            first = [r for r in server.requests if r.path == "/nuvix/sendlog.jsp"]
            self.assertEqual(len(first), 2)
            held.set()
            server.wait_for(lambda rs: all(r.answered for r in rs))
            while driver.output().count("sendTeldLog successfully") < 2:
                driver.until("sendTeldLog successfully")
            self.assertEqual(len(self.closed_logs()), 1)
            # The batch ends when its last answer is counted, just after
            # that answer's line: an upload asked for in between finds it
            # still running, so the driver asks again until one starts the
            # next batch.
            open(go2, "w").close()
            server.wait_for(lambda rs: len(
                [r for r in rs if r.path == "/nuvix/sendlog.jsp"]) == 3,
                timeout=60)
            open(go3, "w").close()
            out = driver.finish()
        uploads = [r for r in server.requests if r.path == "/nuvix/sendlog.jsp"]
        self.assertEqual(len(uploads), 3, out)
        last_answer = max(r.answered for r in uploads[:2])
        print(f"\nsecond batch began {uploads[2].received - last_answer:.3f} s "
              "after the first batch's last answer")
        self.assertGreaterEqual(uploads[2].received, last_answer)
        self.assertEqual(self.closed_logs(), [])

    def test_final_release_waits_at_most_the_flush_time_out(self):
        self.make_closed_logs(self.env(), 1)
        held = threading.Event()
        self.addCleanup(held.set)
        with self.server() as server:
            server.route("/nuvix/sendlog.jsp",
                         lambda r: (held.wait(30), SUCCESS)[1])
            out = self.run_driver(self.env(server.port), "init", VENDOR, "",
                                  "timeout", "1500.0", "uninit", "1")
        self.assertIn("[Teld] Teld_Config() : TimeOut is set as 1.5", out)
        self.assertIn("[Teld] Teld_Uninit() : return by TimeOut 1.5 sec!", out)
        waited = elapsed_ms(out, "uninit")[0] / 1000
        print(f"\nfinal release returned after {waited:.3f} s")
        self.assertGreaterEqual(waited, 1.5)
        self.assertLess(waited, 5.0)
        # The upload never answered: the log waits for a later run.
        self.assertEqual(len(self.closed_logs()), 1)


# A bound far above the driver's own peak (a few MiB; more under ASan) and
# far below what an answer read without end reaches in seconds.
PEAK_BOUND_KIB = 256 * 1024


def peak_kib(pid):
    """VmHWM of a running process, 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def gzip_bomb(megabytes):
    """A gzip stream of that many MiB of zeros, about a thousandth of it on
    the wire, made without holding the inflated bytes."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(1 << 20)
    return b"".join(packer.compress(zeros) for _ in range(megabytes)) + packer.flush()


class HostileInputTest(TeldCase):
    def run_bounded(self, env, *args):
        """Runs the driver under the hang guard of finish() while its peak
        resident size is watched; it is killed once past PEAK_BOUND_KIB."""
        driver = self.driver(env, *args)
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.is_set() and driver.process.poll() is None:
                peak[0] = max(peak[0], peak_kib(driver.process.pid))
                if peak[0] > PEAK_BOUND_KIB:
                    driver.process.kill()
                time.sleep(0.01)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            out = driver.finish(timeout=60)
        finally:
            done.set()
            watcher.join()
            print(f"\ndriver peak {peak[0] // 1024} MiB")
        self.assertLess(peak[0], PEAK_BOUND_KIB, out)
        return out

    def test_fifo_in_the_cache_leaves_the_final_release_its_time_out(self):
        self.write_settings({"init_Flsuh": 0})
        fifo = os.path.join(self.cache, "stuck.json")
        os.mkfifo(fifo)
        with self.server() as server:
            out = self.run_bounded(self.env(server.port), "init", VENDOR, "",
                                   "apreg", REGISTRATION, "log", "a", "b",
                                   "uninit", "1")
        self.assertEqual(statuses(out, "uninit"), [0])
        self.assertIn("[Teld] flush() : Found stuck.json", out)
        self.assertTrue(os.path.exists(fifo))
        # The log of this session went out beside it.
        self.assertIn("[Teld] sendTeldLog successfully : ", out)

    def test_answers_past_their_cap_fail_and_change_nothing(self):
        bomb = gzip_bomb(1024)
        print(f"\ngzip answer: {len(bomb)} bytes on the wire, 1 GiB inflated")
        endless = lambda r: (200, {}, itertools.repeat(b"{" * 65536))
        cases = [
            ("settings answer inflating to 1 GiB", "/nuvix/getconfig.jsp",
             lambda r: (200, {"Content-Encoding": "gzip"}, bomb)),
            ("settings answer without end", "/nuvix/getconfig.jsp", endless),
            ("upload answer without end", "/nuvix/sendlog.jsp", endless),
            ("upload answer of 1 MiB", "/nuvix/sendlog.jsp",
             lambda r: (200, {"Content-Encoding": "gzip"}, bomb)),
        ]
        for name, path, answer in cases:
            with self.subTest(name):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.make_closed_logs(self.env(), 1)
                log = os.path.join(self.cache, self.closed_logs()[0])
                self.write_settings({"init_Flsuh": 0, "size": 2})
                with self.server() as server:
                    server.route(path, answer)
                    out = self.run_bounded(self.env(server.port), "init", VENDOR,
                                           "", "timeout", "60000", "uninit", "1")
                self.assertEqual(statuses(out, "uninit"), [0])
                refusal = "the answer is longer than 65536 bytes; it is not read"
                if path == "/nuvix/getconfig.jsp":
                    self.assertIn("Failure\n" + refusal, out)
                    self.assertIn("[Teld] getConfig() : get Config failed!", out)
                    self.assertEqual(self.settings(), {"init_Flsuh": 0, "size": 2})
                    self.assertIn(f"[Teld] sendTeldLog successfully : {log}", out)
                else:
                    self.assertIn(f"[Teld] sendTeldLog failed: {log}, error : "
                                  + refusal, out)
                    self.assertEqual(self.closed_logs(), [os.path.basename(log)])


class RefusalTest(TeldCase):
    def test_unknown_certificate_authority_is_refused(self):
        self.make_closed_logs(self.env(), 1)
        path = os.path.join(self.cache, self.closed_logs()[0])
        with self.server() as server:
            out = self.run_driver(self.env(server.port, ca=self.other_ca),
                                  "init", VENDOR, "", "uninit", "1")
        self.assertEqual(server.requests, [])
        self.assertRegex(out, r"Failure\n.*(certificate|SSL)")
        self.assertRegex(out, re.escape(f"[Teld] sendTeldLog failed: {path}, error : ")
                         + r".*(certificate|SSL)")
        self.assertEqual(self.closed_logs(), [os.path.basename(path)])

    def test_no_request_leaves_without_a_route(self):
        self.make_closed_logs(self.env(), 1)
        # The server and the driver share a network namespace that has only
        # its loopback: the server is reachable, yet there is no route out.
        script = os.path.join(self.tmp.name, "netns_case.py")
        with open(script, "w") as f:
            f.write(NETNS_CASE)
        result = subprocess.run(
            ["unshare", "-rn", sys.executable, script, DRIVER, VENDOR,
             self.ca.ca_pem, self.ca.pem, self.ca.key],
            env=self.env(), capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)
        report = json.loads(result.stdout.splitlines()[-1])
        self.assertTrue(report["server_reachable"])
        self.assertEqual(report["requests"], 0)
        out = report["output"]
        self.assertIn("[Teld] Teld_Init() :  getConfig() is skipped since network "
                      "is not connected.", out)
        self.assertIn("[Teld] flush() : return since network is not connected.", out)
        self.assertEqual(len(self.closed_logs()), 2)


NETNS_CASE = r'''
import json, os, socket, ssl, subprocess, sys
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "testing", "https_server"))
from https_server import HttpsServer
driver, vendor, ca_pem, pem, key = sys.argv[1:6]
subprocess.run(["/usr/sbin/ip", "link", "set", "lo", "up"], check=True)  # /usr/sbin: not on an ordinary PATH
class CA: pass
ca = CA(); ca.pem = pem; ca.key = key
with HttpsServer(ca) as server:
    server.route("/nuvix/getconfig.jsp", lambda r: (200, {}, b"{}"))
    # The server answers here: loopback works inside the namespace.
    context = ssl.create_default_context(cafile=ca_pem)
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            tls.sendall(b"POST /nuvix/getconfig.jsp HTTP/1.1\r\nHost: x\r\n"
                        b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            reachable = tls.recv(64).startswith(b"HTTP/1.1 200")
    server.wait_for(lambda rs: len(rs) == 1)
    env = dict(os.environ, TELD_SERVICE_HOST=f"127.0.0.1:{server.port}")
    out = subprocess.run([driver, "init", vendor, "", "log", "a", "b",
                          "upload", "uninit", "1"], env=env,
                         capture_output=True, text=True, timeout=60).stdout
    print(json.dumps({"server_reachable": reachable,
                      "requests": len(server.requests) - 1, "output": out}))
'''


if __name__ == "__main__":
    unittest.main()
