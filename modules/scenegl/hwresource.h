// The base of every GPU resource: reference and use counts, the paint
// number, and the per-backend registry through which the render thread
// broadcasts device loss and restore, reclaims video memory and destroys
// resources that still hold GPU objects.
#ifndef MODULES_SCENEGL_HWRESOURCE_H_
#define MODULES_SCENEGL_HWRESOURCE_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/common/call_gate.h"

struct _object;
class CRender;
class IRender;

class IHWResource {
 public:
  struct PyCallInfo {
    std::string file;
    int32_t line = 0;
    std::string function;
    std::string unused;
  };

  enum SpyResourceFlag {
    SPY_CLASSNAME = 0,
    SPY_REFCOUNT = 1,
    SPY_USECOUNT = 2,
    SPY_CALLSTACK = 3,
    SPY_TEX_BUFSIZE = 4,
    SPY_TEX_SIZE = 5,
    SPY_TEX_NAME = 6,
  };
  enum SpyMemoryFlag { SPY_USED = 0, SPY_RESOURCES = 1 };

  // The integer is for derived constructors and not used here. Records the
  // Python call stack when the configuration asks for it.
  IHWResource(IRender* render, int);
  // On the backend of |owner|, whose calls go through its gate.
  IHWResource(CRender* owner, int);
  IHWResource(const IHWResource&) = delete;
  IHWResource& operator=(const IHWResource&) = delete;

  virtual void Trace() {}
  virtual void Trace2() {}
  // GPU bytes this resource accounts for.
  virtual int Spy() { return 0; }
  // The key of one report item; value is a new reference or null.
  virtual const char* Spy2(SpyResourceFlag item, _object*& value);
  // Gives up the GPU copy only when it can be rebuilt later.
  virtual void WithDrawResource() {}
  virtual void FreeResource() {}
  virtual void RestoreResource() {}
  virtual bool HasResource() { return false; }
  // Registers the finished object; the last step of a public constructor.
  virtual void PostInitial();
  virtual ~IHWResource();
  virtual long AddRef();
  virtual long Release();
  virtual long AddUse();
  virtual long ReleaseUse();

  int GetPaintNumber() const { return m_nPaintNumber.load(std::memory_order_relaxed); }
  void SetPaintNumber(int number) { m_nPaintNumber.store(number, std::memory_order_relaxed); }
  long GetRefCount() const { return m_nRef.load(); }
  long GetUseCount() const { return m_nUse.load(); }
  IRender* GetRender() const { return m_pRender.load(); }
  // Whether the renderer that made this resource is gone: its backend then
  // reads as none and the resource's own entries do nothing.
  bool IsOrphaned() const { return m_bOrphaned.load(); }
  // A call on this resource that may reach its renderer: refused once the
  // renderer is shutting down, and waited for by it while it lasts.
  CallGate::Hold EnterCall() const { return CallGate::Enter(m_pGate); }

  static void Add(IHWResource* resource);
  static void Remove(IHWResource* resource);
  static void Dead(IHWResource* resource);
  static void FreeDeadResource(IRender* render);
  static void OnLostDeviceObjects(IRender* render);
  static void OnRestoreDeviceObjects(IRender* render);
  // Forgets a backend's live list; its resources become orphans.
  static void OnDeleteDeviceObjects(IRender* render);
  // The resources made by a renderer that had no backend, and the unlisted
  // ones it made, become orphans.
  static void OrphanMadeBy(const CRender* owner);
  // Resources kept out of the live lists (no broadcast, reclaim or report
  // reaches them) that must still learn when their renderer goes.
  static void AddUnlisted(IHWResource* resource);
  static void RemoveUnlisted(IHWResource* resource);
  static void FreeUnusedResources(IRender* render);
  static bool RequestVRAM(unsigned long bytes, IRender* render, unsigned int level);
  static void TraceResources();
  static void TraceResources2();
  static int GetMemoryUsed();
  // Python reports (interpreter lock held): a new reference, None when no
  // backend has a live list.
  static _object* SpyResources(const char* keywords);
  static _object* SpyMemory(const char* keywords);

  static std::map<IRender*, std::list<IHWResource*>> s_HWResourceManager;
  static std::map<IRender*, std::list<IHWResource*>> s_HWResourceDead;
  // The unlisted resources, under s_csManager.
  static std::list<IHWResource*> s_HWResourceUnlisted;
  static KCritSec s_csManager;
  static KCritSec s_csDead;
  static std::atomic<bool> s_bLowVRAM;

 protected:
  // Whether |owner| made this resource; kinds that keep their renderer say.
  virtual bool MadeBy(const CRender* owner) const {
    (void)owner;
    return false;
  }
  // Drops what the resource keeps of its renderer (called once).
  virtual void OnOrphaned() {}
  // Release for resources that let go of what they hold when the last
  // reference goes: the decrement decides, and onLast runs before the
  // resource leaves its lists.
  long ReleaseWithHook(void (*onLast)(IHWResource*));

 private:
  void RecordCallStack();
  void Orphan();

  std::atomic<int32_t> m_nRef{1};
  std::atomic<int32_t> m_nUse{0};
  std::atomic<int32_t> m_nPaintNumber{0};
  std::atomic<IRender*> m_pRender;
  std::atomic<bool> m_bOrphaned{false};
  std::list<PyCallInfo>* m_pCallStack = nullptr;
  const std::shared_ptr<CallGate> m_pGate;
};

#endif  // MODULES_SCENEGL_HWRESOURCE_H_
