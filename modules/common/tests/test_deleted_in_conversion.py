"""An entry whose argument runs Python code while it converts (an int whose
truth, a "this" property on a pointer or text argument) that deletes the
entry's own object: the entry makes no call on the freed object and gives
its neutral result with one line. A renderer deleted by Python code that its
entry runs itself (a number read) goes once the entry returned. Each row
runs in a child process under a watchdog, so a crash or a hang fails the row
alone."""
import json
import os
import subprocess
import sys
import time
import unittest

WATCHDOG_SECONDS = 120
HANG_GUARD_SECONDS = 60
TURNED_AWAY = ': the object was deleted while the arguments were read; nothing done'
RENDER_LATER = 'delete_CRender: asked inside an entry of the renderer; done once it returns'


class Once:
    """Runs |delete| the first time it is called, never again."""

    def __init__(self, delete):
        self.delete = delete

    def __call__(self):
        delete, self.delete = self.delete, None
        if delete:
            delete()


class DeletingTruth(int):
    """True; reading its truth deletes the object first."""

    def __new__(cls, delete):
        value = int.__new__(cls, 1)
        value.delete = Once(delete)
        return value

    def __bool__(self):
        self.delete()
        return True


class DeletingNumber:
    """A number that deletes the object when read as one."""

    def __init__(self, delete):
        self.delete = Once(delete)

    def __float__(self):
        self.delete()
        return 1.0


class DeletingThis:
    """Carries |pointer| as "this"; without an instance dictionary the
    converter reads the property, which deletes the object first."""
    __slots__ = ('delete', 'pointer')

    def __init__(self, delete, pointer):
        self.delete = Once(delete)
        self.pointer = pointer

    @property
    def this(self):
        self.delete()
        return self.pointer


def text_pointer(wide):
    import _vxprobe_a as a
    pointer = a.TextPointer(wide)
    assert pointer is not None, 'no module registered the text pointer type'
    return pointer


def render_end():
    import _scenegl as s
    r = s.new_CRender()
    return s.CRender_EndRender(r, DeletingTruth(lambda: s.delete_CRender(r)))


def render_set_texture():
    import _scenegl as s
    r = s.new_CRender()
    texture = s.new_CAutoCellTexture(r)
    result = s.CRender_SetTexture(r, DeletingThis(lambda: s.delete_CRender(r), texture))
    s.delete_CAutoCellTexture(texture)
    return result


def render_draw_rect():
    import _scenegl as s
    r = s.new_CRender()
    return s.CRender_DrawRect(r, 0, 0, DeletingNumber(lambda: s.delete_CRender(r)), 10)


def texture_hollow():
    import _scenegl as s
    r = s.new_CRender()
    texture = s.new_CAutoCellTexture(r)
    result = s.CTexture_SetHollow(texture, DeletingTruth(lambda: s.delete_CAutoCellTexture(texture)))
    s.delete_CRender(r)
    return result


def threads():
    return set(os.listdir('/proc/self/task'))


def wait_for_threads(before):
    """A shell deleted inside its own entry goes on a thread of its own once
    the entry returned: the row ends once every thread started since
    |before| has ended."""
    deadline = time.monotonic() + HANG_GUARD_SECONDS
    while threads() - before:
        if time.monotonic() > deadline:
            raise AssertionError('the shell teardown never ended')
        time.sleep(0.01)


def shell_start_record():
    import _VXMShell as m
    before = threads()
    shell = m.new_VXMShell()
    result = m.VXMShell_StartRecord(shell, DeletingTruth(lambda: m.delete_VXMShell(shell)))
    wait_for_threads(before)
    return result


def shell_recording_path():
    import _VXMShell as m
    path = text_pointer(False)
    before = threads()
    shell = m.new_VXMShell()
    result = m.VXMShell_SetRecordingPath(shell, DeletingThis(lambda: m.delete_VXMShell(shell), path))
    wait_for_threads(before)
    return result


def tarn_mute():
    import _TarnShell as t
    shell = t.new_TarnShell()
    return t.TarnShell_MuteAudio(shell, DeletingTruth(lambda: t.delete_TarnShell(shell)))


def sound_speaker():
    import _PySoundPlayer as sp
    player = sp.new_PySoundPlayer()
    speaker = DeletingThis(lambda: sp.delete_PySoundPlayer(player), text_pointer(True))
    return sp.PySoundPlayer_SetSpeaker(player, speaker)


def voice_speaker():
    import _PyVoicePlayer as vp
    player = vp.new_PyVoicePlayer()
    speaker = DeletingThis(lambda: vp.delete_PyVoicePlayer(player), text_pointer(True))
    return vp.PyVoicePlayer_SetSpeaker(player, speaker)


# entry: (row, its result, the line it logs once)
ROWS = {
    'CRender_EndRender': (render_end, None, 'CRender_EndRender' + TURNED_AWAY),
    'CRender_SetTexture': (render_set_texture, None, 'CRender_SetTexture' + TURNED_AWAY),
    # The number is read inside the call, which runs on a live renderer.
    'CRender_DrawRect': (render_draw_rect, None, RENDER_LATER),
    'CTexture_SetHollow': (texture_hollow, None, 'CTexture_SetHollow' + TURNED_AWAY),
    'VXMShell_StartRecord': (shell_start_record, False, 'VXMShell_StartRecord' + TURNED_AWAY),
    'VXMShell_SetRecordingPath': (shell_recording_path, False, 'VXMShell_SetRecordingPath' + TURNED_AWAY),
    'TarnShell_MuteAudio': (tarn_mute, None, 'TarnShell_MuteAudio' + TURNED_AWAY),
    'PySoundPlayer_SetSpeaker': (sound_speaker, 0, 'PySoundPlayer_SetSpeaker' + TURNED_AWAY),
    'PyVoicePlayer_SetSpeaker': (voice_speaker, 0, 'PyVoicePlayer_SetSpeaker' + TURNED_AWAY),
}


class DeletedInConversionTest(unittest.TestCase):
    def test_entries_give_their_neutral_result(self):
        # The children run side by side, so one watchdog bounds them all.
        started = time.monotonic()
        children = {entry: subprocess.Popen([sys.executable, os.path.abspath(__file__), entry],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for entry in ROWS}
        try:
            for entry, (_, neutral, line) in ROWS.items():
                with self.subTest(entry):
                    process = children[entry]
                    try:
                        out, err = process.communicate(
                            timeout=max(1, WATCHDOG_SECONDS - (time.monotonic() - started)))
                    except subprocess.TimeoutExpired:
                        process.kill()
                        _, err = process.communicate()
                        self.fail('%s hung for %d s; stderr ends:\n%s' % (entry, WATCHDOG_SECONDS, err[-3000:]))
                    self.assertEqual(0, process.returncode, '%s failed; stderr ends:\n%s' % (entry, err[-6000:]))
                    self.assertEqual(neutral, json.loads(out.splitlines()[-1]))
                    self.assertEqual(1, err.count(line), err[-3000:])
        finally:
            for process in children.values():
                if process.poll() is None:
                    process.kill()
                    process.communicate()


if __name__ == '__main__':
    if len(sys.argv) == 2 and sys.argv[1] in ROWS:
        sys.stdout.write(json.dumps(ROWS[sys.argv[1]][0]()) + '\n')
    else:
        unittest.main()
