/* SPDX-License-Identifier: MIT */
/* qdio: instrument driver of the QD7210R 48-channel VXIbus digital I/O module.
 *
 * Every function returns a ViStatus: VI_SUCCESS (0), or a negative error code;
 * qdio_error_message turns any status into a text. Every argument is checked
 * before anything is sent, so a refused call leaves the module as it was, and
 * outputs are written through the caller's pointers only when the whole call
 * succeeded. A reply the driver cannot read (one that does not begin with a
 * number where a number is read, or is none of the keywords the query answers)
 * gives QDIO_ERROR_INVALID_RESPONSE. A wait in which the module flags an error
 * (ERR*) ends at once with QDIO_ERROR_INSTR_ERROR, the module's event status
 * read out so that the next call starts clean. Text buffers that the driver
 * fills have room for 1024 bytes unless stated.
 *
 * Threads: every function may be called from any thread, and sessions used
 * from different threads run in parallel. A session shared by several threads
 * is safe too: each call's exchange with the module is done whole before
 * another thread's call on that session begins, and waiting calls go in the
 * order they were made.
 *
 * Several sessions on one module: within one process the driver serialises
 * their message exchanges (a command, or a query and its reply, each with the
 * error check after it), so a reply always reaches the call that asked for it;
 * register accesses (qdio_readAllPorts, the data access of the port data
 * functions) never wait for another session's exchange. The module is told
 * apart as VISA names it: interface type and number, logical address, and the
 * server of a visa:// resource. Across processes the driver cannot see the
 * other sessions: turn on exchange locking (qdio_setExchangeLocking, or
 * QDIO_EXCHANGE_LOCKING=1) in every process that shares the module, and each
 * exchange then holds an exclusive VISA lock. Without it, programs in
 * different processes can receive each other's replies. Either way a call of
 * several exchanges (qdio_getPortParameters) may see another session's change
 * between its exchanges.
 *
 * The common statuses, which every function that talks to a module may return
 * besides the ones its reference names: VI_ERROR_INV_SESSION for session 0;
 * VISA's status of a failed call (VI_ERROR_INV_OBJECT for a session that is not
 * open, VI_ERROR_TMO, VI_ERROR_CONN_LOST, ...); VI_ERROR_SYSTEM_ERROR when no
 * VISA library could be loaded (qdio_visaLibraryInfo says why);
 * QDIO_ERROR_NOT_READY when the module is not ready within 10 seconds;
 * QDIO_ERROR_INSTR_ERROR when the module reports an error for the command (a
 * command, execution or query error in its event status register);
 * QDIO_ERROR_WRITE_COUNT when VISA wrote fewer bytes than the message;
 * QDIO_ERROR_INVALID_RESPONSE for a reply that cannot be what was asked;
 * QDIO_ERROR_LOG_WRITE when the command log cannot be written. */
#ifndef QDIO_H
#define QDIO_H

/* Its macros cast as C casts. To C++ code the header is a system header, as it is
 * once installed, so that C++'s cast warnings keep to that code's own casts. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC system_header
#endif

#include "vitypes.h"

#if defined(QDIO_BUILDING_LIBRARY)
#define QDIO_API __attribute__((visibility("default")))
#else
#define QDIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The driver's own status codes, each under the text qdio_error_message gives for
 * it: this list is the one source of both (the driver's build reads the texts
 * from here, driver/error_texts.cmake). Published values never change.
 * Python: qdio.Status "Every status the driver returns: its own errors (QDIO_ERROR_*), the VISA
 *     statuses it passes on or returns itself (VI_*), and VI_SUCCESS. Members keep
 *     their C names. Negative values are errors, positive ones completion codes." */
