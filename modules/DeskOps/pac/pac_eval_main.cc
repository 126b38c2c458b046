// Evaluates a proxy auto-configuration script apart from the process that
// asked: the script is downloaded code, so it runs here under a memory cap
// and a processor-time limit, reached only by name lookups.
//
//   vx_pac_eval URL HOST MEMORY_BYTES CPU_SECONDS < script
//     Exit 0 writes FindProxyForURL's answer to standard output; exit 1
//     writes why there is none.
//   vx_pac_eval --serve MEMORY_BYTES CPU_SECONDS IDLE_SECONDS COMPILE_CPU_SECONDS 3< script
//     Compiles the script once and says "0 0\n", then answers "URL\tHOST\n"
//     requests on standard input (a socket) with "STATUS LENGTH\n" and the
//     text on standard output (status 0: the answer, 1: why there is none)
//     until its input ends or stays idle for IDLE_SECONDS. An answer longer
//     than the request bound is cut to its first entry. It ends at once,
//     even within a script, when its parent ends or the socket's other end
//     closes.
// Every evaluation runs the whole script in a fresh global environment, so
// nothing one lookup leaves behind reaches the next.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <duktape.h>

#include "modules/DeskOps/pac/glob_match.h"
#include "modules/DeskOps/pac_runner.h"

extern const char kPacFunctions[];

namespace {

// Every block carries its size in front, so the heap can keep count.
struct MemoryCap {
  size_t limit;
  size_t used = 0;
};

constexpr size_t kHeader = alignof(std::max_align_t);

void* CappedAlloc(void* udata, duk_size_t size) {
  auto* cap = static_cast<MemoryCap*>(udata);
  if (size > cap->limit - cap->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  cap->used += size;
  return block + kHeader;
}

void CappedFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* cap = static_cast<MemoryCap*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  cap->used -= size;
  std::free(block);
}

void* CappedRealloc(void* udata, void* ptr, duk_size_t size) {
  auto* cap = static_cast<MemoryCap*>(udata);
  if (!ptr) return CappedAlloc(udata, size);
  if (size == 0) {
    CappedFree(udata, ptr);
    return nullptr;
  }
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old_size;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && size - old_size > cap->limit - cap->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  cap->used = cap->used - old_size + size;
  return grown + kHeader;
}

void Fatal(void*, const char* message) {
  std::printf("fatal: %s", message ? message : "");
  std::fflush(stdout);
  _exit(1);
}

duk_ret_t DnsResolve(duk_context* ctx) {
  const char* host = duk_safe_to_string(ctx, 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    duk_push_null(ctx);
    return 1;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  duk_push_string(ctx, text);
  return 1;
}

// The first IPv4 address of an interface that is up and not the loopback.
duk_ret_t MyIpAddress(duk_context* ctx) {
  std::string address = "127.0.0.1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* it = list; it; it = it->ifa_next) {
      if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
      if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
      address = text;
      break;
    }
    freeifaddrs(list);
  }
  duk_push_string(ctx, address.c_str());
  return 1;
}

// shExpMatch(text, pattern): a shell pattern over the whole text.
duk_ret_t ShExpMatch(duk_context* ctx) {
  duk_size_t pattern_size = 0, text_size = 0;
  const char* pattern = duk_to_lstring(ctx, 1, &pattern_size);
  const char* text = duk_to_lstring(ctx, 0, &text_size);
  duk_push_boolean(ctx, deskops::GlobMatch(text, text_size, pattern, pattern_size));
  return 1;
}

// The compiled forms of the standard functions and of the script.
struct Compiled {
  std::string functions;
  std::string script;
};

struct Request {
  const Compiled* compiled;
  const char* url;
  const char* host;
};

// [source name] -> bytecode of the program, as a string.
duk_ret_t CompileToBytecode(duk_context* ctx, void* udata) {
  auto* out = static_cast<std::string*>(udata);
  duk_compile(ctx, DUK_COMPILE_EVAL);
  duk_dump_function(ctx);
  duk_size_t size = 0;
  const char* data = static_cast<const char*>(duk_get_buffer_data(ctx, -1, &size));
  out->assign(data, size);
  return 0;
}

