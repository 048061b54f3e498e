/*
 * Puts a COM dispatch interface in front of CCtlBase, which keeps axes, tuning records, input and
 * output maps and analogue inputs in fixed slots and writes them out as INI sections. CTVXConfig
 * overrides the lookups that CCtlBase calls while mapping names and types. CTVXAxis holds no
 * numbers itself: it reads and writes one AxisTuning record in place and keeps the record's owner
 * alive. An axis has to be added before its tuning is configured, and rendering follows the calls
 * that fill the slots.
 */
#pragma once
// The controller configuration object install scripts reach as "TVX", and the object showing
// the tuning of one of its axes.
#include <array>

#include "VMKCfgCtl/CtlBase.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/Module.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ErrorInfo.h"

namespace vmkcfg {

// The base reports a bad name or type by throwing CtlLookupError and a refused slot by returning
// false. A COM caller sees only the HRESULT and the out parameters, so neither may be passed on as
// it is.
class CTVXConfig final
    : public vm::com::ComObject<CTVXConfig, vm::com::DispatchImpl<CTVXConfig, ITVXConfig>, ISupportErrorInfo>,
      public CCtlBase {
 public:
  CTVXConfig() = default;
  static const vm::com::DispatchTable& GetDispatchTable();

  // Lookups of this controller's names.
  int VirtualInputNumber(const std::string& name) const override;
  int VirtualOutputNumber(const std::string& name) const override;
  int MapType(const std::string& type) const override;
  int InputMapValue(int type, const std::string& text) const override;
  // The base OutputMapValue calls this for digital outputs; the base version gives the number plus
  // 1, because 0 in a map means unmapped.
  int OutputValue(const std::string& text) const override;
  int OutputMapValue(int type, const std::string& text) const override;
  virtual int StepperOutputNumber(const std::string& name) const;

  // The base version packs the tuning records towards slot 0 as it writes, so a tuning index used
  // before a render may name another record afterwards.
  void Render(CMemINI& ini) override;

  // ITVXConfig
  HRESULT AddAxis(LONG index, BSTR id, DOUBLE stroke, DOUBLE softLimRange, LONG homeNegDir, LONG* pResult) override;
  HRESULT ConfigureAxis(LONG index, LONG tvxIndex, DOUBLE spu, DOUBLE kp, DOUBLE ki, DOUBLE kd, DOUBLE kv,
                        DOUBLE kvff, DOUBLE intRange, DOUBLE accel, DOUBLE decel, DOUBLE followErr, LONG negLim,
                        LONG posLim, LONG* pResult) override;
  HRESULT MapInput(BSTR name, BSTR type, BSTR value, LONG* pResult) override;
  HRESULT MapOutput(BSTR name, BSTR type, BSTR value, LONG* pResult) override;
  // In the base an occupied index does not fail: the record goes to the first free slot, so its
  // ADCMap section number can differ from the index passed.
  HRESULT AddADCFiltered(LONG index, LONG channel, LONG mapTo, LONG min, LONG max, LONG div, LONG deadband,
                         LONG origin, LONG range, LONG* pResult) override;
  HRESULT AddADCBinary(LONG index, LONG channel, BSTR mapTo, LONG maxOff, LONG minOn, LONG* pResult) override;
  HRESULT AddADCSteadyState(LONG index, LONG channel, BSTR mapTo, LONG minValid, LONG maxValid, LONG tol, LONG time,
                            LONG count, LONG* pResult) override;
  HRESULT RenderConfiguration(IDispatch* ini) override;
  HRESULT AddInput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                   LONG invert) override;
  HRESULT AddOutput(LONG index, BSTR desc, BSTR mapTo, BSTR tbBtn, BSTR onDesc, BSTR offDesc, LONG ignore,
                    LONG invert, LONG reset, BSTR controlInput) override;
  HRESULT SetADCMode(LONG which, LONG mode) override;
  HRESULT GetADCMode(LONG which, LONG* pMode) override;
  HRESULT SetOptionFlag(LONG mask, LONG set) override;
  HRESULT GetOptionFlag(LONG mask, VARIANT_BOOL* pVal) override;
  HRESULT SetExtraFlag(LONG mask, LONG set) override;
  HRESULT GetExtraFlag(LONG mask, VARIANT_BOOL* pVal) override;
  HRESULT SetInputActiveLow(BSTR list, LONG set) override;
  HRESULT SetOutputActiveLow(BSTR list, LONG set) override;
  HRESULT get_DefaultErrorInput(BSTR* pVal) override;
  HRESULT put_DefaultErrorInput(BSTR newVal) override;
  HRESULT GetTVXAxis(LONG axis, IDispatch** ppAxis) override;
  HRESULT AddCANModule(BSTR type, LONG index, LONG node) override;
  HRESULT AddAxisEx(LONG index, BSTR id, DOUBLE maxFeed, DOUBLE stroke, DOUBLE softLimRange, LONG homeNegDir,
                    LONG* pResult) override;
  HRESULT get_AxesDefined(LONG* pCount) override;

