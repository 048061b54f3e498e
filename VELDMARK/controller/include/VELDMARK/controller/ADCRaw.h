#pragma once
// The analogue evaluators held by the configuration block. Once per input poll each evaluator
// reads the raw value of its channel and turns it into a value index or a logical input:
// - ADCRaw (type 1) copies the channel's value to value index MapTo;
// - ADCFiltered (type 2) averages Samples readings and scales them into FDiv steps of a range,
//   with a deadband at each step border, into value index MapTo;
// - ADCBinary (type 3) averages Samples readings into logical input MapTo with two thresholds;
// - ADCSteadyState (type 4) switches logical input MapTo on while the period averages stay within
//   a tolerance of the average SCount periods before.
// The block owns them and copies them by cloning; a copy starts with empty running sums.

#include <cstdint>
#include <memory>

#include "VELDMARK/core/Bits512.h"

namespace veld {

// Raw values 0-7 are the card's channels; higher indices are written by evaluators.
inline constexpr int kADCValueCount = 32;
inline constexpr int kADCLogicalInputs = 512;

class ADCRaw {
 public:
  ADCRaw() : ADCRaw(1) {}
  virtual ~ADCRaw() = default;

  // Runs one reading: values are the kADCValueCount raw and evaluated values, changed has a bit
  // per value index written, inputs are the logical inputs.
  virtual void Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512& inputs);
  // A new evaluator with the same settings and empty running state, owned by the caller.
  virtual ADCRaw* Clone() const { return new ADCRaw(*this); }
  // Resets the running state; false when the settings cannot be used (the evaluator is then not
  // kept).
  virtual bool Validate();

  std::uint8_t channel = 0;
  std::uint8_t type = 1;
  std::int32_t mapTo = 0;

 protected:
  explicit ADCRaw(std::uint8_t evaluatorType) : type(evaluatorType) {}
  ADCRaw(const ADCRaw&) = default;
  ADCRaw& operator=(const ADCRaw&) = default;
  bool ChannelValid() const { return channel < kADCValueCount; }
  bool MapsToValue() const { return mapTo >= 0 && mapTo < kADCValueCount; }
  bool MapsToInput() const { return mapTo >= 0 && mapTo < kADCLogicalInputs; }
};

class ADCFiltered : public ADCRaw {
 public:
  ADCFiltered() : ADCRaw(2) {}
  void Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512& inputs) override;
  ADCRaw* Clone() const override;
  // Fails when FDiv is 0, Samples is 0, the range is empty or the deadband is not below the step
  // limit (range / FDiv - deadband).
  bool Validate() override;
  // Sets the range from FMin and FMax as the settings name them.
  void SetLimits(std::uint16_t fMin, std::uint16_t fMax) {
    min = fMin;
    range = static_cast<std::uint16_t>(fMax - fMin);
  }

  std::uint16_t min = 0;
  std::uint16_t range = 2047;
  std::uint16_t divisions = 21;
  std::uint16_t deadband = 20;
  std::uint16_t origin = 0;
  std::int32_t outputRange = 100;
  std::int32_t stepLimit = 0;  // computed by Validate
  std::uint16_t samples = 3;

 private:
  std::uint16_t m_count = 0;
  std::uint32_t m_sum = 0;
};

class ADCBinary : public ADCRaw {
 public:
  ADCBinary() : ADCRaw(3) {}
  void Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512& inputs) override;
  ADCRaw* Clone() const override;
  // Fails when Samples is 0 or MapTo is no logical input.
  bool Validate() override;

  std::uint16_t offLevel = 1000;
  std::uint16_t onLevel = 1048;
  std::uint16_t samples = 3;

 private:
  std::uint16_t m_count = 0;
  std::uint32_t m_sum = 0;
};

class ADCSteadyState : public ADCRaw {
 public:
  static constexpr int kRing = 20;
  ADCSteadyState() : ADCRaw(4) {}
  void Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512& inputs) override;
  ADCRaw* Clone() const override;
  // Needs 0 < SCount < 20 and SMinValid < SMaxValid.
  bool Validate() override;

  std::uint16_t minValid = 0;
  std::uint16_t maxValid = 4096;
  std::uint16_t tolerance = 30;
  std::uint16_t periodMs = 100;
  std::uint16_t periods = 10;

 private:
  void ResetRunning();
  std::uint32_t m_periodEnd = 0;  // 0: no period started
  std::uint16_t m_ringIndex = 0;
  std::uint16_t m_ring[kRing] = {};
  std::uint32_t m_sum = 0;
  std::uint16_t m_calls = 0;
};

// A new evaluator of the type (1 to 4) with its default settings, or null for another type.
std::unique_ptr<ADCRaw> MakeADCEvaluator(int type);

}  // namespace veld
