# Runs a batch suite: copies the suite's folder into WORK_DIR, runs `tessarin --batch SUITE.rbt` there, and
# compares standard output, the exit status and every log file the suite writes with what the folder holds
# beside it: NAME.out (standard output), NAME.status, and LOG.zrv.expected for each log LOG.zrv. Dates and the
# folder the suite ran in are masked (as <date> and <dir>). Used as
#   cmake -DTESSARIN=<program> -DSUITE=<path of NAME.rbt> -DWORK_DIR=<scratch folder> -P run_batch.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required TESSARIN SUITE WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_batch.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(suite_dir "${SUITE}" DIRECTORY)
get_filename_component(suite_file "${SUITE}" NAME)
get_filename_component(suite_stem "${SUITE}" NAME_WLE)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/config")
file(GLOB suite_files "${suite_dir}/*")
foreach(suite_path IN LISTS suite_files)
  if(NOT suite_path MATCHES "\\.(expected|out|status)$")
    file(COPY "${suite_path}" DESTINATION "${WORK_DIR}/run")
  endif()
endforeach()
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
file(REAL_PATH "${WORK_DIR}/run" run_dir)

execute_process(
  COMMAND "${TESSARIN}" --batch "${suite_file}"
  WORKING_DIRECTORY "${run_dir}"
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE actual_out
  ERROR_VARIABLE actual_err
  RESULT_VARIABLE actual_status
  TIMEOUT 100)

function(masked text out_var)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "${run_dir}" "<dir>" text "${text}")
  string(REGEX REPLACE "[0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+" "<date>" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
function(compare what expected_file actual)
  masked("${actual}" actual)
  file(WRITE "${WORK_DIR}/actual-${what}" "${actual}")
  if(NOT EXISTS "${expected_file}")
    set(failures "${failures}\n${what}: no ${expected_file}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${expected_file}" expected)
  string(REPLACE "\r\n" "\n" expected "${expected}")
  if(NOT expected STREQUAL actual)
    set(failures "${failures}\n${what} differs from ${expected_file} (see ${WORK_DIR}/actual-${what})" PARENT_SCOPE)
  endif()
endfunction()

compare(stdout "${suite_dir}/${suite_stem}.out" "${actual_out}")
file(GLOB expected_logs "${suite_dir}/*.zrv.expected")
foreach(expected_log IN LISTS expected_logs)
  get_filename_component(log_name "${expected_log}" NAME)
  string(REGEX REPLACE "\\.expected$" "" log_name "${log_name}")
  set(log_text "<missing>")
  if(EXISTS "${run_dir}/${log_name}")
    file(READ "${run_dir}/${log_name}" log_text)
  endif()
  compare("${log_name}" "${expected_log}" "${log_text}")
endforeach()

set(expected_status 0)
if(EXISTS "${suite_dir}/${suite_stem}.status")
  file(READ "${suite_dir}/${suite_stem}.status" expected_status)
  string(STRIP "${expected_status}" expected_status)
endif()
if(NOT actual_status STREQUAL expected_status)
  set(failures "${failures}\nexit status ${actual_status}, expected ${expected_status}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "batch suite ${suite_file}:${failures}\n--- standard error\n${actual_err}")
endif()
