// docs/conventions.md against the run: its worked conversion of the bundled
// example matches the command line's tidy output, and the conventions it
// states hold when recomputed from the table by the textbook formulas.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "input/plain_reader.h"
#include "tests/child_process.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
using namespace infodiv;
using namespace infodiv::testing;

namespace {


std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

double number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// The fields of the tidy row whose first fields are `key`, by field name.
std::map<std::string, double> tidy_row(const std::string& table, std::string_view key) {
  const std::vector<std::string> lines = split(table, '\n');
  const std::vector<std::string> names = split(lines.at(0), '\t');
  for (const std::string& line : lines) {
    if (!line.starts_with(key)) continue;
    const std::vector<std::string> fields = split(line, '\t');
    std::map<std::string, double> row;
    for (std::size_t f = 0; f < names.size(); ++f) {
      if (!names[f].starts_with("column")) row[names[f]] = number(fields.at(f));
    }
    return row;
  }
  ADD_FAILURE() << "no row " << key;
  return {};
}

// The worked example's rows: quantity -> value.
std::map<std::string, double> worked_example() {
  const std::string doc = slurp(INFODIV_DOCS "/conventions.md").value();
  const std::size_t begin = doc.find("<!-- worked example"), end = doc.find("<!-- end of worked example -->");
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  std::map<std::string, double> rows;
  for (const std::string& line : split(doc.substr(begin, end - begin), '\n')) {
    if (!line.starts_with("| ") || line.starts_with("| Quantity")) continue;
    const std::vector<std::string> cells = split(line, '|');  // "", quantity, formula, value, ""
    EXPECT_EQ(cells.size(), 5u) << line;
    rows[trimmed(cells.at(1))] = number(trimmed(cells.at(3)));
  }
  return rows;
}

void expect_close(double got, double want, double relative, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), relative * std::max(1.0, std::fabs(want))) << what << ": " << got << " vs " << want;
}

class ConventionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/infodiv-conventions-XXXXXX";
    dir_ = mkdtemp(pattern);
    const ChildEnding ending = run_child(
        {INFODIV_CLI, INFODIV_EXAMPLES "/f3.txt", "--out-dir", dir_.string(), "-q", "--format", "tsv"});
    ASSERT_EQ(ending.exit_status, 0) << ending.err;
    column_ = tidy_row(slurp(dir_ / "columns.tsv").value(), "0\t");
    triple_ = tidy_row(slurp(dir_ / "triples.tsv").value(), "0\t1\t2\t");
    const std::string text = slurp(INFODIV_EXAMPLES "/f3.txt").value();
    matrix_ = load_data_matrix(text, *plain_columns(text), "f3.txt");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::map<std::string, double> column_, triple_;
  DataMatrix matrix_;
};

TEST_F(ConventionsTest, WorkedConversionIsTheRunsOutput) {
  const double ln2 = std::log(2.0);
  const double rao_q = column_.at("rao_q"), simpson = column_.at("simpson"), entropy = column_.at("entropy");
  const double gini = column_.at("gini"), interaction = triple_.at("interaction_information");
  const std::map<std::string, double> expected = {
      {"Rao's Q, ordered pairs", rao_q},
      {"Rao's Q, unordered pairs", rao_q / 2},
      {"Gini\u2013Simpson index", simpson},
      {"Simpson's concentration \u03A3 p\u00B2", 1 - simpson},
      {"Inverse Simpson index", 1 / (1 - simpson)},
      {"Shannon entropy, bits", entropy},
      {"Shannon entropy, nats", entropy * ln2},
      {"Hill number of order 1", std::pow(2.0, entropy)},
      {"Equivalent number of Rao's Q", column_.at("rao_q_equivalent")},
      {"Gini coefficient", gini},
      {"Corrected Gini coefficient", gini * 12 / 11},
      {"Interaction information (0, 1, 2), bits, co-information sign", interaction},
      {"The same in nats", interaction * ln2},
      {"Synergy sign (dit, infotheo), nats", -interaction * ln2},
  };
  const std::map<std::string, double> doc = worked_example();
  for (const auto& [quantity, value] : doc) {
    ASSERT_TRUE(expected.contains(quantity)) << "the test does not know '" << quantity << "'";
    // 15 significant digits in the document: off by at most half a unit of the 15th.
    EXPECT_LE(std::fabs(value - expected.at(quantity)), 6e-15 * std::fabs(expected.at(quantity)))
        << quantity << ": " << value << " in the document, " << expected.at(quantity) << " from the run";
  }
  EXPECT_EQ(doc.size(), expected.size());
  // The conversions the document states between fields.
  expect_close(column_.at("rao_q_equivalent"), 1 / (1 - rao_q), 1e-15, "1 / (1 - rao_q)");
  expect_close(column_.at("corrected_gini"), gini * 12 / 11, 1e-15, "n / (n - 1) gini");
  expect_close(column_.at("combined"),
               column_.at("positive_share") * (1 - gini) * column_.at("mean_disparity"), 1e-15, "combined");
  expect_close(column_.at("scaled_combined"), column_.at("combined") * 12, 1e-15, "scaled_combined");
}

