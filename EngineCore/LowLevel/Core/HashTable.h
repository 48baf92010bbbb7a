#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

// How keys of each kind compare. Integer keys compare as unsigned numbers
// (a 64-bit key as its high word, then its low word). String keys compare by
// size first (length plus one, 0 for the empty string), so all keys of one
// length form one run; keys of equal size above 1 then compare in plain
// unsigned byte order. Two keys of size 0, or two of size 1, are equal
// without a look at their text, and a key of size 0 differs from one of size 1.
template <class K>
struct HashTableKey {
    // Returns whether `a` comes before `b`.
    static bool Less(const K& a, const K& b) { return a < b; }
    // Returns whether the keys are the same key.
    static bool Equal(const K& a, const K& b) { return a == b; }
};

template <>
struct HashTableKey<String> {
    // Returns a negative number, 0 or a positive number as `a` comes before, equals or comes after `b`.
    static int Order(const String& a, const String& b) {
        const u32 size = a.GetSize();
        if (size != b.GetSize()) return size < b.GetSize() ? -1 : 1;
        if (size <= 1) return 0;
        return CompareBytes(a.GetBuffer(), b.GetBuffer(), size - 1);
    }
    // Returns whether `a` comes before `b`.
    static bool Less(const String& a, const String& b) { return Order(a, b) < 0; }
    // Returns whether the keys are the same key.
    static bool Equal(const String& a, const String& b) {
        const u32 size = a.GetSize();
        return size == b.GetSize() && (size <= 1 || CompareBytes(a.GetBuffer(), b.GetBuffer(), size - 1) == 0);
    }

private:
    // Orders `count` bytes as unsigned values, as memcmp does: only the sign is meaningful. For texts of equal size
    // without inner NULs this is the order strcmp gives, by its sign and never by its low byte (which is not an
    // order for bytes 128 apart); texts with inner NULs are compared whole, so they stay distinct keys. Eight
    // bytes at a time: keys that share a long prefix are common.
    static int CompareBytes(const char* a, const char* b, u32 count) {
        while (count >= 8) {
            u64 x, y;
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
            if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // Byte-swapped, the first differing byte decides the unsigned comparison.
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
#endif
                return x < y ? -1 : 1;
            }
            a += 8;
            b += 8;
            count -= 8;
        }
        for (u32 i = 0; i < count; ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]);
            const unsigned char y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
};

// The base of the engine's keyed tables. Nothing is hashed: a table is two
// arrays kept in parallel, the value at position i belonging to the key at
// position i, both booked under category C. This base keeps keys in the order
// they arrived and searches them one by one; the integer and string tables
// keep them sorted and search by bisection, and inherit removal and copying,
// which never reorder entries. A present key is never replaced. The table
// owns its keys and values (for pointer values, only the pointers). When an
// array cannot grow, Add and AddEmpty return false with both arrays exactly
// as they were. No lock; nothing is logged.
template <class K, class V, u8 C = 0>
class HashTable {
public:
    // Makes an empty table without storage.
    HashTable() {}
    // Makes a copy of another table's entries, in its order.
    HashTable(const HashTable& other) { Copy(other); }
    // Destroys every value, then every key, and frees both arrays.
    virtual ~HashTable() {
        aValues.RemoveAll(true);
        aKeys.RemoveAll(true);
    }
    // Makes this table a copy of another's entries, in its order.
    HashTable& operator=(const HashTable& other) {
        Copy(other);
        return *this;
    }

