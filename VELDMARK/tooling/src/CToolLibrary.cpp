// The tool library, its file and the application's one instance.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>

#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/tooling/ToolIniFile.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "platform/sys/Files.h"

namespace veld {

namespace tool_library_detail {

// Reads, writes and edits the tool library, a list of materials and a row of tool slots with the
// reference tool in slot 0, and publishes the application's shared instance. Load fills the
// materials, then the tools, then sets up slot 0 and derives the reference length, which
// SetToolHeight also refreshes. The lock around the published instance covers its pointer and
// path, not the library's contents.
constexpr const char* kMaterials = "ToolMaterials";
constexpr const char* kTools = "Tools";
// Starting value for the search for the lowest height; if no tool is defined it stays positive and
// has no effect.
constexpr double kNoLowestHeight = 1e9;

// GetTool and GetMaterial return references and so have no value for a bad index; they end here
// with an exception.
[[noreturn]] void OutOfRange(const char* what, int index) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %d is not in the tool library", what, index);
  throw std::invalid_argument(text);
}

struct Published {
  std::mutex mutex;
  std::shared_ptr<CToolLibrary> library;
  std::string path;
};

// Created on the first call, which the language makes safe between threads, so it does not depend
// on the order of static initialisation.
Published& ThePublished() {
  static Published published;
  return published;
}

}  // namespace tool_library_detail

using namespace tool_library_detail;

// A file without materials is refused before anything here changes. After that the old materials
// are dropped first, so a later false, which means memory ran out, leaves the library only partly
// filled.
bool CToolLibrary::Load(const std::string& path) {
  const ToolIniFile file = ReadToolIniFile(path);
  long count = file.GetInt(kMaterials, "ToolMaterialCount", 0);
  if (count < 1) return false;
  // Every material has a section of its own: a count beyond the file's sections is a damaged
  // value, which would otherwise have the load make materials until memory runs out.
  const long sections = static_cast<long>(file.Document().SectionNames().size());
  if (count > sections) {
    LogPrintf(LOG_WARNING, "ToolMaterialCount %ld of '%s' is cut to the %ld sections of the file",
              count, path.c_str(), sections);
    count = sections;
  }
  bool failed = false;
  m_arrMaterials.clear();
  // Sections are numbered from 1 and the array from 0; Save adds the 1 back.
  for (long i = 1; i <= count; ++i) {
    const std::string section = MaterialSectionName(static_cast<int>(i));
    try {
      auto material = std::make_unique<ToolMaterial>();
      material->m_strName = file.GetString(section, "Name", "");
      const long category = file.GetInt(section, "Category", 0);
      // Any category other than 1 is read as 0.
      material->m_nCategory = category == 1 ? 1 : 0;
      material->m_dFactor = file.GetDouble(section, "Factor", 1.0);
      m_arrMaterials.push_back(std::move(material));
    } catch (const std::bad_alloc&) {
      failed = true;
      break;
    }
  }
  m_dShaftHeight = file.GetDouble(kTools, "ShaftHeight", 1.0);
  if (!failed) {
    // Always 21 slots: the file's ToolCount is written for other readers only.
    m_arrTools.clear();
    m_nToolCount = 0;
    // SetToolCount appends, so the array must have been emptied before this call.
    if (SetToolCount(kToolLibrarySlots)) {
      for (int n = 0; n < m_nToolCount; ++n) m_arrTools[n]->Load(file, ToolSectionName(n));
      // Comes after the tools and materials are loaded: it overrides values in slot 0 and may need
      // the first material's name.
      InitReferenceTool();
    } else {
      failed = true;
    }
  }
  m_bModified = 0;
  UpdateReferenceLength();
  return !failed;
}

// The modified flag is cleared only after a successful write, so changes that could not be saved
// still count as unsaved.
bool CToolLibrary::Save(const std::string& path) {
  const bool written = UpdateToolIniFile(path, [this](ToolIniFile& file) {
    file.SetInt(kMaterials, "ToolMaterialCount", GetMaterialCount());
    file.SetDouble(kTools, "ShaftHeight", m_dShaftHeight);
    for (int i = 0; i < GetMaterialCount(); ++i) {
      const std::string section = MaterialSectionName(i + 1);
      file.SetString(section, "Name", m_arrMaterials[i]->m_strName);
      file.SetInt(section, "Category", m_arrMaterials[i]->m_nCategory);
      file.SetDouble(section, "Factor", m_arrMaterials[i]->m_dFactor);
    }
    file.SetInt(kTools, "ToolCount", m_nToolCount);
    for (int n = 0; n < m_nToolCount; ++n) {
      const CTool& tool = *m_arrTools[n];
      if (tool.IsDefined()) {
        tool.Save(file, ToolSectionName(n));
      } else {
        // Without this the section of a tool that is no longer defined would stay in the file and
        // return with the next Load.
        file.RemoveSection(ToolSectionName(n));
      }
    }
  });
  if (!written) {
    LogPrintf(LOG_ERROR, "The tool library could not be written to '%s'", path.c_str());
    return false;
  }
  m_bModified = 0;
  return true;
}

CTool& CToolLibrary::GetTool(int n) {
  if (n < 0 || n >= m_nToolCount || n >= static_cast<int>(m_arrTools.size())) OutOfRange("Tool", n);
  return *m_arrTools[n];
}

const CTool& CToolLibrary::GetTool(int n) const {
  return const_cast<CToolLibrary*>(this)->GetTool(n);
}