void RunBytecode(duk_context* ctx, const std::string& code) {
  void* buffer = duk_push_fixed_buffer(ctx, code.size());
  std::memcpy(buffer, code.data(), code.size());
  duk_load_function(ctx);
  duk_call(ctx, 0);
  duk_pop(ctx);
}

// In a thread with its own global environment: the standard functions, the
// whole script, then FindProxyForURL(url, host).
duk_ret_t Evaluate(duk_context* ctx, void* udata) {
  const auto* request = static_cast<const Request*>(udata);
  duk_push_c_function(ctx, DnsResolve, 1);
  duk_put_global_string(ctx, "dnsResolve");
  duk_push_c_function(ctx, MyIpAddress, 0);
  duk_put_global_string(ctx, "myIpAddress");
  duk_push_c_function(ctx, ShExpMatch, 2);
  duk_put_global_string(ctx, "shExpMatch");
  RunBytecode(ctx, request->compiled->functions);
  RunBytecode(ctx, request->compiled->script);
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1)) {
    duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "the script defines no FindProxyForURL function");
  }
  duk_push_string(ctx, request->url);
  duk_push_string(ctx, request->host);
  duk_call(ctx, 2);
  if (!duk_is_string(ctx, -1)) duk_error(ctx, DUK_ERR_TYPE_ERROR, "FindProxyForURL answered no string");
  return 1;
}

class Evaluator {
 public:
  Evaluator(size_t memory_bytes, const std::string& script) : cap_{memory_bytes} {
    ctx_ = duk_create_heap(CappedAlloc, CappedRealloc, CappedFree, &cap_, Fatal);
    if (!ctx_) {
      error_ = "no memory for the script engine";
      return;
    }
    if (!Compile(kPacFunctions, "pac_functions.js", &compiled_.functions)) return;
    Compile(script, "proxy.pac", &compiled_.script);
  }
  ~Evaluator() {
    if (ctx_) duk_destroy_heap(ctx_);
  }
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // True with FindProxyForURL's answer, false with why there is none.
  bool Answer(const char* url, const char* host, std::string* text) {
    if (!error_.empty()) {
      *text = error_;
      return false;
    }
    duk_push_thread_new_globalenv(ctx_);
    duk_context* thread = duk_get_context(ctx_, -1);
    Request request{&compiled_, url, host};
    int rc = duk_safe_call(thread, Evaluate, &request, 0, 1);
    *text = duk_safe_to_string(thread, -1);
    duk_pop(thread);
    duk_pop(ctx_);  // the thread, and with it the script's globals
    duk_gc(ctx_, 0);
    return rc == DUK_EXEC_SUCCESS;
  }

 private:
  bool Compile(const std::string& source, const char* name, std::string* out) {
    duk_push_lstring(ctx_, source.data(), source.size());
    duk_push_string(ctx_, name);
    int rc = duk_safe_call(ctx_, CompileToBytecode, out, 2, 1);
    if (rc != DUK_EXEC_SUCCESS) error_ = duk_safe_to_string(ctx_, -1);
    duk_pop(ctx_);
    return rc == DUK_EXEC_SUCCESS;
  }

  MemoryCap cap_;
  duk_context* ctx_ = nullptr;
  Compiled compiled_;
  std::string error_;
};

