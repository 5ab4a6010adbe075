// The standard streams of a process that may have been started with some of them closed.
#pragma once

namespace common {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later
// takes one of their numbers (and receives what the program writes to its output). Called first
// thing in a run, before anything else is opened: in main, or in tolvactl's early bare run before
// static constructors, which it does not need.
void EnsureStandardStreams();

}  // namespace common
