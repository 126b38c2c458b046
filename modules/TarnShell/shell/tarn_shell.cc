/*
 * Builds, runs and takes down a streaming chain for a Python application, from components created
 * through a library loaded at run time. Going live links the capture sources to the hub m_pAven
 * and the hub to a main and a low publisher; a stop halts the sources before the hub and releases
 * the publishers after it. m_csLive keeps go-live and stop apart, while m_cs guards the component
 * pointers. Notifications arrive through static callbacks and reach Python as four integers. A
 * chain stop requested inside one is left to another thread, because it may wait for the thread
 * that asks.
 */
#include "modules/TarnShell/shell/tarn_shell.h"

#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>
#include <thread>

#include "modules/TarnShell/platform/shared_gl_context.h"
#include "modules/TarnShell/shell/url_mask.h"
#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"
#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"

// Appended straight to the module's directory, hence the leading slash; the rest climbs two levels
// from there.
char* ZORVIK_PATH = const_cast<char*>("/../../Kernel/Dovra/ZorvikTarn.so");

using tarnshell::MaskUrl;

namespace {

// The address dladdr resolves to find this module's own file.
__attribute__((noinline)) void ModuleAnchor() { __asm__ volatile(""); }

// Counts characters, for narrow and wide lines alike. The prefix takes 12 and the terminator 1,
// which leaves 1011 for the text; longer narrow text is cut there.
constexpr size_t kLineChars = 1024;
const char kPrefix[] = "[TarnShell] ";
const wchar_t kPrefixW[] = L"[TarnShell] ";

// These types must match the library's exports by hand: dlsym returns a bare address, and a wrong
// parameter list would show only when the call runs.
typedef zorvik::IAven* (*CreateAvenFn)(unsigned, unsigned, unsigned);
typedef IDeca* (*CreateDecaFn)(int, unsigned, unsigned, unsigned);
typedef IKPlayer* (*CreateKPlayerFn)(unsigned, unsigned, unsigned, unsigned, unsigned);
typedef zorvik::ITarnRtmp* (*CreateTarnRtmpFn)();
typedef bool (*OutputDbgMsgAFn)(const char*, unsigned);
typedef bool (*OutputDbgMsgWFn)(const wchar_t*, unsigned);
typedef bool (*SetLogModeFn)(wchar_t*, bool, bool);
typedef bool (*SetDebugDestinationFn)(bool);

// For log lines only: the upper half of a 64-bit pointer is dropped, so the result must not be
// turned back into an address.
unsigned Low32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Runs |fn| on both publishers side by side. A publisher's stop waits on
// its own link (the message in flight, then its close); two streams on one
// slow link would otherwise wait one after the other.
template <typename Fn>
void OnBothAtOnce(zorvik::ITarnRtmp* main, zorvik::ITarnRtmp* low, Fn fn) {
  std::thread side;
  if (main && low) {
    try {
      // The low publisher runs on the new thread while the caller handles the main one. With only
      // one publisher no thread is made.
      side = std::thread(fn, low);
    } catch (const std::system_error&) {
      // No thread to spare: the low one goes after the main one.
    }
  }
  if (main) fn(main);
  // Joinable means the low one was handed to the thread, and the join keeps this function from
  // returning before both are done. Otherwise it has not been handled yet and runs here.
  if (side.joinable())
    side.join();
  else if (low)
    fn(low);
}

// The innermost notification the calling thread is delivering.
thread_local const TarnShell::NoticeScope* t_notice = nullptr;

}  // namespace

// Scopes form a stack per thread, linked through m_outer, which is how InNotice recognises a call
// made from within a callback. The reference keeps the shell alive until the callback returns,
// even if the application releases it meanwhile.
TarnShell::NoticeScope::NoticeScope(TarnShell* shell) : m_shell(shell), m_outer(t_notice) {
  t_notice = this;
  m_shell->retain();
}

TarnShell::NoticeScope::~NoticeScope() {
  t_notice = m_outer;
  // The last thing done with the shell: it may go here.
  m_shell->release();
}

bool TarnShell::InNotice() const {
  // The whole stack is searched, not just its top. If a notification of shell A leads to one of
  // shell B on the same thread, A must still count as being in a notice.
  for (const NoticeScope* n = t_notice; n; n = n->m_outer) {
    if (n->m_shell == this) return true;
  }
  return false;
}

