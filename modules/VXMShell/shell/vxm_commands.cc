// Meeting commands: thin translations onto the session object. The
// interpreter lock is released around every session call, so the session's
// threads can call Python meanwhile.
#include <cstring>
#include <vector>

#include "modules/VXMShell/shell/py_lists.h"
#include "modules/VXMShell/shell/py_values.h"
#include "modules/VXMShell/shell/user_message.h"
#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"

namespace {

constexpr int kFingerprintSize = 65;

// Only casts, for session calls that take char*: nothing is copied, and null stays null.
char* Mutable(const char* text) { return const_cast<char*>(text); }

PyObject* PyResult(bool ok) { return PyBool_FromLong(ok ? 1 : 0); }

// Makes an empty vector a null pointer, so that the session gets a count of 0 together with null.
template <typename T>
T* DataOrNull(std::vector<T>& items) {
  return items.empty() ? nullptr : items.data();
}

}  // namespace

// Refuses a text that does not fit instead of cutting it, and leaves the field untouched then. One
// byte is kept for the NUL: a field of 8 bytes takes 7 bytes of text, while 8 bytes are refused.
bool VXMShell::CopyText(const char* command, const char* what, const char* text, char* field, size_t size) {
  // None counts as an empty text.
  size_t length = text ? strlen(text) : 0;
  if (length >= size) {
    dumpLog2Logger("[VXMShell] %s: %s of %zu bytes does not fit %zu\n", command, what, length, size - 1);
    return false;
  }
  // The whole field is cleared, not just the byte after the text, so no bytes of an earlier
  // content are left behind it.
  memset(field, 0, size);
  if (length) memcpy(field, text, length);
  return true;
}

// Does not test the session pointer: callers do that first. Everything |data| points to must be
// native memory that lives until the call returns, because the interpreter lock is released here.
bool VXMShell::SetVideo(Dovra_Video_Effect id, void* data) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork->SetVideoParam(id, data);
}

// The session gets the address of the parameter, which is valid only during the call. |data| is
// untyped, so the helper must match the id: this one hands over a bool, SetVideoInt an int.
bool VXMShell::SetVideoFlag(Dovra_Video_Effect id, bool value) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SetVideoParam(id, &value);
}

bool VXMShell::SetVideoInt(Dovra_Video_Effect id, int value) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SetVideoParam(id, &value);
}

bool VXMShell::SetAudioFlag(Dovra_Audio_Effect id, bool value) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SetAudioParam(id, &value);
}

// Passes two ints as one argument through the first two slots of the combo structure; the unused
// slots are null. The slots hold addresses of the parameters, not values.
bool VXMShell::SetVideoPair(Dovra_Video_Effect id, int first, int second) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  Dovra_ComboStructure combo = {&first, &second, nullptr, nullptr};
  return m_pDovraNetwork->SetVideoParam(id, &combo);
}

// Returns null with a Python error set for a bad list, and False when the session refuses. The
// list is read in full before SetVideo releases the interpreter lock. For [7, 9] the session gets
// a count of 2 and a pointer to the 7. The caller must have tested the session pointer.
PyObject* VXMShell::SetVideoIdList(Dovra_Video_Effect id, PyObject* list, const char* what) {
  std::vector<int32_t> ids;
  if (!vxm::IntListOf(list, what, false, &ids)) return nullptr;
  int32_t count = static_cast<int32_t>(ids.size());
  Dovra_ComboStructure combo = {&count, DataOrNull(ids), nullptr, nullptr};
  return PyResult(SetVideo(id, &combo));
}

// Recording.

bool VXMShell::SetRecordingPath(const char* path) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  // "(null)" is for the log line only; the session is handed the null itself.
  dprintf("[VXMShell] SetRecordingPath: %s\n", path ? path : "(null)");
  return m_pDovraNetwork->SetVideoParam(Dovra_SetRecordingPath, Mutable(path));
}

bool VXMShell::SetRecordingMode(int mode) {
  // The pointer is tested here just for the log; SetVideoInt tests it again and returns false
  // without a session.
  if (m_pDovraNetwork) dprintf("[VXMShell] SetRecordingMode:%d\n", mode);
  return SetVideoInt(Dovra_SetRecordingMode, mode);
}

bool VXMShell::StartRecord(bool start) {
  // The interpreter lock stays held here.
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] StartRecord:%d\n", start ? 1 : 0);
  // Called directly and not through SetVideoFlag, which would release the interpreter lock first.
  return m_pDovraNetwork->SetVideoParam(Dovra_StartRecord, &start);
}

bool VXMShell::PauseRecord(int target) {
  if (m_pDovraNetwork) dprintf("[VXMShell] PauseRecord target: %i\n", target);
  return SetVideoInt(Dovra_ConfigUserRecord, target);
}

