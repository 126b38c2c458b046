"""The module's function table as the application knows it: the classes'
methods and the session records' fields, each in table order."""

CLASSES = [
    ('VXMShell', [
        'DoInit', 'Uninit', 'SetLogFilePath', 'SetZorvikLogFilePath', 'ReplaceEventCallback', 'PreparePreview',
        'JoinEvent', 'LeaveEvent', 'UnregCallback', 'PreJoinEvent', 'ConfirmJoin', 'onCallback',
        'GetVideoDeviceList', 'GetAudioDeviceList', 'SetRecordingPath', 'SetRecordingMode', 'StartRecord',
        'PauseRecord', 'SetDisplayMode', 'SetAPPVersion', 'SetAudioParam', 'SetAllAudioMute', 'SetPinkNoiseRange',
        'SetPoorConnectionAudioRange', 'SetSystemVolume', 'SetLoopBackMixingEnable', 'SetLoopBackAECEnable',
        'SetEnableDeclick', 'SetLocalEnabledDevice', 'IsSystemSpeakerMute', 'SetDefaultAudioSpeakerState',
        'MuteSystemSpeaker', 'SetSpeakerDevice', 'GetDeviceVolume', 'SetDeviceVolume', 'GetAudioSpeakerInfo',
        'RequestDumpAudioData', 'SetLocalVideoOrientation', 'RequestEncType', 'GetAudioPairDeviceInfo',
        'SetParticipantInfo', 'SetActiveParticipantNum', 'GetYUVFrame', 'IsCreateAudioFactoryFail',
        'GetDesktopDeviceList', 'SetDesktopDeviceByName', 'SetUserDeviceID', 'SendClientStatusToServer',
        'RequestFrameInfoUpdate', 'SendLaserPenPosition', 'EnableLaserPen', 'RequestLaserPen',
        'BroadcastDesktopAspect', 'SetDesktopResolution', 'SetDTShareReadingOn', 'SendWhiteboardCmd',
        'SendHandwriting', 'EnableWhiteBoard', 'RequestWhiteBoardPen', 'EnableUndo', 'SendChatMsg',
        'QueryChatMsgCount', 'QueryChatMsg', 'QueryChatUserInfo', 'QueryParticipantLimit', 'SendChatMsg3',
        'SendFileMsg3', 'InitFileUpload', 'CompleteFileUpload', 'CancelFileUpload', 'QueryChatMsgCount3',
        'QueryChatMsg3', 'RequestCloseMeeting', 'RequestKickUser', 'SetForceReconneting', 'ForbidMeetingRecord',
        'SetLocalEncryptionInfo', 'ParticipantEncryptVerified', 'ParticipantVerifyFailed', 'Base64KeytoFingerprint',
        'DumpAudioData', 'RegisterViewerInfo', 'SetLowResolutionCamEnable', 'ForceLowResolutionDT', 'ReportEmotion',
        'GetEmotion', 'GetFeatures', 'SaveFeatures', 'setFaceIdTmpPath', 'InitAven', 'ReleaseAven',
        'EnableAvenPanelistAudioSetting', 'SetAvenMicrophone', 'EnableMicPreview', 'DisableMicPreview',
        'GetMicPreviewVolume', 'MakePhoneCall', 'PhonelineCancel', 'PhonelineDTMF', 'SetProxyInfo', 'BRRegister',
        'BRMoveUser', 'BRMoveRoom', 'BRRename', 'BRBroadcastMsg', 'AddHostPermission', 'RemoveHostPermission',
        'StopOthersSharing', 'AdmitParticipantFromWaitingRoom', 'MoveParticipantToWaitingRoom',
        'AdmitMultiParticipantFromWaitingRoom', 'StartRollCall', 'StopRollCall', 'UpdateRCDur', 'ForwardOption',
        'SetVideoPinList', 'SetRemoteVideoResolution', 'SetEnableSendLogToS', 'SetGoogleHead',
        'SendLocalNetworkTestResult', 'SetDefaultDeviceCangeCallback', 'ReleaseDefaultDeviceCangeCallback',
        'DoDefaultDeviceChangeCallback', 'DoDeviceStateChangeCallback', 'OnFrame', 'QueryMicVolumeLevel',
        'GetYUVFrame4Mirror', 'SetVideoDeviceByName', 'SetAudioDeviceByName', 'audioOutputMuteChange',
        'GetDefaultSpeakerUID', 'addListener', 'removeListener', 'onSystemMuteChange',
        'addDefaultSpeakerChangeListener', 'removeDefaultSpeakerChangeListener', 'defaultSpeakerChange',
        'onDefaultSpeakerChange', 'addDefaultMicChangeListener', 'removeDefaultMicChangeListener',
        'defaultMicChange', 'onDefaultMicChange', 'm_pSourceObserver_set', 'm_pSourceObserver_get',
        'm_serial_queue_set', 'm_serial_queue_get', 'startVolumeObserver', 'stopVolumeObserver',
        'onSampleBufferReady', 'onBufferReady', 'm_micCBTime_set', 'm_micCBTime_get', 'm_csListener_set',
        'm_csListener_get', 'mAudioQueue_set', 'mAudioQueue_get', 'SetEnableVirtualBK', 'DefaultInputDeviceChange',
        'AudioDeviceListChange', 'GetDefaultDeviceName', 'GetDefaultMicDeviceName', 'addCurrentMuteListener',
        'removeCurrentMuteListener', 'canDeviceMute',
    ]),
    ('LoggerBase', [
        'InitLogger', 'ReleaseLogger', 'SetLogPath', 'dumpLog2Logger',
    ]),
    ('TranscodeManager', [
        'InitTranscodeManager', 'ReleaseTranscodeManager', 'SetKernelCallback', 'OnProgressUpdate', 'OnFinish',
        'OnError', 'StartTranscoding', 'PauseTranscoding', 'ResumeTranscoding', 'StopTranscoding',
        'GetEstimateOutputSize', 'SetZorvikLogFilePath', 'GetDx9Caps',
    ]),
    ('YornAudioDeviceHelper', [
        'UIdprintf', 'SetLogMode', 'IsYornAudioDeviceReady', 'NeedUpdateYornAudioDevice',
        'GetYornAudioDeviceUsingType', 'GetAudioDevicesCount', 'FixSetting', 'EnableBypass', 'SwitchSpeaker',
        'SetCallback', 'OnHandleDefaultInputDeviceLost', 'DefaultInputDeviceLost',
    ]),
    ('YUVFrame', [
        'GetYImageBuffers', 'GetUImageBuffers', 'GetVImageBuffers', 'UpdateI420',
    ]),
    ('BiPlanar', [
        'Update', 'AddRef', 'Release', 'GetWidth', 'GetHeight', 'GetBytesPerPixel', 'SetHint', 'Lock', 'Unlock',
    ]),
    ('DynamicImageBuffer', [
        'Update', 'GetBuffer', 'GetBufferSize', 'SetDirty', 'AddRef', 'Release', 'GetWidth', 'GetHeight',
        'GetBytesPerPixel', 'SetHint', 'Lock', 'Unlock',
    ]),
]

