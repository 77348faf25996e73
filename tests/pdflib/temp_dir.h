// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The tests' shared temporary folder, under the name these tests use.

#include "tests/support/temp_dir.h"

namespace kavero::testpdf {
using kavero::test::TempDir;
}  // namespace kavero::testpdf
