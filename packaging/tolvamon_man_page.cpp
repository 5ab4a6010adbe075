// Writes the manual page of tolvamon, tolvamon(1), from its command tree: the overview, each
// command with its use line, help (which states its exit status, and for metrics its families and
// for events the hooks' environment), options and examples, and the global options; and from the
// JSON Schemas of its documents, every field of each.
//
//   tolvamon_man_page OUTPUT-FILE VERSION DATE SCHEMA-FOLDER
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "roff.h"
#include "tolvamon/root.h"

namespace {

using namespace manpage;

// The type of a schema node as a reader wants it: "integer", "number or null", "one of: a, b".
std::string TypeText(const nlohmann::ordered_json& node) {
  if (node.contains("const")) return "always " + node["const"].dump();
  if (node.contains("enum")) {
    std::string out = "one of:";
    for (const auto& v : node["enum"])
      out += " " + (v.is_string() ? v.get<std::string>() : v.dump());
    return out;
  }
  if (!node.contains("type")) return "any";
  if (node["type"].is_string()) return node["type"];
  std::string out;
  for (const auto& t : node["type"]) out += (out.empty() ? "" : " or ") + t.get<std::string>();
  return out;
}

// Every field of `node`, "DriveGroups[].Work[].Progress", with its type and description.
void Fields(const nlohmann::ordered_json& node, const std::string& path, std::ostringstream& p) {
  if (node.contains("properties")) {
    for (const auto& [name, child] : node["properties"].items()) {
      const std::string field = path.empty() ? name : path + "." + name;
      p << ".TP\n.B " << Roff(field) << "\n" << Roff(TypeText(child));
      if (child.contains("description")) p << ": " << Roff(child["description"].get<std::string>());
      p << "\n";
      Fields(child, field, p);
    }
  }
  if (node.contains("items")) Fields(node["items"], path + "[]", p);
}

std::string JsonSection(const std::string& schema_dir) {
  std::ostringstream p;
  p << ".SH JSON OUTPUT\n"
       "With \\-\\-format json each document below is written; wait and events write one a "
       "line. Every document carries SchemaVersion, raised only by a change that breaks readers; "
       "progress is a ratio from 0 to 1 throughout. The JSON Schemas are installed in "
       "/usr/share/doc/tolvactl/examples/schema/.\n";
  for (const char* name : {"status", "status-problems", "wait", "event", "metrics"}) {
    std::ifstream in(schema_dir + "/" + name + ".schema.json");
    nlohmann::ordered_json schema = nlohmann::ordered_json::parse(in);
    p << ".SS " << Roff(schema["title"].get<std::string>()) << "\n";
    Fields(schema, "", p);
  }
  return p.str();
}

std::string Page(cli::Command& root, const std::string& version, const std::string& date,
                 const std::string& schema_dir) {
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
  p << JsonSection(schema_dir);
  p << ".SH EXIT STATUS\n"
       "Each command states its own above. Wrong arguments and a daemon that cannot be reached "
       "give 3 (UNKNOWN) throughout.\n";
  p << ".SH FILES\n"
       ".TP\n.I <product root>/l10n/en\\-us.json\nThe message texts of the daemon's events.\n"
       ".TP\n.I /usr/share/doc/tolvactl/examples/\nsystemd units that refresh the metrics for "
       "node_exporter's textfile collector and follow the events into the journal, Prometheus "
       "alert rules (tolva.rules.yml), a Nagios command, and the JSON Schemas (schema/).\n";
  p << ".SH SEE ALSO\n.BR tolvactl (8)\n";
  return p.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT-FILE VERSION DATE SCHEMA-FOLDER\n", argv[0]);
    return 2;
  }
  run::Context ctx;
  auto root = tolvamon::NewRootCommand(ctx);
  for (const auto& c : root->commands()) c->EnsureHelpFlag();
  std::ofstream f(argv[1], std::ios::trunc);
  f << Page(*root, argv[2], argv[3], argv[4]);
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
