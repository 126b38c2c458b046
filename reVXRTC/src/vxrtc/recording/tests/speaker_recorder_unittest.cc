/*
 * Drives a SpeakerRecorder through its public calls and judges it by the files it leaves, its log
 * lines and the calls its observer and mixer received. The fixture binds one recorder to a capture
 * folder and a hand-driven mixer; small helpers replace the SSRC tables, send voice lists and push
 * frames. Starting, stopping and writing run as queued tasks, so a call that returns true has not
 * yet had its effect. Tests therefore wait for the session to open before sending frames that must
 * count, and finalise the recorder before they read the index, the descriptor or the failure
 * count.
 */
#include "vxrtc/recording/speaker_recorder.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/support/vtable_slot.h"
#include "vx_utility/Clock.h"
#include "vx_utility/fileutils.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_recorder_test_doubles.h"

namespace vxrtc {
namespace {

using test::Channels;
using test::Image;
using test::ReadIndex;
using test::Types;

constexpr uint32_t kLocalUser = 1;
constexpr uint32_t kUserA = 11;
constexpr uint32_t kUserB = 12;
// Speaks in the voice lists but is absent from the SSRC tables, so a switch to this user is
// recorded with ssrc 0 and type 0.
constexpr uint32_t kUserC = 13;  // no video
constexpr uint32_t kUserD = 14;  // no video
constexpr uint32_t kSsrcA = 1230000000;
constexpr uint32_t kSsrcB = 1230000001;
constexpr uint32_t kDesktopSsrc = 20000001;

// Slot 2 for the first method of each class leaves 0 and 1 to the entries ahead of it. A virtual
// method added or moved in front of these shifts the numbers and fails the test.
TEST(SpeakerRecorderLayoutTest, SlotsOfTheRecorderAndItsObserver) {
  EXPECT_EQ(2, VtableSlot(&SpeakerRecorder::OnEncodedFrame));
  EXPECT_EQ(3, VtableSlot(&SpeakerRecorder::OnEncodedData));
  EXPECT_EQ(2, VtableSlot(&SpeakerRecorderObserver::OnFailedToWriteSpeakerRecord));
}

class SpeakerRecorderTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body. This matters because an empty path does not make
  // Initialize fail: it returns true and leaves the recorder off.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  // May be called again on an initialised recorder, which finalises the previous use first. The
  // result is returned rather than asserted because one test expects false.
  bool Init() { return recorder_.Initialize(folder_.path(), &factory_, &observer_); }

  // Replaces the whole remote table: a channel missing from the new lists is gone, and three empty
  // lists turn every remote camera off. The vectors are parallel and only the length of ssrcs is
  // passed on, so all three must have that length. The ASSERT ends this helper, not the calling
  // test.
  void Remote(std::vector<uint32_t> ssrcs, std::vector<uint32_t> users, std::vector<StreamMediaType> types) {
    ASSERT_TRUE(recorder_.UpdateVideoSsrcMapping(false, ssrcs.data(), users.data(), types.data(),
                                                 static_cast<uint32_t>(ssrcs.size())));
  }
  // Same as Remote for the local table, with each entry assigned to kLocalUser.
  void Local(std::vector<uint32_t> ssrcs, std::vector<StreamMediaType> types) {
    std::vector<uint32_t> users(ssrcs.size(), kLocalUser);
    ASSERT_TRUE(recorder_.UpdateVideoSsrcMapping(true, ssrcs.data(), users.data(), types.data(),
                                                 static_cast<uint32_t>(ssrcs.size())));
  }
  // speaking[i] belongs to users[i]. Order carries meaning, since of several audio-only speakers
  // the later one wins, and a user left out counts as having the microphone closed.
  void Voice(std::vector<uint32_t> users, std::vector<uint8_t> speaking) {
    ASSERT_TRUE(recorder_.UpdateVoiceActivity(users.data(), speaking.data(), static_cast<uint32_t>(users.size())));
  }
  // Takes the bytes by value because Image may resize the vector and leaves the image pointing
  // into it; that buffer lives only until this call returns. The default frame is 6 bytes long, a
  // size the failed-write test looks for in the log.
  bool Video(uint32_t ssrc, bool key, std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 0x88}) {
    EncodedImage image = Image(bytes, key, 320, 240);
    return recorder_.OnEncodedFrame(&image, ssrc);
  }
  // Goes through the mixer's sink, so it also returns false when the mixer is not running, before
  // the recorder sees the frame.
  bool Audio(const std::vector<uint8_t>& bytes = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC}) {
    return factory_.mixer.Deliver(bytes);
  }
  std::string Path(const char* extension) { return SpeakerRecordFilePath(folder_.path(), extension); }

  // Leaves two entries in the mixer's starts, one from the start task and one from the unmute
  // queued behind it. A test that compares starts() has to allow for both.
  void StartSession() { ASSERT_TRUE(test::StartSessionAndWait(&recorder_, &factory_.mixer, false)); }

  test::CaptureFolder folder_;
  test::MixerAudioFactory factory_;
  test::CountingRecorderObserver observer_;
  testing::LogCapture log_;
  // Declared last so that it is destroyed first, while the factory and observer it was given
  // pointers to still exist.
  SpeakerRecorder recorder_;
};

