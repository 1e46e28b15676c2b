# SPDX-License-Identifier: MIT
# qd_panel_resources(<target> FILE_NAME <name> FRAGMENTS <json...> OUTPUT_DIRS <dir...> HEADER <path>)
# Assembles one-panel JSON fragments into the resource file FILE_NAME (in every OUTPUT_DIR) and
# generates the header of panel and control ids. <target> is an INTERFACE library:
# linking it adds the header's folder to the include path and orders the build.
set(QD_PANEL_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/panel_resources_assemble.cmake)

function(qd_panel_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HEADER;FILE_NAME" "FRAGMENTS;OUTPUT_DIRS")
  if(NOT ARG_FILE_NAME OR NOT ARG_FRAGMENTS OR NOT ARG_OUTPUT_DIRS OR NOT ARG_HEADER)
    message(FATAL_ERROR "qd_panel_resources: FILE_NAME, FRAGMENTS, OUTPUT_DIRS and HEADER are required")
  endif()

  set(fragments "")
  foreach(fragment IN LISTS ARG_FRAGMENTS)
    get_filename_component(fragment "${fragment}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND fragments "${fragment}")
  endforeach()

  set(outputs "${ARG_HEADER}")
  set(uirs "")
  foreach(dir IN LISTS ARG_OUTPUT_DIRS)
    list(APPEND uirs "${dir}/${ARG_FILE_NAME}")
  endforeach()
  list(APPEND outputs ${uirs})

  # Lists travel to the script joined with "|": a ";" would split the argument.
  string(REPLACE ";" "|" fragment_arg "${fragments}")
  string(REPLACE ";" "|" uir_arg "${uirs}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} "-DFRAGMENTS=${fragment_arg}" "-DUIRS=${uir_arg}"
            "-DHEADER=${ARG_HEADER}" -P ${QD_PANEL_RESOURCES_SCRIPT}
    DEPENDS ${fragments} ${QD_PANEL_RESOURCES_SCRIPT}
    COMMENT "Assembling ${ARG_FILE_NAME} and ${ARG_HEADER}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${outputs})

  get_filename_component(header_dir "${ARG_HEADER}" DIRECTORY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${header_dir})
  add_dependencies(${target} ${target}_generate)
endfunction()
