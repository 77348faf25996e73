#pragma once
// Object numbers to small values, for the engine's look-ups by number: a
// plain array for the numbers real files use (dense, from 1), a hash map for
// the rest (a damaged header can read as any 32-bit number).

#include "platform/large_buffer.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kavero {

class NumberIndex {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    // Numbers below this live in the array: 16 MiB at most, whatever the
    // file claims.
    static constexpr std::uint32_t kDenseLimit = 1u << 22;

    // Stores the value when the number has none yet; true when stored.
    bool Insert(std::uint32_t number, std::uint32_t value)
    {
        if (number < kDenseLimit) {
            if (number >= m_dense.size())
                m_dense.resize(std::min<std::size_t>(kDenseLimit, std::max<std::size_t>(number + 1, m_dense.size() * 2)),
                               kAbsent);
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

}  // namespace kavero
