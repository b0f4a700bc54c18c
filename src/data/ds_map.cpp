/*
 * Stores script key and value pairs so that each live entry sits both in a bucket list, which
 * fixes iteration order, and in a hash chain, which answers exact lookups. Append is the one way
 * in and Unlink takes single entries out; both keep the lists, the chains and the key-kind
 * counters in step. Append and a changed key raise keyVersion_, and the sorted key indexes are
 * rebuilt lazily when their recorded version no longer equals it. FirstInOrder picks among chain,
 * sorted indexes and a full walk to find where an ordered search starts. Clear and
 * ResetBookkeeping bring everything back to the empty state together.
 */
#include "data/ds_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/hash.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_tables.h"
#include "data/ds_text.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

bool IsNumericKind(uint32_t k)
{
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF;
}

// The value of a numeric key as ordered by the sorted index.
double NumericValue(const RValue* v)
{
    // The mask strips the mark bits, so a marked value is read by its plain kind. A 64-bit integer
    // beyond 2^53 may round here, so the result only selects candidates and the real comparison is
    // done on the original key.
    switch (v->kind & KIND_MASK) {
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32;
    case VALUE_INT64:
        return static_cast<double>(v->v64);
    default:
        return v->val;
    }
}

// Numeric keys the sorted index cannot place: NaN, and bools other than 0 and 1
// (bools compare with integers by truncation).
bool IsOddNumeric(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    if (k == VALUE_REAL) return std::isnan(v->val);
    if (k == VALUE_BOOL) return !(v->val == 0.0 || v->val == 1.0);
    return false;
}

// Half-width of the range of numbers that may compare equal to x within
// epsilon, allowing for single-precision comparisons.
double ComparisonWindow(double x, double epsilon)
{
    // With x = 1 and epsilon = 0.00001 this gives about 0.00001001 + 0.00000024, or 0.00001025.
    // The middle term grows with x because single-precision rounding does, and the last keeps the
    // width above zero when both x and epsilon are 0.
    return epsilon * 1.001 + (std::fabs(x) * 2 + epsilon) * 1.2e-7 + 1e-300;
}

// A key with no holder or no text reads as the empty text, so callers never get a null pointer.
const char* TextOfKey(const RValue* v)
{
    const RefString* holder = v->pRefString;
    return (holder != nullptr && holder->text != nullptr) ? holder->text : "";
}

// Whether two keys are the same value bit for bit (texts by their bytes).
bool SameKey(const RValue* a, const RValue* b)
{
    if ((a->kind & KIND_MASK) != (b->kind & KIND_MASK)) return false;
    if ((a->kind & KIND_MASK) == VALUE_STRING) return std::strcmp(TextOfKey(a), TextOfKey(b)) == 0;
    return a->v64 == b->v64;
}

// Whether a stored key matches key: CompareRValues finds them equal, which
// for two texts means the same bytes.
bool KeysMatch(const RValue* stored, const RValue* key)
{
    // Two texts are settled by length and bytes without the general comparison. Only when a holder
    // or its text is null does the pair fall through to CompareRValues.
    if ((stored->kind & KIND_MASK) == VALUE_STRING && (key->kind & KIND_MASK) == VALUE_STRING) {
        const RefString* a = stored->pRefString;
        const RefString* b = key->pRefString;
        if (a != nullptr && b != nullptr && a->text != nullptr && b->text != nullptr) {
            const size_t length = a->TextLength();
            return length == b->TextLength() && std::memcmp(a->text, b->text, length) == 0;
        }
    }
    return CompareRValues(stored, key, DsEpsilon) == 0;
}

// Frees what the entry holds but leaves its links and storage alone, so a caller can still read
// next afterwards.
void ReleaseValues(DsMapNode* node)
{
    FreeRValue(&node->key);
    FreeRValue(&node->value);
}

// Blocks are raw memory, so no node destructor runs here; the values inside must have been
// released before this call.
void FreeBlocks(std::vector<DsMapNode*>& blocks)
{
    for (DsMapNode* block : blocks) ::operator delete(block);
    blocks.clear();
}

// Decodes a field of the colon form: digit pairs, high digit first, where a
// character below 'A' counts as its code minus '0' and any other as its code
// minus 'A' plus 10. The field ends at ':', ',' or the end of the text.
std::string ColonField(const char* text, size_t* pos)
{
    // "4A" gives 4 * 16 + 10 = 74. A lone last digit produces no byte and is skipped, and pos is
    // left on the terminator so the caller can tell which one ended the field.
    std::string bytes;
    size_t p = *pos;
    auto digit = [](char c) { return c < 'A' ? c - '0' : c - 'A' + 10; };
    auto ends = [](char c) { return c == '\0' || c == ':' || c == ','; };
    while (!ends(text[p]) && !ends(text[p + 1])) {
        bytes.push_back(static_cast<char>(digit(text[p]) * 16 + digit(text[p + 1])));
        p += 2;
    }
    while (!ends(text[p])) ++p;
    *pos = p;
    return bytes;
}