    // Adds the key with a copy of the value; false, with nothing changed, when the key is present or no memory is left.
    virtual bool Add(const K& key, const V& value) {
        u32 index;
        if (SearchIndex(key, index)) return false;
        return InsertEntry(aKeys.GetCount(), key, &value);
    }
    // Adds the key with a default value (class values default-constructed, plain values unset); false as for Add.
    virtual bool AddEmpty(const K& key) {
        u32 index;
        if (SearchIndex(key, index)) return false;
        return InsertEntry(aKeys.GetCount(), key, nullptr);
    }
    // Removes the key's entry when it is present.
    virtual void Remove(const K& key) {
        u32 index;
        if (SearchIndex(key, index)) HashTable::RemoveAt(index);
    }
    // Removes the entry at a position; nothing when the position is not below the count.
    virtual void RemoveAt(u32 index) {
        aKeys.RemoveAt(index, 1);
        aValues.RemoveAt(index, 1);
    }
    // Removes every entry; with `releaseStorage` also frees both arrays, otherwise keeps them for reuse.
    virtual void RemoveAll(bool releaseStorage) {
        aKeys.RemoveAll(releaseStorage);
        aValues.RemoveAll(releaseStorage);
    }
    // Makes this table hold copies of the source's entries in its order; false, with this table unchanged,
    // when the storage for them cannot be had.
    virtual bool Copy(const HashTable& source) {
        if (&source == this) return true;
        K* keyBlock = nullptr;
        V* valueBlock = nullptr;
        if (source.aKeys.iCount > aKeys.iCapacity) {
            keyBlock = Array<K, C>::AllocateBlock(source.aKeys.iCount);
            if (!keyBlock) return false;
        }
        if (source.aValues.iCount > aValues.iCapacity) {
            valueBlock = Array<V, C>::AllocateBlock(source.aValues.iCount);
            if (!valueBlock) {
                Array<K, C>::FreeBlock(keyBlock);
                return false;
            }
        }
        aKeys.CopyInto(source.aKeys, keyBlock);
        aValues.CopyInto(source.aValues, valueBlock);
        return true;
    }
    // Finds the key; true with its position in `index`, false with `index` untouched.
    virtual bool SearchIndex(const K& key, u32& index) const {
        for (u32 i = 0; i < aKeys.iCount; ++i) {
            if (HashTableKey<K>::Equal(aKeys.pData[i], key)) {
                index = i;
                return true;
            }
        }
        return false;
    }

    // Returns the key's value, or null when it is absent; good until the values next grow or shift.
    V* Get(const K& key) {
        u32 index;
        return SearchIndex(key, index) ? aValues.pData + index : nullptr;
    }
    // Returns the key's value, or null when it is absent.
    const V* Get(const K& key) const {
        u32 index;
        return SearchIndex(key, index) ? aValues.pData + index : nullptr;
    }

