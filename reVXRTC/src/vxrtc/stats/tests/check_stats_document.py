"""Checks the statistics document of the scripted feed in statistics_center_test.cc.

Usage: check_stats_document.py DOCUMENT_JSON

Exits 0 when the document lists the categories in their order, each object
with exactly its keys, and the figures the feed must give. Rates and
bitrates are recomputed here from the object's own "duration_ms".
"""
import json
import math
import sys
import unittest

U32 = 0xFFFFFFFF

KEYS = {
    "latest_local_video_track_stats": """ssrc duration_ms captured_video_frame_count
        mute_captured_video_frame_count drop_by_encoder_captured_video_frame_count
        drop_by_network_captured_video_frame_count encode_video_frame_count
        encode_duplicate_video_frame_count send_encoded_video_frame_count
        encoded_key_frame_count encoded_nonekey_frame_count encoded_video_frame_size_count
        encoded_key_frame_size_count encoded_nonekey_frame_size_count
        encoded_avg_key_frame_avg_size encoded_nonekey_frame_avg_size
        encoded_video_frame_bitrate captured_video_frame_rate send_encoded_video_frame_rate
        max_encoded_frame_size max_sending_queue_size min_sending_queue_size
        avg_sending_queue_size big_key_frame_count big_nonekey_frame_count""",
    "accumulated_local_video_track_stats": """ssrc duration_ms captured_video_frame_count
        mute_captured_video_frame_count drop_by_encoder_captured_video_frame_count
        drop_by_network_captured_video_frame_count encode_video_frame_count
        send_encoded_video_frame_count encoded_key_frame_count encoded_video_frame_size_count""",
    "latest_local_audio_track_stats": """ssrc duration_ms capture_audio_frame_count
        mute_audio_frame_count silent_audio_frame_count drop_audio_frame_count
        dummy_audio_frame_count send_audio_frame_count capture_audio_frame_size_count
        send_audio_frame_size_count capture_audio_frame_bitrate send_audio_frame_bitrate
        capture_audio_frame_rate silent_audio_frame_rate dummy_audio_frame_rate
        send_audio_frame_rate max_sending_queue_size min_sending_queue_size
        avg_sending_queue_size""",
    "accumulated_local_audio_track_stats": """ssrc duration_ms capture_audio_frame_count
        mute_audio_frame_count silent_audio_frame_count drop_audio_frame_count
        dummy_audio_frame_count send_audio_frame_count capture_audio_frame_size_count
        send_audio_frame_size_count""",
    "latest_remote_video_track_stats": """ssrc duration_ms recved_video_frame_count
        recved_key_video_frame_count mute_recved_video_frame_count
        drop_recved_video_frame_count user_changed_video_frame_count
        discontinuity_video_frame_count decode_video_frame_count decoded_video_frame_count
        decoded_video_frame_rate recved_video_frame_size_count recved_video_frame_bitrate
        recved_video_frame_rate max_recved_frame_size recv_video_frame_duration_ms_avg
        recv_video_frame_duration_ms_sd recved_i_only_video_frame_count""",
    "accumulated_remote_video_track_stats": """ssrc duration_ms recved_video_frame_count
        recved_key_video_frame_count mute_recved_video_frame_count
        drop_recved_video_frame_count user_changed_video_frame_count
        discontinuity_video_frame_count decode_video_frame_count decoded_video_frame_count
        recved_video_frame_size_count recved_i_only_video_frame_count""",
    "latest_remote_audio_track_stats": """ssrc duration_ms recv_audio_frame_count
        inactive_recv_audio_frame_count drop_recv_audio_frame_count play_recv_audio_frame_count
        play_recv_audio_frame_size_count recv_audio_frame_size_count
        user_changed_audio_frame_count recv_audio_frame_bitrate recv_audio_frame_rate
        play_recv_audio_frame_bitrate play_recv_audio_frame_rate
        recv_audio_frame_duration_ms_avg recv_audio_frame_duration_ms_sd""",
    "accumulated_remote_audio_track_stats": """ssrc duration_ms recv_audio_frame_count
        inactive_recv_audio_frame_count drop_recv_audio_frame_count play_recv_audio_frame_count
        play_recv_audio_frame_size_count recv_audio_frame_size_count
        user_changed_audio_frame_count""",
    "latest_in_bound_rtp_stats": """ssrc duration_ms recv_rtp_packet_count
        recv_rtp_packet_size_count lost_rtp_packet_count drop_rtp_packet_count
        drop_rtp_packet_size_count drop_dummy_audio_packet_count
        drop_dummy_audio_packet_size_count out_of_order_packet_count
        out_of_order_packet_size_count latest_rtp_sn latest_rtp_timestamp
        recv_rtp_packet_bitrate max_delay""",
    "accumulated_in_bound_rtp_stats": """ssrc duration_ms recv_rtp_packet_count
        recv_rtp_packet_size_count lost_rtp_packet_count drop_rtp_packet_count
        drop_rtp_packet_size_count out_of_order_packet_count out_of_order_packet_size_count
        latest_rtp_sn latest_rtp_timestamp""",
    "latest_out_bound_rtp_stats": """ssrc duration_ms send_rtp_packet_count
        send_rtp_packet_size_count drop_dummy_audio_packet_count
        drop_dummy_audio_packet_size_count latest_rtp_sn latest_rtp_timestamp
        send_rtp_packet_bitrate""",
    "accumulated_out_bound_rtp_stats": """ssrc duration_ms send_rtp_packet_count
        send_rtp_packet_size_count latest_rtp_sn latest_rtp_timestamp""",
    "latest_consumer_queue_stats": """idx duration_ms max_consumer_queue_size
        min_consumer_queue_size avg_consumer_queue_size""",
    "latest_total_transport_stats": """duration_ms send_rtp_packet_count
        send_rtp_packet_size_count recv_rtp_packet_count recv_rtp_packet_size_count
        lost_recv_rtp_packet_count unexpected_rtp_packet_count unexpected_rtp_packet_size_count
        send_stun_packet_count send_stun_packet_size_count recv_stun_packet_count
        recv_stun_packet_size_count send_dtls_packet_count send_dtls_packet_size_count
        recv_dtls_packet_count recv_dtls_packet_size_count disconnect_count
        send_rtp_packet_bitrate recv_rtp_packet_bitrate upload_size_count download_size_count
        upload_bitrate download_bitrate""",
    "accumulated_total_transport_stats": """duration_ms send_rtp_packet_count
        send_rtp_packet_size_count recv_rtp_packet_count recv_rtp_packet_size_count
        lost_recv_rtp_packet_count unexpected_rtp_packet_count unexpected_rtp_packet_size_count
        send_stun_packet_count send_stun_packet_size_count recv_stun_packet_count
        recv_stun_packet_size_count send_dtls_packet_count send_dtls_packet_size_count
        recv_dtls_packet_count recv_dtls_packet_size_count disconnect_count""",
    "latest_transport_stats": """idx duration_ms send_rtp_packet_count
        send_rtp_packet_size_count recv_rtp_packet_count recv_rtp_packet_size_count
        send_dtls_packet_count send_dtls_packet_size_count recv_dtls_packet_count
        recv_dtls_packet_size_count send_rtp_packet_bitrate recv_rtp_packet_bitrate
        upload_size_count download_size_count upload_bitrate download_bitrate""",
    "accumulated_transport_stats": """idx duration_ms send_rtp_packet_count
        send_rtp_packet_size_count recv_rtp_packet_count recv_rtp_packet_size_count
        send_dtls_packet_count send_dtls_packet_size_count recv_dtls_packet_count
        recv_dtls_packet_size_count""",
    "latest_tcpinfo_stats": """idx duration_ms bytes_sent bytes_retrans max_bytes_in_flight
        max_cwnd min_cwnd avg_cwnd max_rtt_us min_rtt_us avg_rtt_us""",
}

