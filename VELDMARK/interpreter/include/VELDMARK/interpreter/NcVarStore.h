#pragma once
// What the line parser reads and changes outside the line: the macro-variable store, and the
// machine and run values (named values of the driver, axis positions, I/O states, the run's
// repetition counter and options).

#include <map>
#include <string>

namespace veld {

// The macro variables: number -> value text.
class NcVarStore {
 public:
  virtual ~NcVarStore() = default;
  // The text of a defined variable; false (text untouched) when it is not defined.
  virtual bool GetText(int number, std::string* text) const = 0;
  // Defines or replaces the text; null removes the variable. False when memory runs out.
  virtual bool SetText(int number, const char* text) = 0;
};

// A store of its own (tools and tests; the core keeps the machine's store).
class NcVarTable final : public NcVarStore {
 public:
  bool GetText(int number, std::string* text) const override;
  bool SetText(int number, const char* text) override;
  int Count() const { return static_cast<int>(values_.size()); }

 private:
  std::map<int, std::string> values_;
};

// The machine and run values a line may use. The defaults answer "nothing known".
class NcParseEnv {
 public:
  virtual ~NcParseEnv() = default;
  // A value of an '@' name inside an expression that the driver supplies (driver slot 75):
  // non-zero when it did, with *cursor moved past the name.
  virtual int SpecialValue(const char** cursor, double* value);
  // The text of an '@' name (driver slot 76): 0 with text, 1027 when the name is not special,
  // another code on failure.
  virtual int NamedValue(const char** cursor, char* text256);
  // Assigns an '@' name (driver slot 77): 0 or an error code.
  virtual int SetNamedValue(const char** cursor, const char* valueText);
  // The axis index of a letter of the machine's axes (upper case), or -1.
  virtual int AxisIndex(char letter);
  // The current program position of an axis and the work offset in force.
  virtual double ProgramPosition(int axis);
  virtual double WorkOffset(int axis);
  // The factor applied to fourth-axis positions.
  virtual double RotaryFactor();
  // The state of a logical input / output (0-511).
  virtual bool InputOn(long n);
  virtual bool OutputOn(long n);
  // The repetition counter of the running program or sub-program (block-delete test).
  virtual int Repetition();
  // The run options: 0x4 block delete on, 0x8 optional stop on.
  virtual unsigned Options();
};

}  // namespace veld