RECORDS = [
    ('Dovra_EncodeParam', [
        'video_codec', 'video_width', 'video_height', 'max_video_bitrate', 'audio_codec', 'sample_rate',
        'max_audio_bitrate',
    ]),
    ('Dovra_ParticipantInfo', [
        'id', 'nickname', 'video_mute', 'audio_mute', 'volumne', 'is_active', 'vx_account', 'is_forbid_record',
        'encrypt_fingerprint', 'is_authenticate', 'connected_with_S', 'laser_pointer_idx', 'network_quality',
        'join_time_stamp', 'state', 'platform',
    ]),
    ('Dovra_ChatMessage', [
        'chat_Msg', 'is_private', 'user_id', 'time_stamp',
    ]),
    ('Dovra_ChatMessageEx', [
        'msg_id', 'chat_Msg', 'is_private', 'user_id', 'time_stamp', 'is_anonymous', 'user_name', 'like_count',
        'reserved',
    ]),
    ('Dovra_ChatMessage3', [
        'msg_id', 'type', 'chat_Msg', 'is_private', 'user_id', 'time_stamp', 'is_anonymous', 'user_name',
        'like_count', 'reserved',
    ]),
    ('Dovra_ChatUserInfo', [
        'user_id', 'nickname', 'vx_account',
    ]),
    ('Dovra_VoiceActivity', [
        'user_id', 'voice_active',
    ]),
    ('Dovra_ComboStructure', [
        'p_arg1', 'p_arg2', 'p_arg3', 'p_arg4',
    ]),
    ('Dovra_WebinarViewerInfo', [
        'user_id', 'corporate', 'department', 'title',
    ]),
    ('Dovra_BRListInfo', [
        'event_id', 'title',
    ]),
    ('Dovra_BRStatusInfo', [
        'event_id', 'participant_count',
    ]),
    ('Dovra_WRUserInfo', [
        'user_id', 'info',
    ]),
    ('Dovra_RollCallFieldInfo', [
        'field_name', 'field_type',
    ]),
    ('Dovra_ForwardOptionInfo', [
        'src_user_id', 'option_id', 'operation', 'flag', 'option_value_count', 'option_value_list',
    ]),
    ('Dovra_QosQuality', [
        'webcam_bitrate_kbps', 'webcam_framerate', 'webcam_width', 'webcam_height', 'desktop_bitrate_kbps',
        'desktop_framerate', 'desktop_width', 'desktop_height', 'microphone_bitrate_kbps',
    ]),
    ('Dovra_ChatFileUploadInfo', [
        'file_upload_url_count', 'file_upload_url_list', 'thumb_upload_url_count', 'thumb_upload_url_list',
        'expiry_string_length', 'expiry',
    ]),
]


def table():
    """Every function name in table order: each class's constructor and
    destructor, its methods, its registration functions; then each record's
    field setters and getters, constructor, destructor and registration
    functions."""
    names = []
    for cls, methods in CLASSES:
        names += ["new_" + cls, "delete_" + cls] + [cls + "_" + m for m in methods]
        names += [cls + "_swigregister", cls + "_swiginit"]
    for record, fields in RECORDS:
        for field in fields:
            names += [record + "_" + field + "_set", record + "_" + field + "_get"]
        names += ["new_" + record, "delete_" + record, record + "_swigregister", record + "_swiginit"]
    return names
