#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The tags of one kind of HUD object: tag -> object. Scripts and template
// instances create and destroy tagged objects one at a time in trees of
// thousands, and a single key-ordered table shifts half its entries at each
// of those; here a hash of the tag's bytes picks one of a fixed set of small
// key-ordered tables (buckets), so adding or removing a tag shifts only its
// own bucket. Tags are the same keys as in one StringHashTable (an empty tag
// is a key like any other). Walks go bucket by bucket, not in key order.
template <class V>
class HUDTagTable {
public:
    // Buckets: enough that a bucket stays short for tens of thousands of tags.
    static constexpr u32 kBucketCount = 256;

    // An empty table without storage.
    HUDTagTable() : iCount(0) {}

    // Adds the tag with the value; false, with nothing changed, when the tag is present or no memory is left.
    bool Add(const String& tag, const V& value) {
        if (!BucketOf(tag).Add(tag, value)) return false;
        ++iCount;
        return true;
    }
    // Removes the tag's entry when it is present.
    void Remove(const String& tag) {
        StringHashTable<V>& bucket = BucketOf(tag);
        u32 index;
        if (!bucket.SearchIndex(tag, index)) return;
        bucket.RemoveAt(index);
        --iCount;
    }
    // Removes one entry whose value is `value`; false when none holds it. A walk over every entry.
    bool RemoveValue(const V& value) {
        for (StringHashTable<V>& bucket : aBuckets) {
            const Array<V>& values = bucket.GetValues();
            for (u32 i = 0; i < values.GetCount(); ++i) {
                if (values[i] != value) continue;
                bucket.RemoveAt(i);
                --iCount;
                return true;
            }
        }
        return false;
    }
    // Removes every entry; with `releaseStorage` also frees the buckets' storage, otherwise keeps it for reuse.
    void RemoveAll(bool releaseStorage) {
        for (StringHashTable<V>& bucket : aBuckets) bucket.RemoveAll(releaseStorage);
        iCount = 0;
    }

    // Returns the tag's value, or null when it is absent; good until the tag's bucket next changes.
    V* Get(const String& tag) { return BucketOf(tag).Get(tag); }
    // Returns the tag's value, or null when it is absent.
    const V* Get(const String& tag) const { return BucketOf(tag).Get(tag); }
    // Returns the number of tags.
    u32 GetCount() const { return iCount; }
    // Calls `visit(tag, value)` for every entry, bucket by bucket; the table must not change meanwhile.
    template <class F>
    void ForEach(F visit) const {
        for (const StringHashTable<V>& bucket : aBuckets) {
            for (u32 i = 0; i < bucket.GetCount(); ++i) visit(bucket.GetKeyAt(i), bucket.GetValueAt(i));
        }
    }

private:
    HUDTagTable(const HUDTagTable&) = delete;
    HUDTagTable& operator=(const HUDTagTable&) = delete;

    // The bucket of a tag: FNV-1a over its characters. No global table is involved, so a tree works before the
    // kernel has set anything up.
    static u32 BucketIndex(const String& tag) {
        const u32 kFNVOffsetBasis = 2166136261u;
        const u32 kFNVPrime = 16777619u;
        const char* text = tag.CStr();
        u32 hash = kFNVOffsetBasis;
        for (u32 i = 0; i < tag.GetLength(); ++i) hash = (hash ^ static_cast<u8>(text[i])) * kFNVPrime;
        // The low bits of an FNV product see only the low bits of the characters: the high half is folded in.
        return (hash ^ (hash >> 16)) % kBucketCount;
    }
    StringHashTable<V>& BucketOf(const String& tag) { return aBuckets[BucketIndex(tag)]; }
    const StringHashTable<V>& BucketOf(const String& tag) const { return aBuckets[BucketIndex(tag)]; }

    StringHashTable<V> aBuckets[kBucketCount];
    u32 iCount;
};

}  // namespace EngineCore
}  // namespace Veltane
