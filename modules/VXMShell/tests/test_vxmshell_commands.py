"""Meeting commands against the recording session double: what each passes to
the session object, what Python gets back, and what reaches the meeting log."""
import json
import os
import re
import unittest

from vxm_app import App
from vxm_constants import CONSTANTS

# The child runs each expression and reports its result, the session calls
# it made and the meeting-log lines it wrote.
RUNNER = """
import ctypes, json, os, _VXMShell as m, _vxmshell_probe as probe
trace = os.environ["VX_DOUBLE_TRACE"]
def lines():
    with open(trace) as f:
        return f.read().splitlines()
events = []
s = m.new_VXMShell()
m.VXMShell_DoInit(s, 0, lambda *a: events.append(list(a)), "p")
def replay(text, sender=7):
    data = bytes.fromhex(text)
    buffer = ctypes.create_string_buffer(data, len(data))
    m.VXMShell_onCallback(s, None, 53, 0, sender, len(data), probe.PixelsAt(ctypes.addressof(buffer)))
    return events[:]
out = []
for expr in json.loads(os.environ["VXM_EXPRS"]):
    before = len(lines())
    del events[:]
    try:
        result = repr(eval(expr))
    except Exception as e:
        result = type(e).__name__
    new = lines()[before:]
    out.append([expr, result, [l for l in new if not l.startswith("OnLogMessage")],
                [l.split("]", 1)[1] for l in new if l.startswith("OnLogMessage")], list(events)])
m.VXMShell_Uninit(s)
m.delete_VXMShell(s)
print("RESULTS " + json.dumps(out))
"""

GIL = re.compile(r" gil=(\d)$")


def run_table(exprs, env=None, **app_args):
    app = App(**app_args)
    try:
        environment = {"VXM_EXPRS": json.dumps(exprs)}
        environment.update(env or {})
        run = app.run(RUNNER, env=environment)
        if run.returncode != 0:
            raise AssertionError(run.stderr[-3000:])
        line = [l for l in run.stdout.splitlines() if l.startswith("RESULTS ")][0]
        return {row[0]: row[1:] for row in json.loads(line[len("RESULTS "):])}
    finally:
        app.close()


def session_calls(recorded):
    """The session calls without their interpreter-lock mark, and the marks."""
    return [GIL.sub("", l) for l in recorded], [int(GIL.search(l).group(1)) for l in recorded if GIL.search(l)]


HANDWRITING = ("0002000207800438000000ff00000002" + "0000803f" + "00000040" + "00004040" + "00008040")

