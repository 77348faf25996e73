#pragma once
// Text helpers for the object-scan engine: searches over views of the loaded
// data, never copies of it.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kavero {

// Bytes up to, not including, the first zero byte.
inline std::string_view UpToZero(std::string_view bytes)
{
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<const char*>(zero) - bytes.data()) : bytes;
}

// First occurrence of needle in hay at or after from; npos when none.
std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from = 0);

// A pattern is "found" when its first occurrence is at an index above 0 and
// "present" when it occurs anywhere.
inline bool Found(std::string_view text, std::string_view pattern)
{
    const std::size_t at = FindBytes(text, pattern);
    return at != std::string_view::npos && at > 0;
}
inline bool Present(std::string_view text, std::string_view pattern)
{
    return FindBytes(text, pattern) != std::string_view::npos;
}

// Walks the occurrences of one keyword through the data in increasing order,
// so that a line-by-line scan searches every byte once per keyword instead of
// once per line.
class KeywordCursor {
public:
    static constexpr std::size_t npos = std::string_view::npos;
    KeywordCursor(std::string_view data, std::string_view keyword) : m_data(data), m_keyword(keyword) {}

    // Absolute position of the first occurrence that starts in [start, end),
    // or npos. Calls must come with non-decreasing start.
    std::size_t FirstIn(std::size_t start, std::size_t end)
    {
        if (m_next < start || !m_valid) {
            m_next = FindBytes(m_data, m_keyword, start);
            if (m_next == npos) m_next = m_data.size();
            m_valid = true;
        }
        return m_next < end ? m_next : npos;
    }

private:
    std::string_view m_data;
    std::string_view m_keyword;
    std::size_t m_next = 0;
    bool m_valid = false;
};

// Finds line ends (CR or LF) in increasing order, one pass per byte value.
class LineEndCursor {
public:
    explicit LineEndCursor(std::string_view data) : m_data(data), m_cr(Next('\r', 0)), m_lf(Next('\n', 0)) {}

    // Position of the first CR or LF at or after pos; the data size if none.
    std::size_t NextAtOrAfter(std::size_t pos)
    {
        if (m_cr < pos) m_cr = Next('\r', pos);
        if (m_lf < pos) m_lf = Next('\n', pos);
        return m_cr < m_lf ? m_cr : m_lf;
    }

private:
    std::size_t Next(char c, std::size_t pos) const
    {
        if (pos >= m_data.size()) return m_data.size();
        const void* hit = std::memchr(m_data.data() + pos, c, m_data.size() - pos);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_data.data()) : m_data.size();
    }

    std::string_view m_data;
    std::size_t m_cr;
    std::size_t m_lf;
};

}  // namespace kavero
