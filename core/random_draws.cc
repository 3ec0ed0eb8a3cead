#include "core/random_draws.h"

#include <Random123/philox.h>

#include <cmath>
#include <vector>

#include "core/natural_log.h"

namespace infodiv {
namespace {

// floor(x) for 0 <= x < 2^63, by truncation: no library call.
std::uint64_t floor_of(double x) noexcept { return static_cast<std::uint64_t>(x); }

double magnitude(double x) noexcept { return x < 0 ? -x : x; }

// ln(1 - q) for 0 < q <= 1/2. Below 2^-10, 1 - q would lose the low bits of
// q, so the series -q - q^2/2 - ... - q^6/6 stands in (its tail is below q^7,
// 2^-60 of the value); above, 1 - q rounds by 2^-53 and |ln(1 - q)| > 2^-10.
double log_one_minus(double q) noexcept {
  if (q >= 0x1p-10) return natural_log(1 - q);
  const double q2 = q * q;
  return -(q + (q2 / 2 + (q2 * q / 3 + (q2 * q2 / 4 + (q2 * q2 * q / 5 + q2 * q2 * q2 / 6)))));
}

// Successes among n trials of probability q: the trials up to each success
// are geometric, floor(ln U / ln(1 - q)) + 1, since P(that >= k + 1) =
// P(U <= (1 - q)^k) = (1 - q)^k; the draw is the number of successes whose
// trials fit in n.
std::uint64_t waiting_time_draw(DrawStream& stream, std::uint64_t n, double q) noexcept {
  const double log_fail = log_one_minus(q);
  const auto trials = static_cast<double>(n);
  double used = 0;
  std::uint64_t successes = 0;
  for (;;) {
    const double g = natural_log(stream.uniform()) / log_fail;
    if (g >= trials - used) return successes;
    used += static_cast<double>(floor_of(g)) + 1;
    ++successes;
  }
}

// W. Hörmann, "The generation of binomial random variates", J. Statist.
// Comput. Simul. 46, 1993: algorithm BTRS, for n q >= 10 and q <= 1/2, with
// his constants.
std::uint64_t btrs_draw(DrawStream& stream, std::uint64_t n, double q) noexcept {
  const double trials = static_cast<double>(n);
  const double r = 1 - q;
  const double spq = std::sqrt(trials * q * r);
  const double b = 1.15 + 2.53 * spq;
  const double a = -0.0873 + 0.0248 * b + 0.01 * q;
  const double c = trials * q + 0.5;
  const double alpha = (2.83 + 5.1 / b) * spq;
  const double v_r = 0.92 - 4.2 / b;
  const double log_odds = natural_log(q / r);
  const double mode = static_cast<double>(floor_of((trials + 1) * q));
  const double h = log_factorial(mode) + log_factorial(trials - mode);
  for (;;) {
    const double u = stream.uniform() - 0.5;
    double v = stream.uniform();
    const double us = 0.5 - magnitude(u);
    if (us == 0) continue;  // u = 1/2: the hat has no value there
    const double x = (2 * a / us + b) * u + c;
    if (x < 0 || x >= trials + 1) continue;
    const double k = static_cast<double>(floor_of(x));
    if (us >= 0.07 && v <= v_r) return static_cast<std::uint64_t>(k);
    v = natural_log(v * alpha / (a / (us * us) + b));
    if (v <= h - log_factorial(k) - log_factorial(trials - k) + (k - mode) * log_odds) {
      return static_cast<std::uint64_t>(k);
    }
  }
}

}  // namespace

std::array<std::uint32_t, 4> philox4x32_10(const std::array<std::uint32_t, 4>& counter,
                                           const std::array<std::uint32_t, 2>& key) noexcept {
  const r123::Philox4x32_R<10> philox;
  const r123::Philox4x32_R<10>::ctr_type c = {{counter[0], counter[1], counter[2], counter[3]}};
  const r123::Philox4x32_R<10>::key_type k = {{key[0], key[1]}};
  const auto out = philox(c, k);
  return {out[0], out[1], out[2], out[3]};
}

DrawStream::DrawStream(std::uint64_t seed, std::uint32_t replicate, std::uint32_t stream,
                       DrawPurpose purpose) noexcept
    : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)},
      counter_{0, stream, replicate, static_cast<std::uint32_t>(purpose)} {}

