#ifndef AURIVOX_AUDIOUTILITY_POLYNOMIAL_H_
#define AURIVOX_AUDIOUTILITY_POLYNOMIAL_H_

#include <utility>
#include <vector>

namespace aurivox {

// Coefficient vector; index 0 is the first coefficient and two polynomials
// are aligned at index 0.
class Polynomial {
 public:
  explicit Polynomial(std::vector<double> coefficients)
      : coefficients_(std::move(coefficients)) {}

  // Full convolution of the coefficients.
  Polynomial& operator*=(const Polynomial& other);
  // The shorter operand is extended with zeros at the end.
  Polynomial& operator+=(const Polynomial& other);

  const std::vector<double>& getPolynomial() const { return coefficients_; }

 private:
  std::vector<double> coefficients_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_POLYNOMIAL_H_
