#include <cstring>
#include <vector>

#include "value/ref_array.h"
#include "value/room_instance_list.h"
#include "value/typed_buffer.h"
#include "value/value_serialise.h"
#include "value_test_support.h"

namespace {

// A little-endian byte buffer with the typed items serialisation uses.
class ByteBuffer : public ITypedBuffer {
public:
    std::vector<uint8_t> bytes;
    size_t pos = 0;

    template <typename T>
    void Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    template <typename T>
    T Get()
    {
        T v{};
        // A read that would run past the end yields zero but still advances the cursor. With 4
        // bytes left, reading a double returns 0 and leaves BytesLeft at -4.
        if (pos + sizeof(T) <= bytes.size()) std::memcpy(&v, &bytes[pos], sizeof(T));
        pos += sizeof(T);
        return v;
    }

    void WriteItem(int32_t type, const RValue* v) override
    {
        // The numeric cases up to F64 convert from val, while U64 takes v64, so the value passed
        // in must have the matching member set.
        switch (type) {
        case BUFFER_U32: Put<uint32_t>(static_cast<uint32_t>(v->val)); break;
        case BUFFER_S32: Put<int32_t>(static_cast<int32_t>(v->val)); break;
        case BUFFER_F64: Put<double>(v->val); break;
        case BUFFER_U64: Put<uint64_t>(static_cast<uint64_t>(v->v64)); break;
        case BUFFER_STRING: {
            // A missing string is written as the single character 0x04 plus its terminator, which
            // keeps it distinct from an empty string.
            const char* t = (v->pRefString != nullptr && v->pRefString->text != nullptr) ? v->pRefString->text : "\x04";
            bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
            break;
        }
        default: break;
        }
    }
    void ReadItem(int32_t type, RValue* out) override
    {
        switch (type) {
        case BUFFER_S32: InitReal(*out, Get<int32_t>()); break;
        case BUFFER_F64: InitReal(*out, Get<double>()); break;
        case BUFFER_U64: InitInt64(*out, static_cast<int64_t>(Get<uint64_t>())); break;
        case BUFFER_STRING: {
            std::string s;
            while (pos < bytes.size() && bytes[pos] != 0) s += static_cast<char>(bytes[pos++]);
            // Steps over the terminator, so the next item starts on its own first byte.
            ++pos;
            CreateStringRValue(out, s.c_str());
            out->flags = 0;
            break;
        }
        default: break;
        }
    }
    // Both operands are made signed before subtracting, because pos can exceed the size and an
    // unsigned difference would wrap to a huge count.
    int64_t BytesLeft() const override { return static_cast<int64_t>(bytes.size()) - static_cast<int64_t>(pos); }
};

} // namespace

TEST_F(ValueTest, SerialisedRecordsHaveTheSaveLayout)
{
    ByteBuffer b;
    RValue n = Num(1.5);
    SerialiseRValue(&n, &b);
    ByteBuffer expected;
    // A number is its kind, 0, in 4 bytes followed by an 8-byte double, 12 bytes in all.
    expected.Put<uint32_t>(0);
    expected.Put<double>(1.5);
    EXPECT_EQ(b.bytes, expected.bytes);

    ByteBuffer arr;
    RValue a;
    CreateArrayRValue(&a, CreateRefArray());
    RValue one = Num(1);
    RValue s = Str("a");
    a.pRefArray->Push(&one);
    a.pRefArray->Push(&s);
    SerialiseRValue(&a, &arr);
    ByteBuffer want;
    // An array is kind 2, a signed element count, then each element as a full record: 4 + 4 + 12
    // for the number + 6 for the string gives 26 bytes.
    want.Put<uint32_t>(2);
    want.Put<int32_t>(2);
    want.Put<uint32_t>(0);
    want.Put<double>(1.0);
    want.Put<uint32_t>(1);
    want.bytes.push_back('a');
    want.bytes.push_back(0);
    EXPECT_EQ(arr.bytes, want.bytes);
    FreeRValue(&s);
}