bool VXMShell::ForbidMeetingRecord(bool forbid) {
  if (m_pDovraNetwork) dprintf("[VXMShell] ForbidMeetingRecord %d\n", forbid ? 1 : 0);
  return SetVideoFlag(Dovra_ForbidMeetingRecord, forbid);
}

// Display, video and desktop sharing.

bool VXMShell::SetDisplayMode(int mode) {
  if (m_pDovraNetwork) dumpLog2Logger("[VXMShell] SetDisplayMode Dovra_Mode_type: %i\n", mode);
  return SetVideoInt(Dovra_DisplayMode, mode);
}

PyObject* VXMShell::SetVideoPinList(unsigned int request_id, PyObject* pins) {
  // Without a session the answer is False before |pins| is looked at, so a wrong type raises
  // nothing then.
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  dprintf("[VXMShell] SetVideoPinList: %d", request_id);
  std::vector<int32_t> ids;
  if (!vxm::IntListOf(pins, "pins", false, &ids)) return nullptr;
  int32_t count = static_cast<int32_t>(ids.size());
  // The request id takes the first slot and moves count and ids one slot on, which is why
  // SetVideoIdList does not fit here.
  Dovra_ComboStructure combo = {&request_id, &count, DataOrNull(ids), nullptr};
  return PyResult(SetVideo(Dovra_SetVideoPinList, &combo));
}

bool VXMShell::SetRemoteVideoResolution(unsigned int width, unsigned int height) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] SetRemoteVideoResolution: (%d, %d)\n", width, height);
  // The slots point to unsigned values, so this does not go through SetVideoPair, which takes
  // ints.
  Dovra_ComboStructure combo = {&width, &height, nullptr, nullptr};
  return m_pDovraNetwork->SetVideoParam(Dovra_SetRemoteVideoResolution, &combo);
}

bool VXMShell::SetLowResolutionCamEnable(bool enable) {
  return SetVideoFlag(Dovra_SetLowResolutionCamEnable, enable);
}

// SetVideo does not test the session pointer, so it is tested first; this effect carries no data.
bool VXMShell::ForceLowResolutionDT() { return m_pDovraNetwork && SetVideo(Dovra_ForceLowResolutionDT, nullptr); }

bool VXMShell::SetGoogleHead(int value) {
  // Logged with or without a session; SetVideoInt then returns false if there is none.
  dumpLog2Logger("[VXMShell] SetGoogleHead: %d", value);
  return SetVideoInt(Dovra_SetGoogleHead, value);
}

bool VXMShell::SetDesktopResolution(int width, int height) {
  if (m_pDovraNetwork) dprintf("[VXMShell]SetDesktopResoltion %d %d", width, height);
  return SetVideoPair(Dovra_SetDesktopResoltion, width, height);
}

bool VXMShell::BroadcastDesktopAspect(int width, int height) {
  return SetVideoPair(Dovra_BroadcastDesktopAspect, width, height);
}

bool VXMShell::SetDTShareReadingOn(bool on) {
  if (m_pDovraNetwork) dprintf("[VXMShell] Dovra_SetDTShareReadingOn %d", on ? 1 : 0);
  return SetVideoFlag(Dovra_SetDTShareReadingOn, on);
}

// Audio.

bool VXMShell::SetAudioParam(int id, int value) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  // Python chooses the id here, so only the two ids for which an int is passed are let through.
  // Others take different data, such as the bool of Dovra_SetAllAudioMute, and are answered with
  // false.
  if (id != Dovra_EchoCancellation && id != Dovra_StreamingByAudio) return false;
  return m_pDovraNetwork->SetAudioParam(static_cast<Dovra_Audio_Effect>(id), &value);
}

bool VXMShell::SetAllAudioMute(bool mute) { return SetAudioFlag(Dovra_SetAllAudioMute, mute); }

// Shared by the two range commands; |name| only labels the log line. The slots are filled in the
// order enable, max, min, with the maximum before the minimum.
bool VXMShell::SetAudioRange(Dovra_Audio_Effect id, const char* name, bool enable, int max, int min) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dumpLog2Logger("[VXMShell] %s: %d max: %d, min: %d", name, enable ? 1 : 0, max, min);
  Dovra_ComboStructure combo = {&enable, &max, &min, nullptr};
  return m_pDovraNetwork->SetAudioParam(id, &combo);
}

bool VXMShell::SetPinkNoiseRange(bool enable, int max, int min) {
  return SetAudioRange(Dovra_SetPinkNoisePack, "SetPinkNoiseRange", enable, max, min);
}

