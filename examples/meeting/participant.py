"""One participant of the loopback meeting: a small application over the
meeting shell module, with the scene renderer and font modules for its
gallery. It initialises the shell from its application folder, picks its
camera, microphone and speaker from the device layer's lists, joins
through the M server, sends one chat message, shows what it receives as a
gallery (its own preview first, then each remote camera, names beneath),
leaves and, when it recorded the meeting, turns the speaker recording into
an MP4 with the shell's transcode manager. With --webinar it also goes
live with the gallery through the live-stream shell (live.py).

Run by run_meeting.py with the application folder's Modules/Python on
PYTHONPATH. What it sees goes to stdout as one JSON object a line."""
import argparse
import ctypes
import json
import os
import queue
import resource
import sys
import threading
import time

import numpy

import _VXMShell as m
import outputs
import pattern

JOINED = -2  # the session's joined status
POLL_S = 0.004
GALLERY_FPS = 15
# The live chain takes 24 frames a second; offered a few more, it always
# has a fresh one when its clock asks.
PUSH_FPS = 30


def write_failed(path, why):
    """A file of ours could not be written (a full disk): said once, so the
    runner names it and ends the meeting."""
    say("write_failed", path=path, error=outputs.describe(why))


def say(kind, **fields):
    fields["event"] = kind
    fields["t"] = time.monotonic()
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


class ImageBuffer:
    """An image buffer of the shell, read through its slots in the order the
    renderer calls them: Lock (2) hands out the pixels only when they
    changed since the last lock, Unlock (3) lets the shell write again."""

    LOCK = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                            ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint))
    UNLOCK = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p)

    def __init__(self, buffer):
        self.address = int(buffer)
        table = ctypes.cast(ctypes.c_void_p(self.address), ctypes.POINTER(ctypes.c_void_p))[0]
        slots = ctypes.cast(ctypes.c_void_p(table), ctypes.POINTER(ctypes.c_void_p))
        self._lock = self.LOCK(slots[2])
        self._unlock = self.UNLOCK(slots[3])

    def read(self):
        """The plane as a 2-D uint8 array, or None when unchanged."""
        data, width, height = ctypes.c_void_p(), ctypes.c_uint(), ctypes.c_uint()
        if not self._lock(self.address, ctypes.byref(data), ctypes.byref(width), ctypes.byref(height)):
            return None
        try:
            w, h = width.value, height.value
            if not data.value or not w or not h:
                return None
            return numpy.frombuffer(ctypes.string_at(data.value, w * h), dtype=numpy.uint8).reshape(h, w)
        finally:
            self._unlock(self.address)


class Stream:
    """One rendered stream: its latest picture and when each frame number
    arrived."""

    def __init__(self, shell, name, user_id):
        self.name, self.user_id = name, user_id
        frame = m.VXMShell_GetYUVFrame(shell, name)
        self.planes = [ImageBuffer(get(frame)) for get in
                       (m.YUVFrame_GetYImageBuffers, m.YUVFrame_GetUImageBuffers, m.YUVFrame_GetVImageBuffers)]
        self.latest = None
        self.frames = 0
        self.last_number = -1

    def poll(self):
        """The frame number of a new picture, or None."""
        y = self.planes[0].read()
        if y is None:
            return None
        u, v = self.planes[1].read(), self.planes[2].read()
        if self.latest is not None:
            u = self.latest[1] if u is None else u
            v = self.latest[2] if v is None else v
        if u is None or v is None:
            return None
        self.latest = (y, u, v)
        self.frames += 1
        self.last_number = pattern.read_number(y)
        return self.last_number


def pick(entries, wanted):
    """The unique name of the device whose unique or friendly name is wanted."""
    for friendly, unique in entries:
        names = (friendly.decode(errors="replace"), unique.decode(errors="replace"))
        if wanted in names:
            return names[1]
    return None


