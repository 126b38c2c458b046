"""Session events as Python receives them, injected through VXMShell_onCallback
with ctypes payloads laid out as the session object passes them."""
import ctypes
import struct
import unittest

import _VXMShell as m
from vxm_payloads import RECORDS, Recorder, record, sequence

ERR = m.VXM_Error
NOT_HANDLED = m.VXM_MsgNotHandle


class DispatchTest(unittest.TestCase):
    def setUp(self):
        self.r = Recorder()

    def tearDown(self):
        self.r.close()

    def test_numbers_and_errors(self):
        low = ctypes.c_ubyte(1)
        rows = [
            # (msg, error, first, second, payload) -> calls
            ((1, 5, -23, 0, low), [(ERR, -23, 1)]),
            ((1, 5, -20, 0, None), [(ERR, 5, -20)]),
            ((1, -1, 3, 0, None), [(ERR, -1, 3)]),
            ((1, 7, 3, 0, None), [(ERR, 7, -1)]),
            ((6, 3, 9, 0, None), [(6, 9)]),
            ((1, 0, 4, 5, None), [(1, [4, 5])]),
            ((10, 0, 2, 7, None), [(10, 7)]),
            ((10, 0, 1, 7, None), [(m.VXM_VideoCaptureError, 7)]),
            ((10, 0, 3, 7, None), []),
            ((18, 0, 1, 4, None), [(18, 4)]),
            ((39, 0, 8, 0, None), [(39, 1)]),
            ((4, 0, 1, 0, None), []),
            ((17, 0, 1, 0, None), [(17,)]),
            ((22, 0, 1, 2, None), [(22, 1, 2)]),
            ((85, 0, 1, 2, None), [(85, 1, 2)]),
            ((63, 0, 0, 0, None), [(ERR, NOT_HANDLED, 63)]),
            ((109, 0, 0, 0, None), [(ERR, NOT_HANDLED, 109)]),
            ((121, 0, 0, 0, None), [(ERR, NOT_HANDLED, 121)]),
            ((-5, 0, 0, 0, None), [(ERR, NOT_HANDLED, -5)]),
            ((94, 0, 0, 0, None), []),
            ((107, 0, 0, 0, None), []),
            ((120, 0, 0, 0, None), [(120,)]),
        ]
        for args, expected in rows:
            with self.subTest(args=args[:4]):
                self.assertEqual(self.r.fire(*args), expected)

    def test_roll_call_value_and_texts(self):
        self.assertEqual(self.r.fire(100, 0, 1, 2, ctypes.c_int32(0x7FFFFFFF)), [(100, 1, 2, -1)])
        self.assertEqual(self.r.fire(100, 0, 1, 2, ctypes.c_int32(0)), [(100, 1, 2, 0)])
        self.assertEqual(self.r.fire(2, 0, 3, 4, ctypes.c_uint64(2 ** 64 - 1)), [(2, [3, 4, "18446744073709551615"])])
        url = ctypes.create_string_buffer(b"https://u/xyz")
        self.assertEqual(self.r.fire(37, 0, 11, 0, url), [(37, "https://u/x")])
        self.assertEqual(self.r.fire(80, 0, 3, 6, url), [(80, 6, "htt")])
        self.assertEqual(self.r.fire(105, 0, 5, 0, url), [(105, "https")])
        self.assertEqual(self.r.fire(11, 0, 4, 0, ctypes.create_string_buffer(b"Zo\xc3\xab")), [(11, 4, "Zoë")])
        self.assertEqual(self.r.fire(94, 0, 4, 0, ctypes.create_string_buffer(b"wait")), [(94, "wait")])
        self.assertEqual(self.r.fire(107, 0, 4, 0, ctypes.create_string_buffer(b"s1")), [(107, "s1")])
        ints = [ctypes.c_int32(v) for v in (1, 2, 3, 4)]
        combo = record("Dovra_ComboStructure", **{"p_arg%d" % (i + 1): ctypes.addressof(v) for i, v in enumerate(ints)})
        self.assertEqual(self.r.fire(44, 0, 7, 8, combo), [(44, 7, 8, 3, 4, 1, 2)])
        msg, host = ctypes.create_string_buffer(b"hello"), ctypes.create_string_buffer(b"host")
        combo = record("Dovra_ComboStructure", p_arg1=ctypes.addressof(msg), p_arg2=ctypes.addressof(host))
        self.assertEqual(self.r.fire(93, 0, 0, 0, combo), [(93, {"msg": "hello", "host name": "host"})])

    def test_participants_sorted_into_six_lists(self):
        P = RECORDS["Dovra_ParticipantInfo"]
        waiting = record("Dovra_ParticipantInfo", id=4, nickname=b"Wai", vx_account=b"w@x", state=b"\x04")
        self.assertEqual(self.r.fire(0, 0, 1, 0, sequence([waiting], P)), [
            (0, []), (m.VXM_UpdateConnectingList, []), (m.VXM_UpdateUnActiveList, []),
            (m.VXM_AuthenticatingList, []), (m.VXM_UpdateLaserPointerList, [None] * 6),
            (m.VXM_UpdateWaitingRoomList, [{"dovraId": 4, "name": "Wai", "friendId": "w@x", "state": 4}])])
        people = [
            record("Dovra_ParticipantInfo", id=1, nickname=b"A", is_active=True, laser_pointer_idx=0,
                   connected_with_S=True, is_authenticate=True, network_quality=(2, 1, 3), platform=2),
            record("Dovra_ParticipantInfo", id=2, nickname=b"B", is_active=True, laser_pointer_idx=1,
                   audio_mute=True, state=b"\xf0"),
            record("Dovra_ParticipantInfo", id=3, is_active=True, laser_pointer_idx=6, connected_with_S=True,
                   is_authenticate=True),
            record("Dovra_ParticipantInfo", id=5, nickname=b"off", is_active=False, laser_pointer_idx=2),
        ]
        calls = dict(self.r.fire(0, 0, len(people), 0, sequence(people, P)))
        self.assertEqual(calls[0], [[1, "A", "", False, False, "", 2, 2, 0],
                                    [2, "B", "", True, False, "", 0, 0, -16],
                                    [3, "", "", False, False, "", 0, 0, 0]])
        self.assertEqual(calls[m.VXM_UpdateConnectingList], [2])
        self.assertEqual(calls[m.VXM_AuthenticatingList], [2])
        self.assertEqual(calls[m.VXM_UpdateUnActiveList], [[5, "off", "", False, False, "", 0, 0, 0]])
        self.assertEqual(calls[m.VXM_UpdateLaserPointerList], [None, 2, None, None, None, None])
        self.assertEqual(len(self.r.fire(0, 0, 0, 0, sequence([], P))), 6)

    def test_chats_and_users(self):
        bad = b"caf\xe9 \xff"
        chats = [record("Dovra_ChatMessage", chat_Msg=bad, user_id=7, time_stamp=2 ** 63)]
        self.assertEqual(self.r.fire(14, 0, 1, 0, sequence(chats, RECORDS["Dovra_ChatMessage"])),
                         [(14, [[7, bad.decode("utf-8", "surrogateescape"), str(2 ** 63)]])])
        ex = [record("Dovra_ChatMessageEx", chat_Msg=b"old", user_id=8, time_stamp=5)]
        self.assertEqual(self.r.fire(26, 0, 1, 0, sequence(ex, RECORDS["Dovra_ChatMessageEx"])),
                         [(14, [[8, "old", "5"]])])
        self.assertEqual(self.r.fire(24, 0, 0, 0, ex[0]), [(24, [8, "old", "5"])])
        three = record("Dovra_ChatMessage3", type=2, chat_Msg=b"x" * 2000, user_id=9, time_stamp=0)
        self.assertEqual(self.r.fire(114, 0, 1, 0, sequence([three], RECORDS["Dovra_ChatMessage3"])),
                         [(114, [[2, 9, "x" * 2000, "0"]])])
        self.assertEqual(self.r.fire(115, 0, 0, 0, three), [(115, [2, 9, "x" * 2000, "0"])])
        user = record("Dovra_ChatUserInfo", user_id=3, nickname=b"N", vx_account=b"acc")
        self.assertEqual(self.r.fire(15, 0, 1, 0, sequence([user], RECORDS["Dovra_ChatUserInfo"])),
                         [(15, [[3, "N", "acc"]])])
        voices = [record("Dovra_VoiceActivity", user_id=5, voice_active=True)]
        self.assertEqual(self.r.fire(5, 0, 1, 0, sequence(voices, RECORDS["Dovra_VoiceActivity"])), [(5, [(5, 1)])])
        self.assertEqual(self.r.fire(3, 0, 2, 1, sequence([10, 4000000000], ctypes.c_uint32)),
                         [(3, [[10, 4000000000], True])])
        self.assertEqual(self.r.fire(23, 0, 2, 0, sequence([-1, 2], ctypes.c_int32)), [(23, [-1, 2])])
        self.assertEqual(self.r.fire(46, 0, 9, 2, (ctypes.c_int32 * 2)(6, 7)), [(46, [6, 7])])

    def test_rooms_options_quality_and_uploads(self):
        rooms = [record("Dovra_BRListInfo", event_id=b"E" * 15, title=b"T1")]
        self.assertEqual(self.r.fire(79, 0, 1, 0, sequence(rooms, RECORDS["Dovra_BRListInfo"])),
                         [(79, [{"eventId": "E" * 15, "title": "T1"}])])
        self.assertEqual(self.r.fire(92, 0, 4, 0, rooms[0]), [(92, 4, {"eventId": "E" * 15, "title": "T1"})])
        status = [record("Dovra_BRStatusInfo", event_id=b"R", participant_count=3)]
        self.assertEqual(self.r.fire(82, 0, 1, 0, sequence(status, RECORDS["Dovra_BRStatusInfo"])),
                         [(82, [{"eventId": "R", "count": 3}])])
        wr = [record("Dovra_WRUserInfo", user_id=6, info=b"i")]
        self.assertEqual(self.r.fire(97, 0, 1, 0, sequence(wr, RECORDS["Dovra_WRUserInfo"])),
                         [(97, [{"userId": 6, "info": "i"}])])
        self.assertEqual(self.r.fire(86, 0, 1, 0, sequence([12], ctypes.c_uint32)), [(86, [12])])
        values = (ctypes.c_char_p * 2)(b"a", b"b")
        for count, listed in ((2, ["a", "b"]), (-3, [])):
            option = record("Dovra_ForwardOptionInfo", src_user_id=1, option_id=10001, operation=2, flag=3,
                            option_value_count=count, option_value_list=values)
            self.assertEqual(self.r.fire(106, 0, 0, 0, option), [(106, {
                "srcUserId": 1, "optionId": 10001, "operation": 2, "flag": 3, "optionValueCount": count,
                "optionValueList": listed})])
        q = record("Dovra_QosQuality", **{f: i + 1 for i, (f, _) in enumerate(RECORDS["Dovra_QosQuality"]._fields_)})
        q.microphone_bitrate_kbps = 2 ** 32 - 1
        got = self.r.fire(111, 0, 0, 0, q)[0][1]
        self.assertEqual(got["webcam_bitrate_kbps"], 1)
        self.assertEqual(got["microphone_bitrate_kbps"], 2 ** 32 - 1)
        self.assertEqual(len(got), 9)
        expiry = ctypes.create_string_buffer(b"2030-01-01XYZ")
        info = record("Dovra_ChatFileUploadInfo", expiry_string_length=10,
                      expiry=ctypes.cast(expiry, ctypes.c_char_p))
        self.assertEqual(self.r.fire(116, 0, 0, 0, info), [(116, 0, [], [], "2030-01-01")])
        urls = (ctypes.c_char_p * 1)(b"u1")
        info = record("Dovra_ChatFileUploadInfo", file_upload_url_count=1, file_upload_url_list=urls,
                      thumb_upload_url_count=-2, thumb_upload_url_list=urls, expiry_string_length=-1)
        self.assertEqual(self.r.fire(116, 0, 0, 0, info), [(116, 0, ["u1"], [], "")])
        self.assertEqual(self.r.fire(116, 0, 3, 0, None), [(116, 3)])

        class Completion(ctypes.Structure):
            _fields_ = [("n1", ctypes.c_int32), ("t1", ctypes.c_char_p), ("n2", ctypes.c_int32), ("t2", ctypes.c_char_p)]
        self.assertEqual(self.r.fire(117, 0, 1, 0, Completion(3, b"abcdef", 2, b"xyz")), [(117, 1, "abc", "xy")])

    def test_argument_errors(self):
        rows = [
            ((5, 1, 0, 0, 0, None), TypeError, "in method 'VXMShell_onCallback', argument 2 of type 'void *'"),
            ((None, 1, 0, 0, 0, 5), TypeError, "in method 'VXMShell_onCallback', argument 7 of type 'void *'"),
            ((None, 2 ** 31, 0, 0, 0, None), OverflowError, "argument 3 of type 'Dovra_Msg_ID'"),
            ((None, 1, 2 ** 31, 0, 0, None), OverflowError, "argument 4 of type 'Dovra_Error_Code'"),
            ((None, 1, 0, -1, 0, None), OverflowError, "argument 5 of type 'unsigned int'"),
        ]
        for args, error, text in rows:
            with self.subTest(args=args):
                with self.assertRaises(error) as raised:
                    m.VXMShell_onCallback(self.r.shell, *args)
                self.assertIn(text, str(raised.exception))
        self.assertEqual(self.r.calls, [])

    def test_payload_messages_without_payload_are_dropped(self):
        for msg in (0, 2, 3, 14, 24, 37, 44, 79, 100, 106, 111, 115, 117):
            with self.subTest(msg=msg):
                self.assertEqual(self.r.fire(msg, 0, 3, 0, None), [])


