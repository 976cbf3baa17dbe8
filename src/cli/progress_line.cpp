/*
 * Keeps one line of scan counts on a terminal. Start draws it and starts a thread running Tick;
 * Around erases it around the caller's output; Finish erases it and joins the thread. All drawing
 * happens under mutex_. There, shown_ and width_ record what the terminal shows, and drawn_
 * records when it was last drawn, which limits both redraw paths to one per kInterval.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <system_error>

namespace {

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    // Plural(1, ...) gives "1 folder"; Plural(0, ...) gives "0 folders".
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

}  // namespace

ProgressLine::ProgressLine(const ScanProgress& progress, std::FILE* terminal)
    : progress_(progress), terminal_(terminal) {}

ProgressLine::~ProgressLine() {
    Finish();
}

std::string ProgressLine::TextOf(const ScanProgress& progress) {
    return Plural(progress.foldersListed, "folder", "folders") + " listed, " +
           Plural(progress.filesFound, "report file", "report files") + " found, " +
           std::to_string(progress.filesChecked.load()) + " checked, " +
           std::to_string(progress.filesMoved.load()) + " moved";
}

void ProgressLine::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    Draw(Clock::now());
    try {
        // If the thread cannot start, running_ stays true. Around then still redraws the line,
        // Finish still erases it, and thread_ stays unjoinable.
        thread_ = std::thread([this] { Tick(); });
    } catch (const std::system_error&) {
    }
}

void ProgressLine::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
        Erase();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ProgressLine::Around(const std::function<void()>& write) {
    std::lock_guard<std::mutex> lock(mutex_);
    Erase();
    write();
    if (!running_) return;
    // Drawn again here unless that would exceed the rate; else by Tick.
    const Clock::time_point now = Clock::now();
    if (now - drawn_ >= kInterval) Draw(now);
}

void ProgressLine::Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        // Sleeps until one interval after the last drawing, or until Finish clears running_. A
        // draw made by Around in between moves that deadline later.
        wake_.wait_until(lock, drawn_ + kInterval, [this] { return !running_; });
        if (!running_) return;
        const Clock::time_point now = Clock::now();
        if (now - drawn_ >= kInterval) Draw(now);
    }
}

void ProgressLine::Draw(Clock::time_point now) {
    const std::string text = TextOf(progress_);
    drawn_ = now;
    if (width_ > 0 && text == shown_) return;
    // Over the old text, blanks where it was longer.
    std::string line = '\r' + text;
    if (width_ > text.size()) line.append(width_ - text.size(), ' ');
    std::fwrite(line.data(), 1, line.size(), terminal_);
    std::fflush(terminal_);
    // While the line stays up, width_ never shrinks, so a shorter text is padded to the widest
    // text drawn since the last Erase.
    width_ = std::max(width_, text.size());
    shown_ = text;
}

void ProgressLine::Erase() {
    if (width_ == 0) return;
    const std::string blank = '\r' + std::string(width_, ' ') + '\r';
    std::fwrite(blank.data(), 1, blank.size(), terminal_);
    std::fflush(terminal_);
    width_ = 0;
    shown_.clear();
}
