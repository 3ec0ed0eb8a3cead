// The record files as sinks of the engine: every record one CR LF-ended line
// of comma-separated fields (record_writer.h), appended to a ResultFile.
#pragma once

#include <span>
#include <string>

#include "diversity/column_diversity.h"
#include "platform/platform.h"
#include "triples/triple_walk.h"

namespace infodiv {

// The line of one triple record: i, j, k, then the fields of kTripleFields
// (output_fields.h), each as its kind says.
void append_triple_record(std::string& line, const TripleValues& values);
// The lines of `records` one after another, as append_triple_record writes
// each.
void append_triple_records(std::string& text, std::span<const TripleValues> records);
// The line of one column record: the fields of kColumnFields (output_fields.h),
// each as its kind says, then the mean disparity once more.
void append_column_record(std::string& line, const ColumnValues& values);

// Sinks that append each record's line to `file`; the triple records are
// formatted on the walk's workers. `file` must outlive the sink.
TripleSink triple_records_to(ResultFile& file);
ColumnSink column_records_to(ResultFile& file);

}  // namespace infodiv