/* "Invalid Manufacturer ID" */
#define QDIO_ERROR_INVALID_MANF_ID ((ViStatus)0xBFFC0800u)
/* "Invalid Model Code" */
#define QDIO_ERROR_INVALID_MODEL_CODE ((ViStatus)0xBFFC0801u)
/* "Error reading the data from the Output Port" */
#define QDIO_ERROR_READ_OUTPUT_PORT ((ViStatus)0xBFFC0802u)
/* "Error writing the data onto the Input Port" */
#define QDIO_ERROR_WRITE_INPUT_PORT ((ViStatus)0xBFFC0803u)
/* "Error opening the Log File" */
#define QDIO_ERROR_LOG_OPEN ((ViStatus)0xBFFC0804u)
/* "Error closing the Log File" */
#define QDIO_ERROR_LOG_CLOSE ((ViStatus)0xBFFC0805u)
/* "Timeout for DOR bit has exceeded 10 seconds" */
#define QDIO_ERROR_DOR_TIMEOUT ((ViStatus)0xBFFC0806u)
/* "Specifes that an error code is generated if the device is not ready" */
#define QDIO_ERROR_NOT_READY ((ViStatus)0xBFFC0807u)
/* "Running low on System Resources" */
#define QDIO_ERROR_LOW_RESOURCES ((ViStatus)0xBFFC0808u)
/* "End of Log File encountered" */
#define QDIO_ERROR_LOG_WRITE ((ViStatus)0xBFFC0809u)
/* "Specifies that an error code is generated if error is between 4 to 34 hexdecimal" */
#define QDIO_ERROR_INSTR_ERROR ((ViStatus)0xBFFC0810u)
/* "Unsuccessful Write" */
#define QDIO_ERROR_WRITE_COUNT ((ViStatus)0xBFFC0811u)
/* "Error Setting port parameters" */
#define QDIO_ERROR_PORT_SETUP ((ViStatus)0xBFFC0812u)
/* "Error Setting register parameters" */
#define QDIO_ERROR_REGISTER_SETUP ((ViStatus)0xBFFC0813u)
/* "Invalid Response" */
#define QDIO_ERROR_INVALID_RESPONSE ((ViStatus)0xBFFC0814u)
/* "Specified input value is out of range" */
#define QDIO_ERROR_OUT_OF_RANGE ((ViStatus)0xBFFC0815u)

/* Names of the enumerated values that callers pass and get back. Like the
 * status codes, published names and values never change. Each group of them is
 * an enumeration of the Python package too, when its heading names one:
 *     Python: qdio.<Name> "<its docstring>"
 * (python/generate_constants.py); the members are named by what follows the
 * group's common prefix, and _FIRST and _LAST bounds stay plain constants. */

/* Port direction (qdio_configPort, qdio_getPortParameters).
 * Python: qdio.Direction "Port direction (configure_port, port_parameters)." */
#define QDIO_PORT_INPUT 0
#define QDIO_PORT_OUTPUT 1
/* Output clock enable.
 * Python: qdio.ClockEnable "Whether a port's output clock is enabled." */
#define QDIO_CLOCK_DISABLED 0
#define QDIO_CLOCK_ENABLED 1
/* Output clock sources.
 * Python: qdio.Clock "Source of a port's output clock." */
#define QDIO_CLOCK_IMMEDIATE 0
#define QDIO_CLOCK_TTL_TRIGGER 1
#define QDIO_CLOCK_GLOBAL 2
#define QDIO_CLOCK_NONE 3
/* Clock, register, trigger output and trigger edge polarity.
 * Python: qdio.Polarity "Polarity of a clock, a register clock or the trigger output." */
#define QDIO_POLARITY_NORMAL 0
#define QDIO_POLARITY_INVERTED 1
/* Register clock sources (qdio_configRegister, qdio_getRegisterStatus).
 * Python: qdio.RegisterSource "Source of a port's register clock (configure_register, register_status)." */
#define QDIO_REGISTER_IMMEDIATE 0
#define QDIO_REGISTER_TTL_TRIGGER 1
#define QDIO_REGISTER_GLOBAL 2
#define QDIO_REGISTER_NONE 3
#define QDIO_REGISTER_EXTERNAL 4
/* The TTL trigger lines 0..7. */
#define QDIO_TRIGGER_LINE_FIRST 0
#define QDIO_TRIGGER_LINE_LAST 7
/* Trigger output sources: external source 0..5, immediate, none.
 * Python: qdio.TriggerSource "What drives the trigger output: external source 0..5, immediate, or none." */
#define QDIO_TRIGGER_SOURCE_EXTERNAL(n) (n)
#define QDIO_TRIGGER_SOURCE_EXTERNAL_LAST 5
#define QDIO_TRIGGER_SOURCE_IMMEDIATE 6
#define QDIO_TRIGGER_SOURCE_NONE 7
/* Trigger edge (qdio_triggerEdge).
 * Python: qdio.TriggerEdge "Trigger output edge (set_trigger_edge)." */
