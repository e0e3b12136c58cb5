#include "crlf/Run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "crlf/Progress.h"
#include "crlf/Report.h"
#include "files/Console.h"
#include "files/Files.h"
#include "files/Shown.h"
#include "rtl/SysUtils.h"
#include "tree/Jobs.h"
#include "tree/Rules.h"
#include "tree/Walk.h"

namespace {

// Standard output could not take a line (with --check or --info).
struct TOutputFailed {};

// A name of the command line, after the wildcards of Windows.
struct TItem {
  std::string name;
  bool folder;  // walked (-r)
};

class TRun : public TWalkSink {
 public:
  TRun(const TOptions& o, TProgress& progress, int jobs = 1, std::size_t most = 0)
      : o_(o), progress_(progress), report_(o.verbose, o.nul, progress), jobs_(jobs, most) {
    if (o.attributes)
      rules_ = std::make_unique<TProjectRules>(
          [this](const std::string& s) { Say([this, s] { report_.Note(s); }); });
  }

  int Files(const std::vector<TItem>& items) {
    TWalk walk({o_.include, o_.exclude}, *this);
    for (const TItem& item : items) {
      if (item.folder)
        walk.Walk(item.name);
      else
        File(item.name, nullptr, false);
    }
    jobs_.Finish();
    if (!FlushOutput()) throw TOutputFailed();
    return report_.Status();
  }

  int Output(const std::string& in) {
    if (files::SameFile(in, o_.output))
      return WrongUsage(OfCrlf(ForStdErr(in) + " and " + ForStdErr(o_.output) +
                               " are the same file; without -o a file is converted in place"));
    try {
      bool completed = false;
      const TConverted converted =
          ConvertFileTo(in, o_.output, o_.keepDate, completed, &progress_.Read());
      if (completed) report_.Completed(ECompletedConversion(in));
      report_.ConvertedInto(in, o_.output);
      if (o_.failChanged && converted == TConverted::kConverted) report_.Counts();
    } catch (const Exception& e) {
      report_.Failed(e);
    }
    return report_.Status();
  }

  void File(const files::TPlace& file, std::shared_ptr<const files::TFolder> folder) override {
    File(file, std::move(folder), true);
  }
  void Skipped(const std::string& name, const std::string& reason) override {
    Say([this, name, reason] { report_.Skipped(name, reason); });
  }
  void Failed(const Exception& e) override { Say(Failure(e)); }
  void Settle() override { jobs_.Finish(); }

 private:
  using TDeferredReport = TJobs::TDeferredReport;

  // Said in its turn, after what is said of the files before.
  void Say(TDeferredReport say) { jobs_.Say(std::move(say)); }

  // What to say of a failure: its message and the system's reason, all
  // that is said of it, kept for its turn.
  TDeferredReport Failure(const Exception& e) {
    return [this, failure = Exception(e)] { report_.Failed(failure); };
  }

  void Out(const std::string& line) {
    if (!report_.Out(line)) throw TOutputFailed();
  }

  // A file named on the command line, or chosen by the walk, where a file
  // with NUL bytes is no failure but skipped. The project's rules come
  // after the walk's own (version control, links, --exclude, --include)
  // and before the file is read; they are asked here, in the walk's order,
  // and the file is read on a worker.
  void File(const files::TPlace& file, std::shared_ptr<const files::TFolder> folder, bool walked) {
    const std::string name = file.Shown();
    TVerdict verdict;
    try {
      if (rules_) verdict = rules_->Ask(file);
    } catch (const Exception& e) {
      return Done(Failure(e));
    }
    if (!o_.info && !verdict.keep.empty()) {
      return Done([this, name, keep = verdict.keep, walked] { report_.Kept(name, keep, !walked); });
    }
    // Looks that change nothing may read one file side by side; a
    // conversion waits for the one of the same file before it.
    const bool looks = o_.check || o_.info;
    jobs_.Add(
        [this, file, folder, name, verdict, walked](files::TPendingReplacement* later) {
          return Counted(Work(file, name, verdict, walked, later));
        },
        [this](const Exception& e) { Counted(Failure(e))(); },
        looks ? std::string() : files::FileIdentity(file));
  }

  // What to say, and then the file counted as done.
  TDeferredReport Counted(TDeferredReport say) {
    return [this, say = std::move(say)] {
      say();
      progress_.FileDone();
    };
  }
  void Done(TDeferredReport say) { Say(Counted(std::move(say))); }

