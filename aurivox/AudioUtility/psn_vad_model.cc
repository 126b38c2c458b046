#include "aurivox/AudioUtility/psn_vad.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

// Names the file this code is linked into, for dladdr.
__attribute__((visibility("hidden"))) void dummyfuncPsnVAD() {}

namespace {

constexpr char kInitLabel[] = "bool PsnVAD::Init()";
constexpr char kModelName[] = "/psnvad_enc";
// The model files' byte key. It only scrambles; nothing relies on it.
constexpr unsigned char kModelKey = 0x5c;
constexpr size_t kAlignment = 32;
constexpr long kMaxModelFile = 64L << 20;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct Freer {
  void operator()(void* p) const { free(p); }
};

}  // namespace

void ScramblePsnVadModel(unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] ^= kModelKey;
}

void* PsnVAD::aligned_malloc(size_t alignment, size_t size, void*& block, void*& aligned) {
  block = aligned = nullptr;
  if (alignment == 0 || size > SIZE_MAX - alignment) return nullptr;
  block = malloc(size + alignment - 1);
  if (!block) return nullptr;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  aligned = reinterpret_cast<void*>((p + alignment - 1) / alignment * alignment);
  return block;
}

unsigned char* PsnVAD::file2mem(FILE* file, size_t extra, size_t& size, void*& block) {
  block = nullptr;
  size = 0;
  if (!file || fseek(file, 0, SEEK_END) != 0) return nullptr;
  const long length = ftell(file);
  if (length < 0 || length > kMaxModelFile || fseek(file, 0, SEEK_SET) != 0) return nullptr;
  void* aligned = nullptr;
  if (!aligned_malloc(kAlignment, static_cast<size_t>(length) + extra, block, aligned))
    return nullptr;
  unsigned char* data = static_cast<unsigned char*>(aligned);
  if (fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
    free(block);
    block = nullptr;
    return nullptr;
  }
  memset(data + length, 0, extra);
  size = static_cast<size_t>(length);
  return data;
}

bool PsnVAD::get_hfile(const char* model_dir, FILE*& param, FILE*& bin) {
  param = bin = nullptr;
  std::string base;
  if (model_dir) {
    base = model_dir;
  } else {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&dummyfuncPsnVAD), &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      base = dirname(&path[0]);
    }
  }
  base += kModelName;
  param = fopen((base + ".param").c_str(), "rb");
  bin = fopen((base + ".bin").c_str(), "rb");
  if (param && bin) return true;
  PSNVAD_LOG(kInitLabel, "model files %s.param and %s.bin: %s%s\n", base.c_str(), base.c_str(),
             param ? "" : "no .param ", bin ? "" : "no .bin");
  if (param) fclose(param);
  if (bin) fclose(bin);
  param = bin = nullptr;
  return false;
}

bool PsnVAD::load_model(const char* model_dir) {
  net_.opt.lightmode = false;
  net_.opt.num_threads = 1;
  FILE* param_file = nullptr;
  FILE* bin_file = nullptr;
  if (!get_hfile(model_dir, param_file, bin_file)) return false;
  File param(param_file), bin(bin_file);

  size_t text_size = 0;
  void* text_block = nullptr;
  unsigned char* text = file2mem(param.get(), 1, text_size, text_block);
  std::unique_ptr<void, Freer> text_owner(text_block);
  if (!text) {
    PSNVAD_LOG(kInitLabel, "model parameters cannot be read\n");
    return false;
  }
  ScramblePsnVadModel(text, text_size);
  if (net_.load_param_mem(reinterpret_cast<const char*>(text)) != 0) {
    PSNVAD_LOG(kInitLabel, "model parameters refused: %s\n", net_.last_error().c_str());
    return false;
  }
  text_owner.reset();

  size_t weight_size = 0;
  unsigned char* weights = file2mem(bin.get(), 0, weight_size, weight_block_);
  if (!weights) {
    PSNVAD_LOG(kInitLabel, "model weights cannot be read\n");
    net_.clear();
    return false;
  }
  ScramblePsnVadModel(weights, weight_size);
  const long used = net_.load_model(weights, weight_size);
  if (used < 0 || static_cast<size_t>(used) != weight_size) {
    PSNVAD_LOG(kInitLabel, "model weights: the network takes %ld of %zu bytes%s%s\n", used,
               weight_size, used < 0 ? ": " : "", used < 0 ? net_.last_error().c_str() : "");
    net_.clear();
    return false;
  }
  return true;
}

}  // namespace aurivox