// Takes m_cs for an entry point without deadlock. Outside a notification it simply waits. Inside
// one, a stop may hold m_cs while it waits for this very thread, so the lock is only tried and the
// entry gives up when a stop is under way. On true the caller's lock holds m_cs; on false it does
// not.
bool TarnShell::LockChainForEntry(std::unique_lock<std::recursive_mutex>& lock, const char* entry) {
  if (!InNotice()) {
    lock.lock();
    return true;
  }
  // The count goes up before a stop takes m_cs and down after it has let
  // go: while a stop holds it, the count is seen.
  while (!lock.try_lock()) {
    if (m_nStopping.load()) {
      Log("[TarnShell::%s] << the chain is stopping", entry);
      return false;
    }
    // The holder is not a stop, so it will let go without needing this thread; try again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TarnShell::Defer(int request, const char* entry) {
  Log("[%s] asked inside a notification: the CB thread runs it\n", entry);
  // Requests are bits, so asking twice for the same thing before the CB thread gets to it runs it
  // once. The bit is set before the command is issued, so that it is there when the command is
  // handled.
  m_nDeferred |= request;
  if (m_pCBThread) m_pCBThread->IssueCmd(103, reinterpret_cast<uint64_t>(this));
}

// The common road of the stop and release calls. The method passed in runs with m_csLive held and
// must not take it again, as that mutex is not recursive.
void TarnShell::RunOrDefer(int request, const char* entry, void (TarnShell::*locked)()) {
  if (InNotice()) {
    Defer(request, entry);
    return;
  }
  // The interpreter lock goes before m_csLive is waited for: its holder may be waiting for a
  // notification that needs Python.
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> live(m_csLive);
  // A release covers whatever a notification left pending; any other road
  // lets that run first.
  if (request == kDeferRelease) {
    m_nDeferred = 0;
  } else {
    RunDeferredLocked();
  }
  (this->*locked)();
}

void TarnShell::RunDeferredRequests() {
  // StartPanelistLive holds this mutex for its whole run, so a stop requested while it connects
  // waits here until it has returned.
  std::lock_guard<std::mutex> live(m_csLive);
  RunDeferredLocked();
}

void TarnShell::RunDeferredLocked() {
  // Read and cleared in one step, so a request that arrives during the work below keeps its bit
  // for the next run. The largest request wins: with kDeferStop and kDeferLowRelease both set,
  // only StopChainLocked runs, since it releases the low publisher as well.
  const int pending = m_nDeferred.exchange(0);
  // A release or a stop covers the publishers' release too.
  if (pending & kDeferRelease) {
    ReleaseResourceLocked();
  } else if (pending & kDeferStop) {
    StopChainLocked();
  } else {
    if (pending & kDeferRtmpRelease) StopAndReleaseRtmpLocked();
    if (pending & kDeferLowRelease) ReleaseTarnRtmpLLocked();
  }
}

// -- lifecycle -------------------------------------------------------------------

TarnShell::TarnShell() {
  memset(m_wsData, 0, sizeof(m_wsData));
  tarnshell::InitEvent(&m_evFrame, false, false);
  tarnshell::InitEvent(&m_evEnable, true, false);
  m_pUIThread = new tarnshell::CAsyncThread(this, 0);
  m_pCBThread = new tarnshell::CAsyncThread(this, 1);
  Log("[%s] >> \n", "TarnShell");
  Log("[%s] << \n", "TarnShell");
}

TarnShell::~TarnShell() { Teardown(); }

void TarnShell::Teardown() {
  // Runs once. Release calls it first, and the destructor calls it again when the last reference
  // goes; the second call returns here.
  if (m_bTornDown.exchange(true)) return;
  Log("[%s] >> \n", "~TarnShell");
  // Live components mean the application skipped its release, which is logged as an error.
  // Leftovers such as the push thread or the shared context are cleaned up without that message.
  bool components = m_pTarnRtmp || m_pTarnRtmpL || m_pAven || m_pDeca || m_pKPlayer;
  bool leftovers = m_pWebsocket || m_bPushThread || m_glCtxObjShared;
  if (components) Log("[%s] !!!Error, resource is not released \n", "~TarnShell");
  if (components || leftovers) ReleaseResource();
  {
    // A frame arriving from now on returns at once; one that came in after
    // the release above may have made a context again.
    std::lock_guard<std::mutex> lock(m_csTexture);
    m_bReleased = true;
    DeleteTexturesLocked();
  }
  // The worker threads go after the chain and before the library, so no command of theirs runs
  // once its code is unloaded. The null pointers make Defer and StartTarnRtmp issue nothing from
  // here on.
  delete m_pUIThread;
  m_pUIThread = nullptr;
  delete m_pCBThread;
  m_pCBThread = nullptr;
  ReleaseZorvik();
  Log("[%s] << \n", "~TarnShell");
  // The callable goes now, while Python is sure to be there.
  if (IsCurrentThreadHoldPythonGIL()) {
    PyCallback::SetCallback(nullptr);
  } else if (Py_IsInitialized()) {
    PyAutoLock lock;
    PyCallback::SetCallback(nullptr);
  }
}

void TarnShell::Release() {
  if (InNotice()) {
    // The clean-up waits for the chain's threads, this one among them. The
    // thread below runs it once this notification has returned; the shell
    // itself goes with the last reference, which a notification still under
    // way holds.
    Log("[%s] asked inside a notification: a thread of its own runs it\n", "Release");
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &TarnShell::ReleaseThread, this) == 0) {
      // Nobody joins this thread; it ends by dropping the reference that Release would have
      // dropped.
      pthread_detach(thread);
    } else {
      Log("[%s] !!! Error, cannot create the release thread: the shell is kept\n", "Release");
    }
    return;
  }
  // The clean-up runs while the reference is still held. If a notification on another thread holds
  // one too, the object outlives this call and goes when that notification ends.
  Teardown();
  release();
}

void* TarnShell::ReleaseThread(void* shell) {
  auto* self = static_cast<TarnShell*>(shell);
  // The road the notification came from (a refused connection inside
  // StartPanelistLive) ends first: the clean-up reads what it built.
  { std::lock_guard<std::mutex> live(self->m_csLive); }
  self->Teardown();
  self->release();
  return nullptr;
}

int TarnShell::retain() {
  m_nRef.fetch_add(1);
  return 0;
}

int TarnShell::release() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The object may be gone afterwards, and callers must not touch it again.
  if (m_nRef.fetch_sub(1) == 1) {
    // The events live as long as the object: a frame may still be in output.
    tarnshell::DestroyEvent(&m_evFrame);
    tarnshell::DestroyEvent(&m_evEnable);
    delete this;
  }
  return 0;
}

void TarnShell::SetCallback(PyObject* callable) {
  // A null callable is ignored and the earlier one stays; only Teardown clears it.
  if (callable) PyCallback::SetCallback(callable);
}

// -- logging ---------------------------------------------------------------------

void* TarnShell::Entry(const char* name) {
  // Copied once, so the test and the lookup use the same handle even if ReleaseZorvik clears the
  // member in between. Null covers both a library that is not loaded and a name it does not
  // export.
  void* handle = m_hZorvik;
  return handle ? dlsym(handle, name) : nullptr;
}

// Goes to the system log in any case, and to the library's own log if that is loaded. The shared
// lock lets threads log side by side but keeps ReleaseZorvik from unloading the code while output
// runs.
void TarnShell::WriteLine(const char* line) {
  PlatformSystemLog(line);
  std::shared_lock<std::shared_mutex> kernel(m_csKernel);
  auto output = reinterpret_cast<OutputDbgMsgAFn>(Entry("OutputDbgMsgA"));
  if (output) output(line, static_cast<unsigned>(strlen(line)));
}

// The system log gets a converted copy, the library the wide text. The length handed over counts
// characters, not bytes.
void TarnShell::WriteLineW(const wchar_t* line) {
  PlatformSystemLog(convertWideCharStringToCppStdString(line));
  std::shared_lock<std::shared_mutex> kernel(m_csKernel);
  auto output = reinterpret_cast<OutputDbgMsgWFn>(Entry("OutputDbgMsgW"));
  if (output) output(line, static_cast<unsigned>(wcslen(line)));
}

