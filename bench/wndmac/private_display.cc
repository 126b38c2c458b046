/*
 * Forks an X server that reports its display number through a pipe and stores it in DISPLAY, where
 * later connections look; if no number arrives, DISPLAY stays unset.
 */
#include "bench/wndmac/private_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace wndmac_bench {

void EnsureDisplay() {
  if (getenv("DISPLAY")) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1440x900x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char number[16] = {0};
  ssize_t n = read(fds[0], number, sizeof(number) - 1);
  close(fds[0]);
  if (n <= 0) return;
  // Reading "99\n" gives n = 3; without the newline the name is ":99".
  std::string display = ":" + std::string(number, number + n - (number[n - 1] == '\n' ? 1 : 0));
  setenv("DISPLAY", display.c_str(), 1);
  static pid_t server = pid;
  atexit([] {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  });
}

}  // namespace wndmac_bench
