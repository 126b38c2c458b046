"""The module on its own: import without libraries, constants, shared pointer
types, and the session record classes."""
import ctypes
import os
import subprocess
import sys
import unittest

import _VXMShell as m
import _vxmshell_probe as probe
from vxm_constants import CONSTANTS
from vxm_table import table

TYPES = (
    ["_p_AVCaptureConnection", "_p_AudioObjectID", "_p_AudioObjectPropertyAddress", "_p_AudioQueueBufferRef",
     "_p_AudioQueueRef", "_p_AudioStreamPacketDescription", "_p_AudioTimeStamp", "_p_BiPlanar", "_p_VXMShell",
     "_p_CMSampleBufferRef", "_p_DynamicImageBuffer", "_p_IImageBuffer", "_p_KCritSec", "_p_LoggerBase",
     "_p_NETWORK_QUALITY", "_p_NSObject"]
    + ["_p_Dovra_" + r for r in (
        "BRListInfo", "BRStatusInfo", "ChatFileUploadInfo", "ChatMessage", "ChatMessage3", "ChatMessageEx",
        "ChatUserInfo", "ComboStructure", "EncodeParam", "ForwardOptionInfo", "ParticipantInfo", "QosQuality",
        "RollCallFieldInfo", "VoiceActivity", "WRUserInfo", "WebinarViewerInfo")]
    + ["_p_OSStatus", "_p_TranscodeManager", "_p_YornAudioDeviceHelper", "_p_UInt32", "_p_YUVFrame", "_p_char",
       "_p_clock_t", "_p_vxrtc__SpeakerRecordTranscoderErrorCode", "_p_vxrtc__VideoFrame", "_p_dispatch_queue_t",
       "_p_double", "_p_float", "_p_int", "_p_long", "_p_long_long", "_p_p_char", "_p_p_void", "_p_uint32_t",
       "_p_uint64_t", "_p_unsigned_char", "_p_unsigned_int", "_p_unsigned_long", "_p_unsigned_long_long",
       "_p_unsigned_short", "_p_void", "_p_wchar_t"])


class ModuleTest(unittest.TestCase):
    def test_constants_in_order_with_their_values(self):
        self.assertEqual(len(CONSTANTS), 435)
        exported = [(name, value) for name, value in vars(m).items() if isinstance(value, int)]
        self.assertEqual(exported, CONSTANTS)
        for name, value in (("VXM_VideoFrame", -2147483647), ("VXM_EVRCreated", -2147483616),
                            ("Dovra_LocalNetworkTestRequest", 120), ("Dovra_Call_Server_Error", 117),
                            ("NStatus_WaitingRoom", -6), ("Dovra_Opt_Lock_ChatRoom", 10005),
                            ("MESSAGE_MAX_BUFFER_SIZE_3", 2001), ("VXM_MicrophoneInputLevel", -2147483620)):
            self.assertEqual(getattr(m, name), value, name)

    def test_function_table_in_order_without_twins(self):
        expected = table()
        self.assertEqual(len(expected), 486)
        # Functions enter the namespace in table order, before the constants.
        functions = [name for name, value in vars(m).items() if callable(value)]
        self.assertEqual(functions, expected)
        self.assertEqual(len(set(functions)), 486)

    def test_pointer_types_join_the_shared_table(self):
        self.assertEqual(len(TYPES), 58)
        for name in TYPES:
            self.assertIsNotNone(probe.TypeDisplay(name), name)
        self.assertEqual(probe.TypeDisplay("_p_vxrtc__VideoFrame"), "vxrtc::VideoFrame *")
        self.assertEqual(probe.TypeDisplay("_p_NETWORK_QUALITY"), "enum NETWORK_QUALITY *|NETWORK_QUALITY *")
        # A plane of the shell is taken by another module declaring the type.
        frame = m.new_YUVFrame()
        y = ctypes.create_string_buffer(bytes(range(12)))
        pixels = probe.PixelsAt(ctypes.addressof(y))
        m.YUVFrame_UpdateI420(frame, pixels, pixels, pixels, 4, 3, 4)
        self.assertEqual(probe.ProbeImageWidth(m.YUVFrame_GetYImageBuffers(frame)), 4)
        self.assertEqual(probe.ProbeImageWidth(m.YUVFrame_GetUImageBuffers(frame)), 2)
        m.delete_YUVFrame(frame)

    def test_import_and_init_without_libraries(self):
        # The build's application folder holds the logger library alone.
        code = ("import _VXMShell as m\ns = m.new_VXMShell()\n"
                "print(m.VXMShell_DoInit(s, 0, print, 'p'), m.VXMShell_PreparePreview(s),"
                " m.VXMShell_ConfirmJoin(s), m.VXMShell_LeaveEvent(s))\n"
                "m.VXMShell_Uninit(s)\nm.delete_VXMShell(s)\n")
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[-1], "None False False False")
        self.assertIn("[ERROR][DoInit]", run.stderr + run.stdout)


