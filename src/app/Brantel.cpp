// Brantel: a strip at the top of the screen; a click on it asks for a text
// file and rewrites that file so that every line ends with CR LF.
#include "app/MainBrantel.h"
#include "vcl/Forms.h"
#include "vcl/Toolkit.h"

namespace {

void MainBlock() {
  Application->Initialize();
  Application->CreateForm(fmMainBrantel);
  Application->Run();
}

}  // namespace

int main() { return RunProgram(NativeToolkit(), &MainBlock); }
