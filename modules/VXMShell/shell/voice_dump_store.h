// Voice dumps the session delivered, kept under a serial until the
// application names a file for them.
#ifndef MODULES_VXMSHELL_SHELL_VOICE_DUMP_STORE_H_
#define MODULES_VXMSHELL_SHELL_VOICE_DUMP_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vxm {

class VoiceDumpStore {
 public:
  // Dumps are requested by the server; the store keeps the newest ones.
  static constexpr size_t kCapacity = 8;

  enum WriteResult { kWritten, kNotFound, kCannotCreate };

  // Copies |size| bytes under a new serial. |dropped| gets the serial of
  // the oldest dump when it had to go to make room, else 0.
  int32_t Add(const void* data, size_t size, int32_t* dropped);
  // Writes the dump to |path| (created or truncated) and forgets it; a file
  // that cannot be created or written keeps the dump for another try.
  WriteResult Write(int32_t serial, const char* path);

 private:
  std::mutex m_lock;
  int32_t m_serial = 0;
  std::map<int32_t, std::string> m_dumps;
};

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_VOICE_DUMP_STORE_H_