bool VXMShell::SetPoorConnectionAudioRange(bool enable, int max, int min) {
  return SetAudioRange(Dovra_SetPoorConnectionAudioPack, "SetPoorConnectionAudioRange", enable, max, min);
}

bool VXMShell::SetSystemVolume(int volume) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SetAudioParam(Dovra_SetSystemVolume, &volume);
}

// The audio switches go through SetAudioFlag, which returns false without a session.
bool VXMShell::SetLoopBackMixingEnable(bool enable) { return SetAudioFlag(Dovra_SetLoopBackMixingEnable, enable); }
bool VXMShell::SetLoopBackAECEnable(bool enable) { return SetAudioFlag(Dovra_SetLoopBackAECEnable, enable); }
bool VXMShell::SetEnableDeclick(bool enable) { return SetAudioFlag(Dovra_SetEnableDeclick, enable); }

// Participants, devices and connection.

bool VXMShell::SetParticipantInfo(int target, const char* nickname, bool video_mute, bool audio_mute,
                                  int /*volume*/) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] SetParticipantInfo target:%d audio_mute:%d video_mute:%d", target, audio_mute ? 1 : 0,
          video_mute ? 1 : 0);
  // Zeroed first, so that a member not set below reaches the session as 0. The volume argument is
  // not passed on.
  Dovra_ParticipantInfo info{};
  // A nickname that does not fit fails the whole command: the session is not called and nothing is
  // changed.
  if (!CopyText("SetParticipantInfo", "nickname", nickname, info.nickname, sizeof(info.nickname))) return false;
  info.video_mute = video_mute;
  info.audio_mute = audio_mute;
  return m_pDovraNetwork->SetParticipantInfo(target, &info);
}

bool VXMShell::SetActiveParticipantNum(int count) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SetActiveParticipantNum(count);
}

// Gives 0 without a session, and also when the session leaves |limit| unwritten, because the
// result of GetVideoParam is not looked at.
int VXMShell::QueryParticipantLimit() {
  PyAutoUnlock unlock;
  int32_t limit = 0;
  if (m_pDovraNetwork) m_pDovraNetwork->GetVideoParam(Dovra_GetParticipantLimit, &limit);
  return limit;
}

bool VXMShell::SetLocalEnabledDevice(bool microphone, bool camera) {
  PyAutoUnlock unlock;
  // Mind the order: the camera goes first and the microphone last, the reverse of this method's
  // own parameters, and the middle argument is always false. As all three are bools, the compiler
  // would not notice a swap.
  return m_pDovraNetwork && m_pDovraNetwork->SetLocalEnabledDevice(camera, false, microphone);
}

bool VXMShell::SetForceReconneting() {
  dumpLog2Logger("[VXMShell] SetForceReconneting");
  // The effect has no data, so it uses SetVideo, which needs the pointer tested beforehand.
  return m_pDovraNetwork && SetVideo(Dovra_SetForceReconneting, nullptr);
}

// Client identity, logs and network test.

bool VXMShell::SetAPPVersion(const char* version) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] SetAPPVersion %s\n", version ? version : "(null)");
  return m_pDovraNetwork->SetVideoParam(Dovra_SetAPPVersion, Mutable(version));
}

bool VXMShell::SetUserDeviceID(const char* device_id) {
  // A null id is passed on as null.
  return m_pDovraNetwork && SetVideo(Dovra_SetUserDeviceID, Mutable(device_id));
}

bool VXMShell::SendClientStatusToServer(bool first, bool second, bool third, bool fourth) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  // Packs the four flags into bits 0 to 3. The sum covers 0 to 3, so the bits added below cannot
  // overlap it: true, false, true, false gives 1 + 4 = 5.
  unsigned int bits = (first ? 1u : 0u) + (second ? 2u : 0u);
  if (third) bits |= 4;
  if (fourth) bits |= 8;
  dprintf("[VXMShell]SendClientStatusToServer %x", bits);
  return m_pDovraNetwork->SetVideoParam(Dovra_SendClientStatusToServer, &bits);
}

bool VXMShell::RegisterViewerInfo(int user_id, const char* corporate, const char* department, const char* title) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  Dovra_WebinarViewerInfo info{};
  info.user_id = user_id;
  // The first text that does not fit ends the chain, and nothing is sent; CopyText has then logged
  // which one it was. A null text counts as empty and passes.
  if (!CopyText("RegisterViewerInfo", "corporate", corporate, info.corporate, sizeof(info.corporate)) ||
      !CopyText("RegisterViewerInfo", "department", department, info.department, sizeof(info.department)) ||
      !CopyText("RegisterViewerInfo", "title", title, info.title, sizeof(info.title))) {
    return false;
  }
  return m_pDovraNetwork->SetVideoParam(Dovra_RegisterViewerInfo, &info);
}

