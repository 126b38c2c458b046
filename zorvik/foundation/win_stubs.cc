#include "zorvik/foundation/win_stubs.h"

bool DirectoryExist(wchar_t*) { return true; }
bool CreateDir(wchar_t*) { return true; }
bool DeleteDir(wchar_t*) { return true; }
int GetAllScreenRect(zorvik::SRect*) { return 1; }
void* GetProcessWindow() { return nullptr; }
void SetDPIAwareness() {}
bool IsWinXP() { return false; }
bool IsWin8_9200() { return false; }
bool IsWin81orLater() { return false; }
bool SaveBMPToJpeg(unsigned char*, int, int, int, wchar_t*) { return false; }
bool LoadPictureToRGB(wchar_t*, unsigned char*, int, int) { return false; }
unsigned GetModulePath(void*, char*, unsigned) { return 0; }
unsigned GetModulePath(void*, wchar_t*, unsigned) { return 0; }
long CreateFilter(zorvik::SGuid, zorvik::SGuid, void** object, char*) {
  (void)object;  // no object: callers see 0 and leave it alone
  return 0;
}
