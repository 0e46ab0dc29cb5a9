// A test hook shared by the platform's areas: the n-th call from now fails (0: none fails).
#pragma once
#include <atomic>

class FailureCountdown {
public:
    void failAfter(unsigned n) { left_ = n; }
    // True exactly once, on the n-th call after failAfter(n).
    bool fails() {
        unsigned n = left_.load();
        while (n) {
            if (left_.compare_exchange_weak(n, n - 1)) return n == 1;
        }
        return false;
    }

private:
    std::atomic<unsigned> left_{0};
};
