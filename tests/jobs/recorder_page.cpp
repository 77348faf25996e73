// SPDX-License-Identifier: AGPL-3.0-or-later
#include "recorder_page.h"

#include <algorithm>

namespace kavero::testpage {

// Walks both lists up to the longer length, so a list that ends early meets the placeholder
// "<end>" and fails. For example, three events against two expected lines fail at event 2,
// expected "<end>". It stops at the first mismatch, and why may be null.
bool Matches(const std::vector<std::string>& events, const std::vector<std::string>& expected, std::string* why)
{
    const std::size_t n = std::max(events.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string got = i < events.size() ? events[i] : "<end>";
        const std::string want = i < expected.size() ? expected[i] : "<end>";
        bool same = got == want;
        // The trailing '*' acts as a prefix test only while both lists still have an entry here.
        // So "*" alone matches any present event but never a missing one.
        if (!same && !want.empty() && want.back() == '*' && i < events.size() && i < expected.size())
            same = got.rfind(want.substr(0, want.size() - 1), 0) == 0;
        if (!same) {
            if (why) {
                *why = "event " + std::to_string(i) + ": got \"" + got + "\", expected \"" + want + "\"\nall events:\n";
                // The full event list is appended so the failure output shows the whole order, not
                // just the first differing line.
                for (const std::string& e : events) *why += "  " + e + "\n";
            }
            return false;
        }
    }
    return true;
}

}  // namespace kavero::testpage
