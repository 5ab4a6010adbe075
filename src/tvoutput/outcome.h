// What a command came to, as the command runner reports it, once: the error (none on success),
// the result record with its JSON form and its printer, and how the status line reads. A command
// builds its outcome and returns it; it never reports by itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "cli/command.h"
#include "tvoutput/json_encode.h"

namespace tvoutput {

// Writes a result in the default format: tables and listings on the command's output stream,
// item lines on its error stream.
template <class T>
using Printer = std::function<void(cli::Command&, const T&)>;

class Outcome {
 public:
  // How the outcome is reported.
  enum class Style {
    // The status line ("List physical drive successfully."), then in format "json" the document
    // with "ErrorCode", "ErrorMessage" and "Result", otherwise the printer.
    kDocument,
    // Lines only, in every format (the wizards and restore): the printer's item lines, then one
    // line for the outcome naming `name` ("Icreate drive group DG1 successfully."); a success
    // without a name adds no line.
    kLines,
    // Nothing but what the command wrote itself (help, completion scripts); a failure gets its
    // status line.
    kQuiet,
  };

  // No result record.
  Outcome(base::MaybeError error = std::nullopt)  // NOLINT(google-explicit-constructor)
      : error_(std::move(error)) {}
  Outcome(base::Error error)  // NOLINT(google-explicit-constructor)
      : error_(std::move(error)) {}

  // `result`, written as JSON in format "json" and by `printer` (when given) otherwise, whatever
  // the error.
  template <class T>
  static Outcome Of(base::MaybeError error, T result,
                    std::type_identity_t<Printer<T>> printer = nullptr) {
    Outcome o(std::move(error));
    auto held = std::make_shared<const T>(std::move(result));
    o.json_ = [held](JsonWriter& w) { WriteJson(w, *held); };
    o.stream_json_ = JsonCannotFail<T>();
    if (printer) o.print_ = [held, printer](cli::Command& cmd) { printer(cmd, *held); };
    return o;
  }

  // An outcome reported in lines only (Style::kLines): `items` (may be empty) writes the item
  // lines, then a line for the outcome names `name`.
  static Outcome Lines(base::MaybeError error, std::string name = "",
                       std::function<void(cli::Command&)> items = nullptr) {
    Outcome o(std::move(error));
    o.style_ = Style::kLines;
    o.name_ = std::move(name);
    o.print_ = std::move(items);
    return o;
  }

  // An outcome whose command wrote everything itself (Style::kQuiet).
  static Outcome Quiet(base::MaybeError error = std::nullopt) {
    Outcome o(std::move(error));
    o.style_ = Style::kQuiet;
    return o;
  }

  // Keeps `held` (a lock the result was read under, for example) until the outcome is reported.
  Outcome& Hold(std::shared_ptr<const void> held) {
    held_ = std::move(held);
    return *this;
  }

  const base::MaybeError& error() const { return error_; }
  Style style() const { return style_; }
  const std::string& name() const { return name_; }
  // Writes the result's JSON value; a null without a result.
  void WriteResult(JsonWriter& w) const {
    if (json_)
      json_(w);
    else
      w.Null();
  }
  // Whether the document may go out in pieces while it is written (its encoding cannot fail).
  bool stream_json() const { return stream_json_ || !json_; }
  // Runs the printer, if there is one.
  void Print(cli::Command& cmd) const {
    if (print_) print_(cmd);
  }

 private:
  base::MaybeError error_;
  Style style_ = Style::kDocument;
  std::string name_;
  std::function<void(JsonWriter&)> json_;
  bool stream_json_ = false;
  std::function<void(cli::Command&)> print_;
  std::shared_ptr<const void> held_;
};

}  // namespace tvoutput