TABLE = [
    # (expression, result, session calls)
    ("m.VXMShell_SendClientStatusToServer(s, True, False, True, True)", "True", ["SetVideoParam 26 uint=13"]),
    ("m.VXMShell_SetVideoPinList(s, 7, [3, 9])", "True", ["SetVideoParam 65 {7,2,[3,9],null}"]),
    ("m.VXMShell_SetVideoPinList(s, 7, [])", "True", ["SetVideoParam 65 {7,0,null,null}"]),
    ("m.VXMShell_StartRollCall(s, -1, [{'fieldName': 'Name', 'fieldType': 1}])", "True",
     ["StartRollCall 2147483647 1 [Name|1]"]),
    ("m.VXMShell_StartRollCall(s, 30, [])", "False", []),
    ("m.VXMShell_UpdateRCDur(s, -1)", "True", ["UpdateRCDur -1"]),
    ("m.VXMShell_ForwardOption(s, None, 10001, None, 0, 0)", "True", ["ForwardOption 0 null 10001 0 null 0 0"]),
    ("m.VXMShell_ForwardOption(s, [1, 2], 10002, ['a', 'b'], 1, 2)", "True",
     ["ForwardOption 2 [1,2] 10002 2 [a,b] 1 2"]),
    ("m.VXMShell_InitFileUpload(s, 'f', 'png', 5)", "True", ["InitFileUpload f png 5 1"]),
    ("m.VXMShell_InitFileUpload(s, 'f', None, 5, 7)", "True", ["InitFileUpload f null 5 7"]),
    ("m.VXMShell_InitFileUpload(s, 'f')", "NotImplementedError", []),
    ("m.VXMShell_SetLocalEnabledDevice(s, True, False)", "True",
     ["SetLocalEnabledDevice camera=0 screen=0 microphone=1"]),
    ("m.VXMShell_SetAudioParam(s, 2, 5)", "False", []),
    ("m.VXMShell_SetAudioParam(s, 0, 5)", "True", ["SetAudioParam 0 int=5"]),
    ("m.VXMShell_Base64KeytoFingerprint(s, 'QUJD', 4)", "[1, 'fp:QUJD']", ["Base64KeytoFingerprint QUJD 4 capacity=65"]),
    ("m.VXMShell_SetDisplayMode(s, 1)", "True", ["SetVideoParam 1 int=1"]),
    ("m.VXMShell_SetRecordingPath(s, '/tmp/r')", "True", ["SetVideoParam 14 text=/tmp/r"]),
    ("m.VXMShell_SetRecordingMode(s, 2)", "True", ["SetVideoParam 16 int=2"]),
    ("m.VXMShell_StartRecord(s, True)", "True", ["SetVideoParam 15 bool=1"]),
    ("m.VXMShell_PauseRecord(s, 4)", "True", ["SetVideoParam 19 int=4"]),
    ("m.VXMShell_SetRemoteVideoResolution(s, 1280, 720)", "True", ["SetVideoParam 66 {1280,720,null,null}"]),
    ("m.VXMShell_SetDesktopResolution(s, 1920, 1080)", "True", ["SetVideoParam 37 {1920,1080,null,null}"]),
    ("m.VXMShell_BroadcastDesktopAspect(s, 16, 9)", "True", ["SetVideoParam 33 {16,9,null,null}"]),
    ("m.VXMShell_ForceLowResolutionDT(s)", "True", ["SetVideoParam 52 (nil)"]),
    ("m.VXMShell_SetGoogleHead(s, 1)", "True", ["SetVideoParam 61 int=1"]),
    ("m.VXMShell_SetPinkNoiseRange(s, True, 10, 2)", "True", ["SetAudioParam 6 {1,10,2,null}"]),
    ("m.VXMShell_SetPoorConnectionAudioRange(s, False, -1, -9)", "True", ["SetAudioParam 7 {0,-1,-9,null}"]),
    ("m.VXMShell_SetAllAudioMute(s, True)", "True", ["SetAudioParam 4 bool=1"]),
    ("m.VXMShell_SetSystemVolume(s, 70)", "True", ["SetAudioParam 8 int=70"]),
    ("m.VXMShell_SetEnableDeclick(s, False)", "True", ["SetAudioParam 13 bool=0"]),
    ("m.VXMShell_SetParticipantInfo(s, 5, 'Zoë', True, False, 80)", "True",
     ["SetParticipantInfo 5 nickname=Zoë video_mute=1 audio_mute=0"]),
    ("m.VXMShell_SetParticipantInfo(s, 5, None, False, True, 0)", "True",
     ["SetParticipantInfo 5 nickname='' video_mute=0 audio_mute=1"]),
    ("m.VXMShell_SetParticipantInfo(s, 5, 'n' * 749, False, False, 0)", "True",
     ["SetParticipantInfo 5 nickname=%s video_mute=0 audio_mute=0" % ("n" * 749)]),
    ("m.VXMShell_SetParticipantInfo(s, 5, 'n' * 800, False, False, 0)", "False", []),
    ("m.VXMShell_SetParticipantInfo(s, 5, 'n', False, False, 'x')", "TypeError", []),
    ("m.VXMShell_SetActiveParticipantNum(s, 9)", "True", ["SetActiveParticipantNum 9"]),
    ("m.VXMShell_QueryParticipantLimit(s)", "250", ["GetVideoParam 10"]),
    ("m.VXMShell_SetForceReconneting(s)", "True", ["SetVideoParam 11 (nil)"]),
    ("m.VXMShell_SetAPPVersion(s, '3.1')", "True", ["SetVideoParam 7 text=3.1"]),
    ("m.VXMShell_SetUserDeviceID(s, None)", "True", ["SetVideoParam 20 text=null"]),
    ("m.VXMShell_RegisterViewerInfo(s, 3, 'c', 'd', 't')", "True", ["SetVideoParam 47 {3,c,d,t}"]),
    ("m.VXMShell_RegisterViewerInfo(s, 3, 'c' * 250, 'd', 't')", "False", []),
    ("m.VXMShell_SetEnableSendLogToS(s, True)", "True", ["SetVideoParam 62 bool=1"]),
    ("m.VXMShell_SendLocalNetworkTestResult(s, False)", "True", ["SetVideoParam 68 bool=0"]),
    ("m.VXMShell_SetLocalEncryptionInfo(s, 'k1', 'k2')", "True", ["SetVideoParam 27 {k1,k2,null,null}"]),
    ("m.VXMShell_ParticipantEncryptVerified(s, [])", "True", ["SetVideoParam 28 {0,null,null,null}"]),
    ("m.VXMShell_ParticipantEncryptVerified(s, (1, 2))", "TypeError", []),
    ("m.VXMShell_ParticipantVerifyFailed(s, [1, 'x'])", "TypeError", []),
    ("m.VXMShell_ParticipantVerifyFailed(s, [6])", "True", ["SetVideoParam 31 {1,[6],null,null}"]),
    ("m.VXMShell_ReportEmotion(s, [4])", "True", ["SetVideoParam 51 {1,[4],null,null}"]),
    ("m.VXMShell_AdmitMultiParticipantFromWaitingRoom(s, [8, 2 ** 32 + 5])", "True",
     ["SetVideoParam 58 {2,[8,5],null,null}"]),
    ("m.VXMShell_GetEmotion(s, 'x')", "None", []),
    ("m.VXMShell_GetEmotion(s, 'x', True)", "None", []),
    ("m.VXMShell_GetFeatures(s, 'x', 3, True)", "None", []),
    ("m.VXMShell_SaveFeatures(s, object())", "None", []),
    ("m.VXMShell_RequestFrameInfoUpdate(s)", "None", []),
    ("m.VXMShell_QueryChatUserInfo(s)", "True", ["GetVideoParam 6"]),
    ("m.VXMShell_SendChatMsg(s, 4, 'hi there')", "True", ["SendChatMsg 4 hi_there 0 0"]),
    ("m.VXMShell_SendChatMsg3(s, 4, 'x' * 2001)", "False", ["SendChatMsg3 4 2001 0 0"]),
    ("m.VXMShell_SendFileMsg3(s, 4, 'f.png')", "True", ["SendFileMsg3 4 f.png 0 0"]),
    ("m.VXMShell_QueryChatMsgCount(s)", "1", ["QueryChatMsgCount"]),
    ("m.VXMShell_QueryChatMsgCount3(s)", "1", ["QueryChatMsgCount3"]),
    ("m.VXMShell_QueryChatMsg(s, 1, 2)", "True", ["QueryChatMsg 1 2 null"]),
    ("m.VXMShell_QueryChatMsg3(s, 3, 4)", "True", ["QueryChatMsg3 3 4 null"]),
    ("m.VXMShell_CompleteFileUpload(s)", "True", ["CompleteFileUpload"]),
    ("m.VXMShell_CancelFileUpload(s)", "True", ["CancelFileUpload"]),
    ("m.VXMShell_BRRegister(s, [], 300)", "True", ["BRRegister 0 null 300"]),
    ("m.VXMShell_BRRegister(s, [{'eventId': 'E1', 'title': 'T'}, {'eventId': None}, {'eventId': 'x' * 15}], 60)",
     "True", ["BRRegister 3 [E1|T][''|''][%s|''] 60" % ("x" * 15)]),
    ("m.VXMShell_BRRegister(s, [{'eventId': 'x' * 16, 'title': 'T'}], 60)", "False", []),
    ("m.VXMShell_BRRegister(s, [{'eventId': 'x' * 17, 'title': 'T'}], 60)", "False", []),
    ("m.VXMShell_BRRegister(s, [{'eventId': 'E', 'title': 't' * 300}], 60)", "False", []),
    ("m.VXMShell_BRRegister(s, 'rooms', 1)", "TypeError", []),
    ("m.VXMShell_BRRegister(s, [5], 1)", "TypeError", []),
    ("m.VXMShell_BRRegister(s, [{'eventId': 5}], 1)", "TypeError", []),
    ("m.VXMShell_BRMoveUser(s, [], 'E')", "False", []),
    ("m.VXMShell_BRMoveUser(s, [1, 2], 'E')", "True", ["BRMoveUser 2 [1,2] E"]),
    ("m.VXMShell_BRMoveUser(s, None, 'E')", "TypeError", []),
    ("m.VXMShell_BRMoveRoom(s, ['A', 'B'], 'E')", "True", ["BRMoveRoom 2 [A,B] E"]),
    ("m.VXMShell_BRMoveRoom(s, ['A', 3], 'E')", "TypeError", []),
    ("m.VXMShell_BRRename(s, 'E', 'T')", "True", ["BRRename E T"]),
    ("m.VXMShell_BRBroadcastMsg(s, None)", "True", ["BRBroadcastMsg ''"]),
    ("m.VXMShell_StartRollCall(s, 10, [{'fieldName': 'f' * 300, 'fieldType': 0}])", "False", []),
    ("m.VXMShell_StartRollCall(s, 10, [{'fieldName': 'f'}])", "TypeError", []),
    ("m.VXMShell_StartRollCall(s, 10, [{'fieldType': 3}])", "True", ["StartRollCall 10 1 [''|3]"]),
    ("m.VXMShell_StopRollCall(s)", "True", ["StopRollCall"]),
    ("m.VXMShell_AddHostPermission(s, 9)", "True", ["SetVideoParam 53 int=9"]),
    ("m.VXMShell_RemoveHostPermission(s, 9)", "True", ["SetVideoParam 54 int=9"]),
    ("m.VXMShell_StopOthersSharing(s)", "True", ["SetVideoParam 55 (nil)"]),
    ("m.VXMShell_RequestKickUser(s, 3)", "True", ["SetVideoParam 50 int=3"]),
    ("m.VXMShell_AdmitParticipantFromWaitingRoom(s, 3)", "True", ["SetVideoParam 56 int=3"]),
    ("m.VXMShell_MoveParticipantToWaitingRoom(s, 3)", "True", ["SetVideoParam 57 int=3"]),
    ("m.VXMShell_RequestCloseMeeting(s)", "True", []),
    ("m.VXMShell_MakePhoneCall(s, 'a', 'q', 'c', 4, 'e', 'f')", "True", ["PhonelineInvite a q c 4 e f"]),
    ("m.VXMShell_PhonelineCancel(s)", "True", ["PhonelineCancel"]),
    ("m.VXMShell_PhonelineDTMF(s, 5)", "True", ["PhonelineDTMF 5"]),
    ("m.VXMShell_SetProxyInfo(s, 'proxy', 8080, '', '')", "True", ["SetProxyInfo proxy 8080 '' ''"]),
    ("m.VXMShell_SetProxyInfo(s, 'proxy', -1, '', '')", "OverflowError", []),
    ("m.VXMShell_SendLaserPenPosition(s, 12, 0.5, 0.25)", "True", ["SendUserMsg 12 12 000100010000003f0000803e"]),
    ("m.VXMShell_SendWhiteboardCmd(s, 12, 258)", "True", ["SendUserMsg 12 6 000200030102"]),
    ("m.VXMShell_SendWhiteboardCmd(s, 12, 70000)", "OverflowError", []),
    ("m.VXMShell_SendHandwriting(s, 12, 1920, 1080, 255, [(1.0, 2.0), (3.0, 4)])", "True",
     ["SendUserMsg 12 32 " + HANDWRITING]),
    ("m.VXMShell_SendHandwriting(s, 12, 1, 2, 3, [])", "True", ["SendUserMsg 12 16 00020002000100020000000300000000"]),
    ("m.VXMShell_SendHandwriting(s, 12, 1, 2, 3, [(1.0,)])", "TypeError", []),
    ("m.VXMShell_SendHandwriting(s, 12, 1, 2, 3, [(1.0, 'y')])", "TypeError", []),
    ("m.VXMShell_SendHandwriting(s, 12, 1, 2, 3, None)", "TypeError", []),
    ("m.VXMShell_EnableLaserPen(s, True)", "True", ["SetVideoParam 34 bool=1"]),
    ("m.VXMShell_RequestLaserPen(s, False)", "True", ["SetVideoParam 32 bool=0"]),
    ("m.VXMShell_EnableWhiteBoard(s, True)", "True", ["SetVideoParam 44 bool=1"]),
    ("m.VXMShell_RequestWhiteBoardPen(s, True)", "True", ["SetVideoParam 43 bool=1"]),
    ("m.VXMShell_EnableUndo(s, False)", "True", ["SetVideoParam 46 bool=0"]),
]


