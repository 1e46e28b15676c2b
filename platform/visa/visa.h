// The VISA operations the driver calls. They live in namespace visa, never as
// global vi* symbols, so that a real VISA library loaded into the same process
// can never bind to our code by symbol interposition. Each call goes to the
// back end in use: the platform's VISA library (default) or the simulated chassis.
#pragma once

#include "vitypes.h"

namespace visa {

ViStatus viOpenDefaultRM(ViSession* resourceManager);
ViStatus viFindRsrc(ViSession resourceManager, const char* expression, ViFindList* list,
                    ViUInt32* count, char description[VI_FIND_BUFLEN]);
ViStatus viFindNext(ViFindList list, char description[VI_FIND_BUFLEN]);
ViStatus viOpen(ViSession resourceManager, const char* name, ViAccessMode mode,
                ViUInt32 timeout, ViSession* session);
ViStatus viClose(ViObject object);
ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value);
ViStatus viGetAttribute(ViObject object, ViAttr attribute, void* value);
ViStatus viStatusDesc(ViObject object, ViStatus status, char description[VI_FIND_BUFLEN]);
ViStatus viClear(ViSession session);
ViStatus viWrite(ViSession session, const unsigned char* buffer, ViUInt32 count,
                 ViUInt32* written);
ViStatus viRead(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received);
ViStatus viIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value);
ViStatus viOut8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value);

}  // namespace visa
