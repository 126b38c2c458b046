// 10 MB streams through PySealClient (80- and 32-byte steps, lock released
// around the library) against the stand-in library, and the stand-in
// encrypting the same data in one call.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "modules/PySealClient/seal_client.h"
#include "modules/PySealClient/seal_streams.h"
#include "testing/support/test_paths.h"

namespace {

constexpr int kSize = 10 * 1024 * 1024;

// One interpreter and one initialised client for the whole program.
struct Session {
  Session() {
    Py_Initialize();
    client = new PySealClient(vx_testing::BinaryPath(VXSM_PATH).c_str());
    client->DoInit("bench", Py_None);
    std::string bytes(kSize, '\0');
    for (int i = 0; i < kSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 31);
    data = PyBytes_FromStringAndSize(bytes.data(), kSize);
    // The stand-in records every call; the record is emptied between runs.
    void* lib = dlopen(vx_testing::BinaryPath(VXSM_PATH).c_str(), RTLD_LAZY | RTLD_LOCAL);
    reset_record = lib ? reinterpret_cast<void (*)()>(dlsym(lib, "vxsm_test_reset")) : nullptr;
  }
  void ClearRecord(benchmark::State& state) {
    state.PauseTiming();
    if (reset_record) reset_record();
    state.ResumeTiming();
  }
  void (*reset_record)() = nullptr;
  PySealClient* client;
  PyObject* data;
};

Session& session() {
  static Session s;
  return s;
}

void Report(benchmark::State& state, int step) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(kSize / step) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EncryptStream(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    PyObject* result = s.client->EncryptStream(s.data, kSize);
    if (!result || result == Py_None) state.SkipWithError("EncryptStream failed");
    Py_XDECREF(result);
    s.ClearRecord(state);
  }
  Report(state, seal::kEncryptStep);
}
BENCHMARK(BM_EncryptStream)->Unit(benchmark::kMillisecond);

void BM_DecryptStream(benchmark::State& state) {
  Session& s = session();
  PyObject* sealed = s.client->EncryptStream(s.data, kSize);
  PyObject* key = PyTuple_GetItem(sealed, 0);
  PyObject* iv = PyTuple_GetItem(sealed, 1);
  PyObject* cipher = PyTuple_GetItem(sealed, 2);
  for (auto _ : state) {
    PyObject* result = s.client->DecryptStream(cipher, kSize, PyUnicode_AsUTF8(key), PyUnicode_AsUTF8(iv));
    if (!result || result == Py_None) state.SkipWithError("DecryptStream failed");
    Py_XDECREF(result);
    s.ClearRecord(state);
  }
  Py_DECREF(sealed);
  Report(state, seal::kDecryptStep);
}
BENCHMARK(BM_DecryptStream)->Unit(benchmark::kMillisecond);

// The stand-in's own rate: the whole buffer in one Update.
void BM_StandInOneCall(benchmark::State& state) {
  using VXE2EE::LibRef;
  void* lib = dlopen(vx_testing::BinaryPath(VXSM_PATH).c_str(), RTLD_LAZY | RTLD_LOCAL);
  auto create = lib ? reinterpret_cast<VXSMCreateInstanceFunc>(dlsym(lib, "VXSMCreateInstance")) : nullptr;
  LibRef<VXE2EE::Core::IVXE2EEClient> client;
  if (!create || create(client.out()) < 0) {
    state.SkipWithError("no stand-in library");
    return;
  }
  std::string in(kSize, 'x');
  std::string out(kSize, '\0');
  const auto* src = reinterpret_cast<const uint8_t*>(in.data());
  auto* dst = reinterpret_cast<uint8_t*>(&out[0]);
  for (auto _ : state) {
    LibRef<VXE2EE::CryptoObject::StreamEncryptor> encryptor;
    LibRef<VXE2EE::BaseObject::IBlob> first;
    LibRef<VXE2EE::BaseObject::IBlob> second;
    int32_t written = 0;
    client->CreateStreamEncryptor(encryptor.out());
    encryptor->Update(src, kSize, dst, &written);
    encryptor->Final(src, 0, dst + kSize, &written, first.out(), second.out());
    benchmark::DoNotOptimize(dst);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
  client.reset();
  dlclose(lib);
}
BENCHMARK(BM_StandInOneCall)->Unit(benchmark::kMillisecond);

}  // namespace
