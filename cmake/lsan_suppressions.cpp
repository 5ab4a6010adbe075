// Leak reports that sanitizer builds leave out: allocations the system's c-ares library keeps until
// the process ends (its resolver set-up inside gRPC), which the program cannot release. The
// summary of used suppressions stays off so that standard error carries only the program's own
// texts.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcares.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