def user_message(payload):
    return ctypes.create_string_buffer(payload, len(payload))


class UserMessageTest(unittest.TestCase):
    def setUp(self):
        self.r = Recorder()

    def tearDown(self):
        self.r.close()

    def fire(self, payload, length=None, sender=12):
        return self.r.fire(53, 0, sender, len(payload) if length is None else length, user_message(payload))

    def test_the_three_kinds(self):
        laser = struct.pack(">HH", 1, 1) + struct.pack("<ff", 0.5, 0.25)
        self.assertEqual(self.fire(laser), [(53, 1, 12, 0.5, 0.25)])
        self.assertEqual(self.fire(bytes.fromhex("000200030102")), [(53, 3, 12, 258)])
        stroke = struct.pack(">HHHHII", 2, 2, 1920, 1080, 255, 2) + struct.pack("<ffff", 1.0, 2.0, 3.0, 4.0)
        self.assertEqual(len(stroke), 32)
        self.assertEqual(self.fire(stroke), [(53, 2, 12, 1920, 1080, 255, [(1.0, 2.0), (3.0, 4.0)])])
        self.assertEqual(self.fire(struct.pack(">HHHHII", 2, 2, 1, 2, 3, 0)), [(53, 2, 12, 1, 2, 3, [])])

    def test_dropped_messages(self):
        stroke = struct.pack(">HHHHII", 2, 2, 1920, 1080, 255, 2) + struct.pack("<ffff", 1.0, 2.0, 3.0, 4.0)
        rows = [
            (b"", 0), (b"\x00\x01\x00", 3), (struct.pack(">HH", 1, 1) + b"\x00" * 7, 11),
            (b"\x00\x02\x00\x03\x01", 5), (stroke, 31), (stroke[:16], 16),
            # A point count whose 64-bit size is far beyond the length, and one
            # that would wrap a 32-bit sum back to 16.
            (struct.pack(">HHHHII", 2, 2, 0, 0, 0, 0xFFFFFFFF), 16),
            (struct.pack(">HHHHII", 2, 2, 0, 0, 0, 0x1FFFFFFE), 16),
            (struct.pack(">HH", 3, 1) + struct.pack("<ff", 0.5, 0.25), 12),
            (struct.pack(">HH", 1, 4) + b"\x00" * 8, 12),
        ]
        for payload, length in rows:
            with self.subTest(payload=payload.hex(), length=length):
                self.assertEqual(self.fire(payload, length), [])


