#include "Run.h"

#include <string>
#include <vector>

#include "Console.h"
#include "Convert.h"
#include "Files.h"
#include "Report.h"
#include "SysUtils.h"
#include "Walk.h"

namespace {

// Standard output could not take a line (with --check).
struct TOutputFailed {};

class TRun : public TWalkSink {
 public:
  explicit TRun(const TOptions& o) : o_(o), report_(o.verbose) {}

  int Files() {
    TWalk walk(o_, *this);
    for (const std::string& given : o_.names)
      for (const std::string& name : files::ExpandWildcards(given, o_.recursive)) {
        if (o_.recursive && files::IsFolder(name))
          walk.Walk(name);
        else
          File(name, false);
      }
    return report_.Status();
  }

  int Output() {
    const std::vector<std::string> in = files::ExpandWildcards(o_.names[0], false);
    if (in.size() != 1) return Usage("crlf: -o needs one FILE; " + o_.names[0] + " names several");
    if (files::SameFile(in[0], o_.output))
      return Usage("crlf: " + in[0] + " and " + o_.output +
                   " are the same file; without -o a file is converted in place");
    try {
      bool completed = false;
      const TConverted converted = ConvertFileTo(in[0], o_.output, o_.keepDate, completed);
      if (completed) report_.Completed(ECompletedConversion(in[0]));
      report_.Converted(in[0] + " into " + o_.output);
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

  // A file named on the command line, or chosen by the walk, where a file
  // with NUL bytes is no failure but skipped.
  void File(const files::TPlace& file, bool walked) {
    const std::string name = file.Shown();
    try {
      if (o_.check) {
        if (!FileNeedsConversion(file)) return report_.Unchanged(name);
        if (!PrintLine(name)) throw TOutputFailed();
        report_.WouldConvert(name);
        report_.Counts();
      } else if (ConvertChangedFile(file, o_.keepDate) == TConverted::kConverted) {
        report_.Converted(name);
        if (o_.failChanged) report_.Counts();
      } else {
        report_.Unchanged(name);
      }
    } catch (const ECompletedConversion& e) {
      report_.Completed(e);  // the file is converted: a notice, no failure
      if (o_.failChanged) report_.Counts();
    } catch (const ENulByteError& e) {
      if (!walked) return report_.Failed(e);
      report_.Skipped(name, "no text: it holds NUL bytes");
    } catch (const Exception& e) {
      report_.Failed(e);
    }
  }

  const TOptions& o_;
  TReport report_;
};

}  // namespace

int RunCommand(const TOptions& options) {
  if (options.Filter()) {
    try {
      ConvertStandardStreams();
      return 0;
    } catch (const Exception& e) {
      PrintErrorLine(FailureLine(e, options.verbose));
      return 1;
    }
  }
  TRun run(options);
  try {
    return options.toOutput ? run.Output() : run.Files();
  } catch (const TOutputFailed&) {
    PrintErrorLine(FailureLine(EWriteError(), false));
    return 1;
  }
}