#define QDIO_TRIGGER_EDGE_NORMAL 0
#define QDIO_TRIGGER_EDGE_INVERTED 1
/* Trigger input and output state.
 * Python: qdio.TriggerState "Whether the trigger input or output is switched on." */
#define QDIO_TRIGGER_OFF 0
#define QDIO_TRIGGER_ON 1
/* Interrupt edges.
 * Python: qdio.InterruptEdge "The edge an interrupt reacts to." */
#define QDIO_INTERRUPT_RISING 0
#define QDIO_INTERRUPT_FALLING 1
/* Interrupt sources: external source 0..5, global, none.
 * Python: qdio.InterruptSource "Interrupt source: external source 0..5, the global signal, or none." */
#define QDIO_INTERRUPT_EXTERNAL(n) (n)
#define QDIO_INTERRUPT_EXTERNAL_LAST 5
#define QDIO_INTERRUPT_GLOBAL 6
#define QDIO_INTERRUPT_NONE 7
/* Registers read by qdio_queryDeviceStatusReg.
 * Python: qdio.StatusRegister "The registers status_register reads." */
#define QDIO_STATUS_BYTE 0
#define QDIO_STATUS_EVENT_STATUS 1
#define QDIO_STATUS_SERVICE_REQUEST_ENABLE 2
#define QDIO_STATUS_EVENT_STATUS_ENABLE 3
#define QDIO_STATUS_OPERATION_ENABLE 4
#define QDIO_STATUS_OPERATION_CONDITION 5
/* Command log state: note that 0 switches logging on.
 * Python: qdio.LogState "Command log state of the C function; log_commands takes a path or None instead." */
#define QDIO_LOG_ON 0
#define QDIO_LOG_OFF 1
/* Readiness modes (qdio_setReadinessMode, qdio_getReadinessMode).
 * Python: qdio.Readiness "How a session waits for its module before each transfer (set_readiness)." */
#define QDIO_READINESS_PACED 0
#define QDIO_READINESS_IMMEDIATE 1
/* The module's registered identity, as VI_ATTR_MANF_ID and VI_ATTR_MODEL_CODE give
 * it on their low 12 bits. */
#define QDIO_MANUFACTURER_ID 0xE5C
#define QDIO_MODEL_CODE 0x1D2
/* What qdio_scanChassis asks viFindRsrc for: every VXI and GPIB-VXI instrument; and
 * the most resources of that list it looks at (sixteen interfaces of 256 logical
 * addresses), so that a library whose list never ends is not followed for ever. */
#define QDIO_INSTRUMENT_PATTERN "?*VXI[0-9]*::?*INSTR"
#define QDIO_MAX_FOUND_RESOURCES 4096
/* The module's ports, numbered from 0 (eight lines each), and the backplane's TTL
 * trigger lines, numbered QDIO_TRIGGER_LINE_FIRST to QDIO_TRIGGER_LINE_LAST.
 * Since 1.4 */
#define QDIO_PORT_COUNT 6
#define QDIO_TRIGGER_LINE_COUNT 8

/** The text of a status: the driver's own codes and the parameter errors from its
 * own table, any other status as the VISA library describes it ("Unknown Error"
 * when it cannot).
 *   vi            a session or resource manager for the VISA library's text, or 0
 *   statusCode    any status a qdio_ or VISA function returned
 *   errorMessage  receives the text; at least 256 bytes
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER3 when errorMessage is NULL. Since 1.2. */
QDIO_API ViStatus qdio_error_message(ViSession vi, ViStatus statusCode, ViChar errorMessage[]);

/** The command log: every message the driver sends, one line each, appended to a
 * file. QDIO_LOG_ON (0) switches it on into logPath, QDIO_LOG_OFF (1) off.
 *   logState  QDIO_LOG_ON or QDIO_LOG_OFF
 *   logPath   the log file, at most 123 characters (not looked at for QDIO_LOG_OFF)
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER1 for another logState;
 * VI_ERROR_PARAMETER2 for a NULL, empty or too long logPath; QDIO_ERROR_LOG_OPEN
 * or QDIO_ERROR_LOG_CLOSE when the file cannot be opened or closed. Since 1.2. */
QDIO_API ViStatus qdio_enableDisableSCPILog(ViInt16 logState, const ViChar* logPath);

