/*
 * Builds the controller's dispatch rows in layers and reports the halves that remain without a
 * handler. One row is made per type library row, in the same order; forwarding handlers are then
 * filled in by id, preset handlers by name, and two members get their own types. The caller's
 * handlers come last and may fill only empty halves. The report builds the same table and walks it
 * beside the type library rows by position, so no layer may add, drop or reorder rows.
 */
#include "VornControls/api/ControllerDispatchTable.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "ControllerForwardingSupport.h"
#include "PresetMoveMembers.h"

namespace vm::vorn::api {

namespace {

constexpr std::string_view kDoCamPhase = "DoCamPhase";
constexpr std::string_view kADCFilter = "ADCFilter";

// DoCamPhase: the table takes the index and the segment count as I4; the operation takes them as
// 16-bit values, as the type library declares them.
void DoCamPhaseHandler(void* control, com::DispatchArgs& a) {
    // The casts keep the low 16 bits, so an index of 65537 reaches the operation as 1.
    forwarding::Check(forwarding::SequencerOf(control).DoCamPhase(
        a.I2(0), static_cast<int16_t>(a.I4(1)), static_cast<int16_t>(a.I4(2)), a.R4(3)));
}

com::DispMember MakeRow(const ControllerMemberRow& row) {
    com::DispMember m;
    m.name = row.name;
    m.id = row.id;
    m.kind = row.kind == MemberKind::kMethod ? com::DispKind::Method : com::DispKind::Property;
    const auto params = ControllerMemberParamTypes(row);
    m.params.assign(params.begin(), params.end());
    m.type = row.type;
    return m;
}

// A method passes this test too, since its access is kMethod; callers that need the difference
// look at the kind first.
bool HasGet(const ControllerMemberRow& row) { return row.access != MemberAccess::kWriteOnly; }
bool HasPut(const ControllerMemberRow& row) {
    return row.access == MemberAccess::kReadWrite || row.access == MemberAccess::kWriteOnly;
}

std::vector<com::DispMember> MakeForwardedMembers() {
    std::vector<com::DispMember> members;
    members.reserve(ControllerMemberRows().size());
    std::unordered_map<int32_t, std::size_t> byId;
    std::unordered_map<std::string_view, std::size_t> byName;
    for (const ControllerMemberRow& row : ControllerMemberRows()) {
        byId.emplace(row.id, members.size());
        byName.emplace(row.name, members.size());
        members.push_back(MakeRow(row));
    }
    for (const ForwardingHandler& f : ControllerForwardingHandlers()) {
        // An id without a row makes at() throw std::out_of_range instead of adding a handler that
        // no member owns.
        com::DispMember& m = members[byId.at(f.id)];
        (f.half == MemberHalf::kGet ? m.get : m.put) = f.handler;
    }
    for (const SpecialMemberHandlers& p : PresetMoveMemberHandlers()) {
        com::DispMember& m = members[byName.at(p.name)];
        // Both halves are replaced, null included: GetPresetMoveData ends with no put whatever the
        // forwarding step stored.
        m.get = p.get;
        m.put = p.put;
    }
    for (com::DispMember& m : members) {
        if (m.name == kDoCamPhase) {
            // These two types and the I4 reads in DoCamPhaseHandler belong together; change one
            // only with the other.
            m.params[1] = VT_I4;
            m.params[2] = VT_I4;
            m.get = &DoCamPhaseHandler;
        } else if (m.name == kADCFilter) {
            m.type = VT_I2;
        }
    }
    return members;
}

}  // namespace

std::vector<com::DispMember> MakeControllerDispatchMembers(std::span<const SpecialMemberHandlers> special) {
    std::vector<com::DispMember> members = MakeForwardedMembers();
    std::unordered_map<std::string_view, std::size_t> byName;
    // The keys are views into the rows' own names, so the vector must not grow while this map is
    // in use.
    for (std::size_t i = 0; i < members.size(); ++i) byName.emplace(members[i].name, i);
    for (const SpecialMemberHandlers& s : special) {
        auto it = byName.find(s.name ? std::string_view(s.name) : std::string_view());
        if (it == byName.end()) throw std::invalid_argument(std::string("no dispatch member ") + (s.name ? s.name : ""));
        com::DispMember& m = members[it->second];
        // This also catches a half given twice in the caller's list, because the first entry is
        // already in the row.
        if ((s.get && m.get) || (s.put && m.put))
            throw std::invalid_argument("dispatch member " + m.name + " already has a forwarding handler");
        if (s.get) m.get = s.get;
        if (s.put) m.put = s.put;
    }
    return members;
}

std::vector<std::string> MissingControllerHandlers(std::span<const SpecialMemberHandlers> special) {
    const std::vector<com::DispMember> members = MakeControllerDispatchMembers(special);
    std::vector<std::string> missing;
    const auto rows = ControllerMemberRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const com::DispMember& m = members[i];
        if (rows[i].kind == MemberKind::kMethod) {
            if (!m.get) missing.push_back(m.name);
            continue;
        }
        if (HasGet(rows[i]) && !m.get) missing.push_back(m.name + " get");
        if (HasPut(rows[i]) && !m.put) missing.push_back(m.name + " put");
    }
    return missing;
}

}  // namespace vm::vorn::api