void ColonValue(RValue* out, const std::string& field, bool isString)
{
    // Only a pointer is handed over, so a decoded zero byte ends the text early.
    if (isString) {
        CreateStringRValue(out, field.c_str());
        return;
    }
    // The first byte becomes the highest and missing bytes stay zero: the field 3FF0 decodes to
    // bytes 3F and F0, giving 0x3FF0000000000000, which is 1.0. An empty field gives 0.0.
    uint64_t bits = 0;
    for (size_t i = 0; i < 8 && i < field.size(); ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(field[i])) << (8 * (7 - i));
    double d;
    std::memcpy(&d, &bits, 8);
    InitReal(*out, d);
}

}  // namespace

// The bucket is chosen by masking the hash with buckets - 1, so the count must be a power of two;
// with any other count some buckets would never be reached.
DsMap::DsMap(int32_t buckets) : mask_(buckets - 1), owner_(DS_KIND_MAP, this)
{
    buckets_.assign(static_cast<size_t>(buckets), Bucket{0, 0});
    chains_.assign(kFirstChains, 0);
}

DsMap::~DsMap()
{
    busy = true;
    Clear();
    owner_.Release();
}

// Keys of different kinds can only match if they hash alike, so integers, bools and refs are
// hashed through the bits of their value as a double: the integer 5 and the real 5.0 get the same
// hash. Reals are hashed by their raw bits, so 0.0 and -0.0 hash as different inputs.
uint32_t DsMap::HashKey(const RValue* key)
{
    switch (key->kind & KIND_MASK) {
    case VALUE_STRING: {
        const RefString* holder = key->pRefString;
        if (holder == nullptr) return CRC32_Block(nullptr, 0);
        return CRC32_Block(holder->text, static_cast<int32_t>(holder->TextLength()));
    }
    case VALUE_REAL:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        return CRC32_Value64(static_cast<uint64_t>(key->v64));
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_NULL:
    case VALUE_ITERATOR: {
        // A borrowed copy with the mark bits removed, so the conversion sees the plain kind; it
        // owns nothing and is not freed.
        RValue plain = *key;
        plain.kind &= KIND_MASK;
        const double d = RValueToReal(&plain);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return CRC32_Value64(bits);
    }
    default:
        // Every remaining kind shares hash 0, hence one bucket and one chain, and is told apart by
        // comparison alone.
        return 0;
    }
}

// Searched from the largest block, which holds half the entries.
uint32_t DsMap::NumberOf(const DsMapNode* node) const
{
    // Inverse of EntryAt. Block k covers slots 8 << k up to twice that, and a number is its slot
    // minus 7: the node at index 2 of block 1 has slot 18 and number 11.
    for (size_t k = blocks_.size(); k-- > 0;) {
        const DsMapNode* block = blocks_[k];
        const uint32_t first = kFirstBlock << k;
        if (node >= block && node < block + first)
            return first + static_cast<uint32_t>(node - block) - (kFirstBlock - 1);
    }
    return 0;
}

uint32_t DsMap::NewEntry(uint32_t hash)
{
    // Freed numbers are reused first, latest freed first; only with none left does the storage
    // grow.
    uint32_t number = freeHead_;
    if (number != 0) {
        freeHead_ = At(number)->next;
    } else {
        number = fresh_;
        const uint32_t slot = number + (kFirstBlock - 1);
        // A power of two marks the first slot of a new block: number 1 has slot 8 and opens block
        // 0, number 9 has slot 16 and opens block 1.
        if ((slot & (slot - 1)) == 0) {
            // The first entry of a block: block k starts at slot kFirstBlock << k
            // and holds as many entries.
            blocks_.push_back(nullptr);
            // The slot number is also the block's entry count, so slot 16 allocates 16 nodes.
            blocks_.back() = static_cast<DsMapNode*>(::operator new(slot * sizeof(DsMapNode)));
        }
        ++fresh_;
    }
    // The storage is raw or left over from a freed entry, so the node is built afresh, with zero
    // links, before its values are set to undefined.
    DsMapNode* node = ::new (static_cast<void*>(At(number))) DsMapNode{};
    node->hash = hash;
    InitUndefined(node->key);
    InitUndefined(node->value);
    return number;
}

void DsMap::FreeEntry(const DsMapNode* node)
{
    // The next link is overwritten to thread the free list, so the node must already be out of its
    // bucket and its values released.
    const uint32_t number = NumberOf(node);
    At(number)->next = freeHead_;
    freeHead_ = number;
}

void DsMap::DeleteEntry(DsMapNode* node)
{
    ReleaseValues(node);
    FreeEntry(node);
}