ToolMaterial& CToolLibrary::GetMaterial(int i) {
  if (i < 0 || i >= GetMaterialCount()) OutOfRange("Material", i);
  return *m_arrMaterials[i];
}

const ToolMaterial& CToolLibrary::GetMaterial(int i) const {
  return const_cast<CToolLibrary*>(this)->GetMaterial(i);
}

// Ignores case and returns the first match or null. The library keeps ownership, so the pointer
// lasts only until the materials are cleared.
ToolMaterial* CToolLibrary::FindMaterial(std::string_view name) const {
  for (const auto& material : m_arrMaterials) {
    if (vm::sys::EqualsNoCase(material->m_strName, name)) return material.get();
  }
  return nullptr;
}

// Names must be unique apart from case, since tools refer to their material by name. A refused
// material is not kept.
bool CToolLibrary::AddMaterial(std::unique_ptr<ToolMaterial> material) {
  if (material == nullptr || FindMaterial(material->m_strName) != nullptr) return false;
  m_arrMaterials.push_back(std::move(material));
  return true;
}

// A tool that is not found gives 0, which is also the index of the reference tool.
int CToolLibrary::IndexOfTool(const CTool* tool) const {
  for (size_t n = 0; n < m_arrTools.size(); ++n) {
    if (m_arrTools[n].get() == tool) return static_cast<int>(n);
  }
  return 0;
}

// Slot 0 is refused because the reference tool's height is set to 0 by InitReferenceTool.
bool CToolLibrary::SetToolHeight(int n, double height) {
  if (n <= 0 || n >= m_nToolCount || !m_arrTools[n]->IsDefined()) return false;
  m_arrTools[n]->m_dHeight = height;
  UpdateReferenceLength();
  return true;
}

double CToolLibrary::UpdateReferenceLength() {
  double lowest = kNoLowestHeight;
  for (int n = 0; n < m_nToolCount; ++n) {
    if (m_arrTools[n]->IsDefined()) lowest = std::min(lowest, m_arrTools[n]->m_dHeight);
  }
  m_dReferenceLength = m_dShaftHeight;
  if (lowest < 0) m_dReferenceLength = m_dShaftHeight - lowest;
  return m_dReferenceLength;
}

uint16_t CToolLibrary::Validate() const {
  uint16_t result = 0;
  if (m_arrMaterials.empty()) result |= kToolLibNoMaterial;
  for (int n = 0; n < m_nToolCount; ++n) {
    const CTool& tool = *m_arrTools[n];
    if (tool.IsDefined() && FindMaterial(tool.m_strMatl) == nullptr) {
      result |= kToolLibUnknownMaterial;
      // The bit says only that at least one tool has an unknown material, so the first one settles
      // it.
      break;
    }
  }
  return result;
}

// Duplicates every tool and material, so later edits in one library do not reach the other. The
// own lists are cleared first, so the source must be a different library.
void CToolLibrary::CopyFrom(const CToolLibrary& other) {
  m_arrTools.clear();
  m_arrMaterials.clear();
  for (const auto& tool : other.m_arrTools) m_arrTools.push_back(std::make_unique<CTool>(*tool));
  for (const auto& material : other.m_arrMaterials) {
    m_arrMaterials.push_back(std::make_unique<ToolMaterial>(*material));
  }
  m_nToolCount = other.m_nToolCount;
  m_bModified = other.m_bModified;
  m_dReferenceLength = other.m_dReferenceLength;
  m_dShaftHeight = other.m_dShaftHeight;
}

bool CToolLibrary::SetToolCount(int n) {
  m_nToolCount = 0;
  for (int i = 0; i < n; ++i) {
    try {
      m_arrTools.push_back(std::make_unique<CTool>());
    } catch (const std::bad_alloc&) {
      // The count covers the tools that were made, so it still matches the array after a failure.
      m_nToolCount = static_cast<int>(m_arrTools.size());
      return false;
    }
  }
  m_nToolCount = static_cast<int>(m_arrTools.size());
  return true;
}

void CToolLibrary::InitReferenceTool() {
  if (m_nToolCount < 1) return;
  RegisterToolingStrings();
  CTool& tool = *m_arrTools[0];
  // A defined tool keeps its type and diameter and only its station and height are forced to 0; an
  // undefined slot gets a default end mill.
  if (tool.IsDefined()) {
    tool.m_nStation = 0;
    tool.m_dHeight = 0;
  } else {
    // Taking the first material's name lets Validate find it.
    const std::string material = m_arrMaterials.empty() ? std::string() : m_arrMaterials[0]->m_strName;
    tool.Set(kToolEndMill, material, "", 0.25, 0, 0, 0, 1, 0, 0);
  }
  tool.m_strDesc = LoadResString(2117);
}

// The caller's pointer keeps the library alive even if another is published meanwhile. It is null
// until one has been set.
std::shared_ptr<CToolLibrary> GetToolLibrary() {
  Published& published = ThePublished();
  std::lock_guard hold(published.mutex);
  return published.library;
}

std::string GetToolLibraryPath() {
  Published& published = ThePublished();
  std::lock_guard hold(published.mutex);
  return published.path;
}

void SetToolLibrary(std::shared_ptr<CToolLibrary> library, std::string path) {
  Published& published = ThePublished();
  std::shared_ptr<CToolLibrary> previous;
  {
    std::lock_guard hold(published.mutex);
    previous = std::move(published.library);
    published.library = std::move(library);
    published.path = std::move(path);
  }
  // The previous library goes when its last reader lets it go, outside the lock.
}

}  // namespace veld