TEST_F(ValueTest, SerialisationRoundTrips)
{
    RValue t;
    InitBool(t, true);
    RValue i32;
    InitInt32(i32, -5);
    RValue i64;
    InitInt64(i64, -1234567890123LL);
    RValue undef;
    InitUndefined(undef);
    RValue obj;
    // The address refers to no real object, so serialising must not follow it.
    obj.pObj = reinterpret_cast<ScriptObject*>(0x10);
    obj.flags = 0;
    obj.kind = VALUE_OBJECT;
    RValue nested;
    CreateArrayRValue(&nested, CreateRefArray());
    RValue inner;
    CreateArrayRValue(&inner, CreateRefArray());
    RValue str = Str("deep");
    inner.pRefArray->Push(&str);
    nested.pRefArray->Push(&inner);
    nested.pRefArray->Push(&i32);

    ByteBuffer b;
    // The records lie back to back with no separators. One that consumed too few or too many bytes
    // would shift those after it, which the final BytesLeft check also helps to catch.
    for (const RValue* v : {&t, &i32, &i64, &undef, &obj, &nested}) SerialiseRValue(v, &b);
    RValue out[6];
    for (RValue& o : out) DeserialiseRValue(&o, &b);
    EXPECT_EQ(KindOf(out[0]), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(out[0].val, 1.0);
    EXPECT_EQ(out[1].v32, -5);
    EXPECT_EQ(out[2].v64, -1234567890123LL);
    EXPECT_EQ(KindOf(out[3]), static_cast<uint32_t>(VALUE_UNDEFINED));
    // An object is saved as its kind alone and must not come back as a null reference.
    EXPECT_EQ(KindOf(out[4]), static_cast<uint32_t>(VALUE_UNDEFINED));
    ASSERT_EQ(KindOf(out[5]), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(out[5].pRefArray->length, 2);
    // The rebuilt array must have out[5] as its single holder.
    EXPECT_EQ(out[5].pRefArray->refCount.load(), 1);
    EXPECT_EQ(out[5].pRefArray->owner, 0);
    EXPECT_STREQ(GetStringOrEmpty(&out[5].pRefArray->items[0].pRefArray->items[0]), "deep");
    EXPECT_EQ(out[5].pRefArray->items[1].v32, -5);
    EXPECT_EQ(b.BytesLeft(), 0);
    FreeRValue(&str);
}

TEST_F(ValueTest, HostileArrayCountsAndSelfReferenceAreBounded)
{
    ByteBuffer b;
    b.Put<uint32_t>(2);
    b.Put<int32_t>(0x7FFFFFFF);   // far more elements than bytes follow
    b.Put<uint32_t>(5);
    RValue out;
    DeserialiseRValue(&out, &b);
    ASSERT_EQ(KindOf(out), static_cast<uint32_t>(VALUE_ARRAY));
    // The impossible count gives an empty array, not one cut down to the bytes available.
    EXPECT_EQ(out.pRefArray->length, 0);

    RValue self;
    CreateArrayRValue(&self, CreateRefArray());
    // The array now contains itself, so a serialiser that simply recursed would never finish.
    self.pRefArray->Push(&self);
    ByteBuffer w;
    SerialiseRValue(&self, &w);
    RValue back;
    DeserialiseRValue(&back, &w);
    ASSERT_EQ(back.pRefArray->length, 1);
    EXPECT_EQ(KindOf(back.pRefArray->items[0]), static_cast<uint32_t>(VALUE_ARRAY));
    // The cycle is cut at the inner occurrence, which is saved as an array with no elements.
    EXPECT_EQ(back.pRefArray->items[0].pRefArray->length, 0);
}

namespace {

// Tests fill this by position, so member order matters: {nullptr, nullptr, 5, 0, 1} means depth 5
// and id 1.
struct FakeInstance {
    FakeInstance* depthNext = nullptr;
    FakeInstance* depthPrev = nullptr;
    float depth = 0;
    float sortedDepth = 0;
    int id = 0;
};

std::vector<int> Order(const RoomInstanceList<FakeInstance>& list)
{
    std::vector<int> ids;
    for (FakeInstance* i = list.first; i != nullptr; i = i->depthNext) ids.push_back(i->id);
    return ids;
}

} // namespace

TEST(RoomInstanceListTest, InsertionIsStableByDepth)
{
    FakeInstance a{nullptr, nullptr, 5, 0, 1};
    FakeInstance b{nullptr, nullptr, 1, 0, 2};
    FakeInstance c{nullptr, nullptr, 9, 0, 3};
    FakeInstance d{nullptr, nullptr, 5, 0, 4};
    RoomInstanceList<FakeInstance> list;
    for (FakeInstance* i : {&a, &b, &c, &d}) list.InsertByDepth(i);
    // Depths ascend as 1, 5, 5, 9. Ids 1 and 4 share depth 5 and keep their insertion order.
    EXPECT_EQ(Order(list), (std::vector<int>{2, 1, 4, 3}));
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.last, &c);

    FakeInstance smallest{nullptr, nullptr, -3, 0, 5};
    list.InsertByDepth(&smallest);
    EXPECT_EQ(list.first, &smallest);
    // Ties with c at depth 9, so it goes after c and becomes the last node.
    FakeInstance largest{nullptr, nullptr, 9, 0, 6};
    list.InsertByDepth(&largest);
    EXPECT_EQ(list.last, &largest);

    // A depth change is a removal and a new insertion.
    list.Remove(&b);
    // The depth changes only while b is unlinked, so the list stays sorted throughout.
    b.depth = 7;
    list.InsertByDepth(&b);
    // The depths behind these ids are -3, 5, 5, 7, 9, 9.
    EXPECT_EQ(Order(list), (std::vector<int>{5, 1, 4, 2, 3, 6}));
    EXPECT_EQ(b.sortedDepth, 7.0f);
}

TEST(RoomInstanceListTest, RemovingTheOnlyInstanceEmptiesTheList)
{
    FakeInstance a{nullptr, nullptr, 1, 0, 1};
    RoomInstanceList<FakeInstance> list;
    list.InsertByDepth(&a);
    // KEEP is needed because a lives on the stack and its links are read afterwards.
    EXPECT_TRUE(list.Remove(&a, RoomInstanceList<FakeInstance>::KEEP));
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(a.depthNext, nullptr);
    EXPECT_EQ(a.depthPrev, nullptr);

    // Allocated with new because removal with DELETE_INSTANCE leaves its disposal to the list; the
    // test does not touch it again.
    auto* owned = new FakeInstance{nullptr, nullptr, 2, 0, 2};
    list.InsertByDepth(owned);
    list.Remove(owned, RoomInstanceList<FakeInstance>::DELETE_INSTANCE);
    EXPECT_EQ(list.count, 0);
}