void TarnShell::Log(const char* format, ...) {
  char line[kLineChars] = {};
  size_t prefix = sizeof(kPrefix) - 1;
  memcpy(line, kPrefix, prefix);
  va_list args;
  va_start(args, format);
  // Writes behind the prefix with the remaining room as its limit, so the line is terminated even
  // when the text is cut.
  vsnprintf(line + prefix, kLineChars - prefix, format, args);
  va_end(args);
  WriteLine(line);
}

void TarnShell::LogW(const wchar_t* format, ...) {
  wchar_t line[kLineChars] = {};
  size_t prefix = wcslen(kPrefixW);
  wcscpy(line, kPrefixW);
  va_list args;
  va_start(args, format);
  vswprintf(line + prefix, kLineChars - prefix, format, args);
  va_end(args);
  WriteLineW(line);
}

// For text supplied by the application: it is passed as an argument and never as a format, so a
// message such as "100%d" comes out unchanged instead of reading an argument that was not given.
void TarnShell::LogVerbatim(const char* text) {
  char line[kLineChars] = {};
  snprintf(line, kLineChars, "%s%s", kPrefix, text ? text : "");
  WriteLine(line);
}

void TarnShell::LogVerbatimW(const wchar_t* text) {
  wchar_t line[kLineChars] = {};
  wcscpy(line, kPrefixW);
  size_t prefix = wcslen(kPrefixW);
  // wcsncpy adds no terminator when the text fills the space. The buffer starts zeroed and its
  // last element is left out of the count, so the line still ends.
  if (text) wcsncpy(line + prefix, text, kLineChars - prefix - 1);
  WriteLineW(line);
}

void TarnShell::UIdprintf(wchar_t* text) { LogVerbatimW(text); }
void TarnShell::UIdprintf2(wchar_t* text) { LogVerbatimW(text); }
void TarnShell::UIdprintf2(char* text) { LogVerbatim(text); }

// True means the library was loaded and its entry called; what the entry itself returned is not
// looked at.
bool TarnShell::SetLogMode(wchar_t* path, bool writeMemory, bool writeDebugger) {
  LogW(L"[SetLogMode] >> bWriteMemory: %d , bWriteDebugger: %d , toFile: %S\n", writeMemory ? 1 : 0,
       writeDebugger ? 1 : 0, path ? path : L"NULL");
  if (!InitZorvik()) {
    LogW(L"[SetLogMode] ERROR! cannot load Zorvik.so\n");
    return false;
  }
  auto set = reinterpret_cast<SetLogModeFn>(Entry("SetLogMode"));
  if (!set) {
    LogW(L"ERROR! Zorvik::SetLogMode entry not found!\n");
    return false;
  }
  set(path, writeMemory, writeDebugger);
  // The process locale is the application's to choose: none is set here.
  LogW(L"[SetLogMode] << bWriteMemory: %d , bWriteDebugger: %d , toFile: %S\n", writeMemory ? 1 : 0,
       writeDebugger ? 1 : 0, path ? path : L"NULL");
  return true;
}

void TarnShell::SetDebugDestination(bool toFile) {
  Log("[%s] >> toFile: %d \n", "SetDebugDestination", toFile ? 1 : 0);
  if (!InitZorvik()) {
    Log("[SetDebugDestination] ERROR! cannot load Zorvik.so\n");
    return;
  }
  // Looked up on each call rather than kept, because ReleaseResource can unload the library
  // between two calls and a kept address would then point nowhere.
  auto set = reinterpret_cast<SetDebugDestinationFn>(Entry("SetDebugDestination"));
  if (!set) {
    Log("ERROR! Zorvik::SetDebugDestination entry not found!\n");
    return;
  }
  set(toFile);
}

// -- kernel binding ----------------------------------------------------------------

bool TarnShell::InitZorvik() {
  // A failed load leaves the handle null, so the next call tries again.
  if (m_hZorvik) return true;
  // Built from this module's own location, so the working directory of the application does not
  // matter.
  std::string path = ModuleDirectoryOf(reinterpret_cast<const void*>(&ModuleAnchor)) + ZORVIK_PATH;
  // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
  // later; what is needed from it is fetched by name through Entry.
  m_hZorvik = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  return m_hZorvik != nullptr;
}

bool TarnShell::ReleaseZorvik() {
  // Waits for log lines still being written through the library. Nothing may call Log while this
  // is held: WriteLine takes the same mutex shared, and it is not recursive.
  std::unique_lock<std::shared_mutex> kernel(m_csKernel);
  void* handle = m_hZorvik.exchange(nullptr);
  if (handle) dlclose(handle);
  return true;
}

// -- chain -----------------------------------------------------------------------------

void TarnShell::PreInitialize(void* device) {
  Log("[%s] >> \n", "PreInitialize");
  // Makes the hub ahead of a go-live. If no m_pDeca exists yet the call returns false, but the hub
  // is made and kept, so the result is not checked here.
  InitAven(true);
  if (device) {
    // The renderer device's fifth slot is GetHWND.
    struct Device {
      // The call goes by position in the virtual table. Adding or removing a slot before GetHWND,
      // or a virtual destructor, would make it land on another method.
      virtual void s0() = 0;
      virtual void s1() = 0;
      virtual void s2() = 0;
      virtual void s3() = 0;
      virtual void* GetHWND() = 0;
    };
    m_hWnd = static_cast<Device*>(device)->GetHWND();
  }
  Log("[%s] << \n", "PreInitialize");
}

