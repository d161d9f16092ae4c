# CTest runs each test program once whole, in a shuffled order (whole_<program>): no test may
# depend on what another left behind, and every test of the program runs in that one process.
# The whole run writes GoogleTest's JSON report to <build>/gtest-results/, so that a run can count
# the tests it ran; every test appears there once. A program that opens windows runs on a
# virtual X server of its own (tests/support/own_display.sh), so that the programs run side by
# side.
#
# With TOLVANE_TEST_SHARDS on, a program is also run in a few shards beside its whole run,
# GoogleTest's own sharding (every test of the program runs in exactly one shard): a shard is
# named <program>_shard_<i>_of_<n>, its output names every test that failed, with what it
# printed, and a crash ends only the shard's own tests. The shards then write the JSON reports and
# the whole run does not. It is off for the test command: the whole run already runs every test,
# and no shard ends later than its program's whole run, so on any number of cores the shards only
# run every test a second time (in a run on two cores, 862 of the entries' 2,826 seconds). A
# program small enough for one shard runs only whole either way.
#
# Each shard and the whole run has a working folder of its own under the program's, since they
# run side by side and tests write files under fixed names there.
#
# The program's estimated time follows the number of tests in its sources, times how long a test
# of that program takes on average (TOLVANE_TEST_TENTHS_<program>, in tenths of a second; one by
# default). CTest starts the longest entries first (their COST), so that no long run is left to
# the end on one core while the others stand idle; shards are sized to run about
# TOLVANE_SHARD_SECONDS.
option(TOLVANE_TEST_SHARDS "Run each test program in shards beside its whole run" OFF)
set(TOLVANE_SHARD_SECONDS 15 CACHE STRING "Test seconds a shard of a test program is sized for")

# Average tenths of a second a test takes, measured under the sanitizers, for the programs whose
# tests are slower than that.
set(TOLVANE_TEST_TENTHS_backends_d3d8 8)
set(TOLVANE_TEST_TENTHS_backends_gl 7)
set(TOLVANE_TEST_TENTHS_files 3)
set(TOLVANE_TEST_TENTHS_formview 3)
set(TOLVANE_TEST_TENTHS_game 3)
set(TOLVANE_TEST_TENTHS_input 5)
set(TOLVANE_TEST_TENTHS_models 2)
set(TOLVANE_TEST_TENTHS_net 23)
set(TOLVANE_TEST_TENTHS_netsession 6)
set(TOLVANE_TEST_TENTHS_pc 3)
set(TOLVANE_TEST_TENTHS_pc_d3d8 6)
set(TOLVANE_TEST_TENTHS_settings 3)
set(TOLVANE_TEST_TENTHS_startup 28)
set(TOLVANE_TEST_TENTHS_text 5)
set(TOLVANE_TEST_TENTHS_tools_score_server 7)

# tolvane_add_test_shards(<program> NAME <name> WORKING_DIRECTORY <dir> SOURCES <files...>
#                         [ENVIRONMENT <VAR=value...>] [DISPLAY])
function(tolvane_add_test_shards program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY" "NAME;WORKING_DIRECTORY" "SOURCES;ENVIRONMENT")
    set(count 0)
    foreach(file IN LISTS arg_SOURCES)
        file(STRINGS ${file} tests REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        list(LENGTH tests n)
        math(EXPR count "${count} + ${n}")
    endforeach()
    set(tenths 1)
    if(DEFINED TOLVANE_TEST_TENTHS_${arg_NAME})
        set(tenths ${TOLVANE_TEST_TENTHS_${arg_NAME}})
    endif()
    # Tenths of a second: the program's estimated time (a second to start), then its shards.
    math(EXPR total "${count} * ${tenths} + 10")
    set(shards 1)
    if(TOLVANE_TEST_SHARDS)
        math(EXPR per_shard "${TOLVANE_SHARD_SECONDS} * 10")
        math(EXPR shards "(${total} + ${per_shard} - 1) / ${per_shard}")
    endif()
    set(command ${program})
    if(arg_DISPLAY)
        set(command bash ${TOLVANE_ROOT}/tests/support/own_display.sh $<TARGET_FILE:${program}>)
    endif()
    set(results ${CMAKE_BINARY_DIR}/gtest-results)

    set(whole_env ${arg_ENVIRONMENT} "GTEST_OUTPUT=json:${results}/whole_${arg_NAME}.json")
    if(shards GREATER 1)
        math(EXPR cost "${total} / ${shards} / 10 + 1")
        math(EXPR last "${shards} - 1")
        foreach(index RANGE ${last})
            set(test ${arg_NAME}_shard_${index}_of_${shards})
            file(MAKE_DIRECTORY ${arg_WORKING_DIRECTORY}/${test})
            add_test(NAME ${test} COMMAND ${command} --gtest_shuffle
                     WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}/${test})
            set(env ${arg_ENVIRONMENT} "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}"
                    "GTEST_OUTPUT=json:${results}/${test}.json")
            set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" COST ${cost}
                                 LABELS "shard;${arg_NAME}")
        endforeach()
        set(whole_env ${arg_ENVIRONMENT})
    endif()
    # The whole run's estimate in seconds orders it among the others. Its limit is six times the
    # estimate (a machine of two cores runs it beside the other programs), and never below the
    # run's default of 300 s.
    math(EXPR whole_cost "${total} / 10 + 1")
    math(EXPR whole_limit "${total} * 6 / 10")
    if(whole_limit LESS 300)
        set(whole_limit 300)
    endif()
    file(MAKE_DIRECTORY ${arg_WORKING_DIRECTORY}/whole)
    add_test(NAME whole_${arg_NAME} COMMAND ${command} --gtest_shuffle
             WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}/whole)
    set_tests_properties(whole_${arg_NAME} PROPERTIES ENVIRONMENT "${whole_env}" COST ${whole_cost}
                         LABELS "whole;${arg_NAME}" TIMEOUT ${whole_limit})
endfunction()
