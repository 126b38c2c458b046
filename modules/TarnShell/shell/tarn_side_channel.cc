// The WebSocket side channel: small messages to and from the server beside
// the RTMP publishers; received ones reach Python as notification 800.
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "modules/TarnShell/shell/tarn_shell.h"
#include "modules/TarnShell/shell/url_mask.h"
#include "modules/common/debug_print.h"

namespace {

typedef IWebSocketWrapper* (*CreateWebSocketWrapperFn)();

// A close or release asked for inside one of the shell's notifications: the
// facade refuses to close (2) until that notification has returned, so a
// wait there never ends. |work| runs on a thread of its own instead, which
// holds a reference on |shell| while it runs; false when none could start.
bool RunAfterNotice(TarnShell* shell, const char* entry, std::function<void()> work) {
  struct Job {
    TarnShell* shell;
    std::function<void()> work;
  };
  shell->Log("[%s] asked inside a notification: a thread of its own runs it once the notification has returned\n",
             entry);
  // The reference is taken here, not in the new thread, so the shell outlives the gap before that
  // thread runs; the thread drops it after the work, or the failure path below does.
  shell->retain();
  auto* job = new Job{shell, std::move(work)};
  auto run = [](void* arg) -> void* {
    std::unique_ptr<Job> own(static_cast<Job*>(arg));
    own->work();
    own->shell->release();
    return nullptr;
  };
  pthread_t thread;
  if (pthread_create(&thread, nullptr, run, job) != 0) {
    shell->Log("[%s] !!! Error, cannot create the thread: the channel stays as it is\n", entry);
    delete job;
    shell->release();
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace

// Gives the shell a facade to connect with; refused while a close or release is under way. The new
// facade is created before the old one is released, so a failed creation leaves the existing
// channel in place.
bool TarnShell::InitWSWrapper() {
  Log("[%s] >> \n", "InitWSWrapper");
  PyAutoUnlock unlock;
  if (m_bStopWS) return false;
  if (!InitZorvik()) {
    Log("[TarnShell::InitWSWrapper] error - cannot load Zorvik.dll!\n");
    return false;
  }
  auto create = reinterpret_cast<CreateWebSocketWrapperFn>(Entry("CreateWebSocketWrapper"));
  if (!create) {
    Log("[TarnShell::InitWSWrapper] error - CreateWebSocketWrapper is NULL\n");
    return false;
  }
  if (m_pWebsocket && InNotice()) {
    // The facade there can be released only once this notification returns.
    Log("[%s] error - a facade exists and cannot be replaced inside a notification\n", "InitWSWrapper");
    return false;
  }
  IWebSocketWrapper* facade = create();
  if (!facade) {
    Log("[InitWSWrapper] error - Create IWebSocketWrapper fail\n");
    return false;
  }
  if (m_pWebsocket) {
    // One facade at a time: the one already there is closed and released.
    Log("[%s] replacing the existing facade\n", "InitWSWrapper");
    ReleaseWSWrapper();
  }
  m_pWebsocket = facade;
  m_pWebsocket->SetCallback(&TarnShell::WebSocketWrapperCallback, this);
  Log("[%s] << \n", "InitWSWrapper");
  return true;
}

// Runs on the thread that delivers the facade's notification. The NoticeScope makes InNotice true
// for whatever the application's callable asks for from here, which sends a close or release to a
// thread of its own.
void TarnShell::WebSocketWrapperCallback(void* context, EWebSocketWrapper_NotifyID id, unsigned value1, unsigned,
                                         void* data) {
  if (!context) return;
  auto* self = static_cast<TarnShell*>(context);
  NoticeScope notice(self);
  switch (id) {
    case WSW_NOTIFY_CONNECTED:
      self->Log("[TarnShell::WebSocketWrapperCallback] connected\n");
      // ConnectWS polls this state: 1 ends its wait with success, -1 with failure.
      self->m_nWebSocketState = value1 == 1 ? 1 : -1;
      break;
    case WSW_NOTIFY_CLOSED:
      self->Log("[TarnShell::WebSocketWrapperCallback] warning - server is closed (not expected)\n");
      self->m_nWebSocketState = 2;
      break;
    case WSW_NOTIFY_DATA: {
      if (!data || value1 < 1) return;
      // One byte is kept for the zero written behind the message: 2047 bytes still fit in the 2048
      // of m_wsData, 2048 are dropped.
      if (value1 >= sizeof(self->m_wsData)) {
        self->Log("[TarnShell::WebSocketWrapperCallback] warning - message of %u bytes dropped\n", value1);
        return;
      }
      memcpy(self->m_wsData, data, value1);
      self->m_wsData[value1] = 0;
      PyAutoLock lock;
      PyObject* message =
          PyBytes_FromStringAndSize(reinterpret_cast<const char*>(self->m_wsData), static_cast<Py_ssize_t>(value1));
      if (!message) {
        PyErr_Clear();
        self->Log("[TarnShell::WebSocketWrapperCallback] error - string1 is NULL\n");
        return;
      }
      self->CallBack("iiOi", 800, static_cast<int>(value1), message, 0);
      Py_DECREF(message);
      break;
    }
    default:
      self->Log("[TarnShell::WebSocketWrapperCallback] warning - uID:%d is unknown\n", static_cast<int>(id));
      break;
  }
}

// Starts the connection, then polls once a second the state that the notification sets. With no
// answer it sleeps ten times (nRetry 0 to 9), leaves at 10 and logs 11. The interpreter is let go
// meanwhile, and a close on another thread can break the wait through m_bStopWS.
bool TarnShell::ConnectWS(char* url) {
  Log("[%s] >> m_nWebSocketState:%d, m_bStopWS:%d\n", "ConnectWS", m_nWebSocketState.load(), m_bStopWS ? 1 : 0);
  PyAutoUnlock unlock;
  if (!url || !m_pWebsocket) {
    Log("[TarnShell::ConnectWS] Error - m_pWebsocket or connectURL is NULL\n");
    return false;
  }
  // Cleared before ConnectTo: a result left from an earlier connection would end the wait at once,
  // and clearing afterwards could wipe out a notification that came during the call.
  m_nWebSocketState = 0;
  int result = m_pWebsocket->ConnectTo(url);
  if (result != 0) {
    Log("[TarnShell::ConnectWS] Error - ConnectTo failed, result:%d\n", result);
    return false;
  }
  int nRetry = 0;
  for (;; ++nRetry) {
    Log("[TarnShell::ConnectWS] Connecting to server... nRetry:%d\n", nRetry);
    int state = m_nWebSocketState;
    if (state == 1 || state == -1 || m_bStopWS) break;
    if (nRetry > 9) {
      ++nRetry;
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  Log("[TarnShell::ConnectWS] Server connected result: %d, m_bStopWS:%d, nRetry:%d\n", m_nWebSocketState.load(),
      m_bStopWS ? 1 : 0, nRetry);
  if (m_nWebSocketState != 1 || m_bStopWS) {
    Log("[TarnShell::ConnectWS] error - server state is wrong \n");
    return false;
  }
  Log("[%s] <<\n", "ConnectWS");
  return true;
}

// Sends one bytes-like payload; a str is refused. The buffer is taken and given back with the
// interpreter held, and the send between runs without it, while the view keeps the bytes in place.
bool TarnShell::SendDataWS(PyObject* payload) {
  Log("[%s] >>\n", "SendDataWS");
  if (m_bStopWS) {
    Log("[TarnShell::SendDataWS] << warning - m_bStopWS is true\n");
    return false;
  }
  Py_buffer view;
  if (!payload || PyUnicode_Check(payload) || PyObject_GetBuffer(payload, &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    return false;
  }
  bool ok = false;
  {
    PyAutoUnlock unlock;
    if (!m_pWebsocket) {
      Log("[TarnShell::SendDataWS] error - m_pWebsocket is NULL, m_nWebSocketState:%d, m_bStopWS:%d\n",
          m_nWebSocketState.load(), m_bStopWS ? 1 : 0);
    } else if (m_nWebSocketState != 1) {
      Log("[TarnShell::SendDataWS] erro - wrong state m_nWebSocketState:%d, m_bStopWS:%d\n", m_nWebSocketState.load(),
          m_bStopWS ? 1 : 0);
    } else if (view.len > 0xFFFFFFFFLL) {
      Log("[TarnShell::SendDataWS] error - message too long\n");
    } else if (m_pWebsocket->SendMsg(static_cast<unsigned char*>(view.buf), static_cast<unsigned>(view.len))) {
      Log("[%s] <<\n", "SendDataWS");
      ok = true;
    } else {
      Log("[TarnShell::SendDataWS] error - SendMsg failed\n");
    }
  }
  PyBuffer_Release(&view);
  return ok;
}

// Closes the connection but keeps the facade: 1 is closed, 0 no facade, -1 failed. Inside a
// notification, 1 says only that a thread was started for it. It does not take m_csWS itself,
// because CloseConnectWS_UI and ReleaseWSWrapper call it with that non-recursive mutex held.
int TarnShell::CloseConnectWS() {
  Log("[%s] >>\n", "CloseConnectWS");
  if (InNotice() && m_pWebsocket) {
    IWebSocketWrapper* facade = m_pWebsocket;
    // The close is under way from now on: sends are refused until it ends.
    m_bStopWS = true;
    // Closes the facade asked for, unless it was released meanwhile.
    const bool started = RunAfterNotice(this, "CloseConnectWS", [this, facade] {
      std::lock_guard<std::mutex> lock(m_csWS);
      // This thread delivers no notification, so the call below takes the waiting road, which
      // clears m_bStopWS at its end. When the facade has changed, the flag is cleared here
      // instead, or sends would stay refused.
      if (m_pWebsocket == facade) {
        CloseConnectWS();
      } else {
        m_bStopWS = false;
      }
    });
    if (!started) m_bStopWS = false;
    const int result = started ? 1 : -1;
    Log("[%s] << nRet = %d\n", "CloseConnectWS", result);
    return result;
  }
  // The loop below may wait for a notification that itself needs the interpreter lock to reach
  // Python; holding the lock here would leave both waiting for each other.
  PyAutoUnlock unlock;
  m_bStopWS = true;
  int result = 0;
  if (m_pWebsocket) {
    int r = 0;
    do {
      Log("[[TarnShell::CloseConnectWS] going to CloseConnect\n");
      r = m_pWebsocket->CloseConnect();
      if (r == kWSWrapperInNotification) std::this_thread::sleep_for(std::chrono::seconds(1));
    } while (r == kWSWrapperInNotification);
    if (r == 0) {
      result = 1;
    } else {
      Log("[TarnShell::CloseConnectWS] error - close failed\n");
      result = -1;
    }
  } else {
    Log("[TarnShell::CloseConnectWS] error - m_pWebsocket is NULL\n");
  }
  m_bStopWS = false;
  Log("[%s] << nRet = %d\n", "CloseConnectWS", result);
  return result;
}

int TarnShell::CloseConnectWS_UI() {
  Log("[%s] >>\n", "CloseConnectWS_UI");
  PyAutoUnlock unlock;
  int result = 0;
  // A close on another thread may hold m_csWS while it waits for this very notification to return,
  // so the mutex must not be taken here.
  if (InNotice()) {
    // Under m_csWS on the thread that runs it.
    result = CloseConnectWS();
  } else {
    std::lock_guard<std::mutex> lock(m_csWS);
    result = CloseConnectWS();
  }
  Log("[%s] << nRet = %d\n", "CloseConnectWS_UI", result);
  return result;
}

// Returns true in each case; inside a notification the facade may still exist at that point. The
// facade seen there is passed along, so that one put in its place before the thread runs is left
// alone.
bool TarnShell::ReleaseWSWrapper() {
  Log("[%s] >>\n", "ReleaseWSWrapper");
  // |asked| null: whatever facade there is.
  auto release = [this](IWebSocketWrapper* asked) {
    std::lock_guard<std::mutex> lock(m_csWS);
    if (m_pWebsocket && (!asked || m_pWebsocket == asked)) {
      CloseConnectWS();
      // Sends stay refused until the facade is gone.
      m_bStopWS = true;
      m_pWebsocket->ReleaseWSWrapper();
      m_pWebsocket = nullptr;
    }
    // Also cleared when no facade matched, since the road from a notification set it before the
    // thread started.
    m_bStopWS = false;
  };
  if (InNotice()) {
    if (IWebSocketWrapper* facade = m_pWebsocket) {
      // Under way from now on: sends are refused until the facade is gone.
      m_bStopWS = true;
      if (!RunAfterNotice(this, "ReleaseWSWrapper", [release, facade] { release(facade); })) m_bStopWS = false;
    }
    return true;
  }
  PyAutoUnlock unlock;
  release(nullptr);
  return true;
}
