/*
 * Turns the job's messages into flat byte strings and back. Each field is written as its raw bytes
 * in a fixed order, and vectors and text are preceded by a 64-bit count. An optional stop is
 * written as a one-byte flag, then its kind and place. Writer appends, and Reader consumes from
 * the front, throwing std::length_error when a count or field runs past the bytes left. Each
 * encoder and its decoder must list fields in the same order, and every process must share type
 * layouts and byte order.
 */
#include "mpi/wire.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace infodiv::mpi {
namespace {

// Records are copied as raw bytes, which is valid only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<TripleValues> && std::is_trivially_copyable_v<ColumnValues> &&
              std::is_trivially_copyable_v<ColumnMoments>);

class Writer {
 public:
  template <class T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    // Copies the object's bytes in the host's byte order, padding included.
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <class T>
  void values(const std::vector<T>& v) {
    value(static_cast<std::uint64_t>(v.size()));
    // An empty vector writes only its count of 0.
    if (!v.empty()) bytes_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
  void text(std::string_view t) {
    value(static_cast<std::uint64_t>(t.size()));
    bytes_.append(t);
  }
  void stop(const std::optional<Stop>& s) {
    // Writes 1 when a stop is present and 0 otherwise.
    value(static_cast<std::uint8_t>(s.has_value()));
    if (!s) return;
    value(s->kind);
    text(s->where);
  }
  // The bytes are moved out, leaving the writer empty.
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <class T>
  T value() {
    // memcpy reads the value at any alignment within the string.
    T v;
    std::memcpy(&v, take(sizeof v).data(), sizeof v);
    return v;
  }
  template <class T>
  std::vector<T> values() {
    const auto count = value<std::uint64_t>();
    // The count is checked against the bytes left before allocating, and the division avoids
    // overflowing count * sizeof(T); with 40 bytes left and 8-byte elements, at most 5 are
    // accepted.
    if (count > bytes_.size() / sizeof(T)) throw std::length_error("a message shorter than its count");
    std::vector<T> v(count);
    if (count != 0) std::memcpy(v.data(), take(count * sizeof(T)).data(), count * sizeof(T));
    return v;
  }
  std::string text() { return std::string(take(value<std::uint64_t>())); }
  std::optional<Stop> stop() {
    // Any nonzero flag counts as a present stop.
    if (value<std::uint8_t>() == 0) return std::nullopt;
    Stop s;
    s.kind = value<ErrorKind>();
    s.where = text();
    return s;
  }

 private:
  // The returned view points into the caller's bytes, which must outlive the reader.
  std::string_view take(std::size_t count) {
    if (count > bytes_.size()) throw std::length_error("a message shorter than its contents");
    const std::string_view part = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return part;
  }

  std::string_view bytes_;
};

}  // namespace

std::string encode_names(const std::vector<std::string>& names) {
  Writer w;
  w.value(static_cast<std::uint64_t>(names.size()));
  for (const std::string& name : names) w.text(name);
  return w.take();
}

std::vector<std::string> decode_names(std::string_view bytes) {
  Reader r(bytes);
  std::vector<std::string> names(r.value<std::uint64_t>());
  for (std::string& name : names) name = r.text();
  return names;
}

// The field order here must match decode_block.
std::string encode_block(const BlockResult& result) {
  Writer w;
  w.value(result.block);
  w.values(result.records);
  w.text(result.text);
  w.values(result.piece_sizes);
  w.stop(result.stop);
  w.values(result.piece_records);
  return w.take();
}

BlockResult decode_block(std::string_view bytes) {
  Reader r(bytes);
  BlockResult result;
  result.block = r.value<std::uint64_t>();
  result.records = r.values<TripleValues>();
  result.text = r.text();
  result.piece_sizes = r.values<std::uint64_t>();
  // The piece sizes must add up to the text's length; sizes {3, 5} fit a text of 8 bytes.
  std::uint64_t pieces = 0;
  for (const std::uint64_t size : result.piece_sizes) pieces += size;
  if (pieces != result.text.size()) throw std::length_error("pieces that do not make up a block's text");
  result.stop = r.stop();
  result.piece_records = r.values<std::uint64_t>();
  // piece_records may be empty. When it is not, it needs one count per piece, and the counts must
  // add up to the records; {2, 1} against pieces {3, 5} needs 3 records.
  if (!result.piece_records.empty()) {
    std::uint64_t records = 0;
    for (const std::uint64_t count : result.piece_records) records += count;
    if (result.piece_records.size() != result.piece_sizes.size() || records != result.records.size()) {
      throw std::length_error("records that do not make up a block's pieces");
    }
  }
  return result;
}

std::string encode_columns(const ColumnResult& result) {
  Writer w;
  w.value(result.first);
  w.values(result.values);
  w.stop(result.stop);
  return w.take();
}

// Unlike decode_block, this checks no sizes beyond the counts themselves.
ColumnResult decode_columns(std::string_view bytes) {
  Reader r(bytes);
  ColumnResult result;
  result.first = r.value<std::uint64_t>();
  result.values = r.values<ColumnValues>();
  result.stop = r.stop();
  return result;
}

std::string encode_replicate(const ReplicateResult& result) {
  Writer w;
  w.value(result.replicate);
  w.values(result.values.measures);
  w.values(result.values.moments);
  w.values(result.values.totals);
  w.stop(result.stop);
  return w.take();
}

ReplicateResult decode_replicate(std::string_view bytes) {
  // Doubles come across bit for bit, so process 0 stores the same values the sender computed.
  Reader r(bytes);
  ReplicateResult result;
  result.replicate = r.value<std::uint64_t>();
  result.values.measures = r.values<double>();
  result.values.moments = r.values<ColumnMoments>();
  result.values.totals = r.values<double>();
  result.stop = r.stop();
  return result;
}

}  // namespace infodiv::mpi