void DsMap::FreeRemoved()
{
    // Remove already released the values of these nodes, so only their numbers go back for reuse.
    for (DsMapNode* node : removed_) FreeEntry(node);
    removed_.clear();
}

size_t DsMap::ChainOf(uint32_t hash) const
{
    // A plain mask would look only at the low bits, so the high ones are folded in first. The mask
    // needs a power-of-two chain count, which starting at 8 and doubling preserves.
    return static_cast<size_t>((hash * 2654435769u) ^ (hash >> 15)) & (chains_.size() - 1);
}

// Doubles the chains: each chain splits into itself and the one half the
// count above it, both keeping the entries' order.
void DsMap::IndexGrow()
{
    // ChainOf uses the new size once the vector is resized, so with 8 chains growing to 16 the
    // entries of chain 3 go to 3 or 11. The resize must come before taking pointers into chains_,
    // which it may invalidate.
    const size_t half = chains_.size();
    chains_.resize(half * 2, 0);
    for (size_t i = 0; i < half; ++i) {
        uint32_t n = chains_[i];
        uint32_t* stay = &chains_[i];
        uint32_t* moved = &chains_[i + half];
        while (n != 0) {
            DsMapNode* node = At(n);
            // A reference to whichever tail pointer applies, so that moving tail forward advances
            // stay or moved itself.
            uint32_t*& tail = ChainOf(node->hash) == i ? stay : moved;
            *tail = n;
            // This link still holds the old successor, which is read on the next line before a
            // later round or the final zero overwrites it.
            tail = &node->chainNext;
            n = node->chainNext;
        }
        *stay = 0;
        *moved = 0;
    }
}

void DsMap::IndexInsert(DsMapNode* node, uint32_t number)
{
    // Append calls this before raising count_, so the ninth entry finds 8 chains full and doubles
    // them to 16.
    if (static_cast<size_t>(count_) >= chains_.size()) IndexGrow();
    // The entry goes at the end of the chain, as it did in its bucket; putting it in front would
    // make entries with equal hashes come up in reverse order.
    uint32_t* link = &chains_[ChainOf(node->hash)];
    while (*link != 0) link = &At(*link)->chainNext;
    *link = number;
    node->chainNext = 0;
}

void DsMap::IndexRemove(DsMapNode* node)
{
    // Walking the links rather than the nodes lets the first entry of a chain be taken out in the
    // same way as a later one.
    uint32_t* link = &chains_[ChainOf(node->hash)];
    while (*link != 0 && At(*link) != node) link = &At(*link)->chainNext;
    if (*link != 0) *link = node->chainNext;
}

// Must see the key while it still holds its value: before it is released or overwritten with -1,
// and after it is stored with +1. A NaN counts as both numeric and odd.
void DsMap::CountKey(const RValue* key, int delta)
{
    const uint32_t k = key->kind & KIND_MASK;
    if (k == VALUE_STRING) stringKeys_ += delta;
    if (IsNumericKind(k)) numericKeys_ += delta;
    if (IsOddNumeric(key)) oddNumericKeys_ += delta;
}

DsMapNode* DsMap::FindWithHash(uint32_t hash, const RValue* key) const
{
    for (uint32_t n = chains_[ChainOf(hash)]; n != 0;) {
        DsMapNode* node = At(n);
        // Equal hashes are required, not just a shortcut: two reals closer than DsEpsilon normally
        // hash differently and stay separate keys here, although FirstInOrder may treat them as
        // equal.
        if (node->hash == hash && KeysMatch(&node->key, key)) return node;
        n = node->chainNext;
    }
    return nullptr;
}

DsMapNode* DsMap::Find(const RValue* key) const { return FindWithHash(HashKey(key), key); }

// Does not look for an existing key. Add and Set check first; CopyFrom and ReadColonForm append
// directly.
DsMapNode* DsMap::Append(uint32_t hash, const RValue* key, const RValue* value)
{
    const uint32_t number = NewEntry(hash);
    DsMapNode* node = At(number);
    CopyRValueWhole(&node->key, key);
    CopyRValueWhole(&node->value, value);
    Bucket& bucket = buckets_[hash & static_cast<uint32_t>(mask_)];
    node->prev = bucket.tail;
    node->next = 0;
    if (bucket.tail != 0) At(bucket.tail)->next = number;
    else bucket.head = number;
    bucket.tail = number;
    IndexInsert(node, number);
    CountKey(&node->key, 1);
    ++count_;
    // Makes both sorted indexes out of date, as neither holds the new entry.
    ++keyVersion_;
    return node;
}

