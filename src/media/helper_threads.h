// Helper threads that read folders and files ahead (the scan's, melodex info's and melodex
// dups'): signals (a resize, SIGTERM) go to the calling thread alone, since one that came to a
// helper would break off its open or read on a network share (EINTR).
#pragma once

#include <functional>
#include <thread>
#include <vector>

std::vector<std::thread> start_helper_threads(int count, const std::function<void()>& work);