// The conventions recomputed from the table by the textbook formulas, in
// natural logarithms, over all ordered pairs.
TEST_F(ConventionsTest, StatedConventionsHoldOnTheExample) {
  const std::size_t rows = matrix_.rows(), columns = matrix_.columns();
  ASSERT_EQ(rows, 12u);
  const auto total = [&](std::size_t c) {
    double t = 0;
    for (std::size_t r = 0; r < rows; ++r) t += matrix_.at(c, r);
    return t;
  };
  const auto similarity = [&](std::size_t r, std::size_t s) {
    double rs = 0, rr = 0, ss = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      rs += matrix_.at(c, r) * matrix_.at(c, s);
      rr += matrix_.at(c, r) * matrix_.at(c, r);
      ss += matrix_.at(c, s) * matrix_.at(c, s);
    }
    return rs / std::sqrt(rr * ss);
  };
  std::vector<double> p(rows);
  for (std::size_t r = 0; r < rows; ++r) p[r] = matrix_.at(0, r) / total(0);

  double rao = 0, concentration = 0, nats = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t s = 0; s < rows; ++s) {
      if (r != s && p[r] > 0 && p[s] > 0) rao += p[r] * p[s] * (1 - similarity(r, s));
    }
    concentration += p[r] * p[r];
    if (p[r] > 0) nats -= p[r] * std::log(p[r]);
  }
  expect_close(column_.at("rao_q"), rao, 1e-14, "Rao's Q over ordered pairs");
  expect_close(column_.at("simpson"), 1 - concentration, 1e-14, "1 - sum p^2");
  expect_close(column_.at("entropy") * std::log(2.0), nats, 1e-14, "Shannon in nats");

  std::vector<double> sorted(rows);
  for (std::size_t r = 0; r < rows; ++r) sorted[r] = matrix_.at(0, r);
  std::sort(sorted.begin(), sorted.end());
  double differences = 0;  // over all n^2 ordered pairs
  for (double a : sorted) {
    for (double b : sorted) differences += std::fabs(a - b);
  }
  const double n = static_cast<double>(rows);
  expect_close(column_.at("gini"), differences / (2 * n * n * (total(0) / n)), 1e-14, "Gini as mean difference");

  // The grouping rule of the pooled entropies, and the interaction
  // information as weighted single entropies plus a term of the totals.
  const auto h = [](std::initializer_list<double> shares) {
    double bits = 0;
    for (double w : shares) bits -= w * std::log2(w);
    return bits;
  };
  const double t[3] = {total(0), total(1), total(2)};
  const double h_single[3] = {triple_.at("entropy_i"), triple_.at("entropy_j"), triple_.at("entropy_k")};
  const double s_ij = t[0] + t[1], s_ik = t[0] + t[2], s_jk = t[1] + t[2], s_ijk = t[0] + t[1] + t[2];
  expect_close(triple_.at("entropy_ij"),
               t[0] / s_ij * h_single[0] + t[1] / s_ij * h_single[1] + h({t[0] / s_ij, t[1] / s_ij}), 1e-14,
               "grouping rule");
  const double beta[3] = {1 - t[0] / s_ij - t[0] / s_ik + t[0] / s_ijk, 1 - t[1] / s_ij - t[1] / s_jk + t[1] / s_ijk,
                          1 - t[2] / s_ik - t[2] / s_jk + t[2] / s_ijk};
  const double mass = h({t[0] / s_ijk, t[1] / s_ijk, t[2] / s_ijk}) - h({t[0] / s_ij, t[1] / s_ij}) -
                      h({t[0] / s_ik, t[2] / s_ik}) - h({t[1] / s_jk, t[2] / s_jk});
  expect_close(triple_.at("interaction_information"),
               beta[0] * h_single[0] + beta[1] * h_single[1] + beta[2] * h_single[2] + mass, 1e-13,
               "interaction information from the single entropies and the totals");
}

}  // namespace
