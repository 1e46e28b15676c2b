# SPDX-License-Identifier: MIT
"""The one exception of the package, and the instrument's own error it may carry."""
from typing import NamedTuple, Optional

from ._constants import Status


class InstrumentError(NamedTuple):
    """An entry of the module's error queue, as error_query reads it ("SYST:ERR?").

    code: the SCPI error number (0: no error); message: its text, without the
    quotes and the line end of the reply."""

    code: int
    message: str


def status_name(status: int) -> str:
    """The C name of a status (VI_ERROR_PARAMETER2, QDIO_ERROR_NOT_READY...), or its
    value in hex when neither qdio.h nor vitypes.h names it."""
    try:
        return Status(status).name
    except ValueError:
        return f"0x{status & 0xFFFFFFFF:08X}"


class QdioError(Exception):
    """A driver function returned a negative status.

    Attributes:
      status: the ViStatus, a negative int (compare with qdio.Status members);
      name: its C name, such as "QDIO_ERROR_WRITE_INPUT_PORT";
      message: qdio_error_message's text for it;
      function: the C function that returned it, such as "qdio_sourceData";
      instrument_error: for QDIO_ERROR_INSTR_ERROR, the module's own error
        (InstrumentError) read from its error queue right after; else None.

    Positive completion codes are not errors and raise nothing."""

    def __init__(self, status: int, function: str, message: str,
                 instrument_error: Optional[InstrumentError] = None) -> None:
        self.status = status
        self.name = status_name(status)
        self.message = message
        self.function = function
        self.instrument_error = instrument_error
        text = f"{function}: {self.name} (0x{status & 0xFFFFFFFF:08X}): {message}"
        if instrument_error is not None:
            text += f"; the module reports {instrument_error.code}, \"{instrument_error.message}\""
        super().__init__(text)

    def __reduce__(self):  # pickles (to another process, say) with all its fields
        return (QdioError, (self.status, self.function, self.message, self.instrument_error))