// Leaves the node's storage and values to the caller. keyVersion_ is not raised, so a current
// sorted index stays in use and may still name this node.
void DsMap::Unlink(DsMapNode* node)
{
    Bucket& bucket = buckets_[node->hash & static_cast<uint32_t>(mask_)];
    if (node->prev != 0) At(node->prev)->next = node->next;
    else bucket.head = node->next;
    if (node->next != 0) At(node->next)->prev = node->prev;
    else bucket.tail = node->prev;
    IndexRemove(node);
    CountKey(&node->key, -1);
    --count_;
    // walkNode_ may only refer to a live entry, as FirstInOrder reads its key.
    if (walkNode_ == node) walkNode_ = nullptr;
}

// An existing key wins: the map stays as it was and the result is false.
bool DsMap::Add(const RValue* key, const RValue* value)
{
    const uint32_t hash = HashKey(key);
    if (FindWithHash(hash, key) != nullptr) return false;
    owner_.Need(key);
    owner_.Need(value);
    DsOwnerScope scope(owner_.proxy, DsIsCollectable(key) || DsIsCollectable(value));
    Append(hash, key, value);
    return true;
}

// Inserts or overwrites. When out is given it receives the previous value, or the new one if the
// key was absent. A refused key kind raises its error before anything in the map changes.
void DsMap::Set(const RValue* key, const RValue* value, RValue* out)
{
    const uint32_t k = key->kind & KIND_MASK;
    if (k == VALUE_VEC3 || k == VALUE_VEC4 || k == VALUE_VEC44 || k == VALUE_ACCESSOR || k == VALUE_NULL ||
        k == VALUE_ITERATOR || k > VALUE_REF)
        RaiseRuntimeError("Illegal key type for ds_map");
    owner_.Need(key);
    owner_.Need(value);
    const uint32_t hash = HashKey(key);
    DsMapNode* node = FindWithHash(hash, key);
    // Has to come before the assignment at the end, which replaces the old value.
    if (out != nullptr) AssignRValue(out, node != nullptr ? &node->value : value);
    DsOwnerScope scope(owner_.proxy, DsIsCollectable(key) || DsIsCollectable(value));
    if (node == nullptr) {
        Append(hash, key, value);
        return;
    }
    // The entry keeps its place; only a key that reads differently changes
    // what the key indexes hold.
    if (!SameKey(&node->key, key)) {
        // The old kind is counted out before the key is overwritten, and the new one counted in
        // after. For instance, a stored integer 5 may become the real 5.0. A match implies equal
        // hashes, so bucket and chain stay right.
        CountKey(&node->key, -1);
        AssignRValue(&node->key, key);
        CountKey(&node->key, 1);
        ++keyVersion_;
    }
    AssignRValue(&node->value, value);
}

// Unlike Set, this keeps the stored key as it is and changes only the value, so the key indexes
// stay current. The result is false when the key was absent and had to be added.
bool DsMap::Replace(const RValue* key, const RValue* value)
{
    DsMapNode* node = Find(key);
    if (node == nullptr) {
        Add(key, value);
        return false;
    }
    owner_.Need(value);
    DsOwnerScope scope(owner_.proxy, DsIsCollectable(value));
    AssignRValue(&node->value, value);
    return true;
}

void DsMap::Remove(const RValue* key)
{
    DsMapNode* node = Find(key);
    if (node == nullptr) return;
    Unlink(node);
    // With both indexes out of date, neither is read again before it is rebuilt, so the node can
    // be reused at once.
    if (numericVersion_ != keyVersion_ && stringVersion_ != keyVersion_) {
        DeleteEntry(node);
        return;
    }
    // A current key index may still point at the node: it stays, emptied and
    // marked dead, until the indexes are rebuilt, so that removing entries
    // while walking the map does not rebuild them each time.
    DsReleaseValue(&node->key);
    DsReleaseValue(&node->value);
    // Set only after Unlink, which needed the real chain link to close the gap in the chain.
    node->chainNext = DS_MAP_NODE_DEAD;
    // Kept off the free list, so its number cannot be given to a new entry while an index still
    // names it.
    removed_.push_back(node);
}

void DsMap::DropKeyIndexes()
{
    numeric_.clear();
    stringReal_.clear();
    stringInt64_.clear();
    stringLow32_.clear();
    stringBool_[0].clear();
    stringBool_[1].clear();
    // keyVersion_ starts at 1 and only rises, so 0 never counts as current.
    numericVersion_ = 0;
    stringVersion_ = 0;
    // The nodes are forgotten rather than freed, because their blocks are no longer the map's and
    // numbering starts again at 1.
    removed_.clear();
}

// Before a key index is rebuilt: when no index is current any more, the
// removed nodes they pointed at can go.
void DsMap::PrepareKeyIndex()
{
    // Both must be out of date: while one index is rebuilt, the other may be current and still
    // point at removed nodes.
    if (numericVersion_ != keyVersion_ && stringVersion_ != keyVersion_) FreeRemoved();
}