bool VXMShell::SetEnableSendLogToS(bool enable) {
  dumpLog2Logger("[VXMShell] SetEnableSendLogToS: %d", enable ? 1 : 0);
  return SetVideoFlag(Dovra_SetEnableSendLogToS, enable);
}

bool VXMShell::SendLocalNetworkTestResult(bool result) {
  dumpLog2Logger("[VXMShell] SendLocalNetworkTestResult: %d", result ? 1 : 0);
  return SetVideoFlag(Dovra_SendLocalNetworkTestResult, result);
}

// End-to-end encryption.

bool VXMShell::SetLocalEncryptionInfo(const char* first_key, const char* second_key) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  // Names the command only: the keys stay out of the log.
  dprintf("[VXMShell] SetLocalEncryptionInfo\n");
  Dovra_ComboStructure combo = {Mutable(first_key), Mutable(second_key), nullptr, nullptr};
  return m_pDovraNetwork->SetVideoParam(Dovra_SetLocalEncryptionInfo, &combo);
}

PyObject* VXMShell::ParticipantEncryptVerified(PyObject* user_ids) {
  // SetVideoIdList relies on this test, as neither it nor SetVideo checks the session pointer.
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  dprintf("[VXMShell] ParticipantEncryptVerified\n");
  return SetVideoIdList(Dovra_ParticipantEncryptVerified, user_ids, "user ids");
}

PyObject* VXMShell::ParticipantVerifyFailed(PyObject* user_ids) {
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  dprintf("[VXMShell] ParticipantVerifyFailed\n");
  return SetVideoIdList(Dovra_ParticipantVerifyFailed, user_ids, "user ids");
}

// Answers a list of two items, the success as 1 or 0 and the fingerprint text. Without a session
// it is [0, ""]; Py_BuildValue ignores the comma and the space in the format.
PyObject* VXMShell::Base64KeytoFingerprint(const char* key, int length) {
  if (!m_pDovraNetwork) return Py_BuildValue("[i, s]", 0, "");
  // Zero-filled, so the text is empty if the session writes nothing into it.
  char fingerprint[kFingerprintSize] = {};
  // Handed over by address beside the buffer, so it must hold the buffer's size before the call.
  int capacity = kFingerprintSize;
  bool ok = false;
  {
    PyAutoUnlock unlock;
    ok = m_pDovraNetwork->Base64KeytoFingerprint(key, length, fingerprint, &capacity);
  }
  // Built after the block above has ended, because Python objects may be made only with the
  // interpreter lock held again.
  PyObject* result = PyList_New(0);
  if (!result) return nullptr;
  vxm::AppendStolen(result, PyLong_FromLong(ok ? 1 : 0));
  vxm::AppendStolen(result, vxm::TextIn(fingerprint, sizeof(fingerprint)));
  return result;
}

// Emotions and features.

PyObject* VXMShell::ReportEmotion(PyObject* codes) {
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  return SetVideoIdList(Dovra_ReportEmotion, codes, "emotion codes");
}

void VXMShell::GetEmotion(const char* /*source*/, bool /*flag*/) {}
void VXMShell::GetFeatures(const char* /*source*/, unsigned int /*value*/, bool /*flag*/) {}
void VXMShell::SaveFeatures(PyObject* /*features*/) {}

// Chat and file upload.

bool VXMShell::SendChatMsg(int target, const char* text) {
  PyAutoUnlock unlock;
  // The cast keeps the bits of a negative target: -1 is passed as 4294967295.
  return m_pDovraNetwork && m_pDovraNetwork->SendChatMsg(static_cast<unsigned int>(target), Mutable(text), 0, 0);
}

// Returns 1 or 0 for whether the session accepted the query, not a number of messages.
int VXMShell::QueryChatMsgCount() {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] QueryChatMsgCount");
  return m_pDovraNetwork && m_pDovraNetwork->QueryChatMsgCount() ? 1 : 0;
}

bool VXMShell::QueryChatMsg(int first, int second) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] QueryChatMsg");
  return m_pDovraNetwork && m_pDovraNetwork->QueryChatMsg(first, second, nullptr);
}

// Tests the session for GetVideo, which does not do so itself, and passes null because no value is
// read back here.
bool VXMShell::QueryChatUserInfo() { return m_pDovraNetwork && GetVideo(Dovra_GetChatUserInfo, nullptr); }

// The reading counterpart of SetVideo, with the same demand: the caller has tested the session
// pointer, and |out| is native memory or null.
bool VXMShell::GetVideo(Dovra_Video_Effect id, void* out) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork->GetVideoParam(id, out);
}

