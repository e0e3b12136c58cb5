#include "tree/Rules.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "files/Console.h"
#include "files/Shown.h"
#include "files/System.h"
#include "tree/EditorConfig.h"

const char kAutoBinary[] = "text=auto in .gitattributes, and git takes it for binary";

bool TakenForBinaryByGit(const TFileBreaks& content) {
  const TBreakCounts& c = content.counts;
  if (content.kind != TTextKind::Bytes) return c.nul > 0;
  return c.nul > 0 || c.cr > 0 || (c.printable >> 7) < c.control;
}

namespace {

// The attributes asked of git; Impl::Ask reads their values.
const char* const kAttributes[] = {"binary", "text", "eol", "crlf"};
constexpr std::size_t kFields = 3 * (sizeof kAttributes / sizeof kAttributes[0]);

// The gits kept running at a time: one for each work tree that the run has
// asked lately. A walk finishes a work tree before the next, but for those
// nested in it; one asked again after its git has ended gets a new one.
constexpr std::size_t kLiveGits = 8;

// What git is started with, before its command. A work tree's own config
// (and what it includes) may be another user's, as in a tree unpacked by
// root: nothing in it may make git run a program. Of what check-attr does,
// only these would: the fsmonitor hook, run as the index is read (options
// given here come last and win over every config file), and the fetch of
// an object missing from a partial clone (.gitattributes in the index
// only), whose transport can be any program: lazy fetching is off, and
// no transport is allowed where a git does not know that switch.
const char* const kGitOptions[] = {"-c", "core.fsmonitor=false"};
const char* const kGitEnvironment[] = {"GIT_FLUSH=1", "GIT_NO_LAZY_FETCH=1", "GIT_ALLOW_PROTOCOL="};

// One `git check-attr` in the top folder of a work tree.
class TGitCheck {
 public:
  explicit TGitCheck(std::unique_ptr<THelper> git) : git_(std::move(git)) {}

  // The value of each attribute ("unspecified", "set", "unset" or a
  // value) for the path below the top; false when git gives no answer.
  bool Ask(const std::string& path, std::map<std::string, std::string>& values) {
    if (!git_->Write(path.c_str(), path.size() + 1)) return false;
    // Each attribute comes as three fields, each ended by a NUL: the path,
    // the attribute, its value.
    std::vector<std::string> fields;
    while (fields.size() < kFields) {
      const std::size_t nul = pending_.find('\0');
      if (nul != std::string::npos) {
        fields.push_back(pending_.substr(0, nul));
        pending_.erase(0, nul + 1);
        continue;
      }
      char buffer[4096];
      const std::size_t n = git_->Read(buffer, sizeof buffer);
      if (n == 0) return false;
      pending_.append(buffer, n);
    }
    for (std::size_t i = 0; i + 2 < kFields; i += 3) values[fields[i + 1]] = fields[i + 2];
    return true;
  }

 private:
  std::unique_ptr<THelper> git_;
  std::string pending_;
};

// A path as its folder and its last name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t at = path.find_last_of(kWindowsConventions ? "/\\:" : "/");
  if (at == std::string::npos) return {".", path};
  if (at == 0 || (kWindowsConventions && path[at] == ':'))
    return {path.substr(0, at + 1), path.substr(at + 1)};
  return {path.substr(0, at), path.substr(at + 1)};
}

// Where a file is: its folder as named, and its name in it.
std::pair<std::string, std::string> Split(const files::TPlace& file) {
  if (file.folder != nullptr) return {file.folder->ShownName(), file.name};
  return SplitPath(file.name);
}

// The longest real name of a folder that the rules are read for: the
// system's own calls take no longer one (PATH_MAX). Deeper folders get no
// rule, and the run keeps no name of that length for each.
constexpr std::size_t kLongestFolder = 4096;
// The folders whose real names are kept, those asked last: a walk asks
// for the files of one folder after another.
constexpr std::size_t kRecentFolders = 8;

