#pragma once

#include <QList>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

// Record array of the store: a sorted table addressed by index, kept in blocks of at most
// BlockSize records, so that inserting or removing in the middle moves the records of one
// block, not all the records behind it. Its capacity follows the table's growth rule: it grows
// by 8, then 16, then a quarter of the capacity, and shrinks by half its unused slots after
// removals; an empty array releases its storage.
template <typename T, int BlockSize = 128> class TqvRecordArray {
public:
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T &operator[](int i) {
        const int b = locate(i);
        return m_blocks[size_t(b)][size_t(i - m_starts[size_t(b)])];
    }
    const T &operator[](int i) const { return const_cast<TqvRecordArray &>(*this)[i]; }

    // The first index of [lo, hi) whose record is not below(record, index), for a range
    // sorted by `below`: a binary search over the blocks' last records, then inside one block.
    // Plain-data records keep copies of the blocks' last records side by side for it (so
    // `below` reads only what never changes in a record once inserted).
    template <typename Below> int LowerBound(int lo, int hi, Below below) const {
        if (lo >= hi)
            return lo;
        int first = locate(lo), last = locate(hi - 1);
        while (first < last) {
            const int mid = first + (last - first) / 2;
            if (below(lastOf(mid), m_starts[size_t(mid + 1)] - 1))
                first = mid + 1;
            else
                last = mid;
        }
        const QList<T> &block = m_blocks[size_t(first)];
        const int start = m_starts[size_t(first)];
        int a = std::max(lo, start) - start, z = std::min(hi, start + int(block.size())) - start;
        while (a < z) {
            const int mid = a + (z - a) / 2;
            if (below(block[size_t(mid)], start + mid))
                a = mid + 1;
            else
                z = mid;
        }
        return start + a;
    }

    void Insert(int index, T item) {
        if (m_count == m_capacity)
            m_capacity += m_capacity > 64 ? m_capacity / 4 : m_capacity > 16 ? 16 : 8;
        if (m_blocks.empty()) {
            m_blocks.emplace_back().reserve(BlockSize + 1);
            if constexpr (Fenced)
                m_lasts.emplace_back();
            m_starts = {0, 0};
        }
        const int b = index == m_count ? int(m_blocks.size()) - 1 : locate(index);
        QList<T> &block = m_blocks[size_t(b)];
        block.insert(block.begin() + (index - m_starts[size_t(b)]), std::move(item));
        ++m_count;
        shiftStarts(b + 1, 1);
        if constexpr (Fenced)
            m_lasts[size_t(b)] = block.back();
        if (int(block.size()) > BlockSize) { // split in halves
            QList<T> upper;
            upper.reserve(BlockSize + 1);
            const auto half = block.begin() + BlockSize / 2;
            std::move(half, block.end(), std::back_inserter(upper));
            block.erase(half, block.end());
            if constexpr (Fenced)
                m_lasts.insert(m_lasts.begin() + b, block.back());
            m_blocks.insert(m_blocks.begin() + b + 1, std::move(upper)); // `block` is gone now
            m_starts.insert(m_starts.begin() + b + 1, m_starts[size_t(b)] + BlockSize / 2);
        }
    }
    // Removes [first, end).
    void Remove(int first, int end) {
        if (first >= end)
            return;
        const int from = locate(first);
        int b = from, at = first - m_starts[size_t(from)], left = end - first;
        while (left > 0) {
            QList<T> &block = m_blocks[size_t(b)];
            const int n = std::min(left, int(block.size()) - at);
            block.erase(block.begin() + at, block.begin() + at + n);
            left -= n;
            at = 0;
            if (block.empty()) {
                m_blocks.erase(m_blocks.begin() + b);
                if constexpr (Fenced)
                    m_lasts.erase(m_lasts.begin() + b);
                m_starts.erase(m_starts.begin() + b);
            } else {
                if constexpr (Fenced)
                    m_lasts[size_t(b)] = block.back();
                ++b;
            }
        }
        renumber(from);
        if (m_count == 0)
            Release();
        else if (m_capacity > m_count)
            m_capacity -= (m_capacity - m_count) / 2;
    }
    void Release() {
        m_blocks = std::vector<QList<T>>();
        m_lasts = std::vector<T>();
        m_starts = std::vector<int>();
        m_count = 0;
        m_capacity = 0;
        m_hint = 0;
    }

private:
    static constexpr bool Fenced = std::is_trivially_copyable_v<T>;
    const T &lastOf(int b) const {
        if constexpr (Fenced)
            return m_lasts[size_t(b)];
        else
            return m_blocks[size_t(b)].back();
    }
    // The block that holds index i: the last one located or its successor, else the block
    // where i would lie if all blocks held the same count, or one near it, else a binary search.
    int locate(int i) const {
        const int n = int(m_blocks.size());
        auto holds = [&](int b) {
            return b >= 0 && b < n && i >= m_starts[size_t(b)] && i < m_starts[size_t(b + 1)];
        };
        if (holds(m_hint))
            return m_hint;
        if (holds(m_hint + 1))
            return ++m_hint;
        int b = int(int64_t(i) * n / std::max(m_count, 1));
        for (int step = 0; step < 4 && b >= 0 && b < n; ++step) {
            if (holds(b))
                return m_hint = b;
            b += i < m_starts[size_t(b)] ? -1 : 1;
        }
        return m_hint = int(std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin()) - 1;
    }
    // Adds `delta` to the starts of the blocks from `from` on, eight at a time.
    void shiftStarts(int from, int delta) {
        int *p = m_starts.data() + from, *const e = m_starts.data() + m_starts.size();
        for (; e - p >= 8; p += 8)
            for (int j = 0; j < 8; ++j)
                p[j] += delta;
        for (; p < e; ++p)
            *p += delta;
    }
    // Block starts from block `from` on, the end mark, and the count.
    void renumber(int from) {
        int start = from > 0 ? m_starts[size_t(from - 1)] + int(m_blocks[size_t(from - 1)].size()) : 0;
        for (size_t b = size_t(from); b < m_blocks.size(); ++b) {
            m_starts[b] = start;
            start += int(m_blocks[b].size());
        }
        m_starts[m_blocks.size()] = start;
        m_count = start;
        m_hint = 0;
    }

    std::vector<QList<T>> m_blocks;
    std::vector<T> m_lasts;    // plain data: a copy of each block's last record, for searching
    std::vector<int> m_starts; // index of each block's first record, then the count
    int m_count = 0;
    int m_capacity = 0;
    mutable int m_hint = 0; // the block last located
};