bool VXMShell::SendChatMsg3(int target, const char* text) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SendChatMsg3(static_cast<unsigned int>(target), Mutable(text), 0, 0);
}

bool VXMShell::SendFileMsg3(int target, const char* text) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->SendFileMsg3(static_cast<unsigned int>(target), Mutable(text), 0, 0);
}

bool VXMShell::InitFileUpload(const char* file_name, const char* thumbnail_format, int third, int fourth) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork &&
         m_pDovraNetwork->InitFileUpload(Mutable(file_name), Mutable(thumbnail_format), third, fourth);
}

// The short form passes 1 as the fourth argument and leaves the session test to the long form.
bool VXMShell::InitFileUpload(const char* file_name, const char* thumbnail_format, int third) {
  return InitFileUpload(file_name, thumbnail_format, third, 1);
}

bool VXMShell::CompleteFileUpload() {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->CompleteFileUpload();
}

bool VXMShell::CancelFileUpload() {
  PyAutoUnlock unlock;
  return m_pDovraNetwork && m_pDovraNetwork->CancelFileUpload();
}

int VXMShell::QueryChatMsgCount3() {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] QueryChatMsgCount3");
  // As in QueryChatMsgCount, the result only says whether the query was accepted.
  return m_pDovraNetwork && m_pDovraNetwork->QueryChatMsgCount3() ? 1 : 0;
}

bool VXMShell::QueryChatMsg3(int first, int second) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] QueryChatMsg3");
  return m_pDovraNetwork && m_pDovraNetwork->QueryChatMsg3(first, second, nullptr);
}

// Breakout rooms.

PyObject* VXMShell::BRRegister(PyObject* rooms, int seconds) {
  dumpLog2Logger("[VXMShell] BRRegister, sec = %d", seconds);
  if (!m_pDovraNetwork) {
    dumpLog2Logger("[VXMShell] BRRegister, ret = %d", 0);
    Py_RETURN_FALSE;
  }
  // PyErr_Format returns null, so the error can be set and returned in one step.
  if (!PyList_Check(rooms)) return PyErr_Format(PyExc_TypeError, "rooms must be a list");
  // The snapshot fixes the number of items, so |infos| and |items| stay the same length even if
  // Python code changes the list during the loop.
  const vxm::ListItems items(rooms);
  if (!items.ok()) return nullptr;
  std::vector<Dovra_BRListInfo> infos(static_cast<size_t>(items.size()));
  // An empty list is only logged: the session is still called, with a count of 0 and a null
  // pointer. BRMoveUser and BRMoveRoom stop at an empty list instead.
  if (infos.empty()) dumpLog2Logger("[VXMShell] BRRegister, nSize = 0");
  for (size_t i = 0; i < infos.size(); ++i) {
    PyObject* item = items.at(static_cast<Py_ssize_t>(i));
    // Each text is copied before the next look-up, which may run Python
    // code that changes the dictionary.
    const char* event_id = nullptr;
    // There are two ways to fail: a value of the wrong type returns null with a Python error set,
    // while a text too long for its field gives False without an error.
    if (!vxm::DictTextOf(item, "eventId", &event_id)) return nullptr;
    if (!CopyText("BRRegister", "eventId", event_id, infos[i].event_id, sizeof(infos[i].event_id))) {
      Py_RETURN_FALSE;
    }
    const char* title = nullptr;
    if (!vxm::DictTextOf(item, "title", &title)) return nullptr;
    if (!CopyText("BRRegister", "title", title, infos[i].title, sizeof(infos[i].title))) Py_RETURN_FALSE;
    dumpLog2Logger("[VXMShell] eventInfo[%zu] = %s , %s", i, infos[i].event_id, infos[i].title);
  }
  bool ok = false;
  {
    PyAutoUnlock unlock;
    // |infos| holds copies of all texts, so no Python object is touched while the lock is
    // released.
    ok = m_pDovraNetwork->BRRegister(static_cast<int>(infos.size()), DataOrNull(infos), seconds);
  }
  dumpLog2Logger("[VXMShell] BRRegister, ret = %d", ok ? 1 : 0);
  return PyResult(ok);
}

PyObject* VXMShell::BRMoveUser(PyObject* user_ids, const char* target) {
  dumpLog2Logger("[VXMShell] BRMoveUser, target eventId = %s", target ? target : "(null)");
  bool ok = false;
  if (m_pDovraNetwork) {
    std::vector<int32_t> ids;
    // A bad list raises a Python error and leaves without the closing "ret" log line.
    if (!vxm::IntListOf(user_ids, "user ids", false, &ids)) return nullptr;
    for (size_t i = 0; i < ids.size(); ++i) dumpLog2Logger("[VXMShell] userIds[%zu] = %d", i, ids[i]);
    // With no users to move, the session is not called and the answer stays False.
    if (ids.empty()) {
      dumpLog2Logger("[VXMShell] BRMoveUser, nSize = 0");
    } else {
      // Released only to the end of this branch: PyResult below needs the interpreter lock again.
      PyAutoUnlock unlock;
      ok = m_pDovraNetwork->BRMoveUser(static_cast<int>(ids.size()), ids.data(), Mutable(target));
    }
  }
  dumpLog2Logger("[VXMShell] BRMoveUser, ret = %d", ok ? 1 : 0);
  return PyResult(ok);
}

