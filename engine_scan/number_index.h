// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Object numbers to small values, for the engine's look-ups by number: a
// plain array for the numbers real files use (dense, from 1), a hash map for
// the rest (a damaged header can read as any 32-bit number).

#include "platform/large_buffer.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavero {

class NumberIndex {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    // Numbers below this live in the array: 16 MiB at most, whatever the
    // file claims.
    static constexpr std::uint32_t kDenseLimit = 1u << 22;

    // Grows an array indexed by number (below kDenseLimit) to hold `index`:
    // doubling, but within the room reserved when `index` fits in it.
    template <class T>
    static void GrowToHold(LargeVector<T>& dense, std::size_t index, T fill)
    {
        if (index < dense.size()) return;
        std::size_t size = std::min<std::size_t>(kDenseLimit, std::max<std::size_t>(index + 1, dense.size() * 2));
        if (index < dense.capacity()) size = std::min(size, dense.capacity());
        dense.resize(size, fill);
    }

    // Room for the numbers up to `highest` without growing (a hint).
    void Reserve(std::uint32_t highest)
    {
        m_dense.reserve(std::min<std::size_t>(std::size_t{highest} + 1, kDenseLimit));
    }

    // Stores the value when the number has none yet; true when stored.
    bool Insert(std::uint32_t number, std::uint32_t value)
    {
        if (number < kDenseLimit) {
            GrowToHold(m_dense, number, kAbsent);
            if (m_dense[number] != kAbsent) return false;
            m_dense[number] = value;
            ++m_count;
            return true;
        }
        const bool added = m_sparse.emplace(number, value).second;
        if (added) ++m_count;
        return added;
    }

    std::uint32_t Find(std::uint32_t number) const
    {
        if (number < kDenseLimit) return number < m_dense.size() ? m_dense[number] : kAbsent;
        const auto it = m_sparse.find(number);
        return it == m_sparse.end() ? kAbsent : it->second;
    }

    bool Empty() const { return m_count == 0; }

private:
    LargeVector<std::uint32_t> m_dense;
    std::unordered_map<std::uint32_t, std::uint32_t> m_sparse;
    std::size_t m_count = 0;
};

// A set of object numbers: a bit per number for the numbers real files
// use, a hash set for the rest.
class NumberSet {
public:
    // True when the number was not in the set yet.
    bool Insert(std::uint32_t number)
    {
        if (number < NumberIndex::kDenseLimit) {
            const std::size_t word = number / 64;
            if (word >= m_bits.size()) m_bits.resize(std::max(word + 1, m_bits.size() * 2), 0);
            const std::uint64_t bit = std::uint64_t{1} << (number % 64);
            if (m_bits[word] & bit) return false;
            m_bits[word] |= bit;
            return true;
        }
        return m_sparse.insert(number).second;
    }

private:
    std::vector<std::uint64_t> m_bits;
    std::unordered_set<std::uint32_t> m_sparse;
};

}  // namespace kavero
