// DsStack (last in, first out) and DsQueue (first in, first out): arrays of
// script values behind integer handles, used on the script thread only. A
// queue keeps its slots outside the entries (they are part of its text form)
// and compacts once more than 16 entries were dequeued and they outnumber
// the live ones.
#pragma once

#include <string>
#include <vector>

#include "data/ds_common.h"

class DsStack {
public:
    DsStack();
    ~DsStack();
    DsStack(const DsStack&) = delete;
    DsStack& operator=(const DsStack&) = delete;

    void Push(const RValue* value);
    // Moves the top value into out (which is released first); false when empty.
    bool Pop(RValue* out);
    const RValue* Top() const;
    // Replaces the value `fromTop` places below the top (0: the top); false
    // when there is none.
    bool ReplaceAt(int32_t fromTop, const RValue* value);
    void Clear();
    void CopyFrom(const DsStack& source);
    std::string Write() const;
    bool Read(const char* text, bool legacy, const char* builtin);

    int32_t Count() const { return count_; }
    const RValue* Items() const { return items_.data(); }

private:
    std::vector<RValue> items_;  // size is the capacity
    int32_t count_ = 0;
    DsProxyRef owner_;
};

class DsQueue {
public:
    DsQueue();
    ~DsQueue();
    DsQueue(const DsQueue&) = delete;
    DsQueue& operator=(const DsQueue&) = delete;

    void Enqueue(const RValue* value);
    // Moves the head value into out (released first); false when empty.
    bool Dequeue(RValue* out);
    const RValue* Head() const;
    const RValue* Tail() const;
    // Replaces the value `fromHead` places behind the head (0: the head);
    // false when there is none.
    bool ReplaceAt(int32_t fromHead, const RValue* value);
    void Clear();
    void CopyFrom(const DsQueue& source);
    std::string Write() const;
    bool Read(const char* text, bool legacy, const char* builtin);

    int32_t Size() const { return tail_ - head_; }
    int32_t HeadIndex() const { return head_; }
    int32_t TailIndex() const { return tail_; }
    const RValue* Slots() const { return slots_.data(); }

private:
    std::vector<RValue> slots_;  // at least capacity_ slots; the storage outlives a clear
    int32_t head_ = 0;
    int32_t tail_ = 0;
    int32_t capacity_ = 0;
    DsProxyRef owner_;
};
