// Writes the manual page of tolvamon, tolvamon(1), from its command tree: the overview, each
// command with its use line, help (which states its exit status), options and examples, and the
// global options.
//
//   tolvamon_man_page OUTPUT-FILE VERSION DATE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "roff.h"
#include "tolvamon/root.h"

namespace {

using namespace manpage;

std::string Page(cli::Command& root, const std::string& version, const std::string& date) {
  std::ostringstream p;
  p << ".TH TOLVAMON 1 \"" << date << "\" \"tolvactl " << Roff(version)
    << "\" \"Vantorix administration\"\n";
  p << ".SH NAME\ntolvamon \\- " << Roff(root.short_help) << "\n";
  p << ".SH SYNOPSIS\n.nf\n";
  for (cli::Command* cmd : Visible(root)) p << Roff(cmd->UseLine()) << "\n";
  p << ".fi\n";
  p << ".SH DESCRIPTION\n" << Verbatim(root.long_help, false);
  p << ".SH COMMANDS\n";
  for (cli::Command* cmd : Visible(root)) {
    p << ".SS " << Roff(cmd->Name()) << "\n";
    p << ".B " << Roff(cmd->UseLine()) << "\n";
    p << Verbatim(cmd->long_help.empty() ? cmd->short_help : cmd->long_help);
    std::vector<const cli::Flag*> own;
    for (const cli::Flag* f : cmd->LocalFlags()) {
      if (f->name() != "help") own.push_back(f);
    }
    if (!own.empty()) p << ".PP\nOptions:\n.RS\n" << FlagLines(own) << ".RE\n";
    if (!cmd->example.empty()) p << ".PP\nExamples:\n" << Verbatim(cmd->example);
  }
  p << ".SH GLOBAL OPTIONS\n";
  std::vector<const cli::Flag*> global;
  for (const auto& f : root.PersistentFlags().all()) global.push_back(f.get());
  p << FlagLines(global);
  p << ".SH EXIT STATUS\n"
       "Each command states its own above. Wrong arguments and a daemon that cannot be reached "
       "give 3 (UNKNOWN) throughout.\n";
  p << ".SH FILES\n"
       ".TP\n.I <product root>/l10n/en\\-us.json\nThe message texts of the daemon's events.\n"
       ".TP\n.I /usr/share/doc/tolvactl/examples/\nsystemd units that refresh the metrics for "
       "node_exporter's textfile collector, and a Nagios command.\n";
  p << ".SH SEE ALSO\n.BR tolvactl (8)\n";
  return p.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT-FILE VERSION DATE\n", argv[0]);
    return 2;
  }
  auto root = tolvamon::NewRootCommand();
  for (const auto& c : root->commands()) c->EnsureHelpFlag();
  std::ofstream f(argv[1], std::ios::trunc);
  f << Page(*root, argv[2], argv[3]);
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
