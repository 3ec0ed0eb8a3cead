// Random draws that are the same bits everywhere: a counter-based generator
// (Philox4x32-10, J. K. Salmon et al., "Parallel random numbers: as easy as
// 1, 2, 3", SC 2011, through Debian's Random123 headers) keyed by a seed and
// addressed by (replicate, stream, purpose), and the binomial and multinomial
// samplers on it. Nothing depends on the thread, the process or the C
// library: the samplers take logarithms through natural_log (correctly
// rounded), square roots through IEEE's sqrt (correctly rounded), and no other
// library function, so another implementation that follows docs/bootstrap.md
// reproduces every draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace infodiv {

// Philox4x32 with 10 rounds: the block of `counter` under `key`.
std::array<std::uint32_t, 4> philox4x32_10(const std::array<std::uint32_t, 4>& counter,
                                           const std::array<std::uint32_t, 2>& key) noexcept;

// What a stream's draws are for (the counter's last word).
enum class DrawPurpose : std::uint32_t {
  Counts = 0,  // a column's cells under --resample counts; stream = the column
  Rows = 1,    // the rows drawn under --resample rows; stream = 0
};

// One stream of uniform draws. Key = (seed's low 32 bits, seed's high 32
// bits); counter = (block, stream, replicate, purpose), the block counting
// from 0. A block gives two 64-bit words, (w1 << 32 | w0) and then
// (w3 << 32 | w2); each word x gives the uniform ((x >> 11) + 1) * 2^-53 in
// (0, 1]. After 2^32 blocks the block number wraps.
class DrawStream {
 public:
  DrawStream(std::uint64_t seed, std::uint32_t replicate, std::uint32_t stream, DrawPurpose purpose) noexcept;

  std::uint64_t next_word() noexcept;
  double uniform() noexcept { return static_cast<double>((next_word() >> 11) + 1) * 0x1p-53; }

 private:
  std::array<std::uint32_t, 2> key_;
  std::array<std::uint32_t, 4> counter_;
  std::array<std::uint32_t, 4> block_{};
  unsigned used_ = 4;  // words of block_ taken
};

// A row in [0, rows) (rows >= 1) from the stream's next word x: the high 64
// bits of the 128-bit product x * rows. Does not throw.
std::uint64_t index_draw(DrawStream& stream, std::uint64_t rows) noexcept;

// ln(k!) for a whole k >= 0: a table below 10 (sums of natural_log), the
// Stirling series with ten terms from 10 on. Within a few units of 2^-52 of
// ln(k!) (relative). Does not throw.
double log_factorial_computed(double k) noexcept;

// log_factorial_computed(k), its values below kLogFactorialTable taken from
// a table that it filled once (the same doubles). Does not throw.
inline constexpr std::size_t kLogFactorialTable = std::size_t{1} << 14;
double log_factorial(double k) noexcept;

// A binomial draw of n trials (n < 2^53) with success probability p in
// [0, 1]. With q = min(p, 1 - p) (the draw is n minus a draw with q when
// p > 1/2): n q < 10 by geometric waiting times (Devroye's first waiting-time
// method, one uniform per success and one more), else by Hörmann's BTRS
// (transformed rejection with squeeze, two uniforms per attempt). Does not
// throw or allocate.
std::uint64_t binomial_draw(DrawStream& stream, std::uint64_t n, double p) noexcept;

// A multinomial draw of n over the weights counts[0..cells) (non-negative
// integers below 2^53, not all 0): cell r, in ascending order, takes a
// binomial draw of what is left over counts[r] / (the sum of counts[r..]),
// the last positive cell takes the rest, a cell of weight 0 takes 0 and no
// draw. Writes out[0..cells). Does not throw or allocate.
void multinomial_draw(DrawStream& stream, std::uint64_t n, const double* counts, std::size_t cells,
                      double* out) noexcept;

}  // namespace infodiv