  // ISupportErrorInfo: S_OK for ITVXConfig.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  std::array<uint8_t, 4> m_canInMap{}, m_canOutMap{}, m_canInType{}, m_canOutType{};
  int32_t m_nDefaultErrorInput = -1;
  // All eight entries are spelled out because a lone {-1} would set the first and leave the other
  // seven at 0.
  std::array<int32_t, 8> m_adcModes{-1, -1, -1, -1, -1, -1, -1, -1};

 private:
  // The failure a lookup or range check reports: the result with its text as error information.
  static HRESULT Fail(HRESULT hr, const std::string& text);

  vm::com::ModuleReference m_module{Module()};
};

// The property pairs differ only in the member pointer they pass to Get and Put, which hold the
// checks for all of them.
class CTVXAxis final : public vm::com::ComObject<CTVXAxis, vm::com::DispatchImpl<CTVXAxis, ITVXAxis>> {
 public:
  CTVXAxis() = default;
  // Shows `record` (null: an empty slot, every property fails); `owner` holds the record and is
  // kept alive meanwhile.
  CTVXAxis(AxisTuning* record, IUnknown* owner) : m_pRecord(record), m_owner(owner) {}
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT get_SPU(DOUBLE* pVal) override { return Get(&AxisTuning::SPU, pVal); }
  HRESULT put_SPU(DOUBLE v) override { return Put(&AxisTuning::SPU, v); }
  HRESULT get_KP(DOUBLE* pVal) override { return Get(&AxisTuning::KP, pVal); }
  HRESULT put_KP(DOUBLE v) override { return Put(&AxisTuning::KP, v); }
  HRESULT get_KI(DOUBLE* pVal) override { return Get(&AxisTuning::KI, pVal); }
  HRESULT put_KI(DOUBLE v) override { return Put(&AxisTuning::KI, v); }
  HRESULT get_KD(DOUBLE* pVal) override { return Get(&AxisTuning::KD, pVal); }
  HRESULT put_KD(DOUBLE v) override { return Put(&AxisTuning::KD, v); }
  HRESULT get_KV(DOUBLE* pVal) override { return Get(&AxisTuning::KV, pVal); }
  HRESULT put_KV(DOUBLE v) override { return Put(&AxisTuning::KV, v); }
  HRESULT get_KVFF(DOUBLE* pVal) override { return Get(&AxisTuning::KVFF, pVal); }
  HRESULT put_KVFF(DOUBLE v) override { return Put(&AxisTuning::KVFF, v); }
  HRESULT get_IntRange(DOUBLE* pVal) override { return Get(&AxisTuning::IntRange, pVal); }
  HRESULT put_IntRange(DOUBLE v) override { return Put(&AxisTuning::IntRange, v); }
  HRESULT get_Accel(DOUBLE* pVal) override { return Get(&AxisTuning::Accel, pVal); }
  HRESULT put_Accel(DOUBLE v) override { return Put(&AxisTuning::Accel, v); }
  HRESULT get_Decel(DOUBLE* pVal) override { return Get(&AxisTuning::Decel, pVal); }
  HRESULT put_Decel(DOUBLE v) override { return Put(&AxisTuning::Decel, v); }
  HRESULT get_FollowErr(DOUBLE* pVal) override { return Get(&AxisTuning::FollowErr, pVal); }
  HRESULT put_FollowErr(DOUBLE v) override { return Put(&AxisTuning::FollowErr, v); }

  AxisTuning* Record() const { return m_pRecord; }

 private:
  // The out pointer is checked before the record, so a null pVal gives E_POINTER even on an empty
  // slot; *pVal stays untouched on either failure.
  HRESULT Get(double AxisTuning::*field, DOUBLE* pVal) const {
    if (pVal == nullptr) return E_POINTER;
    if (m_pRecord == nullptr) return E_UNEXPECTED;
    *pVal = m_pRecord->*field;
    return S_OK;
  }
  // Stores the number without a range check, directly in the record that the owner also uses.
  HRESULT Put(double AxisTuning::*field, DOUBLE v) {
    if (m_pRecord == nullptr) return E_UNEXPECTED;
    m_pRecord->*field = v;
    return S_OK;
  }

  // Not owned. CCtlBase keeps its records behind unique_ptrs, and packing moves the pointers, not
  // the records, so such an address stays good after a render.
  AxisTuning* m_pRecord = nullptr;
  vm::com::ComPtr<IUnknown> m_owner;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
