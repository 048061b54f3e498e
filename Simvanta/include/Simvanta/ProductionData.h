#pragma once
// The controller's production data: factory defaults written into the production image at every
// start, checked by its checksum and loaded (identity texts, the serial text, two production
// words, the start counter and the number of controllable axes in force at once), and the
// production-data keyword that reads and replaces them.
#include <cstdint>
#include <string>

namespace vm::simvanta::production {

inline constexpr int32_t kDefaultControllableAxes = 16;
inline constexpr int kProductionWords = 24;
// The words of a production-data write that are taken over: serial text (3), word A, word B, the
// start counter, the number of controllable axes.
inline constexpr int kFirstWrittenWord = 16;
inline constexpr int kWrittenWords = 7;

// The factory defaults with their checksum (words A and B 0, serial "VC001" and seven blanks, 16
// controllable axes, start counter 0).
void WriteDefaults();
// Checks the image and loads its values: the start counter is incremented and written back, the
// identity texts are set and the number of controllable axes is put in force. A failed check
// raises controller error 30002 and loads nothing (false).
bool Load();
// Forgets the loaded values (the constructor's first step for the module).
void Reset();

std::string SerialText();  // 12 characters, as loaded
uint32_t StartCounter();
// The 24 words of the production-data read.
void Words(uint32_t out[kProductionWords]);
// Takes words 16 to 22 of a production-data write into the image and the loaded values.
void TakeWords(const uint32_t words[kWrittenWords]);

// The controller-wide float of the diagnostic parameters (item 26), 0 at start; nothing else in
// this controller uses it.
float DiagnosticFloat();
void SetDiagnosticFloat(float value);

}  // namespace vm::simvanta::production