class Gallery:
    """One tile per participant, own preview first, each name beneath its
    tile, drawn by the scene renderer on a thread of its own whenever a tile
    has a new picture; written as Y4M at half size, GALLERY_FPS pictures a
    second (the last drawing again while the next is drawn), and as a PNG of
    the last picture. Without the renderer the tiles are put side by side
    with no names, and the reason is kept."""

    def __init__(self, path, tiles, width, height, names):
        self.tiles, self.width, self.height = tiles, width, height
        self.error = None
        self.scene = None
        try:
            import scene_gallery
            self.scene = scene_gallery.SceneGallery(tiles, width, height, names)
            self.strip = scene_gallery.STRIP
        except (ImportError, RuntimeError) as why:
            self.error = "error: %s" % why
            self.strip = 0
        self.file = open(path, "wb")
        self.file.write(b"YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n" % (
            tiles * width // 2, (height + self.strip) // 2, GALLERY_FPS))
        self.frames = 0
        # (path, OSError) of a write that failed; the drawing then stops.
        self.write_error = None
        self.offered = None
        self.push_fps = 0
        self.drawn = self.refreshed = 0
        self.pusher = None
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = None

    def start(self):
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if self.push_fps:
            self.pusher = threading.Thread(target=self._push, daemon=True)
            self.pusher.start()

    def attach(self, sink, fps):
        """Hands the drawn gallery to |sink| |fps| times a second (the last
        drawing again between new ones); None detaches it."""
        if self.scene is None:
            return False
        self.scene.set_output(sink, fps)
        self.push_fps = fps if sink is not None else 0
        return True

    def offer(self, pictures):
        """The tiles' latest pictures, (Y, U, V) or None each."""
        with self.lock:
            self.offered = list(pictures)

    def draw(self, pictures):
        """The gallery's RGB rows for these pictures."""
        rgbs = [None if p is None or p[0].shape != (self.height, self.width) else pattern.i420_to_rgb(*p)
                for p in pictures]
        tiles = numpy.hstack([numpy.zeros((self.height, self.width, 3), numpy.uint8) if rgb is None else rgb
                              for rgb in rgbs])
        if self.scene is None:
            return tiles
        self.scene.draw(rgbs)
        drawn = self.scene.read(tiles)
        return drawn if drawn is not None else numpy.vstack(
            [tiles, numpy.zeros((self.strip, tiles.shape[1], 3), numpy.uint8)])

    def _run(self):
        start = time.monotonic()
        drawn_for, rgb = None, None
        while not self.stop.is_set():
            with self.lock:
                pictures = self.offered
            if pictures is not None and (drawn_for is None or any(a is not b for a, b in zip(pictures, drawn_for))):
                rgb = self.draw(pictures)
                drawn_for = pictures
                self.drawn += 1
            due = int((time.monotonic() - start) * GALLERY_FPS) + 1
            try:
                while rgb is not None and self.frames < due:
                    self.write(rgb)
            except OSError as why:
                self.write_error = (self.file.name, why)
                return
            self.stop.wait(max(0.0, start + due / GALLERY_FPS - time.monotonic()))

    def _push(self):
        """The last drawing recorded again push_fps times a second, so the
        sink gets frames at its pace whatever the drawing's."""
        next_at = time.monotonic()
        while not self.stop.is_set():
            # Read once: attach(None, 0) may clear it at any moment.
            fps = self.push_fps
            if not fps:
                break
            if self.scene.redraw():
                self.refreshed += 1
            next_at = max(next_at + 1.0 / fps, time.monotonic() - 1.0 / fps)
            self.stop.wait(max(0.0, next_at - time.monotonic()))

    def write(self, rgb):
        h, w = rgb.shape[0] // 4 * 4, rgb.shape[1] // 4 * 4
        p = rgb[:h, :w].astype(numpy.uint16)
        half = ((p[0::2, 0::2] + p[1::2, 0::2] + p[0::2, 1::2] + p[1::2, 1::2] + 2) // 4).astype(numpy.uint8)
        self.file.write(b"FRAME\n")
        for plane in pattern.rgb_to_i420(half):
            self.file.write(plane.tobytes())
        self.frames += 1

    def finish(self, png, pictures):
        """Stops the drawing, writes the last picture as a PNG; the renderer
        that drew it (or why none did)."""
        self.stop.set()
        for thread in (self.thread, self.pusher):
            if thread:
                thread.join()
        try:
            write_png(png, self.draw(pictures))
        except OSError as why:
            write_failed(png, why)
        try:
            self.file.close()
        except OSError as why:
            if self.write_error is None:
                write_failed(self.file.name, why)
        if self.scene is not None:
            self.scene.close()
        return self.error or "scenegl"


def write_png(path, rgb):
    """An 8-bit RGB PNG, written with zlib."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    h, w, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[r].tobytes() for r in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def transcode(record_dir, mp4):
    """The speaker recording as MP4 through the transcode manager; the
    manager's last report."""
    reports = queue.Queue()
    manager = m.new_TranscodeManager()
    m.TranscodeManager_SetKernelCallback(manager, lambda *args: reports.put(list(args)))
    result = {"init": bool(m.TranscodeManager_InitTranscodeManager(manager))}
    result["start"] = bool(m.TranscodeManager_StartTranscoding(manager, record_dir.rstrip("/") + "/", mp4))
    last = None
    deadline = time.monotonic() + 600
    while result["start"] and time.monotonic() < deadline:
        try:
            last = reports.get(timeout=1)
        except queue.Empty:
            continue
        if last[0] in (m.TM_Finish, m.TM_Error):
            break
    result["last"] = last
    result["finished"] = bool(last and last[0] == m.TM_Finish)
    m.TranscodeManager_ReleaseTranscodeManager(manager)
    m.delete_TranscodeManager(manager)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True, help="the M server's meeting URL")
    parser.add_argument("--name", required=True)
    parser.add_argument("--number", type=int, required=True, help="this participant's number, from 1")
    parser.add_argument("--participants", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True,
                        help="the longest stay after joining; a line \"leave\" on stdin ends it earlier")
    parser.add_argument("--camera", required=True, help="the camera's unique name")
    parser.add_argument("--microphone", required=True)
    parser.add_argument("--speaker", required=True)
    parser.add_argument("--chat", required=True, help="the one chat message to send")
    parser.add_argument("--out", required=True)
    parser.add_argument("--record", help="a folder for the speaker recording, made into speaker.mp4")
    parser.add_argument("--size", default="640x360", help="the tiles' size: what the engine asks of the camera")
    parser.add_argument("--webinar", nargs=2, metavar=("URL", "LOW_URL"),
                        help="also publish the gallery live to these RTMP addresses (main and low stream)")
    parser.add_argument("--webinar-microphone", help="the live chain's microphone, by its listed name")
    args = parser.parse_args()
    width, height = (int(x) for x in args.size.split("x"))

    events = queue.Queue()
    leave = threading.Event()

    def read_commands():
        for line in sys.stdin:
            if line.strip() == "leave":
                break
        leave.set()
    threading.Thread(target=read_commands, daemon=True).start()
    shell = m.new_VXMShell()
    m.VXMShell_SetLogFilePath(shell, os.path.join(args.out, "shell_%d.log" % args.number))
    m.VXMShell_DoInit(shell, 0, lambda *a: events.put((time.monotonic(), a)), "meeting-%d" % args.number)

    chosen = {}
    camera = pick(m.VXMShell_GetVideoDeviceList(shell), args.camera)
    _, microphones = m.VXMShell_GetAudioDeviceList(shell)
    _, speakers = m.VXMShell_GetAudioSpeakerInfo(shell)
    microphone, speaker = pick(microphones, args.microphone), pick(speakers, args.speaker)
    chosen["camera"] = camera and m.VXMShell_SetVideoDeviceByName(shell, camera)
    chosen["microphone"] = microphone and m.VXMShell_SetAudioDeviceByName(shell, microphone)
    chosen["speaker"] = speaker and m.VXMShell_SetSpeakerDevice(shell, speaker)
    say("devices", camera=camera, microphone=microphone, speaker=speaker, chosen=chosen,
        cameras=len(m.VXMShell_GetVideoDeviceList(shell)), microphones=len(microphones), speakers=len(speakers))
    if args.record:
        os.makedirs(args.record, exist_ok=True)
        m.VXMShell_SetRecordingPath(shell, args.record.rstrip("/") + "/")
        m.VXMShell_SetRecordingMode(shell, 0)

    join_start = time.monotonic()
    joined_at = None
    accepted = m.VXMShell_JoinEvent(shell, args.server, "t", "", "event-1", args.name, "", 0, m.Dovra_Meeting, 0,
                                    "")
    say("join", accepted=bool(accepted))
    streams = {}
    own_id = None
    chat_sent = False
    recording = False
    order = [args.number] + [n for n in range(1, args.participants + 1) if n != args.number]
    gallery = Gallery(os.path.join(args.out, "gallery_%d.y4m" % args.number), args.participants, width, height,
                      ["Participant %d%s" % (n, " (you)" if n == args.number else "") for n in order])
    live, live_started = None, False
    if args.webinar:
        import live as live_chain
        live = live_chain.Live(args.webinar[0], args.webinar[1], args.webinar_microphone)
        attached = gallery.attach(live.sink, PUSH_FPS)
        say("live", microphone=live.microphone, attached=attached)
    next_tile = time.monotonic()
    next_stats = time.monotonic() + 1
    end = None
    hard_end = time.monotonic() + args.seconds + 120
    last_frames = {}
    while accepted:
        now = time.monotonic()
        if (end is not None and now >= end) or now >= hard_end or leave.is_set():
            break
        if gallery.write_error is not None:
            write_failed(*gallery.write_error)
            break
        while True:
            try:
                at, event = events.get_nowait()
            except queue.Empty:
                break
            kind = event[0]
            if kind == m.VXM_VideoFrame:
                name, user_id = event[1], event[6]
                if name not in streams:
                    streams[name] = Stream(shell, name, user_id)
                    say("stream", name=name, user=user_id, width=event[2], height=event[3])
            elif kind == m.Dovra_StatusChange:
                say("status", status=event[1])
                if event[1] == JOINED and joined_at is None:
                    joined_at = at
                    end = at + args.seconds
                    say("joined", join_ms=1000 * (at - join_start))
            elif kind == m.Dovra_JoinResult:
                own_id = event[1][1]
                say("join_result", result=event[1][0], client=own_id)
            elif kind == m.Dovra_UpdateParticipant:
                say("roster", size=len(event[1]) if isinstance(event[1], list) else -1)
            elif kind == m.Dovra_ReceiveChatMSG3:
                kind3, user, text, stamp = event[1]
                say("chat", user=user, text=text if isinstance(text, str) else repr(text))
        for stream in streams.values():
            number = stream.poll()
            if number is not None:
                say("frame", stream=stream.name, number=number)
        if not chat_sent and joined_at is not None and sum(
                1 for s in streams.values() if s.frames and s.last_number >= 0 and
                (s.last_number >> 12) != args.number) >= args.participants - 1:
            # Everyone's camera is here: everyone has joined and hears chat,
            # and the recording starts with a speaker's picture.
            chat_sent = bool(m.VXMShell_SendChatMsg3(shell, 1000 + args.number, args.chat))
            say("chat_sent", ok=chat_sent, text=args.chat)
            if args.record:
                recording = bool(m.VXMShell_StartRecord(shell, True))
                say("recording", started=recording)
        if joined_at is not None and now >= next_tile:
            if gallery.thread is None:
                gallery.start()
            next_tile = now + 1.0 / GALLERY_FPS
            gallery.offer(tiles(streams, args.number, args.participants))
        if live is not None and not live_started and gallery.refreshed:
            # Live once the gallery's frames flow: its time live is all
            # pictures.
            live.start()
            live_started = True
        if now >= next_stats:
            next_stats += 1
            counts = {s.name: s.frames - last_frames.get(s.name, 0) for s in streams.values()}
            last_frames = {s.name: s.frames for s in streams.values()}
            say("stats", fps=counts, streams={s.name: s.last_number >> 12 if s.last_number >= 0 else -1
                                              for s in streams.values()})
            if live_started:
                say("live_stats", **live.stats())
        time.sleep(POLL_S)

    if recording:
        m.VXMShell_StartRecord(shell, False)
        say("recording", started=False)
    if live is not None:
        live_s, notes = live.stop()
        gallery.attach(None, 0)
        say("live_stopped", live_s=live_s, notes=notes, **live.stats())
        live.close()
        if gallery.scene is not None:
            # When each number went into the live gallery, for the viewer.
            drawn = os.path.join(args.out, "work", "live_drawn.json")
            try:
                with open(drawn, "w") as f:
                    json.dump({"size": gallery.scene.size, "drawn": gallery.scene.drawn_at}, f)
            except OSError as why:
                write_failed(drawn, why)
    pictures = tiles(streams, args.number, args.participants)
    rendered = gallery.finish(os.path.join(args.out, "gallery_%d.png" % args.number), pictures)
    say("gallery", frames=gallery.frames, drawn=gallery.drawn, refreshed=gallery.refreshed,
        tiles=[p is not None for p in pictures], renderer=rendered)
    left = m.VXMShell_LeaveEvent(shell)
    say("left", ok=bool(left))
    m.VXMShell_Uninit(shell)
    m.delete_VXMShell(shell)
    if args.record:
        result = transcode(args.record, os.path.join(args.out, "speaker.mp4"))
        say("transcoded", **result)
    usage = resource.getrusage(resource.RUSAGE_SELF)
    say("usage", cpu_s=usage.ru_utime + usage.ru_stime, max_rss_kb=usage.ru_maxrss,
        joined=joined_at is not None, accepted=bool(accepted))
    return 0 if joined_at is not None else 1


def tiles(streams, own, count):
    """The tiles' latest pictures in participant order, own first."""
    by_who = {}
    for stream in streams.values():
        if stream.latest is not None and stream.last_number >= 0:
            by_who[stream.last_number >> 12] = stream.latest
    order = [own] + [n for n in range(1, count + 1) if n != own]
    return [by_who.get(n) for n in order]


if __name__ == "__main__":
    sys.exit(main())
