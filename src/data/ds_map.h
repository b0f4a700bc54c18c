// DsMap: the engine's associative container, a chained hash table from script
// values to script values behind an integer handle. Iteration runs bucket by
// bucket (the bucket count never changes), and within a bucket in insertion
// order. Keys match when their CRC-32 hashes agree and CompareRValues (with
// DsEpsilon) says equal. Values may carry a mark (bit 31 map, bit 30 list)
// that makes the map own the nested structure they name.
//
// Entries live in blocks the map owns (block k holds 8 << k entries, so an
// entry never moves) and are addressed by 32-bit numbers from 1; removed
// entries are reused. Lookups go through an index of chains of entries by
// hash, with at least as many chains as entries, so they never walk a long
// bucket; entries with the same hash keep bucket order within a chain.
// Searches by iteration order (find_next, find_previous) find their first
// match through the hash index and sorted indexes of the numeric keys and of
// the numbers text keys parse to, where the key kinds allow, and walk the
// order only otherwise. The key indexes are rebuilt after entries are added;
// removals leave them valid. A script's walk (find_first, then find_next of
// each key returned) is answered from the entry the walk returned last, when
// that entry's numeric key has no other numeric key within comparison
// distance.
// Callers hold the DsMutex.
#pragma once

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_common.h"

// Links hold entry numbers; 0 is none.
constexpr uint32_t DS_MAP_NODE_DEAD = UINT32_MAX;

struct DsMapNode {
    uint32_t prev;  // neighbours in the bucket
    uint32_t next;
    // The next entry of the same index chain; DS_MAP_NODE_DEAD for a removed
    // entry kept only while a key index points at it.
    uint32_t chainNext;
    uint32_t hash;
    RValue key;
    RValue value;
};

static_assert(sizeof(DsMapNode) == 48, "map entries carry no padding");

class DsMap {
public:
    static constexpr int32_t kDefaultBuckets = 256;
    static constexpr int32_t kMaxBuckets = 1 << 24;

    explicit DsMap(int32_t buckets = kDefaultBuckets);
    ~DsMap();
    DsMap(const DsMap&) = delete;
    DsMap& operator=(const DsMap&) = delete;

    static uint32_t HashKey(const RValue* key);

    DsMapNode* Find(const RValue* key) const;
    bool Add(const RValue* key, const RValue* value);
    void Set(const RValue* key, const RValue* value, RValue* out);
    bool Replace(const RValue* key, const RValue* value);
    void Remove(const RValue* key);
    // Releases every entry, destroying the structures marked values name.
    void Clear();
    void CopyFrom(const DsMap& source);
    DsMapNode* FindNextKey(const RValue* key);
    DsMapNode* FindPreviousKey(const RValue* key);
    DsMapNode* First() const;
    DsMapNode* Last() const;
    // The entry after node in iteration order, null at the end.
    DsMapNode* Next(const DsMapNode* node) const;
    std::string Write() const;
    // False when the text is in no known form (the map is left empty); a text
    // whose counts do not fit its data raises a script error naming builtin
    // and leaves the map unchanged.
    bool Read(const char* text, const char* builtin);
    bool AddByName(const char* key, double number, const char* text);
    void MarkValues() const;

    int32_t Count() const { return count_; }
    int32_t BucketCount() const { return mask_ + 1; }

    bool busy = false;

private:
    struct Bucket {
        uint32_t head;
        uint32_t tail;
    };
    static constexpr uint32_t kFirstBlock = 8;  // entries in block 0
    static constexpr size_t kFirstChains = 8;   // index chains of an empty map

    // Entry storage.
    static DsMapNode* EntryAt(const std::vector<DsMapNode*>& blocks, uint32_t number)
    {
        const uint32_t slot = number + (kFirstBlock - 1);
        const int block = std::bit_width(slot) - std::bit_width(kFirstBlock);
        return blocks[static_cast<size_t>(block)] + (slot - (kFirstBlock << block));
    }
    DsMapNode* At(uint32_t number) const { return EntryAt(blocks_, number); }
    uint32_t NumberOf(const DsMapNode* node) const;
    // The number of a new entry with undefined key and value.
    uint32_t NewEntry(uint32_t hash);
    // Puts an entry whose values are released up for reuse.
    void FreeEntry(const DsMapNode* node);
    void DeleteEntry(DsMapNode* node);
    void FreeRemoved();

    DsMapNode* FindWithHash(uint32_t hash, const RValue* key) const;
    DsMapNode* Append(uint32_t hash, const RValue* key, const RValue* value);
    void Unlink(DsMapNode* node);
    void DeleteAll();
    // The index, counts and walk state of a map whose buckets were just emptied.
    void ResetBookkeeping();
    void ReadColonForm(const char* text);

    // Hash index.
    size_t ChainOf(uint32_t hash) const;
    void IndexInsert(DsMapNode* node, uint32_t number);
    void IndexRemove(DsMapNode* node);
    void IndexGrow();

    // Key-kind counters that decide which search the order lookups may use.
    void CountKey(const RValue* key, int delta);
    DsMapNode* FirstInOrder(const RValue* key);
    DsMapNode* Previous(const DsMapNode* node) const;
    bool OrderBefore(const DsMapNode* a, const DsMapNode* b) const;
    void DropKeyIndexes();
    void PrepareKeyIndex();
    void BuildNumericIndex();
    void BuildStringIndex();
    // Position in the sorted index of numeric keys of an entry it holds.
    size_t NumericPosition(const DsMapNode* node) const { return numericPos_[NumberOf(node)]; }
    bool IsAlone(const DsMapNode* node, double epsilon);
    DsMapNode* Walked(DsMapNode* node) const
    {
        walkNode_ = node;
        return node;
    }

    std::vector<Bucket> buckets_;
    int32_t mask_;
    int32_t count_ = 0;
    DsProxyRef owner_;

    std::vector<DsMapNode*> blocks_;
    uint32_t fresh_ = 1;     // the lowest number never handed out
    uint32_t freeHead_ = 0;  // reusable entries, chained through next

    std::vector<uint32_t> chains_;  // first entry of each chain

    int32_t stringKeys_ = 0;
    int32_t numericKeys_ = 0;
    int32_t oddNumericKeys_ = 0;  // NaN numbers, bools that are not 0 or 1

    uint64_t keyVersion_ = 1;  // changes when an entry is added or a key changes
    std::vector<DsMapNode*> removed_;  // dead nodes a current key index may point at
    uint64_t numericVersion_ = 0;
    std::vector<std::pair<double, uint32_t>> numeric_;  // values and entry numbers
    std::vector<uint32_t> numericPos_;  // by entry number, for the entries numeric_ holds
    // By position in numeric_: the key has no other numeric key within its
    // comparison window (computed for aloneEpsilon_ from aloneVersion_'s index).
    uint64_t aloneVersion_ = 0;
    double aloneEpsilon_ = 0;
    std::vector<uint64_t> alone_;
    mutable DsMapNode* walkNode_ = nullptr;  // live entry a walk returned last
    // Text keys by the forms they parse to (real, 64-bit integer and its low
    // 32 bits, boolean), for numbers that compare with texts.
    uint64_t stringVersion_ = 0;
    std::vector<std::pair<double, DsMapNode*>> stringReal_;
    std::vector<std::pair<int64_t, DsMapNode*>> stringInt64_;
    std::vector<std::pair<int32_t, DsMapNode*>> stringLow32_;
    std::vector<DsMapNode*> stringBool_[2];
};
