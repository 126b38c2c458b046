"""The webinar half of a participant: the live-stream shell module going
live the way the application does, in texture mode. The rendered gallery
reaches it as the sink of the scene renderer's render target; the
microphone it is given (the meeting's mix) is the sound. Needs _TarnShell
beside the other modules and the kernel linked as ZorvikTarn.so."""
import threading
import time

import _TarnShell as t


class Live:
    def __init__(self, url, url_low, microphone):
        self.shell = t.new_TarnShell()
        self.cond = threading.Condition()
        self.notes = []
        self.quality = None
        self.connected_at = None
        # When the link was lost (or never made); nothing reconnects.
        self.lost_at = None
        self.stopped_at = None
        t.TarnShell_SetCallback(self.shell, self._note)
        t.TarnShell_PreInitialize(self.shell, None)
        self.microphone = bool(t.TarnShell_SetMicrophoneAndSpeaker(self.shell, microphone, None))
        t.TarnShell_SwitchPanelistCaptureMode(self.shell, t.PANELIST_CAPTURE_MODE_PANELIST)
        self.url, self.url_low = url, url_low
        self.sink = t.TarnShell_getRenderTextureOutput(self.shell)

    def _note(self, *args):
        """A kernel notification, on a thread of the shell."""
        with self.cond:
            self.notes.append([time.monotonic()] + list(args))
            if args and args[0] == t.CALLBACK_LIVE_CONNECTION_COMPLETED and self.connected_at is None:
                self.connected_at = time.monotonic()
            elif args and args[0] == t.CALLBACK_LIVE_QUALITY_CHANGED:
                self.quality = args[2]
            elif args and args[0] == t.CALLBACK_LIVE_DISCONNECTED and self.lost_at is None:
                self.lost_at = time.monotonic()
            self.cond.notify_all()

    def start(self):
        """Goes live; the connection is reported later (stats)."""
        t.TarnShell_StartPanelistLive(self.shell, self.url, self.url_low, None)

    def stats(self):
        """The quality level last reported, frames sent and captured a
        second, and the notifications of trouble so far. Connected until
        the link is lost; lost once it is."""
        with self.cond:
            ids = [n[1] for n in self.notes]
            quality, lost = self.quality, self.lost_at is not None
            connected = self.connected_at is not None and not lost
        return {"connected": connected, "lost": lost, "quality": quality,
                "fps": t.TarnShell_GetStreamingFPS(self.shell),
                "capture_rate": t.TarnShell_GetCaptureRate(self.shell),
                "disconnected": ids.count(t.CALLBACK_LIVE_DISCONNECTED),
                "lack_of_data": ids.count(t.CALLBACK_LIVE_LACK_OF_STREAM_DATA)}

    def stop(self):
        """Stops publishing; the seconds live (connection to the stop
        request) and the notifications."""
        self.stopped_at = time.monotonic()
        t.TarnShell_StopPanelistLive(self.shell)
        with self.cond:
            notes = [n[1:] for n in self.notes]
            live_s = None if self.connected_at is None else self.stopped_at - self.connected_at
        return live_s, notes

    def close(self):
        t.TarnShell_ReleaseResource(self.shell)
        t.delete_TarnShell(self.shell)
