#include "Run.h"

#include <memory>
#include <string>
#include <vector>

#include "Console.h"
#include "Convert.h"
#include "Files.h"
#include "Progress.h"
#include "Report.h"
#include "Rules.h"
#include "SysUtils.h"
#include "Walk.h"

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
  TRun(const TOptions& o, TProgress& progress)
      : o_(o), progress_(progress), report_(o.verbose, progress) {
    if (o.attributes)
      rules_ = std::make_unique<TProjectRules>([this](const std::string& s) { report_.Note(s); });
  }

  int Files(const std::vector<TItem>& items) {
    TWalk walk(o_, *this);
    for (const TItem& item : items) {
      if (item.folder)
        walk.Walk(item.name);
      else
        File(item.name, false);
    }
    return report_.Status();
  }

  int Output(const std::string& in) {
    if (files::SameFile(in, o_.output))
      return Usage("crlf: " + in + " and " + o_.output +
                   " are the same file; without -o a file is converted in place");
    try {
      bool completed = false;
      const TConverted converted =
          ConvertFileTo(in, o_.output, o_.keepDate, completed, &progress_.Read());
      if (completed) report_.Completed(ECompletedConversion(in));
      report_.Converted(in + " into " + o_.output);
      if (o_.failChanged && converted == TConverted::kConverted) report_.Counts();
    } catch (const Exception& e) {
      report_.Failed(e);
    }
    return report_.Status();
  }

  void File(const files::TPlace& file) override { File(file, true); }
  void Skipped(const std::string& name, const std::string& reason) override {
    report_.Skipped(name, reason);
  }
  void Failed(const Exception& e) override { report_.Failed(e); }

 private:
  static int Usage(const std::string& error) {
    PrintErrorLine(error);
    return 2;
  }

  void Out(const std::string& line) {
    if (!report_.Out(line)) throw TOutputFailed();
  }

  // A file named on the command line, or chosen by the walk, where a file
  // with NUL bytes is no failure but skipped. The project's rules come
  // after the walk's own (version control, links, --exclude, --include)
  // and before the file is read.
  void File(const files::TPlace& file, bool walked) {
    const std::string name = file.Shown();
    try {
      const TVerdict verdict = rules_ ? rules_->Ask(file) : TVerdict{};
      if (o_.info) {
        Info(file, name, verdict);
      } else if (!verdict.keep.empty()) {
        report_.Kept(name, verdict.keep, !walked);
      } else if (verdict.unlessText && TakenForBinaryByGit(CountFileBreaks(file))) {
        report_.Kept(name, kAutoBinary, !walked);
      } else if (o_.check) {
        if (!FileNeedsConversion(file, &progress_.Read())) {
          report_.Unchanged(name);
        } else {
          Out(name);
          report_.WouldConvert(name);
          report_.Counts();
        }
      } else if (ConvertChangedFile(file, o_.keepDate, &progress_.Read()) ==
                 TConverted::kConverted) {
        report_.Converted(name);
        if (o_.failChanged) report_.Counts();
      } else {
        report_.Unchanged(name);
      }
    } catch (const ECompletedConversion& e) {
      report_.Completed(e);  // the file is converted: a notice, no failure
      if (o_.failChanged) report_.Counts();
    } catch (const ENulByteError& e) {
      if (!walked)
        report_.Failed(e);
      else
        report_.Skipped(name, "no text: it holds NUL bytes");
    } catch (const Exception& e) {
      report_.Failed(e);
    }
    progress_.FileDone();
  }

  // --info: the counts, and the rule that keeps the file, if one does.
  void Info(const files::TPlace& file, const std::string& name, const TVerdict& verdict) {
    const TFileBreaks content = CountFileBreaks(file, &progress_.Read());
    std::string rule = verdict.keep;
    if (rule.empty() && verdict.unlessText && TakenForBinaryByGit(content)) rule = kAutoBinary;
    if (!headerShown_ && StdOutIsTerminal()) Out(kInfoHeader);
    headerShown_ = true;
    Out(InfoLine(content, name, rule));
  }

  const TOptions& o_;
  TProgress& progress_;
  TReport report_;
  std::unique_ptr<TProjectRules> rules_;  // none with --no-attributes
  bool headerShown_ = false;
};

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
      if (in.size() != 1) {
        PrintErrorLine("crlf: -o needs one FILE; " + options.names[0] + " names several");
        return 2;
      }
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
    return TRun(options, progress).Files(items);
  } catch (const TOutputFailed&) {
    PrintErrorLine(FailureLine(EWriteError(), false));
    return 1;
  }
}