std::uint64_t DrawStream::next_word() noexcept {
  if (used_ == 4) {
    block_ = philox4x32_10(counter_, key_);
    ++counter_[0];
    used_ = 0;
  }
  const std::uint64_t word = (std::uint64_t{block_[used_ + 1]} << 32) | block_[used_];
  used_ += 2;
  return word;
}

std::uint64_t index_draw(DrawStream& stream, std::uint64_t rows) noexcept {
  // In 32-bit pieces, so that every compiler forms it alike.
  const std::uint64_t word = stream.next_word();
  const std::uint64_t a_lo = word & 0xffffffffu, a_hi = word >> 32;
  const std::uint64_t b_lo = rows & 0xffffffffu, b_hi = rows >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;
  return (hi_lo >> 32) + (cross >> 32) + hi_hi;
}

double log_factorial_computed(double k) noexcept {
  // ln(k!) for k = 0..9, each a sum of logarithms in ascending order.
  static const std::array<double, 10> small = [] {
    std::array<double, 10> table{};
    for (std::size_t i = 2; i < table.size(); ++i) {
      table[i] = table[i - 1] + natural_log(static_cast<double>(i));
    }
    return table;
  }();
  if (k < 10) return small[floor_of(k)];
  // ln k! = ln Gamma(x), x = k + 1: (x - 1/2) ln x - x + ln(2 pi)/2 +
  // sum B_2j / (2j (2j - 1) x^(2j - 1)); at x >= 11 the tenth term is below
  // 2^-60 of the sum.
  static constexpr std::array<double, 10> stirling = {
      1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188,
      -691.0 / 360360, 1.0 / 156, -3617.0 / 122400, 43867.0 / 244188, -174611.0 / 125400};
  const double x = k + 1;
  const double inverse_square = 1 / (x * x);
  double series = stirling[9];
  for (std::size_t j = 9; j-- > 0;) series = series * inverse_square + stirling[j];
  constexpr double half_log_two_pi = 0.91893853320467274178;
  return series / x + half_log_two_pi + (x - 0.5) * natural_log(x) - x;
}

double log_factorial(double k) noexcept {
  // The values below kLogFactorialTable, computed once: every draw of BTRS
  // asks for two at its mode and two more at a rejected candidate. A table
  // entry is log_factorial_computed's own double, so the draws do not change.
  static const std::vector<double> table = [] {
    std::vector<double> values(kLogFactorialTable);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = log_factorial_computed(static_cast<double>(i));
    return values;
  }();
  if (k < static_cast<double>(kLogFactorialTable)) return table[floor_of(k)];
  return log_factorial_computed(k);
}

std::uint64_t binomial_draw(DrawStream& stream, std::uint64_t n, double p) noexcept {
  if (n == 0 || !(p > 0)) return 0;
  if (p >= 1) return n;
  const bool flip = p > 0.5;
  const double q = flip ? 1 - p : p;
  const std::uint64_t x = static_cast<double>(n) * q < 10 ? waiting_time_draw(stream, n, q) : btrs_draw(stream, n, q);
  return flip ? n - x : x;
}

void multinomial_draw(DrawStream& stream, std::uint64_t n, const double* counts, std::size_t cells,
                      double* out) noexcept {
  std::uint64_t weight_left = 0;
  std::size_t last = cells;
  for (std::size_t r = 0; r < cells; ++r) {
    weight_left += static_cast<std::uint64_t>(counts[r]);
    if (counts[r] > 0) last = r;
  }
  std::uint64_t left = n;
  for (std::size_t r = 0; r < cells; ++r) {
    out[r] = 0;
    if (!(counts[r] > 0)) continue;
    const auto weight = static_cast<std::uint64_t>(counts[r]);
    const std::uint64_t drawn =
        r == last ? left : binomial_draw(stream, left, static_cast<double>(weight) / static_cast<double>(weight_left));
    out[r] = static_cast<double>(drawn);
    left -= drawn;
    weight_left -= weight;
  }
}

}  // namespace infodiv
