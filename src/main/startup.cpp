/*
 * Runs a callable on a new pthread with a chosen stack size and blocks until it ends, turning any
 * exception it throws into a failed Status.
 */
#include "main/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

namespace quellmir::app {
namespace {

struct Job {
    const std::function<void()>* body;
    std::string error;
    bool failed = false;
};

// Stores the exception text in the Job for the joining thread, so nothing propagates out of the
// thread.
void* thread_entry(void* p) {
    auto* job = static_cast<Job*>(p);
    try {
        (*job->body)();
    } catch (const std::exception& e) {
        job->failed = true;
        job->error = e.what();
    } catch (...) {
        job->failed = true;
        job->error = "unknown error";
    }
    return nullptr;
}

} // namespace

Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& body) {
    Job job{&body, {}, false};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return fail(std::string("cannot start the context thread: ") + std::strerror(rc));
    // If the size is refused, no thread starts and its error is reported below.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, &thread_entry, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::string("cannot start the context thread: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (job.failed) return fail("building the application context failed: " + job.error);
    return ok_status();
}

} // namespace quellmir::app
