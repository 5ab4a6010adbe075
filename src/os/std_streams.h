// The standard streams of a process that may have been started with some of them closed.
#pragma once

namespace os {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later
// takes one of their numbers (and receives what the program writes to its output). Called first
// thing in main, before anything else is opened.
void EnsureStandardStreams();

}  // namespace os
