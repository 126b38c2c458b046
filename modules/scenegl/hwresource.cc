/*
 * Counts references and uses of GPU resources and tracks them per backend from creation to
 * destruction. PostInitial puts a finished resource on its backend's live list; the last Release
 * takes it off and either deletes it or, if it still holds GPU objects, parks it until
 * FreeDeadResource drains that backend. Loss and restore broadcasts, memory reclaim and the Python
 * reports walk the live lists under s_csManager, while s_csDead guards the parked ones. When a
 * backend or renderer goes away, its resources are orphaned: they stay valid for their holders but
 * no longer point at a backend.
 */
#include "modules/scenegl/hwresource.h"

#include <cstring>
#include <typeinfo>
#include <vector>

#include "modules/common/py_callback.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/texture.h"

// The lists hold plain pointers and no reference, so a resource has to leave its list before it is
// deleted. The null key collects resources made while their renderer had no backend.
std::map<IRender*, std::list<IHWResource*>> IHWResource::s_HWResourceManager;
std::map<IRender*, std::list<IHWResource*>> IHWResource::s_HWResourceDead;
std::list<IHWResource*> IHWResource::s_HWResourceUnlisted;
KCritSec IHWResource::s_csManager;
KCritSec IHWResource::s_csDead;
std::atomic<bool> IHWResource::s_bLowVRAM{false};

namespace {

constexpr unsigned long kVramFloor = 0x1400000;  // 20 MiB

// Words separated by single spaces, each mapped through names (index =
// item); unknown words are skipped.
std::vector<int> ParseKeywords(const char* text, const char* const* names, int count) {
  std::vector<int> items;
  if (!text) return items;
  const char* p = text;
  // Each turn handles one word. With the names used by SpyResources, "refcount tex_size" gives {1,
  // 5}. Two spaces in a row make an empty word, which matches no name.
  while (true) {
    const char* end = std::strchr(p, ' ');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    for (int i = 0; i < count; ++i) {
      // The length test is needed because strncmp alone would accept a prefix, such as "use" for
      // "usecount". A null name marks an item that cannot be asked for by word.
      if (names[i] && std::strlen(names[i]) == length && std::strncmp(names[i], p, length) == 0) {
        items.push_back(i);
        break;
      }
    }
    if (!end) break;
    p = end + 1;
  }
  return items;
}

// Snapshot of a backend's live list; the caller holds s_csManager.
std::vector<IHWResource*> LiveList(IRender* render, bool* found) {
  // Looks up with find, since operator[] would add an empty entry for an unknown backend. The
  // found flag tells an unknown backend from one whose list is empty.
  auto it = IHWResource::s_HWResourceManager.find(render);
  *found = it != IHWResource::s_HWResourceManager.end();
  if (!*found) return {};
  // Callers loop over this copy, so a callback that adds to or removes from the real list does not
  // invalidate the iteration.
  return std::vector<IHWResource*>(it->second.begin(), it->second.end());
}

// ("10CGlxRender", low 32 bits of the address); ("", 0) for resources made
// over a renderer that has no backend yet.
PyObject* RenderTuple(IRender* render) {
  if (!render) return Py_BuildValue("(si)", "", 0);
  return Py_BuildValue("(si)", typeid(*render).name(),
                       static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(render))));
}

// Takes over the caller's reference to value, whatever the result. A null value, from a builder
// that failed, is accepted: its exception is cleared and the key is left out.
bool SetItem(PyObject* dict, const char* key, PyObject* value) {
  if (!value) {
    PyErr_Clear();
    return false;
  }
  int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  if (rc != 0) PyErr_Clear();
  return rc == 0;
}

}  // namespace

IHWResource::IHWResource(IRender* render, int) : m_pRender(render) {
  if (g_Config.SpyPyStack) RecordCallStack();
}

IHWResource::IHWResource(CRender* owner, int)
    : m_pRender(owner ? owner->GetRenderer() : nullptr), m_pGate(owner ? owner->GetCallGate() : nullptr) {
  if (g_Config.SpyPyStack) RecordCallStack();
}

IHWResource::~IHWResource() { delete m_pCallStack; }

