// Built into every program and test that uses ZeroMQ. libzmq is not built with the thread
// sanitizer: it hands messages, and the buffers it gives back, between its threads through
// lock-free queues that the sanitizer cannot see, so its accesses to a message (a memcpy of
// a frame's points, say) and the buffer's return on its thread would be reported against
// this project's writes. The calls libzmq makes are not watched and reports with libzmq on
// a stack are dropped; races among the project's own threads are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libzmq.so\nrace:libzmq.so\n";
}
#endif
