#include "modules/PyFaceScan/py_face_scan.h"

#include <new>

PyFaceScan::PyFaceScan() : m_pPreview(new (std::nothrow) facescan::AVFCameraPreview) {
  if (m_pPreview) m_pPreview->retain();
}

PyFaceScan::~PyFaceScan() {
  if (!m_pPreview) return;
  m_pPreview->StopPreview();
  m_pPreview->Release();
  facescan::AVFCameraPreview* preview = m_pPreview;
  m_pPreview = nullptr;
  // The last reference may stop a session: not under the interpreter lock.
  PyAutoUnlock unlock;
  preview->release();
}

void PyFaceScan::SetCallback(PyObject* callable) {
  if (m_pPreview) m_pPreview->SetCallback(callable);
}

PyObject* PyFaceScan::EnumCaptureDevices() {
  if (!m_pPreview) Py_RETURN_NONE;
  return m_pPreview->EnumCaptureDevices();
}

bool PyFaceScan::StartPreview(int index) { return m_pPreview && m_pPreview->StartPreview(index); }
bool PyFaceScan::StopPreview() { return m_pPreview && m_pPreview->StopPreview(); }
bool PyFaceScan::Play() { return m_pPreview && m_pPreview->Play(); }
bool PyFaceScan::Pause() { return m_pPreview && m_pPreview->Pause(); }

IVideoSource* PyFaceScan::getSource() { return m_pPreview; }