void IHWResource::RecordCallStack() {
  // Resources may be constructed without the interpreter lock, and the frame calls below need it.
  PyAutoLock lock;
  m_pCallStack = new std::list<PyCallInfo>;
  PyThreadState* state = PyThreadState_Get();
  PyFrameObject* frame = state ? PyThreadState_GetFrame(state) : nullptr;
  while (frame) {
    PyCallInfo info;
    PyCodeObject* code = PyFrame_GetCode(frame);
    info.line = PyFrame_GetLineNumber(frame);
    PyObject* file = PyObject_GetAttrString(reinterpret_cast<PyObject*>(code), "co_filename");
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(code), "co_name");
    const char* text = file ? PyUnicode_AsUTF8(file) : nullptr;
    if (text) info.file = text;
    text = name ? PyUnicode_AsUTF8(name) : nullptr;
    if (text) info.function = text;
    // A missing attribute or a failed conversion just leaves its field empty. The exception must
    // not stay set while the walk goes on.
    PyErr_Clear();
    Py_XDECREF(file);
    Py_XDECREF(name);
    Py_DECREF(code);
    // The walk runs from the innermost call outwards, so pushing to the front leaves the outermost
    // call first.
    m_pCallStack->push_front(info);
    PyFrameObject* back = PyFrame_GetBack(frame);
    // PyThreadState_GetFrame and PyFrame_GetBack both return new references; each frame is
    // released only after its caller has been fetched.
    Py_DECREF(frame);
    frame = back;
  }
}

// Answers only the items every resource has. A known key with a null value means nothing was
// recorded, and a null key means the item is not handled here; SpyResources skips both.
const char* IHWResource::Spy2(SpyResourceFlag item, _object*& value) {
  value = nullptr;
  switch (item) {
    case SPY_CLASSNAME:
      value = PyUnicode_FromString(typeid(*this).name());
      return "classname";
    case SPY_REFCOUNT:
      value = PyLong_FromLong(m_nRef.load());
      return "refcount";
    case SPY_USECOUNT:
      value = PyLong_FromLong(m_nUse.load());
      return "usecount";
    case SPY_CALLSTACK: {
      if (!m_pCallStack) return "callstack";
      PyObject* list = PyList_New(0);
      if (!list) {
        PyErr_Clear();
        return "callstack";
      }
      for (const PyCallInfo& info : *m_pCallStack) {
        PyObject* entry = Py_BuildValue("(siss)", info.file.c_str(), info.line, info.function.c_str(),
                                        info.unused.c_str());
        if (!entry) {
          PyErr_Clear();
          continue;
        }
        PyList_Append(list, entry);
        Py_DECREF(entry);
      }
      value = list;
      return "callstack";
    }
    default:
      return nullptr;
  }
}

void IHWResource::PostInitial() {
  // The interpreter lock is let go before waiting for s_csManager, so other Python threads can run
  // in the meantime.
  PyAutoUnlock unlock;
  Add(this);
}

long IHWResource::AddRef() { return ++m_nRef; }

long IHWResource::Release() {
  PyAutoUnlock unlock;
  long count = --m_nRef;
  if (count > 0) return count;
  // Leaving the live list comes before Dead, which may delete the object: a broadcast must not
  // find it afterwards. Once this call returns 0 the caller may not touch the resource.
  Remove(this);
  Dead(this);
  return 0;
}

long IHWResource::ReleaseWithHook(void (*onLast)(IHWResource*)) {
  PyAutoUnlock unlock;
  long count = --m_nRef;
  if (count > 0) return count;
  onLast(this);
  Remove(this);
  Dead(this);
  return 0;
}

// A use also counts as a reference, so a resource in use cannot be destroyed. The number returned
// is the reference count, not the use count.
long IHWResource::AddUse() {
  long count = AddRef();
  ++m_nUse;
  return count;
}

long IHWResource::ReleaseUse() {
  // Lowered first because Release may delete the object.
  --m_nUse;
  return Release();
}

void IHWResource::Add(IHWResource* resource) {
  KAutoLock lock(s_csManager);
  s_HWResourceManager[resource->m_pRender.load()].push_back(resource);
}

void IHWResource::Remove(IHWResource* resource) {
  KAutoLock lock(s_csManager);
  // An orphan reads as having no backend and its old list is already gone, so removing it does
  // nothing. A list that becomes empty here stays in the map, and reports still show its backend.
  auto it = s_HWResourceManager.find(resource->m_pRender.load());
  if (it != s_HWResourceManager.end()) it->second.remove(resource);
}

void IHWResource::Dead(IHWResource* resource) {
  // An orphan's GPU objects went with its backend: nothing is left for a
  // render thread to free, and none would drain its list.
  if (resource->IsOrphaned() || !resource->HasResource()) {
    delete resource;
    return;
  }
  KAutoLock lock(s_csDead);
  s_HWResourceDead[resource->m_pRender.load()].push_back(resource);
}

