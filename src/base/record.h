// Result records declare their fields once, next to their members: the JSON key, the member and
// an optional table header tag. The JSON encoder and PrintTable both walk that one list, so the
// document and the table never drift apart.
//
//   struct PdRow {
//     uint32_t id = 0;
//     std::string name;
//     int64_t size = 0;
//     static constexpr auto Fields() {
//       return std::tuple{base::Field("Id", &PdRow::id, "id"),
//                         base::Field("Name", &PdRow::name, "name"),
//                         base::Field("Size", &PdRow::size, "size,text")};
//     }
//   };
//
// Fields are written to JSON in the listed order under their keys. A header tag names a table
// column: its first comma-separated part is the header text, further parts are options ("text":
// signed integers as plain decimal, left-aligned).
#pragma once

#include <string_view>
#include <tuple>

namespace base {

template <class C, class M>
struct FieldDesc {
  using Class = C;
  using Member = M;
  std::string_view key;
  M C::*member;
  std::string_view header;  // empty: no table column
};

template <class C, class M>
constexpr FieldDesc<C, M> Field(std::string_view key, M C::*member, std::string_view header = {}) {
  return FieldDesc<C, M>{key, member, header};
}

// A table column whose cell is not one field as it is (a size in words, states joined), or whose
// place in the table differs from the field order: its header tag (as for Field) and what gives
// its cell, a member or a function of the row. A record lists such columns in a static Columns()
// beside Fields(); the table then has those columns, in that order.
//
//     static constexpr auto Columns() {
//       return std::tuple{base::Column("id", &PdRow::id),
//                         base::Column("size", +[](const PdRow& r) { return Words(r.size); })};
//     }
template <class C, class Get>
struct ColumnDesc {
  using Class = C;
  std::string_view header;
  Get get;
};

template <class C, class R>
constexpr ColumnDesc<C, R (*)(const C&)> Column(std::string_view header, R (*get)(const C&)) {
  return ColumnDesc<C, R (*)(const C&)>{header, get};
}
template <class C, class M>
constexpr ColumnDesc<C, M C::*> Column(std::string_view header, M C::*member) {
  return ColumnDesc<C, M C::*>{header, member};
}

// A type whose fields are declared through a static Fields() list.
template <class T>
concept Record = requires {
  T::Fields();
};

// A record that declares its table columns apart from its fields.
template <class T>
concept RecordWithColumns = Record<T> && requires {
  T::Columns();
};

// Calls fn(descriptor) for each declared field of T, in order.
template <Record T, class Fn>
constexpr void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, T::Fields());
}

}  // namespace base