PyObject* VXMShell::BRMoveRoom(PyObject* event_ids, const char* target) {
  dumpLog2Logger("[VXMShell] BRMoveRoom, target eventId = %s", target ? target : "(null)");
  bool ok = false;
  if (m_pDovraNetwork) {
    std::vector<std::string> ids;
    if (!vxm::TextListOf(event_ids, "event ids", false, &ids)) return nullptr;
    for (size_t i = 0; i < ids.size(); ++i) dumpLog2Logger("[VXMShell] eventIds[%zu] = %s", i, ids[i].c_str());
    if (ids.empty()) {
      dumpLog2Logger("[VXMShell] BRMoveRoom, nSize = 0");
    } else {
      // The pointers lead into the strings of |ids|, which must stay alive and unchanged until
      // BRMoveRoom returns. The copies also make the texts independent of the Python list once the
      // lock is released.
      std::vector<char*> pointers = vxm::TextPointers(ids);
      PyAutoUnlock unlock;
      ok = m_pDovraNetwork->BRMoveRoom(static_cast<int>(pointers.size()), pointers.data(), Mutable(target));
    }
  }
  dumpLog2Logger("[VXMShell] BRMoveRoom, ret = %d", ok ? 1 : 0);
  return PyResult(ok);
}

bool VXMShell::BRRename(const char* event_id, const char* title) {
  PyAutoUnlock unlock;
  // The "(null)" texts keep a null away from %s; BRRename itself is given the null pointers.
  dumpLog2Logger("[VXMShell] BRRename, target eventId = %s, title: %s", event_id ? event_id : "(null)",
                 title ? title : "(null)");
  bool ok = m_pDovraNetwork && m_pDovraNetwork->BRRename(Mutable(event_id), Mutable(title));
  dumpLog2Logger("[VXMShell] BRRename, ret = %d", ok ? 1 : 0);
  return ok;
}

bool VXMShell::BRBroadcastMsg(const char* message) {
  PyAutoUnlock unlock;
  // Logs the length alone, not the message: "hello" shows as 5, null as 0.
  dumpLog2Logger("[VXMShell] BRBroadcastMsg, msglen = %d", message ? static_cast<int>(strlen(message)) : 0);
  // Null becomes an empty text here, unlike in BRRename, so the session does not see a null
  // message.
  bool ok = m_pDovraNetwork && m_pDovraNetwork->BRBroadcastMsg(Mutable(message ? message : ""));
  dumpLog2Logger("[VXMShell] BRBroadcastMsg, ret = %d", ok ? 1 : 0);
  return ok;
}

// Roll call and forwarded options.

PyObject* VXMShell::StartRollCall(int duration, PyObject* fields) {
  dumpLog2Logger("[VXMShell] StartRollCall, dur = %d", duration);
  // Without a session the fields are not checked, so even a wrong type gives False and no error.
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  if (!PyList_Check(fields)) return PyErr_Format(PyExc_TypeError, "fields must be a list");
  const vxm::ListItems items(fields);
  if (!items.ok()) return nullptr;
  std::vector<Dovra_RollCallFieldInfo> infos(static_cast<size_t>(items.size()));
  // A roll call needs at least one field: an empty list is refused before the session is asked,
  // unlike in BRRegister.
  if (infos.empty()) {
    dumpLog2Logger("[VXMShell] StartRollCall, nSize = 0");
    Py_RETURN_FALSE;
  }
  for (size_t i = 0; i < infos.size(); ++i) {
    PyObject* item = items.at(static_cast<Py_ssize_t>(i));
    int32_t type = 0;
    const char* name = nullptr;
    // The number is read before the text on purpose of order: |name| belongs to the dictionary,
    // and no further look-up may come between reading it and CopyText. A missing "fieldType"
    // raises a TypeError, while a missing "fieldName" gives an empty name.
    if (!vxm::DictIntOf(item, "fieldType", &type) || !vxm::DictTextOf(item, "fieldName", &name)) return nullptr;
    // The number is cast as it is, without a check against the values of the enumeration.
    infos[i].field_type = static_cast<RollCall_Field_Type>(type);
    if (!CopyText("StartRollCall", "fieldName", name, infos[i].field_name, sizeof(infos[i].field_name))) {
      Py_RETURN_FALSE;
    }
    dumpLog2Logger("[VXMShell] fieldInfo[%zu] = %s , %d", i, infos[i].field_name, type);
  }
  // The module's mark for a roll call without end becomes the largest int, 2147483647; other
  // durations pass unchanged.
  const int passed = duration == VXM_ROLLCALL_ENDLESS ? INT32_MAX : duration;
  bool ok = false;
  {
    PyAutoUnlock unlock;
    // |infos| cannot be empty at this point, so data() needs no DataOrNull.
    ok = m_pDovraNetwork->StartRollCall(passed, static_cast<int>(infos.size()), infos.data());
  }
  dumpLog2Logger("[VXMShell] StartRollCall, ret = %d", ok ? 1 : 0);
  return PyResult(ok);
}