class VoiceDumpTest(unittest.TestCase):
    def test_serials_files_and_the_cap(self):
        import os
        import tempfile
        r = Recorder()
        try:
            with tempfile.TemporaryDirectory() as work:
                data = bytes(range(256)) * 3
                got = []
                for msg in (36, 51, 52, 108):
                    got += r.fire(msg, 0, len(data), 0, ctypes.create_string_buffer(data, len(data)))
                self.assertEqual(got, [(m.VXM_SaveAudioDataAndSend, msg, serial)
                                       for serial, msg in enumerate((36, 51, 52, 108), 1)])
                path = os.path.join(work, "dump.raw")
                m.VXMShell_DumpAudioData(r.shell, 1, path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)
                os.remove(path)
                m.VXMShell_DumpAudioData(r.shell, 1, path)
                self.assertFalse(os.path.exists(path))
                # A path that cannot be created keeps the dump for another try.
                m.VXMShell_DumpAudioData(r.shell, 2, os.path.join(work, "missing", "x.raw"))
                m.VXMShell_DumpAudioData(r.shell, 2, path)
                self.assertEqual(os.path.getsize(path), len(data))
                # Empty dump, then enough to push the oldest (3) out.
                r.fire(36, 0, 0, 0, None)
                for _ in range(6):
                    r.fire(36, 0, 1, 0, ctypes.create_string_buffer(b"z", 1))
                self.assertEqual(r.calls, [(m.VXM_SaveAudioDataAndSend, 36, 11)])
                third = os.path.join(work, "third.raw")
                m.VXMShell_DumpAudioData(r.shell, 3, third)
                self.assertFalse(os.path.exists(third))
                m.VXMShell_DumpAudioData(r.shell, 5, third)
                self.assertEqual(os.path.getsize(third), 0)
        finally:
            r.close()


if __name__ == "__main__":
    unittest.main()
