/*
 * Starts the helpers while every signal is blocked, because a new thread inherits its creator's
 * mask, then gives the caller its own mask back.
 */
#include "media/helper_threads.h"

#include <pthread.h>
#include <signal.h>

std::vector<std::thread> start_helper_threads(int count, const std::function<void()>& work) {
    sigset_t all_signals, caller_signals;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_BLOCK, &all_signals, &caller_signals);
    std::vector<std::thread> helpers;
    for (int i = 0; i < count; ++i)
        helpers.emplace_back(work);
    pthread_sigmask(SIG_SETMASK, &caller_signals, nullptr);
    return helpers;
}
