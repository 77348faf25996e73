#include "run_state.h"

namespace kavero {

CAppRunState& RunState()
{
    static CAppRunState state;
    return state;
}

}  // namespace kavero
