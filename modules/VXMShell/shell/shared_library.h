// A library the shell opens at run time; closed explicitly, so the order of
// release stays in the shell's hands.
#ifndef MODULES_VXMSHELL_SHELL_SHARED_LIBRARY_H_
#define MODULES_VXMSHELL_SHELL_SHARED_LIBRARY_H_

#include <string>

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() = default;  // deliberately stays open: see Close
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Lazy binding, local symbols. On failure |error| holds the loader's text.
  bool Open(const std::string& path, std::string* error);
  // False with the loader's text when dlclose fails; the handle is cleared
  // in any case.
  bool Close(std::string* error);
  bool IsOpen() const { return m_handle != nullptr; }
  // Null with the loader's text in |error| when the entry is missing.
  void* Find(const char* name, std::string* error) const;

 private:
  void* m_handle = nullptr;
};

#endif  // MODULES_VXMSHELL_SHELL_SHARED_LIBRARY_H_
