// The text a printer writes, made through one reused stream per thread.
#pragma once

#include <ios>
#include <sstream>
#include <string>

namespace vm::compiler::semantic_detail {

// A stream is costly to make (each one caches its locale) and a large program prints a text for
// every warning, so the printing below reuses one per thread; a print made while that one is busy
// (a printer that prints) gets a stream of its own.
template <typename Write>
std::string PrintedText(Write&& write) {
  thread_local std::ostringstream reused;
  thread_local bool busy = false;
  if (busy) {
    std::ostringstream own;
    write(own);
    return own.str();
  }
  struct Release {
    ~Release() { busy = false; }
  } release;
  busy = true;
  reused.str(std::string());
  reused.clear();
  reused.flags(std::ios_base::skipws | std::ios_base::dec);
  reused.precision(6);
  reused.width(0);
  reused.fill(' ');
  write(reused);
  return reused.str();
}

}  // namespace vm::compiler::semantic_detail
