// The folder of event hooks and the hooks in it, opened and checked through descriptors, so that
// what runs is the file that was checked: a hook swapped for a link, a folder renamed away and
// replaced, or a folder another user may write through an ACL runs nothing.
#pragma once

#include <string>
#include <vector>

#include "os/fd.h"

namespace tolvamon {

using os::Fd;

// The hook folder as opened for one event: its descriptor, or why it is refused.
struct HookFolder {
  Fd fd;
  std::string refusal;  // "/x/hooks: an ACL lets others write to it"
};

// Opens the folder `path` names, walking down from / without following links, and checks the
// folder and each folder above it on their descriptors. The folder must belong to root or to
// tolvamon's user and be writable by no one else, neither by its mode nor by an ACL (a group may
// write when it is root's). Each folder above must belong to root or tolvamon's user too and be
// writable by no one else, or else have the sticky bit (as /tmp), which keeps others from renaming
// the next folder down when that one belongs to root or tolvamon's user.
HookFolder OpenHookFolder(const std::string& path);

// The names in the folder that do not begin with '.', sorted; on failure empty, with `error` set.
std::vector<std::string> HookNames(const HookFolder& folder, std::string* error);

// One entry of the folder as a hook.
struct Hook {
  Fd fd;                 // the program to run, when it may run
  bool ignored = false;  // a folder, or a file tolvamon's user may not execute: no hook, no word
  std::string refusal;   // otherwise why it does not run: "a symbolic link"
};

// Opens the entry `name` of `folder` without following a link and checks it on its descriptor: a
// regular file, executable, owned by root or tolvamon's user, writable by neither group nor
// others. The descriptor is what runs (fexecve), so that nothing put in its place since counts.
Hook OpenHook(const HookFolder& folder, const std::string& name);

}  // namespace tolvamon