void DsMap::ResetBookkeeping()
{
    // Needs blocks_ to be empty already: number 1 opens block 0 again, and At would find the wrong
    // block if old ones remained.
    fresh_ = 1;
    freeHead_ = 0;
    chains_.assign(kFirstChains, 0);
    count_ = 0;
    stringKeys_ = numericKeys_ = oddNumericKeys_ = 0;
    ++keyVersion_;
    walkNode_ = nullptr;
    DropKeyIndexes();
}

// Releases the entries without destroying the structures that marked values name, which is where
// it differs from Clear.
void DsMap::DeleteAll()
{
    for (Bucket& bucket : buckets_) {
        for (uint32_t n = bucket.head; n != 0; n = At(n)->next) ReleaseValues(At(n));
        bucket = Bucket{0, 0};
    }
    FreeBlocks(blocks_);
    ResetBookkeeping();
}

void DsMap::Clear()
{
    DsLockGuard lock;
    DsBusyScope scope(busy);
    // Detach every entry first so the map is consistently empty even when a
    // nested destruction raises a script error: the entries go with their
    // blocks, threaded in iteration order through their next links.
    uint32_t first = 0;
    // Each bucket's last entry is linked to the first entry of the next filled bucket, and the
    // last of all keeps its 0, so one list covers the whole map.
    uint32_t* link = &first;
    for (Bucket& bucket : buckets_) {
        if (bucket.head != 0) {
            *link = bucket.head;
            link = &At(bucket.tail)->next;
        }
        bucket = Bucket{0, 0};
    }
    std::vector<DsMapNode*> blocks;
    // From here the old entries are reached through the local blocks, while anything that touches
    // the map meanwhile sees it empty and gets new blocks.
    blocks.swap(blocks_);
    ResetBookkeeping();
    owner_.Release();

    struct Disposer {
        std::vector<DsMapNode*>& blocks;
        uint32_t next;
        // Runs on normal exit and when an error cuts the loop short. In the second case it
        // releases the values of the entries not yet reached, then frees the blocks; normally only
        // the blocks are left.
        ~Disposer()
        {
            while (next != 0) {
                DsMapNode* node = EntryAt(blocks, next);
                next = node->next;
                ReleaseValues(node);
            }
            FreeBlocks(blocks);
        }
    } disposer{blocks, first};
    while (disposer.next != 0) {
        DsMapNode* node = EntryAt(blocks, disposer.next);
        // Advanced before the node is handled: if the destruction below raises an error, NodeGuard
        // releases this node and Disposer starts at the next, so nothing is released twice.
        disposer.next = node->next;
        struct NodeGuard {
            DsMapNode* node;
            ~NodeGuard() { ReleaseValues(node); }
        } guard{node};
        if (node->value.kind & DS_MARKS) DsDestroyMarked(&node->value);
    }
}

void DsMap::CopyFrom(const DsMap& source)
{
    // Without this, DeleteAll would empty the source before it was read.
    if (&source == this) return;
    DeleteAll();
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    DsOwnerScope scope(owner_.proxy);
    // The source is read in iteration order, so entries that share a bucket here keep their
    // relative order.
    for (const DsMapNode* node = source.First(); node != nullptr; node = source.Next(node))
        Append(HashKey(&node->key), &node->key, &node->value);
}

DsMapNode* DsMap::First() const
{
    for (const Bucket& bucket : buckets_)
        if (bucket.head != 0) return Walked(At(bucket.head));
    return nullptr;
}

DsMapNode* DsMap::Last() const
{
    for (auto it = buckets_.rbegin(); it != buckets_.rend(); ++it)
        if (it->tail != 0) return Walked(At(it->tail));
    return nullptr;
}

// The bucket is recovered from the node's hash, so no position is stored. Unlike First and Last,
// this leaves walkNode_ unchanged.
DsMapNode* DsMap::Next(const DsMapNode* node) const
{
    if (node->next != 0) return At(node->next);
    for (size_t b = (node->hash & static_cast<uint32_t>(mask_)) + 1; b < buckets_.size(); ++b)
        if (buckets_[b].head != 0) return At(buckets_[b].head);
    return nullptr;
}

DsMapNode* DsMap::Previous(const DsMapNode* node) const
{
    if (node->prev != 0) return At(node->prev);
    // b stays one above the bucket being looked at, so the unsigned counter can stop at 0 without
    // wrapping.
    for (size_t b = node->hash & static_cast<uint32_t>(mask_); b > 0; --b)
        if (buckets_[b - 1].tail != 0) return At(buckets_[b - 1].tail);
    return nullptr;
}

// Whether a comes before b in iteration order.
bool DsMap::OrderBefore(const DsMapNode* a, const DsMapNode* b) const
{
    const uint32_t ba = a->hash & static_cast<uint32_t>(mask_);
    const uint32_t bb = b->hash & static_cast<uint32_t>(mask_);
    if (ba != bb) return ba < bb;
    // Within one bucket b comes later only if it can be reached from a. The same node, or one
    // further forward, ends the list and gives false.
    for (uint32_t n = a->next; n != 0; n = At(n)->next)
        if (At(n) == b) return true;
    return false;
}

