#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Veltane {
namespace EngineCore {

// A table keyed by 32-bit unsigned integers, kept strictly ascending (0
// first, 0xFFFFFFFF last) so that a lookup is a bisection and a new key goes
// to its ordered place. Keys that arrive in ascending or descending order
// are placed by two end tests, without bisection, once the table holds three
// keys. Removal and copying are the base's and keep the order.
template <class V, u8 C = 0>
class IntegerHashTable : public HashTable<u32, V, C> {
public:
    // Inserts the key at its ordered place with a copy of the value; false, with nothing changed, when the key
    // is present or no memory is left.
    bool Add(const u32& key, const V& value) override {
        u32 index;
        if (!this->SortedInsertionIndex(key, index, kEndTestCount)) return false;
        return this->InsertEntry(index, key, &value);
    }
    // Inserts the key at its ordered place with a default value; false as for Add.
    bool AddEmpty(const u32& key) override {
        u32 index;
        if (!this->SortedInsertionIndex(key, index, kEndTestCount)) return false;
        return this->InsertEntry(index, key, nullptr);
    }
    // Finds the key by bisection; true with its position in `index`, false with `index` untouched.
    bool SearchIndex(const u32& key, u32& index) const override { return this->SortedSearchIndex(key, index); }

private:
    // From this many keys on, insertion first tests the two ends.
    static constexpr u32 kEndTestCount = 3;
};

}  // namespace EngineCore
}  // namespace Veltane
