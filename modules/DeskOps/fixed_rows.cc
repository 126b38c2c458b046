// Functions that exist for the Windows side of the application; here they
// only answer with their fixed value.
#include <cwchar>

#include "modules/DeskOps/deskops_functions.h"

PyObject* BrowseForFolderSDK(HWND, const WCHAR*, DWORD, PyObject*, PyObject*, PyObject*) { return nullptr; }
PyObject* BrowseForMultipleFolder(HWND, WCHAR*, DWORD, WCHAR*, PyObject*, PyObject*) { return nullptr; }
PyObject* ShellFileOperation(HWND, UINT, const WCHAR*, const WCHAR*, BOOL, BOOL, BOOL, BOOL, BOOL, BOOL) {
  return nullptr;
}
PyObject* VistaShellFileOperation(HWND, UINT, PyObject*, PyObject*, PyObject*, BOOL, BOOL, BOOL, BOOL, BOOL) {
  return nullptr;
}
PyObject* GetVistaUserFolder() { return nullptr; }
PyObject* IsTaskbarAutoHideOn() { return nullptr; }
PyObject* GetSysTaskBarPosition() { return nullptr; }
PyObject* GetPrimaryScreenDesktopSize() { return nullptr; }
PyObject* GetCredential(WCHAR*, HWND) { return nullptr; }
int SetClipboardFiles(HWND, PyObject*, BOOL) { return 1; }
PyObject* GetClipboardFiles(HWND) { return nullptr; }
int IsClipBoardFilesAvailable() { return 1; }
PyObject* SaveThumbnail(wchar_t*, wchar_t*, int) { return nullptr; }
int GetWindowBorderSize() { return 0; }
PyObject* GetPowerState() { return nullptr; }
int IsVistaFileOperationAvaiable() { return 1; }
int IsWin8SplitMode(HWND) { return 0; }
int GetMouseHideState() { return 0; }
int isHiddenFile(WCHAR*) { return 0; }
int PlaySoundEvent(WCHAR*) { return 1; }
PyObject* HTMLHelp(WCHAR*) { return nullptr; }
PyObject* KeepSystemAlive() { return nullptr; }
int isNotebook() { return 1; }
float GetSystemVolumeLevel() { return 0.7f; }
bool isVPN() { return false; }

int SameFile(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return a == b ? 1 : 0;
  return std::wcscmp(a, b) == 0 ? 1 : 0;
}
