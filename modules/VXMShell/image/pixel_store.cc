/*
 * Runs the changed mark for both buffers: LockChanged clears it under a lock it leaves held, and
 * SetHint sets it again so that the same pixels are offered once more.
 */
#include "modules/VXMShell/image/pixel_store.h"

#include <strings.h>

unsigned long PixelStore::AddRef() { return static_cast<unsigned long>(++m_refs); }
unsigned PixelStore::GetWidth() { return static_cast<unsigned>(m_width); }
unsigned PixelStore::GetHeight() { return static_cast<unsigned>(m_height); }

bool PixelStore::SetHint(const char* hint, int /*value*/) {
  if (!hint || strcasecmp(hint, "TextureEmpty") != 0) return false;
  m_changed = true;
  return true;
}

bool PixelStore::LockChanged(void*& data, unsigned& width, unsigned& height) {
  m_lock.lock();
  // An empty store still succeeds, with null data.
  data = m_pixels.empty() ? nullptr : m_pixels.data();
  width = static_cast<unsigned>(m_width);
  height = static_cast<unsigned>(m_height);
  m_changed = false;
  return true;
}
