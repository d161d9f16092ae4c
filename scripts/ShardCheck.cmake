# Fails unless a test program registered in shards reports each planted fault as a failed shard
# named in the output: a failed assertion with the test's name and message, a hang ended by the
# time-out, a crash with the AddressSanitizer report.
# Run as: cmake -DROOT=<source tree> -DWORK=<scratch folder> -DCXX=<compiler> -P ShardCheck.cmake
if(NOT ROOT OR NOT WORK OR NOT CXX)
    message(FATAL_ERROR "ShardCheck: ROOT, WORK and CXX must be given")
endif()
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/support/shard_check -B ${WORK}
                        -DTOLVANE_ROOT=${ROOT} -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ShardCheck: configuring the check failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ShardCheck: building the check failed:\n${out}${err}")
endif()

# Runs the shards with one fault planted and checks the run fails and shows every text given.
function(check_fault fault)
    set(ENV{TOLVANE_SHARD_CHECK_FAULT} ${fault})
    set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=1:halt_on_error=1")
    execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --output-on-failure
                            --timeout 5 -R _shard_
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(result EQUAL 0)
        message(FATAL_ERROR "ShardCheck: a planted '${fault}' passed:\n${out}${err}")
    endif()
    foreach(text IN LISTS ARGN)
        string(FIND "${out}${err}" "${text}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "ShardCheck: a planted '${fault}' did not show '${text}':\n${out}${err}")
        endif()
    endforeach()
    message("ShardCheck: a planted '${fault}' fails its shard, named")
endfunction()

execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --timeout 30
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ShardCheck: the shards fail with nothing planted:\n${out}${err}")
endif()
string(REGEX MATCHALL "check_shard_[0-9]+_of_[0-9]+ " shards "${out}")
list(LENGTH shards count)
if(count LESS 2)
    message(FATAL_ERROR "ShardCheck: the program was not split into shards:\n${out}")
endif()
check_fault(fail "[  FAILED  ] Planted.Fails" "planted failure" "check_shard_" "(Failed)")
check_fault(hang "[ RUN      ] Planted.Hangs" "check_shard_" "(Timeout)")
check_fault(crash "heap-use-after-free" "AddressSanitizer" "Planted.Crashes" "check_shard_")
