/*
 * Loads textures from image files or encoded data, at once or on a loader thread, and plays
 * several of them as an animation. Loading leaves a decoded bitmap, or for DDS just the size, and
 * sets m_bPending; RestoreResource makes the backend texture later. After the upload the bitmap is
 * dropped and a later restore decodes the file again, unless the data came from memory. m_csBitmap
 * guards name, limits, filter and bitmap and is taken before m_csLoaded. The loader needs
 * m_csBitmap too, so wait for the loader only without it.
 */
#include "modules/scenegl/texture_file.h"

#include <sys/stat.h>

#include <cmath>
#include <cwchar>

#include "modules/common/py_callback.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/scenegl/crender.h"
#include "vesk/image/image_library.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator.h"

namespace vesk {
void SetThreadName(unsigned long, const char*) {}
}  // namespace vesk

namespace {

bool EndsWithDds(const std::wstring& path) {
  // Case matters, and something must stand before the extension: a.dds passes, .dds and a.DDS do
  // not.
  return path.size() >= 5 && path.compare(path.size() - 4, 4, L".dds") == 0;
}

// The size an image of width x height takes inside the limits, as the
// decoder fits it.
void FitSize(unsigned int& width, unsigned int& height, unsigned int maxWidth, unsigned int maxHeight) {
  // Width is fitted first, then height against the result: 4000 x 3000 within 1024 x 512 becomes
  // 1024 x 768, then 682 x 512. The floor of 1 keeps a very flat or narrow image from losing a
  // side.
  if (maxWidth < width) {
    height = std::max(1u, static_cast<unsigned int>(static_cast<float>(height) * maxWidth / width));
    width = maxWidth;
  }
  if (maxHeight < height) {
    width = std::max(1u, static_cast<unsigned int>(static_cast<float>(width) * maxHeight / height));
    height = maxHeight;
  }
}

}  // namespace

CFileTexture::CFileTexture(CRender* render, int n) : CBufferTexture(render, n) {}

CFileTexture::CFileTexture(CRender* render) : CFileTexture(render, 0) { PostInitial(); }

CFileTexture::~CFileTexture() { FreeFileBitmap(); }

void CFileTexture::FreeFileBitmap() {
  KAutoLock lock(m_csBitmap);
  if (m_pBitmap) m_pBitmap->Release();
  m_pBitmap = nullptr;
  // Reset with the bitmap, so that one decoded later from a file is not kept after its upload.
  m_bKeepBitmap = false;
}

bool CFileTexture::IsLoaded() {
  KAutoLock lock(m_csLoaded);
  return m_bLoaded;
}

void CFileTexture::WaitForLoader() {
  std::unique_lock<std::mutex> lock(m_loaderLock);
  m_loaderDone.wait(lock, [this] { return !m_bLoading; });
}

// Expects a tuple of four integers followed by optional command words, and needs the interpreter
// lock to read it. The old filter goes first, so an unusable tuple leaves the texture without one.
// Python errors are cleared, not passed on.
void CFileTexture::_InitGamma(_object* gamma) {
  {
    KAutoLock lock(m_csBitmap);
    SetFilter(nullptr);
  }
  if (!gamma || !PyTuple_Check(gamma)) return;
  const Py_ssize_t n = PyTuple_Size(gamma);
  // Fewer than four items carry no colour at all.
  if (n < 4) return;
  long values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = PyLong_AsLong(PyTuple_GetItem(gamma, i));
    // -1 is also a valid number, so only a set Python error marks a failed conversion.
    if (values[i] == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return;
    }
  }
  Gamma* filter = new Gamma(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                            static_cast<int>(values[3]));
  for (Py_ssize_t i = 4; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(gamma, i);
    const char* word = item && PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : nullptr;
    // An item that is no string, or cannot be encoded, is skipped; the words after it still count.
    if (!word) {
      PyErr_Clear();
      continue;
    }
    filter->AddGammaCommand(word);
  }
  // Uploads read the filter under the bitmap lock.
  KAutoLock lock(m_csBitmap);
  // SetFilter takes ownership and deletes the filter it replaces. The new one is handed over with
  // all its commands in, so no upload sees half a filter.
  SetFilter(filter);
}

