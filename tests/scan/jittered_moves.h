// While it lives, each move of a scan waits a random moment (up to 3 ms)
// just before it claims a name, so that moves in flight together would
// claim in any order: a test that the order never shows needs no luck.
#pragma once

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/test_seams.h"

class JitteredMoves {
  public:
    JitteredMoves() {
        SetMoveStepHookForTesting([](const char* step) {
            static thread_local std::minstd_rand random(std::random_device{}());
            if (std::string(step) == "renaming") {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            }
        });
    }
    ~JitteredMoves() { SetMoveStepHookForTesting(nullptr); }
    JitteredMoves(const JitteredMoves&) = delete;
    JitteredMoves& operator=(const JitteredMoves&) = delete;
};
