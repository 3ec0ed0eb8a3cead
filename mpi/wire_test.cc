#include "mpi/wire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cmath>
#include <stdexcept>

namespace infodiv::mpi {
namespace {

bool same_bytes(const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WireTest, MessagesComeBackAsTheyWent) {
  TripleValues t;
  t.i = 1, t.j = 5, t.k = 9;
  t.interaction = -0.25;
  t.interaction_decimal = *Decimal::from_double(-0.25);
  t.entropy = {1, 2, 3, 4, 5, 6, 0x1p-1074};
  BlockResult block{7, {t, t}, "0,1,2\r\n0,1,3\r\n", {7, 7}, Stop{ErrorKind::Overflow, "triple (0, 1, 3)"}, {1, 1}};
  const BlockResult b = decode_block(encode_block(block));
  EXPECT_EQ(b.block, 7u);
  ASSERT_EQ(b.records.size(), 2u);
  EXPECT_TRUE(same_bytes(b.records[1], t));
  EXPECT_EQ(b.text, block.text);
  EXPECT_EQ(b.piece_sizes, block.piece_sizes);
  EXPECT_EQ(b.piece_records, block.piece_records);
  ASSERT_TRUE(b.stop);
  EXPECT_EQ(b.stop->kind, ErrorKind::Overflow);
  EXPECT_EQ(b.stop->where, "triple (0, 1, 3)");
  EXPECT_FALSE(decode_block(encode_block(BlockResult{})).stop);

  ColumnValues v;
  v.stats.total = 143;
  v.pair_count = 28;
  v.simpson_decimal = *Decimal::from_double(0.8483544427600374);
  const ColumnResult c = decode_columns(encode_columns({3, {v}, std::nullopt}));
  EXPECT_EQ(c.first, 3u);
  ASSERT_EQ(c.values.size(), 1u);
  EXPECT_TRUE(same_bytes(c.values[0], v));
  EXPECT_FALSE(c.stop);

  ReplicateResult replicate;
  replicate.replicate = 41;
  replicate.values.measures = {0.1, std::numeric_limits<double>::quiet_NaN(), 0x1p-1074};
  replicate.values.moments.resize(2);
  replicate.values.moments[1].positive.mass = 7.5;
  replicate.values.totals = {3, -0.0};
  const ReplicateResult r = decode_replicate(encode_replicate(replicate));
  EXPECT_EQ(r.replicate, 41u);
  ASSERT_EQ(r.values.measures.size(), 3u);
  EXPECT_TRUE(std::memcmp(r.values.measures.data(), replicate.values.measures.data(), 3 * sizeof(double)) == 0);
  ASSERT_EQ(r.values.moments.size(), 2u);
  EXPECT_TRUE(same_bytes(r.values.moments[1], replicate.values.moments[1]));
  EXPECT_TRUE(std::signbit(r.values.totals[1]));
  EXPECT_FALSE(r.stop);
  const ReplicateResult stopped = decode_replicate(encode_replicate({5, {}, Stop{ErrorKind::Interrupted, ""}}));
  ASSERT_TRUE(stopped.stop);
  EXPECT_EQ(stopped.stop->kind, ErrorKind::Interrupted);

  const std::vector<std::string> names = {"Baetis, sp.", "", "007"};
  EXPECT_EQ(decode_names(encode_names(names)), names);
  EXPECT_TRUE(decode_names(encode_names({})).empty());
}

TEST(WireTest, ACutMessageIsRefused) {
  const std::string records = encode_block(BlockResult{1, {TripleValues{}}, "a\n", {2}, std::nullopt, {2}});
  EXPECT_THROW(decode_block(records), std::length_error);
  const std::string bytes = encode_block(BlockResult{1, {}, "some lines\r\n", {12}, std::nullopt, {}});
  EXPECT_THROW(decode_block(std::string_view(bytes).substr(0, bytes.size() - 4)), std::length_error);
}

}  // namespace
}  // namespace infodiv::mpi
