#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

// Work on the parts of a big document at once, one thread each.
namespace checker {

// Runs work(i) for each i below `count`, at once: the first on the caller's thread, the
// others on threads of their own, or in turn on the caller's where none can be had. Returns
// when all are done.
template <class Work>
void runAtOnce(std::size_t count, Work& work) {
    struct Job {
        Work* work;
        std::size_t index;
        pthread_t thread;
        bool started;
    };
    auto body = [](void* job) -> void* {
        auto* j = static_cast<Job*>(job);
        (*j->work)(j->index);
        return nullptr;
    };
    std::vector<Job> jobs(count);
    for (std::size_t i = 1; i < count; ++i) {
        jobs[i] = Job{&work, i, {}, false};
        jobs[i].started = pthread_create(&jobs[i].thread, nullptr, body, &jobs[i]) == 0;
    }
    if (count > 0) work(0);
    for (std::size_t i = 1; i < count; ++i) {
        if (jobs[i].started)
            pthread_join(jobs[i].thread, nullptr);
        else
            work(i);
    }
}

}  // namespace checker
