// SPDX-License-Identifier: MIT
// The shared state of every panel callback: it lives for the whole run and starts at
// zero (no session, no panels, empty scan lists); the per-port caches are qdiopanel.h's.
#include "qdiopanel.h"

ViSession instrHndl = 0;
int handle = 0;
int initHndl = 0, aboutHndl = 0, directIOHndl = 0, statusHndl = 0;
int configHndl = 0, configPortHndl = 0, trigHndl = 0, interruptHndl = 0, configRegHndl = 0;
ViInt16 laArray[kMaxModules] = {}, slotArray[kMaxModules] = {}, intfArray[kMaxModules] = {};
ViInt16 numModules = 0, gpibVxiFlag = 0, deviceOpen = 0, errLineCount = 0;
char connectedResource[64] = "";
