// The shell's thread toolkit: ticket pools, events, workers and the command
// threads, with the CB thread turning a queued publisher notification into
// a call of a Python callable in an embedded interpreter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/TarnShell/shell/tarn_shell.h"
#include "modules/TarnShell/threads/tarn_threads.h"

namespace tarnshell {
namespace {

// Polls |done| for up to a minute: generous for a loaded machine.
template <typename F>
bool WaitFor(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TicketPool, HandsOutItsTicketsThenNothingAndTakesThemBack) {
  PTicketManager pool(3, 0);
  PTicket* a = pool.GetFreeTicket();
  PTicket* b = pool.GetFreeTicket();
  PTicket* c = pool.GetFreeTicket();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetBuffer(), nullptr);
  EXPECT_EQ(pool.GetFreeTicket(), nullptr);
  b->Free();
  EXPECT_EQ(pool.GetFreeTicketCount(), 1u);
  EXPECT_EQ(pool.GetFreeTicket(), b);
}

TEST(TicketPool, RefusesATicketOfAnotherPool) {
  PTicketManager mine(1, 16), other(1, 16);
  PTicket* foreign = other.GetFreeTicket();
  mine.ReturnTicket(foreign);
  EXPECT_EQ(mine.GetFreeTicketCount(), 1u);
  EXPECT_EQ(other.GetFreeTicketCount(), 0u);
  foreign->SetDataSize(40);  // beyond its 16 bytes: logged, stored unchanged
  EXPECT_EQ(foreign->GetDataSize(), 40u);
  EXPECT_EQ(foreign->GetMaxBufferSize(), 16u);
  foreign->Free();
  EXPECT_EQ(other.GetFreeTicketCount(), 1u);
}

TEST(Events, ManualResetStaysSetAutoResetIsConsumed) {
  _TarnThreadEvent manual, automatic;
  InitEvent(&manual, true, false);
  InitEvent(&automatic, false, true);
  SetEvent(&manual);
  for (int i = 0; i < 3; ++i) WaitForSingleObject(&manual);
  ResetEvent(&manual);
  EXPECT_FALSE(manual.signalled);
  WaitForSingleObject(&automatic);
  EXPECT_FALSE(automatic.signalled);
  DestroyEvent(&manual);
  DestroyEvent(&automatic);
}

struct Stage {
  std::atomic<int> calls{0};
  std::atomic<int> withTicket{0};
  int result = -1;
  static int Proc(void* context, PTicket* in, PTicket*) {
    auto* s = static_cast<Stage*>(context);
    s->calls++;
    if (in) s->withTicket++;
    return s->result;
  }
};

TEST(Worker, RunsOncePerTicketAndReturnsTheTicketToItsPool) {
  Stage stage;
  PTicketManager pool(2, 8);
  PThreader worker("stage", &Stage::Proc, &stage, true, 0, 0, false);
  // The start pass, before any ticket, on the worker's own time.
  ASSERT_TRUE(WaitFor([&] { return stage.calls == 1; }));
  worker.ProcessTicket(pool.GetFreeTicket());
  worker.ProcessTicket(pool.GetFreeTicket());
  ASSERT_TRUE(WaitFor([&] { return stage.withTicket == 2 && pool.GetFreeTicketCount() == 2; }));
  EXPECT_EQ(stage.calls, 3);
}

TEST(Worker, MinusTwoEndsTheThread) {
  Stage stage;
  stage.result = -2;
  PThreader worker("ending", &Stage::Proc, &stage, false, 0, 0, false);
  ASSERT_TRUE(WaitFor([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(stage.calls, 2);
}

TEST(CommandThread, UiThreadDropsQueuedRecordsUnrun) {
  CAsyncThread ui(nullptr, 0);
  EXPECT_STREQ(ui.Name(), "UI");
  // The copies go with the dropped record (the leak checker sees to it).
  void* main = clone_buf("rtmp://h/app/k", false);
  void* low = clone_buf(L"wide", true);
  ui.IssueCmd(401, reinterpret_cast<uint64_t>(main), reinterpret_cast<uint64_t>(low));
  ui.IssueCmd(999);
  ASSERT_TRUE(WaitFor([&] { return !ui.HasCmd(); }));
  EXPECT_TRUE(WaitFor([&] { return ui.GetThreadId() != 0; }));
  EXPECT_FALSE(ui.Ispthread_equal());
}

class PythonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Py_InitializeEx(0);
    // The test thread waits without the lock; the CB thread takes it.
    saved_ = PyEval_SaveThread();
  }
  static void TearDownTestSuite() {
    PyEval_RestoreThread(saved_);
    Py_FinalizeEx();
  }
  static PyThreadState* saved_;
};
PyThreadState* PythonTest::saved_ = nullptr;

TEST_F(PythonTest, QueuedPublisherNotificationsReachTheCallableInOrder) {
  PyObject* calls;
  PyObject* append;
  TarnShell* shell;
  {
    PyAutoLock lock;
    calls = PyList_New(0);
    append = PyObject_GetAttrString(calls, "append");
    PyObject* globals = PyDict_New();
    PyObject* collect = PyRun_String("lambda append: lambda *a: append(a)", Py_eval_input, globals, nullptr);
    Py_DECREF(globals);
    ASSERT_NE(collect, nullptr);
    PyObject* callable = PyObject_CallOneArg(collect, append);
    shell = new TarnShell;
    shell->SetCallback(callable);
    Py_DECREF(callable);
    Py_DECREF(collect);
  }
  uint64_t self = reinterpret_cast<uint64_t>(shell);
  shell->CBThread()->IssueCmd(102, self, 0, 0, 0);
  shell->CBThread()->IssueCmd(301, 1, 2, 3);  // no handler: dropped whole
  shell->CBThread()->IssueCmd(101, self, 1, 65, 0, 0);
  shell->CBThread()->IssueCmd(102, 0, 0, 0, 0);  // null context: nothing
  shell->CBThread()->IssueCmd(102, self, 1, 9, 7);
  ASSERT_TRUE(WaitFor([&] {
    PyAutoLock lock;
    return PyList_Size(calls) >= 3;
  }));
  ASSERT_TRUE(WaitFor([&] { return !shell->CBThread()->HasCmd(); }));
  {
    PyAutoLock lock;
    PyObject* expected = Py_BuildValue("[(iiii)(iiii)(iiii)]", 600, 0, 0, 0, 501, 65, 0, 0, 601, 9, 7, 0);
    EXPECT_EQ(PyObject_RichCompareBool(calls, expected, Py_EQ), 1);
    Py_DECREF(expected);
    shell->Release();
    Py_DECREF(append);
    Py_DECREF(calls);
  }
}

}  // namespace
}  // namespace tarnshell
