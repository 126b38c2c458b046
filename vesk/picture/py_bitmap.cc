#include "vesk/picture/py_bitmap.h"

#include "modules/gfxsupport/mac_util.h"

PyBitmap::~PyBitmap() { Close(); }

void PyBitmap::Close() {
  if (m_image) m_image->Release();
  m_image = nullptr;
}

bool PyBitmap::Load(WCHAR* path) {
  Close();
  if (!path) return false;
  MacUtil::Utf8 utf8(path);
  if (!utf8) return false;
  MacUtil::LoadImage(utf8, m_image);
  return m_image != nullptr;
}

PyObject* PyBitmap::GetSize() {
  if (!m_image) Py_RETURN_NONE;
  return Py_BuildValue("(l,l)", static_cast<long>(m_image->Width()), static_cast<long>(m_image->Height()));
}