// True needs both the hub and m_pDeca. With the hub alone it returns false and keeps it;
// StartPanelistLive passes the D3D11 manager on later. That road creates no hub itself, and a stop
// releases it, so this must run again before the next go-live.
bool TarnShell::InitAven(bool dual) {
  dprintf("[%s] >> \n", "InitAven");
  if (!InitZorvik()) {
    dprintf("[%s] ERROR: cannot load Zorvik.so\n", "InitAven");
    return false;
  }
  bool ok = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (m_pAven) {
      dprintf("[%s] AVen is already existed\n", "InitAven");
    } else {
      auto create = reinterpret_cast<CreateAvenFn>(Entry("CreateAven"));
      if (!create) {
        dprintf("[%s] ERROR: Zorvik::CreateAven entry not found\n", "InitAven");
        return false;
      }
      // The same 1280, 720 and 1500 that __StartTarnRtmp gives the main publisher; the 480, 480
      // and 250 below match the low one. Change each set in both places.
      m_pAven = create(1280, 720, 1500);
      if (m_pAven) m_pAven->SetAvenCallback(&TarnShell::AvenCallback, this);
    }
    if (m_pAven) {
      if (dual) m_pAven->SetDualEncodeMode(true, 480, 480, 250);
      if (m_pDeca) {
        m_pAven->SetD3D11Manager(m_pDeca->GetD3D11Manager());
        ok = true;
      } else {
        dprintf("[%s] Warning: There is no Deca for Aven\n", "InitAven");
      }
    } else {
      dprintf("[%s] Failed to create AVen\n", "InitAven");
    }
    dprintf("[%s] << m_pAven:%#08x, bRet:%d \n", "InitAven", Low32(m_pAven), ok ? 1 : 0);
  }
  return ok;
}

bool TarnShell::InitDeca(unsigned width, unsigned height, unsigned fps, bool dual) {
  dprintf("[%s] >> \n", "InitDeca");
  if (!InitZorvik()) {
    dprintf("[%s] << ERROR: cannot load Zorvik.so\n", "InitDeca");
    return false;
  }
  bool ok = false;
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pDeca) {
    dprintf("[%s] Deca is already existed \n", "InitDeca");
    // An existing one counts as success and keeps its settings; the width, height, fps and dual
    // arguments are then ignored.
    ok = true;
  } else if (auto create = reinterpret_cast<CreateDecaFn>(Entry("CreateDeca"))) {
    m_pDeca = create(-1, width, height, fps);
    if (!m_pDeca) {
      dprintf("[%s] !!!ERROR: cannot create Deca!\n", "InitDeca");
    } else {
      // Passes this as the context that DecaCallback turns back into the shell.
      m_pDeca->SetNotifyCallback(&TarnShell::DecaCallback, this);
      if (dual) m_pDeca->SetDualEncodeMode(true, 480, 480);
      ok = true;
    }
  } else {
    dprintf("[%s] << Zorvik::CreateDeca not found!\n", "InitDeca");
  }
  dprintf("[%s] << bRet:%d\n", "InitDeca", ok ? 1 : 0);
  return ok;
}

bool TarnShell::InitKPlayer(bool dual) {
  Log("[%s] >> \n", "InitKPlayer");
  if (!InitZorvik()) {
    Log("[%s] << ERROR: cannot load Zorvik.dll!\n", "InitKPlayer");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pKPlayer) {
    Log("[%s] KPlayer is already existed \n", "InitKPlayer");
    // The existing player keeps its dual setting; SetDualEncodeMode is the way to change it.
    return true;
  }
  auto create = reinterpret_cast<CreateKPlayerFn>(Entry("CreateKPlayer"));
  if (!create) {
    Log("[%s] << Zorvik::CreateKPlayer not found!\n", "InitKPlayer");
    return false;
  }
  IKPlayer* player = create(1280, 720, 480, 480, 24);
  if (!player) {
    Log("[%s] !!!ERROR: cannot create KPlayer!\n", "InitKPlayer");
    return false;
  }
  player->EnableDualEncode(dual);
  // The player is created and configured before the push lock is taken, so the push thread sees
  // either no player or a complete one. The order is m_cs first, then m_csPush, as in
  // StopTextureSource and ReleaseKPlayer.
  std::lock_guard<std::mutex> push(m_csPush);
  m_pKPlayer = player;
  return true;
}

bool TarnShell::InitTarnRtmp() {
  dprintf("[TarnShell::InitTarnRtmp] >>");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pTarnRtmp && m_pTarnRtmpL) {
    dprintf("[TarnShell::InitTarnRtmp] Warning, TarnRtmp has been already initialized\n");
  } else if (!InitZorvik()) {
    Log("[TarnShell::InitTarnRtmp] !!! Error, cannot load Zorvik!\n");
  } else if (auto create = reinterpret_cast<CreateTarnRtmpFn>(Entry("CreateTarnRtmp"))) {
    // Each publisher is made only if missing: after ReleaseTarnRtmpL, for example, the main one is
    // kept and just the low one is created.
    if (!m_pTarnRtmp) m_pTarnRtmp = create();
    if (!m_pTarnRtmpL) m_pTarnRtmpL = create();
    if (m_pTarnRtmp) m_pTarnRtmp->SetCallbackFunc(this, &TarnShell::TarnRtmpCallback);
    if (m_pTarnRtmpL) m_pTarnRtmpL->SetCallbackFunc(this, &TarnShell::TarnRtmpLCallback);
    if (!m_pTarnRtmp || !m_pTarnRtmpL) Log("[TarnShell::InitTarnRtmp] !!! Error, cannot create TarnRtmp!\n");
  } else {
    Log("[TarnShell::InitTarnRtmp] !!! Error, cannot get CreateTarnRtmp entry point from Zorvik!\n");
  }
  Log("[TarnShell::InitTarnRtmp] << Ret:%d", m_pTarnRtmp ? 1 : 0);
  // Only the main publisher decides the result; a missing low one is logged and the caller goes
  // on.
  return m_pTarnRtmp != nullptr;
}

