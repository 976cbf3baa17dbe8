// rptscan's status line on a real pseudo-terminal: drawn where a person
// watches standard error, erased around the log and the notes and at the
// end, absent elsewhere unless asked for.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "cli/rptscan_fixture.h"
#include "support/child_process.h"

namespace {

using test_support::ChildProcess;
using test_support::PseudoTerminal;
using test_support::ReadFile;
using test_support::TerminalScreen;

const std::regex kStatus(
    "[0-9]+ folders? listed, [0-9]+ report files? found, [0-9]+ checked, [0-9]+ moved");

std::size_t Draws(const std::string& bytes) {
    return static_cast<std::size_t>(std::distance(
        std::sregex_iterator(bytes.begin(), bytes.end(), kStatus), std::sregex_iterator()));
}

struct ProgressCase {
    const char* name;
    std::vector<std::string> flags;
    bool errorOnTerminal;
    bool shown;
};

class RptscanProgress : public RptscanSample, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RptscanProgress, ShowsTheStatusLineOnlyWhereItBelongs) {
    const ProgressCase& c = GetParam();
    PseudoTerminal terminal;
    test_support::TempDir io;
    const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFile = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = c.flags;
    args.push_back(Data());
    args.push_back(Output());
    const auto start = std::chrono::steady_clock::now();
    int status;
    {
        ChildProcess child(RPTSCAN_BINARY, args, out,
                           c.errorOnTerminal ? terminal.ProgramSide() : errFile);
        status = child.Wait();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(out);
    ::close(errFile);
    const std::string err = c.errorOnTerminal ? terminal.Drain() : ReadFile(io / "err");
    const std::string log = ReadFile(io / "out");

    EXPECT_EQ(status, 0) << err;
    // The log is the same either way.
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_TRUE(log.ends_with("Report file scan complete.\n")) << log;
    if (!c.shown) {
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_GE(Draws(err), 1u) << err;
    // Ten a second at most, the first one at the start.
    EXPECT_LE(Draws(err), 1 + static_cast<std::size_t>(took / std::chrono::milliseconds(100)));
    // Erased at the end: nothing of it stays on the screen.
    EXPECT_EQ(TerminalScreen(err), "") << err;
}

INSTANTIATE_TEST_SUITE_P(
    Where, RptscanProgress,
    ::testing::Values(ProgressCase{"OnATerminalByDefault", {}, true, true},
                      ProgressCase{"NotWithNoProgress", {"--no-progress"}, true, false},
                      ProgressCase{"NotOnAFile", {}, false, false},
                      ProgressCase{"OnAFileWithProgress", {"--progress"}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Log and status line on one terminal: the screen ends up showing the log
// exactly, each line whole, and the notes on standard error likewise.
TEST_F(RptscanSample, TheStatusLineGivesWayToTheLogOnTheSameTerminal) {
    // A note on standard error too: a folder that cannot be listed.
    const std::string locked = Data() + "Locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0), 0);
    PseudoTerminal terminal;
    int status;
    {
        ChildProcess child(RPTSCAN_BINARY, {"--progress", Data(), Output()}, terminal.ProgramSide(),
                           terminal.ProgramSide());
        status = child.Wait();
    }
    ::chmod(locked.c_str(), 0755);
    const std::string bytes = terminal.Drain();
    const std::string screen = TerminalScreen(bytes);

    EXPECT_GE(Draws(bytes), 1u) << bytes;
    EXPECT_FALSE(std::regex_search(screen, kStatus)) << screen;
    EXPECT_TRUE(screen.starts_with("Verifying output folder exists...")) << screen;
    EXPECT_NE(screen.find("Report file scan complete.\n"), std::string::npos) << screen;
    if (::geteuid() != 0) {
        EXPECT_EQ(status, 1);
        EXPECT_NE(screen.find("\nrptscan: not searched: list(" + locked), std::string::npos)
            << screen;
    }
    // Every line is either the log's or a note, never a mix.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < screen.size(); at = screen.find('\n', at) + 1, ++lines) {
        const std::string line = screen.substr(at, screen.find('\n', at) - at);
        EXPECT_TRUE(line.find("rptscan: ") == std::string::npos || line.starts_with("rptscan: "))
            << line;
    }
    EXPECT_GT(lines, 5u);
}

}  // namespace