    // Returns the number of entries.
    u32 GetCount() const { return aKeys.GetCount(); }
    // Returns the key at a position below the count.
    const K& GetKeyAt(u32 index) const { return aKeys[index]; }
    // Returns the value at a position below the count.
    V& GetValueAt(u32 index) { return aValues[index]; }
    // Returns the value at a position below the count.
    const V& GetValueAt(u32 index) const { return aValues[index]; }
    // Returns the key array, for callers that place entries themselves (keeping both arrays parallel).
    Array<K, C>& GetKeys() { return aKeys; }
    // Returns the key array.
    const Array<K, C>& GetKeys() const { return aKeys; }
    // Returns the value array, for callers that place entries themselves (keeping both arrays parallel).
    Array<V, C>& GetValues() { return aValues; }
    // Returns the value array.
    const Array<V, C>& GetValues() const { return aValues; }

protected:
    // Returns the position of the last key that `key` does not come before, or 0 when it comes before every key.
    // The table must not be empty.
    u32 Bisect(const K& key) const {
        u32 lo = 0;
        u32 hi = aKeys.iCount;
        while (hi != lo + 1) {
            const u32 mid = lo + (hi - lo) / 2;
            if (HashTableKey<K>::Less(key, aKeys.pData[mid])) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        return lo;
    }

    // The sorted tables' search: bisection, then one equality test.
    bool SortedSearchIndex(const K& key, u32& index) const {
        if (aKeys.iCount == 0) return false;
        const u32 lo = Bisect(key);
        if (!HashTableKey<K>::Equal(aKeys.pData[lo], key)) return false;
        index = lo;
        return true;
    }

    // Finds where `key` belongs in the sorted keys; false when it is present. With at least `endTestCount` keys,
    // a key before the first or after the last is placed without bisection.
    bool SortedInsertionIndex(const K& key, u32& index, u32 endTestCount) const {
        const u32 n = aKeys.iCount;
        if (n == 0) {
            index = 0;
            return true;
        }
        u32 candidate;
        if (n >= endTestCount && HashTableKey<K>::Less(key, aKeys.pData[0])) {
            candidate = 0;
        } else if (n >= endTestCount && HashTableKey<K>::Less(aKeys.pData[n - 1], key)) {
            candidate = n - 1;
        } else {
            candidate = Bisect(key);
        }
        if (HashTableKey<K>::Equal(aKeys.pData[candidate], key)) return false;
        index = HashTableKey<K>::Less(aKeys.pData[candidate], key) ? candidate + 1 : candidate;
        return true;
    }

    // Inserts the key and a copy of `value` (a default value when null) at `index`; false, with both arrays exactly
    // as they were, when either cannot grow. The key and value may be elements of this very table.
    bool InsertEntry(u32 index, const K& key, const V* value) {
        K* oldKeys = nullptr;
        V* oldValues = nullptr;
        if (!MakeRoom(oldKeys, oldValues)) return false;
        // Both arrays shift from `index`; follow the arguments if they are among the elements that move.
        const K* keySource = static_cast<const K*>(aValues.ShiftedAddress(aKeys.ShiftedAddress(&key, index), index));
        const V* valueSource = value ? static_cast<const V*>(
                                           aValues.ShiftedAddress(aKeys.ShiftedAddress(value, index), index))
                                     : nullptr;
        aKeys.OpenSlot(index);
        aValues.OpenSlot(index);
        Memory::ConstructObject(aKeys.pData + index);
        aKeys.pData[index] = *keySource;
        Memory::ConstructObject(aValues.pData + index);
        if (valueSource) aValues.pData[index] = *valueSource;
        // The old blocks go only now: the arguments may have lived in them.
        Array<K, C>::FreeBlock(oldKeys);
        Array<V, C>::FreeBlock(oldValues);
        return true;
    }

    Array<K, C> aKeys;
    Array<V, C> aValues;

private:
    // Gives both arrays room for one more entry, both or neither; the replaced blocks are handed back to be freed.
    bool MakeRoom(K*& oldKeys, V*& oldValues) {
        K* keyBlock = nullptr;
        V* valueBlock = nullptr;
        u64 keyCapacity = aKeys.iCapacity;
        u64 valueCapacity = aValues.iCapacity;
        if (aKeys.iCount >= aKeys.iCapacity) {
            keyCapacity = Array<K, C>::NextCapacity(aKeys.iCapacity);
            if (keyCapacity > Array<K, C>::kMaxCapacity) return false;
            keyBlock = Array<K, C>::AllocateBlock(static_cast<u32>(keyCapacity));
            if (!keyBlock) return false;
        }
        if (aValues.iCount >= aValues.iCapacity) {
            valueCapacity = Array<V, C>::NextCapacity(aValues.iCapacity);
            if (valueCapacity <= Array<V, C>::kMaxCapacity)
                valueBlock = Array<V, C>::AllocateBlock(static_cast<u32>(valueCapacity));
            if (!valueBlock) {
                Array<K, C>::FreeBlock(keyBlock);
                return false;
            }
        }
        if (keyBlock) oldKeys = aKeys.AdoptBlock(keyBlock, static_cast<u32>(keyCapacity));
        if (valueBlock) oldValues = aValues.AdoptBlock(valueBlock, static_cast<u32>(valueCapacity));
        return true;
    }
};

}  // namespace EngineCore
}  // namespace Veltane
