// SPDX-License-Identifier: MIT
// The VISA operations the driver calls. They live in namespace visa, never as
// global vi* symbols, so that a real VISA library loaded into the same process
// can never bind to our code by symbol interposition. Each call goes to the
// back end in use: the platform's VISA library (default) or the simulated chassis.
// One function per row of the list in visa_functions.h.
#pragma once

#include "visa_functions.h"
#include "vitypes.h"

namespace visa {

#define QD_VISA_DECLARE(viName, method, need, wire, ...) ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__));
QD_VISA_FUNCTIONS(QD_VISA_DECLARE)
#undef QD_VISA_DECLARE

}  // namespace visa