class CommandsTest(unittest.TestCase):
    def test_commands_against_the_recording_double(self):
        got = run_table([row[0] for row in TABLE], env={"VX_DOUBLE_PARTICIPANT_LIMIT": "250"})
        for expr, result, calls in TABLE:
            with self.subTest(expr=expr[:90]):
                self.assertEqual(got[expr][0], result)
                recorded, gil = session_calls(got[expr][1])
                self.assertEqual(recorded, calls)
                # Only StartRecord keeps the interpreter lock during the call.
                self.assertEqual(gil, [1 if "StartRecord(" in expr else 0] * len(calls))

    def test_meeting_log_lines(self):
        exprs = ["m.VXMShell_SendClientStatusToServer(s, True, False, True, True)",
                 "m.VXMShell_BRRegister(s, [], 300)",
                 "m.VXMShell_BRRegister(s, [{'eventId': 'E1', 'title': 'T'}], 5)",
                 "m.VXMShell_BRMoveUser(s, [], 'E')",
                 "m.VXMShell_BRBroadcastMsg(s, 'hello')",
                 "m.VXMShell_SetProxyInfo(s, 'proxy', 8080, 'user', 'hunter2')",
                 "m.VXMShell_SetParticipantInfo(s, 5, 'n' * 800, False, False, 0)",
                 "m.VXMShell_SetDisplayMode(s, 1)"]
        got = run_table(exprs)
        self.assertEqual(got[exprs[1]][2], ["[VXMShell] BRRegister, sec = 300", "[VXMShell] BRRegister, nSize = 0",
                                            "[VXMShell] BRRegister, ret = 1"])
        self.assertEqual(got[exprs[2]][2], ["[VXMShell] BRRegister, sec = 5", "[VXMShell] eventInfo[0] = E1 , T",
                                            "[VXMShell] BRRegister, ret = 1"])
        self.assertEqual(got[exprs[3]][2], ["[VXMShell] BRMoveUser, target eventId = E",
                                            "[VXMShell] BRMoveUser, nSize = 0", "[VXMShell] BRMoveUser, ret = 0"])
        self.assertEqual(got[exprs[4]][2], ["[VXMShell] BRBroadcastMsg, msglen = 5",
                                            "[VXMShell] BRBroadcastMsg, ret = 1"])
        self.assertEqual(got[exprs[5]][2], ["[VXMShell] SetProxyInfo"])
        self.assertEqual(got[exprs[6]][2], ["[VXMShell] SetParticipantInfo: nickname of 800 bytes does not fit 749\\n"])
        self.assertEqual(got[exprs[7]][2], ["[VXMShell] SetDisplayMode Dovra_Mode_type: 1\\n"])

    def test_without_a_session_object(self):
        exprs = ["m.VXMShell_SetDisplayMode(s, 1)", "m.VXMShell_SetGoogleHead(s, 1)",
                 "m.VXMShell_QueryParticipantLimit(s)", "m.VXMShell_Base64KeytoFingerprint(s, 'QUJD', 4)",
                 "m.VXMShell_QueryChatMsgCount(s)", "m.VXMShell_RequestCloseMeeting(s)",
                 "m.VXMShell_BRRename(s, 'E', 'T')", "m.VXMShell_PhonelineDTMF(s, 5)",
                 "m.VXMShell_EnableLaserPen(s, True)", "m.VXMShell_SetVideoPinList(s, 1, 'not checked')",
                 "m.VXMShell_SendHandwriting(s, 1, 1, 1, 1, [])", "m.VXMShell_MakePhoneCall(s, 'a', 'b', 'c', 1, 'e', 'f')",
                 "m.VXMShell_RequestDumpAudioData(s)"]
        got = run_table(exprs, env={"VX_DOUBLE_NO_SESSION": "1"})
        results = [got[e][0] for e in exprs]
        self.assertEqual(results, ["False", "False", "0", "[0, '']", "0", "True", "False", "False", "False", "False",
                                   "False", "False", "None"])
        for e in exprs:
            self.assertEqual(session_calls(got[e][1])[0], [], e)
        logs = {e: got[e][2] for e in exprs}
        self.assertEqual(logs[exprs[0]], [])
        self.assertEqual(logs[exprs[1]], ["[VXMShell] SetGoogleHead: 1"])
        self.assertEqual(logs[exprs[4]], ["[VXMShell] QueryChatMsgCount"])
        self.assertEqual(logs[exprs[6]], ["[VXMShell] BRRename, target eventId = E, title: T",
                                          "[VXMShell] BRRename, ret = 0"])
        self.assertEqual(logs[exprs[7]], ["[VXMShell] PhonelineDTMF 5"])
        self.assertEqual(logs[exprs[11]], ["[VXMShell] PhonelineInvite a b c 1 e f"])

    def test_sent_user_messages_decode_to_the_same_values(self):
        exprs = ["m.VXMShell_SendHandwriting(s, 12, 1920, 1080, 255, [(1.0, 2.0), (3.0, 4.5)])",
                 "m.VXMShell_SendLaserPenPosition(s, 12, 0.5, -0.25)", "m.VXMShell_SendWhiteboardCmd(s, 12, 258)"]
        got = run_table(exprs)
        replay = ["replay(%r)" % session_calls(got[e][1])[0][0].split()[-1] for e in exprs]
        back = run_table(replay)
        self.assertEqual([back[r][0] for r in replay], [
            "[[53, 2, 7, 1920, 1080, 255, [(1.0, 2.0), (3.0, 4.5)]]]", "[[53, 1, 7, 0.5, -0.25]]", "[[53, 3, 7, 258]]"])