TEST_F(SpeakerRecorderTest, EmptyPathLeavesTheRecorderOff) {
  // An empty path is accepted as "recording off", not reported as an error. The calls after it are
  // what must refuse, and no mixer recorder may be requested.
  EXPECT_TRUE(recorder_.Initialize("", &factory_, &observer_));
  EXPECT_TRUE(log_.Contains("No recording path is set."));
  EXPECT_FALSE(recorder_.StartRecording());
  EXPECT_TRUE(log_.Contains("non-inited"));
  EXPECT_FALSE(Video(kSsrcA, true));
  test::BytesAudioFrame frame({});
  EXPECT_FALSE(recorder_.OnEncodedData(&frame));
  uint32_t user = kUserA;
  uint8_t speaking = 1;
  EXPECT_FALSE(recorder_.UpdateVoiceActivity(&user, &speaking, 1));
  EXPECT_FALSE(recorder_.MuteLocalMicrophone(true));
  EXPECT_EQ(0, factory_.mixers_made);
  EXPECT_FALSE(vx_utility::FileExists(Path(kSpeakerRecordIndexExtension)));
}

TEST_F(SpeakerRecorderTest, InitialisationAndCreationFailures) {
  factory_.refuse_mixer = true;
  EXPECT_FALSE(Init());
  EXPECT_TRUE(log_.Contains("failed in audio_factory_->CreateAudioMixerRecorder"));
  factory_.refuse_mixer = false;
  // The files are made by the first start, which fails and reports.
  ASSERT_TRUE(recorder_.Initialize(folder_.path() + "missing/", &factory_, &observer_));
  // True means only that the start was queued. The missing folder shows up later, through the
  // observer and the log.
  ASSERT_TRUE(recorder_.StartRecording());
  // Finalize lets the queued start run to its end, so the log and the failure count can be checked
  // right after it.
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_TRUE(log_.Contains("failed to open video file"));
  EXPECT_TRUE(log_.Contains("failed in CreateRecordFile"));
  EXPECT_EQ(1, observer_.failures);
  EXPECT_TRUE(factory_.mixer.starts().empty());
  // The refused creation returned before it was counted, so this compares only the recorders
  // really handed out with those given back.
  EXPECT_EQ(factory_.mixers_made.load(), factory_.mixers_released.load());
}

