/*
 * Turns option text into typed values, keeps them and lays them out for help. The four typed
 * factories write the default straight into a new flag's private fields and pass it to Add; after
 * that, Set is the path by which text changes the value. Add and Set both call Publish, which
 * copies the value into the caller's variable, so a target must stay alive as long as its flag can
 * still be set. FlagUsages reads the default text recorded at registration, so its listing does
 * not follow later values.
 */
#include "cli/flag.h"

#include <algorithm>

#include "cli/numparse.h"

namespace cli {
namespace {

// Matches whole words exactly, so "yes", "tRUE" and the empty text give nullopt, which Set reports
// as an error and does not confuse with false.
std::optional<bool> ParseBoolText(const std::string& s) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue)
    if (s == t) return true;
  for (const char* f : kFalse)
    if (s == f) return false;
  return std::nullopt;
}

// Splits one comma-separated record; double quotes enclose a field that holds commas, and a
// doubled quote inside stands for one quote.
std::optional<std::vector<std::string>> SplitCsv(const std::string& s) {
  std::vector<std::string> out;
  // Empty text is a record of no fields, while "a," goes through the loop and yields "a" and an
  // empty second field.
  if (s.empty()) return out;
  std::string field;
  size_t i = 0;
  while (true) {
    field.clear();
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (true) {
        // The text ended before the closing quote, as in "\"a".
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '"') {
          // Looks one character ahead to tell a doubled quote from the closing one: "\"a\"\"b\""
          // gives the field a"b.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      // After a closing quote only a comma or the end may follow, so "\"a\"b" is refused.
      if (i < s.size() && s[i] != ',') return std::nullopt;
    } else {
      while (i < s.size() && s[i] != ',') {
        if (s[i] == '"') return std::nullopt;
        field += s[i++];
      }
    }
    out.push_back(field);
    // The end is tested after the field is stored, which is what keeps an empty field behind a
    // trailing comma.
    if (i >= s.size()) break;
    ++i;  // the comma
  }
  return out;
}

// Writes a list in the form SplitCsv reads: the items a and b,c become a,"b,c", with quotes inside
// a quoted item doubled.
std::string JoinCsv(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    const std::string& f = v[i];
    if (f.find_first_of(",\"\n\r") != std::string::npos || (!f.empty() && f.front() == ' ')) {
      out += '"';
      for (char c : f) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += f;
    }
  }
  return out;
}

}  // namespace

Flag::Flag(std::string name, char shorthand, FlagType type, std::string usage)
    : name_(std::move(name)), shorthand_(shorthand), type_(type), usage_(std::move(usage)) {}

std::string Flag::type_word() const {
  switch (type_) {
    case FlagType::kBool:
      return "";
    case FlagType::kInt32:
      return "int32";
    case FlagType::kString:
      return "string";
    case FlagType::kStringList:
      return "strings";
  }
  return "";
}

// Lists get brackets around the joined items, the same form StringList records as default text.
std::string Flag::value_text() const {
  switch (type_) {
    case FlagType::kBool:
      return bool_value_ ? "true" : "false";
    case FlagType::kInt32:
      return std::to_string(int32_value_);
    case FlagType::kString:
      return string_value_;
    case FlagType::kStringList:
      return "[" + JoinCsv(list_value_) + "]";
  }
  return "";
}

// Each factory sets just the target of its own type, so at most one of these pointers is non-null.
void Flag::Publish() {
  if (bool_target_) *bool_target_ = bool_value_;
  if (int32_target_) *int32_target_ = int32_value_;
  if (string_target_) *string_target_ = string_value_;
  if (list_target_) *list_target_ = list_value_;
}

