# Runs one behaviour test: `tessarin --run NAME.tsn` in the program's own folder (so that messages naming the
# file are the same on every machine), then compares standard output, standard error and the exit status with
# NAME.out, NAME.err and NAME.status. Used as
#   cmake -DTESSARIN=<program> -DPROGRAM=<path of NAME.tsn> -DWORK_DIR=<scratch folder> [-DENGINE=general|fast|flushing]
#         -P run_program.cmake
# What the run gave is kept in WORK_DIR (actual.out, actual.err), so an expectation can be updated from it.
cmake_minimum_required(VERSION 3.25)

foreach(required TESSARIN PROGRAM WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_program.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
get_filename_component(program_file "${PROGRAM}" NAME)
get_filename_component(program_stem "${PROGRAM}" NAME_WLE)
set(base "${program_dir}/${program_stem}")

# Reads an expectation file, or gives the default when it is absent. Line ends are compared as LF.
function(read_expected suffix default out_var)
  if(EXISTS "${base}.${suffix}")
    file(READ "${base}.${suffix}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
  else()
    set(text "${default}")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

read_expected(out "" expected_out)
read_expected(err "" expected_err)
read_expected(status "0" expected_status)
string(STRIP "${expected_status}" expected_status)

set(input /dev/null)
if(EXISTS "${base}.in")
  set(input "${base}.in")
endif()

# A settings folder of the test's own, so that the user's settings never change a result.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/config")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
set(ENV{QT_QPA_PLATFORM} offscreen)

# ENGINE (general, fast or flushing) picks the way statements run; every way must give the same expectations.
set(engine_arguments)
if(DEFINED ENGINE AND NOT ENGINE STREQUAL "")
  set(engine_arguments --engine "${ENGINE}")
endif()

execute_process(
  COMMAND "${TESSARIN}" --run "${program_file}" ${engine_arguments}
  WORKING_DIRECTORY "${program_dir}"
  INPUT_FILE "${input}"
  OUTPUT_VARIABLE actual_out
  ERROR_VARIABLE actual_err
  RESULT_VARIABLE actual_status
  TIMEOUT 100)
string(REPLACE "\r\n" "\n" actual_out "${actual_out}")
string(REPLACE "\r\n" "\n" actual_err "${actual_err}")

find_program(DIFF diff)

# Prints how the actual text differs from the expected one: a unified diff when `diff` is at hand, otherwise
# the first line that differs, with its number, and both whole texts.
function(report_difference what stream expected actual)
  file(WRITE "${WORK_DIR}/expected.${what}" "${expected}")
  file(WRITE "${WORK_DIR}/actual.${what}" "${actual}")
  if(DIFF)
    execute_process(
      COMMAND "${DIFF}" -u --label "expected ${base}.${what}" --label "actual ${stream}"
        "${WORK_DIR}/expected.${what}" "${WORK_DIR}/actual.${what}"
      OUTPUT_VARIABLE diff_text)
    message("${diff_text}")
    return()
  endif()
  set(line 1)
  set(rest_expected "${expected}")
  set(rest_actual "${actual}")
  while(TRUE)
    string(FIND "${rest_expected}" "\n" end_expected)
    string(FIND "${rest_actual}" "\n" end_actual)
    string(SUBSTRING "${rest_expected}" 0 ${end_expected} line_expected)
    string(SUBSTRING "${rest_actual}" 0 ${end_actual} line_actual)
    if(NOT line_expected STREQUAL line_actual OR NOT end_expected EQUAL end_actual OR end_expected EQUAL -1)
      break()
    endif()
    math(EXPR start "${end_expected} + 1")
    string(SUBSTRING "${rest_expected}" ${start} -1 rest_expected)
    string(SUBSTRING "${rest_actual}" ${start} -1 rest_actual)
    math(EXPR line "${line} + 1")
  endwhile()
  message("first difference in line ${line}:\n  expected: ${line_expected}\n  actual:   ${line_actual}\n"
          "--- expected\n${expected}\n--- actual\n${actual}")
endfunction()

set(failed FALSE)
if(NOT actual_out STREQUAL expected_out)
  message("standard output of ${program_file} differs from ${program_stem}.out:")
  report_difference(out "standard output" "${expected_out}" "${actual_out}")
  set(failed TRUE)
endif()
if(NOT actual_err STREQUAL expected_err)
  message("standard error of ${program_file} differs from ${program_stem}.err:")
  report_difference(err "standard error" "${expected_err}" "${actual_err}")
  set(failed TRUE)
endif()
if(NOT actual_status STREQUAL expected_status)
  message("exit status of ${program_file}: expected ${expected_status}, got ${actual_status}")
  set(failed TRUE)
endif()

file(WRITE "${WORK_DIR}/actual.out" "${actual_out}")
file(WRITE "${WORK_DIR}/actual.err" "${actual_err}")
if(failed)
  message(FATAL_ERROR "${program_file} did not behave as expected")
endif()