class SessionEventTest(unittest.TestCase):
    def test_status_change_asks_the_session(self):
        exprs = ["m.VXMShell_onCallback(s, None, 16, 0, 0, 0, None) or events[:]"]
        got = run_table(exprs, env={"VX_DOUBLE_STATUS": "22", "VX_DOUBLE_STATUS_ERROR": "17"})
        self.assertEqual(got[exprs[0]][0], "[[%d, 17]]" % VXM_ERROR_REPORT)
        self.assertEqual(session_calls(got[exprs[0]][1])[0], ["GetVideoParam 5", "GetVideoParam 24"])
        got = run_table(exprs, env={"VX_DOUBLE_STATUS": "4"})
        self.assertEqual(got[exprs[0]][0], "[[16, 4]]")

    def test_synchronous_answers_inside_session_calls(self):
        exprs = ["[m.VXMShell_QueryParticipantLimit(s), events[:]]",
                 "[m.VXMShell_QueryChatUserInfo(s), events[:]]",
                 "[m.VXMShell_RequestDumpAudioData(s), events[:]]",
                 "[m.VXMShell_DumpAudioData(s, 1, 'missing/dump.raw'), os.path.exists('missing')]",
                 "[m.VXMShell_DumpAudioData(s, 1, 'dump.raw'), open('dump.raw', 'rb').read()]",
                 "m.VXMShell_DumpAudioData(s, 1, 'again.raw') or os.path.exists('again.raw')"]
        got = run_table(exprs, env={"VX_DOUBLE_SYNC_CALLBACK": "1", "VX_DOUBLE_PARTICIPANT_LIMIT": "3"})
        self.assertEqual(got[exprs[0]][0], "[3, [[119, -1, -1]]]")
        self.assertEqual(got[exprs[1]][0], "[True, [[119, -1, -1]]]")
        self.assertEqual(got[exprs[2]][0], "[None, [[%d, 108, 1]]]" % VXM_SAVE_AUDIO)
        self.assertEqual(got[exprs[3]][0], "[None, False]")
        self.assertEqual(got[exprs[3]][2], ["[VXMShell] DumpAudioData cannot write missing/dump.raw"])
        self.assertEqual(got[exprs[4]][0], "[None, b'local dump']")
        self.assertEqual(got[exprs[4]][2], [])
        self.assertEqual(got[exprs[5]][0], "False")
        self.assertEqual(got[exprs[5]][2], ["[VXMShell] DumpAudioData audio data not found"])


