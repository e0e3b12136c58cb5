// The application object around a main block: start-up, the catch points'
// presentation of failures, the fatal path and the order of shutdown.
#include <gtest/gtest.h>

#include <new>

#include "app/MainBrantel.h"
#include "support/TestFiles.h"
#include "vcl/FakeToolkit.h"

namespace {

// The program's own start: Initialize, CreateForm, then Run. Most tests pass this to RunProgram.
void MainBlock() {
  Application->Initialize();
  Application->CreateForm(fmMainBrantel);
  Application->Run();
}

class ApplicationTest : public ::testing::Test {
 protected:
  // CreateForm finds the form through fake.descriptions, so the real form file is loaded under the
  // class name. TearDown clears the global form pointer so no test inherits the last one.
  void SetUp() override { fake.descriptions["TfmMainBrantel"] = ReadBytes(BRANTEL_FORM_FILE); }
  void TearDown() override { fmMainBrantel = nullptr; }
  // The part of the log from `first` on.
  std::vector<std::string> LogFrom(const std::string& first) const {
    // on turns true at the first entry equal to first and stays true. When first never appears the
    // result is empty.
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& e : fake.log) {
      on = on || e == first;
      if (on) out.push_back(e);
    }
    return out;
  }

  TFakeToolkit fake;
};

// The single step opens the strip's menu at 500,5, and choice 0 ends the program. After the loop,
// the panel, the form and the application are torn down in reverse order of creation, and
// Application is null afterwards.
TEST_F(ApplicationTest, StartsHiddenShowsTheStripWithTheTaskbarWindowAndEndsByExit) {
  fake.menuChoice = 0;  // "exit"
  fake.userSteps = {[] { fmMainBrantel->Panel1->ContextPopup(500, 5); }};
  EXPECT_EQ(RunProgram(fake, &MainBlock), 0);
  EXPECT_EQ(fake.log, (std::vector<std::string>{
                          "app:create Brantel",
                          "form:create 444,0,113x17 hidden",
                          "panel:create 0,0,113x17",
                          "app:show",
                          "form:show",
                          "loop",
                          "menu:popup 500,5",
                          "quit",
                          "panel:destroy",
                          "form:destroy",
                          "app:hide",
                          "app:destroy",
                      }));
  EXPECT_EQ(Application, nullptr);
}

// With no description, CreateForm fails before any form exists. The fatal box is the only box,
// RunProgram returns 1, and fmMainBrantel stays null.
TEST_F(ApplicationTest, AMissingDescriptionTakesTheFatalPath) {
  fake.descriptions.clear();
  EXPECT_EQ(RunProgram(fake, &MainBlock), 1);
  EXPECT_EQ(fake.log, (std::vector<std::string>{
                          "app:create Brantel",
                          "fatal:Exception EResNotFound in Modul Brantel.exe bei 00001234.\n"
                          "Ressource TfmMainBrantel nicht gefunden.",
                          "app:destroy",
                      }));
  EXPECT_EQ(fmMainBrantel, nullptr);
}

