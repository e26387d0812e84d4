// LeakSanitizer reads this when the unit tests run under the sanitizers (and nothing else
// does). libx265 keeps some per-encoder buffers of its frame filter that it never frees: not
// ours to fix; every other leak still fails the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
