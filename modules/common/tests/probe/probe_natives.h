// Native side of the test-only probe modules: small classes and functions
// that exercise every conversion of the binding layer and every piece of the
// module runtime.
#ifndef MODULES_COMMON_TESTS_PROBE_PROBE_NATIVES_H_
#define MODULES_COMMON_TESTS_PROBE_PROBE_NATIVES_H_

#include <cstdint>
#include <string>

#include "modules/common/py_callback.h"

enum Color { kRed = 0, kGreen = 1, kBlue = 2 };

struct Point {
  int x = 0;
  int y = 0;
};

class Widget {
 public:
  Widget() : Widget(0) {}
  explicit Widget(int v) : value(v) { ++live; }
  virtual ~Widget() { --live; }
  int Add(int a, int b) const { return value + a + b; }
  void SetName(const char* n) { name = n ? n : "(null)"; }
  const char* Name() const { return name.c_str(); }
  static int Count() { return live; }

  int value;
  double scale = 1.0;
  void* user = nullptr;
  Point origin;
  std::string name;
  static inline int live = 0;
};

class Tagged {
 public:
  virtual ~Tagged() = default;
  int tag = 7;
};

// The Widget part does not start at the object's address, so accepting a
// Gadget where a Widget is expected needs the address converted.
class Gadget : public Tagged, public Widget {
 public:
  explicit Gadget(int v) : Widget(v) {}
  int Extra() const { return value * 10 + tag; }
};

typedef Widget WidgetAlias;

enum Quality { kGood = 0, kPoor = 2 };

// A plain record as the session layer hands them over.
struct Record {
  int id;
  char nickname[8];
  char state;
  uint64_t stamp;
  Quality quality[3];
  const char* note;
};

class Other {
 public:
  int id = 3;
};

class CallbackPump : public PyCallback {
 public:
  void Hold(PyObject* callable) { SetCallback(callable); }
  // Calls the held callable |count| times from a native thread and waits
  // for it; returns the number of calls made.
  int RunOnThread(int count);
  // Exercises the lock guards on a thread Python never saw; true when each
  // guard did what it should.
  bool GuardsOnForeignThread();
  bool HoldsLock() { return IsCurrentThreadHoldPythonGIL(); }
  void CallNone() { CallBack(nullptr); }
  void CallOne(int a) { CallBack("i", a); }
  void CallTwo(int a, int b) { CallBack("ii", a, b); }
  void CallPacked(const char* text) { CallBack("s#", text, static_cast<Py_ssize_t>(1)); }
  long AsLong(int a) { return CallBackAsLong("i", a); }
  double AsDouble(int a) { return CallBackAsDouble("i", a); }
  PyObject* AsUnicode(int a);
  PyObject* AsString(int a);
  PyObject* AsObject(int a);
};

int TakeInt(int v);
long TakeLong(long v);
unsigned long TakeDword(unsigned long v);
unsigned int TakeUint(unsigned int v);
unsigned short TakeWord(unsigned short v);
long long TakeLongLong(long long v);
unsigned long long TakeULongLong(unsigned long long v);
double TakeDouble(double v);
float TakeFloat(float v);
bool TakeBool(bool v);
char TakeChar(char v);
wchar_t TakeWchar(wchar_t v);
int TakeColor(Color c);
void FillQuad(float (&q)[4]);
PyObject* EchoText(const char* text);
PyObject* EchoWide(const wchar_t* text);
int NamedLength(const char* text);
int PairLength(const char* data, int length, int extra);
int WidgetValue(Widget* w);
int WidgetRefValue(Widget& w);
long long VoidAddress(void* p);
int PointSum(Point p);
Point MakePoint(int x, int y);
Widget* MakeWidget(int v);
Widget* BorrowWidget(Widget* w);
WidgetAlias* BorrowAlias(Widget* w);
Gadget* BorrowGadget(Gadget* g);
Point* BorrowPoint(Point* p);
uint32_t MakeHandle(unsigned int v);
uint64_t MakeStamp(unsigned long long v);
unsigned int ReadHandle(uint32_t v);
bool CheckCompatible(void* wnd, Color type, unsigned long flags, bool strict = true);
int Pick(unsigned int v);
int Pick(bool v);
int Text(const char* text);
int Text(const wchar_t* text);
int SharedTables();
// Start-up hook of probe module C: fails (RuntimeError) the first time only.
bool RefuseFirstStartUp(PyObject* module);
PyObject* ConvertPtrProbe(PyObject* obj);
// A pointer object of type "_p_wchar_t" (wide) or "_p_char" for a text
// that lives as long as the process; None while no loaded module registered
// the type.
PyObject* TextPointer(bool wide);
// Stores a text the native side owns into the record.
void KeepNativeNote(Record* record);

PyObject* Utf16FromWide(const wchar_t* text);
PyObject* Utf16ToWide(PyObject* data, int unit_count_instead);
PyObject* WideToUtf8(const wchar_t* text);
PyObject* WideRoundTrip(const wchar_t* text);
bool PathExists(const wchar_t* path);

void DebugPrint(const char* text);
void DebugPrintWide(const wchar_t* text);
void DebugPrintLong(int length);
void DebugInitEx(const char* name);
bool DebugEnabled();
PyObject* DebugTag();

#endif  // MODULES_COMMON_TESTS_PROBE_PROBE_NATIVES_H_
