// The dispatcher's payload decoders on fuzzed bytes and numbers: user
// messages with any length, and the forward-option, upload, upload-completion
// and participant records with fuzzed counts and texts. Counts stay within
// what the payload holds, as the session object guarantees, except where the
// shell must defend itself (negative counts and lengths, user messages).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modules/VXMShell/shell/vxm_shell.h"

namespace {

// Cuts the fuzzed bytes into numbers, counts and texts from the front, moving data and size
// together. Once the bytes run out, Number gives 0, Count gives -2 and Text gives an empty string,
// so an input of any length still builds a whole record.
struct Reader {
  const uint8_t* data;
  size_t size;
  // Reads up to four bytes, highest first: 01 02 03 04 gives 0x01020304, while a last pair 01 02
  // gives 0x0102, or 258.
  uint32_t Number() {
    uint32_t value = 0;
    for (int i = 0; i < 4 && size; ++i, ++data, --size) value = value << 8 | *data;
    return value;
  }
  // A count in -2..limit.
  int Count(int limit) { return static_cast<int>(Number() % static_cast<uint32_t>(limit + 3)) - 2; }
  // The first byte picks the length and the bytes left cap it: with a limit of 40, byte 45 gives
  // 45 % 41 = 4 characters. The bytes are taken as they are, so a text may hold zeros.
  std::string Text(size_t limit) {
    size_t n = size ? *data % (limit + 1) : 0;
    if (size) ++data, --size;
    if (n > size) n = size;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return text;
  }
};

PyThreadState* g_main_thread = nullptr;

// The interpreter goes before the leak check at exit.
void Finalize() {
  // Finalizing needs the thread state that Shell gave up, so it is taken back first.
  PyEval_RestoreThread(g_main_thread);
  Py_FinalizeEx();
}

// One shell serves the whole run: the static initializer starts Python once and sets a callback
// that takes any arguments and returns None.
VXMShell* Shell() {
  static VXMShell* shell = [] {
    Py_Initialize();
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* callable = PyRun_String("lambda *args: None", Py_eval_input, globals, globals);
    auto* made = new VXMShell;
    made->SetCallback(callable);
    Py_XDECREF(callable);
    Py_DECREF(globals);
    // The session's threads call without the interpreter lock.
    g_main_thread = PyEval_SaveThread();
    // Registered after g_main_thread is set, since Finalize restores that state.
    atexit(Finalize);
    return made;
  }();
  return shell;
}

// The pointers borrow from the texts, which must outlive them and stay unchanged meanwhile.
std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  return pointers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXMShell* shell = Shell();
  // The first number picks the record kind and the bytes after it fill the record.
  Reader in{data, size};
  switch (in.Number() % 5) {
    case 0: {
      // A copy of exactly the remaining length, so that a read past the message leaves its
      // allocation, where a memory checker can see it.
      std::vector<uint8_t> message(in.data, in.data + in.size);
      shell->onCallback(nullptr, Dovra_UserMessageArrived, Dovra_ErrNone, 3,
                        static_cast<unsigned int>(message.size()), message.data());
      break;
    }
    case 1: {
      std::vector<std::string> texts(4);
      for (auto& text : texts) text = in.Text(40);
      auto pointers = Pointers(texts);
      Dovra_ForwardOptionInfo option{};
      option.src_user_id = static_cast<int>(in.Number());
      option.option_id = static_cast<int>(in.Number());
      // Gives -2 to 4, never more than the four pointers in the list: the number 13 becomes 13 % 7
      // - 2 = 4.
      option.option_value_count = in.Count(4);
      option.option_value_list = pointers.data();
      shell->onCallback(nullptr, Dovra_ForwardOption, Dovra_ErrNone, 0, 0, &option);
      break;
    }
    case 2: {
      std::vector<std::string> files(3), thumbs(3);
      for (auto& text : files) text = in.Text(30);
      for (auto& text : thumbs) text = in.Text(30);
      auto file_pointers = Pointers(files), thumb_pointers = Pointers(thumbs);
      std::string expiry = in.Text(20);
      Dovra_ChatFileUploadInfo info{};
      info.file_upload_url_count = in.Count(3);
      info.file_upload_url_list = file_pointers.data();
      info.thumb_upload_url_count = in.Count(3);
      info.thumb_upload_url_list = thumb_pointers.data();
      // The limit is this text's own length, so an expiry of 5 characters gets a length of -2 to
      // 5.
      info.expiry_string_length = in.Count(static_cast<int>(expiry.size()));
      info.expiry = expiry.data();
      shell->onCallback(nullptr, Dovra_InitFileUploadAck, Dovra_ErrNone, in.Number() % 2, 0, &info);
      break;
    }
    case 3: {
      std::string first = in.Text(50), second = in.Text(50);
      // The record goes by its bare address, so the order and widths of these fields matter. The
      // braces evaluate left to right, which takes the first length from the input before the
      // second.
      struct {
        int32_t length1;
        const char* text1;
        int32_t length2;
        const char* text2;
      } done = {in.Count(static_cast<int>(first.size())), first.data(), in.Count(static_cast<int>(second.size())),
                second.data()};
      shell->onCallback(nullptr, Dovra_CompleteFileUploadAck, Dovra_ErrNone, in.Number(), 0, &done);
      break;
    }
    default: {
      // Zero to eight people. The call below passes the address of the vector itself, not of its
      // first element.
      std::vector<Dovra_ParticipantInfo> people(in.Number() % 9);
      for (auto& person : people) {
        person.id = static_cast<int>(in.Number());
        // Texts may fill their arrays without a terminator.
        std::string name = in.Text(sizeof(person.nickname));
        memcpy(person.nickname, name.data(), name.size());
        std::string account = in.Text(sizeof(person.vx_account));
        memcpy(person.vx_account, account.data(), account.size());
        // One number carries five flags in bits 0 to 4 and the state in bits 8 to 15: 0x0205 sets
        // video_mute and is_active and gives state 2.
        uint32_t flags = in.Number();
        person.video_mute = flags & 1;
        person.audio_mute = flags & 2;
        person.is_active = flags & 4;
        person.is_authenticate = flags & 8;
        person.connected_with_S = flags & 16;
        person.state = static_cast<char>(flags >> 8);
        person.laser_pointer_idx = static_cast<int>(in.Number());
        for (auto& quality : person.network_quality) quality = static_cast<NETWORK_QUALITY>(in.Number() % 4);
        person.platform = static_cast<Dovra_PlatformType>(in.Number() % 6);
      }
      shell->onCallback(nullptr, Dovra_UpdateParticipant, Dovra_ErrNone, static_cast<unsigned int>(people.size()),
                        0, &people);
      break;
    }
  }
  return 0;
}
