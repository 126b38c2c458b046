#include "modules/PyRecode/avf_transcoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "modules/PyRecode/platform/media_source.h"
#include "modules/PyRecode/platform/transcode_session.h"
#include "modules/PyRecode/recode_rules.h"
#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"

namespace pyrecode {

namespace {

void ClearInfo(MediaInfo* info) {
  std::memset(info, 0, sizeof(*info));
  snprintf(info->videoFormat, sizeof(info->videoFormat), "%s", "Unknown");
}

void LogError(const std::string& error) {
  if (!error.empty()) dprintf("[AVFTranscoder] NSError >>> %s\n", error.c_str());
}

}  // namespace

AVFTranscoder::AVFTranscoder() { ClearInfo(&m_info); }

AVFTranscoder::~AVFTranscoder() {
  Stop();
  // The running transcoding may need the interpreter lock for its events.
  PyAutoUnlock unlock;
  std::lock_guard<std::mutex> wait(m_running);
}

void AVFTranscoder::SetMaxSize(int width) { m_maxWidth = width; }

void AVFTranscoder::Stop() {
  dprintf("[AVFTranscoder][stop] user cancel.\n");
  m_cancel = true;
}

bool AVFTranscoder::OpenFile(const wchar_t* path) {
  ClearInfo(&m_info);
  std::string source = convertWideCharStringToCppStdString(path);
  struct stat st;
  m_fileSize = ::stat(source.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  m_sourcePath = source;
  m_hasAsset = true;

  MediaSource media;
  std::string error;
  if (!media.Open(source, &error)) {
    dprintf("[AVFTranscoder] fail to load file:status error\n");
    return false;
  }
  if (media.HasProtectedContent()) {
    dprintf("[AVFTranscoder] fail to load file:protected content\n");
    return false;
  }
  if (media.VideoIndex() < 0) {
    dprintf("[AVFTranscoder] fail to load file:no video track\n");
    return false;
  }
  media.FillMediaInfo(&m_info);
  dprintf("[AVFTranscoder] OpenFile at %s", source.c_str());
  LogSourceInfo();
  return true;
}

void AVFTranscoder::LogSourceInfo() const {
  dprintf(L"[MFTranscoder] >>>>>> MFTranscoder DumpSourceInfo <<<<<<");
  dprintf("[MFTranscoder] Source file size => %lld bytes, (%.2f) Mb",
          static_cast<long long>(m_fileSize), static_cast<double>(m_fileSize) / (1 << 20));
  dprintf("[MFTranscoder] Vfm %s, %dx%d, fps=>%d, bps=>%d, dur=>%f", m_info.videoFormat,
          m_info.width, m_info.height, m_info.frameRate, m_info.videoBitRate,
          static_cast<double>(m_info.duration) / 1e7);
  if (m_info.audioChannels > 0)
    dprintf("[MFTranscoder] Afm %s, sample rate %d, chn count %u, bps=>%d", m_info.audioFormat,
            m_info.audioSampleRate, m_info.audioChannels, m_info.audioBitRate);
}

bool AVFTranscoder::EncodeFile(const wchar_t* path) {
  dprintf("[AVFTranscoder][EncodeFile] enter..\n");
  Job job{m_sourcePath, convertWideCharStringToCppStdString(path), m_fileSize, m_info,
          m_maxWidth};
  bool hasAsset = m_hasAsset;
  bool success = false;
  {
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> running(m_running);
    m_lastProgress = 0;
    if (hasAsset) {
      bool outcome = false;
      std::thread mainQueue([&] { outcome = RunMainTask(job); });
      dprintf("[AVFTranscoder] waitting for completion\n");
      mainQueue.join();
      // The transcoding that honoured a Stop clears it.
      bool cancelled = m_cancel.exchange(false);
      success = outcome && !cancelled;
    }
  }
  return success;
}

bool AVFTranscoder::RunMainTask(const Job& job) {
  bool success = false;
  dprintf("[AVFTranscoder] start encode file..\n");
  if (m_cancel) {
    dprintf("[AVFTranscoder][m_mainSerializationQueue]dispatch user canceled...\n");
  } else {
    dprintf("[AVFTranscoder] prepare..\n");
    dprintf("[AVFTranscoder] load key value complete.\n");
    TranscodeSession session;
    std::string error;
    bool ok = true;
    if (::unlink(job.output.c_str()) != 0 && errno != ENOENT) {
      error = strerror(errno);
      ok = false;
    }
    if (ok) {
      dprintf("[AVFTranscoder] setupAssetReaderAndAssetWriter\n");
      TranscodeSettings settings;
      settings.source = job.source;
      settings.output = job.output;
      if (job.info.duration == 0) {
        error = "the source has no duration";
        ok = false;
      } else if (!OutputSize(job.info.width, job.info.height, job.maxWidth, &settings.width,
                             &settings.height)) {
        error = "unusable output size " + std::to_string(settings.width) + "x" +
                std::to_string(settings.height);
        ok = false;
      } else {
        if (MakeEven(&settings.width, &settings.height))
          dprintf("[AVFTranscoder] odd output size made even for the encoder\n");
        settings.videoBitRate = AverageBitRate(job.fileSize, job.info.duration);
        dprintf("[AVFTranscoder] Set video output dimensions %dx%d\n", settings.width,
                settings.height);
        dprintf("[AVFTranscoder] Set video output bitrate %d\n", settings.videoBitRate);
        ok = session.Setup(settings, &error);
      }
      dprintf("[AVFTranscoder] setupAssetReaderAndAssetWriter success >>> %d\n", ok ? 1 : 0);
    }
    if (ok) {
      dprintf("[AVFTranscoder] startAssetReaderAndWriter\n");
      ok = session.Start(&error);
    }
    if (!ok) {
      LogError(error);
    } else {
      TranscodeEvents events;
      events.videoTime = [&](double seconds) { ReportProgress(seconds, job.info.duration); };
      events.trackFinished = [](bool video) {
        dprintf(video ? "[AVFTranscoder] video finished.\n" : "[AVFTranscoder] audio finished.\n");
        dprintf(video ? "[AVFTranscoder] leave dispatch group for video rw queue block\n"
                      : "[AVFTranscoder] leave dispatch group for audio rw queue block\n");
      };
      TranscodeSession::PumpEnd end = session.Pump(m_cancel, events);
      dprintf("[AVFTranscoder][m_mainSerializationQueue] main serialization queue block notified.\n");
      if (end == TranscodeSession::PumpEnd::kCancelled || m_cancel) {
        dprintf("[AVFTranscoder][m_mainSerializationQueue]notified by user canceled\n");
        session.Cancel();
        CallBack("(si)", "OnUserCancel", 0);
      } else if (end == TranscodeSession::PumpEnd::kReaderFailed) {
        LogError("reading the source failed");
      } else if (session.Finish(&error)) {
        dprintf("[AVFTranscoder][m_mainSerializationQueue] notified by operation succeed.\n");
        success = true;
      } else {
        LogError(error);
      }
    }
  }
  dprintf("[AVFTranscoder][completion] operation complete. isSuccess >>> %d\n", success ? 1 : 0);
  return success;
}

void AVFTranscoder::ReportProgress(double seconds, uint64_t duration) {
  int32_t percent = ProgressPercent(seconds, duration);
  if (!ProgressDue(percent, m_lastProgress)) return;
  m_lastProgress = percent;
  CallBack("(si)", "OnProgress", percent);
}

}  // namespace pyrecode
