// The slot a virtual member occupies in its class's table, for tests that
// pin interfaces called by position across libraries.
#ifndef TESTING_SUPPORT_VTABLE_SLOT_H_
#define TESTING_SUPPORT_VTABLE_SLOT_H_

#include <cstddef>
#include <cstring>

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset
// of its slot in the table.
template <typename Method>
long VtableSlot(Method method) {
  struct Representation {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(rep), "unexpected member pointer size");
  std::memcpy(&rep, &method, sizeof(rep));
  return static_cast<long>((rep.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

#endif  // TESTING_SUPPORT_VTABLE_SLOT_H_
