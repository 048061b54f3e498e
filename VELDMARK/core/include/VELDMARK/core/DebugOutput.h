#pragma once
// The debugger output: a stream of diagnostic text nobody sees unless they listen. By default it
// goes to standard error only when the environment variable VELD_DEBUG_OUTPUT is set; a test or
// tool may install its own sink.

#include <functional>
#include <string_view>

void OutputDebugText(std::string_view text);
// Installs a sink (null: the default again).
void SetDebugOutputSink(std::function<void(std::string_view)> sink);
