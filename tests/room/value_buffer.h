// A typed buffer for save tests: items kept as values in order, four bytes
// each for BytesLeft; a read past the end gives 0.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/typed_buffer.h"
#include "value/value_conversions.h"

class ValueBuffer : public ITypedBuffer {
public:
    void WriteItem(int32_t type, const RValue* value) override
    {
        Item item{type, 0.0, {}};
        if (KindOf(*value) == VALUE_STRING) item.text = value->pRefString ? value->pRefString->text : "";
        else item.number = RValueToReal(value);
        items.push_back(item);
    }
    void ReadItem(int32_t type, RValue* out) override
    {
        if (at >= items.size()) {
            InitReal(*out, 0);
            return;
        }
        const Item& item = items[at++];
        // Signed and unsigned words are the same four bytes.
        const auto width = [](int32_t t) { return t == BUFFER_U32 ? BUFFER_S32 : t; };
        EXPECT_EQ(width(item.type), width(type)) << "item " << at - 1;
        if (type == BUFFER_STRING) CreateStringRValue(out, item.text.c_str());
        else InitReal(*out, item.number);
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(items.size() - at) * 4; }

    struct Item {
        int32_t type;
        double number;
        std::string text;
    };
    std::vector<Item> items;
    size_t at = 0;
};