std::string ReadAll(int fd) {
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// This lookup may use |cpu_seconds| of processor time beyond what the
// process has used so far.
void LimitProcessorTime(unsigned long cpu_seconds) {
  if (cpu_seconds == 0) return;
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  rlimit cpu{};
  getrlimit(RLIMIT_CPU, &cpu);
  rlim_t soft = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1 + cpu_seconds;
  cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? soft : std::min<rlim_t>(soft, cpu.rlim_max);
  setrlimit(RLIMIT_CPU, &cpu);
}

// One line of the request stream, without its newline; false at its end,
// after |idle_seconds| without a request, or for an overlong line.
bool NextRequest(std::string* pending, int idle_seconds, std::string* line) {
  size_t searched = 0;  // no newline before this
  for (;;) {
    size_t end = pending->find('\n', searched);
    if (end != std::string::npos) {
      *line = pending->substr(0, end);
      pending->erase(0, end + 1);
      return true;
    }
    searched = pending->size();
    if (pending->size() >= deskops::kMaxPacRequest) return false;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int n = poll(&ready, 1, idle_seconds > 0 ? idle_seconds * 1000 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char chunk[65536];
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending->append(chunk, static_cast<size_t>(got));
  }
}

// Ends the process when the other end of |fd| closes, whatever the main
// thread is doing: a caller that is gone wants no answer.
class HangupWatch {
 public:
  explicit HangupWatch(int fd) : fd_(fd) {
    if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~HangupWatch() {
    if (stop_[1] >= 0) (void)!write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : stop_) {
      if (fd >= 0) close(fd);
    }
  }
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;

 private:
  void Run() {
    pollfd fds[2] = {{fd_, POLLRDHUP, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      int n = poll(fds, stop_[0] >= 0 ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents) return;
      if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) _exit(1);
    }
  }

  int fd_;
  int stop_[2];
  std::thread thread_;
};

// FindProxyForURL's text within the reply bound: a longer answer is cut to
// its first entry, which is all the caller reads.
void BoundAnswer(bool* ok, std::string* text) {
  if (text->size() <= deskops::kMaxPacAnswer) return;
  if (!*ok) {
    text->resize(deskops::kMaxPacAnswer);
    return;
  }
  size_t end = text->find(';');
  if (end != std::string::npos && end <= deskops::kMaxPacAnswer) {
    text->resize(end);
    return;
  }
  *ok = false;
  *text = "the answer's first entry is longer than " + std::to_string(deskops::kMaxPacAnswer) + " bytes";
}

int Serve(size_t memory_bytes, unsigned long cpu_seconds, int idle_seconds, unsigned long compile_cpu_seconds) {
  // A parent gone before this line closed its end of the socket, which the
  // watch sees at once.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  HangupWatch watch(STDIN_FILENO);
  LimitProcessorTime(compile_cpu_seconds);
  Evaluator evaluator(memory_bytes, ReadAll(3));
  close(3);
  if (!WriteAll(STDOUT_FILENO, "0 0\n")) return 0;
  std::string pending, line;
  while (NextRequest(&pending, idle_seconds, &line)) {
    size_t tab = line.find('\t');
    std::string text;
    bool ok = false;
    if (tab == std::string::npos) {
      text = "the request names no host";
    } else {
      LimitProcessorTime(cpu_seconds);
      line[tab] = '\0';
      ok = evaluator.Answer(line.c_str(), line.c_str() + tab + 1, &text);
      BoundAnswer(&ok, &text);
    }
    if (!WriteAll(STDOUT_FILENO, std::string(ok ? "0 " : "1 ") + std::to_string(text.size()) + "\n" + text)) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  rlimit no_core{};
  setrlimit(RLIMIT_CORE, &no_core);
  if (argc == 6 && std::strcmp(argv[1], "--serve") == 0) {
    return Serve(std::strtoull(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                 static_cast<int>(std::strtol(argv[4], nullptr, 10)), std::strtoul(argv[5], nullptr, 10));
  }
  if (argc != 5) {
    std::printf("usage: vx_pac_eval URL HOST MEMORY_BYTES CPU_SECONDS < script");
    return 1;
  }
  LimitProcessorTime(std::strtoul(argv[4], nullptr, 10));
  Evaluator evaluator(std::strtoull(argv[3], nullptr, 10), ReadAll(STDIN_FILENO));
  std::string text;
  bool ok = evaluator.Answer(argv[1], argv[2], &text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return ok ? 0 : 1;
}