void DsMap::BuildNumericIndex()
{
    if (numericVersion_ == keyVersion_) return;
    PrepareKeyIndex();
    numeric_.clear();
    for (const Bucket& bucket : buckets_)
        for (uint32_t n = bucket.head; n != 0; n = At(n)->next)
            if (IsNumericKind(At(n)->key.kind & KIND_MASK)) numeric_.emplace_back(NumericValue(&At(n)->key), n);
    // A NaN would break the ordering that sort relies on, so callers build this index only while
    // oddNumericKeys_ is 0. Equal values may land in either order, since the earliest match is
    // decided later by OrderBefore.
    std::sort(numeric_.begin(), numeric_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Handed-out numbers are all below fresh_, so each one has a slot; slots of entries without a
    // numeric key carry no meaning.
    numericPos_.resize(fresh_);
    for (size_t i = 0; i < numeric_.size(); ++i) numericPos_[numeric_[i].second] = static_cast<uint32_t>(i);
    numericVersion_ = keyVersion_;
}

void DsMap::BuildStringIndex()
{
    if (stringVersion_ == keyVersion_) return;
    PrepareKeyIndex();
    stringReal_.clear();
    stringInt64_.clear();
    stringLow32_.clear();
    stringBool_[0].clear();
    stringBool_[1].clear();
    for (const Bucket& bucket : buckets_)
        for (uint32_t n = bucket.head; n != 0; n = At(n)->next) {
            DsMapNode* node = At(n);
            if ((node->key.kind & KIND_MASK) != VALUE_STRING) continue;
            const char* text = TextOfKey(&node->key);
            bool failed = false;
            const double real = StringToReal(text, false, &failed);
            // NaN is left out because it cannot be ordered and equals nothing.
            if (!failed && !std::isnan(real)) stringReal_.emplace_back(real, node);
            failed = false;
            const int64_t integer = StringToInt64(text, false, &failed);
            if (!failed) {
                stringInt64_.emplace_back(integer, node);
                // Keeps the low 32 bits: a text that parses to 4294967301, which is 2^32 + 5, is
                // filed under 5. The same text can appear in several of these lists.
                stringLow32_.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(integer)), node);
            }
            bool truth;
            if (StringToBool(text, &truth)) stringBool_[truth ? 1 : 0].push_back(node);
        }
    auto byValue = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(stringReal_.begin(), stringReal_.end(), byValue);
    std::sort(stringInt64_.begin(), stringInt64_.end(), byValue);
    std::sort(stringLow32_.begin(), stringLow32_.end(), byValue);
    stringVersion_ = keyVersion_;
}

namespace {

// Calls f for every entry of a sorted (value, entry) index whose value equals v.
template <typename T, typename E, typename F>
void ForEqual(const std::vector<std::pair<T, E>>& index, T v, F f)
{
    // Needs an index sorted by value; it visits the whole run of exact duplicates, with no
    // epsilon.
    auto it = std::lower_bound(index.begin(), index.end(), v, [](const auto& e, T x) { return e.first < x; });
    for (; it != index.end() && it->first == v; ++it) f(it->second);
}

}  // namespace

