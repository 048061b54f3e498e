#pragma once
// Rebuilding the generated machine configuration file (the machine's configuration file path, e.g.
// "Veld4k.cfg") from the base configuration in the machine folder (e.g. "Veld4k.bmc") through the
// configuration library's option manager, when the generated file is missing or the base
// configuration's key `Rebuild` of section `Options` asks for it.

namespace veld {

struct CtlCore;

// 1 when the generated file is usable (rebuilt, or nothing to do), 0 when start-up must not go on.
// The previous generated file is kept as ".bak"; the option manager writes a ".tmp" first, which
// is always removed; `Rebuild` is set to 0 only after a successful rebuild.
int ctl_rebuild_config(const char* baseFile);

// The same, in the shape the simulation control's install asks for (SimConfigRebuildFn).
bool ctl_rebuild_config_for_simulation(CtlCore* core, const char* baseFile);

}  // namespace veld
