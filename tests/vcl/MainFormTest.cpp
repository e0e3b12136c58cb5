// The main form built from its real description, on a toolkit that shows
// nothing: every stored value, the bindings, scaling, the dialog's memory
// and the conversion command behind a click.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/MainBrantel.h"
#include "support/TestFiles.h"
#include "vcl/FakeToolkit.h"

namespace {

// Every test starts from the real description file; the broken cases edit a fresh copy of it.
std::string Description() { return ReadBytes(BRANTEL_FORM_FILE); }

class MainFormTest : public ::testing::Test {
 protected:
  // The description is registered before the application exists, and the global Application is the
  // one the form code and Dispatch reach.
  void SetUp() override {
    fake.descriptions["TfmMainBrantel"] = Description();
    Application = new TApplication(fake);
  }
  // fmMainBrantel is reset so the next test's nullptr checks and CreateForm start from no form.
  void TearDown() override {
    delete Application;
    Application = nullptr;
    fmMainBrantel = nullptr;
  }
  bool Logged(const std::string& entry) const { return fake.Logged(entry); }

  TFakeToolkit fake;
};

TEST_F(MainFormTest, HoldsTheStoredValuesAndStandsAt444By0) {
  Application->CreateForm(fmMainBrantel);
  ASSERT_NE(fmMainBrantel, nullptr);
  TfmMainBrantel& f = *fmMainBrantel;
  EXPECT_EQ(Application->MainForm(), &f);
  EXPECT_EQ(f.Name(), "fmMainBrantel");
  // The stored Left of the description is 332, yet the form stands at 444: FormCreate moves it
  // before its window is made.
  EXPECT_EQ(f.Left(), 444);
  EXPECT_EQ(f.Top(), 0);
  // The client size equals the panel's 113x17, which AutoSize brings about.
  EXPECT_EQ(f.ClientWidth(), 113);
  EXPECT_EQ(f.ClientHeight(), 17);
  EXPECT_EQ(f.BorderStyle(), TFormBorderStyle::bsNone);
  EXPECT_EQ(f.FormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_TRUE(f.AutoSize());
  EXPECT_EQ(f.Caption(), "fmMainBrantel");
  EXPECT_EQ(f.Color(), clBtnFace);
  EXPECT_EQ(f.Font().Height, -11);
  EXPECT_EQ(f.Font().Name, "MS Sans Serif");
  EXPECT_EQ(f.Font().Color, clWindowText);
  EXPECT_EQ(f.Font().Charset, TFontCharset::Default);
  EXPECT_FALSE(f.Font().Bold || f.Font().Italic || f.Font().Underline || f.Font().StrikeOut);
  EXPECT_FALSE(f.Visible());

  ASSERT_NE(f.Panel1, nullptr);
  EXPECT_EQ(f.Panel1->Parent(), &f);
  EXPECT_EQ(f.Panel1->Left(), 0);
  EXPECT_EQ(f.Panel1->Top(), 0);
  EXPECT_EQ(f.Panel1->Width(), 113);
  EXPECT_EQ(f.Panel1->Height(), 17);
  EXPECT_EQ(f.Panel1->Caption(), "(CR,LF/CR) -> CR/LF");
  EXPECT_EQ(f.Panel1->Color(), RGBColor(186, 240, 172));  // stored as 11333818
  EXPECT_EQ(f.Panel1->PopupMenu(), f.PopupMenu1);
  EXPECT_EQ(&f.Panel1->EffectiveFont(), &f.EffectiveFont());
  EXPECT_TRUE(f.Panel1->AcceptsFiles());

  ASSERT_NE(f.dlgOpen, nullptr);
  EXPECT_EQ(f.dlgOpen->DefaultExt(), "*.txt");
  EXPECT_EQ(f.dlgOpen->Filter(), "Textfiles (*.txt;*.sql;*.ini)|*.txt;*.sql;*.ini|All Files|*.*");
  EXPECT_EQ(f.dlgOpen->Title(), "Select file to convert...");
  EXPECT_EQ(f.dlgOpen->FilterIndex(), 1);
  EXPECT_EQ(f.dlgOpen->FileName(), "");
  EXPECT_TRUE(f.dlgOpen->HideReadOnly());
  EXPECT_TRUE(f.dlgOpen->EnableSizing());

  ASSERT_NE(f.PopupMenu1, nullptr);
  ASSERT_EQ(f.PopupMenu1->Count(), 2);
  EXPECT_EQ(f.PopupMenu1->Items(0), f.mniExit);
  EXPECT_EQ(f.PopupMenu1->Items(1), f.mniSelectFile);
  EXPECT_EQ(f.mniExit->Caption(), "exit");
  EXPECT_EQ(f.mniSelectFile->Caption(), "select file");
  // Display captions carry an added '&', while Caption() keeps the stored text.
  EXPECT_EQ(f.PopupMenu1->DisplayCaptions(), (std::vector<std::string>{"&exit", "&select file"}));
  EXPECT_TRUE(f.PopupMenu1->AutoPopup());
  EXPECT_EQ(f.PopupMenu1->Alignment(), TPopupAlignment::paLeft);

  // The window is made at once, hidden, where FormCreate put the form.
  EXPECT_TRUE(Logged("form:create 444,0,113x17 hidden"));
  EXPECT_FALSE(Logged("form:show"));
}

// The menu items come after PopupMenu1, in description order, and are owned by the form directly,
// not by the menu.
TEST_F(MainFormTest, ComponentsAreCreatedInStoredOrderAndOwnedByTheForm) {
  Application->CreateForm(fmMainBrantel);
  std::vector<std::string> names;
  for (int i = 0; i < fmMainBrantel->ComponentCount(); ++i)
    names.push_back(fmMainBrantel->Components(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Panel1", "dlgOpen", "PopupMenu1", "mniExit",
                                             "mniSelectFile"}));
}

// A click and menu item 1 both open the dialog, hence two runs. The default fake dialog cancels,
// so no file is touched and no quit is posted.
TEST_F(MainFormTest, SelectFileAndAClickRunTheSameCommand) {
  Application->CreateForm(fmMainBrantel);
  fmMainBrantel->Panel1->Click();
  fake.menuChoice = 1;
  // ContextPopup reports true when it has shown the menu.
  EXPECT_TRUE(fmMainBrantel->Panel1->ContextPopup(450, 8));
  EXPECT_EQ(fake.dialogRuns.size(), 2u);
  EXPECT_TRUE(Logged("menu:popup 450,8"));
  EXPECT_FALSE(fake.quitPosted);
}

// Item 0 is exit: it posts the quit without opening the dialog.
TEST_F(MainFormTest, ExitClosesTheMainFormWhichAsksToTerminate) {
  Application->CreateForm(fmMainBrantel);
  fake.menuChoice = 0;
  fmMainBrantel->Panel1->ContextPopup(450, 8);
  EXPECT_TRUE(fake.quitPosted);
  EXPECT_TRUE(fake.dialogRuns.empty());
  EXPECT_FALSE(Logged("form:hide"));  // the main form is not hidden first
}

// The stored filter splits at '|' into text and pattern pairs. Options not set in the description
// come out false, so the dialog itself does not insist on an existing file or path.
TEST_F(MainFormTest, TheDialogIsAskedWithTheStoredSettings) {
  Application->CreateForm(fmMainBrantel);
  fmMainBrantel->Panel1->Click();
  ASSERT_EQ(fake.dialogRuns.size(), 1u);
  const TOpenDialogRun& run = fake.dialogRuns[0];
  EXPECT_EQ(run.title, "Select file to convert...");
  ASSERT_EQ(run.filters.size(), 2u);
  EXPECT_EQ(run.filters[0].text, "Textfiles (*.txt;*.sql;*.ini)");
  EXPECT_EQ(run.filters[0].patterns, "*.txt;*.sql;*.ini");
  EXPECT_EQ(run.filters[1].text, "All Files");
  EXPECT_EQ(run.filters[1].patterns, "*.*");
  EXPECT_EQ(run.filterIndex, 1);
  EXPECT_EQ(run.fileName, "");
  EXPECT_EQ(run.initialDir, "");
  EXPECT_EQ(run.defaultExt, "*.txt");
  EXPECT_TRUE(run.hideReadOnly);
  EXPECT_TRUE(run.enableSizing);
  EXPECT_FALSE(run.fileMustExist);
  EXPECT_FALSE(run.pathMustExist);
}

// An OK with a.sql converts it: "x\ny" becomes "x\r\ny\r\n", so the last line gets a line end too.
// The second run is asked with the chosen name and index 2. The cancelled run changes its own copy
// only, so the third run and dlgOpen still hold those values.
TEST_F(MainFormTest, TheDialogRemembersNameAndFilterAfterOkOnly) {
  TTempDir dir;
  const std::string file = dir.Path("a.sql");
  WriteBytes(file, "x\ny");
  Application->CreateForm(fmMainBrantel);
  fake.dialog = [&](TOpenDialogRun& run) {
    run.fileName = file;
    run.filterIndex = 2;
    return true;
  };
  fmMainBrantel->Panel1->Click();
  EXPECT_EQ(ReadBytes(file), "x\r\ny\r\n");
  fake.dialog = [](TOpenDialogRun& run) {  // cancel, after changing the fields
    run.fileName = "C:\\other.txt";
    run.filterIndex = 1;
    return false;
  };
  fmMainBrantel->Panel1->Click();
  fmMainBrantel->Panel1->Click();
  ASSERT_EQ(fake.dialogRuns.size(), 3u);
  EXPECT_EQ(fake.dialogRuns[1].fileName, file);
  EXPECT_EQ(fake.dialogRuns[1].filterIndex, 2);
  EXPECT_EQ(fake.dialogRuns[2].fileName, file);
  EXPECT_EQ(fake.dialogRuns[2].filterIndex, 2);
  EXPECT_EQ(fmMainBrantel->dlgOpen->FileName(), file);
}

// The default dialog cancels: the file keeps its bytes and no other file appears beside it.
TEST_F(MainFormTest, CancelTouchesNothing) {
  TTempDir dir;
  const std::string file = dir.Path("a.txt");
  WriteBytes(file, "x\ny");
  Application->CreateForm(fmMainBrantel);
  fmMainBrantel->Panel1->Click();
  EXPECT_EQ(ReadBytes(file), "x\ny");
  EXPECT_EQ(dir.Names().size(), 1u);
}

// A file that cannot be opened is shown in a box whose caption is the title derived from the
// fake's exePath. Nothing is created, and the following conversion still runs. A lone "\r" becomes
// "\r\n" as well.
TEST_F(MainFormTest, AFailedConversionIsShownAndTheNextOneRuns) {
  TTempDir dir;
  const std::string missing = dir.Path("missing.txt"), good = dir.Path("good.txt");
  WriteBytes(good, "a\rb");
  Application->CreateForm(fmMainBrantel);
  std::string next = missing;
  fake.dialog = [&](TOpenDialogRun& run) {
    run.fileName = next;
    return true;
  };
  // The click runs under Dispatch so the exception reaches HandleException, which shows the box,
  // instead of leaving the test.
  Dispatch(fmMainBrantel->Panel1, [] { fmMainBrantel->Panel1->Click(); });
  ASSERT_EQ(fake.Boxes().size(), 1u);
  EXPECT_EQ(fake.Boxes()[0], "box:Brantel|" + FormatName(SystemText(u8"Datei %s kann nicht "
                                                                    u8"geöffnet werden."),
                                                         missing));
  EXPECT_EQ(dir.Names().size(), 1u);  // nothing was created
  next = good;
  Dispatch(fmMainBrantel->Panel1, [] { fmMainBrantel->Panel1->Click(); });
  EXPECT_EQ(ReadBytes(good), "a\r\nb\r\n");
  EXPECT_EQ(fake.Boxes().size(), 1u);
}

// Dropped files skip the dialog entirely: it runs only once, and dlgOpen keeps the name and filter
// index from that earlier OK, which the next click is asked with.
TEST_F(MainFormTest, DroppedFilesAreConvertedWithoutTheDialogWhichKeepsWhatItRemembers) {
  TTempDir dir;
  const std::string chosen = dir.Path("chosen.sql"), b = dir.Path("b.txt"), c = dir.Path("c.ini");
  WriteBytes(chosen, "x");
  WriteBytes(b, "b\nb");
  WriteBytes(c, "c\rc\r\n");
  Application->CreateForm(fmMainBrantel);
  fake.dialog = [&](TOpenDialogRun& run) {
    run.fileName = chosen;
    run.filterIndex = 2;
    return true;
  };
  fmMainBrantel->Panel1->Click();
  Dispatch(fmMainBrantel->Panel1, [&] { fmMainBrantel->Panel1->DropFiles({b, c}); });
  EXPECT_EQ(ReadBytes(b), "b\r\nb\r\n");
  // An existing "\r\n" is kept as one line end, not doubled.
  EXPECT_EQ(ReadBytes(c), "c\r\nc\r\n");
  EXPECT_EQ(fake.dialogRuns.size(), 1u);
  EXPECT_TRUE(fake.Boxes().empty());
  EXPECT_EQ(fmMainBrantel->dlgOpen->FileName(), chosen);
  EXPECT_EQ(fmMainBrantel->dlgOpen->FilterIndex(), 2);
  fmMainBrantel->Panel1->Click();
  ASSERT_EQ(fake.dialogRuns.size(), 2u);
  EXPECT_EQ(fake.dialogRuns[1].fileName, chosen);
  EXPECT_EQ(fake.dialogRuns[1].filterIndex, 2);
}

// Each failing file shows its box during the drop, before the next file is converted. Both boxes
// see the first file converted and the last not yet. A folder fails like a missing file, with the
// same message, and stays empty. The three entries left in the directory are first, last and
// folder.
TEST_F(MainFormTest, EachFailureOfADropIsShownBeforeTheNextFileGoesOn) {
  TTempDir dir;
  const std::string first = dir.Path("first.txt"), missing = dir.Path("missing.txt"),
                    folder = dir.Path("folder"), last = dir.Path("last.txt");
  WriteBytes(first, "1\n");
  WriteBytes(last, "2\n");
  std::filesystem::create_directory(folder);
  Application->CreateForm(fmMainBrantel);
  std::vector<std::string> whileShown;  // the files as each box saw them
  fake.duringBox = [&] { whileShown.push_back(ReadBytes(first) + "|" + ReadBytes(last)); };
  Dispatch(fmMainBrantel->Panel1, [&] {
    fmMainBrantel->Panel1->DropFiles({first, missing, folder, last});
  });
  const std::string cannotOpen = SystemText(u8"Datei %s kann nicht geöffnet werden.");
  EXPECT_EQ(fake.Boxes(),
            (std::vector<std::string>{"box:Brantel|" + FormatName(cannotOpen, missing),
                                      "box:Brantel|" + FormatName(cannotOpen, folder)}));
  EXPECT_EQ(whileShown, (std::vector<std::string>{"1\r\n|2\n", "1\r\n|2\n"}));
  EXPECT_EQ(ReadBytes(last), "2\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(dir.Names().size(), 3u);  // nothing was created
  EXPECT_TRUE(fake.dialogRuns.empty());
}

// At 120 pixels per inch the font goes from -11 to -14. The measured text height of 16 against the
// stored 13 scales the panel from 113x17 to 139x21, and AutoSize makes the client area follow. The
// position 444,0 is not scaled.
TEST_F(MainFormTest, ScalesTheStripButNotItsPlace) {
  fake.ppi = 120;
  fake.textHeight = 16;
  Application->CreateForm(fmMainBrantel);
  EXPECT_EQ(fmMainBrantel->Font().Height, -14);
  EXPECT_EQ(fmMainBrantel->Panel1->Width(), 139);
  EXPECT_EQ(fmMainBrantel->Panel1->Height(), 21);
  EXPECT_EQ(fmMainBrantel->Panel1->Left(), 0);
  EXPECT_EQ(fmMainBrantel->Panel1->Top(), 0);
  EXPECT_EQ(fmMainBrantel->ClientWidth(), 139);
  EXPECT_EQ(fmMainBrantel->ClientHeight(), 21);
  EXPECT_EQ(fmMainBrantel->Left(), 444);
  EXPECT_EQ(fmMainBrantel->Top(), 0);
}

TEST_F(MainFormTest, AtTheDesignedResolutionNothingIsMeasured) {
  fake.ppi = 96;
  // At 96 pixels per inch the text height is never compared, so a different font height changes
  // nothing.
  fake.textHeight = 15;  // another font: still no change at 96 pixels per inch
  Application->CreateForm(fmMainBrantel);
  EXPECT_EQ(fmMainBrantel->Font().Height, -11);
  EXPECT_EQ(fmMainBrantel->ClientWidth(), 113);
  EXPECT_EQ(fmMainBrantel->ClientHeight(), 17);
}

// Twice the resolution doubles the font to -22, but the measured height of 13 equals the stored
// one, so lengths stay as they are.
TEST_F(MainFormTest, AtAnotherResolutionWithTheSameTextHeightOnlyTheFontChanges) {
  fake.ppi = 192;
  fake.textHeight = 13;
  Application->CreateForm(fmMainBrantel);
  EXPECT_EQ(fmMainBrantel->Font().Height, -22);
  EXPECT_EQ(fmMainBrantel->ClientWidth(), 113);
}

// Broken descriptions: each a change to the real one, and what reading it raises.
struct BrokenCase {
  // Replaces the first occurrence of this text in the real description; the test fails if it is no
  // longer found.
  const char* find;
  const char* replace;
  // Expected ClassName() of the raised exception.
  const char* className;
  // Expected message, passed through SystemText before it is compared.
  const char* message;
};

// Every case reuses one application. That works only because each failed creation leaves no form
// variable, no main form and no owned component behind, and those three conditions are checked
// after every case.
TEST_F(MainFormTest, ABrokenDescriptionFailsTheCreationAndLeavesNoForm) {
  const BrokenCase cases[] = {
      {"Color = 11333818", "Colour = 11333818", "EParserError",
       "Zeile 26: Eigenschaft Panel1.Colour existiert nicht"},
      {"TPanel", "TButton", "EClassNotFound", "Zeile 20: Klasse TButton nicht gefunden"},
      {"Left = 332", "Left = '332'", "EParserError",
       u8"Zeile 2: Ungültiger Wert für Eigenschaft fmMainBrantel.Left"},
      {"OnClick = Panel1Click\n    OnDrop", "OnClick = Panel2Click\n    OnDrop", "EParserError",
       "Zeile 29: Methode Panel2Click nicht gefunden"},
      // A handler of another event's kind.
      {"OnDropFile = Panel1DropFile", "OnDropFile = Panel1Click", "EParserError",
       u8"Zeile 30: Ungültiger Wert für Eigenschaft Panel1.OnDropFile"},
      {"OnClick = Panel1Click\n    OnDrop", "OnClick = Panel1DropFile\n    OnDrop", "EParserError",
       u8"Zeile 29: Ungültiger Wert für Eigenschaft Panel1.OnClick"},
      {"OnCreate = FormCreate", "OnDropFile = Panel1DropFile", "EParserError",
       "Zeile 17: Eigenschaft fmMainBrantel.OnDropFile existiert nicht"},
      {"PopupMenu = PopupMenu1", "PopupMenu = PopupMenu2", "EParserError",
       "Zeile 27: Komponente PopupMenu2 nicht gefunden"},
      {"PopupMenu = PopupMenu1", "PopupMenu = dlgOpen", "EParserError",
       "Zeile 27: Komponente dlgOpen hat die falsche Klasse"},
      {"object dlgOpen: TOpenDialog", "object dlgOpen2: TOpenDialog", "EParserError",
       "Zeile 1: Komponente dlgOpen fehlt in fmMainBrantel"},
      {"object fmMainBrantel: TfmMainBrantel", "object fmMainBrantel: TForm", "EParserError",
       "Zeile 1: Klasse TfmMainBrantel erwartet"},
      {"object mniSelectFile", "object mniExit", "EParserError",
       "Zeile 45: Eine Komponente namens mniExit existiert bereits"},
      {"OldCreateOrder = False", "OldCreateOrder = True", "EParserError",
       u8"Zeile 16: Ungültiger Wert für Eigenschaft fmMainBrantel.OldCreateOrder"},
      {"BorderStyle = bsNone", "BorderStyle = bsNothing", "EParserError",
       u8"Zeile 5: Ungültiger Wert für Eigenschaft fmMainBrantel.BorderStyle"},
      {"Font.Style = []", "Font.Style = [fsBold", "EParserError", "Zeile 15: ']' erwartet"},
      {"Caption = 'exit'", "Caption = 'exit", "EParserError",
       u8"Zeile 42: Ungültige String-Konstante"},
      {"TextHeight = 13", "TextHeight 13", "EParserError", "Zeile 19: '=' erwartet"},
      {"Top = 106", "Top = 99999999999", "EParserError", u8"Zeile 3: Zahl zu groß"},
      {"Top = 106", "Top = $6A", "EParserError", u8"Zeile 3: Ungültiges Zeichen"},
      {"      OnClick = mniExitClick\n    end", "      OnClick = mniExitClick\n", "EParserError",
       "Zeile 51: 'end' erwartet"},
  };
  for (const BrokenCase& c : cases) {
    std::string text = Description();
    const std::size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos) << c.find;
    // Only the first occurrence is changed, so for example "Top = 106" alters one property.
    text.replace(at, std::strlen(c.find), c.replace);
    fake.descriptions["TfmMainBrantel"] = text;
    try {
      Application->CreateForm(fmMainBrantel);
      ADD_FAILURE() << "read: " << c.replace;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.className) << c.replace;
      EXPECT_EQ(e.Message(), SystemText(c.message)) << c.replace;
    }
    EXPECT_EQ(fmMainBrantel, nullptr) << c.replace;
    EXPECT_EQ(Application->MainForm(), nullptr) << c.replace;
    EXPECT_EQ(Application->ComponentCount(), 0) << c.replace;
  }
}

TEST_F(MainFormTest, TrailingTextAndAnEmptyDescriptionAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {Description() + "end\n", "Zeile 51: Textende erwartet"},
      {"", "Zeile 1: 'object' erwartet"},
      {"// nothing but a comment\n\n", "Zeile 3: 'object' erwartet"},
  };
  for (const auto& [text, message] : cases) {
    fake.descriptions["TfmMainBrantel"] = text;
    try {
      Application->CreateForm(fmMainBrantel);
      ADD_FAILURE() << message;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// With no registered description, FindFormDescription raises EResNotFound and no form is set.
TEST_F(MainFormTest, AMissingDescriptionIsAMissingResource) {
  fake.descriptions.clear();
  EXPECT_THROW(Application->CreateForm(fmMainBrantel), EResNotFound);
  EXPECT_EQ(fmMainBrantel, nullptr);
}

// NewFormPeer throws here, and the half-made form is undone: no form is set and the application
// owns nothing.
TEST_F(MainFormTest, AWindowThatCannotBeMadeFailsTheCreation) {
  fake.failFormWindow = true;
  EXPECT_THROW(Application->CreateForm(fmMainBrantel), EOutOfResources);
  EXPECT_EQ(fmMainBrantel, nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
}

}  // namespace