// The first entry in iteration order whose key equals key (CompareRValues of
// the given key and the entry's key). Candidates come from indexes that hold
// every key able to compare equal to the given one; the walk of the whole
// order is left for the kinds and values the indexes cannot place.
DsMapNode* DsMap::FirstInOrder(const RValue* key)
{
    const uint32_t k = key->kind & KIND_MASK;
    const double epsilon = DsEpsilon;
    DsMapNode* best = nullptr;
    auto consider = [&](DsMapNode* node) {
        // The dead test must come first, since a removed node has no key left and its bucket links
        // are stale. OrderBefore then skips candidates that could not improve on best, before the
        // comparison is made.
        if (node->chainNext == DS_MAP_NODE_DEAD || (best != nullptr && !OrderBefore(node, best))) return;
        RValue entryKey = node->key;
        entryKey.kind &= KIND_MASK;
        // The indexes only propose candidates; this comparison decides, so an index may offer too
        // many entries but must not miss one.
        if (CompareRValues(key, &entryKey, epsilon) == 0) best = node;
    };
    auto considerNumber = [&](uint32_t number) { consider(At(number)); };
    auto hashChain = [&] {
        const uint32_t hash = HashKey(key);
        for (uint32_t n = chains_[ChainOf(hash)]; n != 0; n = At(n)->chainNext)
            if (At(n)->hash == hash) consider(At(n));
    };

    // Pointers, structs and arrays only equal keys with the same payload,
    // which hash alike.
    if (k == VALUE_PTR || k == VALUE_OBJECT || (k == VALUE_ARRAY && key->ptr != nullptr)) {
        hashChain();
        return best;
    }

    // A text equals the same text, and numeric keys its parsed forms match
    // exactly.
    if (k == VALUE_STRING && oddNumericKeys_ == 0) {
        hashChain();
        if (numericKeys_ > 0) {
            BuildNumericIndex();
            const char* text = TextOfKey(key);
            bool failed = false;
            const double real = StringToReal(text, false, &failed);
            if (!failed && !std::isnan(real)) ForEqual(numeric_, real, considerNumber);
            failed = false;
            const int64_t integer = StringToInt64(text, false, &failed);
            if (!failed) {
                // Both the low 32 bits and the full integer are tried, as 32-bit and 64-bit keys
                // compare by different widths. For 4294967301 that means looking up 5 and
                // 4294967301.
                ForEqual(numeric_, static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(integer))), considerNumber);
                ForEqual(numeric_, static_cast<double>(integer), considerNumber);
            }
            bool truth;
            if (StringToBool(text, &truth)) ForEqual(numeric_, truth ? 1.0 : 0.0, considerNumber);
        }
        return best;
    }

    // Numbers: numeric keys within a window around the value (within the
    // epsilon, allowing for single-precision comparisons), and texts whose
    // parsed forms match exactly.
    if (IsNumericKind(k) && oddNumericKeys_ == 0 && !IsOddNumeric(key) && std::isfinite(epsilon)) {
        const double x = NumericValue(key);
        // An infinite key would make the window's edges infinite or NaN, so it is left to the full
        // walk.
        if (std::isfinite(x)) {
            BuildNumericIndex();
            const double window = ComparisonWindow(x, epsilon);
            // The entry the walk returned last, else the one the hash finds
            // (the common case: the key came from the map). When its key is
            // alone in the window and no text can equal the number, it is
            // the only candidate.
            DsMapNode* hashed = walkNode_ != nullptr && SameKey(&walkNode_->key, key)
                                    ? walkNode_
                                    : FindWithHash(HashKey(key), key);
            // IsAlone measures around the stored key's own value, so its answer applies only if
            // that value is exactly x.
            if (hashed != nullptr && stringKeys_ == 0 && IsNumericKind(hashed->key.kind & KIND_MASK) &&
                NumericValue(&hashed->key) == x && IsAlone(hashed, epsilon)) {
                consider(hashed);
                return best;
            }
            // Otherwise start the window from that entry, else from a binary search.
            size_t first;
            if (hashed != nullptr && IsNumericKind(hashed->key.kind & KIND_MASK)) {
                // The entry found may lie inside the window with smaller neighbours before it, so
                // the start moves back to the lower edge.
                first = NumericPosition(hashed);
                while (first > 0 && numeric_[first - 1].first >= x - window) --first;
            } else {
                first = static_cast<size_t>(std::lower_bound(numeric_.begin(), numeric_.end(), x - window,
                                                             [](const auto& e, double v) { return e.first < v; }) -
                                            numeric_.begin());
            }
            for (size_t i = first; i < numeric_.size() && numeric_[i].first <= x + window; ++i) considerNumber(numeric_[i].second);
            if (stringKeys_ > 0) {
                BuildStringIndex();
                // Each kind is compared with a text through a different parsed form, so the key's
                // kind selects the index. Integer keys are looked up by their own bits rather than
                // x, which may have been rounded.
                switch (k) {
                case VALUE_REAL:
                    ForEqual(stringReal_, x, consider);
                    break;
                case VALUE_INT32:
                case VALUE_REF:
                    ForEqual(stringLow32_, key->v32, consider);
                    break;
                case VALUE_INT64:
                    ForEqual(stringInt64_, key->v64, consider);
                    break;
                default: {
                    // Odd bools were turned away above, so this is 0 or 1; the test keeps the
                    // array index in range.
                    const int64_t truncated = DsTruncToInt64(key->val);
                    if (truncated == 0 || truncated == 1)
                        for (DsMapNode* node : stringBool_[truncated]) consider(node);
                    break;
                }
                }
            }
            return best;
        }
    }

    // Reached for kinds such as undefined, for infinities, and whenever NaN or odd bools are
    // involved. Walking in order makes the first match the answer.
    for (DsMapNode* node = First(); node != nullptr; node = Next(node)) {
        RValue entryKey = node->key;
        entryKey.kind &= KIND_MASK;
        if (CompareRValues(key, &entryKey, epsilon) == 0) return node;
    }
    return nullptr;
}

