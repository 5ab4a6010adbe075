// A streaming writer of the program's JSON documents: four spaces of indent per level, no
// prefix, `"key": value`, empty objects and arrays as {} and [] on one line. Strings are escaped
// for safe embedding (<, >, & and U+2028/U+2029 as \u escapes, invalid UTF-8 as \ufffd).
// A value JSON cannot express (NaN, infinities, unsupported map keys) marks the document failed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tvoutput {

class JsonWriter {
 public:
  JsonWriter() = default;
  // Hands the document to `sink` in pieces as it grows, instead of keeping it whole; Flush writes
  // the rest. Only for documents that cannot fail (JsonCannotFail in json_encode.h): what was
  // written cannot be taken back.
  explicit JsonWriter(std::ostream* sink) : sink_(sink) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Names the next member of the current object.
  void Key(std::string_view key);

  void Null();
  void Bool(bool v);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Double(double v);
  void Float(float v);
  void String(std::string_view v);
  // Standard Base64 with padding, as a string.
  void Bytes(std::string_view v);

  // Marks the document as not encodable.
  void Fail() { failed_ = true; }
  bool ok() const { return !failed_; }
  // The document, or what of it was not yet handed to the sink.
  const std::string& str() const { return out_; }
  // Writes what is held to the sink, if there is one.
  void Flush();

 private:
  static constexpr size_t kChunk = 64 * 1024;
  void BeforeValue();
  void End(char close);
  void NewLine(size_t depth);

  std::ostream* sink_ = nullptr;
  std::string out_;
  std::vector<size_t> counts_;  // members written so far, per open object or array
  bool after_key_ = false;
  bool failed_ = false;
};

// Appends `s` as a quoted, escaped JSON string.
void AppendJsonString(std::string& out, std::string_view s);
// The number text of a double or float in the document's format: shortest round-trip digits,
// plain notation unless the magnitude is below 1e-6 or at least 1e21. Empty for NaN and infinities.
std::string JsonDouble(double v);
std::string JsonFloat(float v);
std::string Base64(std::string_view bytes);

}  // namespace tvoutput
