# SPDX-License-Identifier: MIT
# The program's diagnostic options as a user runs them: --visa-info with no
# library, a file that is no library and the loadable simulated library (exit
# status and what is printed), and --trace recording start-up to a file.
function(run expectedStatus)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT status STREQUAL expectedStatus)
    message(FATAL_ERROR "${ARGN}: status ${status}, expected ${expectedStatus}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect text where)
  string(FIND "${where}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "expected '${text}' in:\n${where}")
  endif()
endfunction()

run(1 ${CMAKE_COMMAND} -E env --unset=QDIO_VISA_LIBRARY LD_LIBRARY_PATH=/nonexistent ${PROGRAM} --visa-info)
expect("  libvisa.so.0: not found\n" "${out}")
expect("  libktvisa32.so: not found\n" "${out}")
expect("VISA library: none loaded\n" "${out}")

run(1 ${PROGRAM} --visa-info --visa-library /bin/sh)
expect("  /bin/sh: cannot dynamically load" "${out}")

run(0 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${SIMVISA_DIR} ${PROGRAM} --visa-info)
expect("  libvisa.so.0: loaded\nVISA library: libvisa.so.0\n  file: " "${out}")
expect("VXI0::24::INSTR: manufacturer id 0xE5C, model code 0x1D2, slot 3, logical address 24  <- QD7210R\n" "${out}")
expect("VXI0::8::INSTR: manufacturer id 0xB17, model code 0x3A1, slot 2, logical address 8\n" "${out}")

set(trace ${WORK}/qdiopanel-trace.txt)
file(REMOVE ${trace})
run(0 ${PROGRAM} --simulate --trace ${trace} --screenshot ${WORK}/qdiopanel-trace.png)
file(READ ${trace} lines)
expect("\tviOpen(resourceManager=" "${lines}")
expect("buffer=\"*RST\" (4 bytes)" "${lines}")

run(1 ${PROGRAM} --simulate --trace /nonexistent-folder/trace.txt --screenshot ${WORK}/unused.png)
expect("qdiopanel: cannot open the trace file /nonexistent-folder/trace.txt: No such file or directory" "${err}")
message(STATUS "diagnostic options: ok")
