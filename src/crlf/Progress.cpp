/*
 * Draws the progress line on standard error from a ticker thread, and lets the run's other lines
 * through without mixing with it. On each kTick the ticker adds a rate sample and, once the delay
 * has passed, redraws from the shared atomic counters. Print clears the line under mutex_ before
 * any other output, and the destructor stops the thread and clears the line a last time.
 */
#include "crlf/Progress.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crlf/Report.h"
#include "files/Console.h"
#include "files/Files.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kDelay = 1s;       // a shorter run shows nothing, unless set
constexpr auto kTick = 250ms;     // drawn again so often
constexpr auto kRateWindow = 5s;  // the rate of the last seconds

std::string Size(double bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // For example, 1536 bytes gives "1.5 KiB" and 500 gives "500 B"; TiB is the last unit, however
  // large the number.
  for (; bytes >= 1024 && u < 4; ++u) bytes /= 1024;
  char text[32];
  std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return text;
}

std::string Duration(double seconds) {
  // Rounded to the whole second: 125 gives "2 min 5 s", and 3725 gives "1 h 2 min" with its
  // seconds dropped.
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %lld min", s / 3600, s / 60 % 60);
  return text;
}

}  // namespace

TProgress::TClock::duration TProgress::Delay(const char* text) {
  if (text == nullptr) return kDelay;
  const char* const end = text + std::strlen(text);
  double seconds = -1;
  const auto [at, error] = std::from_chars(text, end, seconds, std::chars_format::fixed);
  // "2.5" gives 2.5 s. An empty value, trailing text such as "1e3" or "2s", a negative value, more
  // than 86400, or NaN (which fails the negated range test) gives the default second.
  if (text == end || at != end || error != std::errc() || !(seconds >= 0 && seconds <= 86400))
    return kDelay;
  return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
}

TProgress::TProgress(bool show, std::int64_t bytes, std::int64_t files)
    : totalBytes_(bytes),
      totalFiles_(files),
      delay_(Delay(std::getenv("CRLF_PROGRESS_DELAY"))),
      outIsTerminal_(show && StdOutIsTerminal()) {
  if (!show) return;
  try {
    ticker_ = files::StartWorker([this] { Tick(); });
  } catch (const std::system_error&) {
    // No thread to be had: the run goes on without its progress.
  }
}

TProgress::~TProgress() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // stop_ is set and the line cleared under the same lock the ticker draws with, so no tick can
    // draw after this.
    Draw("");
  }
  wake_.notify_one();
  ticker_.join();
}

std::string TProgress::Line(std::uint64_t read, std::int64_t totalBytes, std::uint64_t files,
                            std::int64_t totalFiles, double rate) {
  std::string line = OfCrlf(Size(static_cast<double>(read)));
  // Example: 1536 of 3072 bytes, 1 of 4 files, at 512 B/s gives "crlf: 1.5 KiB of 3.0 KiB (50%), 1
  // of 4 files, 512 B/s, 3 s left". The percent stops at 100.
  if (totalBytes > 0) {
    const double part = static_cast<double>(read) / static_cast<double>(totalBytes);
    char percent[16];
    std::snprintf(percent, sizeof percent, " (%.0f%%)", 100 * (part < 1 ? part : 1));
    line += " of " + Size(static_cast<double>(totalBytes)) + percent;
  }
  // A run of one file shows no file count; when the total is unknown, only the count is shown.
  if (totalFiles != 1) {
    line += ", " + std::to_string(files);
    if (totalFiles > 1) line += " of " + std::to_string(totalFiles);
    line += files == 1 && totalFiles < 0 ? " file" : " files";
  }
  if (rate >= 0) line += ", " + Size(rate) + "/s";
  if (rate > 0 && totalBytes > 0) {
    const double left = static_cast<double>(totalBytes) - static_cast<double>(read);
    line += ", " + Duration(left > 0 ? left / rate : 0) + " left";
  }
  return line;
}

double TProgress::Rate(TClock::time_point now) {
  const std::uint64_t read = read_.load(std::memory_order_relaxed);
  samples_.emplace_back(now, read);
  while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.pop_front();
  const auto [then, before] = samples_.front();
  const double seconds = std::chrono::duration<double>(now - then).count();
  // With under 0.1 s of samples, as on the first tick, the rate is not known yet.
  return seconds > 0.1 ? static_cast<double>(read - before) / seconds : -1;
}

void TProgress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kTick, [this] { return stop_; })) {
    const TClock::time_point now = TClock::now();
    const double rate = Rate(now);
    // Samples are taken from the first tick on, so that the rate is ready when the line first
    // shows.
    if (now - start_ < delay_) continue;
    Draw(Line(read_.load(std::memory_order_relaxed), totalBytes_,
              files_.load(std::memory_order_relaxed), totalFiles_, rate));
  }
}

void TProgress::Draw(const std::string& text) {
  if (text.empty() && shown_ == 0) return;
  // Back to the start of the line; spaces over what is left of the last.
  std::string out = "\r" + text;
  // Example: with 10 characters shown and 6 now, this writes the 6, four spaces, a CR and the 6
  // again, so the cursor ends after the new text.
  if (text.size() < shown_) out += std::string(shown_ - text.size(), ' ') + "\r" + text;
  PrintErrorRaw(out);
  shown_ = text.size();
}

bool TProgress::Print(const std::string& line, bool toStdOut, bool nul) {
  std::lock_guard<std::mutex> turn(print_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Draw("");
    if (!toStdOut) {
      PrintErrorLine(line);
      return true;
    }
    // Both streams go to the terminal here, so the line is printed with mutex_ still held and the
    // ticker cannot redraw in the middle of it.
    if (outIsTerminal_) return nul ? PrintRecord(line) : PrintLine(line);
  }
  // Standard output goes elsewhere: the line goes on being drawn while a
  // slow reader holds the record back.
  return nul ? PrintRecord(line) : PrintLine(line);
}