// The failure comes from the block itself, before any form. It still reaches the fatal box as
// EOutOfMemory.
TEST_F(ApplicationTest, MemoryThatCannotBeHadAtStartUpIsEOutOfMemoryInTheFatalBox) {
  EXPECT_EQ(RunProgram(fake, [] { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(fake.Boxes(), (std::vector<std::string>{
                              "fatal:Exception EOutOfMemory in Modul Brantel.exe bei 00001234.\n"
                              "Zu wenig Arbeitsspeicher.",
                          }));
}

// One misspelled property makes the parser fail, naming the line and the property. app:show never
// being logged proves nothing appeared before the box.
TEST_F(ApplicationTest, ABrokenDescriptionShowsOnlyTheFatalBox) {
  std::string text = fake.descriptions["TfmMainBrantel"];
  text.replace(text.find("TabOrder"), 8, "TabOrdre");
  fake.descriptions["TfmMainBrantel"] = text;
  EXPECT_EQ(RunProgram(fake, &MainBlock), 1);
  ASSERT_EQ(fake.Boxes().size(), 1u);
  EXPECT_EQ(fake.Boxes()[0],
            "fatal:Exception EParserError in Modul Brantel.exe bei 00001234.\n"
            "Zeile 28: Eigenschaft Panel1.TabOrdre existiert nicht.");
  EXPECT_FALSE(fake.Logged("app:show"));
}

// Nine steps run in the loop. The two EAbort kinds show no box, and an empty message still shows
// an empty box. The int reaches the fatal box, yet the next step's Terminate still runs and the
// exit code is 0.
TEST_F(ApplicationTest, EveryFailureUnderACatchPointIsShownAndTheLoopGoesOn) {
  struct TQuiet : EAbort {
    using EAbort::EAbort;
  };
  fake.userSteps = {
      [] { throw EAbort("still"); },
      [] { throw TQuiet("quiet too"); },
      [] { throw EWriteError(); },
      [] { throw Exception(SystemText(u8"Systemressourcen erschöpft.")); },
      [] { throw Exception("Achtung!"); },
      [] { throw Exception(""); },
      [] { throw std::bad_alloc(); },
      [] { throw 42; },
      [] { Application->Terminate(); },
  };
  EXPECT_EQ(RunProgram(fake, &MainBlock), 0);
  EXPECT_EQ(fake.Boxes(),
            (std::vector<std::string>{
                "box:Brantel|Stream-Write-Fehler.",
                "box:Brantel|" + SystemText(u8"Systemressourcen erschöpft."),
                "box:Brantel|Achtung!",
                "box:Brantel|",
                "box:Brantel|Zu wenig Arbeitsspeicher.",  // memory that could not be had
                "fatal:Exception int in Modul Brantel.exe bei 00001234.\n",
            }));
  // Eight of the nine steps throw; Terminate does not.
  int cancels = 0;
  for (const std::string& e : fake.log) cancels += e == "capture:cancel";
  EXPECT_EQ(cancels, 8);  // each failure first ends any mouse capture
}

// "BRANTEL.EXE" gives "Brantel" and ".hidden.exe" an empty title, both in the log and as the box
// caption. Each case has its own fake, with its own description, so logs do not mix.
TEST_F(ApplicationTest, TheTitleFollowsTheExecutableAndCaptionsTheBox) {
  const std::pair<const char*, const char*> cases[] = {{"C:\\Tools\\BRANTEL.EXE", "Brantel"},
                                                       {"C:\\Tools\\.hidden.exe", ""}};
  for (const auto& [path, title] : cases) {
    TFakeToolkit fake;
    fake.descriptions["TfmMainBrantel"] = ReadBytes(BRANTEL_FORM_FILE);
    fake.exePath = path;
    fake.userSteps = {[] { throw EWriteError(); }};
    RunProgram(fake, &MainBlock);
    EXPECT_EQ(fake.log[0], std::string("app:create ") + title);
    EXPECT_EQ(fake.Boxes(),
              (std::vector<std::string>{std::string("box:") + title + "|Stream-Write-Fehler."}));
  }
}

// A form whose OnCreate fails: the box comes during start-up, which goes on.
TEST_F(ApplicationTest, AFailingFormCreateIsShownAndStartUpGoesOn) {
  // OnCreate now names FailCreate, which TfmFails publishes and which throws EFOpenError.
  std::string text = fake.descriptions["TfmMainBrantel"];
  text.replace(text.find("OnCreate = FormCreate"), 21, "OnCreate = FailCreate");
  fake.descriptions["TfmMainBrantel"] = text;
  struct TfmFails : TfmMainBrantel {
    using TfmMainBrantel::TfmMainBrantel;
    void Publish(TPublished& p) override {
      TfmMainBrantel::Publish(p);
      p.Method("FailCreate", this, &TfmFails::FailCreate);
    }
    void FailCreate(TObject*) { throw EFOpenError("C:\\x.txt"); }
  };
  // Static, so the captureless lambda below can reach it. It is reset at the end so no later test
  // sees this form.
  static TfmFails* form = nullptr;
  EXPECT_EQ(RunProgram(fake,
                       [] {
                         Application->CreateForm(form);
                         Application->Run();
                       }),
            0);
  // The log is read from the box on, so everything after the failure is checked in order: the form
  // is still built, shown and run, then torn down.
  EXPECT_EQ(LogFrom("box:Brantel|" +
                    FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden."), "C:\\x.txt")),
            (std::vector<std::string>{
                "box:Brantel|" +
                    FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden."), "C:\\x.txt"),
                "form:create 332,106,113x17 hidden",  // FormCreate never ran
                "panel:create 0,0,113x17",
                "app:show",
                "form:show",
                "loop",
                "loop:idle",
                "panel:destroy",
                "form:destroy",
                "app:hide",
                "app:destroy",
            }));
  form = nullptr;
}

// After SetTerminated the second step must never run. Ending this way still gives exit code 0.
TEST_F(ApplicationTest, TheEndOfTheSessionEndsTheLoopWithExitCodeZero) {
  fake.userSteps = {[] { Application->SetTerminated(); },
                    [] { ADD_FAILURE() << "the loop went on"; }};
  EXPECT_EQ(RunProgram(fake, &MainBlock), 0);
}

}  // namespace
