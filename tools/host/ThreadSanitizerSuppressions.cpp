// Built into every program and test that uses ZeroMQ or cpp-httplib, neither of which is
// built with the thread sanitizer; the calls these libraries make are not watched, while
// races among the project's own threads are still reported.
// libzmq hands messages, and the buffers it gives back, between its threads through
// lock-free queues that the sanitizer cannot see, so its accesses to a message (a memcpy of
// a frame's points, say) and the buffer's return on its thread would be reported against
// this project's writes; reports with libzmq on a stack are dropped too.
// cpp-httplib builds tables on first use (the request methods it knows, a static set) and
// later threads find them built through a guard the sanitizer cannot see, so one serving
// thread's read of the table would be reported against the first one's build of it.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libzmq.so\nrace:libzmq.so\ncalled_from_lib:libcpp-httplib.so\n";
}
#endif