bool VXMShell::StopRollCall() {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] StopRollCall");
  return m_pDovraNetwork && m_pDovraNetwork->StopRollCall();
}

bool VXMShell::UpdateRCDur(int duration) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] UpdateRCDur, dur = %d", duration);
  if (!m_pDovraNetwork) return false;
  bool ok = m_pDovraNetwork->UpdateRCDur(duration);
  dumpLog2Logger("[VXMShell] UpdateRCDur, ret = %d", ok ? 1 : 0);
  return ok;
}

PyObject* VXMShell::ForwardOption(PyObject* user_ids, int option_id, PyObject* values, int operation, int flag) {
  dumpLog2Logger("[VXMShell] ForwardOption, ");
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  // Here None is allowed for both lists and counts as empty. The second list is not read if the
  // first one fails, so the error that is set belongs to the list that caused it.
  if (!vxm::IntListOf(user_ids, "user ids", true, &ids) || !vxm::TextListOf(values, "option values", true, &texts)) {
    return nullptr;
  }
  for (size_t i = 0; i < texts.size(); ++i) dumpLog2Logger("[VXMShell] optionValues[%zu] = %s", i, texts[i].c_str());
  // Points into |texts|, which therefore must not change before ForwardOption has returned.
  std::vector<char*> pointers = vxm::TextPointers(texts);
  bool ok = false;
  {
    // The result is a Python object: made once the lock is back.
    PyAutoUnlock unlock;
    // With None as user ids and ["a", "b"] as values, the session gets 0 and null for the users,
    // then 2 and the two pointers.
    ok = m_pDovraNetwork->ForwardOption(static_cast<int>(ids.size()), DataOrNull(ids), option_id,
                                        static_cast<int>(pointers.size()), DataOrNull(pointers), operation, flag);
  }
  return PyResult(ok);
}

// Host controls and waiting room.

bool VXMShell::AddHostPermission(int user_id) { return SetVideoInt(Dovra_AddHost, user_id); }
// Each of these commands sends one user id as an int under its own effect id; SetVideoInt answers
// false without a session.
bool VXMShell::RemoveHostPermission(int user_id) { return SetVideoInt(Dovra_RemoveHost, user_id); }
// Carries no data and goes through SetVideo, hence the test of the pointer here.
bool VXMShell::StopOthersSharing() { return m_pDovraNetwork && SetVideo(Dovra_StopDT, nullptr); }
bool VXMShell::RequestKickUser(int user_id) { return SetVideoInt(Dovra_RequestKickUser, user_id); }
bool VXMShell::AdmitParticipantFromWaitingRoom(int user_id) { return SetVideoInt(Dovra_WRAllow, user_id); }
bool VXMShell::MoveParticipantToWaitingRoom(int user_id) { return SetVideoInt(Dovra_WRBack, user_id); }

PyObject* VXMShell::AdmitMultiParticipantFromWaitingRoom(PyObject* user_ids) {
  // Tested here for SetVideoIdList, which goes on to use the pointer unchecked.
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  return SetVideoIdList(Dovra_WRAllowList, user_ids, "user ids");
}

bool VXMShell::RequestCloseMeeting() { return true; }

// Phone line and proxy.

bool VXMShell::MakePhoneCall(const char* first, const char* second, const char* third, int fourth,
                             const char* fifth, const char* sixth) {
  PyAutoUnlock unlock;
  // Serves the log line only, where a null must not meet %s; the call below passes the arguments
  // as they came.
  auto shown = [](const char* text) { return text ? text : "(null)"; };
  dumpLog2Logger("[VXMShell] PhonelineInvite %s %s %s %d %s %s", shown(first), shown(second), shown(third), fourth,
                 shown(fifth), shown(sixth));
  return m_pDovraNetwork && m_pDovraNetwork->PhonelineInvite(Mutable(first), Mutable(second), Mutable(third),
                                                             fourth, Mutable(fifth), Mutable(sixth));
}