TEST_F(SpeakerRecorderTest, FramesOutsideASessionWriteNothing) {
  ASSERT_TRUE(Init());
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  // Outside a session a frame is dropped but still answered with true; false is what a recorder
  // without a path returns.
  EXPECT_TRUE(Video(kSsrcA, true));
  test::BytesAudioFrame frame(std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(recorder_.OnEncodedData(&frame));
  EXPECT_TRUE(recorder_.Finalize());
  for (const char* extension : {kSpeakerRecordVideoExtension, kSpeakerRecordAudioExtension,
                                kSpeakerRecordIndexExtension, kSpeakerRecordDescExtension})
    EXPECT_FALSE(vx_utility::FileExists(Path(extension))) << extension;

  // Once made by a start, the set only grows while no session is open.
  ASSERT_TRUE(Init());
  StartSession();
  ASSERT_TRUE(recorder_.StopRecording());
  // The stop has run once its record is there.
  for (int i = 0; i < 60000 && vx_utility::GetFileSize(Path(kSpeakerRecordIndexExtension)) < 24; ++i) usleep(1000);
  const std::vector<uint8_t> index = test::ReadFile(Path(kSpeakerRecordIndexExtension));
  // The start record and the stop record together make up these 24 bytes, which is also the size
  // the polling loop waits for.
  ASSERT_EQ(24u, index.size());
  EXPECT_TRUE(Video(kSsrcA, true));
  EXPECT_TRUE(recorder_.OnEncodedData(&frame));
  ASSERT_TRUE(recorder_.Finalize());
  // Compares content, not just size, so a frame arriving after the stop may neither append to the
  // index nor rewrite it.
  EXPECT_EQ(index, test::ReadFile(Path(kSpeakerRecordIndexExtension)));
  EXPECT_EQ(0u, vx_utility::GetFileSize(Path(kSpeakerRecordVideoExtension)));
  EXPECT_EQ(0u, vx_utility::GetFileSize(Path(kSpeakerRecordAudioExtension)));
}

TEST_F(SpeakerRecorderTest, VideoWaitsForTheFirstKeyFrameOfAKnownChannel) {
  ASSERT_TRUE(Init());
  // Only the first entry is complete. The second has a user but SSRC 0, the third an SSRC but user
  // 0, and neither may become a recorded channel.
  Remote({kSsrcA, 0, kSsrcB}, {kUserA, kUserB, 0}, {kMediaTypeCameraVideo, kMediaTypeCameraVideo,
                                                    kMediaTypeCameraVideo});
  StartSession();
  ASSERT_TRUE(Audio());
  // A delta frame cannot open a channel, so this one must leave no trace in the index even though
  // its SSRC is known.
  EXPECT_TRUE(Video(kSsrcA, false));
  EXPECT_TRUE(Video(kSsrcB, true)) << "SSRC B was listed with user 0";
  std::vector<uint8_t> key = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  std::vector<uint8_t> delta = {0, 0, 0, 1, 0x41, 0x9A};
  // The headroom grows the vector itself from 13 to 21 bytes while the image length stays 13. That
  // is why the expected video below takes a fixed 13 and 6 bytes instead of the whole vectors.
  EncodedImage key_image = Image(key, true, 320, 240, 8);
  EncodedImage delta_image = Image(delta, false, 320, 240, 8);
  EXPECT_TRUE(recorder_.OnEncodedFrame(&key_image, kSsrcA));
  EXPECT_TRUE(recorder_.OnEncodedFrame(&delta_image, kSsrcA));
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());

  EXPECT_TRUE(log_.Contains("no available info for this key frame, key_frame_ssrc =  1230000001"));
  EXPECT_TRUE(log_.Contains("current recording user is invalid"));
  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path());
  // The audio record precedes the first channel: sound is recorded from the start of the session,
  // pictures only from the key frame that opens a channel.
  const std::vector<uint32_t> expected = {kStartRecording, kAudioData, kNewChannel, kNewVideoAttributes,
                                          kVideoData,      kVideoData, kStopRecording};
  ASSERT_EQ(expected, Types(index));
  EXPECT_EQ(2u, index[2].new_channel.media_type);
  EXPECT_EQ(320u, index[3].video_attributes.width);
  EXPECT_EQ(240u, index[3].video_attributes.height);
  EXPECT_EQ(0u, index[4].video_data.start_position);
  EXPECT_EQ(13u, index[4].video_data.size) << "recorded without the headroom";
  // Start positions are running totals of the sizes before them: the key frame covers bytes 0 to
  // 12, so the delta frame begins at 13.
  EXPECT_EQ(13u, index[5].video_data.start_position);
  EXPECT_EQ(6u, index[5].video_data.size);
  std::vector<uint8_t> expected_video(key.begin(), key.begin() + 13);
  expected_video.insert(expected_video.end(), delta.begin(), delta.begin() + 6);
  EXPECT_EQ(expected_video, test::ReadFile(Path(kSpeakerRecordVideoExtension)));
  // The key frame's three records share its arrival time t: t, t+1, t+1
  // (or t+1 throughout when t is not later than the audio record).
  EXPECT_EQ(index[3].header.record_timestamp_us, index[4].header.record_timestamp_us);
  const int64_t step = index[3].header.record_timestamp_us - index[2].header.record_timestamp_us;
  EXPECT_TRUE(step == 0 || step == 1) << step;

  SpeakerRecordDescReader reader;
  ASSERT_TRUE(reader.Initialize(Path(kSpeakerRecordDescExtension)));
  SpeakerRecordOverall overall;
  SpeakerRecordSession session;
  ASSERT_TRUE(reader.GetSpeakerRecordOverall(&overall));
  ASSERT_TRUE(reader.GetSpeakerRecordSession(0, &session));
  EXPECT_EQ(1u, overall.contain_video);
  EXPECT_EQ(1u, overall.audio_channel_count);
  EXPECT_EQ(2u, session.session_video_frame_count);
  EXPECT_EQ(1u, session.session_audio_frame_count);
  EXPECT_EQ(1u, session.session_video_switch_count);
  EXPECT_EQ(index.back().header.record_timestamp_us >= session.sessoin_end_timestamp_us, true);
}

