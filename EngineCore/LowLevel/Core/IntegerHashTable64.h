#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Veltane {
namespace EngineCore {

// A table keyed by 64-bit unsigned integers, compared as (high word, low
// word), for keys that pair two 32-bit identifiers or hold an address. It
// behaves exactly as IntegerHashTable: ascending keys, bisection, ordered
// insertion with the two end tests from three keys on.
template <class V, u8 C = 0>
class IntegerHashTable64 : public HashTable<u64, V, C> {
public:
    // Inserts the key at its ordered place with a copy of the value; false, with nothing changed, when the key
    // is present or no memory is left.
    bool Add(const u64& key, const V& value) override {
        u32 index;
        if (!this->SortedInsertionIndex(key, index, kEndTestCount)) return false;
        return this->InsertEntry(index, key, &value);
    }
    // Inserts the key at its ordered place with a default value; false as for Add.
    bool AddEmpty(const u64& key) override {
        u32 index;
        if (!this->SortedInsertionIndex(key, index, kEndTestCount)) return false;
        return this->InsertEntry(index, key, nullptr);
    }
    // Finds the key by bisection; true with its position in `index`, false with `index` untouched.
    bool SearchIndex(const u64& key, u32& index) const override { return this->SortedSearchIndex(key, index); }

private:
    // From this many keys on, insertion first tests the two ends.
    static constexpr u32 kEndTestCount = 3;
};

}  // namespace EngineCore
}  // namespace Veltane
