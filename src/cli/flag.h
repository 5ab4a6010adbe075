// Typed command-line flags: bool, 32-bit signed integer, text and list of texts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/completion.h"

namespace cli {

class Command;

enum class FlagType { kBool, kInt32, kString, kStringList };

class Flag {
 public:
  Flag(std::string name, char shorthand, FlagType type, std::string usage);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  FlagType type() const { return type_; }
  const std::string& usage() const { return usage_; }
  bool changed() const { return changed_; }
  bool hidden() const { return hidden_; }
  void set_hidden(bool hidden) { hidden_ = hidden; }

  // The default value as help shows it ("50056", "default", "[a,b]", "false").
  const std::string& default_text() const { return default_text_; }
  // Type word shown after the flag name in help ("int32", "string", "strings", none for bool).
  std::string type_word() const;
  // The current value as text, in the default's form.
  std::string value_text() const;

  // Sets the value from its textual form. Returns the parser's error text on failure; a
  // non-integer value for an integer flag is reported through *int_syntax.
  std::optional<std::string> Set(const std::string& value, bool* bad_integer);

  bool bool_value() const { return bool_value_; }
  int32_t int32_value() const { return int32_value_; }
  const std::string& string_value() const { return string_value_; }
  const std::vector<std::string>& list_value() const { return list_value_; }

  // Completion of the flag's value; absent means file completion by the shell.
  CompletionFunc completion;

 private:
  friend class FlagSet;
  void Publish();

  std::string name_;
  char shorthand_;
  FlagType type_;
  std::string usage_;
  std::string default_text_;
  bool changed_ = false;
  bool hidden_ = false;

  bool bool_value_ = false;
  int32_t int32_value_ = 0;
  std::string string_value_;
  std::vector<std::string> list_value_;

  // Optional variables kept in step with the value.
  bool* bool_target_ = nullptr;
  int32_t* int32_target_ = nullptr;
  std::string* string_target_ = nullptr;
  std::vector<std::string>* list_target_ = nullptr;
};

// An ordered set of flags owned by one command (its local or its persistent flags).
class FlagSet {
 public:
  Flag& Bool(const std::string& name, char shorthand, bool def, const std::string& usage,
             bool* target = nullptr);
  Flag& Int32(const std::string& name, char shorthand, int32_t def, const std::string& usage,
              int32_t* target = nullptr);
  Flag& String(const std::string& name, char shorthand, const std::string& def,
               const std::string& usage, std::string* target = nullptr);
  Flag& StringList(const std::string& name, char shorthand, const std::vector<std::string>& def,
                   const std::string& usage, std::vector<std::string>* target = nullptr);

  Flag* Lookup(const std::string& name) const;
  Flag* LookupShort(char shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Renders the flag listing of help: one line per visible flag, sorted by name, usage texts in one
// column. Lines end in "\n".
std::string FlagUsages(const std::vector<const Flag*>& flags);

}  // namespace cli
