// Encodes result values into JSON documents. Supported values: bool, signed and unsigned
// integers, float and double, std::string (and string_view / C strings), records (record.h),
// protobuf messages, std::vector and sequences (below; always an array, [] when empty),
// std::optional and std::unique_ptr / std::shared_ptr / raw pointers (null when empty), and
// std::map with text or integer keys (an object, keys sorted as text).
#pragma once

#include <google/protobuf/message.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/record.h"
#include "tvoutput/json.h"
#include "tvoutput/proto_json.h"

namespace tvoutput {

// A list whose elements are made one at a time while it is written, for results too large to
// hold as records: it names its element type and hands each element, in order, to a function.
template <class T>
concept JsonSequence = requires(const T& v) {
  typename T::value_type;
  v.ForEach(std::function<void(const typename T::value_type&)>());
};

template <class T>
void WriteJson(JsonWriter& w, const T& v);

namespace json_detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPtr : std::false_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class K>
std::string KeyText(const K& k) {
  if constexpr (std::is_integral_v<K> && !std::is_same_v<K, bool>) {
    return std::to_string(k);
  } else {
    static_assert(std::is_convertible_v<const K&, std::string_view>,
                  "map keys must be texts or integers");
    return std::string(std::string_view(k));
  }
}

}  // namespace json_detail

template <class T>
void WriteJson(JsonWriter& w, const T& v) {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_enum_v<T>) {
    WriteJson(w, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.Float(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<T>) {
    w.String(std::string_view(v));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (v)
      w.String(v);
    else
      w.Null();
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    w.Null();
  } else if constexpr (base::Record<T>) {
    w.BeginObject();
    base::ForEachField<T>([&](const auto& f) {
      w.Key(f.key);
      WriteJson(w, v.*(f.member));
    });
    w.EndObject();
  } else if constexpr (std::is_base_of_v<google::protobuf::Message, T>) {
    WriteProtoJson(w, v);
  } else if constexpr (JsonSequence<T>) {
    w.BeginArray();
    v.ForEach([&](const typename T::value_type& e) { WriteJson(w, e); });
    w.EndArray();
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : v) WriteJson(w, e);
    w.EndArray();
  } else if constexpr (IsOptional<T>::value || IsSmartPtr<T>::value || std::is_pointer_v<T>) {
    if (v)
      WriteJson(w, *v);
    else
      w.Null();
  } else if constexpr (IsMap<T>::value) {
    std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
    for (const auto& [k, value] : v) entries.emplace_back(KeyText(k), &value);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    w.BeginObject();
    for (const auto& [k, value] : entries) {
      w.Key(k);
      WriteJson(w, *value);
    }
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

// True when every value of type T has a JSON form (no floating-point value that may be NaN, no
// protobuf message), so its document may be written out while it is made.
template <class T>
constexpr bool JsonCannotFail() {
  using namespace json_detail;
  if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T> || std::is_integral_v<T> ||
                std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t> ||
                std::is_convertible_v<const T&, std::string_view>) {
    return true;
  } else if constexpr (base::Record<T>) {
    return std::apply(
        [](const auto&... f) {
          return (JsonCannotFail<typename std::decay_t<decltype(f)>::Member>() && ...);
        },
        T::Fields());
  } else if constexpr (JsonSequence<T> || IsVector<T>::value || IsOptional<T>::value) {
    return JsonCannotFail<std::remove_cv_t<typename T::value_type>>();
  } else if constexpr (IsSmartPtr<T>::value) {
    return JsonCannotFail<std::remove_cv_t<typename T::element_type>>();
  } else if constexpr (IsMap<T>::value) {
    return JsonCannotFail<typename T::mapped_type>();
  } else {
    return false;
  }
}

// The whole document for `v`, or nullopt when it holds a value JSON cannot express.
template <class T>
std::optional<std::string> EncodeJson(const T& v) {
  JsonWriter w;
  WriteJson(w, v);
  if (!w.ok()) return std::nullopt;
  return w.str();
}

}  // namespace tvoutput
