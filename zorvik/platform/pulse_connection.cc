#include "zorvik/platform/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace zorvik {
namespace {

struct Deadline {
  PulseConnection* connection;
  bool passed = false;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* deadline = static_cast<Deadline*>(userdata);
  deadline->passed = true;
  deadline->connection->Signal();
}

void OnContextState(pa_context*, void* userdata) { static_cast<PulseConnection*>(userdata)->Signal(); }

void OnOperationState(pa_operation*, void* userdata) { static_cast<PulseConnection*>(userdata)->Signal(); }

}  // namespace

PulseConnection::Lock::Lock(PulseConnection& connection) : m_loop(connection.m_loop) {
  pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(m_loop); }

std::unique_ptr<PulseConnection> PulseConnection::Connect(const char* clientName, unsigned timeoutMs,
                                                          std::string* error) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->m_loop = pa_threaded_mainloop_new();
  if (!connection->m_loop) {
    *error = "no main loop";
    return nullptr;
  }
  connection->m_context = pa_context_new(pa_threaded_mainloop_get_api(connection->m_loop), clientName);
  if (!connection->m_context) {
    *error = "no context";
    return nullptr;
  }
  pa_context_set_state_callback(connection->m_context, &OnContextState, connection.get());
  if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = connection->LastError();
    return nullptr;
  }
  if (pa_threaded_mainloop_start(connection->m_loop) < 0) {
    *error = "main loop did not start";
    return nullptr;
  }
  Lock lock(*connection);
  pa_context* context = connection->m_context;
  const bool settled = connection->WaitUntil(
      [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      timeoutMs);
  if (!settled) {
    *error = "no answer from the sound server";
    return nullptr;
  }
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    *error = connection->LastError();
    return nullptr;
  }
  return connection;
}

PulseConnection::~PulseConnection() {
  if (m_loop) pa_threaded_mainloop_stop(m_loop);
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
  if (m_loop) pa_threaded_mainloop_free(m_loop);
}

bool PulseConnection::WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  if (done()) return true;
  Deadline deadline{this};
  pa_time_event* timer = pa_context_rttime_new(
      m_context, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC, &OnDeadline, &deadline);
  if (!timer) return false;
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(m_loop);
  pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
  return done();
}

bool PulseConnection::WaitFor(pa_operation* operation, unsigned timeoutMs) {
  if (!operation) return false;
  pa_operation_set_state_callback(operation, &OnOperationState, this);
  const bool finished =
      WaitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  if (!finished) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return finished;
}

void PulseConnection::Signal() { pa_threaded_mainloop_signal(m_loop, 0); }

std::string PulseConnection::LastError() const {
  return m_context ? pa_strerror(pa_context_errno(m_context)) : "no context";
}

}  // namespace zorvik
