// The vector lanes of the exact triple walk: groups of lanes, the matrix as
// the lane kernels read it, and the kernels themselves: the plain ones, one
// file per vector path (lane_entropies_avx2.cc, lane_entropies_avx512.cc),
// and those by difference (log_difference.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/huge_page_allocator.h"
#include "core/vector_path.h"
#include "core/data_matrix.h"

namespace infodiv {

// The lanes of the vector kernels. Each lane sums one entropy over the rows
// in row order, each term the double that the scalar kernels form: the
// proportions of its columns' cells against its total, in column order, then
// for each p > 0 in that order h - p * (ln p / ln 2) for a single entropy,
// h - (p * ln p) / ln 2 for a pooled one. Lanes are independent sums, so a
// group of lanes may hold entropies of different units.
constexpr std::size_t kMaxLanes = 8;

// A group of lanes as runs (segments) of lanes that share the columns of
// every term but the last, whose columns ascend by one from lane to lane:
// (i, j, k), (i, j, k + 1), ... for triples, (a, b), (a, b + 1), ... for
// pairs. Within a segment the kernel broadcasts the shared cells and loads
// the last term's cells of consecutive columns at once.
struct LaneSegment {
  std::int32_t lane_begin, lane_end;
  std::int32_t shared[2];  // columns of the terms before the last
  std::int32_t last;       // column of the last term in lane 0 (lane l reads last + l)
};
struct LaneGroup {
  LaneSegment segment[kMaxLanes];
  std::int32_t segments;
  double total[kMaxLanes];  // 1 in unused lanes
  std::int32_t used;        // the lanes before the unused ones
};

// Each lane's columns in a group: its segment's shared columns and its last
// column, the segment's last plus the lane (finish() gives the unused lanes
// of a last group columns too).
struct LaneColumns {
  std::size_t first[kMaxLanes], second[kMaxLanes], last[kMaxLanes];
};
inline LaneColumns lane_columns(const LaneGroup& group) noexcept {
  LaneColumns columns{};
  for (std::int32_t k = 0; k < group.segments; ++k) {
    const LaneSegment& seg = group.segment[k];
    for (std::int32_t l = seg.lane_begin; l < seg.lane_end; ++l) {
      columns.first[l] = static_cast<std::size_t>(seg.shared[0]);
      columns.second[l] = static_cast<std::size_t>(seg.shared[1]);
      columns.last[l] = static_cast<std::size_t>(seg.last + l);
    }
  }
  return columns;
}

// A group's segments as the vector kernels' merges read them: the offsets
// within a row of each segment's shared cells and of its first lane's last
// cell, and whether every segment shares the first column (the triple groups
// of a batch share i).
struct SegmentOffsets {
  std::size_t first[kMaxLanes], second[kMaxLanes], last[kMaxLanes];
  std::int32_t count;
  bool same_first;
};
inline SegmentOffsets segment_offsets(const LaneGroup& group) noexcept {
  SegmentOffsets offsets{};
  offsets.count = group.segments;
  offsets.same_first = true;
  for (std::int32_t k = 0; k < group.segments; ++k) {
    const LaneSegment& seg = group.segment[k];
    offsets.first[k] = static_cast<std::size_t>(seg.shared[0]);
    offsets.second[k] = static_cast<std::size_t>(seg.shared[1]);
    offsets.last[k] = static_cast<std::size_t>(seg.last);
    offsets.same_first &= seg.shared[0] == group.segment[0].shared[0];
  }
  return offsets;
}

// Whether the first `lanes` of `columns` lie within `width` consecutive
// columns; if so, the lowest as `base` and each one's offset from it: a
// window that a vector kernel loads and spreads to its lanes.
inline bool column_window(const std::size_t* columns, std::size_t lanes, std::size_t width, std::size_t& base,
                          std::int64_t* offsets) noexcept {
  const auto [low, high] = std::minmax_element(columns, columns + lanes);
  if (*high - *low >= width) return false;
  base = *low;
  for (std::size_t l = 0; l < lanes; ++l) offsets[l] = static_cast<std::int64_t>(columns[l] - base);
  return true;
}

// The matrix row after row, rows back to back, with kLead zero columns before
// the first row and kTail after the last: a segment's load may start up to
// kMaxLanes - 1 columns before its first lane's column, the unused lanes of a
// last group read on into the next row (cells >= 0, divided by their total
// of 1), whose values nobody reads, and a window of 2 kMaxLanes cells may
// start at any lane's column (log_difference_avx512.cc). For the kernels by difference
// (log_difference.h) also each cell's ln x as hi + lo and its 1/x, in the
// same places, 0 for a zero cell; null otherwise.
//
// The tables share one block of memory, so that a table set of 2 MiB or more
// is one run of huge pages, faulted in at once (huge_page_allocator.h): on a
// virtual machine, faulting in a 12.8 MB table set page by page took longer
// than computing it.
struct PaddedRows {
  std::vector<double, HugePageAllocator<double>> storage;
  const double* cells = nullptr;
  const double* log_hi = nullptr;
  const double* log_lo = nullptr;
  const double* inverse = nullptr;
  std::size_t stride = 0;
  static constexpr std::size_t kLead = kMaxLanes;
  static constexpr std::size_t kTail = 2 * kMaxLanes;