void IHWResource::FreeDeadResource(IRender* render) {
  KAutoLock lock(s_csDead);
  auto it = s_HWResourceDead.find(render);
  if (it == s_HWResourceDead.end()) return;
  // Taken out first: a destructor that lets go of another resource may
  // park it on this same list, for the next drain.
  std::list<IHWResource*> dead;
  dead.swap(it->second);
  // Destructors run with s_csDead held, and Dead takes it again on the same thread, so the lock
  // has to be reentrant.
  for (IHWResource* resource : dead) delete resource;
}

void IHWResource::OnLostDeviceObjects(IRender* render) {
  // Held for the whole walk. A last Release on another thread blocks in Remove until the walk is
  // over, so the pointers in the copy stay valid; the restore broadcast relies on the same.
  KAutoLock lock(s_csManager);
  bool found;
  for (IHWResource* resource : LiveList(render, &found)) resource->FreeResource();
}

void IHWResource::OnRestoreDeviceObjects(IRender* render) {
  KAutoLock lock(s_csManager);
  bool found;
  for (IHWResource* resource : LiveList(render, &found)) resource->RestoreResource();
}

void IHWResource::Orphan() {
  m_pRender = nullptr;
  OnOrphaned();
  // Set last, so a thread that sees the flag also finds the backend pointer cleared and the hook
  // finished.
  m_bOrphaned = true;
}

void IHWResource::OnDeleteDeviceObjects(IRender* render) {
  KAutoLock lock(s_csManager);
  auto it = s_HWResourceManager.find(render);
  if (it == s_HWResourceManager.end()) return;
  for (IHWResource* resource : it->second) resource->Orphan();
  // The whole entry goes at once, after every member has been orphaned; their later calls to
  // Remove find nothing to do.
  s_HWResourceManager.erase(it);
}

void IHWResource::OrphanMadeBy(const CRender* owner) {
  KAutoLock lock(s_csManager);
  // The predicate does the orphaning itself, so a match is orphaned and taken off the list in one
  // step. Kinds that do not override MadeBy never match.
  auto orphaned = [owner](IHWResource* resource) {
    if (!resource->MadeBy(owner)) return false;
    resource->Orphan();
    return true;
  };
  s_HWResourceUnlisted.remove_if(orphaned);
  auto it = s_HWResourceManager.find(nullptr);
  if (it == s_HWResourceManager.end()) return;
  it->second.remove_if(orphaned);
  if (it->second.empty()) s_HWResourceManager.erase(it);
}

void IHWResource::AddUnlisted(IHWResource* resource) {
  PyAutoUnlock unlock;
  KAutoLock lock(s_csManager);
  s_HWResourceUnlisted.push_back(resource);
}

void IHWResource::RemoveUnlisted(IHWResource* resource) {
  PyAutoUnlock unlock;
  KAutoLock lock(s_csManager);
  s_HWResourceUnlisted.remove(resource);
}

void IHWResource::FreeUnusedResources(IRender* render) {
  // Texture creation holds the texture lock when it asks for the manager's;
  // withdrawals here may take the texture lock, so take it first.
  KAutoLock textures(CTexture::s_csTexture);
  KAutoLock lock(s_csManager);
  bool found;
  for (IHWResource* resource : LiveList(render, &found)) {
    // Only the GPU copy is given up. The resource stays listed and its holders keep it.
    if (resource->m_nUse.load() == 0) resource->WithDrawResource();
  }
}

// Withdraws resources until more than the requested bytes are free, beginning with those not in
// use. The level says how far it may go: 0 stops after unused ones, 1 also takes those with one
// use, 2 those with two, and 3 or more everything.
bool IHWResource::RequestVRAM(unsigned long bytes, IRender* render, unsigned int level) {
  unsigned long freeMemory = render->GetFreeMemory();
  if (bytes < freeMemory) return true;
  KAutoLock lock(s_csManager);
  bool found;
  std::vector<IHWResource*> pending = LiveList(render, &found);
  if (!found) return false;

  std::vector<IHWResource*> aside;
  for (IHWResource* resource : pending) {
    if (resource->m_nUse.load() != 0) {
      aside.push_back(resource);
      continue;
    }
    resource->WithDrawResource();
    freeMemory = render->GetFreeMemory();
    // While unused resources remain, the loop also aims for the 20 MiB floor. For a request of 8
    // MiB, reaching 12 MiB free is not enough to stop here, but once the unused ones run out the
    // test after the loop accepts it.
    if (freeMemory > bytes && freeMemory > kVramFloor) return true;
  }
  if (freeMemory > bytes) return true;

  // Passes 2 and 3 take resources used by one, then two, command buffers;
  // pass 4 takes whatever is left.
  for (int pass = 2; pass <= 4; ++pass) {
    if (level < static_cast<unsigned int>(pass - 1)) return false;
    // Those set aside become the next pass's candidates. With use counts 1, 2 and 3 left over,
    // pass 2 withdraws the first, pass 3 the second and pass 4 the third.
    pending.swap(aside);
    aside.clear();
    for (IHWResource* resource : pending) {
      if (pass < 4 && resource->m_nUse.load() != pass - 1) {
        aside.push_back(resource);
        continue;
      }
      resource->WithDrawResource();
      freeMemory = render->GetFreeMemory();
      if (freeMemory > bytes) return true;
    }
  }
  return false;
}

