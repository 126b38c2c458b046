"""GetProxyForUrl: the module's evaluator against python3-pacparser, a second engine for the same scripts, and the
module's reading of the first answer entry."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import _DeskOps
from oracles import pac_answers

EVALUATOR = os.path.join(os.path.dirname(_DeskOps.__file__), "vx_pac_eval")


def answering(body):
    return "function FindProxyForURL(url, host) { %s }" % body


def our_answer(script, url, host, memory=64 << 20):
    run = subprocess.run([EVALUATOR, url, host, str(memory), "60"], input=script.encode(), capture_output=True,
                         timeout=120)
    return run.returncode, run.stdout.decode()


class PacTableTest(unittest.TestCase):
    CASES = [
        # (script body, url, host, the module's "Proxies")
        ('return "DIRECT";', "http://a.example/", "a.example", ""),
        ('return "PROXY p:8080; PROXY q:1";', "http://a.example/", "a.example", "http=p:8080;"),
        ('return "SOCKS s:1080";', "http://a.example/", "a.example", ""),
        ('return "HTTPS s:443; DIRECT";', "https://a.example/", "a.example", "https=s:443;"),
        ('return "PROXY p";', "http://a.example/", "a.example", ""),
        ('return "PROXY p:08080";', "http://a.example/", "a.example", "http=p:8080;"),
        ('return "HTTPS p:00443; DIRECT";', "https://a.example/", "a.example", "https=p:443;"),
        ('return "PROXY p:0";', "http://a.example/", "a.example", ""),
        ('return " ; proxy [::1]:3128";', "http://a.example/", "a.example", "http=[::1]:3128;"),
        ('return isInNet(host, "10.0.0.0", "255.0.0.0") ? "PROXY ten:1" : "DIRECT";',
         "http://10.20.30.40/x", "10.20.30.40", "http=ten:1;"),
        ('return isInNet(host, "10.0.0.0", "255.0.0.0") ? "PROXY ten:1" : "DIRECT";',
         "http://11.0.0.1/x", "11.0.0.1", ""),
        ('return shExpMatch(url, "*.corp.example/*") ? "PROXY c:3128" : "DIRECT";',
         "http://www.corp.example/page", "www.corp.example", "http=c:3128;"),
        ('return dnsDomainIs(host, ".corp.example") ? "PROXY d:1" : "DIRECT";',
         "http://www.corp.example:81/", "www.corp.example", "http=d:1;"),
        ('return isPlainHostName(host) ? "DIRECT" : "PROXY x:2";', "http://intranet/", "intranet", ""),
    ]

    def test_answers_agree_and_read(self):
        theirs = pac_answers([(answering(body), url, host) for body, url, host, _ in self.CASES])
        for (body, url, host, proxies), their_answer in zip(self.CASES, theirs):
            script = answering(body)
            with self.subTest(body=body, url=url):
                code, ours = our_answer(script, url, host)
                self.assertEqual(code, 0, ours)
                self.assertEqual(ours, their_answer)
                self.assertEqual(_DeskOps.GetProxyForUrl("", url, script.encode()), {"Proxies": proxies})

    def test_standard_functions_agree(self):
        expressions = [
            'isPlainHostName("www")', 'isPlainHostName("www.a.com")',
            'dnsDomainIs("www.a.com", ".a.com")', 'dnsDomainIs("www", ".a.com")', 'dnsDomainIs("a.com", ".a.com")',
            'localHostOrDomainIs("www", "www.a.com")', 'localHostOrDomainIs("www.a.com", "www.a.com")',
            'localHostOrDomainIs("www.b.com", "www.a.com")', 'localHostOrDomainIs("home", "www.a.com")',
            'isInNet("10.1.2.3", "10.0.0.0", "255.0.0.0")', 'isInNet("11.1.2.3", "10.0.0.0", "255.0.0.0")',
            'isInNet("192.168.1.200", "192.168.1.128", "255.255.255.128")',
            'isInNet("192.168.1.100", "192.168.1.128", "255.255.255.128")',
            'isInNet("200.1.1.1", "200.0.0.0", "255.0.0.0")', 'isInNet("256.1.1.1", "0.0.0.0", "0.0.0.0")',
            'isInNet("localhost", "127.0.0.0", "255.0.0.0")', 'dnsResolve("127.0.0.1")', 'isResolvable("127.0.0.1")',
            'dnsDomainLevels("www")', 'dnsDomainLevels("a.b.c")',
            'shExpMatch("http://x.a.com/p", "*.a.com/*")', 'shExpMatch("http://x.b.com/p", "*.a.com/*")',
            'shExpMatch("abc", "a?c")', 'shExpMatch("a.c", "a?c")', 'shExpMatch("abxc", "a?c")',
            'shExpMatch("aXb", "a.b")', 'shExpMatch("a.b", "a*b")',
            'weekdayRange("SUN", "SAT")',
            'weekdayRange("MON", "FRI", "GMT") || weekdayRange("SAT", "GMT") || weekdayRange("SUN", "GMT")',
            'timeRange(0, 24)', 'dateRange("JAN", "DEC")', 'dateRange(1, 31)',
        ]
        scripts = [answering("return String(%s);" % expression) for expression in expressions]
        theirs = pac_answers([(script, "http://h/", "h") for script in scripts])
        for expression, script, their_answer in zip(expressions, scripts, theirs):
            with self.subTest(expression=expression):
                code, ours = our_answer(script, "http://h/", "h")
                self.assertEqual(code, 0, ours)
                self.assertEqual(ours, their_answer)

    def test_weekday_ranges_run_through_the_weekend(self):
        # A range from a later day to an earlier one runs through the week's
        # end; pacparser answers false for it, so today's weekday judges.
        days = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"]
        for first, last in [("SAT", "SUN"), ("FRI", "MON"), ("WED", "TUE"), ("MON", "FRI"), ("SUN", "SAT")]:
            script = answering('return String(weekdayRange("%s", "%s", "GMT"));' % (first, last))
            with self.subTest(first=first, last=last):
                for _ in range(2):  # once more when the day turned meanwhile
                    before = time.gmtime().tm_wday
                    answer = our_answer(script, "http://h/", "h")
                    if time.gmtime().tm_wday == before:
                        break
                today = (before + 1) % 7  # tm_wday counts from Monday
                a, b = days.index(first), days.index(last)
                inside = a <= today <= b if a <= b else (today >= a or today <= b)
                self.assertEqual(answer, (0, "true" if inside else "false"))

    def test_glob_characters_match_themselves(self):
        # pacparser hands "+", "(" and ")" to its regular expression as operators; a shell pattern means
        # them literally, as fnmatch does.
        import fnmatch
        for name, pattern in [("x+y(1)", "x+y(?)"), ("xxy(1)", "x+y(?)"), ("a|b", "a|b"), ("a", "a|b"),
                              ("$^{}", "$^{}"), ("a\\b", "a\\b")]:
            script = answering("return String(shExpMatch(%r, %r));" % (name, pattern))
            with self.subTest(name=name, pattern=pattern):
                self.assertEqual(our_answer(script, "http://h/", "h"),
                                 (0, "true" if fnmatch.fnmatchcase(name, pattern) else "false"))

    def test_wildcards_take_no_line_break(self):
        # Both wildcards are the "." of a script's regular expression: any
        # character but a line terminator.
        cases = [("a\\nb", "a*b", False), ("a\\nb", "a?b", False), ("a\\nb", "a\\nb", True),
                 ("a\\rb", "a*b", False), ("a\\u2028b", "a?b", False), ("a\\tb", "a?b", True),
                 ("\\u00e9t\\u00e9", "?t?", True), ("\\u65e5\\u672c", "??", True), ("\\u65e5\\u672c", "?", False),
                 ("", "*", True), ("", "?", False), ("abc", "", False), ("a*c", "a\\\\*c", False),
                 ("x.y", "*.*", True), ("xy", "*.*", False), ("aaa", "a*a*a*a", False), ("aaaa", "a*a*a*a", True)]
        for text, pattern, matches in cases:
            script = answering('return String(shExpMatch("%s", "%s"));' % (text, pattern))
            with self.subTest(text=text, pattern=pattern):
                self.assertEqual(our_answer(script, "http://h/", "h"), (0, "true" if matches else "false"))

    def test_memory_cap_ends_the_script(self):
        code, why = our_answer(answering("var s = 'x'; for (;;) s = s + s;"), "http://h/", "h", memory=4 << 20)
        self.assertEqual((code, why), (1, "Error: alloc failed"))


# The evaluator processes this process started, from any of its threads.
FIND_EVALUATORS = """
import os, sys, _DeskOps
def evaluators():
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids = f.read().split()
        except FileNotFoundError:
            continue  # a thread that just ended
        for pid in pids:
            with open("/proc/%s/comm" % pid) as c:
                if c.read().strip() == "vx_pac_eval":
                    found.append(int(pid))
    return found
