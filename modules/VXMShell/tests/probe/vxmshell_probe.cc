#include "modules/VXMShell/tests/probe/vxmshell_probe.h"

#include <cstdint>

#include "dovra/session/api/dovra_network.h"
#include "modules/common/binding/type_registry.h"

unsigned int ProbeImageWidth(IImageBuffer* buffer) { return buffer ? buffer->GetWidth() : 0; }
bool ProbeLock(IImageBuffer* buffer, void** data, unsigned int* width, unsigned int* height) {
  return buffer && data && width && height && buffer->Lock(*data, *width, *height);
}
bool ProbeUnlock(IImageBuffer* buffer) { return buffer && buffer->Unlock(); }
// Holders live for the process, a few in turn: tests take at most three at once.
void** NewVoidHolder() {
  static void* slots[8];
  static unsigned next;
  void** slot = &slots[next++ % 8];
  *slot = nullptr;
  return slot;
}
unsigned int* NewUintHolder() {
  static unsigned int slots[8];
  static unsigned next;
  unsigned int* slot = &slots[next++ % 8];
  *slot = 0;
  return slot;
}
size_t HeldAddress(void** holder) { return holder ? reinterpret_cast<uintptr_t>(*holder) : 0; }
unsigned int HeldUint(unsigned int* holder) { return holder ? *holder : 0; }
unsigned char* PixelsAt(size_t address) { return reinterpret_cast<unsigned char*>(address); }

AudioObjectID* ObjectIDAt(size_t address) { return reinterpret_cast<AudioObjectID*>(address); }
UInt32* UInt32At(size_t address) { return reinterpret_cast<UInt32*>(address); }
AudioQueueBufferRef* QueueBufferAt(size_t address) { return reinterpret_cast<AudioQueueBufferRef*>(address); }
CMSampleBufferRef* SampleBufferAt(size_t address) { return reinterpret_cast<CMSampleBufferRef*>(address); }
dispatch_queue_t* DispatchQueueAt(size_t address) { return reinterpret_cast<dispatch_queue_t*>(address); }
NSObject* NSObjectAt(size_t address) { return reinterpret_cast<NSObject*>(address); }

AVCaptureConnection* ConnectionWithLevel(float level) {
  static AVCaptureConnection connection;
  connection.audioChannels.assign(1, AVCaptureAudioChannel{level, level});
  return &connection;
}

AVCaptureConnection* ConnectionWithoutChannels() {
  static AVCaptureConnection connection;
  return &connection;
}

const char* TypeDisplay(const char* mangled) {
  vxwrap::TypeRecord* type = mangled ? vxwrap::TypeQuery(mangled) : nullptr;
  return type ? type->str : nullptr;
}

namespace {
PyObject* Entry(PyObject* all, const char* record) {
  PyObject* entry = PyDict_GetItemString(all, record);
  if (!entry) {
    entry = PyDict_New();
    PyDict_SetItemString(all, record, entry);
    Py_DECREF(entry);
  }
  return entry;
}
void Put(PyObject* all, const char* record, const char* key, size_t value) {
  PyObject* number = PyLong_FromSize_t(value);
  PyDict_SetItemString(Entry(all, record), key, number);
  Py_DECREF(number);
}
}  // namespace

PyObject* RecordLayouts() {
  PyObject* all = PyDict_New();
#define VX_PROBE_SIZE(record, bytes) Put(all, #record, "sizeof", sizeof(record));
#define VX_PROBE_FIELD(record, field, offset) Put(all, #record, #field, offsetof(record, field));
  DOVRA_RECORD_SIZES(VX_PROBE_SIZE)
  DOVRA_RECORD_FIELDS(VX_PROBE_FIELD)
#undef VX_PROBE_SIZE
#undef VX_PROBE_FIELD
  return all;
}
