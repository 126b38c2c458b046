"""Window chrome and monitors on a private desktop: enabling and title-bar
buttons, style mask, titles, held modifiers, attention, and the sleep and
network monitors against logind and NetworkManager mocks on a private
system bus."""
import os
import subprocess
import sys
import unittest

import test_wndmac_window as tw
from test_wndmac_window import Core, WindowTest, pump, xprop

import _wndmac as w
import _wndmac_probe as probe

system_bus = None


def setUpModule():
    global system_bus
    tw.setUpModule()
    session = tw.session
    # A second bus stands in for the system bus: logind and NetworkManager.
    bus = session.spawn("dbus-daemon", "--session", "--nofork", "--print-address=1", stdout=subprocess.PIPE,
                        text=True)
    system_bus = bus.stdout.readline().strip()
    if not system_bus:
        raise RuntimeError("the system bus did not start")
    session.helper_env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
    for template in ("logind", "networkmanager"):
        session.spawn(sys.executable, "-m", "dbusmock", "--system", "--template", template,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in ("org.freedesktop.login1", "org.freedesktop.NetworkManager"):
        session.run("gdbus", "wait", "--system", "--timeout", "60", name)
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
    os.environ["GIO_USE_NETWORK_MONITOR"] = "networkmanager"


def tearDownModule():
    tw.tearDownModule()


def mock_call(dest, path, method, *args):
    tw.session.run("gdbus", "call", "--system", "--dest", dest, "--object-path", path, "--method", method, *args)


def prepare_for_sleep(sleeping):
    mock_call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.EmitSignal",
              "org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<%s>]" % ("true" if sleeping else "false"))


def set_network(up):
    # NetworkManager's global state: 20 disconnected, 70 connected.
    mock_call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
              "org.freedesktop.DBus.Mock.SetGlobalConnectionState", "uint32 %d" % (70 if up else 20))