/* Session lifecycle and identity. */

/** Opens a session to a QD7210R: binds to the VISA library at first use, opens
 * the resource, optionally checks its identity (manufacturer id, then model code)
 * and resets it (*RST), and clears the module's pending reply. On any failure the
 * session is closed again and *vi is 0.
 *   resourceName  the VISA resource, such as "VXI0::32::INSTR"
 *   idQuery       VI_TRUE: check that the resource is a QD7210R
 *   resetDevice   VI_TRUE: reset the module
 *   vi            receives the session
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER1 for a NULL or empty resourceName;
 * VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a flag not 0 or 1;
 * VI_ERROR_PARAMETER4 when vi is NULL; QDIO_ERROR_INVALID_MANF_ID or
 * QDIO_ERROR_INVALID_MODEL_CODE for another instrument; VI_ERROR_SYSTEM_ERROR
 * without a usable VISA library (qdio_visaLibraryInfo says why); VISA's status
 * when the resource cannot be opened (VI_ERROR_RSRC_NFOUND, ...); the common
 * statuses of the reset. Since 1.2. */
QDIO_API ViStatus qdio_init(const ViChar* resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi);

/** Opens a session to a QD7210R that another program may be using, changing
 * nothing of the module: no reset, no device clear (which would drop a reply
 * pending for another session), no message at all. Optionally checks the identity
 * from the VXI attributes (manufacturer id, then model code). Register reads alone
 * then need no more, so it suits a client that may only watch (an observer of a
 * VISA server). On any failure the session is closed again and *vi is 0.
 *   resourceName  the VISA resource, such as "VXI0::32::INSTR"
 *   idQuery       VI_TRUE: check that the resource is a QD7210R
 *   vi            receives the session
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER1 for a NULL or empty resourceName;
 * VI_ERROR_PARAMETER2 for idQuery not 0 or 1; VI_ERROR_PARAMETER3 when vi is
 * NULL; QDIO_ERROR_INVALID_MANF_ID or QDIO_ERROR_INVALID_MODEL_CODE for another
 * instrument; VI_ERROR_SYSTEM_ERROR without a usable VISA library
 * (qdio_visaLibraryInfo says why); VISA's status when the resource cannot be
 * opened (VI_ERROR_RSRC_NFOUND, VI_ERROR_NPERMISSION, ...). Since 1.4. */
QDIO_API ViStatus qdio_attach(const ViChar* resourceName, ViBoolean idQuery, ViSession* vi);

/** Closes a session opened by qdio_init or qdio_attach.
 *   vi  the session
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_CLOSING_FAILED
 * when VISA cannot close it. Since 1.2. */
QDIO_API ViStatus qdio_close(ViSession vi);

/** Resets the module to its power-on settings (*RST).
 *   vi  an open session
 * Returns VI_SUCCESS or one of the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_reset(ViSession vi);

/** Runs the module's self-test (*TST?) and waits the time the test takes.
 *   vi           an open session
 *   testResult   receives 0 for a pass, the module's failure code otherwise
 *   testMessage  receives "PASSED" or "FAILED"; at least 7 bytes
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a NULL
 * output; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_self_test(ViSession vi, ViInt16* testResult, ViChar testMessage[]);

/** Reads the oldest entry of the module's error queue (SYSTem:ERRor?).
 *   vi            an open session
 *   errorCode     receives its number (0: the queue is empty)
 *   errorMessage  receives its text; 1024 bytes
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a NULL
 * output; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_error_query(ViSession vi, ViInt32* errorCode, ViChar errorMessage[]);

/** The driver's revision and the module's firmware revision (the last field of
 * its *IDN? reply).
 *   vi                  an open session
 *   driverRevision      receives the driver's revision; at least 4 bytes
 *   instrumentRevision  receives the firmware revision; 1024 bytes
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a NULL
 * output; QDIO_ERROR_INVALID_RESPONSE for an empty reply; the common statuses.
 * Since 1.2. */
QDIO_API ViStatus qdio_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]);

