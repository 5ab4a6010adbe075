/*
 * Walks a protobuf message by descriptor and reflection and streams it into a JsonWriter.
 * WriteProtoJson takes the fields in declaration order, settles oneof groups first, skips what
 * LeftOut reports and hands the rest to the map, element or singular writer. Nested messages come
 * back to WriteProtoJson, so message depth becomes call depth. No function here returns an
 * encoding failure: it is recorded in the writer, and the caller has to check ok() afterwards.
 */
#include "tvoutput/proto_json.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tvoutput {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

// Builds the name word by word: "led_conf" gives "Led", drops the "_" before "c", then gives
// "Conf". An underscore stays when no lower-case letter follows, so "disk_2" becomes "Disk_2", and
// a leading one turns into "X", so "_id" becomes "XId".
std::string CamelCaseName(std::string_view s) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::string b;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && i + 1 < s.size() && lower(s[i + 1])) {
      // dropped before a lower-case letter
    } else if (c == '.') {
      b += '_';
    } else if (c == '_' && (i == 0 || s[i - 1] == '.')) {
      b += 'X';
    } else if (c == '_' && i + 1 < s.size() && lower(s[i + 1])) {
      // dropped before a lower-case letter, which then starts a word
    } else if (c >= '0' && c <= '9') {
      // A digit is copied alone and ends the word, so a letter after it is upper-cased:
      // "raid5level" becomes "Raid5Level".
      b += c;
    } else {
      if (lower(c)) c = static_cast<char>(c - 'a' + 'A');
      b += c;
      // Takes the rest of the word and leaves i on its last letter, since the outer loop steps
      // past it.
      for (; i + 1 < s.size() && lower(s[i + 1]); ++i) b += s[i + 1];
    }
  }
  return b;
}

namespace {

// Expects a field that is not repeated. The getter has to match cpp_type, because reflection
// aborts the program on a mismatch.
void WriteSingular(JsonWriter& w, const pb::Message& m, const FD* f) {
  const pb::Reflection* r = m.GetReflection();
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32:
      return w.Int(r->GetInt32(m, f));
    case FD::CPPTYPE_INT64:
      return w.Int(r->GetInt64(m, f));
    case FD::CPPTYPE_UINT32:
      return w.Uint(r->GetUInt32(m, f));
    case FD::CPPTYPE_UINT64:
      return w.Uint(r->GetUInt64(m, f));
    case FD::CPPTYPE_DOUBLE:
      return w.Double(r->GetDouble(m, f));
    case FD::CPPTYPE_FLOAT:
      return w.Float(r->GetFloat(m, f));
    case FD::CPPTYPE_BOOL:
      return w.Bool(r->GetBool(m, f));
    case FD::CPPTYPE_ENUM:
      return w.Int(r->GetEnumValue(m, f));
    case FD::CPPTYPE_STRING: {
      // Reflection may return a reference to scratch instead of to the message, so scratch has to
      // live until the value is written.
      std::string scratch;
      const std::string& v = r->GetStringReference(m, f, &scratch);
      // Text and bytes share one cpp_type; only type() tells which needs Base64.
      return f->type() == FD::TYPE_BYTES ? w.Bytes(v) : w.String(v);
    }
    case FD::CPPTYPE_MESSAGE:
      return WriteProtoJson(w, r->GetMessage(m, f));
  }
}

// The repeated counterpart of WriteSingular; i must be below the field's FieldSize.
void WriteElement(JsonWriter& w, const pb::Message& m, const FD* f, int i) {
  const pb::Reflection* r = m.GetReflection();
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32:
      return w.Int(r->GetRepeatedInt32(m, f, i));
    case FD::CPPTYPE_INT64:
      return w.Int(r->GetRepeatedInt64(m, f, i));
    case FD::CPPTYPE_UINT32:
      return w.Uint(r->GetRepeatedUInt32(m, f, i));
    case FD::CPPTYPE_UINT64:
      return w.Uint(r->GetRepeatedUInt64(m, f, i));
    case FD::CPPTYPE_DOUBLE:
      return w.Double(r->GetRepeatedDouble(m, f, i));
    case FD::CPPTYPE_FLOAT:
      return w.Float(r->GetRepeatedFloat(m, f, i));
    case FD::CPPTYPE_BOOL:
      return w.Bool(r->GetRepeatedBool(m, f, i));
    case FD::CPPTYPE_ENUM:
      return w.Int(r->GetRepeatedEnumValue(m, f, i));
    case FD::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& v = r->GetRepeatedStringReference(m, f, i, &scratch);
      return f->type() == FD::TYPE_BYTES ? w.Bytes(v) : w.String(v);
    }
    case FD::CPPTYPE_MESSAGE:
      return WriteProtoJson(w, r->GetRepeatedMessage(m, f, i));
  }
}

