# Sources that compile on their own in a unity build, each beside the
# reason (paths from the top of the checkout). Most define a file-local name
# that a neighbour in the same library defines too; the rest meet a macro or
# a header a neighbour brings in first.
set(VX_UNITY_SEPARATE
  # The kernel's TCP header and the C library's define the same structs.
  reVXRTC/src/vxrtc/network/platform/socket_platform_linux.cc
  # Xlib's macros (Status, Bool, None ...) would rename a neighbour's names.
  vxrtc_client/platform/capture/x11_screen.cc
  # Programs take only the objects they use from a static library; these
  # refer to what only the shared library they go into defines, or define
  # what another library defines too, and must not ride in on a batch.
  modules/gfxsupport/win32_shims.cc
  zorvik/net/websocket_wrapper_export.cc
  zorvik/playback/minime_export.cc
  zorvik/playback/n_player_export.cc
  zorvik/playback/v_player_export.cc
  # A class of the file holds a type of its anonymous namespace, which GCC
  # warns about once the file is part of a batch.
  modules/audio_playback/audio_file.cc
  # File-local names a neighbour defines too.
  aurivox/AudioUtility/convert/bit_depth_converter.cc
  aurivox/AudioUtility/psn_vad_model.cc
  aurivox/AudioUtility/stream_analysis.cc
  dovra/protocols/web_socket_participants.cc
  dovra/session/dovra_signal_events.cc
  dovra/session/dovra_signal_roster.cc
  dovra/session/rtc_observer.cc
  examples/loopback_meeting/video_devices.cc
  modules/TarnShell/shell/tarn_texture.cc
  modules/VXMShell/recording/transcode_manager.cc
  modules/VXMShell/shell/yorn_audio_device_helper.cc
  modules/gfxsupport/platform/tiff_codec.cc
  modules/wndmac/platform/k_view.cc
  modules/wndmac/platform/status_item.cc
  reVXRTC/src/vxrtc/network/rtp_rtcp/rtp_paced_sender.cc
  vxblur/model/model_graph.cc
  vxrtc_client/audio/audio_factory.cc
  vxrtc_client/audio/audio_mixer_recorder.cc
  vxrtc_client/audio/audio_processing.cc
  vxrtc_client/audio/audio_renderer.cc
  vxrtc_client/audio/audio_speaker.cc
  vxrtc_client/audio/loopback_capturer.cc
  vxrtc_client/audio/microphone_capturer.cc
  vxrtc_client/platform/pulse/playback_stream.cc
  vxrtc_client/platform/pulse/record_stream.cc
  vxrtc_client/video/h264_encoder.cc
  vxrtc_client/video/video_capture.cc
  zorvik/capture/deca.cc
  zorvik/capture/screen_capture_dev.cc
  zorvik/capture/wcam.cc
  zorvik/net/sha1.cc
  zorvik/playback/m4_mgr.cc
  zorvik/playback/n_player_net.cc
  zorvik/playback/v_player_seek.cc
  zorvik/rtmp/tarn_rtmp.cc
  zorvik/rtmp/tarn_send_thread.cc)

# Libraries whose programs take only the objects they use: a batch would
# pull in a neighbour's references too.
set(VX_UNITY_SEPARATE_TARGETS
  # The capture sources that draw windows need the window layer, which
  # programs without windows do not link.
  zorvik_capture)