// On a parse error it returns before the value, changed_ or the target is touched, so the earlier
// value stays in force. Success marks the flag as changed even if the new value equals the
// default.
std::optional<std::string> Flag::Set(const std::string& value, bool* bad_integer) {
  if (bad_integer) *bad_integer = false;
  switch (type_) {
    case FlagType::kBool: {
      auto b = ParseBoolText(value);
      if (!b) return "parsing \"" + value + "\": invalid syntax";
      bool_value_ = *b;
      break;
    }
    case FlagType::kInt32: {
      // Base 0 lets the user write other notations: "0x10" stores 16 and "010" stores 8.
      auto r = ParseInt(value, 0, 32);
      if (auto* e = std::get_if<NumError>(&r)) {
        if (bad_integer) *bad_integer = true;
        return e->text;
      }
      // The cast loses nothing, because ParseInt was asked for 32 bits and has refused anything
      // outside that range.
      int32_value_ = static_cast<int32_t>(std::get<int64_t>(r));
      break;
    }
    case FlagType::kString:
      string_value_ = value;
      break;
    case FlagType::kStringList: {
      auto parts = SplitCsv(value);
      if (!parts) return "parsing \"" + value + "\": bad quoting";
      // The first successful Set replaces the default and later ones append: with default [x],
      // setting "a,b" and then "c" gives [a,b,c]. This must run before changed_ becomes true
      // below.
      if (!changed_) list_value_.clear();
      list_value_.insert(list_value_.end(), parts->begin(), parts->end());
      break;
    }
  }
  changed_ = true;
  Publish();
  return std::nullopt;
}

// Publishing here gives the target its default even if the option is never set. The returned
// reference stays valid as the vector grows, since the vector holds pointers and the flags
// themselves do not move.
Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  flag->Publish();
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

// Like the other factories, it fills the fields directly and not through Set, so changed() stays
// false. Value and target must be in place before Add, which publishes them.
Flag& FlagSet::Bool(const std::string& name, char shorthand, bool def, const std::string& usage,
                    bool* target) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagType::kBool, usage);
  f->bool_value_ = def;
  f->default_text_ = def ? "true" : "false";
  f->bool_target_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::Int32(const std::string& name, char shorthand, int32_t def, const std::string& usage,
                     int32_t* target) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagType::kInt32, usage);
  f->int32_value_ = def;
  f->default_text_ = std::to_string(def);
  f->int32_target_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::String(const std::string& name, char shorthand, const std::string& def,
                      const std::string& usage, std::string* target) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagType::kString, usage);
  f->string_value_ = def;
  f->default_text_ = def;
  f->string_target_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::StringList(const std::string& name, char shorthand,
                          const std::vector<std::string>& def, const std::string& usage,
                          std::vector<std::string>* target) {
  auto f = std::make_unique<Flag>(name, shorthand, FlagType::kStringList, usage);
  f->list_value_ = def;
  f->default_text_ = "[" + JoinCsv(def) + "]";
  f->list_target_ = target;
  return Add(std::move(f));
}

// Add does not check for duplicates, so with two flags of one name the first registered is found.
Flag* FlagSet::Lookup(const std::string& name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShort(char shorthand) const {
  // Zero marks a flag without a shorthand; searching for it would return the first such flag.
  if (shorthand == 0) return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand() == shorthand) return f.get();
  return nullptr;
}

// Works in two passes: the first builds each line's head and finds the widest, the second pads to
// that width.
std::string FlagUsages(const std::vector<const Flag*>& flags) {
  std::vector<const Flag*> sorted;
  for (const Flag* f : flags)
    if (!f->hidden()) sorted.push_back(f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });

  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag* f : sorted) {
    Line l;
    if (f->shorthand()) {
      l.head = std::string("  -") + f->shorthand() + ", --" + f->name();
    } else {
      // The six leading spaces match the length of "  -p, ", so long names line up whether or not
      // a shorthand exists.
      l.head = "      --" + f->name();
    }
    std::string word = f->type_word();
    if (!word.empty()) l.head += " " + word;
    width = std::max(width, l.head.size());
    l.usage = f->usage();
    // A default equal to the type's zero value is left out of the help text.
    bool zero = false;
    switch (f->type()) {
      case FlagType::kBool:
        zero = f->default_text() == "false";
        break;
      case FlagType::kInt32:
        zero = f->default_text() == "0";
        break;
      case FlagType::kString:
        zero = f->default_text().empty();
        break;
      case FlagType::kStringList:
        zero = f->default_text() == "[]";
        break;
    }
    if (!zero) {
      if (f->type() == FlagType::kString) {
        l.usage += " (default \"" + f->default_text() + "\")";
      } else {
        l.usage += " (default " + f->default_text() + ")";
      }
    }
    lines.push_back(std::move(l));
  }
  std::string out;
  for (const Line& l : lines) {
    out += l.head;
    // With a widest head of 18, a head of 11 gets 10 spaces, so both usages start after 21
    // characters.
    out.append(width - l.head.size() + 3, ' ');
    // A usage text of several lines keeps its later lines in the usage column.
    for (char c : l.usage) {
      out += c;
      if (c == '\n') out.append(width + 3, ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace cli