VXM_ERROR_REPORT = dict(CONSTANTS)["VXM_ErrorReport"]
VXM_SAVE_AUDIO = dict(CONSTANTS)["VXM_SaveAudioDataAndSend"]


class ProxyPasswordTest(unittest.TestCase):
    def test_password_never_reaches_the_log_file(self):
        app = App(logger="VXM_LOGGER")
        try:
            log = os.path.join(app.root, "meeting.log")
            run = app.run("""
                import _VXMShell as m
                s = m.new_VXMShell()
                m.VXMShell_SetLogFilePath(s, %r)
                m.VXMShell_DoInit(s, 0, print, "p")
                print(m.VXMShell_SetProxyInfo(s, "proxy.example", 3128, "alice", "s3cr3t-pw"))
                m.VXMShell_MakePhoneCall(s, "a", "b", "c", 1, "e", "f")
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
            """ % log)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("True", run.stdout)
            with open(log, "rb") as f:
                text = f.read()
            self.assertIn(b"[VXMShell] SetProxyInfo", text)
            self.assertIn(b"[VXMShell] PhonelineInvite a b c 1 e f", text)
            self.assertNotIn(b"s3cr3t-pw", text)
            self.assertIn("SetProxyInfo proxy.example 3128 alice s3cr3t-pw", "\n".join(app.trace_lines()))
        finally:
            app.close()