bool CFileTexture::Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight, _object* gamma,
                          bool async, bool decoderFlag) {
  WaitForLoader();  // the loader reads the name
  std::wstring name = path ? path : L"";
  bool doubled = false;
  float sx = 1.0f, sy = 1.0f;
  GetScaleFactor(sx, sy);
  const size_t dot = name.rfind(L'.');
  if ((sx > 1.0f || sy > 1.0f) && dot != std::wstring::npos) {
    const std::wstring candidate = name.substr(0, dot) + L"@2x" + name.substr(dot);
    struct stat st;
    MacUtil::Utf8 utf8(candidate.c_str());
    if (static_cast<char*>(utf8) && stat(utf8, &st) == 0) {
      name = candidate;
      doubled = true;
    }
  }
  {
    // Uploads on the render thread read these under the bitmap lock.
    KAutoLock lock(m_csBitmap);
    SetName(name.c_str());
    EnableDpiaware(doubled);
    m_nMaxWidth = maxWidth;
    m_nMaxHeight = maxHeight;
    m_bDecoderFlag = decoderFlag;
  }
  _InitGamma(gamma);
  return _Create(name.c_str(), maxWidth, maxHeight, async);
}

bool CFileTexture::_Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight, bool async) {
  // One load at a time: a later one waits for the running one.
  WaitForLoader();
  {
    KAutoLock lock(m_csLoaded);
    // Cleared first, so IsLoaded does not report the previous image while the new one is on its
    // way.
    m_bLoaded = false;
  }
  FreeFileBitmap();
  // Held until the return: a loader started below stops at its own first lock until this method is
  // done with the fields.
  KAutoLock bitmapLock(m_csBitmap);
  const std::wstring name = path ? path : L"";
  // DDS is not decoded here, even when async is set: only its size is read, which takes a
  // renderer, and __Create later hands the file to the backend.
  if (EndsWithDds(name)) {
    unsigned int width = 0, height = 0;
    if (!HasRender() || !GetRender()->DxGetImageSize(name.c_str(), width, height)) return false;
    m_nLoaderKind = 1;
    m_nWidth = width;
    m_nHeight = height;
    m_bPending = true;
    KAutoLock lock(m_csLoaded);
    m_bLoaded = true;
    return true;
  }
  // Only a DDS file goes through the backend's loader.
  m_nLoaderKind = 0;
  if (async) {
    {
      std::lock_guard<std::mutex> lock(m_loaderLock);
      // Raised before the thread starts, so the loader's clearing is sure to come later and no
      // waiter slips past.
      m_bLoading = true;
    }
    // This reference belongs to the thread and keeps the texture alive while it decodes.
    // ThreadProc gives it back, or the failure path below if no thread started.
    AddRef();
    if (!KThread::Create()) {
      {
        std::lock_guard<std::mutex> lock(m_loaderLock);
        m_bLoading = false;
      }
      m_loaderDone.notify_all();
      Release();
      return false;
    }
    // Lets the caller have the size without waiting for the pixels.
    int32_t w = 0, h = 0;
    if (!GetImageSize(name.c_str(), &w, &h) || w <= 0 || h <= 0) return false;
    unsigned int width = static_cast<unsigned int>(w), height = static_cast<unsigned int>(h);
    FitSize(width, height, maxWidth, maxHeight);
    // The loader may already have stored the decoded size, which is the same.
    if (!IsLoaded()) {
      m_nWidth = width;
      m_nHeight = height;
    }
    return true;
  }
  CGImage* bitmap = LoadImageEx(name.c_str(), static_cast<int>(m_nMaxWidth), static_cast<int>(m_nMaxHeight), nullptr,
                                m_bDecoderFlag, m_nQuality);
  if (!bitmap) return false;
  m_pBitmap = bitmap;
  m_nWidth = static_cast<unsigned int>(bitmap->Width());
  m_nHeight = static_cast<unsigned int>(bitmap->Height());
  m_bPending = true;
  KAutoLock lock(m_csLoaded);
  m_bLoaded = true;
  return true;
}

// Decodes from copies of the settings, so that the slow part runs without a lock and drawing is
// not held up. If no bitmap comes back, m_bLoaded stays false.
uintptr_t CFileTexture::ThreadProc() {
  vesk::SetThreadName(static_cast<unsigned long>(-1), "texture loading");
  std::wstring name;
  int maxWidth, maxHeight, quality;
  bool decoderFlag;
  {
    // Uploads on the render thread restate these under the same lock.
    KAutoLock lock(m_csBitmap);
    name = m_strName;
    maxWidth = static_cast<int>(m_nMaxWidth);
    maxHeight = static_cast<int>(m_nMaxHeight);
    quality = m_nQuality;
    decoderFlag = m_bDecoderFlag;
  }
  CGImage* bitmap = LoadImageEx(name.c_str(), maxWidth, maxHeight, &m_bCancel, decoderFlag, quality);
  if (bitmap) {
    KAutoLock lock(m_csBitmap);
    if (m_pBitmap) m_pBitmap->Release();
    m_pBitmap = bitmap;
    m_nWidth = static_cast<unsigned int>(bitmap->Width());
    m_nHeight = static_cast<unsigned int>(bitmap->Height());
    m_bPending = true;
    KAutoLock loaded(m_csLoaded);
    m_bLoaded = true;
  }
  // Done before the busy flag clears: from then on a waiting _Create may start the next thread
  // through this same object.
  Detach();
  {
    std::lock_guard<std::mutex> lock(m_loaderLock);
    m_bLoading = false;
  }
  // The condition and its lock are members, so waiters are woken before the thread's reference
  // goes.
  m_loaderDone.notify_all();
  Release();  // may destroy this texture
  return 0;
}