bool VXMShell::PhonelineCancel() {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] PhonelineCancel");
  return m_pDovraNetwork && m_pDovraNetwork->PhonelineCancel();
}

bool VXMShell::PhonelineDTMF(int code) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] PhonelineDTMF %d", code);
  return m_pDovraNetwork && m_pDovraNetwork->PhonelineDTMF(code);
}

bool VXMShell::SetProxyInfo(const char* host, unsigned int port, const char* user, const char* password) {
  PyAutoUnlock unlock;
  // Never the values: the password must not reach the log.
  dumpLog2Logger("[VXMShell] SetProxyInfo");
  return m_pDovraNetwork && m_pDovraNetwork->SetProxyInfo(Mutable(host), port, Mutable(user), Mutable(password));
}

// Annotation.

bool VXMShell::SendUserMessage(int destination, const std::string& message) {
  PyAutoUnlock unlock;
  return m_pDovraNetwork &&
         m_pDovraNetwork->SendUserMsg(destination, message.data(), static_cast<unsigned int>(message.size()));
}

bool VXMShell::SendLaserPenPosition(int destination, float x, float y) {
  // The test here saves encoding a message that could not be sent; SendUserMessage tests again
  // once the lock is released.
  return m_pDovraNetwork && SendUserMessage(destination, vxm::EncodeLaserPenPosition(x, y));
}

bool VXMShell::SendWhiteboardCmd(int destination, unsigned short command) {
  return m_pDovraNetwork && SendUserMessage(destination, vxm::EncodeWhiteboardCommand(command));
}

PyObject* VXMShell::SendHandwriting(int destination, unsigned short value_a, unsigned short value_b,
                                    unsigned int value_c, PyObject* points) {
  if (!m_pDovraNetwork) Py_RETURN_FALSE;
  if (!PyList_Check(points)) return PyErr_Format(PyExc_TypeError, "points must be a list");
  // A point's __float__ may change the list: its items are held meanwhile.
  const vxm::ListItems items(points);
  if (!items.ok()) return nullptr;
  const Py_ssize_t count = items.size();
  // Keeps the whole message within a 32-bit length. The limit is 536870909 points, which make 16 +
  // 8 * 536870909 = 4294967288 bytes; one point more would make 2^32.
  if (count > static_cast<Py_ssize_t>((UINT32_MAX - 16) / 8)) return PyErr_Format(PyExc_OverflowError, "too many points");
  // Sized for all points at once, so the loop writes each point into place and the string does not
  // grow.
  std::string message =
      vxm::EncodeHandwritingHeader(value_a, value_b, value_c, static_cast<uint32_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* point = items.at(i);
    // Only a tuple of exactly two items passes: a list such as [1, 2] raises the error, which
    // names the index.
    if (!PyTuple_Check(point) || PyTuple_GET_SIZE(point) != 2) {
      return PyErr_Format(PyExc_TypeError, "points[%zd] must be an (x, y) tuple", i);
    }
    // Also takes an int or an object with __float__, and so may run Python code. -1.0 is a valid
    // coordinate as well as the error mark, hence the look at the pending error.
    double x = PyFloat_AsDouble(PyTuple_GET_ITEM(point, 0));
    if (x == -1.0 && PyErr_Occurred()) return nullptr;
    double y = PyFloat_AsDouble(PyTuple_GET_ITEM(point, 1));
    if (y == -1.0 && PyErr_Occurred()) return nullptr;
    // The coordinates are narrowed from double to the 32-bit floats of the message.
    vxm::SetHandwritingPoint(&message, static_cast<uint32_t>(i), static_cast<float>(x), static_cast<float>(y));
  }
  // The interpreter lock was needed for the whole loop and is released only inside
  // SendUserMessage, when the message no longer depends on Python objects.
  return PyResult(SendUserMessage(destination, message));
}

// The annotation switches differ only in their effect id; SetVideoFlag releases the lock and tests
// the session for them.
bool VXMShell::EnableLaserPen(bool enable) { return SetVideoFlag(Dovra_EnableLaserPointer, enable); }
bool VXMShell::RequestLaserPen(bool request) { return SetVideoFlag(Dovra_RequestLaserPointer, request); }
bool VXMShell::EnableWhiteBoard(bool enable) { return SetVideoFlag(Dovra_EnableWhiteBoard, enable); }
bool VXMShell::RequestWhiteBoardPen(bool request) { return SetVideoFlag(Dovra_RequestWhiteBoardPen, request); }
bool VXMShell::EnableUndo(bool enable) { return SetVideoFlag(Dovra_EnableUndo, enable); }
