// The analogue evaluators run once per input poll on the raw channel values.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "VELDMARK/controller/ADCRaw.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace adc_detail {

// The cut to 32 bits makes the tick wrap after about 49.7 days, so ticks must be compared through
// TickReached and not with a plain less-than.
std::uint32_t TickNow() { return static_cast<std::uint32_t>(vm::sys::NowMs()); }
// The signed difference survives the wrap: for deadline 5, tick 0xFFFFFFFB gives -10 (not reached)
// and tick 7 gives 2 (reached). It holds for deadlines less than 2^31 ms ahead.
bool TickReached(std::uint32_t deadline) { return static_cast<std::int32_t>(TickNow() - deadline) >= 0; }

}  // namespace adc_detail

// ---- Raw ------------------------------------------------------------------------------------------

void ADCRaw::Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512&) {
  if (!ChannelValid() || !MapsToValue()) return;
  // An equal value returns before the changed bit is set, so a steady channel reports nothing.
  if (values[mapTo] == values[channel]) return;
  values[mapTo] = values[channel];
  changed |= 1u << mapTo;
}

bool ADCRaw::Validate() { return ChannelValid() && MapsToValue(); }

// ---- Filtered -------------------------------------------------------------------------------------

ADCRaw* ADCFiltered::Clone() const {
  // The copy takes the settings but starts an empty averaging window, so samples gathered by the
  // source do not leak into its first average. The caller owns the returned object.
  auto* copy = new ADCFiltered(*this);
  copy->m_count = 0;
  copy->m_sum = 0;
  return copy;
}

bool ADCFiltered::Validate() {
  m_count = 0;
  m_sum = 0;
  if (divisions == 0 || samples == 0 || range == 0) return false;
  // Evaluate relies on this derived limit, so Validate must run after a setting changes. Range
  // 1000, divisions 4 and deadband 60 give 250 - 60 = 190.
  stepLimit = static_cast<std::int32_t>(range) / divisions - deadband;
  return static_cast<std::int32_t>(deadband) < stepLimit && ChannelValid() && MapsToValue();
}

void ADCFiltered::Evaluate(std::uint16_t* values, std::uint32_t& changed, Bits512&) {
  // A block that was never validated must not divide by zero or write outside the values.
  if (!ChannelValid() || !MapsToValue() || divisions == 0 || samples == 0 || range == 0) return;
  m_sum += values[channel];
  // The output can move only once per full window of samples; the polls in between just add to the
  // sum.
  if (++m_count < samples) return;
  const std::int32_t average = static_cast<std::int32_t>(m_sum / samples);
  m_sum = 0;
  m_count = 0;

  const std::int32_t r = range;
  const std::int32_t div = divisions;
  const std::int32_t c = std::clamp(average - static_cast<std::int32_t>(min), 0, r);
  // The range is cut into div + 1 steps. With range 1000 and div 4 a step is 200 wide, so c = 395
  // gives h = 1 and c = 405 gives h = 2.
  const std::int32_t h = c * (div + 1) / r;
  std::int32_t l = outputRange * h / div;
  // The step now shown is read back from the output slot and not remembered here, so another
  // writer to that slot affects the border tests below.
  const std::int32_t present = static_cast<std::int32_t>(values[mapTo]) - origin;
  if (present == l) return;
  // Near a step border the value stays on the neighbouring step it already shows.
  const std::int32_t p = c - h * r / (div + 1);
  // With deadband 60 and outputRange 100, c = 405 lies 5 into step 2, so an output still showing
  // 25 (step 1) stays. In the other direction c = 395 lies 195 into step 1, past the limit of 190,
  // so an output showing 50 (step 2) stays too.
  if (p <= deadband && present == outputRange * (h - 1) / div) return;
  if (p >= stepLimit && present == outputRange * (h + 1) / div) return;
  l = outputRange > origin ? std::min(l, outputRange) : std::max(l, outputRange);
  values[mapTo] = static_cast<std::uint16_t>(origin + l);
  changed |= 1u << mapTo;
}

