# Fails when a source or test file includes a header of an area it may not use.
# Run as: cmake -DROOT=<source tree> -P IncludeCheck.cmake
# The areas and what each may use come from engine/Areas.txt; an area may use the areas it
# names and, through them, everything below. Tests in tests/<area> may use what <area> may.
# The game's folders come from game/Areas.txt, in the same form, above the whole engine: a folder
# may use the game folders it names and everything below them; tests in tests/game/<folder> may
# use what the folder may. tools/ and tests/support/ stand above the whole game. An area may sit
# in a sub-folder (the line "backends/gl: ..." is the folder engine/backends/gl, its tests
# tests/backends/gl): an include names the area of the longest folder prefix of its path that is
# an area. An area whose folder holds areas of its own (physics, over physics/body ...) is reached
# from outside it only through its own headers (physics/Physics.h); game/, tools/ and tests/game
# are held to that too.
if(NOT ROOT)
    message(FATAL_ERROR "IncludeCheck: ROOT not given")
endif()

file(STRINGS ${ROOT}/engine/Areas.txt area_lines REGEX "^[a-z]+(/[a-z0-9]+)*:")
set(all_areas)
foreach(line IN LISTS area_lines)
    string(REGEX MATCH "^([a-z0-9/]+):(.*)$" _ "${line}")
    set(area ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "[a-z0-9/]+" uses "${CMAKE_MATCH_2}")
    # Lines come lowest first, so the areas used are already closed over.
    set(closed ${area})
    foreach(u IN LISTS uses)
        if(NOT DEFINED reach_${u})
            message(FATAL_ERROR "IncludeCheck: area '${area}' uses '${u}', which is not above it in Areas.txt")
        endif()
        list(APPEND closed ${reach_${u}})
    endforeach()
    list(REMOVE_DUPLICATES closed)
    set(reach_${area} ${closed})
    list(APPEND all_areas ${area})
endforeach()