// Decodes at once and keeps the bitmap after its upload, because the encoded data is not stored
// and there is no file to decode again. Empty data fails, but the previous bitmap and filter are
// gone by then.
bool CFileTexture::CreateFromFileStream(char* data, int length, unsigned int maxWidth, unsigned int maxHeight,
                                        _object* gamma, bool) {
  WaitForLoader();
  _InitGamma(gamma);
  FreeFileBitmap();
  KAutoLock lock(m_csBitmap);
  m_nMaxWidth = maxWidth;
  m_nMaxHeight = maxHeight;
  if (!data || length <= 0) return false;
  CGImage* bitmap =
      LoadImageFromString(data, length, static_cast<int>(maxWidth), static_cast<int>(maxHeight), nullptr, 0);
  if (!bitmap) return false;
  // Ends an earlier DDS load; otherwise __Create would ask the backend for a file and pass this
  // bitmap over.
  m_nLoaderKind = 0;
  m_pBitmap = bitmap;
  m_nWidth = static_cast<unsigned int>(bitmap->Width());
  m_nHeight = static_cast<unsigned int>(bitmap->Height());
  m_bPending = true;
  m_bKeepBitmap = true;
  KAutoLock loaded(m_csLoaded);
  m_bLoaded = true;
  return true;
}

// A restore may decode the file: the interpreter lock goes before the bitmap
// lock is taken, never while it is held, since Python threads take the
// bitmap lock with the interpreter lock in hand.
bool CFileTexture::Apply(int slot) {
  PyAutoUnlock unlock;
  KAutoLock lock(m_csBitmap);
  return CBufferTexture::Apply(slot);
}

void CFileTexture::RestoreResource() {
  PyAutoUnlock unlock;
  KAutoLock lock(m_csBitmap);
  // A copy, because __Create sets the name anew and its argument must not point into the string
  // being replaced.
  const std::wstring name = m_strName;
  __Create(name.c_str(), m_nMaxWidth, m_nMaxHeight);
  m_bPending = false;
}

void CFileTexture::WithDrawResource() {
  KAutoLock lock(s_csTexture);
  FreeResource();
}

bool CFileTexture::__Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight) {
  FreeResource();
  const std::wstring name = path ? path : L"";
  // RestoreResource already holds this lock when it calls, so m_csBitmap has to let the same
  // thread in again.
  KAutoLock lock(m_csBitmap);
  SetName(name.c_str());
  m_nMaxWidth = maxWidth;
  m_nMaxHeight = maxHeight;
  if (m_nLoaderKind == 1) {
    if (HasRender()) {
      // The backend's answer stays in m_nCreateResult; the return value is true either way.
      m_nCreateResult = GetRender()->CreateTextureFromFile(m_pTexture, m_strName.c_str());
      if (m_nCreateResult < 1) m_pTexture = nullptr;
    }
    return true;
  }
  // Empty after an earlier upload unless the bitmap is kept, so a rebuild needs the file to be
  // still readable under its name.
  if (!m_pBitmap) {
    m_pBitmap = LoadImageEx(m_strName.c_str(), static_cast<int>(m_nMaxWidth), static_cast<int>(m_nMaxHeight),
                            nullptr, m_bDecoderFlag, m_nQuality);
  }
  if (!m_pBitmap) return false;
  UploadBitmap(m_pBitmap);
  if (!m_bKeepBitmap) {
    m_pBitmap->Release();
    m_pBitmap = nullptr;
  }
  return true;
}

// --- CFileTextureEx -------------------------------------------------------

CFileTextureEx::CFileTextureEx(CRender* render, int n) : CFileTexture(render, n) {
  m_pInterpolator = CreateNullInterpolator();
}

// PostInitial comes last, once the constructor delegated to has set the interpolator.
CFileTextureEx::CFileTextureEx(CRender* render) : CFileTextureEx(render, 0) { PostInitial(); }

