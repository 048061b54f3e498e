#pragma once
// The open NC documents as the main frame's autosave sees them.
#include <vector>

class AutoSaveDocument;

// One entry per open NC document, valid until the next call.
std::vector<AutoSaveDocument*> NcAutoSaveDocuments();