// The text form of a map key; false for key types that JSON objects cannot carry.
bool MapKeyText(const pb::Message& entry, const FD* k, std::string* out) {
  const pb::Reflection* r = entry.GetReflection();
  switch (k->cpp_type()) {
    case FD::CPPTYPE_INT32:
      *out = std::to_string(r->GetInt32(entry, k));
      return true;
    case FD::CPPTYPE_INT64:
      *out = std::to_string(r->GetInt64(entry, k));
      return true;
    case FD::CPPTYPE_UINT32:
      *out = std::to_string(r->GetUInt32(entry, k));
      return true;
    case FD::CPPTYPE_UINT64:
      *out = std::to_string(r->GetUInt64(entry, k));
      return true;
    case FD::CPPTYPE_STRING:
      *out = r->GetString(entry, k);
      return true;
    // Of the key types protobuf allows, only bool ends up here.
    default:
      return false;
  }
}

void WriteMap(JsonWriter& w, const pb::Message& m, const FD* f) {
  const pb::Reflection* r = m.GetReflection();
  const FD* key_field = f->message_type()->map_key();
  const FD* value_field = f->message_type()->map_value();
  std::vector<std::pair<std::string, const pb::Message*>> entries;
  // Reflection shows a map as repeated entry messages in no dependable order, hence the sort
  // below. It compares text, so key 10 comes before key 2. The entry pointers stay valid because
  // the message is not changed meanwhile.
  for (int i = 0, n = r->FieldSize(m, f); i < n; ++i) {
    const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
    std::string key;
    if (!MapKeyText(entry, key_field, &key)) {
      w.Fail();
      // The caller has already written this member's key, so a value must still follow it.
      w.Null();
      return;
    }
    entries.emplace_back(std::move(key), &entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  w.BeginObject();
  for (const auto& [key, entry] : entries) {
    w.Key(key);
    // Map values skip the LeftOut test, so a zero value keeps its key.
    WriteSingular(w, *entry, value_field);
  }
  w.EndObject();
}

// Whether a field without an oneof is left out: unset when it tracks presence, else zero.
bool LeftOut(const pb::Message& m, const FD* f) {
  const pb::Reflection* r = m.GetReflection();
  // Must come before the presence tests, as HasField may not be called on a repeated field.
  if (f->is_repeated()) return r->FieldSize(m, f) == 0;
  // With presence tracked, an explicitly set zero is kept; the zero tests below serve the other
  // fields.
  if (f->has_presence()) return !r->HasField(m, f);
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32:
      return r->GetInt32(m, f) == 0;
    case FD::CPPTYPE_INT64:
      return r->GetInt64(m, f) == 0;
    case FD::CPPTYPE_UINT32:
      return r->GetUInt32(m, f) == 0;
    case FD::CPPTYPE_UINT64:
      return r->GetUInt64(m, f) == 0;
    case FD::CPPTYPE_DOUBLE:
      // Negative zero equals 0 and is left out; NaN does not, so it reaches the writer and fails
      // the document.
      return r->GetDouble(m, f) == 0;
    case FD::CPPTYPE_FLOAT:
      return r->GetFloat(m, f) == 0;
    case FD::CPPTYPE_BOOL:
      return !r->GetBool(m, f);
    case FD::CPPTYPE_ENUM:
      return r->GetEnumValue(m, f) == 0;
    case FD::CPPTYPE_STRING: {
      std::string scratch;
      return r->GetStringReference(m, f, &scratch).empty();
    }
    case FD::CPPTYPE_MESSAGE:
      return !r->HasField(m, f);
  }
  return false;
}

}  // namespace

void WriteProtoJson(JsonWriter& w, const pb::Message& m) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  w.BeginObject();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* f = d->field(i);
    // The synthetic oneof behind a proto3 optional field is not reported here, so such a field is
    // written as a plain one.
    if (const pb::OneofDescriptor* o = f->real_containing_oneof()) {
      if (o->field(0) != f) continue;  // the group is written once, at its first member
      w.Key(CamelCaseName(o->name()));
      const FD* set = r->GetOneofFieldDescriptor(m, o);
      // Unlike a plain field, an unset group still shows up, as null.
      if (!set) {
        w.Null();
        continue;
      }
      w.BeginObject();
      w.Key(CamelCaseName(set->name()));
      // Written without a LeftOut test: a member set to 0 still appears, which tells it from an
      // unset group.
      WriteSingular(w, m, set);
      w.EndObject();
      continue;
    }
    if (LeftOut(m, f)) continue;
    w.Key(f->name());
    // Map fields also count as repeated, so this test has to come first.
    if (f->is_map()) {
      WriteMap(w, m, f);
    } else if (f->is_repeated()) {
      w.BeginArray();
      for (int k = 0, n = r->FieldSize(m, f); k < n; ++k) WriteElement(w, m, f, k);
      w.EndArray();
    } else {
      WriteSingular(w, m, f);
    }
  }
  w.EndObject();
}

}  // namespace tvoutput
