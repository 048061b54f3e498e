// The dispatch tables of the controller and axis configuration objects: names and identifiers
// as published.
#include "VMKCfgCtl/TVXConfig.h"

namespace vmkcfg {

// Builds the table on the first call and shares it among all objects of the class. A row holds the
// name, the identifier, the kind, the argument types, the result type and the bound method, with a
// setter last for a writable property. Clients may keep identifiers they have looked up, so new
// rows need new numbers and old ones have to stay.
const vm::com::DispatchTable& CTVXConfig::GetDispatchTable() {
  using vm::com::BindDual;
  using vm::com::BindDualRetval;
  using vm::com::DispKind;
  using C = CTVXConfig;
  // Short names for the column types: L matches LONG, D matches DOUBLE and S matches BSTR in the
  // method signatures.
  constexpr VARTYPE L = VT_I4, D = VT_R8, S = VT_BSTR;
  // BindDualRetval rows leave the trailing out pointer off the argument list and give its type as
  // the result: AddAxis takes six parameters but lists five, with result L. BindDual rows are for
  // methods without an out pointer and have the result VT_EMPTY. Changing a method's signature
  // means changing its row too.
  static const vm::com::DispatchTable table({
      {"AddAxis", 1, DispKind::Method, {L, S, D, D, L}, L, BindDualRetval<&C::AddAxis>()},
      {"ConfigureAxis", 2, DispKind::Method, {L, L, D, D, D, D, D, D, D, D, D, D, L, L}, L,
       BindDualRetval<&C::ConfigureAxis>()},
      {"MapInput", 3, DispKind::Method, {S, S, S}, L, BindDualRetval<&C::MapInput>()},
      {"MapOutput", 4, DispKind::Method, {S, S, S}, L, BindDualRetval<&C::MapOutput>()},
      {"AddADCFiltered", 5, DispKind::Method, {L, L, L, L, L, L, L, L, L}, L, BindDualRetval<&C::AddADCFiltered>()},
      {"AddADCBinary", 6, DispKind::Method, {L, L, S, L, L}, L, BindDualRetval<&C::AddADCBinary>()},
      {"AddADCSteadyState", 7, DispKind::Method, {L, L, S, L, L, L, L, L}, L,
       BindDualRetval<&C::AddADCSteadyState>()},
      {"RenderConfiguration", 8, DispKind::Method, {VT_DISPATCH}, VT_EMPTY, BindDual<&C::RenderConfiguration>()},
      {"AddInput", 9, DispKind::Method, {L, S, S, S, S, S, L, L}, VT_EMPTY, BindDual<&C::AddInput>()},
      {"AddOutput", 10, DispKind::Method, {L, S, S, S, S, S, L, L, L, S}, VT_EMPTY, BindDual<&C::AddOutput>()},
      {"SetADCMode", 11, DispKind::Method, {L, L}, VT_EMPTY, BindDual<&C::SetADCMode>()},
      {"GetADCMode", 12, DispKind::Method, {L}, L, BindDualRetval<&C::GetADCMode>()},
      {"SetOptionFlag", 13, DispKind::Method, {L, L}, VT_EMPTY, BindDual<&C::SetOptionFlag>()},
      {"GetOptionFlag", 14, DispKind::Method, {L}, VT_BOOL, BindDualRetval<&C::GetOptionFlag>()},
      {"SetExtraFlag", 15, DispKind::Method, {L, L}, VT_EMPTY, BindDual<&C::SetExtraFlag>()},
      {"GetExtraFlag", 16, DispKind::Method, {L}, VT_BOOL, BindDualRetval<&C::GetExtraFlag>()},
      {"SetInputActiveLow", 17, DispKind::Method, {S, L}, VT_EMPTY, BindDual<&C::SetInputActiveLow>()},
      {"SetOutputActiveLow", 18, DispKind::Method, {S, L}, VT_EMPTY, BindDual<&C::SetOutputActiveLow>()},
      {"DefaultErrorInput", 19, DispKind::Property, {}, S, BindDualRetval<&C::get_DefaultErrorInput>(),
       BindDual<&C::put_DefaultErrorInput>()},
      {"GetTVXAxis", 20, DispKind::Method, {L}, VT_DISPATCH, BindDualRetval<&C::GetTVXAxis>()},
      {"AddCANModule", 21, DispKind::Method, {S, L, L}, VT_EMPTY, BindDual<&C::AddCANModule>()},
      {"AddAxisEx", 22, DispKind::Method, {L, S, D, D, D, L}, L, BindDualRetval<&C::AddAxisEx>()},
      {"AxesDefined", 23, DispKind::Property, {}, L, BindDualRetval<&C::get_AxesDefined>()},
  });
  // The reference stays valid because the table is static.
  return table;
}

// Identifiers count separately for each class, so 1 is SPU here and AddAxis above.
const vm::com::DispatchTable& CTVXAxis::GetDispatchTable() {
  using vm::com::BindDual;
  using vm::com::BindDualRetval;
  using vm::com::DispKind;
  using C = CTVXAxis;
  // Every row is a double with both a getter and a setter. The axis index and the two limit inputs
  // that ConfigureAxis also takes have no row, so they can't be reached by name on this object.
  static const vm::com::DispatchTable table({
      {"SPU", 1, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_SPU>(), BindDual<&C::put_SPU>()},
      {"KP", 2, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_KP>(), BindDual<&C::put_KP>()},
      {"KI", 3, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_KI>(), BindDual<&C::put_KI>()},
      {"KD", 4, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_KD>(), BindDual<&C::put_KD>()},
      {"KV", 5, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_KV>(), BindDual<&C::put_KV>()},
      {"KVFF", 6, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_KVFF>(), BindDual<&C::put_KVFF>()},
      {"IntRange", 7, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_IntRange>(), BindDual<&C::put_IntRange>()},
      {"Accel", 8, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_Accel>(), BindDual<&C::put_Accel>()},
      {"Decel", 9, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_Decel>(), BindDual<&C::put_Decel>()},
      {"FollowErr", 10, DispKind::Property, {}, VT_R8, BindDualRetval<&C::get_FollowErr>(),
       BindDual<&C::put_FollowErr>()},
  });
  // As above, one static table serves all axis objects.
  return table;
}

}  // namespace vmkcfg
