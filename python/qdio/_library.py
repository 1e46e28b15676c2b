# SPDX-License-Identifier: MIT
"""Loading libqdio and declaring its C functions for ctypes."""
import ctypes
import os
import threading
from typing import Callable, Dict, Optional, Tuple

SONAME = "libqdio.so.1"
LIBRARY_VARIABLE = "QDIO_LIBRARY"

# The VISA types of vitypes.h, as the 64-bit Linux ABI has them.
ViStatus = ctypes.c_int32
ViSession = ctypes.c_uint32
ViInt16 = ctypes.c_int16
ViInt32 = ctypes.c_int32
ViUInt8 = ctypes.c_uint8
ViBoolean = ctypes.c_uint16
ViString = ctypes.c_char_p  # const ViChar*, terminated
ViBuffer = ctypes.c_char_p  # ViChar[], filled by the driver

_P16 = ctypes.POINTER(ViInt16)
_P32 = ctypes.POINTER(ViInt32)
_PBool = ctypes.POINTER(ViBoolean)

# Every public function: its argument types, and the release it came with. The
# functions of a later release than the loaded library are looked up at their first
# call, so the package loads with any libqdio.so.1.
FUNCTIONS: Dict[str, Tuple[tuple, str]] = {
    "qdio_error_message": ((ViSession, ViStatus, ViBuffer), "1.0"),
    "qdio_enableDisableSCPILog": ((ViInt16, ViString), "1.0"),
    "qdio_init": ((ViString, ViBoolean, ViBoolean, ctypes.POINTER(ViSession)), "1.0"),
    "qdio_close": ((ViSession,), "1.0"),
    "qdio_reset": ((ViSession,), "1.0"),
    "qdio_self_test": ((ViSession, _P16, ViBuffer), "1.0"),
    "qdio_error_query": ((ViSession, _P32, ViBuffer), "1.0"),
    "qdio_revision_query": ((ViSession, ViBuffer, ViBuffer), "1.0"),
    "qdio_directIO": ((ViSession, ViString, ViBuffer), "1.0"),
    "qdio_verifyID": ((ViSession,), "1.0"),
    "qdio_getSlot": ((ViSession, _P16), "1.3"),
    "qdio_scanChassis": ((_P16, _P16, _P16, _P16, _P16), "1.0"),
    "qdio_configPort": ((ViSession, ViInt16, ViBoolean, ViBoolean, ViInt16, ViBoolean), "1.0"),
    "qdio_getPortParameters": ((ViSession, ViInt16, _PBool, _PBool, _P16, _PBool), "1.0"),
    "qdio_sourceData": ((ViSession, ViInt16, ViInt16), "1.0"),
    "qdio_readInstrument": ((ViSession, ViInt16, _P16), "1.0"),
    "qdio_readOvercurrent": ((ViSession, _P16), "1.0"),
    "qdio_readAllPorts": ((ViSession, ctypes.POINTER(ViUInt8)), "1.3"),
    "qdio_configRegister": ((ViSession, ViInt16, ViInt16, ViBoolean), "1.0"),
    "qdio_getRegisterStatus": ((ViSession, ViInt16, _P16, _PBool), "1.0"),
    "qdio_configTRIGIN": ((ViSession, ViBoolean, ViInt16), "1.0"),
    "qdio_getTRIGINStatus": ((ViSession, _PBool, _P16), "1.0"),
    "qdio_configTRIGOUT": ((ViSession, ViBoolean, ViBoolean, ViInt16, ViInt16), "1.0"),
    "qdio_getTRIGOUTStatus": ((ViSession, _PBool, _PBool, _P16, _P16), "1.0"),
    "qdio_triggerEdge": ((ViSession, ViBoolean), "1.0"),
    "qdio_triggerSeqImmediate": ((ViSession,), "1.0"),
    "qdio_configInterrupt": ((ViSession, ViInt16, ViBoolean), "1.0"),
    "qdio_getInterruptStatus": ((ViSession, _P16, _PBool), "1.0"),
    "qdio_setStatusMask": ((ViSession, ViInt16, ViInt16, ViInt16), "1.0"),
    "qdio_setOperComplete": ((ViSession,), "1.0"),
    "qdio_getOperComplete": ((ViSession, _P16), "1.0"),
    "qdio_clearStatusReg": ((ViSession,), "1.0"),
    "qdio_queryDeviceStatusReg": ((ViSession, ViInt16, _P32), "1.0"),
    "qdio_setupAndWriteData": ((ViSession, ViInt16, ViInt16, ViBoolean, ViInt16), "1.0"),
    "qdio_setupAndReadData": ((ViSession, ViInt16, ViInt16, ViBoolean, _P16), "1.0"),
    "qdio_setReadinessMode": ((ViSession, ViInt32), "1.4"),
    "qdio_getReadinessMode": ((ViSession, _P32), "1.4"),
    "qdio_setExchangeLocking": ((ViSession, ViBoolean), "1.4"),
    "qdio_visaLibraryInfo": ((ViInt32, ViBuffer), "1.4"),
    "qdio_attach": ((ViString, ViBoolean, ctypes.POINTER(ViSession)), "1.4"),
}


class _Library:
    """libqdio, loaded at the first call: importing qdio never fails for want of it."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._cdll: Optional[ctypes.CDLL] = None
        self._functions: Dict[str, Callable[..., int]] = {}

    @property
    def path(self) -> str:
        """What is loaded: QDIO_LIBRARY when it is set, else the soname."""
        return os.environ.get(LIBRARY_VARIABLE) or SONAME

    def _load(self) -> ctypes.CDLL:
        with self._lock:
            if self._cdll is None:
                path = self.path
                try:
                    # A CDLL releases the GIL for the length of every call.
                    self._cdll = ctypes.CDLL(path)
                except OSError as error:
                    raise OSError(f"qdio: cannot load the driver library {path} ({error}); install libqdio1, "
                                  f"or set {LIBRARY_VARIABLE} to the path of libqdio.so.1") from None
            return self._cdll

    def has(self, name: str) -> bool:
        """Whether the loaded library has the function name (a later release's, say)."""
        return hasattr(self._load(), name)

    def function(self, name: str) -> Callable[..., int]:
        """The C function name, declared; NotImplementedError when the library lacks it."""
        found = self._functions.get(name)
        if found is not None:
            return found
        argtypes, since = FUNCTIONS[name]
        cdll = self._load()
        try:
            entry = getattr(cdll, name)
        except AttributeError:
            raise NotImplementedError(f"{name} is not in {self.path}: it needs libqdio {since} or later") from None
        entry.argtypes = argtypes
        entry.restype = ViStatus
        self._functions[name] = entry
        return entry


LIBRARY = _Library()
