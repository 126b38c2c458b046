// The segment remuxer's interface: a folder of downloaded TS segments named
// in its "filelist.txt" becomes one MP4 file, without re-encoding. The object
// is the network player built without a decoder; it is used once and given
// up with ReleaseRemuxer.
#ifndef ZORVIK_PLAYBACK_VOD_REMUX_H_
#define ZORVIK_PLAYBACK_VOD_REMUX_H_

#include "zorvik/foundation/export.h"

namespace zorvik {

enum EVODRemux_NotifyID : int {
  // a = the percentage of list files finished; b = 0, p = null.
  VODRemux_Notify_Progress = 0,
  // a = 0 all files done, 1 error, 2 disk full; b = 0, p = null.
  VODRemux_Notify_End = 1,
};

// (context, id, a, b, p); the result is ignored.
typedef int (*VODRemuxCallback)(void* context, EVODRemux_NotifyID id, unsigned int a, unsigned int b, void* p);

// Slot order is fixed; there is no destructor slot.
class IVODRemux {
 public:
  virtual void SetRemuxCallback(VODRemuxCallback callback, void* context) = 0;
  virtual bool SetMetaData(wchar_t* path) = 0;
  virtual bool StartRemux(wchar_t* sourceFolder, wchar_t* destinationFile) = 0;
  virtual bool StopRemux() = 0;
  virtual void ReleaseRemuxer() = 0;

 protected:
  ~IVODRemux() = default;
};

}  // namespace zorvik

ZORVIK_EXPORT zorvik::IVODRemux* CreateVODRemuxer();

#endif  // ZORVIK_PLAYBACK_VOD_REMUX_H_
