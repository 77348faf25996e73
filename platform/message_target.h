// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Stand-in for a window that receives messages: engines report progress to
// the page that started them through this interface.

#include <cstdint>

namespace kavero {

// Progress of an engine run: wParam is the position in thousandths, lParam 0.
constexpr unsigned WM_JOB_PROGRESS = 1185;  // first user message + 0xA1

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    // Delivered synchronously on the sender's thread; the receiver decides how
    // (and whether) to hand it to its own thread.
    virtual std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace kavero