/** Sends a command or query as typed (SCPI) and, when the message holds a '?',
 * reads its reply.
 *   vi        an open session
 *   command   the message, without its newline
 *   response  receives the reply without its newline, "" for a command; 1024 bytes
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for a NULL or empty command;
 * VI_ERROR_PARAMETER3 when response is NULL; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_directIO(ViSession vi, const ViChar* command, ViChar response[]);

/** Checks that the session's resource is a QD7210R: its manufacturer id and model
 * code, read from VISA.
 *   vi  an open session
 * Returns VI_SUCCESS; QDIO_ERROR_INVALID_MANF_ID or QDIO_ERROR_INVALID_MODEL_CODE
 * for another instrument; VISA's status when an attribute cannot be read.
 * Since 1.2. */
QDIO_API ViStatus qdio_verifyID(ViSession vi);
/** The chassis slot of the session's module, read from VISA; *slot is written
 * only when the read succeeds.
 *   vi    an open session
 *   slot  receives the slot number
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2
 * when slot is NULL; VISA's status when the attribute cannot be read. Since 1.3. */
QDIO_API ViStatus qdio_getSlot(ViSession vi, ViInt16* slot);

/** How the session waits for its module before every message it writes or reads.
 * Before each transfer the driver polls the module's response register until the
 * module is ready, for at most 10 seconds (then QDIO_ERROR_NOT_READY).
 *   QDIO_READINESS_PACED (0): sleeps 1 ms before every read of the register, so
 *     each transfer costs at least 1 ms; the mode of every new session.
 *   QDIO_READINESS_IMMEDIATE (1): reads the register at once and sleeps only
 *     while the module is not ready, from about 10 us backing off to 1 ms; a
 *     ready module costs one register read per transfer.
 * A session opened by qdio_init starts paced, or in the mode the environment
 * variable QDIO_READINESS names ("immediate" or "paced"; any other value is
 * ignored with one message on stderr). The mode applies from the session's next
 * wait on.
 *   vi    an open session
 *   mode  QDIO_READINESS_PACED or QDIO_READINESS_IMMEDIATE
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2 for
 * any other mode, the session's mode unchanged. Since 1.4. */
QDIO_API ViStatus qdio_setReadinessMode(ViSession vi, ViInt32 mode);
/** The session's readiness mode into *mode.
 *   vi    an open session
 *   mode  receives QDIO_READINESS_PACED or QDIO_READINESS_IMMEDIATE
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2 when
 * mode is NULL. Since 1.4. */
QDIO_API ViStatus qdio_getReadinessMode(ViSession vi, ViInt32* mode);

/** Exchange locking of one session (off unless QDIO_EXCHANGE_LOCKING is "1" in
 * the environment when the session is first used): with locking VI_TRUE every
 * message exchange of the session (a command, or a query and its reply, each
 * with its error check) takes an exclusive VISA lock on the module first,
 * waiting up to 10 seconds for another session's lock, and releases it after,
 * so that programs in different processes (through a VISA server) can share a
 * module without receiving each other's replies. Register accesses take no
 * lock.
 *   vi       an open session
 *   locking  VI_TRUE or VI_FALSE
 * Returns VI_SUCCESS, VI_ERROR_INV_SESSION (vi is 0) or VI_ERROR_PARAMETER2
 * (locking not 0 or 1). With locking on, an exchange whose lock cannot be had returns VISA's status
 * (VI_ERROR_TMO, or VI_ERROR_NSUP_OPER from a library without locks) and sends
 * nothing. Since 1.4. */
QDIO_API ViStatus qdio_setExchangeLocking(ViSession vi, ViBoolean locking);

/** Why the driver has no VISA library, or which one it uses: each library tried in
 * order with its outcome ("not found", the loader's message, the entry points it
 * lacks, "loaded"), then the one loaded with its file, symlinks resolved, as lines
 * ending "\n" (the text qdiopanel --visa-info prints). The search runs now if no
 * call has run it yet. Where qdio_init answers VI_ERROR_SYSTEM_ERROR, this says
 * why.
 *   bufferSize  the size of info in bytes, at least 1; 4096 holds a whole search
 *   info        receives the text, cut to bufferSize - 1 bytes, ending '\0'
 * Returns VI_SUCCESS; VI_SUCCESS_MAX_CNT when the text was cut to fit;
 * VI_ERROR_PARAMETER1 when bufferSize is below 1; VI_ERROR_PARAMETER2 when info is
 * NULL. Since 1.4. */
QDIO_API ViStatus qdio_visaLibraryInfo(ViInt32 bufferSize, ViChar info[]);