// What `ask` finds in the folder or the nearest one above it that it
// answers for (true, with the answer set), else `none`; each folder is
// asked once in a run, its answer kept in `known`.
template <typename V, typename Ask>
V Upwards(std::map<std::string, V>& known, const std::string& folder, V none, Ask ask) {
  std::vector<std::string> below;
  V answer = none;
  for (std::string f = folder; !f.empty(); f = ParentFolder(f)) {
    const auto k = known.find(f);
    if (k != known.end()) {
      answer = k->second;
      break;
    }
    below.push_back(f);
    if (ask(f, answer)) break;
  }
  for (const std::string& f : below) known[f] = answer;
  return answer;
}

}  // namespace

class TProjectRules::Impl {
 public:
  explicit Impl(std::function<void(const std::string&)> note) : note_(std::move(note)) {}

  TVerdict Ask(const files::TPlace& file) {
    const auto [shown, name] = Split(file);
    const std::string folder = RealFolderOf(shown, file.folder != nullptr);
    if (folder.empty()) return {};

    TVerdict verdict;
    const std::string top = WorkTreeTop(folder);
    std::map<std::string, std::string> a;
    if (!top.empty() && Git(top, folder, name, a)) {
      if (a["binary"] == "set") return {"binary in .gitattributes"};
      if (a["text"] == "unset") return {"-text in .gitattributes"};
      if (a["crlf"] == "unset") return {"-crlf in .gitattributes"};
      if (a["eol"] == "lf") return {"eol=lf in .gitattributes"};
      if (a["crlf"] == "input") return {"crlf=input in .gitattributes"};
      verdict.unlessText = a["text"] == "auto";
      if (a["eol"] == "crlf") return verdict;  // over .editorconfig
    }
    const std::string eol = EndOfLine(folder, name);
    if (eol == "lf" || eol == "cr") verdict.keep = "end_of_line = " + eol + " in .editorconfig";
    return verdict;
  }

 private:
  // Where the folder `shown` really is; empty when it cannot be told. A
  // walked folder is no link: it is its own name in the folder above,
  // where that one was asked lately.
  std::string RealFolderOf(const std::string& shown, bool walked) {
    std::string real;
    const auto known = [&](const std::string& f) {
      for (const auto& r : recentFolders_)
        if (r.first == f) return real = r.second, true;
      return false;
    };
    if (known(shown)) return real;
    const auto [above, own] = SplitPath(shown);
    if (walked && known(above) && !real.empty())
      real = JoinPath(real, own);
    else
      real = shown.size() < kLongestFolder ? RealFolder(shown) : "";
    if (real.size() >= kLongestFolder) {
      real.clear();
      if (!tooDeepSaid_)
        note_(
            ".gitattributes and .editorconfig are not read in folders whose names are "
            "longer than " +
            std::to_string(kLongestFolder - 1) + " bytes");
      tooDeepSaid_ = true;
    }
    if (recentFolders_.size() == kRecentFolders) recentFolders_.pop_back();
    recentFolders_.emplace(recentFolders_.begin(), shown, real);
    return real;
  }

  // The top of the work tree that the folder lies in; empty for none.
  std::string WorkTreeTop(const std::string& folder) {
    return Upwards(tops_, folder, std::string(), [](const std::string& f, std::string& top) {
      if (!HoldsGitEntry(f)) return false;
      top = f;
      return true;
    });
  }

  // Asks the git of the work tree; false when there is none to ask.
  bool Git(const std::string& top, const std::string& folder, const std::string& name,
           std::map<std::string, std::string>& values) {
    if (gitMissing_ || gitFailed_.count(top) != 0) return false;
    TGitCheck* check = LiveGit(top);
    if (check == nullptr) return false;
    std::string below = folder.size() > top.size() ? folder.substr(top.size() + 1) : "";
    for (char& c : below)
      if (c == '\\') c = '/';
    if (!below.empty() && below.back() != '/') below += '/';
    if (check->Ask(below + name, values)) return true;
    live_.erase(live_.begin());
    gitFailed_.insert(top);
    note_("git check-attr failed in " + ForStdErr(top) + ": its .gitattributes are not read");
    return false;
  }