class ChromeTest(WindowTest):
    def click_button(self, o, button):
        handle = w.MainWnd_GetWindowHandle(o)
        pump(lambda: probe.title_button_centre(handle, button), "the button")
        x, y = probe.title_button_centre(handle, button)
        tw.session.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def key_barrier(self, o, core):
        """A key, waited for (a disabled window still takes keys): what came
        before it has been handled."""
        before = len(core.named("CHAR"))
        pump(lambda: w.MainWnd_IsFocused(o), "the focus")
        tw.session.run("xdotool", "key", "F12")
        pump(lambda: len(core.named("CHAR")) > before, "the key in the view")

    def test_disabling_fixes_the_window_and_restores_its_buttons(self):
        o, core, top = self.make("enable")
        handle = w.MainWnd_GetWindowHandle(o)
        self.assertTrue(w.MainWnd_Enable(o, True))
        self.assertEqual([w.MainWnd_GetWndBtnState(o, i) for i in range(3)], [1, 1, 1])
        w.MainWnd_SetWndBtnState(o, 1, 0)
        self.assertEqual(probe.title_button_state(handle, 1), 0)
        self.assertEqual(w.MainWnd_GetWindowStyle(o), 15)
        # Key before it is disabled: a disabled window never becomes key, and
        # the key barrier below needs it.
        pump(lambda: w.MainWnd_IsFocused(o), "the focus before disabling")
        self.assertTrue(w.MainWnd_Enable(o, False))
        self.assertEqual([w.MainWnd_GetWndBtnState(o, i) for i in range(3)], [0, 0, 0])
        self.assertEqual(w.MainWnd_GetWindowStyle(o), 7)
        pump(lambda: "maximum size" in xprop(top, "WM_NORMAL_HINTS"), "fixed size hints")
        hints = xprop(top, "WM_NORMAL_HINTS")
        low = hints.split("minimum size:")[1].split("\n")[0].strip()
        self.assertIn("maximum size: " + low, hints)
        # The disabled close button does nothing; a key is the barrier.
        self.click_button(o, 0)
        self.key_barrier(o, core)
        self.assertEqual(core.named("WANT CLOSE"), [])
        self.assertTrue(w.MainWnd_Enable(o, True))
        self.assertEqual(w.MainWnd_GetWindowStyle(o), 15)
        self.assertEqual([w.MainWnd_GetWndBtnState(o, i) for i in range(3)], [1, 0, 1])
        self.assertEqual([probe.title_button_state(handle, i) for i in range(3)], [1, 0, 1])
        pump(lambda: "maximum size" not in xprop(top, "WM_NORMAL_HINTS"), "free size hints")
        self.click_button(o, 0)
        pump(lambda: core.named("WANT CLOSE"), "WANT CLOSE")

    def test_style_mask_and_missing_buttons(self):
        o, core, top = self.make("styles")
        handle = w.MainWnd_GetWindowHandle(o)
        w.MainWnd_SetWindowStyle(o, 1 | 2)
        self.assertEqual(w.MainWnd_GetWindowStyle(o), 3)
        self.assertEqual(w.MainWnd_GetWindowStyles(o), (3, 0))
        self.assertEqual([probe.title_button_state(handle, i) for i in range(3)], [1, -1, -1])
        # A missing button reads 0 and ignores a set.
        w.MainWnd_SetWndBtnState(o, 2, 1)
        self.assertEqual([w.MainWnd_GetWndBtnState(o, i) for i in (0, 1, 2, 3, -1)], [1, 0, 0, 0, 0])
        before = w.new_MainWnd()
        self.windows.append(before)
        self.assertEqual((w.MainWnd_GetWndBtnState(before, 0), w.MainWnd_GetWindowStyle(before)), (0, 0))
        self.assertTrue(w.MainWnd_Enable(before, False))
        self.assertTrue(w.MainWnd_Enable(before, True))

    def test_titles(self):
        o, core, top = self.make("titles")
        cases = [
            (lambda: w.MainWnd_SetWindowText(o, "Gr\u00fc\u00dfe \U0001f389"), "Gr\u00fc\u00dfe \U0001f389"),
            (lambda: w.MainWnd_SetWindowTextUTF8(o, b"abcdef", 3), "abc"),
            (lambda: w.MainWnd_SetWindowTextUTF8(o, b"abcdef", 99), "abcdef"),
            # A count inside a character keeps the whole characters only.
            (lambda: w.MainWnd_SetWindowTextUTF8(o, "Gr\u00fc".encode(), 3), "Gr"),
            (lambda: w.MainWnd_SetWindowTextUTF8(o, b"abcdef", -4), ""),
        ]
        for action, title in cases:
            with self.subTest(title=title):
                action()
                expected = '_NET_WM_NAME(UTF8_STRING) = ' + ('"%s"' % title if title else "\n")
                pump(lambda: expected in xprop(top, "_NET_WM_NAME"), "the title " + title)
        with self.assertRaisesRegex(TypeError, "in method 'MainWnd_SetWindowText', argument 2 of type 'WCHAR const \\*'"):
            w.MainWnd_SetWindowText(o, None)
        with self.assertRaisesRegex(TypeError, "in method 'MainWnd_SetBadge', argument 2 of type 'char \\*'"):
            w.MainWnd_SetBadge(o, None)
        self.assertIsNone(w.MainWnd_SetBadge(o, "3"))

    def test_attention_and_held_modifiers(self):
        o, core, top = self.make("attention")
        self.assertNotIn("urgency hint bit is set", xprop(top, "WM_HINTS"))
        # Becoming active clears the hint: the focus comes first.
        pump(lambda: w.MainWnd_IsFocused(o), "the focus")
        w.MainWnd_Bounce(o)
        pump(lambda: "urgency hint bit is set" in xprop(top, "WM_HINTS"), "the urgency hint")
        self.assertEqual(w.MainWnd_GetMouseFlag(o), "")
        tw.session.run("xdotool", "keydown", "ctrl+shift")
        try:
            self.assertEqual(w.MainWnd_GetMouseFlag(o), "SHIFT COMMAND ")
        finally:
            tw.session.run("xdotool", "keyup", "ctrl+shift")
        tw.session.run("xdotool", "keydown", "alt")
        try:
            self.assertEqual(w.MainWnd_GetMouseFlag(o), "ALT ")
        finally:
            tw.session.run("xdotool", "keyup", "alt")

    def test_windows_only_operations_do_nothing(self):
        o, core, top = self.make("inert")
        calls = [
            (w.MainWnd_NotifyClose, ()), (w.MainWnd_SetMinTimerResolution, (1,)), (w.MainWnd_SetIdleCheck, (2.5,)),
            (w.MainWnd_ProcessTasks, ()), (w.MainWnd_SetHook, (None, None)), (w.MainWnd_AddWinProcHook, (1, None)),
            (w.MainWnd_DelWinProcHook, (1, None)), (w.MainWnd_EnableAeroSnap, (True,)),
            (w.MainWnd_BeginPuncture, ()), (w.MainWnd_EndPuncture, (True,)),
            (w.MainWnd_AddPuncture, (1, 0.0, 0.0, 5.0, 5.0)),
            (w.MainWnd_AddPunctureRegion, (1, 0.0, 0.0, 5.0, 5.0, None, 1.0, 1.0)),
            (w.MainWnd_SetPunctureMode, (2,)), (w.MainWnd_SetNoNullPuncture, (True,)),
            (w.MainWnd_SetWindowRegion, (0.0, 0.0, 5.0, 5.0, None, 1.0, 1.0)), (w.MainWnd_SetLayeredWindow, (True,)),
            (w.MainWnd_SetLayeredWindowAlpha, (0.5,)), (w.MainWnd_SetWindowStyles, ()),
            (w.MainWnd_SetWindowStyles, ({}, 1, "x")), (w.MainWnd_ModifyWindowStyle, (1,)),
            (w.MainWnd_ModifyWindowStyleEx, (1, 2)),
        ]
        for fn, args in calls:
            with self.subTest(fn=fn.__name__):
                self.assertIsNone(fn(o, *args))
        self.assertFalse(w.MainWnd_IsUsingAeroSnap(o))
        with self.assertRaises(NotImplementedError):
            w.MainWnd_SetWindowStyles(o, 1, 2, 3, 4)
        self.assertEqual(w.MainWnd_GetWindowStyle(o), 15)
        self.assertEqual(w.MainWnd_GetClientSize(o), (640, 480))


