#include "modules/common/tests/probe/probe_natives.h"

#include <cstring>
#include <string>
#include <thread>

#include "modules/common/binding/pointer_object.h"
#include "modules/common/binding/type_registry.h"
#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"

int CallbackPump::RunOnThread(int count) {
  int done = 0;
  std::thread worker([this, count, &done] {
    for (int i = 0; i < count; ++i) {
      CallBack("i", i);
      ++done;
    }
  });
  worker.join();
  return done;
}

bool CallbackPump::GuardsOnForeignThread() {
  bool ok = false;
  std::thread worker([&ok] {
    bool steps = !IsCurrentThreadHoldPythonGIL();
    { PyAutoUnlock nothing_to_release; }
    PyAutoLock outer;
    steps = steps && IsCurrentThreadHoldPythonGIL();
    {
      PyAutoLock nested;
      steps = steps && IsCurrentThreadHoldPythonGIL();
    }
    steps = steps && IsCurrentThreadHoldPythonGIL();
    {
      PyAutoUnlock released;
      steps = steps && !IsCurrentThreadHoldPythonGIL();
    }
    ok = steps && IsCurrentThreadHoldPythonGIL();
  });
  worker.join();
  return ok;
}

PyObject* CallbackPump::AsUnicode(int a) {
  std::wstring text = CallBackAsUnicode("i", a);
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* CallbackPump::AsString(int a) {
  std::string text = CallBackAsString("i", a);
  return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* CallbackPump::AsObject(int a) {
  PyObject* result = CallBackAsObject("i", a);
  if (!result) return PyUnicode_FromString("<null>");
  return result;
}

int TakeInt(int v) { return v; }
long TakeLong(long v) { return v; }
unsigned long TakeDword(unsigned long v) { return v; }
unsigned int TakeUint(unsigned int v) { return v; }
unsigned short TakeWord(unsigned short v) { return v; }
long long TakeLongLong(long long v) { return v; }
unsigned long long TakeULongLong(unsigned long long v) { return v; }
double TakeDouble(double v) { return v; }
float TakeFloat(float v) { return v; }
bool TakeBool(bool v) { return v; }
char TakeChar(char v) { return v; }
wchar_t TakeWchar(wchar_t v) { return v; }
int TakeColor(Color c) { return static_cast<int>(c); }
void FillQuad(float (&q)[4]) { q[0] = q[1] = q[2] = q[3] = 1.0f; }

PyObject* EchoText(const char* text) {
  if (!text) Py_RETURN_NONE;
  return PyBytes_FromString(text);
}

PyObject* EchoWide(const wchar_t* text) {
  if (!text) Py_RETURN_NONE;
  // Code points as a list, so the test sees exactly what native code got.
  PyObject* list = PyList_New(0);
  for (const wchar_t* p = text; list && *p; ++p) {
    PyObject* n = PyLong_FromLong(static_cast<long>(*p));
    PyList_Append(list, n);
    Py_DECREF(n);
  }
  return list;
}

int NamedLength(const char* text) { return static_cast<int>(strlen(text)); }

int PairLength(const char* data, int length, int extra) {
  int sum = 0;
  for (int i = 0; i < length; ++i) sum += static_cast<unsigned char>(data[i]);
  return length * 1000 + sum % 1000 + extra * 1000000;
}

int WidgetValue(Widget* w) { return w ? w->value : -1; }
int WidgetRefValue(Widget& w) { return w.value; }
long long VoidAddress(void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); }
int PointSum(Point p) { return p.x + p.y; }
Point MakePoint(int x, int y) { return Point{x, y}; }
Widget* MakeWidget(int v) { return new Widget(v); }
Widget* BorrowWidget(Widget* w) { return w; }
WidgetAlias* BorrowAlias(Widget* w) { return w; }
Gadget* BorrowGadget(Gadget* g) { return g; }
Point* BorrowPoint(Point* p) { return p; }
uint32_t MakeHandle(unsigned int v) { return v; }
uint64_t MakeStamp(unsigned long long v) { return v; }
unsigned int ReadHandle(uint32_t v) { return v; }

bool CheckCompatible(void* wnd, Color type, unsigned long flags, bool strict) {
  return wnd == nullptr && type == kBlue && flags == 3 && strict;
}

int Pick(unsigned int) { return 1; }
int Pick(bool) { return 2; }
int Text(const char*) { return 1; }
int Text(const wchar_t*) { return 2; }

int SharedTables() { return static_cast<int>(vxwrap::SharedTableCount()); }

bool RefuseFirstStartUp(PyObject* /*module*/) {
  static bool refused = false;
  if (refused) return true;
  refused = true;
  PyErr_SetString(PyExc_RuntimeError, "first start-up refused");
  return false;
}

PyObject* TextPointer(bool wide) {
  static const char kText[] = "probe";
  static const wchar_t kWide[] = L"probe";
  vxwrap::TypeRecord* type = vxwrap::TypeQuery(wide ? "_p_wchar_t" : "_p_char");
  if (!type) Py_RETURN_NONE;
  if (wide) return vxwrap::NewPointerObj(kWide, type, 0);
  return vxwrap::NewPointerObj(kText, type, 0);
}

PyObject* ConvertPtrProbe(PyObject* obj) {
  void* ptr = reinterpret_cast<void*>(1);
  bool ok = __PyConvertPtr(obj, ptr);
  return Py_BuildValue("(NK)", PyBool_FromLong(ok), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
}

void KeepNativeNote(Record* record) { record->note = "native note"; }

PyObject* Utf16FromWide(const wchar_t* text) {
  std::string bytes = convertUCS4LEToUCS2LE(text, text ? wcslen(text) * 4 : 0);
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* Utf16ToWide(PyObject* data, int unit_count_instead) {
  if (!PyBytes_Check(data)) {
    PyErr_SetString(PyExc_TypeError, "bytes expected");
    return nullptr;
  }
  unsigned long size = static_cast<unsigned long>(PyBytes_GET_SIZE(data));
  if (unit_count_instead) size /= 2;
  std::wstring text = convertUCS2LEToUCS4LE(reinterpret_cast<const wchar_t*>(PyBytes_AS_STRING(data)), size);
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* WideToUtf8(const wchar_t* text) {
  std::string bytes = convertWideCharStringToCppStdString(text);
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* WideRoundTrip(const wchar_t* text) {
  PlatformString s = convertWideCharStringToNSString(text);
  if (s.IsNil()) Py_RETURN_NONE;
  std::wstring back = convertNSStringToCppStdWString(s);
  return PyUnicode_FromWideChar(back.data(), static_cast<Py_ssize_t>(back.size()));
}

bool PathExists(const wchar_t* path) { return fileExistsAtPath(path); }

void DebugPrint(const char* text) { dprintf("%s", text); }
void DebugPrintWide(const wchar_t* text) { dprintf(L"%ls", text); }
void DebugPrintLong(int length) { dprintf("%s", std::string(static_cast<size_t>(length), 'x').c_str()); }
void DebugInitEx(const char* name) { d_initEx(name, nullptr); }
bool DebugEnabled() { return _check_reg.enabled; }
PyObject* DebugTag() { return PyUnicode_FromString(_check_reg.tag); }