// ---- Binary ---------------------------------------------------------------------------------------

ADCRaw* ADCBinary::Clone() const {
  auto* copy = new ADCBinary(*this);
  copy->m_count = 0;
  copy->m_sum = 0;
  return copy;
}

bool ADCBinary::Validate() {
  m_count = 0;
  m_sum = 0;
  return samples != 0 && ChannelValid() && MapsToInput();
}

void ADCBinary::Evaluate(std::uint16_t* values, std::uint32_t&, Bits512& inputs) {
  if (!ChannelValid() || !MapsToInput() || samples == 0) return;
  m_sum += values[channel];
  if (++m_count < samples) return;
  const std::uint32_t average = m_sum / samples;
  m_sum = 0;
  m_count = 0;
  // An average strictly between offLevel and onLevel leaves the input as it was, which prevents
  // flicker: with levels 600 and 400, an average of 500 changes nothing.
  if (average >= onLevel) {
    Bits512_Set(&inputs, mapTo, true);
  } else if (average <= offLevel) {
    Bits512_Set(&inputs, mapTo, false);
  }
}

// ---- Steady state ---------------------------------------------------------------------------------

void ADCSteadyState::ResetRunning() {
  // Zero means that no period has started; Evaluate then sets the first deadline itself.
  m_periodEnd = 0;
  m_ringIndex = 0;
  std::fill(std::begin(m_ring), std::end(m_ring), std::uint16_t{0});
  m_sum = 0;
  m_calls = 0;
}

ADCRaw* ADCSteadyState::Clone() const {
  auto* copy = new ADCSteadyState(*this);
  copy->ResetRunning();
  return copy;
}

bool ADCSteadyState::Validate() {
  ResetRunning();
  // Keeping periods below kRing keeps the ring index inside m_ring, and at least one period is
  // needed for the modulo in Evaluate.
  return periods > 0 && periods < kRing && minValid < maxValid && ChannelValid() && MapsToInput();
}

void ADCSteadyState::Evaluate(std::uint16_t* values, std::uint32_t&, Bits512& inputs) {
  if (!ChannelValid() || !MapsToInput() || periods == 0 || periods >= kRing) return;
  if (m_periodEnd == 0) {
    m_periodEnd = adc_detail::TickNow() + periodMs;
    // A deadline that wraps to exactly 0 would read as not started, so it is moved on by 1 ms.
    if (m_periodEnd == 0) m_periodEnd = 1;
  }
  m_sum += values[channel];
  ++m_calls;
  if (!adc_detail::TickReached(m_periodEnd)) return;
  const std::int32_t average = static_cast<std::int32_t>(m_sum / m_calls);
  if (m_ringIndex >= periods) m_ringIndex = 0;
  // The slot about to be overwritten holds the average from that many periods ago: with periods 3,
  // the fourth average is compared with the first. Until the ring has filled, the comparison is
  // with the zeros left by the reset.
  const std::int32_t old = m_ring[m_ringIndex];
  m_ring[m_ringIndex] = static_cast<std::uint16_t>(average);
  m_ringIndex = static_cast<std::uint16_t>((m_ringIndex + 1) % periods);
  const bool steady = std::abs(average - old) <= tolerance && average >= minValid && average <= maxValid;
  Bits512_Set(&inputs, mapTo, steady);
  m_sum = 0;
  m_calls = 0;
  m_periodEnd = adc_detail::TickNow() + periodMs;
  if (m_periodEnd == 0) m_periodEnd = 1;
}

// An unknown type yields null, which the caller has to check.
std::unique_ptr<ADCRaw> MakeADCEvaluator(int type) {
  switch (type) {
    case 1: return std::make_unique<ADCRaw>();
    case 2: return std::make_unique<ADCFiltered>();
    case 3: return std::make_unique<ADCBinary>();
    case 4: return std::make_unique<ADCSteadyState>();
    default: return nullptr;
  }
}

}  // namespace veld