# (type, key) in document order: categories in their order, keys ascending,
# each latest object followed by its accumulated one.
ORDER = [
    ("local_video_track", 20000000), ("local_audio_track", 20000002),
    ("remote_video_track", 1230000000), ("remote_video_track", 1230000001),
    ("remote_audio_track", 1450000000), ("in_bound_rtp", 1450000000),
    ("out_bound_rtp", 20000000), ("out_bound_rtp", 20000002),
    ("consumer_queue", 0), ("consumer_queue", 1), ("total_transport", None),
    ("transport", 0), ("transport", 1), ("tcpinfo", 0),
]
WITHOUT_ACCUMULATED = {"consumer_queue", "tcpinfo"}


def kbps(size, duration):
    d = (duration & U32) or 1
    return ((size & U32) * 8 & U32) // d


def rate(count, duration):
    d = (duration & U32) or 1
    return (count * 1000 & U32) // d


def avg_sd(samples):
    if not samples:
        return 0, 0
    mean = sum(samples) / len(samples)
    variance = sum((mean - s) ** 2 for s in samples) / len(samples)
    return int(mean), int(math.sqrt(variance))


class StatsDocumentTest(unittest.TestCase):
    document = None

    def objects(self, type_name):
        return [o for o in self.document if o["type"] == type_name]

    def one(self, type_name, **key):
        found = [o for o in self.objects(type_name)
                 if all(o[k] == v for k, v in key.items())]
        self.assertEqual(1, len(found), (type_name, key))
        return found[0]

    def assertFigures(self, obj, **expected):
        for key, value in expected.items():
            self.assertEqual(value, obj[key], "%s %s" % (obj["type"], key))

    def test_categories_in_order_with_exactly_their_keys(self):
        expected = []
        for category, key in ORDER:
            expected.append(("latest_%s_stats" % category, key))
            if category not in WITHOUT_ACCUMULATED:
                expected.append(("accumulated_%s_stats" % category, key))
        actual = [(o["type"], o.get("ssrc", o.get("idx"))) for o in self.document]
        self.assertEqual(expected, actual)
        for obj in self.document:
            self.assertEqual(set(KEYS[obj["type"]].split()) | {"type"}, set(obj), obj["type"])
            for key, value in obj.items():
                if key != "type":
                    self.assertIs(int, type(value), key)

    def test_local_tracks(self):
        video = self.one("latest_local_video_track_stats")
        d = video["duration_ms"]
        self.assertFigures(
            video, captured_video_frame_count=3, mute_captured_video_frame_count=1,
            encode_video_frame_count=2, encode_duplicate_video_frame_count=1,
            send_encoded_video_frame_count=3, encoded_key_frame_count=1,
            encoded_nonekey_frame_count=2, encoded_video_frame_size_count=5201,
            encoded_key_frame_size_count=3000, encoded_nonekey_frame_size_count=2201,
            encoded_avg_key_frame_avg_size=3000, encoded_nonekey_frame_avg_size=1100,
            encoded_video_frame_bitrate=kbps(5201, d), captured_video_frame_rate=rate(3, d),
            send_encoded_video_frame_rate=rate(3, d), max_encoded_frame_size=3000,
            max_sending_queue_size=6, min_sending_queue_size=4, avg_sending_queue_size=5,
            big_key_frame_count=0, big_nonekey_frame_count=0)
        self.assertFigures(
            self.one("accumulated_local_video_track_stats"), encode_video_frame_count=2,
            send_encoded_video_frame_count=3, encoded_key_frame_count=1,
            encoded_video_frame_size_count=5201, mute_captured_video_frame_count=1)
        audio = self.one("latest_local_audio_track_stats")
        d = audio["duration_ms"]
        self.assertFigures(
            audio, capture_audio_frame_count=100, silent_audio_frame_count=10,
            send_audio_frame_count=100, send_audio_frame_size_count=16000,
            send_audio_frame_bitrate=kbps(16000, d), send_audio_frame_rate=rate(100, d),
            capture_audio_frame_bitrate=kbps(16000, d), silent_audio_frame_rate=rate(10, d),
            dummy_audio_frame_rate=0, avg_sending_queue_size=2)

    def test_remote_tracks_and_frame_gaps(self):
        video = self.one("latest_remote_video_track_stats", ssrc=1230000000)
        d = video["duration_ms"]
        average, deviation = avg_sd([0, 40, 40, 40])
        self.assertEqual((30, 17), (average, deviation))
        self.assertFigures(
            video, recved_video_frame_count=4, recved_key_video_frame_count=1,
            drop_recved_video_frame_count=1, user_changed_video_frame_count=1,
            discontinuity_video_frame_count=3, decode_video_frame_count=4,
            decoded_video_frame_count=4, decoded_video_frame_rate=rate(4, d),
            recved_video_frame_size_count=4032, recved_video_frame_bitrate=kbps(4032, d),
            max_recved_frame_size=1008, recv_video_frame_duration_ms_avg=average,
            recv_video_frame_duration_ms_sd=deviation, recved_i_only_video_frame_count=1,
            mute_recved_video_frame_count=0)
        self.assertFigures(self.one("latest_remote_video_track_stats", ssrc=1230000001),
                           recved_video_frame_count=1, recv_video_frame_duration_ms_avg=0)
        audio = self.one("latest_remote_audio_track_stats")
        d = audio["duration_ms"]
        average, deviation = avg_sd([0, 20, 20, 20, 20])
        self.assertFigures(
            audio, recv_audio_frame_count=5, inactive_recv_audio_frame_count=1,
            drop_recv_audio_frame_count=1, play_recv_audio_frame_count=5,
            play_recv_audio_frame_size_count=400, recv_audio_frame_bitrate=kbps(400, d),
            play_recv_audio_frame_rate=rate(5, d), recv_audio_frame_duration_ms_avg=average,
            recv_audio_frame_duration_ms_sd=deviation, user_changed_audio_frame_count=0)

    def test_rtp_streams_and_loss_across_the_wrap(self):
        inbound = self.one("latest_in_bound_rtp_stats")
        self.assertFigures(
            inbound, recv_rtp_packet_count=5, recv_rtp_packet_size_count=500,
            lost_rtp_packet_count=2, drop_dummy_audio_packet_count=1,
            drop_dummy_audio_packet_size_count=12, out_of_order_packet_count=0,
            latest_rtp_sn=2, latest_rtp_timestamp=1920, max_delay=35,
            recv_rtp_packet_bitrate=kbps(500, inbound["duration_ms"]))
        self.assertFigures(self.one("accumulated_in_bound_rtp_stats"), lost_rtp_packet_count=2,
                           latest_rtp_sn=2)
        webcam = self.one("latest_out_bound_rtp_stats", ssrc=20000000)
        self.assertFigures(webcam, send_rtp_packet_count=3, latest_rtp_sn=12,
                           latest_rtp_timestamp=90012,
                           send_rtp_packet_bitrate=kbps(3000, webcam["duration_ms"]))
        self.assertFigures(self.one("latest_out_bound_rtp_stats", ssrc=20000002),
                           send_rtp_packet_count=0, drop_dummy_audio_packet_count=1,
                           drop_dummy_audio_packet_size_count=50)
        self.assertFigures(self.one("accumulated_out_bound_rtp_stats", ssrc=20000002),
                           send_rtp_packet_count=0)
        self.assertFigures(self.one("latest_consumer_queue_stats", idx=0),
                           max_consumer_queue_size=5, min_consumer_queue_size=3,
                           avg_consumer_queue_size=4)

    def test_transport_and_tcp(self):
        total = self.one("latest_total_transport_stats")
        d = total["duration_ms"]
        self.assertFigures(
            total, send_rtp_packet_count=3, send_rtp_packet_size_count=3000,
            recv_rtp_packet_count=2, lost_recv_rtp_packet_count=2,
            unexpected_rtp_packet_count=1, recv_stun_packet_count=1, send_dtls_packet_count=1,
            recv_dtls_packet_count=1, disconnect_count=1, upload_size_count=3030,
            download_size_count=320, upload_bitrate=kbps(3030, d),
            download_bitrate=kbps(320, d), send_rtp_packet_bitrate=kbps(3000, d))
        self.assertFigures(self.one("accumulated_total_transport_stats"), disconnect_count=1,
                           lost_recv_rtp_packet_count=2)
        self.assertFigures(self.one("latest_transport_stats", idx=0), upload_size_count=3030,
                           download_size_count=0, send_dtls_packet_size_count=30)
        self.assertFigures(self.one("latest_transport_stats", idx=1), upload_size_count=0,
                           download_size_count=220, recv_rtp_packet_count=2)
        self.assertFigures(
            self.one("latest_tcpinfo_stats"), bytes_sent=2000, bytes_retrans=100,
            max_bytes_in_flight=1200, max_cwnd=28960, min_cwnd=14480, avg_cwnd=21720,
            max_rtt_us=4000, min_rtt_us=2000, avg_rtt_us=3000)

    def test_durations_fit_the_period(self):
        for obj in self.document:
            if obj["type"].startswith("latest_"):
                self.assertTrue(0 <= obj["duration_ms"] <= 5000, obj)


if __name__ == "__main__":
    with open(sys.argv.pop(1), encoding="utf-8") as f:
        StatsDocumentTest.document = json.load(f)
    unittest.main(verbosity=2)
