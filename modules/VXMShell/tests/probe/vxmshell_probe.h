// Test probe beside the meeting shell: another module that declares the
// shell's image-buffer type, makes the holders Lock fills, and reports the
// record layouts as compiled.
#ifndef MODULES_VXMSHELL_TESTS_PROBE_VXMSHELL_PROBE_H_
#define MODULES_VXMSHELL_TESTS_PROBE_VXMSHELL_PROBE_H_

#include <cstddef>

#include "modules/VXMShell/api/image_buffer.h"
#include "modules/VXMShell/platform/audio_types.h"
#include "modules/common/py_compat.h"

unsigned int ProbeImageWidth(IImageBuffer* buffer);
// Lock and Unlock as the renderer calls them.
bool ProbeLock(IImageBuffer* buffer, void** data, unsigned int* width, unsigned int* height);
bool ProbeUnlock(IImageBuffer* buffer);
void** NewVoidHolder();
unsigned int* NewUintHolder();
// The address a holder made by NewVoidHolder holds.
size_t HeldAddress(void** holder);
unsigned int HeldUint(unsigned int* holder);
// A pointer object for memory Python owns (a ctypes buffer's address).
unsigned char* PixelsAt(size_t address);
// Pointer objects of the audio types for memory Python owns; a value
// parameter of the type takes the value there. The observer's pointer
// object owns it, as the application's would.
AudioObjectID* ObjectIDAt(size_t address);
UInt32* UInt32At(size_t address);
AudioQueueBufferRef* QueueBufferAt(size_t address);
CMSampleBufferRef* SampleBufferAt(size_t address);
dispatch_queue_t* DispatchQueueAt(size_t address);
NSObject* NSObjectAt(size_t address);
// A capture connection whose first audio channel reads |level| dB; one
// without audio channels.
AVCaptureConnection* ConnectionWithLevel(float level);
AVCaptureConnection* ConnectionWithoutChannels();
// The display text of a type of the shared table, by mangled name; null
// when no module declared it.
const char* TypeDisplay(const char* mangled);
// {record: {"sizeof": n, field: offset, ...}} as this build lays them out.
PyObject* RecordLayouts();

#endif  // MODULES_VXMSHELL_TESTS_PROBE_VXMSHELL_PROBE_H_