// Reuses the stored name, which is already the @2x one if Create chose it, along with the old
// limits and filter.
void CFileTextureEx::Reload(bool async) {
  const std::wstring name = m_strName;
  if (_Create(name.c_str(), m_nMaxWidth, m_nMaxHeight, async)) BumpInterpolator();
}

// --- CAnimatedTexture -----------------------------------------------------

CAnimatedTexture::CAnimatedTexture(CRender* render, int n, int frameCount, double duration,
                                   IInterpolator* interpolator, bool flag)
    : CTexture(render, n), m_fDuration(duration), m_bFlag(flag) {
  m_pInterpolator = interpolator;
  if (interpolator) interpolator->AddRef();
  MakeFrames(frameCount);
}

CAnimatedTexture::CAnimatedTexture(CRender* render, int frameCount, double duration, IInterpolator* interpolator,
                                   bool flag)
    : CAnimatedTexture(render, 0, frameCount, duration, interpolator, flag) {
  PostInitial();
}

void CAnimatedTexture::MakeFrames(int frameCount) {
  // The frames start out empty and are filled by index through Create. A count of 0 or less makes
  // none. Release's hook gives back the reference each frame is born with.
  for (int i = 0; i < frameCount; ++i) m_frames.push_back(new CFileTexture(m_pCRender));
}

void CAnimatedTexture::FreeResource() {
  for (CFileTexture* frame : m_frames) frame->FreeResource();
}

long CAnimatedTexture::Release() {
  return ReleaseWithHook([](IHWResource* self) {
    auto* animated = static_cast<CAnimatedTexture*>(self);
    for (CFileTexture* frame : animated->m_frames) frame->Release();
    // Emptied after the release, so later calls find no frames instead of dangling pointers.
    animated->m_frames.clear();
  });
}

_object* CAnimatedTexture::GetSize() {
  if (m_frames.empty()) return CTexture::GetSize();
  return m_frames.front()->GetSize();
}

bool CAnimatedTexture::Create(unsigned int index, const wchar_t* path, int maxWidth, int maxHeight) {
  if (index >= m_frames.size()) return false;
  return m_frames[index]->Create(path, static_cast<unsigned int>(maxWidth), static_cast<unsigned int>(maxHeight),
                                 nullptr, false, true);
}

bool CAnimatedTexture::CreateFromFileStream(unsigned int index, char* data, int length, int maxWidth,
                                            int maxHeight) {
  if (index >= m_frames.size()) return false;
  return m_frames[index]->CreateFromFileStream(data, length, static_cast<unsigned int>(maxWidth),
                                               static_cast<unsigned int>(maxHeight), nullptr, false);
}

// An interpolator wins over the clock and gives the frame number itself, cut to a whole number.
// Otherwise time runs round the duration: with 8 frames in 2 seconds, second 7.5 leaves 1.5, and
// 1.5 / 2 * 8 picks frame 6.
CFileTexture* CAnimatedTexture::GetCurrentTexture(double seconds) {
  const int n = static_cast<int>(m_frames.size());
  if (n == 0) return nullptr;
  double index;
  if (m_pInterpolator) {
    index = std::trunc(static_cast<double>(m_pInterpolator->GetValue()));
  } else if (m_fDuration > 0) {
    index = std::trunc(std::fmod(seconds, m_fDuration) / m_fDuration * n);
  } else {
    index = 0;  // no meaningful clock: the first frame
  }
  // Clamped as a double before the cast, since converting a value outside int's range is
  // undefined. With 8 frames an interpolator at 12 stays on frame 7, and a negative time shows
  // frame 0.
  int frame = index < 0 ? 0 : index > n - 1 ? n - 1 : static_cast<int>(index);
  m_nCurrent = frame;
  return m_frames[static_cast<size_t>(frame)];
}

bool CAnimatedTexture::Apply(int slot) {
  // Without a renderer the time stands at 0, which picks the first frame unless an interpolator
  // decides.
  CFileTexture* frame = GetCurrentTexture(m_pCRender ? m_pCRender->GetRenderTime() : 0.0);
  if (!frame) return false;
  const bool applied = frame->Apply(slot);
  // Drawing reads the size of what was bound.
  unsigned int width, height;
  frame->GetSize(width, height);
  m_nWidth = width;
  m_nHeight = height;
  return applied;
}

// Only an interpolator can be rewound; an animation run by the clock goes on with the renderer's
// time.
void CAnimatedTexture::Reset() {
  if (m_pInterpolator) m_pInterpolator->Reset();
}

void CAnimatedTexture::SetQualityLevel(int level) {
  for (CFileTexture* frame : m_frames) frame->SetQualityLevel(level);
}
