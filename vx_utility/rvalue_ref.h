#ifndef VX_UTILITY_RVALUE_REF_H_
#define VX_UTILITY_RVALUE_REF_H_

#include <utility>

namespace vx_utility {

// Carries a value into a closure posted to a task handler. The closure may
// be copied on its way into the queue; each copy holds its own value.
template <typename T>
class RValueRefImpl {
 public:
  explicit RValueRefImpl(T&& value) : m_value(std::move(value)) {}
  explicit RValueRefImpl(const T& value) : m_value(value) {}
  RValueRefImpl(const RValueRefImpl&) = default;
  RValueRefImpl& operator=(const RValueRefImpl&) = default;
  RValueRefImpl(RValueRefImpl&&) = default;
  RValueRefImpl& operator=(RValueRefImpl&&) = default;

  T& Get() { return m_value; }
  const T& Get() const { return m_value; }
  // Hands the held value over, leaving a moved-from value behind.
  T Move() { return std::move(m_value); }

 private:
  T m_value;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_RVALUE_REF_H_