class ListArgumentTest(unittest.TestCase):
    def test_list_items_that_empty_their_list_while_read(self):
        # A point's __float__ or a dictionary key's __eq__ runs Python code in
        # the middle of the read; each empties the list it belongs to.
        cases = {
            "handwriting": "m.VXMShell_SendHandwriting(s, 3, 1, 2, 3, points)",
            "rooms": "m.VXMShell_BRRegister(s, rooms, 5)",
            "roll call fields": "m.VXMShell_StartRollCall(s, 30, fields)",
        }
        for name, call in cases.items():
            with self.subTest(name):
                app = App()
                try:
                    run = app.run("""
                        import _VXMShell as m
                        class Emptier:
                            def __init__(self, text):
                                self.text = text
                            def __hash__(self):
                                return hash(self.text)
                            def __eq__(self, other):
                                del victim[:]
                                return other == self.text
                            def __float__(self):
                                del victim[:]
                                return 0.25
                        s = m.new_VXMShell()
                        m.VXMShell_DoInit(s, 0, lambda *a: None, "p")
                        points = [(Emptier("x"), 0.5)] + [(0.5, 0.5)] * 2000
                        rooms = [{Emptier("eventId"): "E%d" % i, "title": "T"} for i in range(2000)]
                        fields = [{Emptier("fieldType"): 1, "fieldName": "F%d" % i} for i in range(2000)]
                        victim = {"handwriting": points, "rooms": rooms, "roll call fields": fields}[NAME]
                        result = CALL
                        print("result", result, "emptied", len(victim) == 0)
                        m.VXMShell_Uninit(s)
                        m.delete_VXMShell(s)
                    """.replace("NAME", repr(name)).replace("CALL", call))
                    self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                    self.assertIn("result True emptied True", run.stdout)
                finally:
                    app.close()


if __name__ == "__main__":
    unittest.main()
