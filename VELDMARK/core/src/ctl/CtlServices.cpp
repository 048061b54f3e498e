/*
 * Holds the process-wide set of services through which the core reaches its shell, tooling and
 * interpreter. Setting a null service restores the built-in default, so callers can use these
 * pointers unchecked. Replacements are stored as plain pointers and must outlive their use.
 */
#include "VELDMARK/core/CtlServices.h"

namespace veld {

namespace {

CtlShell& DefaultShell() {
  static CtlShell shell;
  return shell;
}

CtlTooling& DefaultTooling() {
  static CtlTooling tooling;
  return tooling;
}

CtlInterpreterLink& DefaultInterpreter() {
  static CtlInterpreterLink link;
  return link;
}

}  // namespace

CtlServices& ctl_services() {
  static CtlServices services{&DefaultShell(), &DefaultTooling(), &DefaultInterpreter(), {}};
  return services;
}

void ctl_set_shell(CtlShell* shell) {
  ctl_services().shell = shell != nullptr ? shell : &DefaultShell();
}

void ctl_set_tooling(CtlTooling* tooling) {
  ctl_services().tooling = tooling != nullptr ? tooling : &DefaultTooling();
}

void ctl_set_interpreter_link(CtlInterpreterLink* link) {
  ctl_services().interpreter = link != nullptr ? link : &DefaultInterpreter();
}

// Also clears the init steps, including the progress callback that ctl_step looks up.
void ctl_reset_services() {
  CtlServices& services = ctl_services();
  services.shell = &DefaultShell();
  services.tooling = &DefaultTooling();
  services.interpreter = &DefaultInterpreter();
  services.steps = CtlInitSteps{};
}

}  // namespace veld
