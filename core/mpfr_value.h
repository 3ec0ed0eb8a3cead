// An MPFR number of a given precision that clears itself: the tests that
// hold the project's logarithm and exponential to MPFR (test code only).
#pragma once

#include <mpfr.h>

namespace infodiv {

class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

}  // namespace infodiv
