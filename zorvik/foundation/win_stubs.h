// Windows-only services of the kernel's interface. Kept so the callers link;
// none has an effect here.
#ifndef ZORVIK_FOUNDATION_WIN_STUBS_H_
#define ZORVIK_FOUNDATION_WIN_STUBS_H_

#include <cstdint>

namespace zorvik {

struct SRect {
  int32_t left, top, right, bottom;
};

struct SGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

}  // namespace zorvik

bool DirectoryExist(wchar_t* path);
bool CreateDir(wchar_t* path);
bool DeleteDir(wchar_t* path);
int GetAllScreenRect(zorvik::SRect* rect);
void* GetProcessWindow();
void SetDPIAwareness();
bool IsWinXP();
bool IsWin8_9200();
bool IsWin81orLater();
bool SaveBMPToJpeg(unsigned char* data, int width, int height, int quality, wchar_t* path);
bool LoadPictureToRGB(wchar_t* path, unsigned char* data, int width, int height);
unsigned GetModulePath(void* module, char* buffer, unsigned size);
unsigned GetModulePath(void* module, wchar_t* buffer, unsigned size);
long CreateFilter(zorvik::SGuid clsid, zorvik::SGuid iid, void** object, char* name);

#endif  // ZORVIK_FOUNDATION_WIN_STUBS_H_
