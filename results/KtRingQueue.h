// A FIFO queue over a ring buffer whose storage is only grown on request, so that steady
// pushing and popping never allocates.
#ifndef KT_RING_QUEUE_H
#define KT_RING_QUEUE_H

#include <cstddef>
#include <vector>

template <typename T>
class CKtRingQueue
{
public:
    CKtRingQueue() : m_head(0), m_count(0) {}

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    const T& front() const { return m_slots[m_head]; }

    // Makes room for at least capacity entries; allocates only when it grows, and then at
    // least doubles, so that reserving one more slot at a time costs amortised O(1).
    void reserve(size_t capacity)
    {
        if (capacity <= m_slots.size())
            return;
        if (capacity < 2 * m_slots.size())
            capacity = 2 * m_slots.size();
        std::vector<T> grown;
        grown.reserve(capacity);
        for (size_t i = 0; i < m_count; ++i)
            grown.push_back(m_slots[(m_head + i) % m_slots.size()]);
        grown.resize(capacity);
        m_slots.swap(grown);
        m_head = 0;
    }

    // Appends value; grows (doubling) only when full.
    void push(const T& value)
    {
        if (m_count == m_slots.size())
            reserve(m_slots.empty() ? 8 : m_slots.size() * 2);
        m_slots[(m_head + m_count) % m_slots.size()] = value;
        ++m_count;
    }

    void pop()
    {
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }

private:
    std::vector<T> m_slots;
    size_t m_head;  // slot of the front entry
    size_t m_count; // entries held
};

#endif