"""

EVALUATORS = FIND_EVALUATORS + """
counter = b'var n = 0; function FindProxyForURL(u, h) { n++; return "PROXY p:" + n; }'
other = counter + b' // another script'
hostile = b'function FindProxyForURL(u, h) { if (h == "loop") for (;;) {} return "PROXY q:2"; }'
for script, url in ((counter, "http://a/"), (counter, "http://b/"), (other, "http://a/"), (hostile, "http://loop/"),
                    (hostile, "http://a/"), (hostile, "http://a/")):
    print(repr(_DeskOps.GetProxyForUrl("", url, script)), evaluators(), flush=True)
"""


class PacEvaluatorTest(unittest.TestCase):
    def test_evaluator_kept_for_its_script_and_fresh_for_each_lookup(self):
        run = subprocess.run([sys.executable, "-c", EVALUATORS], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split(" [") for line in run.stdout.splitlines()]
        answers = [row[0] for row in rows]
        pids = [row[1].rstrip("]").split(", ") if row[1] != "]" else [] for row in rows]
        # Every lookup runs the whole script afresh: the counter starts over.
        self.assertEqual(answers, ["{'Proxies': 'http=p:1;'}"] * 3 + ["{'Proxies': ''}"] + ["{'Proxies': 'http=q:2;'}"] * 2)
        self.assertIn("the script ran beyond its 2000 ms", run.stderr)
        self.assertTrue(all(len(p) == 1 for p in pids[:3] + pids[4:]), pids)
        self.assertEqual(pids[3], [])  # the late one was ended
        self.assertEqual(pids[0], pids[1])  # the same script: the same evaluator
        self.assertNotEqual(pids[1], pids[2])  # another script: a new one
        self.assertNotEqual(pids[2], pids[4])
        self.assertEqual(pids[4], pids[5])


# Lookups from threads that end at once, then one from the main thread.
FRESH_THREADS = FIND_EVALUATORS + """
import threading
script = b'function FindProxyForURL(u, h) { return "PROXY p:1"; }'
seen = []
def lookup():
    seen.append((repr(_DeskOps.GetProxyForUrl("", "http://a/", script)), evaluators()))
