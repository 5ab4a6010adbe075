/*
 * Turns an outcome into output and a single resulting error. NounPolicy wraps the daemon check and
 * Report as callbacks of a run policy. Report orders status line and data by the outcome's style
 * and by where the two streams lead, leaving JSON to WriteDocument. Every style calls
 * data.Finish() once, after any printing of data, because only then is a write failure known.
 */
#include "tolvactl/runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tvoutput/json.h"
#include "tvoutput/result.h"
#include "tvutils/check.h"

namespace tolvactl {
namespace {

// Whether descriptors `a` and `b` lead to the same file (a terminal, or a file both go to).
bool SamePlace(int a, int b) {
  struct stat sa {
  }, sb{};
  // Device and inode together identify a file. A failed fstat counts as different places.
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void WriteDocument(cli::Command& cmd, const tvoutput::Outcome& o) {
  // Carries the outcome's own error only; a failure to write the data comes to light after the
  // document is done.
  tvoutput::CommandResult r = tvoutput::MakeCommandResult(cmd, o.error());
  std::ostream& out = cmd.out();
  const bool stream = o.stream_json();
  tvoutput::JsonWriter w(stream ? &out : nullptr);
  w.BeginObject();
  w.Key("ErrorCode");
  w.Uint(r.error_code);
  w.Key("ErrorMessage");
  w.String(r.error_message);
  w.Key("Result");
  o.WriteResult(w);
  w.EndObject();
  // A document that cannot be encoded leaves an empty line in its place.
  if (stream) w.Flush();
  out << (w.ok() ? w.str() : std::string()) << "\n";
}

}  // namespace

base::MaybeError Report(cli::Command& cmd, const tvoutput::Outcome& o, const std::string& format,
                        os::DataStream& data) {
  using Style = tvoutput::Outcome::Style;
  // Taken before SetErr below, so it stays the real error stream while the command's is
  // redirected.
  std::ostream& err = cmd.err();
  auto status_line = [&cmd](const base::MaybeError& e) {
    return tvoutput::StatusLine(tvoutput::MakeCommandResult(cmd, e));
  };
  base::MaybeError written;
  switch (o.style()) {
    case Style::kDocument: {
      const bool json = format == "json";
      if (SamePlace(data.fd(), STDERR_FILENO)) {
        err << status_line(o.error());
        if (json) {
          WriteDocument(cmd, o);
        } else {
          o.Print(cmd);
        }
        written = data.Finish();
        // The first status line was printed before the write ended, so a late failure needs a
        // second one.
        if (written && !o.error()) err << status_line(written);
        break;
      }
      // The data first; what the printer writes beside it waits for the status line.
      std::ostringstream held;
      cmd.SetErr(&held);
      if (json) {
        WriteDocument(cmd, o);
      } else {
        o.Print(cmd);
      }
      // `held` is local to this block, so the command must let go of it here.
      cmd.SetErr(nullptr);
      written = data.Finish();
      err << status_line(o.error() ? o.error() : written) << held.str();
      break;
    }
    case Style::kLines:
      o.Print(cmd);
      written = data.Finish();
      // A success without a name prints no result line.
      if (o.error() || !o.name().empty()) {
        tvoutput::PrintCommandResultLine(cmd, o.error(), o.name());
      }
      if (written && !o.error()) tvoutput::PrintCommandResultLine(cmd, written, "");
      break;
    case Style::kQuiet:
      written = data.Finish();
      if (o.error() || written) err << status_line(o.error() ? o.error() : written);
      break;
  }
  err.flush();
  // The outcome's own error wins over a write failure.
  return o.error() ? o.error() : written;
}

run::Policy NounPolicy(bool needs_daemon) {
  run::Policy policy;
  if (needs_daemon) {
    policy.precondition = [](run::Context& ctx) {
      return tvutils::CheckDaemon(ctx.api(), ctx.settings().format);
    };
  }
  policy.report = [](run::Context& ctx, const tvoutput::Outcome& o) {
    return Report(ctx.cmd(), o, ctx.settings().format, ctx.data());
  };
  return policy;
}

}  // namespace tolvactl