TEST_F(SpeakerRecorderTest, SoundIsStampedWhenItWasCapturedAsPicturesAre) {
  // A picture and the sound captured with it; the sound's AAC frame reaches
  // the recorder a framing delay later, carrying its capture time. One that
  // carries no such time (or a stale one) keeps its arrival.
  ASSERT_TRUE(Init());
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  StartSession();
  // Read from the monotonic clock just before the picture is handed over, so the picture's arrival
  // stamp and this capture time lie close together.
  const int64_t captured_ms = vx_utility::MonotonicTimeInMicroseconds() / 1000;
  std::vector<uint8_t> key = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  EncodedImage key_image = Image(key, true, 320, 240, 8);
  ASSERT_TRUE(recorder_.OnEncodedFrame(&key_image, kSsrcA));
  std::this_thread::sleep_for(std::chrono::milliseconds(64));
  const std::vector<uint8_t> aac = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC};
  test::BytesAudioFrame with_capture(aac, captured_ms), without(aac, 0);
  ASSERT_TRUE(recorder_.OnEncodedData(&with_capture));
  ASSERT_TRUE(recorder_.OnEncodedData(&without));
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());

  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path());
  const std::vector<uint32_t> expected = {kStartRecording, kNewChannel, kNewVideoAttributes, kVideoData,
                                          kAudioData,      kAudioData,  kStopRecording};
  ASSERT_EQ(expected, Types(index));
  const int64_t picture_us = index[3].header.record_timestamp_us;
  // The 10 ms tolerance is well below the 64 ms sleep. With the picture at 5,000,000 us, a sound
  // stamped on arrival would be at 5,064,000 or later and fail here, while the second sound has to
  // be at least that late.
  EXPECT_NEAR(picture_us, index[4].header.record_timestamp_us, 10000);
  EXPECT_GE(index[5].header.record_timestamp_us - picture_us, 64000);
}

TEST_F(SpeakerRecorderTest, DesktopShareHoldsUntilItLeavesTheTable) {
  ASSERT_TRUE(Init());
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  // The local user has two entries, a camera slot without video and the desktop share. Only the
  // share can supply pictures.
  Local({20000000, kDesktopSsrc}, {kMediaTypeNoVideo, kMediaTypeDesktopVideo});
  Voice({kUserA, kLocalUser}, {1, 0});
  StartSession();
  Video(kSsrcA, true);        // first known key frame: A
  Video(kDesktopSsrc, true);  // a share takes over
  Video(kSsrcA, true);        // a speaking camera user does not
  Video(kSsrcA, false);
  // The share ends through the table, not through a frame. The recorder moves at once to the local
  // user without video, which gives the 0 among the channels.
  Local({20000000, 0}, {kMediaTypeNoVideo, kMediaTypeNoVideo});  // share ends
  // The same kind of frame that was ignored during the share now switches, because the recorded
  // local user is marked silent and A is marked speaking.
  Video(kSsrcA, true);
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_TRUE(log_.Contains("current recording video is turn off"));
  EXPECT_TRUE(log_.Contains("new recording info: ssrc = 0, user_id = 1, type = 0"));
  EXPECT_TRUE(log_.Contains("current recording user is not a speaker, and found another speaker"));
  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path());
  // 2 is a camera, 3 the desktop, 0 no video. In order: A's first key frame, the share, the end of
  // the share, A again.
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 0, 2}), Channels(index));
  EXPECT_NE(kStopRecording, index.back().header.type) << "finalised without a stop";
  SpeakerRecordDescReader reader;
  ASSERT_TRUE(reader.Initialize(Path(kSpeakerRecordDescExtension)));
  SpeakerRecordOverall overall;
  ASSERT_TRUE(reader.GetSpeakerRecordOverall(&overall));
  EXPECT_EQ(1u, overall.contain_desktop);
}

