#pragma once
// A selection of parameters or argument instances: for each key (a parameter-table family, or an
// argument identifier) the set of indices (parameter numbers, or argument values) it selects. A key
// that is absent selects every index.
#include <cstdint>
#include <map>
#include <set>

namespace vm::vorn {

class FamilyIndexSet {
public:
    // Adds the index to the key's set, creating the set when the key is absent.
    void Add(uint32_t key, uint32_t index);
    void Remove(uint32_t key, uint32_t index);
    // Creates the key or replaces its set.
    void SetIndices(uint32_t key, const std::set<uint32_t>& indices);
    // True when the key is absent, else whether its set holds the index.
    bool Contains(uint32_t key, uint32_t index) const;

    bool IsEmpty() const { return m_sets.empty(); }
    const std::map<uint32_t, std::set<uint32_t>>& GetSets() const { return m_sets; }

private:
    std::map<uint32_t, std::set<uint32_t>> m_sets;
};

}  // namespace vm::vorn
