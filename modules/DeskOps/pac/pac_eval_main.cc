// Evaluates a proxy auto-configuration script for one URL, apart from the
// process that asked: the script is downloaded code, so it runs here under a
// memory cap and a processor-time limit, reached only by name lookups.
//
//   vx_pac_eval URL HOST MEMORY_BYTES CPU_SECONDS < script
//
// Exit 0 writes FindProxyForURL's answer to standard output; exit 1 writes
// why there is none.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <duktape.h>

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

duk_ret_t Evaluate(duk_context* ctx, void* udata) {
  const auto* args = static_cast<char**>(udata);
  const auto* script = static_cast<const std::string*>(duk_require_pointer(ctx, -1));
  duk_pop(ctx);
  duk_push_c_function(ctx, DnsResolve, 1);
  duk_put_global_string(ctx, "dnsResolve");
  duk_push_c_function(ctx, MyIpAddress, 0);
  duk_put_global_string(ctx, "myIpAddress");
  duk_eval_string_noresult(ctx, kPacFunctions);
  duk_push_lstring(ctx, script->data(), script->size());
  duk_push_string(ctx, "proxy.pac");
  duk_compile(ctx, DUK_COMPILE_EVAL);
  duk_call(ctx, 0);
  duk_pop(ctx);
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1)) {
    duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "the script defines no FindProxyForURL function");
  }
  duk_push_string(ctx, args[1]);
  duk_push_string(ctx, args[2]);
  duk_call(ctx, 2);
  if (!duk_is_string(ctx, -1)) duk_error(ctx, DUK_ERR_TYPE_ERROR, "FindProxyForURL answered no string");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: vx_pac_eval URL HOST MEMORY_BYTES CPU_SECONDS < script");
    return 1;
  }
  MemoryCap cap{std::strtoull(argv[3], nullptr, 10)};
  rlimit cpu{};
  cpu.rlim_cur = cpu.rlim_max = std::strtoul(argv[4], nullptr, 10);
  if (cpu.rlim_cur > 0) setrlimit(RLIMIT_CPU, &cpu);
  rlimit no_core{};
  setrlimit(RLIMIT_CORE, &no_core);

  std::string script;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) script.append(chunk, got);
  duk_context* ctx = duk_create_heap(CappedAlloc, CappedRealloc, CappedFree, &cap, Fatal);
  if (!ctx) {
    std::printf("no memory for the script engine");
    return 1;
  }
  duk_push_pointer(ctx, &script);
  int rc = duk_safe_call(ctx, Evaluate, argv, 1, 1);
  const char* text = duk_safe_to_string(ctx, -1);
  std::fwrite(text, 1, std::strlen(text), stdout);
  duk_destroy_heap(ctx);
  return rc == DUK_EXEC_SUCCESS ? 0 : 1;
}
