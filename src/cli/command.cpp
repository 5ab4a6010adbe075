/*
 * Links commands into a tree and answers questions about a node by walking it. Each parent owns
 * its children, and a bare parent pointer leads back up; command paths, inherited flags and output
 * streams are found by climbing it, and for flags and streams the nearest definition wins. Looking
 * down goes through EnsureChildren, so even a const lookup can grow the tree.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>

namespace cli {

// The returned reference stays good when more children are added: the vector may move its
// unique_ptrs, but not the Commands they own.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::EnsureChildren() const {
  if (!add_children) return;
  // Taken first: a lookup while the children are added must not add them again.
  auto add = std::move(const_cast<Command*>(this)->add_children);
  // A moved-from std::function is not guaranteed to be empty, so it is cleared for the check above
  // to stop a second run.
  const_cast<Command*>(this)->add_children = nullptr;
  add(*const_cast<Command*>(this));
}

const std::vector<std::unique_ptr<Command>>& Command::commands() const {
  EnsureChildren();
  return children_;
}

std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (disable_flags_in_use_line) return line;
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::string s = Name();
  for (const auto& a : aliases) s += ", " + a;
  return s;
}

bool Command::HasAlias(const std::string& name) const {
  return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

bool Command::HasAvailableSubCommands() const {
  EnsureChildren();
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailableCommand(); });
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

Command* Command::FindChild(const std::string& name) const {
  for (const auto& c : commands())
    if (c->Name() == name || c->HasAlias(name)) return c.get();
  return nullptr;
}

std::vector<Flag*> Command::AllFlags() {
  std::vector<Flag*> out;
  auto add = [&out](const FlagSet& set) {
    for (const auto& f : set.all()) {
      // Sets are added nearest first, so a flag already collected hides one of the same name
      // further up, and LookupFlag finds the nearest.
      bool shadowed = std::any_of(out.begin(), out.end(),
                                  [&](const Flag* g) { return g->name() == f->name(); });
      if (!shadowed) out.push_back(f.get());
    }
  };
  add(flags_);
  add(persistent_flags_);
  for (Command* p = parent_; p; p = p->parent_) add(p->persistent_flags_);
  return out;
}

std::vector<const Flag*> Command::LocalFlags() {
  EnsureHelpFlag();
  std::vector<const Flag*> out;
  for (const auto& f : flags_.all()) out.push_back(f.get());
  for (const auto& f : persistent_flags_.all()) out.push_back(f.get());
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() {
  std::vector<const Flag*> out;
  auto local = LocalFlags();
  for (Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_flags_.all()) {
      auto same = [&](const Flag* g) { return g->name() == f->name(); };
      if (std::any_of(local.begin(), local.end(), same)) continue;
      if (std::any_of(out.begin(), out.end(), same)) continue;
      out.push_back(f.get());
    }
  }
  return out;
}

Flag* Command::LookupFlag(const std::string& name) {
  for (Flag* f : AllFlags())
    if (f->name() == name) return f;
  return nullptr;
}

Flag* Command::LookupShortFlag(char shorthand) {
  // 0 means "no shorthand"; without this check it would match the first flag that has none.
  if (!shorthand) return nullptr;
  for (Flag* f : AllFlags())
    if (f->shorthand() == shorthand) return f;
  return nullptr;
}

void Command::EnsureHelpFlag() {
  if (LookupFlag("help")) return;
  // If -h already belongs to another flag that applies here, help gets only its long form.
  char shorthand = LookupShortFlag('h') ? 0 : 'h';
  flags_.Bool("help", shorthand, false, "help for " + Name());
}

std::ostream& Command::out() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cout;
}

std::ostream& Command::err() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->err_) return *c->err_;
  return std::cerr;
}

}  // namespace cli