  // The git of the work tree, first in `live_` now; started where there
  // is none, the one asked longest ago ended first when kLiveGits run.
  // Null when git cannot be started.
  TGitCheck* LiveGit(const std::string& top) {
    const auto found =
        std::find_if(live_.begin(), live_.end(), [&](const TLiveGit& g) { return g.first == top; });
    if (found != live_.end()) {
      std::rotate(live_.begin(), found, found + 1);
      return live_.front().second.get();
    }
    const std::string program = FindProgram(kWindowsConventions ? "git.exe" : "git");
    if (program.empty()) {
      gitMissing_ = true;
      note_("no git on PATH: .gitattributes are not read");
      return nullptr;
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), std::begin(kGitOptions), std::end(kGitOptions));
    args.insert(args.end(), {"check-attr", "--stdin", "-z"});
    args.insert(args.end(), std::begin(kAttributes), std::end(kAttributes));
    if (live_.size() >= kLiveGits) live_.pop_back();  // it ends here
    std::string error;
    // The work tree is where the file lies, whatever the caller's
    // environment names; output comes at once for each name.
    std::unique_ptr<THelper> git =
        THelper::Start(args, top, {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"},
                       {std::begin(kGitEnvironment), std::end(kGitEnvironment)}, error);
    if (!git) {
      gitMissing_ = true;
      note_(ForStdErr(program) + " cannot be started (" + error + "): .gitattributes are not read");
      return nullptr;
    }
    live_.emplace(live_.begin(), top, std::make_unique<TGitCheck>(std::move(git)));
    return live_.front().second.get();
  }

  std::string EndOfLine(const std::string& folder, const std::string& name) {
    const TEditorConfigs configs = EditorConfigs(folder);
    if (!kReadsEditorConfig) {
      if (!editorConfigSaid_ && configs.any) {
        editorConfigSaid_ = true;
        note_("this build reads no .editorconfig");
      }
      return "";
    }
    std::string error = configs.unfit;
    // The library looks for .editorconfig in every folder up to the root,
    // for each file anew; where there is none at all, nothing applies.
    std::string eol;
    if (error.empty() && configs.any) eol = EditorConfigEndOfLine(JoinPath(folder, name), error);
    if (!error.empty() && editorConfigFailures_.emplace(error).second)
      note_(ForStdErr(error) + ": .editorconfig is not read there");
    return eol;
  }

  // What the .editorconfig files from the folder up are: whether there
  // is one, and the first that is no file to let the library read. Each
  // folder is looked at once in a run.
  struct TEditorConfigs {
    bool any = false;
    std::string unfit;  // what is wrong with it
  };
  TEditorConfigs EditorConfigs(const std::string& folder) {
    std::vector<std::pair<std::string, TEditorConfigLook>> below;  // looked at now, upwards
    TEditorConfigs above;                                          // what holds above them
    std::string unfit;  // what the last looked at is, when unfit
    for (std::string f = folder; !f.empty(); f = ParentFolder(f)) {
      const auto known = editorConfigs_.find(f);
      if (known != editorConfigs_.end()) {
        above = known->second;
        break;
      }
      const TEditorConfigLook look = LookAtEditorConfig(f, unfit);
      below.emplace_back(f, look);
      if (look == TEditorConfigLook::kUnfit) break;
    }
    for (auto b = below.rbegin(); b != below.rend(); ++b) {
      if (b->second == TEditorConfigLook::kFile) above.any = true;
      if (b->second == TEditorConfigLook::kUnfit) above = {true, unfit};
      editorConfigs_[b->first] = above;
    }
    return above;
  }

  std::function<void(const std::string&)> note_;
  std::vector<std::pair<std::string, std::string>> recentFolders_;  // as named, where they are
  bool tooDeepSaid_ = false;
  std::map<std::string, std::string> tops_;              // a folder, and its work tree's top
  std::map<std::string, TEditorConfigs> editorConfigs_;  // a folder: those there and above
  using TLiveGit = std::pair<std::string, std::unique_ptr<TGitCheck>>;  // a top, its git
  std::vector<TLiveGit> live_;                                          // the one asked last first
  std::set<std::string> gitFailed_;  // tops where git failed: not asked again
  bool gitMissing_ = false;
  bool editorConfigSaid_ = false;
  std::set<std::string> editorConfigFailures_;  // each said once
};

TProjectRules::TProjectRules(std::function<void(const std::string&)> note)
    : impl_(std::make_unique<Impl>(std::move(note))) {}

TProjectRules::~TProjectRules() = default;

TVerdict TProjectRules::Ask(const files::TPlace& file) { return impl_->Ask(file); }
