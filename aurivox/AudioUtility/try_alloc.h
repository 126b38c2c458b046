#ifndef AURIVOX_AUDIOUTILITY_TRY_ALLOC_H_
#define AURIVOX_AUDIOUTILITY_TRY_ALLOC_H_

#include <cstddef>
#include <new>
#include <vector>

namespace aurivox {

// Signal blocks report a failed allocation by a false result instead of
// letting bad_alloc leave the library.
template <typename T>
bool TryAssign(std::vector<T>* v, size_t count, const T& value = T()) {
  try {
    v->assign(count, value);
    return true;
  } catch (const std::bad_alloc&) {
    v->clear();
    return false;
  }
}

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_TRY_ALLOC_H_
