// Result records declare their fields once, next to their members: the JSON key, the member and
// an optional table header tag. The JSON encoder and PrintTable both walk that one list, so the
// document and the table never drift apart.
//
//   struct PdRow {
//     uint32_t id = 0;
//     std::string name;
//     int64_t size = 0;
//     static constexpr auto Fields() {
//       return std::tuple{tvoutput::Field("Id", &PdRow::id, "id"),
//                         tvoutput::Field("Name", &PdRow::name, "name"),
//                         tvoutput::Field("Size", &PdRow::size, "size,text")};
//     }
//   };
//
// Fields are written to JSON in the listed order under their keys. A header tag names a table
// column: its first comma-separated part is the header text, further parts are options ("text":
// signed integers as plain decimal, left-aligned).
#pragma once

#include <string_view>
#include <tuple>

namespace tvoutput {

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

// A type whose fields are declared through a static Fields() list.
template <class T>
concept Record = requires {
  T::Fields();
};

// Calls fn(descriptor) for each declared field of T, in order.
template <Record T, class Fn>
constexpr void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, T::Fields());
}

}  // namespace tvoutput
