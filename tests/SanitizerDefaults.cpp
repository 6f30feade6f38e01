// Sanitizer settings built into every test program of a sanitizer build, so that ctest, a
// test run by hand and a test's child processes all see the same ones.
extern "C" {

const char *__asan_default_options() { return "detect_leaks=1"; }

const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char *__tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

// Leaks that belong to libCom and the IOC shell (errlog's thread, iocsh's tables), never ours.
const char *__lsan_default_suppressions() { return "leak:libCom.so\n"; }
}
