#include "aurivox/AudioUtility/polynomial.h"

#include <cstddef>

namespace aurivox {

Polynomial& Polynomial::operator*=(const Polynomial& other) {
  const std::vector<double>& a = coefficients_;
  const std::vector<double>& b = other.coefficients_;
  if (a.empty() || b.empty()) {
    coefficients_.clear();
    return *this;
  }
  std::vector<double> c(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  coefficients_ = std::move(c);
  return *this;
}

Polynomial& Polynomial::operator+=(const Polynomial& other) {
  if (coefficients_.size() < other.coefficients_.size())
    coefficients_.resize(other.coefficients_.size(), 0.0);
  for (size_t i = 0; i < other.coefficients_.size(); ++i)
    coefficients_[i] += other.coefficients_[i];
  return *this;
}

}  // namespace aurivox
