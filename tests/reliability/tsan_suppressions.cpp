// Debian's HTTP library is not built with ThreadSanitizer: its inlined atomics are invisible, so the memory calls
// its worker threads make on shared buffers look like races. Not our code: ignore what the library calls.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