/** Lists the QD7210R modules VISA finds (the resources of the pattern
 * "?*VXI[0-9]*::?*INSTR" whose identity matches), in the order VISA finds them.
 * Needs no session.
 *   logicalAddresses  receives each module's logical address; room for 256
 *   slots             receives each module's slot; room for 256
 *   interfaceNumbers  receives each module's VXI interface number; room for 256
 *   moduleCount       receives the number of modules (0 when none)
 *   gpibVxi           receives 1 when the resources are GPIB-VXI ones, else 0
 * Returns VI_SUCCESS, also when no module is found; VI_ERROR_PARAMETER1 to
 * VI_ERROR_PARAMETER5 for a NULL output; VI_ERROR_SYSTEM_ERROR without a usable
 * VISA library; VISA's status of a failed find. Since 1.2. */
QDIO_API ViStatus qdio_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[], ViInt16 interfaceNumbers[],
                                   ViInt16* moduleCount, ViInt16* gpibVxi);

/* Ports 0..5: direction and output clock. */

/** Sets a port's direction and output clock. The direction is sent first, before
 * the clock arguments are checked; the polarity is sent only for the clock
 * sources that take one (QDIO_CLOCK_TTL_TRIGGER, QDIO_CLOCK_GLOBAL).
 *   vi             an open session
 *   port           0 to 5
 *   direction      QDIO_PORT_INPUT or QDIO_PORT_OUTPUT
 *   clockEnable    QDIO_CLOCK_DISABLED or QDIO_CLOCK_ENABLED
 *   clockSource    QDIO_CLOCK_IMMEDIATE, QDIO_CLOCK_TTL_TRIGGER, QDIO_CLOCK_GLOBAL or QDIO_CLOCK_NONE
 *   clockPolarity  QDIO_POLARITY_NORMAL or QDIO_POLARITY_INVERTED
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 to VI_ERROR_PARAMETER6 for the
 * argument out of range; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_configPort(ViSession vi, ViInt16 port, ViBoolean direction, ViBoolean clockEnable,
                                  ViInt16 clockSource, ViBoolean clockPolarity);

/** A port's direction and output clock, as the module reports them (one query
 * each). clockPolarity is read, and must be given, only for the clock sources that
 * take one.
 *   vi             an open session
 *   port           0 to 5
 *   direction      receives QDIO_PORT_INPUT or QDIO_PORT_OUTPUT
 *   clockEnable    receives QDIO_CLOCK_DISABLED or QDIO_CLOCK_ENABLED
 *   clockSource    receives the clock source (QDIO_CLOCK_...)
 *   clockPolarity  receives the polarity; may be NULL for a source without one
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for a port out of range;
 * VI_ERROR_PARAMETER3 to VI_ERROR_PARAMETER6 for a NULL output that is needed;
 * the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_getPortParameters(ViSession vi, ViInt16 port, ViBoolean* direction, ViBoolean* clockEnable,
                                         ViInt16* clockSource, ViBoolean* clockPolarity);

/* Port data and over-current bits. */

/** Writes a byte to an output port's data register.
 *   vi    an open session
 *   port  0 to 5, an output port
 *   data  0 to 255
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for an argument
 * out of range; QDIO_ERROR_WRITE_INPUT_PORT when the port is an input; the
 * common statuses. Since 1.2. */
QDIO_API ViStatus qdio_sourceData(ViSession vi, ViInt16 port, ViInt16 data);

/** Reads an input port's byte from its data register.
 *   vi    an open session
 *   port  0 to 5, an input port
 *   data  receives the byte, 0 to 255
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for a port out of range;
 * VI_ERROR_PARAMETER3 when data is NULL; QDIO_ERROR_READ_OUTPUT_PORT when the
 * port is an output; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_readInstrument(ViSession vi, ViInt16 port, ViInt16* data);

/** The over-current bits of the output drivers: bit p set means port p draws too
 * much current.
 *   vi           an open session
 *   overcurrent  receives the bits, 0 to 63
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 when overcurrent is NULL; the common
 * statuses. Since 1.2. */
QDIO_API ViStatus qdio_readOvercurrent(ViSession vi, ViInt16* overcurrent);

