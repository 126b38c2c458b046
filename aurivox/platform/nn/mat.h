#ifndef AURIVOX_PLATFORM_NN_MAT_H_
#define AURIVOX_PLATFORM_NN_MAT_H_

#include <cstddef>
#include <memory>

namespace aurivox {
namespace nn {

// A float matrix of up to three dimensions (w, h, c), either owning its
// storage or viewing memory it does not own. Copies share the storage.
class Mat {
 public:
  Mat() = default;
  // A one-dimensional view of w floats the caller keeps alive.
  Mat(int w, float* external);
  Mat(int w, const float* external) : Mat(w, const_cast<float*>(external)) {}

  // Owned one-dimensional storage of w zeroed floats; false when memory is
  // short (the matrix is then empty).
  bool create(int w);

  bool empty() const { return data_ == nullptr || total() == 0; }
  size_t total() const { return static_cast<size_t>(w) * h * c; }
  float* data() { return data_; }
  const float* data() const { return data_; }
  float& operator[](size_t i) { return data_[i]; }
  const float& operator[](size_t i) const { return data_[i]; }

  int dims = 0;
  int w = 0;
  int h = 0;
  int c = 0;
  size_t elemsize = 0;

 private:
  std::shared_ptr<float[]> owned_;
  float* data_ = nullptr;
};

}  // namespace nn
}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_NN_MAT_H_