TEST_F(SpeakerRecorderTest, VoiceActivityPicksAudioOnlySpeakers) {
  ASSERT_TRUE(Init());
  Remote({kSsrcA, kSsrcB}, {kUserA, kUserB}, {kMediaTypeCameraVideo, kMediaTypeCameraVideo});
  Voice({kUserA, kUserB, kUserC, kLocalUser}, {1, 0, 0, 0});
  StartSession();
  Video(kSsrcA, true);
  // A falls silent while C (no video) speaks: switch at once.
  Voice({kUserA, kUserB, kUserC, kLocalUser}, {0, 0, 1, 0});
  // B (video) speaks, C silent: no switch until B's key frame.
  Voice({kUserA, kUserB, kUserC, kLocalUser}, {0, 1, 0, 0});
  // B already qualifies as speaker, but a delta frame cannot begin a channel; the switch comes
  // with the key frame that follows.
  Video(kSsrcB, false);
  Video(kSsrcB, true);
  // B silent; C and D (no video) both speak: the later in the list wins,
  // so the local user, listed last, wins too.
  Voice({kUserA, kUserB, kUserD, kUserC}, {0, 0, 1, 1});
  // C, recorded until now, is silent here, while D and the local user both speak.
  Voice({kUserC, kUserD, kLocalUser}, {0, 1, 1});
  // Nobody speaks and the recorded user's microphone closes.
  Voice({kUserA, kUserB, kUserC}, {0, 0, 0});
  ASSERT_TRUE(recorder_.StopRecording());
  // A repeated stop also returns true. It finds no session, logs that and adds no second stop
  // record.
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_TRUE(log_.Contains("already stop"));
  EXPECT_TRUE(log_.Contains("new recording info: ssrc = 0, user_id = 13, type = 0"));
  EXPECT_TRUE(log_.Contains("new recording info: ssrc = 1230000001, user_id = 12, type = 2"));
  EXPECT_EQ(1u, log_.Count("current recording user is not enable mic, SwitchChannel"));
  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path());
  // A, C, B, C (C listed last), local user (listed last), nobody.
  EXPECT_EQ((std::vector<uint32_t>{2, 0, 2, 0, 0, 0}), Channels(index));
  // The comma after the 1 is part of the match, so lines for users 11 and 13 are not counted.
  EXPECT_EQ(1u, log_.Count("user_id = 1, type = 0"));
  EXPECT_EQ(1u, log_.Count("user_id = 0, type = 0"));
  EXPECT_EQ(kStopRecording, index.back().header.type);
}

TEST_F(SpeakerRecorderTest, RecordedCameraComesBack) {
  ASSERT_TRUE(Init());
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  Voice({kUserA}, {1});
  StartSession();
  Video(kSsrcA, true);
  Remote({}, {}, {});  // A's camera off, A still in the voice list
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  // Being silent does not keep A from coming back, because the recorded user's own video needs no
  // voice activity to be taken up again.
  Voice({kUserA}, {0});  // silent now, yet it is the recorded user's video
  Video(kSsrcA, true);
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_TRUE(log_.Contains("new recording info: ssrc = 0, user_id = 11, type = 0"));
  EXPECT_TRUE(log_.Contains("current user unmute video, SwitchChannel"));
  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path());
  EXPECT_EQ((std::vector<uint32_t>{2, 0, 2}), Channels(index));
  const std::vector<uint32_t> tail = {kNewChannel, kNewVideoAttributes, kVideoData};
  const std::vector<uint32_t> types = Types(index);
  ASSERT_GE(types.size(), 3u);
  // With no stop record, the last three entries belong to the returned camera. The attributes are
  // written again although the size is still 320x240. The size check above keeps end() - 3 inside
  // the vector.
  EXPECT_EQ(tail, std::vector<uint32_t>(types.end() - 3, types.end()));
}

