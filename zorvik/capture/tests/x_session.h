// A private display for the kernel's window tests: Xvfb (1280x720x24) on a
// display it picks itself, with xcompmgr compositing it, started once per
// test program and stopped at its end. The test's first thread runs the
// GLib main loop while a worker drives the scenario.
#ifndef ZORVIK_CAPTURE_TESTS_X_SESSION_H_
#define ZORVIK_CAPTURE_TESTS_X_SESSION_H_

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvik_test {

// Far beyond what any step takes on an idle machine; only a fault reaches it.
constexpr std::chrono::seconds kBound(60);

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs a helper program to its end, keeping what it writes.
inline RunResult RunProgram(const std::vector<std::string>& args) {
  RunResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0) result.out.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out[0]);
  return result;
}

// Polls cond every 20 ms until it holds or kBound passes.
inline bool WaitUntil(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a window of the class is mapped.
inline bool Visible(const std::string& className) {
  return RunProgram({"xdotool", "search", "--onlyvisible", "--classname", className}).status == 0;
}

// Runs xdotool with args; a failure fails the test.
inline void Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  EXPECT_EQ(0, RunProgram(command).status) << args[0];
}

// Runs GLib's default main loop on this thread while body runs on a worker;
// returns when body has.
inline void RunWithMainLoop(const std::function<void()>& body) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread worker([&] {
    body();
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
}

// Xvfb resets, refusing connections for a moment, whenever its last client
// leaves; one connection held for the whole program keeps it from that.
class HeldConnection : public ::testing::Environment {
 public:
  void SetUp() override { m_display = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (m_display) XCloseDisplay(m_display);
  }

 private:
  Display* m_display = nullptr;
};

class XSession : public ::testing::Environment {
 public:
  // Without the compositor the root window shows its own background, as
  // xsetroot sets it.
  explicit XSession(bool compositor = true) : m_withCompositor(compositor) {}

  void SetUp() override {
    // A death test's child makes its own conditions.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    m_xvfb = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (!m_withCompositor) return;
    m_compositor = Spawn({"xcompmgr"});
    // The compositor is ready once it owns the screen's compositing selection.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display);
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(display, selection) != None; }))
        << "xcompmgr did not start";
    XCloseDisplay(display);
  }

  void TearDown() override {
    Stop(m_compositor);
    Stop(m_xvfb);
  }

 private:
  // Helpers get no descriptor of ours beyond displayFd (as 3), so none
  // keeps a pipe of the test framework open, and end with this program
  // even when it dies before its tear-down. Called before any test thread.
  static pid_t Spawn(const std::vector<std::string>& args, int displayFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (displayFd >= 0) dup2(displayFd, 3);
    close_range(displayFd >= 0 ? 4 : 3, ~0u, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  static void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  bool m_withCompositor;
  pid_t m_xvfb = -1;
  pid_t m_compositor = -1;
};

}  // namespace zorvik_test

#endif  // ZORVIK_CAPTURE_TESTS_X_SESSION_H_
