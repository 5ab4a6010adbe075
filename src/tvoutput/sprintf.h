// printf-style formatting that takes each argument with its own type, so "%d" serves every
// integer width and "%s" takes std::string directly. Length modifiers (l, ll, z, ...) in a
// format are accepted and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tvoutput {

// One argument of Sprintf, reduced to a small set of kinds.
struct FormatArg {
  enum class Kind { kSigned, kUnsigned, kDouble, kString, kBool };
  Kind kind = Kind::kSigned;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string_view s;
  bool b = false;
};

template <class T>
FormatArg MakeFormatArg(const T& v) {
  FormatArg a;
  if constexpr (std::is_same_v<T, bool>) {
    a.kind = FormatArg::Kind::kBool;
    a.b = v;
  } else if constexpr (std::is_enum_v<T>) {
    a.kind = FormatArg::Kind::kSigned;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    a.kind = FormatArg::Kind::kSigned;
    a.i = v;
  } else if constexpr (std::is_integral_v<T>) {
    a.kind = FormatArg::Kind::kUnsigned;
    a.u = v;
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = FormatArg::Kind::kDouble;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_pointer_v<T>) {
    static_assert(std::is_convertible_v<T, const char*>, "unsupported format argument");
    a.kind = FormatArg::Kind::kString;
    a.s = v ? std::string_view(v) : std::string_view("(null)");
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "unsupported format argument");
    a.kind = FormatArg::Kind::kString;
    a.s = v;
  }
  return a;
}

// Fills `format` with `count` arguments.
std::string FormatWithArgs(std::string_view format, const FormatArg* args, size_t count);

// Verbs: d i u x X o c (integers), f F e E g G (floating point), s q (texts), t (booleans),
// v (any, in its natural form) and %% for a percent sign. Flags, width and precision as printf.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const FormatArg list[] = {MakeFormatArg(args)..., FormatArg{}};
  return FormatWithArgs(format, list, sizeof...(A));
}

}  // namespace tvoutput