TEST_F(SpeakerRecorderTest, MicrophoneMuteChangesTheMixerSourceOnly) {
  ASSERT_TRUE(Init());
  // Sent before a session exists, so it starts no mixer; the recorder only remembers it, and the
  // first start then uses the remote source alone.
  ASSERT_TRUE(recorder_.MuteLocalMicrophone(true));
  ASSERT_TRUE(recorder_.StartRecording());
  ASSERT_TRUE(recorder_.MuteLocalMicrophone(false));
  ASSERT_TRUE(recorder_.MuteLocalMicrophone(true));
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.StartRecording());
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());
  const auto starts = factory_.mixer.starts();
  ASSERT_EQ(4u, starts.size());
  // One source per mixer start: the start while muted, the unmute, the mute, and the second
  // session. The last one shows that the mute state survives a stop.
  const AudioMixerRecorderSource sources[] = {kMixerSourceRemote, kMixerSourceBoth, kMixerSourceRemote,
                                              kMixerSourceRemote};
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(2, starts[i].first);
    EXPECT_EQ(sources[i], starts[i].second) << i;
  }
  EXPECT_TRUE(log_.Contains("new source = 3"));
  // Changing the source restarts the mixer but leaves no record, so the index holds just the two
  // start and stop pairs.
  EXPECT_EQ((std::vector<uint32_t>{kStartRecording, kStopRecording, kStartRecording, kStopRecording}),
            Types(ReadIndex(folder_.path())));
  SpeakerRecordDescReader reader;
  ASSERT_TRUE(reader.Initialize(Path(kSpeakerRecordDescExtension)));
  SpeakerRecordOverall overall;
  ASSERT_TRUE(reader.GetSpeakerRecordOverall(&overall));
  EXPECT_EQ(2u, overall.record_session_count);
  EXPECT_EQ(0u, overall.contain_video);
  // Two sessions lead to a single release: the mixer recorder belongs to the initialised recorder,
  // not to a session.
  EXPECT_EQ(1, factory_.mixers_released);
}

TEST_F(SpeakerRecorderTest, NextConnectionKeepsTheSetUntilItRecords) {
  ASSERT_TRUE(Init());
  StartSession();
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());
  const std::vector<uint8_t> index = test::ReadFile(Path(kSpeakerRecordIndexExtension));
  const std::vector<uint8_t> desc = test::ReadFile(Path(kSpeakerRecordDescExtension));
  ASSERT_EQ(24u, index.size());

  // Initialising twice and finalising without a start must leave the earlier files byte for byte
  // as they were. They are replaced only when a session starts.
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Init());
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_EQ(index, test::ReadFile(Path(kSpeakerRecordIndexExtension)));
  EXPECT_EQ(desc, test::ReadFile(Path(kSpeakerRecordDescExtension)));

  ASSERT_TRUE(Init());
  StartSession();
  ASSERT_TRUE(Init());  // finalised inside a session: no stop record
  // The earlier start and stop pair is gone, so the new session began a fresh index instead of
  // appending to the old one.
  EXPECT_EQ((std::vector<uint32_t>{kStartRecording}), Types(ReadIndex(folder_.path())));
}

// The video file is the full device: every frame write fails at once.
TEST_F(SpeakerRecorderTest, FailedWriteReportsOnceAndStopsWithAFullQueue) {
  // On Linux /dev/full can be opened but fails writes for lack of space. The link has to be in
  // place before the first start, which is when the recorder opens its files.
  ASSERT_EQ(0, ::symlink("/dev/full", Path(kSpeakerRecordVideoExtension).c_str()));
  ASSERT_TRUE(Init());
  Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
  StartSession();
  ASSERT_TRUE(Audio());
  // Far more frames than the queue holds, so its thread must stop the
  // session without queueing the stop behind them.
  for (int i = 0; i < 3 * 4096; ++i) {
    // Frame 0 is a key frame and opens the channel, so the very first picture already hits the
    // failing write. Once the recorder refuses a frame there is nothing more to send.
    if (!Video(kSsrcA, i % 50 == 0)) break;
  }
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_EQ(1, observer_.failures);
  EXPECT_TRUE(log_.Contains("failed in file->Write, wrote_size = 0target size = 6"));
  EXPECT_TRUE(log_.Contains("failed in WriteVideoFrame"));
  EXPECT_TRUE(log_.Contains("failed in ProcessVideoFrame"));
  // The channel and attribute records are there but no video data record: the frame's bytes are
  // written first, and the index entry follows only if that succeeds. The session still gets its
  // stop record.
  const std::vector<uint32_t> expected = {kStartRecording, kAudioData, kNewChannel, kNewVideoAttributes,
                                          kStopRecording};
  EXPECT_EQ(expected, Types(ReadIndex(folder_.path())));
  EXPECT_GE(factory_.mixer.stops(), 1);
}

