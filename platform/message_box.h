// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Stand-in for the system's message box: pages and jobs ask through this
// interface, so the GUI shows a real box and tests answer it.

#include <string>

namespace kavero {

inline constexpr const char* kAppTitle = "Kavero PDF Recovery";

enum class MessageKind { Information, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Caption is always the application title.
    virtual MessageAnswer Show(const std::string& text, MessageButtons buttons, MessageKind kind) = 0;
};

}  // namespace kavero
