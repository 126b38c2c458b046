// The plain functions of the desktop operations module.
#ifndef MODULES_DESKOPS_DESKOPS_FUNCTIONS_H_
#define MODULES_DESKOPS_DESKOPS_FUNCTIONS_H_

#include "modules/DeskOps/copier.h"
#include "modules/common/py_compat.h"

typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef int BOOL;
typedef wchar_t WCHAR;
typedef void* HWND;

// Modal file and folder choosers; None when cancelled. Only the open
// dialog releases the interpreter lock while it runs.
PyObject* OpenFileDialog(HWND owner, PyObject* filters, WCHAR* directory = nullptr, WCHAR* file_name = nullptr,
                         WCHAR* message = nullptr, DWORD flags = 0, BOOL ignored = 0, WCHAR* prompt = nullptr);
PyObject* BrowseForFolder(HWND owner, WCHAR* title, DWORD flags = 0, WCHAR* directory = nullptr,
                          PyObject* = nullptr, PyObject* = nullptr);

// Rows the desktop has nothing to do for: the arguments are converted, the
// result is fixed. A null PyObject result reaches Python as None.
PyObject* BrowseForFolderSDK(HWND, const WCHAR*, DWORD = 0, PyObject* = nullptr, PyObject* = nullptr,
                             PyObject* = nullptr);
PyObject* BrowseForMultipleFolder(HWND, WCHAR*, DWORD = 0, WCHAR* = nullptr, PyObject* = nullptr,
                                  PyObject* = nullptr);
PyObject* ShellFileOperation(HWND, UINT, const WCHAR*, const WCHAR*, BOOL, BOOL, BOOL, BOOL, BOOL, BOOL);
PyObject* VistaShellFileOperation(HWND, UINT, PyObject*, PyObject*, PyObject*, BOOL, BOOL, BOOL, BOOL, BOOL);
PyObject* GetVistaUserFolder();
PyObject* IsTaskbarAutoHideOn();
PyObject* GetSysTaskBarPosition();
PyObject* GetPrimaryScreenDesktopSize();
PyObject* GetCredential(WCHAR*, HWND = nullptr);
int SetClipboardFiles(HWND, PyObject*, BOOL);
PyObject* GetClipboardFiles(HWND);
int IsClipBoardFilesAvailable();
PyObject* SaveThumbnail(wchar_t*, wchar_t*, int = 300);
int GetWindowBorderSize();
PyObject* GetPowerState();
int IsVistaFileOperationAvaiable();
int IsWin8SplitMode(HWND);
int GetMouseHideState();
int isHiddenFile(WCHAR*);
int PlaySoundEvent(WCHAR*);
PyObject* HTMLHelp(WCHAR*);
PyObject* KeepSystemAlive();
int isNotebook();
float GetSystemVolumeLevel();
bool isVPN();

// 1 when the two texts are equal code point for code point.
int SameFile(const WCHAR* a, const WCHAR* b);

// System proxy settings as a dict of Windows-style proxy lists.
PyObject* GetSystemProxy();
// {"Proxies": list} from the first entry of the script's answer for |url|;
// an empty dict when script or URL is missing or unusable.
PyObject* GetProxyForUrl(WCHAR* ignored, WCHAR* url, char* script);

// The clipboard: 0 or None when there is none or the text is not valid.
int SetClipBoardUTF8String(HWND, char* text);
int SetClipBoardString(HWND, WCHAR* text);
PyObject* GetClipBoardString(HWND);
PyObject* GetClipBoardBMP(HWND);
// The module matrix as a picture on the clipboard; 0 for one that cannot be
// drawn.
int CopyQRCode2ClipBoard(HWND, PyObject* rows, int count, int scale = 4);

// The module matrix as a PNG; 0 for a matrix or size that cannot be drawn
// and for a file that cannot be written.
int DumpQRCode2File(PyObject* rows, int count, int scale, WCHAR* path);

// Screens in the application's coordinates: top-left origin of the primary
// screen, y downwards; (left, top, right, bottom).
PyObject* GetNearestMonitorWorkArea(int left, int top, int right, int bottom);
PyObject* GetFullScreenRect(HWND ignored, bool work_area = false);
PyObject* GetFullScreenRectFromPoint(int x, int y, bool work_area = false);
PyObject* GetAllDisplaysRect();

// Windows of the window module; an unknown handle reads as None. The point
// is in system coordinates (bottom-left origin).
PyObject* GetWindowFromPoint(int x, int y);
bool isTopWindow(HWND);
bool isWindowOccluded(HWND);
bool isOnActiveSpace(HWND);
bool isFloatingWindow(HWND);
void setIgnoresMouseEvents(HWND, bool ignore);
void enableSystemCaptionCloseButton(HWND, bool enable);

// Permissions, display sleep and diagnostics.
void showScreenCapturePrivacySettingPage();
bool testShareScreenPermission();
int testMicPermission(bool ignored = false);
void disableScreenSaver();
void restoreScreenSaver();
bool enable_core_dumps();
[[noreturn]] void dbgMakeAPCrash();
bool checkValidImageFile(wchar_t* path);

// Cookie of the display-sleep inhibit that disableScreenSaver took last.
extern "C" unsigned int assertionID;

#endif  // MODULES_DESKOPS_DESKOPS_FUNCTIONS_H_