void TarnShell::__StartTarnRtmp(char* url, char* urlLow) {
  dprintf("[TarnShell::__StartTarnRtmp] URL:%s URL_L:%s>>\n", MaskUrl(url).c_str(), MaskUrl(urlLow).c_str());
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Used when there is no hub or it reports no format: stereo, 44100 samples a second, 16 bits.
  unsigned channels = 2, rate = 44100, bits = 16;
  if (m_pAven) {
    unsigned c = 0, r = 0, b = 0;
    // A first failure is followed by one more try. The answer goes into separate variables, so a
    // failed call that wrote part of it cannot spoil the defaults.
    bool got = m_pAven->GetAudioFormat(&c, &r, &b) || m_pAven->GetAudioFormat(&c, &r, &b);
    if (got) {
      channels = c;
      rate = r;
      bits = b;
    } else {
      Log("[TarnShell::__StartTarnRtmp] GetAudioFormat faiiled\n");
    }
  } else {
    Log("[TarnShell::__StartTarnRtmp] m_pAven is null\n");
  }
  // The two publishers start independently: a missing URL or object is logged for that one, and
  // the other still goes ahead.
  if (url && m_pTarnRtmp) {
    m_pTarnRtmp->SetCallbackFunc(this, &TarnShell::TarnRtmpCallback);
    m_pTarnRtmp->SetVideoFormat(1280, 720, 24, 1500);
    m_pTarnRtmp->SetAudioFormat(rate, channels, bits, 192);
    m_pTarnRtmp->StartLive(url);
  } else {
    dprintf("[TarnShell::__StartTarnRtmp] !!! Error, cannot start live m_pTarnRtmp:%p szURL:%s\n",
            static_cast<void*>(m_pTarnRtmp), MaskUrl(url).c_str());
  }
  if (urlLow && m_pTarnRtmpL) {
    m_pTarnRtmpL->SetCallbackFunc(this, &TarnShell::TarnRtmpLCallback);
    m_pTarnRtmpL->SetVideoFormat(480, 480, 24, 250);
    m_pTarnRtmpL->SetAudioFormat(rate, channels, bits, 192);
    m_pTarnRtmpL->StartLive(urlLow);
  } else {
    dprintf("[TarnShell::__StartTarnRtmp] !!! Error, cannot start live m_pTarnRtmpL:%p szURL_L:%s\n",
            static_cast<void*>(m_pTarnRtmpL), MaskUrl(urlLow).c_str());
  }
  if (m_pTarnRtmp) m_pTarnRtmp->setConnectionFlag(false);
  if (m_pTarnRtmpL) m_pTarnRtmpL->setConnectionFlag(false);
  dprintf("[TarnShell::__StartTarnRtmp] <<\n");
}

void TarnShell::StartTarnRtmp(char* url, char* urlLow) {
  // Stream URLs can carry a key, so they are logged only through MaskUrl; keep to that in new log
  // lines.
  Log("[TarnShell::StartTarnRtmp] URL:%s URL_L:%s>>\n", MaskUrl(url).c_str(), MaskUrl(urlLow).c_str());
  // The UI thread drops the record; the copies go with it unrun.
  void* main = tarnshell::clone_buf(url, false);
  void* low = tarnshell::clone_buf(urlLow, false);
  if (m_pUIThread)
    m_pUIThread->IssueCmd(401, reinterpret_cast<uint64_t>(main), reinterpret_cast<uint64_t>(low));
  Log("[%s] << (UI Thread) \n", "StartTarnRtmp");
}

// Runs the whole go-live under m_csLive, so a stop from another thread waits until it is finished.
// The publishers connect before the texture source and push thread are made, so a stop requested
// while connecting leaves less to undo.
void TarnShell::StartPanelistLive(char* url, char* urlLow, void* context) {
  Log("[%s] (%s, %s, 0x%08X)>>\n", "StartPanelistLive", MaskUrl(url).c_str(), MaskUrl(urlLow).c_str(),
      Low32(context));
  if (!url || !urlLow) return;
  if (InNotice()) {
    // The road may be under way on this very thread; ask again outside.
    Log("[%s] !!! Error, cannot go live inside a notification\n", "StartPanelistLive");
    return;
  }
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> live(m_csLive);
  // A stop still pending from the session before runs now; left for later, it would end the one
  // about to start.
  RunDeferredLocked();
  InitDeca(1280, 720, 24, true);
  InitTarnRtmp();
  __StartTarnRtmp(url, urlLow);
  if (m_nDeferred & (kDeferStop | kDeferRelease)) {
    // The application stopped the chain from a publisher's notification
    // while it connected; the CB thread stops it once this returns.
    Log("[%s] << stopped while connecting\n", "StartPanelistLive");
    return;
  }
  InitKPlayer(true);
  CreateTexturePushThread();
  Log("[%s] >>  Start\n", "StartPanelistLive");
  // Goes on only with the complete set, though the low publisher may be missing. Otherwise the
  // parts already made stay in place until a stop releases them.
  if (m_pAven && m_pDeca && m_pKPlayer && m_pTarnRtmp) {
    // Applied before StartAven, so a mute chosen earlier holds from the first audio.
    MuteAudio(m_bMute);
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    m_pAven->EnablePanelistAudioSetting(true);
    // The hub gets its publishers and D3D11 manager before StartAven sets it running.
    m_pAven->SetTarnRtmp(m_pTarnRtmp, m_pTarnRtmpL);
    m_pAven->SetD3D11Manager(m_pDeca->GetD3D11Manager());
    m_pAven->EnableAutoLoopbackVolumeDecrease(false);
    m_pAven->SetOutputFileName(nullptr);
    StartAven();
    m_pDeca->SetCaptureRate(24);
    m_pDeca->SetQualityMonitor(m_pTarnRtmp->GetQualityInterface());
    void* shared = nullptr;
    {
      // Held just long enough to read the pointer and let go before m_csPush is taken.
      // ReleaseKPlayer nests the two as push, then texture; taking them the other way round could
      // deadlock.
      std::lock_guard<std::mutex> texture(m_csTexture);
      shared = m_glCtxObjShared;
    }
    Log("[%s] >>  m_glCtxObjShared = 0x%08X \n", "StartPanelistLive", Low32(shared));
    {
      // The push thread uses the player under this lock, so it cannot push a frame before the
      // manager, monitor and hub are set.
      std::lock_guard<std::mutex> push(m_csPush);
      m_pKPlayer->SetD3D9Manager(shared);
      m_pKPlayer->SetQualityMonitor(m_pTarnRtmp->GetQualityInterface());
      m_pKPlayer->SetAven(m_pAven);
      // Without a rendered frame yet there is no shared context: the push
      // thread starts the source once output has made one.
      m_bTextureStartPending = !m_pKPlayer->StartPlay(nullptr) && !shared;
    }
    // One source feeds the hub at a time: m_pDeca in mode 1, the texture thread otherwise.
    if (m_nCaptureMode == 1) {
      m_pDeca->SetAven(m_pAven);
      m_pDeca->StartRecording(nullptr);
    } else {
      EnableTextureThread(true);
    }
  }
  Log("[%s] <<\n", "StartPanelistLive");
}

void TarnShell::StopPanelistLive() { RunOrDefer(kDeferStop, "StopPanelistLive", &TarnShell::StopChainLocked); }