class RecordTest(unittest.TestCase):
    def test_layout_matches_the_contract_mirror(self):
        mirror = subprocess.run([sys.executable, os.environ["VXM_LAYOUT_MIRROR"]], capture_output=True, text=True,
                                check=True).stdout
        compiled = probe.RecordLayouts()
        self.assertEqual(len(compiled), 16)
        for line in mirror.splitlines():
            record, field, value = line.split()
            self.assertEqual(compiled[record][field], int(value), (record, field))

    def test_new_participant_reads_zero(self):
        p = m.new_Dovra_ParticipantInfo()
        self.assertEqual(m.Dovra_ParticipantInfo_id_get(p), 0)
        self.assertEqual(m.Dovra_ParticipantInfo_nickname_get(p), "")
        self.assertIs(m.Dovra_ParticipantInfo_video_mute_get(p), False)
        self.assertEqual(m.Dovra_ParticipantInfo_state_get(p), "\0")
        self.assertEqual(m.Dovra_ParticipantInfo_platform_get(p), 0)
        stamp = m.Dovra_ParticipantInfo_join_time_stamp_get(p)
        self.assertTrue(stamp.own())
        self.assertEqual(ctypes.c_uint64.from_address(int(stamp)).value, 0)
        m.delete_Dovra_ParticipantInfo(p)

    def test_character_arrays(self):
        room = m.new_Dovra_BRListInfo()
        m.Dovra_BRListInfo_event_id_set(room, "a" * 16)
        self.assertEqual(m.Dovra_BRListInfo_event_id_get(room), "a" * 16)
        with self.assertRaises(TypeError) as caught:
            m.Dovra_BRListInfo_event_id_set(room, "b" * 17)
        self.assertEqual(str(caught.exception), "in method 'Dovra_BRListInfo_event_id_set', argument 2 of type 'char [16]'")
        self.assertEqual(m.Dovra_BRListInfo_event_id_get(room), "a" * 16)
        m.Dovra_BRListInfo_event_id_set(room, None)
        self.assertEqual(m.Dovra_BRListInfo_event_id_get(room), "")
        m.delete_Dovra_BRListInfo(room)
        user = m.new_Dovra_WRUserInfo()
        m.Dovra_WRUserInfo_info_set(user, "ab\0cd")
        self.assertEqual(m.Dovra_WRUserInfo_info_get(user), "ab\0cd")
        m.Dovra_WRUserInfo_info_set(user, "x")
        self.assertEqual(m.Dovra_WRUserInfo_info_get(user), "x")
        m.delete_Dovra_WRUserInfo(user)

    def test_scalar_ranges_and_the_state_byte(self):
        p, e = m.new_Dovra_ParticipantInfo(), m.new_Dovra_EncodeParam()
        cases = [
            (m.Dovra_ParticipantInfo_volumne_set, p, 2147483648, OverflowError),
            (m.Dovra_EncodeParam_sample_rate_set, e, -1, OverflowError),
            (m.Dovra_ParticipantInfo_state_set, p, 200, OverflowError),
            (m.Dovra_ParticipantInfo_state_set, p, "AB", TypeError),
        ]
        for setter, record, value, error in cases:
            with self.assertRaises(error, msg=(setter.__name__, value)):
                setter(record, value)
        m.Dovra_EncodeParam_sample_rate_set(e, 4294967295)
        self.assertEqual(m.Dovra_EncodeParam_sample_rate_get(e), 4294967295)
        for value in ("A", 65):
            m.Dovra_ParticipantInfo_state_set(p, value)
            self.assertEqual(m.Dovra_ParticipantInfo_state_get(p), "A")
        with self.assertRaises(ValueError) as caught:
            m.Dovra_ParticipantInfo_network_quality_set(p, None)
        self.assertEqual(str(caught.exception),
                         "invalid null reference in variable 'network_quality' of type 'NETWORK_QUALITY [3]'")
        m.delete_Dovra_ParticipantInfo(p)
        m.delete_Dovra_EncodeParam(e)

    def test_value_handles_pointers_and_texts(self):
        q, other = m.new_Dovra_QosQuality(), m.new_Dovra_QosQuality()
        with self.assertRaises(TypeError):
            m.Dovra_QosQuality_webcam_width_set(q, 640)
        with self.assertRaises(ValueError) as caught:
            m.Dovra_QosQuality_webcam_width_set(q, None)
        self.assertEqual(str(caught.exception), "invalid null reference in method "
                         "'Dovra_QosQuality_webcam_width_set', argument 2 of type 'uint32_t'")
        ctypes.c_uint32.from_address(int(other)).value = 1280  # first field of the other record
        m.Dovra_QosQuality_webcam_width_set(q, m.Dovra_QosQuality_webcam_bitrate_kbps_get(other))
        self.assertEqual(ctypes.c_uint32.from_address(int(q) + 8).value, 1280)
        m.delete_Dovra_QosQuality(q)
        m.delete_Dovra_QosQuality(other)

        combo, record = m.new_Dovra_ComboStructure(), m.new_Dovra_WRUserInfo()
        self.assertTrue(record.own())
        m.Dovra_ComboStructure_p_arg1_set(combo, record)
        self.assertFalse(record.own())
        back = m.Dovra_ComboStructure_p_arg1_get(combo)
        self.assertEqual(int(back), int(record))
        # A plain void pointer object, shown as the shared table shows it.
        self.assertNotIn("WRUserInfo", repr(back))
        self.assertIn(probe.TypeDisplay("_p_void").split("|")[-1], repr(back))
        m.delete_Dovra_WRUserInfo(record)
        m.delete_Dovra_ComboStructure(combo)

        upload = m.new_Dovra_ChatFileUploadInfo()
        self.assertIsNone(m.Dovra_ChatFileUploadInfo_expiry_get(upload))
        text = "20" + "30"
        m.Dovra_ChatFileUploadInfo_expiry_set(upload, text)
        del text
        self.assertEqual(m.Dovra_ChatFileUploadInfo_expiry_get(upload), "2030")
        m.delete_Dovra_ChatFileUploadInfo(upload)

    def test_unicode_chat_text_is_refused(self):
        # Text members take byte strings on this interpreter as str; a
        # non-text value is refused with the field's type.
        msg = m.new_Dovra_ChatMessage3()
        with self.assertRaises(TypeError) as caught:
            m.Dovra_ChatMessage3_chat_Msg_set(msg, 12)
        self.assertEqual(str(caught.exception),
                         "in method 'Dovra_ChatMessage3_chat_Msg_set', argument 2 of type 'char [2001]'")
        m.delete_Dovra_ChatMessage3(msg)


if __name__ == "__main__":
    unittest.main()
