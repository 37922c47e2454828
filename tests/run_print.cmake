# Runs a program that prints with `tessarin --run` in an empty folder, then reads every PDF it names with
# pdftotext and checks the texts. NAME.expect beside NAME.tsn holds, per PDF, "=== FILE.pdf" and then the lines
# that must appear in the text, in that order (each line a substring of one line of the text, blanks squeezed);
# a line "!FILE.pdf" says that the file must not exist. NAME.profile, if present, becomes the user profile.
# Used as cmake -DTESSARIN=<program> -DPDFTOTEXT=<pdftotext> -DPROGRAM=<NAME.tsn> -DWORK_DIR=<folder>
#         -P run_print.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
get_filename_component(program_file "${PROGRAM}" NAME)
get_filename_component(program_stem "${PROGRAM}" NAME_WLE)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/config")
file(COPY "${PROGRAM}" DESTINATION "${WORK_DIR}")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
# NAME.profile, when there is one, is the user profile of the run (it names the printer).
if(EXISTS "${program_dir}/${program_stem}.profile")
  file(MAKE_DIRECTORY "${WORK_DIR}/config/tessarin")
  configure_file("${program_dir}/${program_stem}.profile" "${WORK_DIR}/config/tessarin/tessarin-user.ini" COPYONLY)
endif()
execute_process(
  COMMAND "${TESSARIN}" --run "${program_file}"
  WORKING_DIRECTORY "${WORK_DIR}"
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${program_file} ended with status ${status}\n${out}\n${err}")
endif()

file(STRINGS "${program_dir}/${program_stem}.expect" expectations)
set(failures "")
set(text_lines "")
set(position 0)
set(current "")
foreach(line IN LISTS expectations)
  if(line MATCHES "^=== (.+)$")
    set(current "${CMAKE_MATCH_1}")
    if(NOT EXISTS "${WORK_DIR}/${current}")
      string(APPEND failures "no ${current}\n")
      set(text_lines "")
      continue()
    endif()
    execute_process(COMMAND "${PDFTOTEXT}" -layout "${WORK_DIR}/${current}" - OUTPUT_VARIABLE text
                    RESULT_VARIABLE read_status)
    if(NOT read_status STREQUAL "0")
      string(APPEND failures "pdftotext could not read ${current}\n")
    endif()
    string(REGEX REPLACE "[ \t]+" " " text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" text_lines "${text}")
    set(position 0)
  elseif(line MATCHES "^!(.+)$")
    if(EXISTS "${WORK_DIR}/${CMAKE_MATCH_1}")
      string(APPEND failures "${CMAKE_MATCH_1} should not exist\n")
    endif()
  elseif(NOT line STREQUAL "")
    list(LENGTH text_lines count)
    set(found FALSE)
    while(position LESS count)
      list(GET text_lines ${position} candidate)
      math(EXPR position "${position} + 1")
      string(FIND "${candidate}" "${line}" at)
      if(NOT at EQUAL -1)
        set(found TRUE)
        break()
      endif()
    endwhile()
    if(NOT found)
      string(APPEND failures "${current}: \"${line}\" not found (in this order)\n")
    endif()
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${program_file}:\n${failures}")
endif()
