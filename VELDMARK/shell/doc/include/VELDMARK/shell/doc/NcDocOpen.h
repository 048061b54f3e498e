#pragma once
// Opening NC programs into the main frame's MDI area: the Open chooser, the reload questions
// for a file that is already open, and replacing the initial empty document. UI thread only.
#include <string>
#include <vector>

class CNCDoc;
struct CCommandLineInfo;

namespace vm::ui {
class DocTemplate;
class MainFrame;
}  // namespace vm::ui

// The NC document template: ".NC" programs in CNCDoc documents with CNCLEditView views.
vm::ui::DocTemplate& NcDocTemplate();

// Opens path in the frame (or uses the document that has it open, asking first as the reload
// rules say). Null when nothing was opened: the file cannot be read (a message says so), it is
// being run, or the operator kept the open copy (then that document is made active and
// returned).
CNCDoc* OpenNcDocument(vm::ui::MainFrame& frame, const std::string& path);
// Closes every frame of the document as the Close command does (the save question included,
// so callers that drop changes clear the modified flag first).
void CloseNcDocument(vm::ui::MainFrame& frame, CNCDoc* doc);
// A new, empty NC document in the frame.
CNCDoc* NewNcDocument(vm::ui::MainFrame& frame);
// The command line's document command at the end of start-up: the named program opens (a new,
// empty one stands ready when none is named); "print" opens it and prints it. False when
// start-up is to end: the named program could not be opened (the operator has been told), or
// it was printed.
bool ProcessNcShellCommand(vm::ui::MainFrame& frame, const CCommandLineInfo& info);
// The Open chooser ("Open"), then OpenNcDocument; null on cancel.
CNCDoc* PromptAndOpenNcDocument(vm::ui::MainFrame& frame);
