// SPDX-License-Identifier: AGPL-3.0-or-later
#include "run_state.h"

namespace kavero {

CAppRunState& RunState()
{
    static CAppRunState state;
    return state;
}

}  // namespace kavero
