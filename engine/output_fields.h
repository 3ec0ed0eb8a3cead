// Every output field of the two record kinds, and of the diversity profiles,
// declared once. The record files, the tidy tables, the Python frames and the
// report's data each walk these tables in order; a new measure is one entry
// here plus its computation.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/decimal.h"
#include "diversity/column_diversity.h"
#include "diversity/profiles.h"
#include "triples/triple_values.h"

namespace infodiv {

enum class FieldKind {
  Integer,  // an int64 everywhere
  Double,   // the computed double, written in its shortest round-trip form
  Decimal,  // the computed double, except in the record files: its decimal, in plain positional notation
};

// One field of a record kind. `number` gives the Double and Decimal kinds'
// double, `integer` the Integer kind's value, and `decimal` the Decimal
// kind's decimal; the others are null.
template <typename Values>
struct OutputField {
  std::string_view name;  // snake_case: the tidy tables' header, the Python frames, the report's data
  FieldKind kind = FieldKind::Double;
  double (*number)(const Values&) = nullptr;
  std::int64_t (*integer)(const Values&) = nullptr;
  const Decimal& (*decimal)(const Values&) = nullptr;
  std::string_view label = {};  // how the report heads the field
  bool charted = false;         // a panel of the report's chart of the measures side by side
};

// The key fields before the values: a triple's three columns, a column itself.
inline constexpr std::array<std::string_view, 3> kTripleKeyFields = {"column_i", "column_j", "column_k"};
inline constexpr std::string_view kColumnKeyField = "column";

// A triple's values after its keys: the interaction information, then the
// base-2 entropies of i, j, k alone, of the pooled pairs and of the pooled triple.
inline constexpr auto kTripleFields = std::to_array<OutputField<TripleValues>>({
    {.name = "interaction_information",
     .kind = FieldKind::Decimal,
     .number = [](const TripleValues& v) { return v.interaction; },
     .decimal = [](const TripleValues& v) -> const Decimal& { return v.interaction_decimal; }},
    {.name = "entropy_i", .number = [](const TripleValues& v) { return v.entropy.i; }},
    {.name = "entropy_j", .number = [](const TripleValues& v) { return v.entropy.j; }},
    {.name = "entropy_k", .number = [](const TripleValues& v) { return v.entropy.k; }},
    {.name = "entropy_ij", .number = [](const TripleValues& v) { return v.entropy.ij; }},
    {.name = "entropy_ik", .number = [](const TripleValues& v) { return v.entropy.ik; }},
    {.name = "entropy_jk", .number = [](const TripleValues& v) { return v.entropy.jk; }},
    {.name = "entropy_ijk", .number = [](const TripleValues& v) { return v.entropy.ijk; }},
});

// A column's values after its key (docs/conventions.md defines each).
inline constexpr auto kColumnFields = std::to_array<OutputField<ColumnValues>>({
    {.name = "scaled_combined",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.scaled_combined; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.scaled_combined_decimal; },
     .label = "scaled combined"},
    {.name = "combined",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.combined; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.combined_decimal; },
     .label = "combined",
     .charted = true},
    {.name = "rao_q_equivalent",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.rao_q_equivalent; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.rao_q_equivalent_decimal; },
     .label = "Q equivalent",
     .charted = true},
    {.name = "rao_q",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.rao_q; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.rao_q_decimal; },
     .label = "Rao–Stirling Q",
     .charted = true},
    {.name = "simpson",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.simpson; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.simpson_decimal; },
     .label = "Simpson-type"},
    {.name = "entropy",
     .number = [](const ColumnValues& v) { return v.stats.entropy; },
     .label = "entropy (bits)",
     .charted = true},
    {.name = "positive_share",
     .number = [](const ColumnValues& v) { return v.stats.positive_share; },
     .label = "positive share",
     .charted = true},
    {.name = "mean_disparity",
     .kind = FieldKind::Decimal,
     .number = [](const ColumnValues& v) { return v.mean_disparity; },
     .decimal = [](const ColumnValues& v) -> const Decimal& { return v.mean_disparity_decimal; },
     .label = "mean disparity",
     .charted = true},
    {.name = "gini", .number = [](const ColumnValues& v) { return v.stats.gini; }, .label = "Gini", .charted = true},
    {.name = "corrected_gini",
     .number = [](const ColumnValues& v) { return v.stats.corrected_gini; },
     .label = "corrected Gini"},
    {.name = "total", .number = [](const ColumnValues& v) { return v.stats.total; }, .label = "total"},
    {.name = "positive_count",
     .kind = FieldKind::Integer,
     .integer = [](const ColumnValues& v) { return v.stats.positive_count; },
     .label = "positive rows"},
    {.name = "pair_count",
     .kind = FieldKind::Integer,
     .integer = [](const ColumnValues& v) { return v.pair_count; },
     .label = "pairs"},
});

// One order of a column's diversity profile after its key, the column
// (docs/conventions.md, "Diversity profiles").
inline constexpr auto kProfileFields = std::to_array<OutputField<ProfilePoint>>({
    {.name = "q", .number = [](const ProfilePoint& v) { return v.q; }, .label = "order q"},
    {.name = "hill", .number = [](const ProfilePoint& v) { return v.hill; }, .label = "Hill number"},
    {.name = "hill_similarity",
     .number = [](const ProfilePoint& v) { return v.hill_similarity; },
     .label = "similarity-sensitive Hill number"},
});

// True when every field has a name of its own.
template <typename Values, std::size_t N>
constexpr bool field_names_unique(const std::array<OutputField<Values>, N>& fields) {
  for (std::size_t f = 0; f < N; ++f) {
    if (fields[f].name.empty()) return false;
    for (std::size_t g = 0; g < f; ++g) {
      if (fields[g].name == fields[f].name) return false;
    }
  }
  return true;
}
static_assert(field_names_unique(kTripleFields));
static_assert(field_names_unique(kColumnFields));
static_assert(field_names_unique(kProfileFields));

// True when every field has the accessors of its kind and no other. A test
// holds it: under the sanitizers a function pointer's comparison with null is
// no constant expression.
template <typename Values, std::size_t N>
constexpr bool field_accessors_match_kinds(const std::array<OutputField<Values>, N>& fields) {
  for (const OutputField<Values>& field : fields) {
    const bool integer = field.kind == FieldKind::Integer;
    if (integer != (field.integer != nullptr) || integer == (field.number != nullptr) ||
        (field.kind == FieldKind::Decimal) != (field.decimal != nullptr)) {
      return false;
    }
  }
  return true;
}

// The field named `name`; the table must hold it.
template <typename Values, std::size_t N>
constexpr const OutputField<Values>& field_named(const std::array<OutputField<Values>, N>& fields,
                                                 std::string_view name) {
  return *std::find_if(fields.begin(), fields.end(), [name](const auto& field) { return field.name == name; });
}

}  // namespace infodiv
