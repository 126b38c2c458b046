// Throughput of the socket library's CRC-32C and SHA-1 beside zlib's CRC-32
// and OpenSSL's SHA-1 over the same buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zorvik/net/crc.h"
#include "zorvik/net/sha1.h"

namespace net = ZORVIK_NET_NAMESPACE;

namespace {

// One megabyte of random bytes; every size reads from its start.
const std::vector<unsigned char>& Buffer() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> data(1 << 20);
    std::mt19937 random(106);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    return data;
  }();
  return bytes;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_GenCRC32C(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(net::GenCRC32C(data.data(), static_cast<unsigned>(state.range(0))));
  SetBytes(state);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(state.range(0))));
  SetBytes(state);
}

void BM_GenCRC32(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(net::GenCRC32(data.data(), static_cast<unsigned>(state.range(0))));
  SetBytes(state);
}

void BM_SHA1(benchmark::State& state) {
  const auto& data = Buffer();
  char digest[20];
  for (auto _ : state) {
    net::SHA1(digest, reinterpret_cast<const char*>(data.data()), static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state);
}

void BM_OpenSslSha1(benchmark::State& state) {
  const auto& data = Buffer();
  unsigned char digest[20];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), static_cast<size_t>(state.range(0)), digest, &length, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state);
}

}  // namespace

BENCHMARK(BM_GenCRC32C)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_GenCRC32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha1)->Arg(64)->Arg(4096)->Arg(1 << 20);
