// Linked into every program of a sanitizer build, so that the tests under CTest, their discovery
// and a run of the program by hand all stop at the first fault with a stack, and leaks of the
// desktop libraries below Qt are not taken for the program's.  Options set in the environment
// still win over these.
extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1";
}

const char* __lsan_default_options() {
  return "suppressions=" ORVILEN_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

// die_after_fork=0: a test that starts orvilen-run through QProcess forks a process with many
// threads, whose child only sets up its pipes and execs; now and then ThreadSanitizer then
// refused a thread started after the fork ("starting new threads after multi-threaded fork")
// and ended the test there.
const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:"
         "suppressions=" ORVILEN_TSAN_SUPPRESSIONS;
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

}  // extern "C"
