#include "modules/PyRecode/py_recode.h"

extern "C" {
#include <libavutil/log.h>
}

PyRecode::PyRecode() : m_transcoder(new pyrecode::AVFTranscoder()) {}

// The transcoder's destructor stops a running transcoding and waits for it.
PyRecode::~PyRecode() {
  if (m_transcoder) m_transcoder->Release();
}

bool PyRecode::OpenFile(const wchar_t* path) { return m_transcoder->OpenFile(path); }

bool PyRecode::EncodeFile(const wchar_t* path) { return m_transcoder->EncodeFile(path); }

void PyRecode::SetCallback(PyObject* callable) { m_transcoder->SetCallback(callable); }

void PyRecode::SetMaxSize(int width) { m_transcoder->SetMaxSize(width); }

void PyRecode::Stop() { m_transcoder->Stop(); }

PyObject* PyRecode::GetMediaInfo() {
  if (!m_transcoder) Py_RETURN_NONE;
  const pyrecode::MediaInfo& info = m_transcoder->GetMediaInfo();
  return Py_BuildValue("{s:s, s:i, s:i, s:i, s:i, s:i, s:K}", "videoformat", info.videoFormat,
                       "width", info.width, "height", info.height, "frate", info.frameRate,
                       "bitrate", info.videoBitRate, "audioSampleRate", info.audioSampleRate,
                       "duration", static_cast<unsigned long long>(info.duration));
}

bool InitPyRecode(PyObject*) {
  av_log_set_level(AV_LOG_ERROR);
  return true;
}
