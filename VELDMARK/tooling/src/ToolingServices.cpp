/*
 * Gives the controller one interface to the tool changer, the tool library, the tool height probe
 * and the tooling add-ons. Changers are made by type name from a list of factories that the
 * constructor fills, and the caller passes the resulting pointer back into the other calls until
 * DeleteChanger ends it. Many of these calls accept a null changer as a machine without one:
 * queries then give zero, false or an empty string, setters do nothing and the Check calls pass.
 * Library and probe are fetched anew for each request, so no copy of their data is held here.
 */
#include "VELDMARK/tooling/ToolingServices.h"

#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolHeightProbe.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/ToolLife.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "platform/sys/Files.h"

namespace veld {

// Each entry only stores how to build a changer; nothing is constructed until CreateChanger asks
// for that name.
ToolingServices::ToolingServices() {
  AddChangerClass("XTSim", [] { return new CAtcXTSim(); });
  AddChangerClass("4Station", [] { return new CAtc4StationSim(); });
  AddChangerClass("4StationLPT", [] { return new CAtc4StationLPT(); });
  AddChangerClass(kAtcTypeControllerDefault, [] { return new CAtc4StationTVX(); });
  AddChangerClass("TableMount", [] { return new CAtcTableTVX(); });
  AddChangerClass("ManualDrawbar", [] { return new CAtcDrawbar(); });
  AddChangerClass("CustDualTable", [] { return new CAtcQuillon(); });
  AddChangerClass("20StationTurret", [] { return new CTVXXTAtc(); });
  AddChangerClass("12StationTurret", [] { return new CTVXXT45KAtc(); });
}

// Names are compared without regard to case, and a known name gets its factory replaced in place.
// Adding "tablemount" thus replaces the factory of "TableMount" and keeps the first spelling, so
// no name is listed twice.
void ToolingServices::AddChangerClass(std::string name, ChangerFactory factory) {
  for (auto& entry : classes_) {
    if (vm::sys::EqualsNoCase(entry.first, name)) {
      entry.second = std::move(factory);
      return;
    }
  }
  classes_.emplace_back(std::move(name), std::move(factory));
}

CATC* ToolingServices::CreatePlainChanger() { return new CATC(); }

// Unlike the calls below, this one needs a changer that is not null.
bool ToolingServices::Attach(CATC* atc, CtlCore* core) { return atc->Attach(core); }

// The cast gives null for a null pointer and for a changer not derived from CAtcXT, so callers can
// use the result as a test.
CtlSerialChanger* ToolingServices::SerialChanger(CATC* atc) { return dynamic_cast<CAtcXT*>(atc); }

bool ToolingServices::IsOperational(const CATC* atc) { return atc != nullptr && atc->IsOperational(); }

std::string ToolingServices::GetConfigFileName(const CATC* atc) {
  return atc != nullptr ? atc->GetConfigFileName() : std::string();
}

void ToolingServices::DeleteChanger(CATC* atc) { delete atc; }

// The new object belongs to the caller, who releases it through DeleteChanger. Null comes back for
// a null name, an unknown name and an entry whose factory is empty.
CATC* ToolingServices::CreateChanger(const char* atcType) {
  if (atcType == nullptr) return nullptr;
  for (const auto& entry : classes_) {
    if (vm::sys::EqualsNoCase(entry.first, atcType)) return entry.second ? entry.second() : nullptr;
  }
  return nullptr;
}

// The choice depends only on whether a changer exists, so it has to be asked again after one is
// created or deleted.
CtlCustomCodeHandler ToolingServices::ToolChangeHandler(CATC* atc) {
  return atc != nullptr ? &atc_m6_handler : &nc_toolchange_record;
}

// The flag set here is the one WaivesHoming reads, and it also makes CheckReadyForRun pass without
// asking the changer. It stays on until it is switched off.
void ToolingServices::SetHomingWaiver(CATC* atc, bool on) {
  if (atc != nullptr) atc->m_bInternalRun = on ? 1 : 0;
}

bool ToolingServices::WaivesHoming(const CATC* atc) {
  return atc != nullptr && atc->m_bInternalRun != 0;
}

bool ToolingServices::CheckNotOpen(CATC* atc, CtlCore* core) { return atc == nullptr || atc->CheckNotOpen(core); }

bool ToolingServices::CheckNotClosed(CATC* atc, CtlCore* core) {
  return atc == nullptr || atc->CheckNotClosed(core);
}

// A null changer gives false here but true in CheckReadyForRun, so the two cannot stand in for
// each other.
bool ToolingServices::IsReadyForRun(const CATC* atc) { return atc != nullptr && atc->IsReadyForRun(); }

bool ToolingServices::CheckReadyForRun(CATC* atc) {
  return atc == nullptr || atc->m_bInternalRun != 0 || atc->CheckReadyForRun();
}

int ToolingServices::StationCount(const CATC* atc) { return atc != nullptr ? atc->StationCount() : 0; }

int ToolingServices::GetStationTool(const CATC* atc, int station) {
  return atc != nullptr ? atc->GetStationTool(station) : 0;
}

void ToolingServices::SetStationTool(CATC* atc, int station, int tool) {
  if (atc != nullptr) atc->SetStationTool(station, tool);
}

void ToolingServices::ClearStations(CATC* atc) {
  if (atc != nullptr) atc->ClearStations();
}

int ToolingServices::GetState(const CATC* atc) {
  // GetSpindleToolState is not a const method, so the const has to be cast away for the call.
  return atc != nullptr ? const_cast<CATC*>(atc)->GetSpindleToolState() : 0;
}

void ToolingServices::ReloadState(CATC* atc) {
  if (atc != nullptr) atc->ValidateToolStations();
}

void ToolingServices::SetCurrentStation(CATC* atc, int station) {
  // The number passed on is the station as given; it is not turned into a tool number here.
  if (atc != nullptr) atc->SetCurrentTool(station);
}

int ToolingServices::ToolLibrarySize() {
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  return library != nullptr ? library->m_nToolCount : 0;
}

// Valid numbers run from 0 to the count less one: with 200 tools, 199 is accepted and 200 refused.
// On false, out is left untouched. The local shared pointer keeps the library alive while the tool
// reference is read.
bool ToolingServices::GetTool(int number, CtlToolInfo* out) {
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (library == nullptr || number < 0 || number >= library->m_nToolCount) return false;
  const CTool& tool = library->GetTool(number);
  out->type = tool.m_nType;
  out->station = tool.m_nStation;
  out->length = tool.m_dHeight;
  out->diameter = tool.m_dDiam;
  out->third = tool.m_dDiamOffset;
  out->description = tool.m_strDesc;
  return true;
}

bool ToolingServices::GetSensorInfo(double position[3]) { return GetToolHeightProbe().GetSensorInfo(position); }

// The outputs are written only when the probe has a record for the tool; on false they keep their
// old values.
bool ToolingServices::GetToolSensorRecord(int tool, double offsets[2], double* orientation, bool* orient) {
  ToolProbeRecord record;
  if (!GetToolHeightProbe().GetToolRecord(tool, &record)) return false;
  // A tool measured on its centreline touches the sensor without offsets.
  const bool centre = (record.flags & kProbeCentreline) != 0;
  offsets[0] = centre ? 0.0 : record.xOffset;
  offsets[1] = centre ? 0.0 : record.yOffset;
  *orientation = record.orientation;
  *orient = (record.flags & kProbeOrient) != 0;
  return true;
}

bool ToolingServices::IsSensorDefined() { return GetToolHeightProbe().IsSensorDefined(); }

void ToolingServices::SetToolHeight(int tool, double height) {
  const std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  // The library is marked as modified only if it accepted the height, so a refused tool number
  // leaves no change to save.
  if (library != nullptr && library->SetToolHeight(tool, height)) library->m_bModified = 1;
}

// Each add-on hooks itself into the core given here, so the core must already be set up. The
// result of the tool-life installation is dropped.
void ToolingServices::InstallAddOns(CtlCore* core) {
  CToolLife::Instance()->Install(core);
  GetQuillonAlarmMonitor().Install(core);
  GetOdriskResults().Install(core);
}

}  // namespace veld
