// Writes the manual pages of tolvactl from its command tree, so that they cannot drift from the
// program: tolvactl(8) with the overview, global options, exit status, files and environment, and
// one page per verb, tolvactl-<verb>(8), with its nouns, use lines, aliases, options and examples.
//
//   tolvactl_man_pages OUTPUT-FOLDER VERSION DATE
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "roff.h"
#include "tolvactl/root.h"

namespace {

using namespace manpage;

// Only the version passes through Roff, so 1.2-3 is written as 1.2\-3; name and date go in as
// given, the date inside quotes because macro arguments end at a space.
std::string Header(const std::string& name, const std::string& version, const std::string& date) {
  return ".TH " + name + " 8 \"" + date + "\" \"tolvactl " + Roff(version) +
         "\" \"Vantorix administration\"\n";
}

// Mixes fixed prose with parts read from the command tree. The prose is roff already, with its
// escapes written by hand, and must not pass through Roff, which would turn \fB into \efB and
// print it as text. Whatever comes from the tree is plain text and does need Roff, Verbatim or
// FlagLines.
std::string RootPage(cli::Command& root, const std::string& version, const std::string& date) {
  std::ostringstream p;
  p << Header("TOLVACTL", version, date);
  p << ".SH NAME\ntolvactl \\- manage Vantorix NVMe RAID arrays\n";
  p << ".SH SYNOPSIS\n.B tolvactl\n\\fIverb\\fR \\fInoun\\fR [\\fIarguments\\fR] "
       "[\\fIoptions\\fR]\n";
  p << ".SH DESCRIPTION\n"
       "tolvactl is the operator's command-line tool of Vantorix, a storage product that builds "
       "RAID arrays out of NVMe drives. It talks to the product's management daemon, "
       "tolva_server.exe, over gRPC on localhost and manages physical drives, drive groups, "
       "virtual drives, the event log, consistency checks, LED and self-encrypting-drive "
       "settings, configuration recovery from disks, Linux MD arrays and systemd mount "
       "dependencies.\n.PP\n"
       "Each run names one verb and one noun. The verdict goes to standard error, the data to "
       "standard output: tables and listings, or one JSON document with \\-\\-format json.\n";
  // The help text is laid out by hand, so it goes into a no-fill block; the block's own .PP sets
  // it off from the prose above.
  p << Verbatim(root.long_help);
  p << ".SH COMMANDS\n";
  // Visible drops hidden verbs and sorts by name, so the page does not depend on the order in
  // which verbs were registered.
  for (cli::Command* verb : Visible(root)) {
    // .BR alternates bold and roman and joins its arguments without a space, which gives a bold
    // name followed by a roman (8). The short help's line stays open here so that the nouns can
    // follow on it.
    p << ".TP\n.BR tolvactl\\-" << Roff(verb->Name()) << " (8)\n" << Roff(verb->short_help);
    std::vector<std::string> nouns;
    for (cli::Command* noun : Visible(*verb)) nouns.push_back(noun->Name());
    if (!nouns.empty()) {
      p << ": ";
      // Nouns a and b after a short help "Show" give "Show: a, b".
      for (size_t i = 0; i < nouns.size(); ++i) p << (i ? ", " : "") << Roff(nouns[i]);
    }
    p << "\n";
  }
  p << ".SH GLOBAL OPTIONS\nAccepted after the verb by every command.\n";
  std::vector<const cli::Flag*> global;
  // The pointers are borrowed from the root's flag set and are valid only while the tree lives.
  // FlagLines leaves out the hidden flags.
  for (const auto& f : root.PersistentFlags().all()) global.push_back(f.get());
  p << FlagLines(global);
  // These codes are written by hand, not taken from the tree, so a change of exit codes has to be
  // carried over here. The 233 follows from 1001 - 3 * 256.
  p << ".SH EXIT STATUS\n"
       ".TP\n.B 0\nSuccess; also after an unrecognised first argument.\n"
       ".TP\n.B 1\nThe operation was canceled (a confirmation was declined), or the daemon port "
       "is outside 1\\(en65535.\n"
       ".TP\n.B 2\nAn error without a status code of its own.\n"
       ".TP\n.B 3\nWrong arguments or option values; the command's usage is printed.\n"
       ".TP\n.B 5\nThe named object does not exist.\n"
       ".TP\n.B 9\nA precondition failed: the daemon is not running, or the output format is "
       "not supported.\n"
       ".TP\n.B 233\nSome items of a multi-item command failed. The status code is 1001; a POSIX "
       "shell sees its low 8 bits, 233. The JSON document's \"ErrorCode\" carries the full "
       "code.\n"
       ".PP\nOther codes come from the daemon or the RPC layer and are passed on unchanged, for "
       "example 4 when a call's deadline passes and 14 when the daemon cannot be reached.\n";
  // .nf and .fi keep the sample's line breaks. Its lines begin with a brace or a space, so none
  // needs the \& that protects a leading full stop or apostrophe.
  p << ".SH JSON OUTPUT\n"
       "With \\-\\-format json a command writes one JSON document to standard output:\n"
       ".PP\n.nf\n.RS\n"
       "{\n"
       "    \"ErrorCode\": 0,\n"
       "    \"ErrorMessage\": \"\",\n"
       "    \"Result\": ...\n"
       "}\n"
       ".RE\n.fi\n.PP\n"
       "\\fBErrorCode\\fR is the outcome's full status code and \\fBErrorMessage\\fR its "
       "message, empty on success; \\fBResult\\fR holds the command's records, null when "
       "there are none. A command on several items lists the ones that failed, each "
       "with \\fBId\\fR, \\fBErrorCode\\fR and \\fBErrorMessage\\fR, under a key such as "
       "\\fBFailedDgIds\\fR or \\fBFailedPdIds\\fR beside the successful IDs. When some items "
       "failed, \\fBErrorCode\\fR is 1001 while the exit status a shell sees is 233; scripts "
       "should read the document's code.\n";
  p << ".SH NOTES\n"
       ".IP \\(bu 2\n"
       "The verb comes first: \\fBtolvactl list \\-\\-help\\fR shows the nouns of "
       "\\fBlist\\fR, while \\fBtolvactl \\-\\-help\\fR is refused as an unknown command.\n"
       ".IP \\(bu 2\n"
       "Each run appends a line to the log under the product root; a user who may not write there "
       "gets one error line about it before the verdict, and the command still runs. The package "
       "leads the log to \\fI/var/log/vantorix\\fR, which the group \\fBtolva\\fR may write: "
       "operators join it (\\fBadduser\\fR \\fIoperator\\fR \\fBtolva\\fR) and run the tool "
       "without root.\n"
       ".IP \\(bu 2\n"
       "A daemon that hangs holds a call for up to 300 seconds. For anything that runs unattended "
       "(alerting, waiting for a rebuild, metrics), use \\fBtolvamon\\fR(1), whose calls have "
       "deadlines of seconds.\n"
       ".IP \\(bu 2\n"
       "\\fBtolvactl describe config led\\fR writes the LED settings as YAML to standard error, "
       "beside its verdict: \\fBtolvactl describe config led 2> led.yaml\\fR keeps them.\n";
  // In the .BR line the quoted ", " arguments keep their space and fall on the roman turns, so
  // only the variable names are bold.
  p << ".SH ENVIRONMENT\n"
       ".TP\n.B ProgramFiles\nThe product root is \\fI$ProgramFiles/Vantorix\\fR; "
       "\\fI/opt/Vantorix\\fR when the variable is unset.\n"
       ".TP\n.B TOLVA_HOST_ROOT\nA folder that stands for the host's \\fI/\\fR: every host path "
       "(\\fI/etc\\fR, \\fI/sys\\fR, \\fI/dev\\fR, \\fI/var\\fR) is looked up inside it. Unset or "
       "empty: the real root.\n"
       ".TP\n.B TZ\nThe time zone in which times are shown and dates are read.\n"
       ".TP\n.BR grpc_proxy \", \" https_proxy \", \" http_proxy\nNot used: the daemon is "
       "always reached directly, on this machine.\n";
  p << ".SH FILES\n"
       ".TP\n.I <product root>/logs/tolvactl.log\nThe log: one line per run, rotated at 100 MiB, "
       "seven rotated files kept.\n"
       ".TP\n.I <product root>/bin/tolva_server.exe\nThe management daemon.\n"
       ".TP\n.I <product root>/l10n/en\\-us.json\nThe message texts of the daemon's events.\n"
       ".TP\n.I <product root>/conf/tolva.conf\nThe daemon's configuration, written by "
       "\\fBtolvactl restore config\\fR. The simulator's package links \\fI/opt/Vantorix/conf\\fR "
       "to \\fI/var/opt/vantorix/conf\\fR where the product is not installed.\n"
       ".TP\n.I /etc/tolva/tolva_md.conf\nThe record of imported Linux MD drive groups; "
       "\\fI/var/lock/tolva_md.lock\\fR serialises its readers and writers.\n"
       ".TP\n.I /etc/fstab\nRead by \\fBtolvactl update mount_dependency\\fR, which writes "
       "drop-ins under \\fI/etc/systemd/system/\\fR.\n";
  p << ".SH SEE ALSO\n";
  // Each verb can end in a comma because the tolvamon entry always follows as the last one.
  for (cli::Command* verb : Visible(root))
    p << ".BR tolvactl\\-" << Roff(verb->Name()) << " (8),\n";
  p << ".BR tolvamon (1)\n";
  return p.str();
}

// The page has two shapes: a verb with visible nouns gets a COMMANDS section with a subsection per
// noun, and a verb without any gets its own OPTIONS section. Nothing below the nouns is read.
std::string VerbPage(cli::Command& verb, const std::string& version, const std::string& date) {
  std::ostringstream p;
  std::string upper = "TOLVACTL-" + verb.Name();
  // toupper is undefined for negative values, which a plain char may hold, hence the step through
  // unsigned char. A verb "list" gives TOLVACTL-LIST.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  p << Header(upper, version, date);
  // Tools such as whatis and apropos index this "name \- description" form, so it has to stay on
  // one line.
  p << ".SH NAME\ntolvactl\\-" << Roff(verb.Name()) << " \\- " << Roff(verb.short_help) << "\n";
  p << ".SH SYNOPSIS\n.nf\n";
  // The same list fills the synopsis and the COMMANDS section, which keeps both in one order.
  std::vector<cli::Command*> nouns = Visible(verb);
  if (nouns.empty()) {
    p << Roff(verb.UseLine()) << "\n";
  } else {
    for (cli::Command* noun : nouns) p << Roff(noun->UseLine()) << "\n";
  }
  p << ".fi\n";
  if (!verb.aliases.empty()) p << ".PP\nAliases: " << Roff(verb.NameAndAliases()) << ".\n";
  // A verb without a long help falls back on its short one. The false leaves out .PP, which is not
  // needed straight after a section heading.
  p << ".SH DESCRIPTION\n"
    << Verbatim(verb.long_help.empty() ? verb.short_help : verb.long_help, false);
  if (!verb.example.empty()) p << ".SH EXAMPLES\n" << Verbatim(verb.example, false);
  if (nouns.empty()) {
    // No flag is filtered by name here, so a help flag is listed if the verb has one; the nouns
    // below leave theirs out.
    std::vector<const cli::Flag*> own = verb.LocalFlags();
    if (!own.empty()) p << ".SH OPTIONS\n" << FlagLines(own);
  } else {
    p << ".SH COMMANDS\n";
    for (cli::Command* noun : nouns) {
      p << ".SS " << Roff(noun->Name()) << "\n";
      p << ".B " << Roff(noun->UseLine()) << "\n";
      if (!noun->aliases.empty()) p << ".PP\nAliases: " << Roff(noun->NameAndAliases()) << ".\n";
      // Here the block keeps its .PP, since it follows the use line or the aliases and not a
      // heading.
      p << Verbatim(noun->long_help.empty() ? noun->short_help : noun->long_help);
      std::vector<const cli::Flag*> own;
      for (const cli::Flag* f : noun->LocalFlags()) {
        // Without this filter a noun whose only flag is help would still get an "Options:"
        // heading.
        if (f->name() != "help") own.push_back(f);
      }
      // .RS indents the option list under its heading, and the .RE at the end has to close it.
      if (!own.empty()) p << ".PP\nOptions:\n.RS\n" << FlagLines(own) << ".RE\n";
      if (!noun->example.empty()) p << ".PP\nExamples:\n" << Verbatim(noun->example);
    }
  }
  p << ".SH GLOBAL OPTIONS\nSee\n.BR tolvactl (8).\n";
  p << ".SH SEE ALSO\n.BR tolvactl (8)\n";
  return p.str();
}

}  // namespace

// Exit status 2 means wrong arguments and 1 a page that could not be written. The output folder
// must exist already, as opening a file does not create it.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER VERSION DATE\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], version = argv[2], date = argv[3];
  run::Context ctx;
  auto root = tolvactl::NewRootCommand(ctx, {"tolvactl"});
  // This has to run before the pages are built, because they read the flags. It reaches the root's
  // direct children, the verbs, and not their nouns.
  for (const auto& c : root->commands()) c->EnsureHelpFlag();
  // The texts are all built before the first file is opened. The map also fixes the order of
  // writing: '-' sorts before '.', so the verb pages come before tolvactl.8.
  std::map<std::string, std::string> pages;
  pages["tolvactl.8"] = RootPage(*root, version, date);
  for (cli::Command* verb : Visible(*root)) {
    pages["tolvactl-" + verb->Name() + ".8"] = VerbPage(*verb, version, date);
  }
  for (const auto& [name, text] : pages) {
    // An existing page is replaced, but the page of a verb that has since gone stays in the
    // folder.
    std::ofstream f(dir + "/" + name, std::ios::trunc);
    f << text;
    // A failed open leaves the stream in a failed state through the write, so this test covers it
    // too. Pages written earlier in the loop remain.
    if (!f) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
