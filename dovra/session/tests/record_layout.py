"""Prints "<record> <field> <offset>" and "<record> sizeof <size>" for every
record of the session interface, laid out by ctypes from the field list of
the contract (natural alignment, declaration order)."""
import ctypes as c

ENUM = c.c_int
char = c.c_char
u32 = c.c_uint32
u64 = c.c_uint64

RECORDS = {
    "Dovra_ParticipantInfo": [
        ("id", c.c_int), ("nickname", char * 750), ("video_mute", c.c_bool), ("audio_mute", c.c_bool),
        ("volumne", c.c_int), ("is_active", c.c_bool), ("vx_account", char * 500),
        ("is_forbid_record", c.c_bool), ("encrypt_fingerprint", char * 65), ("is_authenticate", c.c_bool),
        ("connected_with_S", c.c_bool), ("laser_pointer_idx", c.c_int), ("network_quality", ENUM * 3),
        ("join_time_stamp", u64), ("state", char), ("platform", ENUM)],
    "Dovra_ChatMessage": [
        ("chat_Msg", char * 750), ("is_private", c.c_int), ("user_id", c.c_int), ("time_stamp", u64)],
    "Dovra_ChatMessageEx": [
        ("msg_id", c.c_int), ("chat_Msg", char * 751), ("is_private", c.c_int), ("user_id", c.c_int),
        ("time_stamp", u64), ("is_anonymous", c.c_int), ("user_name", char * 751), ("like_count", c.c_int),
        ("reserved", char * 20)],
    "Dovra_ChatMessage3": [
        ("msg_id", c.c_int), ("type", c.c_int), ("chat_Msg", char * 2001), ("is_private", c.c_int),
        ("user_id", c.c_int), ("time_stamp", u64), ("is_anonymous", c.c_int), ("user_name", char * 750),
        ("like_count", c.c_int), ("reserved", char * 20)],
    "Dovra_ChatUserInfo": [("user_id", c.c_int), ("nickname", char * 750), ("vx_account", char * 500)],
    "Dovra_VoiceActivity": [("user_id", u32), ("voice_active", c.c_bool)],
    "Dovra_ComboStructure": [("p_arg1", c.c_void_p), ("p_arg2", c.c_void_p), ("p_arg3", c.c_void_p),
                             ("p_arg4", c.c_void_p)],
    "Dovra_WebinarViewerInfo": [("user_id", c.c_int), ("corporate", char * 250), ("department", char * 250),
                                ("title", char * 250)],
    "Dovra_BRListInfo": [("event_id", char * 16), ("title", char * 250)],
    "Dovra_BRStatusInfo": [("event_id", char * 16), ("participant_count", c.c_int)],
    "Dovra_WRUserInfo": [("user_id", c.c_int), ("info", char * 250)],
    "Dovra_RollCallFieldInfo": [("field_name", char * 250), ("field_type", ENUM)],
    "Dovra_ForwardOptionInfo": [
        ("src_user_id", c.c_int), ("option_id", c.c_int), ("operation", c.c_int), ("flag", c.c_int),
        ("option_value_count", c.c_int), ("option_value_list", c.POINTER(c.c_char_p))],
    "Dovra_QosQuality": [(name, u32) for name in (
        "webcam_bitrate_kbps", "webcam_framerate", "webcam_width", "webcam_height", "desktop_bitrate_kbps",
        "desktop_framerate", "desktop_width", "desktop_height", "microphone_bitrate_kbps")],
    "Dovra_ChatFileUploadInfo": [
        ("file_upload_url_count", c.c_int), ("file_upload_url_list", c.POINTER(c.c_char_p)),
        ("thumb_upload_url_count", c.c_int), ("thumb_upload_url_list", c.POINTER(c.c_char_p)),
        ("expiry_string_length", c.c_int), ("expiry", c.c_char_p)],
    "Dovra_EncodeParam": [
        ("video_codec", ENUM), ("video_width", c.c_int), ("video_height", c.c_int),
        ("max_video_bitrate", c.c_int), ("audio_codec", ENUM), ("sample_rate", c.c_uint),
        ("max_audio_bitrate", c.c_int)],
}

for name, fields in RECORDS.items():
    record = type(name, (c.Structure,), {"_fields_": fields})
    print(name, "sizeof", c.sizeof(record))
    for field, _ in fields:
        print(name, field, getattr(record, field).offset)
