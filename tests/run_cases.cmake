# Runs a file of cases: NAME.tsn holds several small programs, each starting with a line "'=== title".
# Every case is written alone to WORK_DIR/<case number>/NAME.tsn and run there with `tessarin --run NAME.tsn`,
# so that line numbers and file names in messages are the case's own. The transcript of all runs is compared
# with NAME.expected:
#   === title
#   <standard output>
#   --- stderr
#   <standard error>          (only when not empty)
#   --- status N              (only when not 0)
# Used as cmake -DTESSARIN=<program> -DPROGRAM=<NAME.tsn> -DWORK_DIR=<folder> [-DENGINE=general|fast|flushing]
#         -P run_cases.cmake
# ENGINE picks the way statements run (see run_program.cmake).
cmake_minimum_required(VERSION 3.25)

set(engine_arguments)
if(DEFINED ENGINE AND NOT ENGINE STREQUAL "")
  set(engine_arguments --engine "${ENGINE}")
endif()

get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
get_filename_component(program_file "${PROGRAM}" NAME)
get_filename_component(program_stem "${PROGRAM}" NAME_WLE)

file(READ "${PROGRAM}" source)
string(REPLACE "\r\n" "\n" source "${source}")
# CMake lists split at ';': protect the program text first.
string(REPLACE ";" "<semicolon>" source "${source}")
string(REPLACE "[" "<open>" source "${source}")
string(REPLACE "]" "<close>" source "${source}")
string(REGEX REPLACE "(^|\n)'=== " "\\1<case>" source "${source}")
string(REPLACE "<case>" ";" cases "${source}")

file(REMOVE_RECURSE "${WORK_DIR}")
set(transcript "")
set(number 0)
foreach(case IN LISTS cases)
  if(case STREQUAL "")
    continue()
  endif()
  math(EXPR number "${number} + 1")
  string(FIND "${case}" "\n" end)
  string(SUBSTRING "${case}" 0 ${end} title)
  math(EXPR body_start "${end} + 1")
  string(SUBSTRING "${case}" ${body_start} -1 body)
  foreach(text title body)
    string(REPLACE "<semicolon>" ";" ${text} "${${text}}")
    string(REPLACE "<open>" "[" ${text} "${${text}}")
    string(REPLACE "<close>" "]" ${text} "${${text}}")
  endforeach()
  set(case_dir "${WORK_DIR}/${number}")
  file(MAKE_DIRECTORY "${case_dir}/config")
  # Files the cases read (data files, fixtures) come from NAME.files/, copied afresh for every case.
  if(IS_DIRECTORY "${program_dir}/${program_stem}.files")
    file(COPY "${program_dir}/${program_stem}.files/" DESTINATION "${case_dir}")
  endif()
  file(WRITE "${case_dir}/${program_file}" "${body}")
  set(ENV{XDG_CONFIG_HOME} "${case_dir}/config")
  execute_process(
    COMMAND "${TESSARIN}" --run "${program_file}" ${engine_arguments}
    WORKING_DIRECTORY "${case_dir}"
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE status
    TIMEOUT 60)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  string(APPEND transcript "=== ${title}\n${out}")
  if(NOT err STREQUAL "")
    string(APPEND transcript "--- stderr\n${err}")
  endif()
  if(NOT status STREQUAL "0")
    string(APPEND transcript "--- status ${status}\n")
  endif()
endforeach()

file(WRITE "${WORK_DIR}/actual.expected" "${transcript}")
set(expected "")
if(EXISTS "${program_dir}/${program_stem}.expected")
  file(READ "${program_dir}/${program_stem}.expected" expected)
  string(REPLACE "\r\n" "\n" expected "${expected}")
endif()
if(NOT transcript STREQUAL expected)
  find_program(DIFF diff)
  if(DIFF)
    file(WRITE "${WORK_DIR}/expected.expected" "${expected}")
    execute_process(COMMAND "${DIFF}" -u --label "expected ${program_stem}.expected" --label actual
                              "${WORK_DIR}/expected.expected" "${WORK_DIR}/actual.expected"
                    OUTPUT_VARIABLE difference)
    message("${difference}")
  else()
    message("--- expected\n${expected}\n--- actual\n${transcript}")
  endif()
  message(FATAL_ERROR "${program_file}: the runs did not give ${program_stem}.expected (actual: ${WORK_DIR}/actual.expected)")
endif()