TEST_F(SpeakerRecorderTest, FailedStartRecordReportsWithoutASession) {
  // Here the index is the full device, so the files open but the start record cannot be written.
  // No session begins, and the stop queued behind it finds nothing to end.
  ASSERT_EQ(0, ::symlink("/dev/full", Path(kSpeakerRecordIndexExtension).c_str()));
  ASSERT_TRUE(Init());
  ASSERT_TRUE(recorder_.StartRecording());
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());
  EXPECT_EQ(1, observer_.failures);
  EXPECT_TRUE(log_.Contains("failed in WriteStartStreamingRecord"));
  EXPECT_TRUE(log_.Contains("already stop"));
}

// Frames from three threads while the conductor's thread updates tables and
// voice activity, then finalises in the middle of it all.
TEST_F(SpeakerRecorderTest, ConcurrentProducersAndFinalize) {
  ASSERT_TRUE(Init());
  Remote({kSsrcA, kSsrcB}, {kUserA, kUserB}, {kMediaTypeCameraVideo, kMediaTypeCameraVideo});
  StartSession();
  std::atomic<bool> stop{false};
  std::vector<std::thread> producers;
  for (uint32_t ssrc : {kSsrcA, kSsrcB}) {
    // ssrc is captured by value because the loop variable changes and ends while the thread runs.
    // The rest is captured by reference and must outlive the threads.
    producers.emplace_back([&, ssrc]() {
      for (int i = 0; !stop; ++i) Video(ssrc, i % 10 == 0);
    });
  }
  producers.emplace_back([&]() {
    while (!stop) Audio();
  });
  for (int i = 0; i < 200; ++i) {
    Voice({kUserA, kUserB, kUserC}, {uint8_t(i % 2), uint8_t(i % 3 == 0), uint8_t(i % 5 == 0)});
    // B leaves the table in rounds 0, 20, 40 and so on, and returns in rounds 10, 30, 50, so
    // channels appear and vanish while B's frames keep arriving.
    if (i % 20 == 0) Remote({kSsrcA}, {kUserA}, {kMediaTypeCameraVideo});
    if (i % 20 == 10) Remote({kSsrcA, kSsrcB}, {kUserA, kUserB}, {kMediaTypeCameraVideo, kMediaTypeCameraVideo});
  }
  ASSERT_TRUE(recorder_.StopRecording());
  ASSERT_TRUE(recorder_.Finalize());
  // Set only after Finalize has returned, so the producers are still calling into the recorder
  // while it shuts down and for a moment afterwards.
  stop = true;
  for (std::thread& producer : producers) producer.join();
  SpeakerRecordIndexReader::Result last;
  const std::vector<SpeakerRecordEntry> index = ReadIndex(folder_.path(), &last);
  // kEnd means the reader stopped exactly after a complete record, not in the middle of one or on
  // a read error.
  EXPECT_EQ(SpeakerRecordIndexReader::kEnd, last);
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(kStartRecording, index.front().header.type);
  EXPECT_EQ(kStopRecording, index.back().header.type);
  // Adds up the frame sizes to check that the two video producers' frames lie one after another
  // without gap or overlap: with 6-byte frames the starts are 0, 6, 12.
  uint64_t video_end = 0;
  for (const SpeakerRecordEntry& entry : index) {
    if (entry.header.type != kVideoData) continue;
    EXPECT_EQ(video_end, entry.video_data.start_position);
    video_end += entry.video_data.size;
  }
  // Equality with the file size also rules out picture bytes that were written without an index
  // record.
  EXPECT_EQ(video_end, vx_utility::GetFileSize(Path(kSpeakerRecordVideoExtension)));
}

}  // namespace
}  // namespace vxrtc