// The caller holds m_csLive. The order matters: sources stop first, then the hub, and the
// publishers are released only when nothing feeds them any more.
void TarnShell::StopChainLocked() {
  PyAutoUnlock unlock;
  // Raised before any step takes m_cs, so that entries called from a notification give up instead
  // of waiting for a lock held by a stop that waits for them.
  StoppingScope stopping(this);
  Log("StopTestPanelistToRtmp >>");
  AbortTexturePushThread(true);
  // Must come before ReleaseTexturePushThread: the push thread may be waiting inside PushTexture,
  // and the StopPlay in here is what ends that wait.
  StopTextureSource();
  StopDeca(0);
  StopAven();
  ReleaseTexturePushThread();
  // Comes before ReleaseTextures because the source's own texture is deleted through
  // m_glCtxObjShared.
  ReleaseKPlayer();
  ReleaseAven();
  ReleaseTarnRtmp();
  ReleaseDeca();
  ReleaseTextures();
  // A go-live holds some 170 MB of frame pools, encoder pictures and
  // renderer copies. Once the first session's are freed the allocator takes
  // later sessions' from its heaps, which it keeps resident after they are
  // freed: each go-live would then leave the process bigger. They are given
  // back to the system here.
  malloc_trim(0);
  Log("StopTestPanelistToRtmp <<");
}

bool TarnShell::StartAven() {
  dprintf("[%s] >> \n", "StartAven");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pAven) {
    printf("Aven created\n");
    fflush(stdout);
    m_pAven->StartAven(zorvik::ECodecType_AAC);
  }
  dprintf("[%s] << \n", "StartAven");
  return true;
}

bool TarnShell::StopAven() {
  dprintf("[%s] >> \n", "StopAven");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pAven) m_pAven->StopAven();
  dprintf("[%s] << \n", "StopAven");
  return true;
}

bool TarnShell::ReleaseAven() {
  dprintf("[%s] >> \n", "ReleaseAven");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  dprintf("[ReleaseAven] get lock");
  if (m_pAven) {
    dprintf("[ReleaseAven] go set callback");
    // With a null context AvenCallback returns at its first check, so a late notification no
    // longer reaches the shell while the hub goes down.
    m_pAven->SetAvenCallback(&TarnShell::AvenCallback, nullptr);
    m_pAven->StopAven();
    m_pAven->ReleaseAven();
    // Cleared under m_cs, so an entry that gets the lock next finds no hub rather than a released
    // one.
    m_pAven = nullptr;
  }
  dprintf("[%s] << \n", "ReleaseAven");
  return true;
}

bool TarnShell::StopDeca(int alsoStopHub) {
  dprintf("[%s] >> \n", "StopDeca");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pDeca) {
    // Recording ends before the hub is taken away, so a capture pass still under way keeps a hub
    // to deliver to.
    m_pDeca->StopRecording();
    m_pDeca->SetAven(nullptr);
  }
  // StopChainLocked passes 0 and stops the hub in a step of its own.
  if (alsoStopHub && m_pAven) m_pAven->StopAven();
  dprintf("[%s] << \n", "StopDeca");
  return true;
}

bool TarnShell::ReleaseDeca() {
  dprintf("[%s] >> \n", "ReleaseDeca");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pDeca) {
    m_pDeca->ReleaseDeca();
    m_pDeca = nullptr;
  }
  dprintf("[%s] << \n", "ReleaseDeca");
  return true;
}

bool TarnShell::StopKPlayer() {
  StopTextureSource();
  return true;
}

void TarnShell::StopTextureSource() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Only tried: waiting here could last forever if the push thread sits in PushTexture with the
  // lock held.
  std::unique_lock<std::mutex> push(m_csPush, std::try_to_lock);
  if (!push.owns_lock()) {
    // The push thread holds the lock, maybe inside PushTexture waiting for
    // the quality gate to pass a frame, which on a slow link it never does;
    // StopPlay ends that wait. m_cs keeps the source from being released.
    if (m_pKPlayer) m_pKPlayer->StopPlay();
    push.lock();
  }
  // Once more under the lock: the push thread may have started a pending
  // source meanwhile.
  m_bTextureStartPending = false;
  if (m_pKPlayer) {
    m_pKPlayer->StopPlay();
    m_pKPlayer->SetAven(nullptr);
  }
}

bool TarnShell::ReleaseKPlayer() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  std::lock_guard<std::mutex> push(m_csPush);
  m_bTextureStartPending = false;
  if (IKPlayer* player = m_pKPlayer) {
    // Cleared under both locks, so neither an entry nor the push thread can pick the player up
    // during its release.
    m_pKPlayer = nullptr;
    // The source's own texture was made on the shared context, so it lives
    // in the renderer's share group, which outlasts every go-live: it is
    // deleted only with that context current.
    std::lock_guard<std::mutex> texture(m_csTexture);
    auto release = [](void* source) { static_cast<IKPlayer*>(source)->ReleaseKPlayer(); };
    // The plain release is the fallback for when there is no shared context or it cannot be made
    // current; the player is let go either way.
    if (!m_glCtxObjShared || !m_glCtxObjShared->RunCurrent(release, player)) player->ReleaseKPlayer();
  }
  return true;
}

bool TarnShell::ReleaseTarnRtmp() {
  LogW(L"[TarnShell::ReleaseTarnRtmp] >>\n");
  PyAutoUnlock unlock;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // The users let go of the publishers before these are released: both sources hold the main
    // one's quality interface, and the hub holds the two publishers themselves.
    if (m_pKPlayer) m_pKPlayer->SetQualityMonitor(nullptr);
    if (m_pDeca) m_pDeca->SetQualityMonitor(nullptr);
    if (m_pAven) m_pAven->SetTarnRtmp(nullptr, nullptr);
    zorvik::ITarnRtmp* main = m_pTarnRtmp;
    zorvik::ITarnRtmp* low = m_pTarnRtmpL;
    m_pTarnRtmp = nullptr;
    m_pTarnRtmpL = nullptr;
    // Both pointers are already null at this point, and m_cs stays held until both releases are
    // done.
    OnBothAtOnce(main, low, [](zorvik::ITarnRtmp* p) { p->ReleaseTarnRtmp(); });
  }
  LogW(L"[TarnShell::ReleaseTarnRtmp] <<\n");
  return true;
}