/** All six port data registers in one pass, at register speed (one block move of
 * the three registers, or three 16-bit reads where the VISA library has no block
 * move): no message, no direction query, so the caller knows the directions. An
 * output port gives its latched byte.
 *   vi        an open session
 *   portData  receives port p's byte at portData[p]; 6 bytes, written only when
 *             every register read succeeded
 * Returns VI_SUCCESS; VI_ERROR_INV_SESSION for session 0; VI_ERROR_PARAMETER2
 * when portData is NULL; VISA's status of a failed register read. Since 1.3. */
QDIO_API ViStatus qdio_readAllPorts(ViSession vi, ViUInt8 portData[]);

/* Register clocking of a port, on the side of its current direction. */

/** Sets how a port's data register is clocked, on the side of the port's current
 * direction (input or output register); the polarity is sent only for the
 * sources that take one (the trigger, global and external sources).
 *   vi                an open session
 *   port              0 to 5
 *   registerSource    QDIO_REGISTER_IMMEDIATE, _TTL_TRIGGER, _GLOBAL, _NONE or _EXTERNAL
 *   registerPolarity  QDIO_POLARITY_NORMAL or QDIO_POLARITY_INVERTED
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 to VI_ERROR_PARAMETER4 for an argument
 * out of range; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_configRegister(ViSession vi, ViInt16 port, ViInt16 registerSource, ViBoolean registerPolarity);

/** How a port's data register is clocked, on the side of its current direction.
 *   vi                an open session
 *   port              0 to 5
 *   registerSource    receives the source (QDIO_REGISTER_...)
 *   registerPolarity  receives the polarity; may be NULL for a source without one
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for a port out of range;
 * VI_ERROR_PARAMETER3 or VI_ERROR_PARAMETER4 for a NULL output that is needed;
 * the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16* registerSource,
                                         ViBoolean* registerPolarity);

/* Trigger lines 0..7. */

/** Connects the module's trigger input to a backplane TTL trigger line, or
 * disconnects it (the line is then not looked at).
 *   vi     an open session
 *   state  QDIO_TRIGGER_OFF or QDIO_TRIGGER_ON
 *   line   QDIO_TRIGGER_LINE_FIRST (0) to QDIO_TRIGGER_LINE_LAST (7)
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for an argument
 * out of range; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line);

/** Whether the trigger input is connected, and to which line.
 *   vi     an open session
 *   state  receives QDIO_TRIGGER_OFF or QDIO_TRIGGER_ON
 *   line   receives the line, 0 to 7
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a NULL
 * output; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_getTRIGINStatus(ViSession vi, ViBoolean* state, ViInt16* line);

/** Connects the module's trigger output to a backplane TTL trigger line and
 * chooses what drives it; the polarity is sent only for the external sources.
 *   vi        an open session
 *   state     QDIO_TRIGGER_OFF or QDIO_TRIGGER_ON
 *   polarity  QDIO_POLARITY_NORMAL or QDIO_POLARITY_INVERTED
 *   line      0 to 7
 *   source    QDIO_TRIGGER_SOURCE_EXTERNAL(0) to (5), _IMMEDIATE or _NONE
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 to VI_ERROR_PARAMETER5 for an argument
 * out of range; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity, ViInt16 line, ViInt16 source);

/** The trigger output's connection, line, source and polarity.
 *   vi        an open session
 *   state     receives QDIO_TRIGGER_OFF or QDIO_TRIGGER_ON
 *   polarity  receives the polarity; may be NULL for a source without one
 *   line      receives the line, 0 to 7
 *   source    receives the source (QDIO_TRIGGER_SOURCE_...)
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 to VI_ERROR_PARAMETER5 for a NULL
 * output that is needed; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_getTRIGOUTStatus(ViSession vi, ViBoolean* state, ViBoolean* polarity, ViInt16* line,
                                        ViInt16* source);

/** The edge of the trigger input that triggers the module.
 *   vi    an open session
 *   edge  QDIO_TRIGGER_EDGE_NORMAL or QDIO_TRIGGER_EDGE_INVERTED
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for another edge; the common statuses.
 * Since 1.2. */
QDIO_API ViStatus qdio_triggerEdge(ViSession vi, ViBoolean edge);

/** Triggers the module's trigger sequence at once, as a trigger input edge would.
 *   vi  an open session
 * Returns VI_SUCCESS or one of the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_triggerSeqImmediate(ViSession vi);

/* Interrupt source and edge. */

