# CTest runs each test program in a few shards, GoogleTest's own sharding (every test of the
# program runs in exactly one shard), so that the shards of all programs keep every core busy;
# a process per test would pay the start-up and leak check of a large sanitized program for
# each test. A shard is named <program>_shard_<i>_of_<n>; its output names every test that
# failed, with what it printed. Each program also runs once whole, in a shuffled order
# (whole_<program>): no test may depend on what another left behind. A program small enough for
# one shard runs only whole. A program that opens windows runs each shard and its whole run on a
# virtual X server of its own (tests/support/own_display.sh), so that they too run side by
# side.
#
# Each shard and the whole run has a working folder of its own under the program's, since they
# run side by side and tests write files under fixed names there.
#
# Shards and one-shard whole runs write GoogleTest's JSON report to <build>/gtest-results/, so
# that a run can count the tests it ran; every test appears there once.
#
# The number of shards follows the number of tests in the program's sources, times how long a
# test of that program takes on average (TOLVANE_TEST_TENTHS_<program>, in tenths of a
# second; one by default), so that a shard runs about TOLVANE_SHARD_SECONDS.
set(TOLVANE_SHARD_SECONDS 15 CACHE STRING "Test seconds a shard of a test program is sized for")

# Average tenths of a second a test takes, measured under the sanitizers, for the programs whose
# tests are slower than that.
set(TOLVANE_TEST_TENTHS_backends_gl 7)
set(TOLVANE_TEST_TENTHS_files 3)
set(TOLVANE_TEST_TENTHS_formview 3)
set(TOLVANE_TEST_TENTHS_game 3)
set(TOLVANE_TEST_TENTHS_input 5)
set(TOLVANE_TEST_TENTHS_models 2)
set(TOLVANE_TEST_TENTHS_net 23)
set(TOLVANE_TEST_TENTHS_pc 3)
set(TOLVANE_TEST_TENTHS_settings 3)
set(TOLVANE_TEST_TENTHS_startup 28)
set(TOLVANE_TEST_TENTHS_text 5)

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
    math(EXPR per_shard "${TOLVANE_SHARD_SECONDS} * 10")
    math(EXPR shards "(${total} + ${per_shard} - 1) / ${per_shard}")
    set(command ${program})
    if(arg_DISPLAY)
        set(command bash ${TOLVANE_ROOT}/tests/support/own_display.sh $<TARGET_FILE:${program}>)
    endif()
    math(EXPR cost "${total} / ${shards} / 10 + 1")
    set(results ${CMAKE_BINARY_DIR}/gtest-results)

    if(shards GREATER 1)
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
        set(whole_cost ${total})
        # The whole run takes as long as all the shards together: its limit is six times their
        # estimate (a machine of two cores runs it beside the other programs' shards), and never
        # below the run's default of 300 s.
        math(EXPR whole_limit "${total} * 6 / 10")
        if(whole_limit LESS 300)
            set(whole_limit 300)
        endif()
        set(whole_timeout TIMEOUT ${whole_limit})
    else()
        set(whole_env ${arg_ENVIRONMENT} "GTEST_OUTPUT=json:${results}/whole_${arg_NAME}.json")
        set(whole_cost ${cost})
        set(whole_timeout "")
    endif()
    file(MAKE_DIRECTORY ${arg_WORKING_DIRECTORY}/whole)
    add_test(NAME whole_${arg_NAME} COMMAND ${command} --gtest_shuffle
             WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}/whole)
    set_tests_properties(whole_${arg_NAME} PROPERTIES ENVIRONMENT "${whole_env}" COST ${whole_cost}
                         LABELS "whole;${arg_NAME}" ${whole_timeout})
endfunction()