void TarnShell::ReleaseTarnRtmpL() {
  RunOrDefer(kDeferLowRelease, "ReleaseTarnRtmpL", &TarnShell::ReleaseTarnRtmpLLocked);
}

void TarnShell::ReleaseTarnRtmpLLocked() {
  LogW(L"[TarnShell::ReleaseTarnRtmpL] >>\n");
  PyAutoUnlock unlock;
  StoppingScope stopping(this);
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    zorvik::ITarnRtmp* low = m_pTarnRtmpL;
    m_pTarnRtmpL = nullptr;
    // The hub is rewired to the main publisher alone before the low one is released, so the main
    // stream goes on.
    if (m_pAven) m_pAven->SetTarnRtmp(m_pTarnRtmp, nullptr);
    if (low) low->ReleaseTarnRtmp();
  }
  LogW(L"[TarnShell::ReleaseTarnRtmpL] <<\n");
}

void TarnShell::StopAndReleaseRtmp() {
  RunOrDefer(kDeferRtmpRelease, "StopAndReleaseRtmp", &TarnShell::StopAndReleaseRtmpLocked);
}

// Calls ReleaseRtmp on the publishers but keeps the objects and their pointers, unlike
// ReleaseTarnRtmp. InitTarnRtmp therefore finds them again and creates no new ones.
void TarnShell::StopAndReleaseRtmpLocked() {
  PyAutoUnlock unlock;
  StoppingScope stopping(this);
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  dprintf("[TarnShell::StopAndReleaseRtmp] >>\n");
  OnBothAtOnce(m_pTarnRtmp, m_pTarnRtmpL, [](zorvik::ITarnRtmp* p) { p->ReleaseRtmp(); });
  dprintf("[TarnShell::StopAndReleaseRtmp] <<\n");
}

void TarnShell::StopTarnRtmp() {
  PyAutoUnlock unlock;
  StoppingScope stopping(this);
  dprintf("[TarnShell::StopTarnRtmp] >>\n");
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // The publishers stay in place after StopLive, so their pointers remain set and the hub stays
  // linked to them.
  OnBothAtOnce(m_pTarnRtmp, m_pTarnRtmpL, [](zorvik::ITarnRtmp* p) { p->StopLive(true); });
  dprintf("[TarnShell::StopTarnRtmp] <<\n");
}

void TarnShell::SwitchPanelistCaptureMode(int mode) {
  Log("[%s] (%d)>>\n", "SwitchPanelistCaptureMode", mode);
  // Folds the application's modes into two: 1 and 2 become 1, the screen source; anything else,
  // such as 0 or 3, becomes 0, the texture source.
  int internal = (mode == 1 || mode == 2) ? 1 : 0;
  Log("[%s] fix input mode to %d \n", "SwitchPanelistCaptureMode", internal);
  // Under m_cs: a stop on another thread, or one the CB thread runs for a
  // notification, releases the sources and the hub. The interpreter goes
  // first, as a notification the stop waits for may want it.
  PyAutoUnlock unlock;
  std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
  if (!LockChainForEntry(lock, "SwitchPanelistCaptureMode")) return;
  // Starting or stopping the screen source waits for its capture pass, which
  // may be delivering a notification whose entries wait for m_cs: they give
  // up instead, as during a stop.
  StoppingScope switching(this);
  if (internal == m_nCaptureMode) {
    Log("[%s] the mode is not changed \n", "SwitchPanelistCaptureMode");
    return;
  }
  // Stored before the check for components, so a mode chosen while nothing runs is picked up by
  // the next StartPanelistLive.
  m_nCaptureMode = internal;
  Log("[%s] update mode to %d \n", "SwitchPanelistCaptureMode", internal);
  if (!m_pDeca || !m_pAven) {
    Log("[%s] do not really applied to stream due to lack module \n", "SwitchPanelistCaptureMode");
    return;
  }
  if (internal == 1) {
    // The hub is set before recording starts, so the first captured frame has somewhere to go. The
    // other branch undoes this in reverse order.
    m_pDeca->SetAven(m_pAven);
    m_pDeca->StartRecording(nullptr);
    EnableTextureThread(false);
  } else {
    m_pDeca->StopRecording();
    m_pDeca->SetAven(nullptr);
    EnableTextureThread(true);
  }
  Log("[%s] (%d)<<\n", "SwitchPanelistCaptureMode", internal);
}

// Applies the mode to the hub and to whichever sources exist. Without a hub nothing is changed or
// remembered, and the result is false.
bool TarnShell::SetDualEncodeMode(bool dual) {
  dprintf("[%s] >> \n", "SetDualEncodeMode");
  // Under m_cs, as SwitchPanelistCaptureMode.
  PyAutoUnlock unlock;
  std::unique_lock<std::recursive_mutex> lock(m_cs, std::defer_lock);
  if (!LockChainForEntry(lock, "SetDualEncodeMode")) return false;
  bool ok = false;
  if (m_pAven) {
    m_pAven->SetDualEncodeMode(dual, 480, 480, 250);
    if (m_pDeca) m_pDeca->SetDualEncodeMode(dual, 480, 480);
    if (m_pKPlayer) m_pKPlayer->EnableDualEncode(dual);
    ok = true;
  }
  dprintf("[%s] << m_pAven:%#08x, bRet:%d \n", "SetDualEncodeMode", Low32(m_pAven), ok ? 1 : 0);
  return ok;
}

void TarnShell::ReleaseResource() {
  Log("[%s] >> \n", "ReleaseResource");
  RunOrDefer(kDeferRelease, "ReleaseResource", &TarnShell::ReleaseResourceLocked);
  Log("[%s] << \n", "ReleaseResource");
}

void TarnShell::ReleaseResourceLocked() {
  // The library goes last, as the components released before it run its code. A later InitZorvik
  // loads it again.
  StopChainLocked();
  ReleaseWSWrapper();
  ReleaseZorvik();
}

// -- notifications ------------------------------------------------------------------