  PaddedRows() = default;
  // Moving a vector keeps its buffer, so the table pointers stay valid;
  // a copy would leave them pointing into the source.
  PaddedRows(PaddedRows&&) noexcept = default;
  PaddedRows& operator=(PaddedRows&&) noexcept = default;
  PaddedRows(const PaddedRows&) = delete;
  PaddedRows& operator=(const PaddedRows&) = delete;

  bool by_difference() const noexcept { return log_hi != nullptr; }
};

// The padded rows of m, with the tables of the kernels by difference when
// `by_difference` (then `path` is their vector path).
PaddedRows padded_rows(const DataMatrix& m, bool by_difference = false, VectorPath path = VectorPath::avx512);

// Fills groups of `lanes` lanes with entropies given in order as (columns,
// total). The last group's unused lanes continue its last segment past its
// last column.
class LanePacker {
 public:
  LanePacker(std::vector<LaneGroup>& groups, std::size_t lanes, std::size_t terms)
      : groups_(groups), lanes_(static_cast<std::int32_t>(lanes)), terms_(terms) {
    groups_.clear();
  }

  void add(const std::size_t* columns, double total) {
    std::int32_t c[3];
    for (std::size_t t = 0; t < terms_; ++t) c[t] = static_cast<std::int32_t>(PaddedRows::kLead + columns[t]);
    if (lane_ == 0) {
      groups_.emplace_back();
      groups_.back().segments = 0;
    }
    LaneGroup& g = groups_.back();
    LaneSegment* s = g.segments == 0 ? nullptr : &g.segment[g.segments - 1];
    const std::int32_t shared[2] = {terms_ >= 2 ? c[0] : 0, terms_ == 3 ? c[1] : 0};
    const bool extends =
        s != nullptr && s->shared[0] == shared[0] && s->shared[1] == shared[1] && s->last + lane_ == c[terms_ - 1];
    if (!extends) {
      s = &g.segment[g.segments++];
      s->lane_begin = lane_;
      s->shared[0] = shared[0];
      s->shared[1] = shared[1];
      s->last = c[terms_ - 1] - lane_;
    }
    s->lane_end = lane_ + 1;
    g.total[lane_] = total;
    g.used = lane_ + 1;
    lane_ = (lane_ + 1) % lanes_;
  }

  void finish() {
    if (groups_.empty() || lane_ == 0) return;
    LaneGroup& g = groups_.back();
    g.segment[g.segments - 1].lane_end = lanes_;
    for (std::int32_t l = lane_; l < lanes_; ++l) g.total[l] = 1.0;
  }

 private:
  std::vector<LaneGroup>& groups_;
  std::int32_t lanes_;
  std::size_t terms_;
  std::int32_t lane_ = 0;
};

// The entropies of `count` groups of lanes with `terms` terms each (1: the
// single entropies' grouping), into h (lanes per group each), by the kernel
// of `path` (avx2 or avx512; the CPU must run it): by difference where m
// has its tables and the path has such a kernel.
void lane_entropies(VectorPath path, std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                    std::size_t count, double* h);

// The kernels of each path, for lane_entropies alone.
void lane_entropies_avx2(std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                         std::size_t count, double* h);
void lane_entropies_avx512(std::size_t terms, const PaddedRows& m, std::size_t rows, const LaneGroup* groups,
                           std::size_t count, double* h);
void lane_entropies_by_difference_avx2(std::size_t terms, const PaddedRows& m, std::size_t rows,
                                       const LaneGroup* groups, std::size_t count, double* h);
void lane_entropies_by_difference_avx512(std::size_t terms, const PaddedRows& m, std::size_t rows,
                                         const LaneGroup* groups, std::size_t count, double* h);

}  // namespace infodiv