class MonitorTest(WindowTest):
    def test_sleep_and_wake(self):
        o, core, top = self.make("sleep")
        w.MainWnd_EnableSuspendResumeMonitor(o, True)
        prepare_for_sleep(True)
        pump(lambda: core.named("SUSPEND"), "SUSPEND")
        prepare_for_sleep(False)
        pump(lambda: core.named("RESUME SUSPEND"), "RESUME SUSPEND")
        self.assertEqual(core.named("SUSPEND") + core.named("RESUME SUSPEND"),
                         [("SUSPEND", 0, 0), ("RESUME SUSPEND", 0, 0)])
        # Off: a second window still subscribed shows the signal went out.
        w.MainWnd_EnableSuspendResumeMonitor(o, False)
        other, other_core, _ = self.make("sleep 2")
        w.MainWnd_EnableSuspendResumeMonitor(other, True)
        prepare_for_sleep(True)
        pump(lambda: other_core.named("SUSPEND"), "SUSPEND in the other window")
        self.assertEqual(len(core.named("SUSPEND")), 1)
        # The direct calls fire the same events.
        w.MainWnd_OnSuspend(o, None)
        w.MainWnd_OnResume(o, None)
        self.assertEqual(len(core.named("SUSPEND")), 2)
        self.assertEqual(len(core.named("RESUME SUSPEND")), 2)

    def test_network_changes_one_event_each_and_none_after_close(self):
        o, core, top = self.make("network")
        w.MainWnd_EnableNetworkMonitor(o, True)
        w.MainWnd_EnableNetworkMonitor(o, True)
        changed = lambda c: c.named("WINDOW NETWORK STATUS CHANGED")
        set_network(False)
        pump(lambda: changed(core), "the network down")
        set_network(True)
        pump(lambda: len(changed(core)) == 2, "the network up")
        self.assertEqual(changed(core), [("WINDOW NETWORK STATUS CHANGED", 0, 0),
                                         ("WINDOW NETWORK STATUS CHANGED", 1, 0)])
        # Pointers from Python are read only when they are live monitors.
        w.MainWnd_OnNetworkReachabilityChanged(o, None)
        w.MainWnd_OnNetworkReachabilityChanged(o, w.MainWnd_Int2Hwnd(o, 4096))
        self.assertEqual(len(changed(core)), 2)
        other, other_core, _ = self.make("network 2")
        w.MainWnd_EnableNetworkMonitor(other, True)
        w.MainWnd_Close(o)
        set_network(False)
        pump(lambda: changed(other_core), "the other window's event")
        self.assertEqual(changed(other_core), [("WINDOW NETWORK STATUS CHANGED", 0, 0)])
        self.assertEqual(len(changed(core)), 2)
        w.MainWnd_EnableNetworkMonitor(other, False)
        set_network(True)


if __name__ == "__main__":
    unittest.main()
