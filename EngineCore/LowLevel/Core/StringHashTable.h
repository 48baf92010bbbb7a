#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Veltane {
namespace EngineCore {

// The engine's table of things by name. Keys are kept strictly ascending in
// the string key order (size first, then unsigned bytes), so that a lookup
// is a bisection that compares texts only between keys of equal length, and
// a new key goes to its ordered place; from two keys on, a key before the
// first or after the last is placed without bisection. Removal and copying
// are the base's and keep the order.
template <class V, u8 C = 0>
class StringHashTable : public HashTable<String, V, C> {
public:
    // Inserts the key at its ordered place with a copy of the value; false, with nothing changed, when the key
    // is present or no memory is left.
    bool Add(const String& key, const V& value) override {
        u32 index;
        if (!SearchInsertionIndex(key, index)) return false;
        return this->InsertEntry(index, key, &value);
    }
    // Inserts the key at its ordered place with a default value; false as for Add.
    bool AddEmpty(const String& key) override {
        u32 index;
        if (!SearchInsertionIndex(key, index)) return false;
        return this->InsertEntry(index, key, nullptr);
    }
    // Finds the key by bisection; true with its position in `index`, false with `index` untouched.
    bool SearchIndex(const String& key, u32& index) const override { return this->SortedSearchIndex(key, index); }

    // Returns false when the key is present; otherwise true with the position where it belongs in `index`.
    bool SearchInsertionIndex(const String& key, u32& index) const {
        return this->SortedInsertionIndex(key, index, kEndTestCount);
    }

private:
    // From this many keys on, insertion first tests the two ends.
    static constexpr u32 kEndTestCount = 2;
};

}  // namespace EngineCore
}  // namespace Veltane
