// Tables of result records: one column per field with a header tag (record.h), box-drawing
// borders on all four sides, cells padded by one space, long cells word-wrapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/record.h"

namespace tvoutput {

struct TableCell {
  std::string text;
  bool right_aligned = false;
};

// A header tag split into the column's header text (its first comma-separated part) and the
// "text" option.
struct HeaderTag {
  std::string_view name;
  bool text = false;
};
HeaderTag ParseHeaderTag(std::string_view tag);

// Signed integers in cells: plain decimal below 1000 (every negative number included), else the
// leading digit group, ".", the next digit (cut, not rounded) and K, M, B or T: 4420 → "4.4K",
// 1234567 → "1.2M", -1500 → "-1500".
std::string CompactNumber(int64_t v);

// Splits `text` into lines of at most `limit` characters at spaces where its words allow; a
// limit of 0 keeps the text whole. Line breaks in the text always start a new line.
std::vector<std::string> WrapCell(const std::string& text, size_t limit);

// Characters (UTF-8 code points) in `s`.
size_t DisplayWidth(std::string_view s);

// Renders headers (as declared: upper-cased and "_" → " " here, row count added to the first
// when there are more than three rows) and the rows of `cells`, one after the other, each with
// one cell per header. Prints nothing when there are no rows.
void RenderTable(const std::vector<std::string>& headers, const std::vector<TableCell>& cells,
                 size_t limit, bool row_lines, std::ostream& os);

template <class V>
TableCell TableCellOf(const V& v, bool text_option);

template <class V>
TableCell TableCellOf(const std::optional<V>& v, bool text_option) {
  if (!v) return {};
  return TableCellOf(*v, text_option);
}

// The cell of one field value: see PrintTable for the forms; an empty optional is an empty cell.
template <class V>
TableCell TableCellOf(const V& v, bool text_option) {
  if constexpr (std::is_same_v<V, bool>) {
    return {v ? "Yes" : "No", false};
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    if (text_option) return {std::to_string(v), false};
    return {CompactNumber(v), true};
  } else if constexpr (std::is_integral_v<V>) {
    return {std::to_string(v), false};
  } else if constexpr (std::is_floating_point_v<V>) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return {buf, true};
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return {std::string(std::string_view(v)), false};
  } else {
    static_assert(sizeof(V) == 0, "type has no table cell form");
  }
}

// The columns are those of T::Columns() when the record declares them, else its fields with a
// header tag, in field order.
template <base::Record T>
void PrintTable(const T* rows, size_t count, size_t limit, bool row_lines, std::ostream& os) {
  std::vector<std::string> headers;
  std::vector<bool> text_option;  // per column, from its header tag
  auto add_column = [&](std::string_view tag) {
    HeaderTag h = ParseHeaderTag(tag);
    headers.emplace_back(h.name);
    text_option.push_back(h.text);
  };
  std::vector<TableCell> cells;
  if constexpr (base::RecordWithColumns<T>) {
    std::apply([&](const auto&... c) { (add_column(c.header), ...); }, T::Columns());
    cells.reserve(count * headers.size());
    for (size_t i = 0; i < count; ++i) {
      size_t col = 0;
      std::apply(
          [&](const auto&... c) {
            (cells.push_back(TableCellOf(std::invoke(c.get, rows[i]), text_option[col++])), ...);
          },
          T::Columns());
    }
  } else {
    base::ForEachField<T>([&](const auto& f) {
      if (!f.header.empty()) add_column(f.header);
    });
    cells.reserve(count * headers.size());
    for (size_t i = 0; i < count; ++i) {
      size_t col = 0;
      base::ForEachField<T>([&](const auto& f) {
        if (!f.header.empty())
          cells.push_back(TableCellOf(rows[i].*(f.member), text_option[col++]));
      });
    }
  }
  RenderTable(headers, cells, limit, row_lines, os);
}

// Renders `rows` as a table; `limit` is the row character limit of a cell (0: no wrapping);
// `row_lines` draws a rule after every row instead of only at the bottom.
template <base::Record T>
void PrintTable(const std::vector<T>& rows, size_t limit, bool row_lines, std::ostream& os) {
  PrintTable(rows.data(), rows.size(), limit, row_lines, os);
}
template <base::Record T>
void PrintTable(const T& row, size_t limit, bool row_lines, std::ostream& os) {
  PrintTable(&row, 1, limit, row_lines, os);
}

}  // namespace tvoutput