  // The work on one file, on a worker: what to say of it.
  TDeferredReport Work(const files::TPlace& file, const std::string& name, const TVerdict& verdict,
                       bool walked, files::TPendingReplacement* later) {
    try {
      if (o_.info) return Info(file, name, verdict);
      if (verdict.unlessText && TakenForBinaryByGit(CountFileBreaks(file)))
        return [this, name, walked] { report_.Kept(name, kAutoBinary, !walked); };
      if (o_.check) {
        if (!FileNeedsConversion(file, &progress_.Read()))
          return [this, name] { report_.Unchanged(name); };
        return [this, name] {
          Out(report_.OutName(name));
          report_.WouldConvert(name);
          report_.Counts();
        };
      }
      if (ConvertChangedFile(file, o_.keepDate, &progress_.Read(), later) ==
          TConverted::kConverted) {
        return [this, name] {
          report_.Converted(name);
          if (o_.failChanged) report_.Counts();
        };
      }
      return [this, name] { report_.Unchanged(name); };
    } catch (const ECompletedConversion& e) {
      // The file is converted: a notice, no failure.
      return [this, notice = Exception(e)] {
        report_.Completed(notice);
        if (o_.failChanged) report_.Counts();
      };
    } catch (const ENulByteError& e) {
      if (!walked) return Failure(e);
      return [this, name] { report_.Skipped(name, "no text: it holds NUL bytes"); };
    } catch (const files::EKernelFileError& e) {
      if (!walked) return Failure(e);
      return [this, name] { report_.Skipped(name, kKernelFileSystem); };
    } catch (const Exception& e) {
      return Failure(e);
    }
  }

  // --info: the counts, and the rule that keeps the file, if one does.
  TDeferredReport Info(const files::TPlace& file, const std::string& name,
                       const TVerdict& verdict) {
    const TFileBreaks content = CountFileBreaks(file, &progress_.Read());
    std::string rule = verdict.keep;
    if (rule.empty() && verdict.unlessText && TakenForBinaryByGit(content)) rule = kAutoBinary;
    return [this, line = InfoLine(content, report_.OutName(name), rule)] {
      if (!headerShown_ && !o_.nul && StdOutIsTerminal()) Out(kInfoHeader);
      headerShown_ = true;
      Out(line);
    };
  }

  const TOptions& o_;
  TProgress& progress_;
  TReport report_;
  std::unique_ptr<TProjectRules> rules_;  // none with --no-attributes
  bool headerShown_ = false;
  TJobs jobs_;  // the first to go: its workers use the rest
};

// Files at a time: -j, or one for each processor; a single file named on
// the command line is converted on this thread.
int Jobs(const TOptions& o, const std::vector<TItem>& items) {
  if (items.size() == 1 && !items[0].folder) return 1;
  if (o.jobs > 0) return o.jobs;
  const int processors = ProcessorCount();
  return processors < kMostJobs ? processors : kMostJobs;
}

// The most files in flight that the limit of open files leaves room for:
// each holds up to four descriptors (the file, its path, its temporary
// file, its folder), counted as five to leave one spare, and the walk and
// the project's rules keep some. --check and --info commit nothing and
// need no more than keeps the workers busy while what is said of the files
// before waits for standard output: more would only let the progress
// line's bytes, counted as they are read, run ahead of the files said.
// 0: no such limit; 1 (no room for two): one file after another.
std::size_t FilesInFlight(const TOptions& o, int jobs) {
  constexpr long kKept = 64, kEach = 5, kLookAhead = 192;
  const long limit = OpenFilesLimit();
  std::size_t most = 0;
  if (limit >= 0)
    most = limit > kKept + 2 * kEach ? static_cast<std::size_t>((limit - kKept) / kEach) : 1;
  if (!o.check && !o.info) return most;
  const std::size_t ahead = static_cast<std::size_t>(kLookAhead + 2 * jobs);
  return most == 0 ? ahead : std::min(most, ahead);
}

// The progress display is shown on a terminal, unless -q was given.
bool ShowProgress(const TOptions& o) { return !o.quiet && StdErrIsTerminal(); }

}  // namespace

int RunCommand(const TOptions& options) {
  if (options.Filter()) {
    TProgress progress(ShowProgress(options), StdInSize(), 1);
    try {
      ConvertStandardStreams(&progress.Read());
      return 0;
    } catch (const Exception& e) {
      progress.Print(FailureLine(e, options.verbose), false);
      return 1;
    }
  }
  try {
    if (options.toOutput) {
      const std::vector<std::string> in = files::ExpandWildcards(options.names[0], false);
      if (in.size() != 1)
        return WrongUsage(
            OfCrlf("-o needs one FILE; " + ForStdErr(options.names[0]) + " names several"));
      TProgress progress(ShowProgress(options), FileSizeOf(in[0]), 1);
      return TRun(options, progress).Output(in[0]);
    }
    std::vector<TItem> items;
    for (const std::string& given : options.names)
      for (const std::string& name : files::ExpandWildcards(given, options.recursive))
        items.push_back({name, options.recursive && files::IsFolder(name)});
    // The totals of named files are known at once; a walk's only as it
    // goes, and it is not walked twice for them.
    long long bytes = -1, count = -1;
    const bool show = ShowProgress(options);
    if (show) {
      count = static_cast<long long>(items.size());
      bytes = 0;
      for (const TItem& item : items) {
        const long long size = item.folder ? -1 : FileSizeOf(item.name);
        if (item.folder) count = -1;
        bytes = bytes < 0 || size < 0 ? -1 : bytes + size;
      }
    }
    TProgress progress(show, bytes, count);
    const int jobs = Jobs(options, items);
    return TRun(options, progress, jobs, FilesInFlight(options, jobs)).Files(items);
  } catch (const TOutputFailed&) {
    PrintErrorLine(FailureLine(EWriteError(), false));
    return 1;
  }
}
