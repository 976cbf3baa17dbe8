// The moves side by side: what runs at once and in what order it finishes,
// under many short works of random lengths (a lost wake-up hangs here), and
// which names may move side by side.
#include "scan/moves_in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scan/quarantine.h"

namespace {

TEST(MovesInFlight, FinishesInOrderWithFewAtOnceAndNoTwoOfOneKey) {
    for (const int most : {2, kMovesInFlight}) {
        MovesInFlight moves(most);
        ASSERT_EQ(moves.Threads(), most);
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::map<std::string, int> running;  // per key
        int handedIn = 0, finishedCount = 0;
        bool tooMany = false, offThread = false;
        std::atomic<bool> clashed{false};
        std::vector<int> finished;
        std::mt19937 random(static_cast<unsigned>(most));
        constexpr int kWorks = 3000;
        for (int i = 0; i < kWorks; ++i) {
            // Three ordinary keys, one that clashes with all, and no key.
            const int pick = static_cast<int>(random() % 6);
            const std::string key = pick < 3    ? "K" + std::to_string(pick)
                                    : pick == 3 ? std::string(kClashesWithAll)
                                                : std::string();
            const auto pause = std::chrono::microseconds(random() % 200);
            std::function<void()> work;
            if (pick != 5) {
                work = [&, key, pause] {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        if (!key.empty()) {
                            for (const auto& [other, count] : running) {
                                if (count > 0 && !other.empty() &&
                                    (other == key || other == kClashesWithAll ||
                                     key == kClashesWithAll)) {
                                    clashed = true;
                                }
                            }
                        }
                        ++running[key];
                    }
                    std::this_thread::sleep_for(pause);
                    const std::lock_guard<std::mutex> lock(mutex);
                    --running[key];
                };
            }
            moves.Add(key, work, [&, i] {
                if (std::this_thread::get_id() != caller) offThread = true;
                finished.push_back(i);
                ++finishedCount;
            });
            // Handed in and not finished yet.
            if (++handedIn - finishedCount > most) tooMany = true;
        }
        moves.Drain();
        EXPECT_FALSE(tooMany) << most;
        EXPECT_FALSE(clashed) << most;
        EXPECT_FALSE(offThread) << most;
        ASSERT_EQ(finished.size(), static_cast<std::size_t>(kWorks));
        for (int i = 0; i < kWorks; ++i) ASSERT_EQ(finished[static_cast<std::size_t>(i)], i);
    }
}

TEST(MovesInFlight, OneAtATimeRunsEachWorkWithinAdd) {
    MovesInFlight moves(1);
    EXPECT_EQ(moves.Threads(), 0);
    std::vector<std::string> steps;
    moves.Add(
        "K", [&] { steps.push_back("work 1"); }, [&] { steps.push_back("finish 1"); });
    steps.push_back("after Add");
    moves.Add(
        "K", [&] { steps.push_back("work 2"); }, [&] { steps.push_back("finish 2"); });
    EXPECT_EQ(steps,
              (std::vector<std::string>{"work 1", "finish 1", "after Add", "work 2", "finish 2"}));
}

// A work that throws: the works before it finish, then the exception comes
// out on the caller's thread; nothing after it finishes.
TEST(MovesInFlight, AThrownWorkComesOutInItsTurn) {
    std::vector<int> finished;
    MovesInFlight moves(3);
    moves.Add(
        "A", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
        [&] { finished.push_back(1); });
    moves.Add(
        "B", [] { throw std::runtime_error("out of memory, say"); },
        [&] { finished.push_back(2); });
    // Add may meet it already, else Drain does.
    EXPECT_THROW(
        {
            moves.Add(
                "C", [] {}, [&] { finished.push_back(3); });
            moves.Drain();
        },
        std::runtime_error);
    EXPECT_EQ(finished, std::vector<int>{1});
}

struct KeyCase {
    const char* name;
    const char* a;
    const char* b;
    bool clash;  // must not move side by side
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ClashKeys : public ::testing::TestWithParam<KeyCase> {};

// Two names whose moves could claim one name in the output folder have one
// key (or one that clashes with every name); others may differ.
TEST_P(ClashKeys, NamesThatCouldClaimOneNameShareAKey) {
    const KeyCase& c = GetParam();
    const AnsiString a = ClashKey(c.a), b = ClashKey(c.b);
    const bool clash = a == b || a == kClashesWithAll || b == kClashesWithAll;
    EXPECT_EQ(clash, c.clash) << '"' << a << "\" \"" << b << '"';
    // Every numbered name of a name keeps its key.
    for (const int n : {2, 17}) {
        EXPECT_EQ(ClashKey(NumberedName(c.a, n)), a) << NumberedName(c.a, n);
        EXPECT_EQ(ClashKey(NumberedName(NumberedName(c.a, n), n)), a);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClashKeys,
    ::testing::Values(KeyCase{"SameName", "x.rpt", "x.rpt", true},
                      KeyCase{"LetterCase", "x.rpt", "X.Rpt", true},
                      KeyCase{"ANumberedNameOfTheOther", "x (2).rpt", "x.rpt", true},
                      KeyCase{"NumberedTwice", "x (2) (3).rpt", "X (4).RPT", true},
                      KeyCase{"TrailingDotsAndBlanks", "trail.rpt. ", "trail.rpt", true},
                      KeyCase{"NoExtension", "x (2)", "X", true},
                      KeyCase{"OnlyAnExtension", " (3).rpt", ".rpt", true},
                      KeyCase{"NonAsciiClashesWithAny", "\xc3\xa9.rpt", "a.rpt", true},
                      KeyCase{"AShortNameClashesWithAny", "LONGNA~1.RPT", "longname1.rpt", true},
                      KeyCase{"OtherNames", "a.rpt", "b.rpt", false},
                      KeyCase{"OtherLastExtension", "x.rpt", "x.rpt.bak", false},
                      KeyCase{"NotANumber", "x (a).rpt", "x.rpt", false},
                      KeyCase{"NoBlankBeforeTheNumber", "x(2).rpt", "x.rpt", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