int TarnShell::DecaCallback(void* context, EDeca_Notify_ID id, unsigned arg1, unsigned arg2, void* arg3) {
  // The library calls a plain function, so the shell travels as the context pointer; without one
  // there is nobody to notify.
  if (!context) {
    dprintf(L"[DecaCallback] error - pContext is NULL\n");
    return 0;
  }
  auto* self = static_cast<TarnShell*>(context);
  // In force until the return, so whatever the application calls from its Python handler on this
  // thread is recognised as coming from a notification.
  NoticeScope notice(self);
  dprintf("[%s] >> uID:%u uArg1:%u uArg2:%u pArg3:%p\n", "DecaCallback", static_cast<unsigned>(id), arg1, arg2, arg3);
  switch (static_cast<unsigned>(id)) {
    case 0:
      self->Log("[%s] StopAnnotation\n", "DecaCallback");
      // The code for Python is 500 plus the id, always with four integers to fit the format. Id 3
      // with arguments 10 and 20 arrives as (503, 10, 20, 0); ids 0 and 2 send zeros.
      self->CallBack("iiii", 500, 0, 0, 0);
      break;
    case 1:
      self->Log("[%s] Keystroke uArg1:%u\n", "DecaCallback", arg1);
      self->CallBack("iiii", 501, static_cast<int>(arg1), static_cast<int>(arg2), 0);
      break;
    case 2:
      self->Log("[%s] WindowChanged\n", "DecaCallback");
      self->CallBack("iiii", 502, 0, 0, 0);
      break;
    case 3:
      self->Log("[%s] CursorIsInHotArea\n", "DecaCallback");
      self->CallBack("iiii", 503, static_cast<int>(arg1), static_cast<int>(arg2), 0);
      break;
    case 4:
      self->Log("[%s] Deca_Notify_2ndWndClosed\n", "DecaCallback");
      self->CallBack("iiii", 504, static_cast<int>(arg1), static_cast<int>(arg2), 0);
      break;
    default:
      self->Log("[%s] unknown uID:%u\n", "DecaCallback", static_cast<unsigned>(id));
      break;
  }
  dprintf("[%s] <<\n", "DecaCallback");
  return 0;
}

// Notifications of the main publisher, sent to Python as 600 plus the id. A refused connection can
// bring one on the thread that is still inside StartPanelistLive, which is why that method checks
// for deferred stops after connecting.
void TarnShell::TarnRtmpCallback(void* context, zorvik::ETarnRtmp_Notify_ID id, zorvik::ETarnRtmp_ErrorCode code,
                                 unsigned arg1) {
  if (!context) {
    dprintf(L"[TarnRtmpCallback] error - pContext is NULL\n");
    return;
  }
  auto* self = static_cast<TarnShell*>(context);
  NoticeScope notice(self);
  dprintf("[%s] >> ID:%d, ErrorCode:%d, Arg1:%d\n", "TarnRtmpCallback", static_cast<int>(id), static_cast<int>(code),
          static_cast<int>(arg1));
  switch (static_cast<unsigned>(id)) {
    case 0:
      self->Log("[%s] Connection completed\n", "TarnRtmpCallback");
      self->CallBack("iiii", 600, 0, 0, 0);
      break;
    case 1:
      self->Log("[%s] Disconnected\n", "TarnRtmpCallback");
      // The only one that passes the error code, in second place. The argument stays third, as in
      // 602 and 603, so the handler finds it in the same position.
      self->CallBack("iiii", 601, static_cast<int>(code), static_cast<int>(arg1), 0);
      break;
    case 2:
      self->Log("[%s] Streaming quality is changed\n", "TarnRtmpCallback");
      self->CallBack("iiii", 602, 0, static_cast<int>(arg1), 0);
      break;
    case 3:
      self->Log("[%s] Lack Of Stream Data\n", "TarnRtmpCallback");
      self->CallBack("iiii", 603, 0, static_cast<int>(arg1), 0);
      break;
    default:
      self->Log("[%s] TarnRtmpCallback unknown uID: %d\n", "TarnRtmpCallback", static_cast<int>(id));
      break;
  }
  dprintf("[%s] << uID:%d, uArg1:%d\n", "TarnRtmpCallback", static_cast<int>(id), static_cast<int>(arg1));
}

// Events of the low publisher are logged and go no further, so the application hears about the
// main stream only. As Python is not called, no NoticeScope is needed.
void TarnShell::TarnRtmpLCallback(void* context, zorvik::ETarnRtmp_Notify_ID id, zorvik::ETarnRtmp_ErrorCode,
                                  unsigned arg1) {
  if (!context) {
    dprintf(L"[TarnRtmpLCallback] error - pContext is NULL\n");
    return;
  }
  dprintf("[%s] << uID:%d, uArg1:%d\n", "TarnRtmpLCallback", static_cast<int>(id), static_cast<int>(arg1));
}

// Same pattern as the other callbacks, but the code is not simply 700 plus the id: a device change
// is id 1 and becomes 701 or 702.
int TarnShell::AvenCallback(void* context, zorvik::EAven_Notify_ID id, unsigned arg1, unsigned arg2, void*) {
  if (!context) {
    dprintf(L"[AvenCallback] error - pContext is NULL\n");
    return 0;
  }
  auto* self = static_cast<TarnShell*>(context);
  NoticeScope notice(self);
  dprintf("[%s] >> uID:%d, uArg1:%d\n", "AvenCallback", static_cast<int>(id), static_cast<int>(arg1));
  switch (static_cast<unsigned>(id)) {
    case 0:
      self->Log("Error - Aven write data failed\n");
      self->CallBack("iiii", 700, static_cast<int>(arg1), 0, 0);
      break;
    case 1:
      self->Log("Notify - Audio device is changed\n");
      // The second argument tells which device changed: 0 sends 701 for the microphone, 1 sends
      // 702 for the loopback device. Any other value is logged and not passed on.
      if (arg2 == 0) {
        self->Log("Warning - Mic device changed\n");
        self->CallBack("iiii", 701, static_cast<int>(arg1), 0, 0);
      } else if (arg2 == 1) {
        self->Log("Warning - Loopback device changed\n");
        self->CallBack("iiii", 702, static_cast<int>(arg1), 0, 0);
      } else {
        self->Log("Warning - uArg2 is another no used value: %d", static_cast<int>(arg2));
      }
      break;
    default:
      self->Log("[%s] AvenCallback unknown uID: %d\n", "AvenCallback", static_cast<int>(id));
      break;
  }
  dprintf("[%s] << uID:%d, uArg1:%d\n", "AvenCallback", static_cast<int>(id), static_cast<int>(arg1));
  return 0;
}