for _ in range(20):
    thread = threading.Thread(target=lookup)
    thread.start()
    thread.join()
lookup()
for answer, pids in seen:
    print(answer, pids, flush=True)
"""


class PacThreadsTest(unittest.TestCase):
    def test_lookups_from_ended_threads_share_one_evaluator(self):
        run = subprocess.run([sys.executable, "-c", FRESH_THREADS], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split(" [") for line in run.stdout.splitlines()]
        self.assertEqual([row[0] for row in rows], ["{'Proxies': 'http=p:1;'}"] * 21)
        self.assertEqual(len({row[1] for row in rows}), 1, rows)
        self.assertEqual(len(rows[0][1].split(",")), 1, rows)


# Bounds of waits for a process to end: hang guards only.
GUARD_S = 60


def gone_or_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def reaped(pid):
    return not os.path.exists("/proc/%d" % pid)


def wait_until(condition, what):
    deadline = time.monotonic() + GUARD_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s not within %d s" % (what, GUARD_S))
        time.sleep(0.05)


def big_script(functions=80):
    """About 50 MB: a long comment, then functions of a thousand tests each;
    compiling it takes seconds, a lookup a fraction of one."""
    parts, n = [], 0
    for f in range(functions):
        tests = "\n".join(' if (h == "h%07d.example.com") return "PROXY p:%d";' % (n + i, 1 + (n + i) % 60000)
                          for i in range(1000))
        parts.append("function f%d(h) {\n%s\n return null; }" % (f, tests))
        n += 1000
    calls = "\n".join(" r = f%d(host); if (r) return r;" % f for f in range(functions))
    code = "\n".join(parts) + "\nfunction FindProxyForURL(url, host) { var r;\n%s\n return \"DIRECT\"; }\n" % calls
    line = "// " + "x" * 96 + "\n"
    return (line * ((50_000_000 - len(code)) // len(line)) + code).encode()


class PacProcessTest(unittest.TestCase):
    """The evaluator program's life beside its caller."""

    LOOPING = answering("for (;;) dnsResolve('localhost');").encode()

    def serving(self, script, extra=None):
        """An evaluator serving |script| on a socket, its processor limit out of
        reach (600 s), started by |extra| (a program that spawns it and prints
        its pid) or by the test; returns (our end, its pid, the starter)."""
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        with tempfile.TemporaryFile() as source:
            source.write(script)
            source.seek(0)
            argv = [EVALUATOR, "--serve", str(64 << 20), "600", "600", "600"]
            if extra is None:
                # Kept: the closing of other descriptors follows preexec_fn.
                starter = subprocess.Popen(argv, stdin=theirs, stdout=theirs, pass_fds=(3, source.fileno()),
                                           preexec_fn=lambda: os.dup2(source.fileno(), 3))
                pid = starter.pid
            else:
                starter = subprocess.Popen([sys.executable, "-c", extra, str(source.fileno())] + argv,
                                           stdout=subprocess.PIPE, pass_fds=(source.fileno(), theirs.fileno()),
                                           env=dict(os.environ, PAC_FD=str(theirs.fileno())))
                pid = int(starter.stdout.readline())
                self.addCleanup(starter.stdout.close)
        theirs.close()
        self.addCleanup(starter.wait)
        self.addCleanup(lambda: starter.poll() is None and starter.kill())
        ours.settimeout(GUARD_S)
        self.assertEqual(ours.recv(4), b"0 0\n")
        return ours, pid, starter

    def test_a_closed_socket_ends_a_running_script(self):
        ours, _, evaluator = self.serving(self.LOOPING)
        ours.sendall(b"http://a/\ta\n")
        ours.close()
        # Ended by its watch (exit 1), not by its processor limit.
        self.assertEqual(evaluator.wait(timeout=GUARD_S), 1)

    def test_the_evaluator_ends_with_its_parent(self):
        parent = ("import os, subprocess, sys; fd = int(os.environ['PAC_FD']); source = int(sys.argv[1]); "
                  "child = subprocess.Popen(sys.argv[2:], stdin=fd, stdout=fd, pass_fds=(3, source), "
                  "preexec_fn=lambda: os.dup2(source, 3)); print(child.pid, flush=True); child.wait()")
        ours, pid, starter = self.serving(self.LOOPING, extra=parent)
        ours.sendall(b"http://a/\ta\n")
        starter.kill()
        starter.wait()
        # The socket stays open on our side: only the parent's end ends it.
        # Its end closes (reset when it had not read all we sent).
        try:
            self.assertEqual(ours.recv(1), b"")
        except ConnectionResetError:
            pass
        wait_until(lambda: gone_or_zombie(pid), "the evaluator's end")

    def test_the_module_s_evaluator_ends_with_the_process(self):
        # A forked child keeps the channel's other end open: only the
        # caller's own end ends the evaluator.
        child = FIND_EVALUATORS + """
print(_DeskOps.GetProxyForUrl('', 'http://a/', b'function FindProxyForURL(u, h) { return "PROXY p:1"; }'), flush=True)
evaluator = evaluators()[0]
keeper = os.fork()
if keeper == 0:
    sys.stdin.read()
    os._exit(0)
print(evaluator, keeper, flush=True)
sys.stdin.read()
"""
        caller = subprocess.Popen([sys.executable, "-c", child], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(caller.stdout.readline().strip(), "{'Proxies': 'http=p:1;'}")
            evaluator, keeper = map(int, caller.stdout.readline().split())
            self.addCleanup(lambda: gone_or_zombie(keeper) or os.kill(keeper, signal.SIGKILL))
            caller.kill()
            caller.wait(timeout=GUARD_S)
            wait_until(lambda: gone_or_zombie(evaluator), "the evaluator's end with its caller")
            self.assertFalse(gone_or_zombie(keeper))
        finally:
            caller.stdin.close()
            caller.stdout.close()
            if caller.poll() is None:
                caller.kill()
                caller.wait(timeout=GUARD_S)

    def test_an_ended_evaluator_is_reaped_at_once(self):
        child = FIND_EVALUATORS + (
            "print(_DeskOps.GetProxyForUrl('', 'http://a/', b'function FindProxyForURL(u, h) "
            "{ return \"PROXY p:1\"; }'), flush=True)\n"
            "print(evaluators()[0], flush=True)\n"
            "sys.stdin.read()\n")
        caller = subprocess.Popen([sys.executable, "-c", child], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(caller.stdout.readline().strip(), "{'Proxies': 'http=p:1;'}")
            pid = int(caller.stdout.readline())
            os.kill(pid, signal.SIGKILL)
            # No lookup follows: the caller's own reaping thread reaps it.
            wait_until(lambda: reaped(pid), "the reaping of the killed evaluator")
        finally:
            caller.stdin.close()
            caller.wait(timeout=GUARD_S)
            caller.stdout.close()

    def test_long_answers_give_their_first_entry(self):
        cases = [
            # (the answer's length about, FindProxyForURL's body, the module's "Proxies")
            (100 << 10, 'return "PROXY p:1; " + Array(10000).join("PROXY x:2; ");', "http=p:1;"),
            (2 << 20, 'return "PROXY p:1; " + Array(200000).join("PROXY x:2; ");', "http=p:1;"),
            (2 << 20, 'return "PROXY " + Array(200000).join("abcdefghij") + ":1; PROXY q:2";', ""),
        ]
        theirs = pac_answers([(answering(body), "http://a/", "a") for _, body, _ in cases])
        for (size, body, proxies), their_answer in zip(cases, theirs):
            with self.subTest(size=size, body=body[:30]):
                self.assertGreater(len(their_answer), size * 9 // 10)
                self.assertEqual(_DeskOps.GetProxyForUrl("", "http://a/", answering(body).encode()),
                                 {"Proxies": proxies})
                if proxies:
                    self.assertEqual(their_answer.split(";")[0], "PROXY p:1")

    def test_a_50_mb_script_compiles_under_its_own_budget(self):
        script = big_script()
        self.assertGreater(len(script), 49_000_000)
        child = ("import sys, _DeskOps; script = sys.stdin.buffer.read()\n"
                 "for host in ('h0000000.example.com', 'h0079999.example.com', 'other.example.com'):\n"
                 "    print(_DeskOps.GetProxyForUrl('', 'http://%s/' % host, script), flush=True)\n")
        run = subprocess.run([sys.executable, "-c", child], input=script, capture_output=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().splitlines(),
                         ["{'Proxies': 'http=p:1;'}", "{'Proxies': 'http=p:20000;'}", "{'Proxies': ''}"],
                         run.stderr.decode()[-2000:])


class PacRefusalTest(unittest.TestCase):
    def test_unusable_script_or_url_gives_empty_dict(self):
        script = answering('return "PROXY p:1";').encode()
        cases = [
            ("http://a/", None),
            (None, script),
            ("http://a/", b"\xff" + script),
            ("not a url", script),
            ("http://a/%zz", script),
            ("http://\u00e9.example/", script),
            ("", script),
        ]
        for url, text in cases:
            with self.subTest(url=url, script=text[:8] if text else text):
                self.assertEqual(_DeskOps.GetProxyForUrl("", url, text), {})

    def test_str_script_is_taken(self):
        self.assertEqual(_DeskOps.GetProxyForUrl(None, "http://a/", answering('return "PROXY p:1";')),
                         {"Proxies": "http=p:1;"})

    def test_failing_scripts_give_empty_list_with_log_line(self):
        cases = [
            ("while (1) {}", "the script ran beyond its 2000 ms"),
            (answering("while (1) {}"), "the script ran beyond its 2000 ms"),
            (answering('throw new Error("boom");'), "Error: boom"),
            ("var x = 1;", "no FindProxyForURL"),
            (answering("return 7;"), "answered no string"),
            ("function FindProxyForURL(url, host) {", "SyntaxError"),
        ]
        child = ("import _DeskOps, sys; sys.stdout.write(repr(_DeskOps.GetProxyForUrl('', 'http://a/', "
                 "sys.stdin.buffer.read())))")
        for script, reason in cases:
            with self.subTest(script=script):
                run = subprocess.run([sys.executable, "-c", child], input=script.encode(), capture_output=True,
                                     timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.decode(), "{'Proxies': ''}")
                self.assertIn("[GetProxyForUrl] no answer from the script: ", run.stderr.decode())
                self.assertIn(reason, run.stderr.decode())

    def test_long_urls(self):
        # The whole URL reaches the script up to the evaluator's request
        # limit (1 MiB); a longer one gets no answer and says why.
        child = ("import _DeskOps, sys; n = int(sys.argv[1]); url = 'http://a/' + 'x' * n; "
                 "script = 'function FindProxyForURL(u, h) { return u.length == %d ? \"PROXY p:1\" : \"DIRECT\"; }' "
                 "% len(url); sys.stdout.write(repr(_DeskOps.GetProxyForUrl('', url, script.encode())))")
        cases = [(100000, "{'Proxies': 'http=p:1;'}", None), ((1 << 20) - 100, "{'Proxies': 'http=p:1;'}", None),
                 (1 << 20, "{'Proxies': ''}", "longer than the evaluator's 1048576 bytes")]
        for n, answer, reason in cases:
            with self.subTest(n=n):
                run = subprocess.run([sys.executable, "-c", child, str(n)], capture_output=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.decode(), answer)
                if reason:
                    self.assertIn(reason, run.stderr.decode())


if __name__ == "__main__":
    unittest.main()
