#pragma once
// The wizard's entry point, for a start without arguments.

namespace kavero {

// Runs the wizard until the user closes it; returns the process exit code.
int RunWizard(int argc, char** argv);

}  // namespace kavero