void IHWResource::TraceResources() {
  KAutoLock lock(s_csManager);
  for (auto& entry : s_HWResourceManager) {
    for (IHWResource* resource : entry.second) resource->Trace();
  }
}

void IHWResource::TraceResources2() {
  KAutoLock lock(s_csManager);
  for (auto& entry : s_HWResourceManager) {
    for (IHWResource* resource : entry.second) resource->Trace2();
  }
}

int IHWResource::GetMemoryUsed() {
  KAutoLock lock(s_csManager);
  int used = 0;
  for (auto& entry : s_HWResourceManager) {
    for (IHWResource* resource : entry.second) used += resource->Spy();
  }
  return used;
}

_object* IHWResource::SpyResources(const char* keywords) {
  // The positions must follow SpyResourceFlag, since an index found here is cast to it. Slot 0 is
  // null because the class name is added to every report anyway.
  static const char* const kNames[] = {nullptr, "refcount", "usecount", "callstack", "tex_bufsize", "tex_size",
                                       "tex_name"};
  std::vector<int> items = ParseKeywords(keywords, kNames, 7);
  items.insert(items.begin(), SPY_CLASSNAME);

  KAutoLock lock(s_csManager);
  if (s_HWResourceManager.empty()) Py_RETURN_NONE;
  PyObject* report = PyList_New(0);
  if (!report) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  for (auto& entry : s_HWResourceManager) {
    PyObject* backend = PyDict_New();
    PyObject* resources = PyList_New(0);
    if (!backend || !resources) {
      PyErr_Clear();
      Py_XDECREF(backend);
      Py_XDECREF(resources);
      break;
    }
    SetItem(backend, "render", RenderTuple(entry.first));
    PyDict_SetItemString(backend, "resources", resources);
    PyList_Append(report, backend);
    // The report now owns the dictionary, which in turn owns the resource list. The list's own
    // reference is kept until its loop has finished filling it.
    Py_DECREF(backend);
    for (IHWResource* resource : entry.second) {
      PyObject* dict = PyDict_New();
      if (!dict) {
        PyErr_Clear();
        break;
      }
      for (int item : items) {
        PyObject* value = nullptr;
        const char* key = resource->Spy2(static_cast<SpyResourceFlag>(item), value);
        if (key && value) SetItem(dict, key, value);
        else Py_XDECREF(value);
        // One item that fails is left out; its exception must not leak into the next one or into
        // the caller.
        PyErr_Clear();
      }
      PyList_Append(resources, dict);
      Py_DECREF(dict);
    }
    Py_DECREF(resources);
  }
  return report;
}

_object* IHWResource::SpyMemory(const char* keywords) {
  // The order must match SpyMemoryFlag, whose values the loop below compares with.
  static const char* const kNames[] = {"used", "resources"};
  std::vector<int> items = ParseKeywords(keywords, kNames, 2);

  KAutoLock lock(s_csManager);
  if (s_HWResourceManager.empty()) Py_RETURN_NONE;
  PyObject* report = PyDict_New();
  if (!report) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  IRender* first = s_HWResourceManager.begin()->first;
  if (!SetItem(report, "vramfree", PyLong_FromUnsignedLongLong(first->GetFreeMemory()))) {
    Py_DECREF(report);
    Py_RETURN_NONE;
  }
  PyObject* renders = PyList_New(0);
  if (!renders) {
    PyErr_Clear();
    return report;
  }
  for (auto& entry : s_HWResourceManager) {
    PyObject* dict = PyDict_New();
    if (!dict) {
      PyErr_Clear();
      break;
    }
    SetItem(dict, "render", RenderTuple(entry.first));
    for (int item : items) {
      if (item == SPY_USED) {
        long used = 0;
        for (IHWResource* resource : entry.second) used += resource->Spy();
        SetItem(dict, "used", PyLong_FromLong(used));
      } else {
        // Gives the number of live resources, not the resources themselves as the other report
        // does.
        SetItem(dict, "resources", PyLong_FromSize_t(entry.second.size()));
      }
    }
    PyList_Append(renders, dict);
    Py_DECREF(dict);
  }
  SetItem(report, "renders", renders);
  return report;
}