// Fills one bit per index position for the whole map, then reuses them until the numeric index or
// epsilon changes, so each step of a walk costs a single lookup. The numeric index must be
// current.
bool DsMap::IsAlone(const DsMapNode* node, double epsilon)
{
    if (aloneVersion_ != numericVersion_ || aloneEpsilon_ != epsilon) {
        const size_t n = numeric_.size();
        alone_.assign((n + 63) / 64, 0);
        for (size_t i = 0; i < n; ++i) {
            const double x = numeric_[i].first;
            const double window = ComparisonWindow(x, epsilon);
            // The values are sorted, so checking the two neighbours is enough. A removed neighbour
            // still counts until the index is rebuilt, which only leads to the wider scan.
            if ((i == 0 || numeric_[i - 1].first < x - window) && (i + 1 == n || numeric_[i + 1].first > x + window))
                alone_[i / 64] |= uint64_t{1} << (i % 64);
        }
        aloneVersion_ = numericVersion_;
        aloneEpsilon_ = epsilon;
    }
    const size_t pos = NumericPosition(node);
    return (alone_[pos / 64] >> (pos % 64)) & 1;
}

// Null when the key is absent or last. Either way the result becomes walkNode_, so passing the
// returned key back in finds its entry without a search.
DsMapNode* DsMap::FindNextKey(const RValue* key)
{
    DsMapNode* node = FirstInOrder(key);
    return Walked(node == nullptr ? nullptr : Next(node));
}

DsMapNode* DsMap::FindPreviousKey(const RValue* key)
{
    DsMapNode* node = FirstInOrder(key);
    return Walked(node == nullptr ? nullptr : Previous(node));
}

std::string DsMap::Write() const
{
    DsWriter writer(DS_BASE_MAP);
    // The count goes first, then key and value alternate in iteration order, which is the layout
    // Read expects.
    writer.WriteI32(count_);
    for (const DsMapNode* node = First(); node != nullptr; node = Next(node)) {
        writer.WriteValue(&node->key);
        writer.WriteValue(&node->value);
    }
    return writer.ToHex();
}

bool DsMap::Read(const char* text, const char* builtin)
{
    // Both known forms need at least two characters.
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') {
        Clear();
        return false;
    }
    // The colon form starts with a single type digit, so a colon in second place identifies it.
    if (text[1] == ':') {
        Clear();
        ReadColonForm(text);
        return true;
    }
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_MAP, false, &version)) {
        Clear();
        return false;
    }
    int32_t n;
    DsValueBatch read;
    // All pairs are decoded into the batch before the map is cleared, so a failure here leaves the
    // old entries in place.
    if (!DsReadCountedValues(reader, version, 2, builtin, &n, &read)) return false;
    Clear();
    // Pair i sits at positions 2i and 2i + 1. Add ignores a key it already has, so the first of
    // several equal keys is kept.
    for (int32_t i = 0; i < n; ++i) Add(read.At(2 * static_cast<size_t>(i)), read.At(2 * static_cast<size_t>(i) + 1));
    return true;
}

void DsMap::ReadColonForm(const char* text)
{
    DsOwnerScope scope(owner_.proxy);
    size_t pos = 0;
    while (text[pos] != '\0') {
        // Bit 0 marks a text key and bit 1 a text value, so '1' is a text key with a number and
        // '3' is text for both. The record 1:61:3FF0 stores 1.0 under the key "a".
        const int type = text[pos] - '0';
        ++pos;
        if (text[pos] == ':') ++pos;
        const std::string keyField = ColonField(text, &pos);
        if (text[pos] == ':') ++pos;
        const std::string valueField = ColonField(text, &pos);
        while (text[pos] != '\0' && text[pos] != ',') ++pos;
        if (text[pos] == ',') ++pos;
        RValue key, value;
        ColonValue(&key, keyField, (type & 1) != 0);
        ColonValue(&value, valueField, (type & 2) != 0);
        // A repeated key is stored again, and Find returns the earlier entry because chains keep
        // insertion order.
        Append(HashKey(&key), &key, &value);
        FreeRValue(&key);
        FreeRValue(&value);
    }
}

bool DsMap::AddByName(const char* key, double number, const char* text)
{
    // A non-null text takes precedence over number. Both values are temporaries and are freed
    // whether or not Add accepted them.
    RValue k, v;
    CreateStringRValue(&k, key);
    if (text != nullptr) CreateStringRValue(&v, text);
    else InitReal(v, number);
    const bool added = Add(&k, &v);
    FreeRValue(&k);
    FreeRValue(&v);
    return added;
}

void DsMap::MarkValues() const
{
    // Goes through the bucket lists directly, so removed nodes awaiting reuse are not visited and
    // walkNode_ is left alone.
    for (const Bucket& bucket : buckets_)
        for (uint32_t n = bucket.head; n != 0; n = At(n)->next) {
            const DsMapNode* node = At(n);
            DsMarkValue(&node->key);
            DsMarkValue(&node->value);
        }
}