/** Chooses what raises the module's interrupt, and on which edge.
 *   vi      an open session
 *   source  QDIO_INTERRUPT_EXTERNAL(0) to (5), QDIO_INTERRUPT_GLOBAL or QDIO_INTERRUPT_NONE
 *   edge    QDIO_INTERRUPT_RISING or QDIO_INTERRUPT_FALLING
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for an argument
 * out of range; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge);

/** The interrupt's source and edge.
 *   vi      an open session
 *   source  receives the source (QDIO_INTERRUPT_...)
 *   edge    receives the edge; may be NULL for the source NONE
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 or VI_ERROR_PARAMETER3 for a NULL
 * output that is needed; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_getInterruptStatus(ViSession vi, ViInt16* source, ViBoolean* edge);

/* Status and event registers. */

/** Sets the enable masks of the IEEE 488.2 status model: service request (*SRE),
 * event status (*ESE) and operation status.
 *   vi                  an open session
 *   serviceRequestMask  0 to 255
 *   eventStatusMask     0 to 255
 *   operationMask       0 to 255
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 to VI_ERROR_PARAMETER4 for a mask out
 * of range, nothing sent; the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_setStatusMask(ViSession vi, ViInt16 serviceRequestMask, ViInt16 eventStatusMask,
                                     ViInt16 operationMask);

/** Asks the module to set the operation complete bit of its event status register
 * once every pending operation has finished (*OPC).
 *   vi  an open session
 * Returns VI_SUCCESS or one of the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_setOperComplete(ViSession vi);

/** Asks whether every pending operation of the module has finished (*OPC?, which
 * the module answers once they have).
 *   vi        an open session
 *   complete  receives the reply, 1
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 when complete is NULL; the common
 * statuses. Since 1.2. */
QDIO_API ViStatus qdio_getOperComplete(ViSession vi, ViInt16* complete);

/** Clears the module's event registers and error queue (*CLS).
 *   vi  an open session
 * Returns VI_SUCCESS or one of the common statuses. Since 1.2. */
QDIO_API ViStatus qdio_clearStatusReg(ViSession vi);

/** Reads one register of the status model.
 *   vi              an open session
 *   registerSelect  QDIO_STATUS_BYTE, _EVENT_STATUS (reading clears it),
 *                   _SERVICE_REQUEST_ENABLE, _EVENT_STATUS_ENABLE,
 *                   _OPERATION_ENABLE or _OPERATION_CONDITION
 *   registerValue   receives the register's value
 * Returns VI_SUCCESS; VI_ERROR_PARAMETER2 for another registerSelect;
 * VI_ERROR_PARAMETER3 when registerValue is NULL; the common statuses.
 * Since 1.2. */
QDIO_API ViStatus qdio_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect, ViInt32* registerValue);

/* One-call setup and transfer of one byte. */

/** Makes a port an output with the given clock, clocks its register immediately
 * and writes a byte: qdio_configPort, qdio_configRegister and qdio_sourceData in
 * one call.
 *   vi             an open session
 *   port           0 to 5
 *   clockSource    the output clock source (QDIO_CLOCK_...)
 *   clockPolarity  QDIO_POLARITY_NORMAL or QDIO_POLARITY_INVERTED
 *   data           0 to 255
 * Returns VI_SUCCESS; QDIO_ERROR_PORT_SETUP, QDIO_ERROR_REGISTER_SETUP or
 * QDIO_ERROR_OUT_OF_RANGE when the step of that name failed. Since 1.2. */
QDIO_API ViStatus qdio_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity,
                                         ViInt16 data);

/** Makes a port an input with the given clock, clocks its register immediately
 * and reads its byte: qdio_configPort, qdio_configRegister and
 * qdio_readInstrument in one call.
 *   vi             an open session
 *   port           0 to 5
 *   clockSource    the clock source (QDIO_CLOCK_...)
 *   clockPolarity  QDIO_POLARITY_NORMAL or QDIO_POLARITY_INVERTED
 *   data           receives the byte
 * Returns VI_SUCCESS; QDIO_ERROR_PORT_SETUP or QDIO_ERROR_REGISTER_SETUP when
 * that step failed; the status of the read. Since 1.2. */
QDIO_API ViStatus qdio_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity,
                                        ViInt16* data);

#ifdef __cplusplus
}
#endif

#endif
