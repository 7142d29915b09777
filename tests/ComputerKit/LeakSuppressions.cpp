// libatspi keeps a few strings of the signals it dispatches for the life of
// the process; they are its own, not leaks of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libatspi.so\n";
}

// GLib is built without frame pointers: only full unwinding shows that a
// block came from libatspi, which the suppression above needs.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