set(failures 0)
function(check_dir dir area)
    file(GLOB_RECURSE files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
    foreach(f IN LISTS files)
        file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
        foreach(inc IN LISTS includes)
            string(REGEX MATCH "\"([a-z]+)/" _ "${inc}")
            if(CMAKE_MATCH_1 STREQUAL "support" AND dir MATCHES "^tests/")
                continue()
            endif()
            # The folder part of the path, shortened until it names an area (or nothing).
            string(REGEX MATCH "\"([a-z0-9/]+)/[^/\"]*\"" _ "${inc}")
            set(target ${CMAKE_MATCH_1})
            set(is_area -1)
            while(target)
                list(FIND all_areas ${target} is_area)
                if(NOT is_area EQUAL -1)
                    break()
                endif()
                string(FIND "${target}" "/" slash REVERSE)
                if(slash EQUAL -1)
                    set(target "")
                else()
                    string(SUBSTRING "${target}" 0 ${slash} target)
                endif()
            endwhile()
            if(is_area EQUAL -1)
                continue()
            endif()
            list(FIND reach_${area} ${target} allowed)
            if(allowed EQUAL -1)
                file(RELATIVE_PATH rel ${ROOT} ${f})
                string(STRIP "${inc}" inc)
                message("${rel}: ${inc}: area '${area}' may not use '${target}'")
                math(EXPR failures "${failures} + 1")
                continue()
            endif()
            # An area whose folder holds areas of its own (physics: physics/body ...) is reached
            # from outside only through its own headers (physics/Physics.h).
            string(REGEX MATCH "^([a-z0-9]+)/" _ "${target}")
            set(outer ${CMAKE_MATCH_1})
            string(REGEX MATCH "\"([^\"]+)\"" _ "${inc}")
            set(path ${CMAKE_MATCH_1})
            if(outer AND NOT area STREQUAL outer AND NOT area MATCHES "^${outer}/" AND
               EXISTS ${ROOT}/engine/${path})
                list(FIND all_areas ${outer} outer_is_area)
                if(NOT outer_is_area EQUAL -1)
                    file(RELATIVE_PATH rel ${ROOT} ${f})
                    string(STRIP "${inc}" inc)
                    message("${rel}: ${inc}: '${area}' reaches '${outer}' only through its own headers")
                    math(EXPR failures "${failures} + 1")
                endif()
            endif()
        endforeach()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# The game's folders, from game/Areas.txt in the same form, stand above every engine area; the
# folder game/<f> is the area "game/<f>", its tests tests/game/<f>.
file(STRINGS ${ROOT}/game/Areas.txt game_lines REGEX "^[a-z]+:")
set(game_areas)
foreach(line IN LISTS game_lines)
    string(REGEX MATCH "^([a-z]+):(.*)$" _ "${line}")
    set(area game/${CMAKE_MATCH_1})
    string(REGEX MATCHALL "[a-z]+" uses "${CMAKE_MATCH_2}")
    set(closed ${area} ${all_areas})
    foreach(u IN LISTS uses)
        if(NOT DEFINED reach_game/${u})
            message(FATAL_ERROR "IncludeCheck: game folder '${area}' uses '${u}', which is not above it in game/Areas.txt")
        endif()
        list(APPEND closed ${reach_game/${u}})
    endforeach()
    list(REMOVE_DUPLICATES closed)
    set(reach_${area} ${closed})
    list(APPEND game_areas ${area})
endforeach()
list(APPEND all_areas ${game_areas})
foreach(area IN LISTS game_areas)
    check_dir(${area} ${area})
    if(IS_DIRECTORY ${ROOT}/tests/${area})
        check_dir(tests/${area} ${area})
    endif()
endforeach()
# Every source of the game and of its tests lies in a folder of game/Areas.txt.
foreach(top game tests/game)
    file(GLOB_RECURSE game_files RELATIVE ${ROOT}/${top} ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.h)
    foreach(name IN LISTS game_files)
        string(REGEX MATCH "^([a-z]+)/" _ "${name}")
        list(FIND game_areas "game/${CMAKE_MATCH_1}" known)
        if(NOT CMAKE_MATCH_1 OR known EQUAL -1)
            message("${top}/${name}: not in a folder of game/Areas.txt")
            math(EXPR failures "${failures} + 1")
        endif()
    endforeach()
endforeach()

# The tools and the end-to-end run stand above the whole game.
set(reach_game ${all_areas})
foreach(dir tools tests/e2e)
    if(IS_DIRECTORY ${ROOT}/${dir})
        check_dir(${dir} game)
    endif()
endforeach()

foreach(area IN LISTS all_areas)
    if(area MATCHES "^game/")
        continue()
    elseif(area STREQUAL "pc")
        check_dir(pc pc)
    else()
        check_dir(engine/${area} ${area})
    endif()
    if(IS_DIRECTORY ${ROOT}/tests/${area})
        check_dir(tests/${area} ${area})
    endif()
endforeach()

# Every engine folder must be a known area, or a folder that holds areas (engine/backends).
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${ROOT}/engine ${ROOT}/engine/*)
foreach(name IN LISTS dirs)
    if(IS_DIRECTORY ${ROOT}/engine/${name})
        list(FIND all_areas ${name} known)
        set(holds_areas FALSE)
        foreach(a IN LISTS all_areas)
            string(FIND "${a}" "${name}/" at)
            if(at EQUAL 0)
                set(holds_areas TRUE)
            endif()
        endforeach()
        # A folder inside an area belongs to it.
        set(inside_area FALSE)
        foreach(a IN LISTS all_areas)
            string(FIND "${name}" "${a}/" at)
            if(at EQUAL 0)
                set(inside_area TRUE)
            endif()
        endforeach()
        if(known EQUAL -1 AND NOT holds_areas AND NOT inside_area)
            message("engine/${name}: not an area of engine/Areas.txt")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()

# Lane code lives in engine/maths/Lanes.h (the lane vocabulary, with Lanes.cpp) and in kernel
# files (named *Kernels.h or *Kernels.cpp, each beside the plain formulas it must equal); tests of
# lanes and kernels are named *LanesTest.cpp or *KernelsTest.cpp. Anywhere else a vector type (the
# lane types, a vector_size attribute, an intrinsic's type), an intrinsic, its header, a shuffle
# or a processor check is refused.
set(lane_words "vector_size|__builtin_shuffle|__builtin_convertvector|__builtin_ia32_|__builtin_cpu_|_mm_[a-z]|_mm256_|__m128|__m256|[a-z0-9]intrin[.]h|gnu::target|__attribute__[(][(]target|bz(Lanes|LaneMask|WideLanes|WideMask|DoubleLanes|DoubleMask|WideDoubleLanes)([^A-Za-z0-9_]|$)")
# Files whose lane code still waits to move into kernel files.
set(lanes_waiting
    engine/collision/PairEdgeCrossing.h
    engine/collision/SweptRoots.h
    engine/physics/contacts/PairCollision.cpp
    engine/physics/contacts/PairHandlersResting.cpp)

# The pattern itself: these lines must be caught, and these let through.
foreach(line "typedef float L __attribute__((vector_size(16)));" "#include <immintrin.h>"
             "x = _mm_movemask_ps(m);" "const __m128 a = b;" "bzLanes x = y;" "f(bzWideMask m)"
             "[[gnu::target(\"avx\")]] void F();" "__builtin_shufflevector(a, b, 0, 1)"
             "__builtin_cpu_supports(\"avx\")")
    if(NOT line MATCHES "${lane_words}")
        message(FATAL_ERROR "IncludeCheck: the lane pattern misses: ${line}")
    endif()
endforeach()
foreach(line "bz_Lanes(v)" "bzFixedEdgeLanes lanes;" "bz_Phys_SolverUseWideLanes(true);"
             "// The lanes of four rows" "bzLanesHeld")
    if(line MATCHES "${lane_words}")
        message(FATAL_ERROR "IncludeCheck: the lane pattern takes: ${line}")
    endif()
endforeach()

set(lane_failures 0)
file(GLOB_RECURSE lane_files ${ROOT}/engine/*.cpp ${ROOT}/engine/*.h ${ROOT}/pc/*.cpp ${ROOT}/pc/*.h
     ${ROOT}/game/*.cpp ${ROOT}/game/*.h ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/tests/*.h)
foreach(f IN LISTS lane_files)
    file(RELATIVE_PATH rel ${ROOT} ${f})
    get_filename_component(name ${f} NAME)
    if(rel MATCHES "^engine/maths/Lanes[.](h|cpp)$" OR name MATCHES "Kernels[.](h|cpp)$" OR
       (rel MATCHES "^tests/" AND name MATCHES "(Lanes|Kernels)Test[.]cpp$"))
        continue()
    endif()
    list(FIND lanes_waiting ${rel} waiting)
    if(NOT waiting EQUAL -1)
        continue()
    endif()
    file(STRINGS ${f} lane_lines REGEX "${lane_words}")
    foreach(line IN LISTS lane_lines)
        string(STRIP "${line}" line)
        message("${rel}: lane code outside maths/Lanes.h and the kernel files: ${line}")
        math(EXPR lane_failures "${lane_failures} + 1")
    endforeach()
endforeach()

# The engine and the game reach the system only through the platform layer (pc/): no system
# header of POSIX or of the window library, and none of the POSIX functions that the C++
# headers of this system bring along unasked (the case-blind compares: bz_StrCompareNoCase of
# core/Strings.h stands in for them).
set(system_words "#[ \t]*include[ \t]*<(strings|unistd|dirent|fcntl|pthread|dlfcn|poll|termios|SDL[A-Za-z0-9_]*)[.]h>|#[ \t]*include[ \t]*<(sys|arpa|netinet|SDL2)/|(^|[^A-Za-z0-9_])strn?casecmp[ \t]*[(]")
foreach(line "#include <strings.h>" "#  include <sys/stat.h>" "#include <SDL.h>"
             "if (strcasecmp(a, b) == 0)" "x = strncasecmp (a, b, 3);")
    if(NOT line MATCHES "${system_words}")
        message(FATAL_ERROR "IncludeCheck: the system pattern misses: ${line}")
    endif()
endforeach()
foreach(line "#include <cstring>" "bz_StrCompareNoCase(a, b)" "#include \"pc/PcSystem.h\""
             "// strings.h is the platform's")
    if(line MATCHES "${system_words}")
        message(FATAL_ERROR "IncludeCheck: the system pattern takes: ${line}")
    endif()
endforeach()
set(system_failures 0)
file(GLOB_RECURSE system_files ${ROOT}/engine/*.cpp ${ROOT}/engine/*.h ${ROOT}/game/*.cpp
     ${ROOT}/game/*.h)
foreach(f IN LISTS system_files)
    file(RELATIVE_PATH rel ${ROOT} ${f})
    file(STRINGS ${f} system_lines REGEX "${system_words}")
    foreach(line IN LISTS system_lines)
        string(STRIP "${line}" line)
        message("${rel}: the system reached past the platform layer: ${line}")
        math(EXPR system_failures "${system_failures} + 1")
    endforeach()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "IncludeCheck: ${failures} include(s) that engine/Areas.txt or game/Areas.txt does not allow")
endif()
if(system_failures GREATER 0)
    message(FATAL_ERROR "IncludeCheck: ${system_failures} line(s) of engine or game code that reach the system past pc/")
endif()
if(lane_failures GREATER 0)
    message(FATAL_ERROR "IncludeCheck: ${lane_failures} line(s) of lane code outside the lane header and the kernel files")
endif()
message("IncludeCheck: every include points down; lane code only in the lane header and the kernel files; the system only through pc/")
