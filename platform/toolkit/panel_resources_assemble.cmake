# SPDX-License-Identifier: MIT
# cmake -DFRAGMENTS=a.json|b.json -DUIRS=out/qdiopanel.uir|... -DHEADER=ids.h -P this
# Checks each one-panel fragment, writes the resource file and the header of ids.
# Outputs are only rewritten when their content changes.
cmake_minimum_required(VERSION 3.21)

string(REPLACE "|" ";" fragments "${FRAGMENTS}")
string(REPLACE "|" ";" uirs "${UIRS}")

function(fail fragment text)
  message(FATAL_ERROR "${fragment}: ${text}")
endfunction()

# Reads member `key` of the JSON `json` into `out`; fails unless present and of `type`.
function(json_member out json key type fragment where)
  string(JSON kind ERROR_VARIABLE error TYPE "${json}" ${key})
  if(error OR NOT kind STREQUAL type)
    fail("${fragment}" "${where}: \"${key}\" missing or not ${type}")
  endif()
  string(JSON value GET "${json}" ${key})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Remembers name -> id over the whole file; a name twice with different ids fails.
function(define_name name id fragment)
  if(DEFINED name_${name} AND NOT name_${name} EQUAL id)
    fail("${fragment}" "${name} is ${id} here but ${name_${name}} elsewhere")
  endif()
  set(name_${name} ${id} PARENT_SCOPE)
  if(NOT DEFINED name_${name})
    set(header_lines "${header_lines}#define ${name} ${id}\n" PARENT_SCOPE)
  endif()
endfunction()

set(panel_texts "")
set(header_lines "")
foreach(fragment IN LISTS fragments)
  file(READ "${fragment}" panel)
  string(JSON kind ERROR_VARIABLE error TYPE "${panel}")
  if(error OR NOT kind STREQUAL "OBJECT")
    fail("${fragment}" "not a JSON object: ${error}")
  endif()
  json_member(panel_name "${panel}" name STRING "${fragment}" "panel")
  json_member(panel_id "${panel}" id NUMBER "${fragment}" "panel ${panel_name}")
  if(DEFINED panel_id_${panel_id})
    fail("${fragment}" "panel id ${panel_id} also used by ${panel_id_${panel_id}}")
  endif()
  set(panel_id_${panel_id} ${panel_name})
  define_name(${panel_name} ${panel_id} "${fragment}")

  string(JSON control_count ERROR_VARIABLE error LENGTH "${panel}" controls)
  if(error)
    set(control_count 0)
  endif()
  set(seen_ids "")
  if(control_count GREATER 0)
    math(EXPR last "${control_count} - 1")
    foreach(index RANGE ${last})
      string(JSON control GET "${panel}" controls ${index})
      json_member(control_name "${control}" name STRING "${fragment}" "control ${index}")
      json_member(control_id "${control}" id NUMBER "${fragment}" "control ${control_name}")
      if(control_id IN_LIST seen_ids)
        fail("${fragment}" "control id ${control_id} used twice in ${panel_name}")
      endif()
      list(APPEND seen_ids ${control_id})
      define_name(${control_name} ${control_id} "${fragment}")
    endforeach()
  endif()

  if(panel_texts STREQUAL "")
    set(panel_texts "${panel}")
  else()
    string(APPEND panel_texts ",\n${panel}")
  endif()
endforeach()

function(write_if_changed path content)
  set(scratch "${path}.new")
  file(WRITE "${scratch}" "${content}")
  file(COPY_FILE "${scratch}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${scratch}")
endfunction()

# The resource format's tag and version, as the toolkit's reader (panels.cpp) wants
# them; the tag is the format's own, the same for every program's file.
set(format_tag "qdiopanel-uir")
set(format_version 1)
set(uir "{ \"format\": \"${format_tag}\", \"version\": ${format_version}, \"panels\": [\n${panel_texts}\n] }\n")
foreach(path IN LISTS uirs)
  get_filename_component(dir "${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  write_if_changed("${path}" "${uir}")
endforeach()

get_filename_component(header_dir "${HEADER}" DIRECTORY)
file(MAKE_DIRECTORY "${header_dir}")
write_if_changed("${HEADER}"
  "// Generated from the panel resources; do not edit.\n#pragma once\n\n${header_lines}")
