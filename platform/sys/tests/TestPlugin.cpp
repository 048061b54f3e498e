// Returns twice x plus one under an unmangled C name: 3 gives 7.
extern "C" int VmTestPluginAnswer(int x) { return x * 2 + 1; }
