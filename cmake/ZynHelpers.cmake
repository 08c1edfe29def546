# zyn_autogen_follows(<name> <files...>)
# With Ninja, a target's moc step reruns only when one of the files it read last time changes,
# among them the list files of the target's folder: a file that the glob adds at the next
# configure (a new Q_OBJECT header) is not among them, so no moc code is made for it and the link
# fails on its vtable. The files are written, as comments, to a list file that is rewritten only
# when they change and is included here, so a changed list reruns the moc steps of the folder.
function(zyn_autogen_follows name)
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.cmake")
  list(JOIN ARGN "\n# " _lines)
  file(CONFIGURE OUTPUT "${_list}" CONTENT "# ${_lines}\n" @ONLY)
  include("${_list}")
endfunction()

# zyn_unity_batches(<target>)
# The target's files are compiled in batches where ZYN_UNITY_BUILD is on. A file whose file-local
# names clash with another's of the same folder is kept out with SKIP_UNITY_BUILD_INCLUSION.
function(zyn_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZYN_UNITY_BUILD})
  if(ZYN_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes every file of a batch but the first for a header, and warns of a type there
    # whose member's type is file-local (as it would in a header shared by several files).
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# zyn_add_layer(<name> [DEPS libs...] [PRIVATE_DEPS libs...])
# One static library per source folder: every .cpp/.h of the folder belongs to it. DEPS are what
# the folder's headers include (its users see them too); PRIVATE_DEPS only its .cpp files use.
# A third-party library is private unless a header of ours includes it.
function(zyn_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${_src})
  zyn_autogen_follows(${name} ${_src})
  zyn_unity_batches(${name})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The headers nearly every test file includes, compiled once per layer (see zyn_add_layer_tests).
set(ZYN_TEST_PRECOMPILED <gtest/gtest.h> <algorithm> <atomic> <chrono> <functional> <memory>
    <string> <thread> <vector> <QObject> <QString>)

# zyn_add_layer_tests(<layer> LIBS libs... [PRECOMPILE headers...] [DEVSIM_TOO names...]
#                     [ONE_THREAD names...])
# Every tests/<layer>/*_test.cpp becomes one executable; each test case is registered with CTest
# under the layer's label. Shared fixtures of the folder (*.cpp without _test) are compiled once,
# into the object library tests_<layer>_support whose objects every executable of the layer links
# as its own. That library also builds the layer's precompiled header (ZYN_TEST_PRECOMPILED and the
# PRECOMPILE headers), which every executable of the layer reuses.
# The files named in DEVSIM_TOO (without extension) run against simulated devices end to end:
# their cases carry the `devsim` label as well.
# The files named in ONE_THREAD never start a thread: ThreadSanitizer has nothing to check in them,
# so the target tests_<layer>_threaded, which the ThreadSanitizer pass builds, leaves them out.
# Their cases run with ZYN_TEST_ONE_THREAD=1, and outside the sanitizers the test program fails a
# run that started a thread (see support/test_main.cpp): a file that comes to start one must leave
# the list.
function(zyn_add_layer_tests layer)
  cmake_parse_arguments(ARG "" "" "LIBS;PRECOMPILE;DEVSIM_TOO;ONE_THREAD" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  zyn_autogen_follows(tests_${layer} ${_all})
  set(_support ${_all})
  if(_tests)
    list(REMOVE_ITEM _support ${_tests})
  endif()
  _zyn_test_support(${layer} "${_support}" "${ARG_LIBS}" "${ARG_PRECOMPILE}")
  set(_targets "")
  set(_threaded "")
  set(_named "")
  foreach(_t ${_tests})
    get_filename_component(_n "${_t}" NAME_WE)
    list(APPEND _named ${_n})
    set(_target "${layer}_${_n}")
    set(_environment "")
    if(_n IN_LIST ARG_ONE_THREAD)
      set(_environment ENVIRONMENT ZYN_TEST_ONE_THREAD=1)
    else()
      list(APPEND _threaded ${_target})
    endif()
    add_executable(${_target} ${_t})
    # Most test files declare no QObject (the layer's fixtures do, in the support library): moc
    # has nothing to do there, though its step and its empty compile cost a quarter second.
    file(STRINGS "${_t}" _moc_needed REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"")
    if(NOT _moc_needed)
      set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
    endif()
    # A file whose cases ask for a private network namespace runs whole inside one (see
    # support/in-private-netns): each such case would otherwise start the program a second time.
    file(STRINGS "${_t}" _netns REGEX "ZYN_RUN_IN_PRIVATE_NETNS\\(\\)")
    if(_netns)
      set_target_properties(${_target} PROPERTIES CROSSCOMPILING_EMULATOR
                                                  "${PROJECT_SOURCE_DIR}/tests/support/in-private-netns")
    endif()
    target_link_libraries(${_target} PRIVATE tests_${layer}_support)
    target_precompile_headers(${_target} REUSE_FROM tests_${layer}_support)
    _zyn_skip_precompiled(${_target} "${_target}_autogen/mocs_compilation.cpp")
    # A row of a value-parameterised table is named by its test name ("Suite.Test/row_name", or
    # its index where the table gives no names), never by the printed value, which can hold
    # addresses that change from build to build.
    gtest_discover_tests(${_target}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${layer} TIMEOUT 300 ${_environment})
    set(_labels ${layer})
    if(_n IN_LIST ARG_DEVSIM_TOO)
      list(APPEND _labels devsim)
    endif()
    _zyn_case_labels(${_target} "${_labels}")
    list(APPEND _targets ${_target})
  endforeach()
  foreach(_n ${ARG_ONE_THREAD})
    if(NOT _n IN_LIST _named)
      message(FATAL_ERROR "ONE_THREAD names ${_n}, which is no test file of tests/${layer}")
    endif()
  endforeach()
  add_custom_target(tests_${layer} DEPENDS ${_targets})
  add_custom_target(tests_${layer}_threaded DEPENDS ${_threaded})
endfunction()

# The labels of <target>'s discovered cases, set by a script that CTest runs after the discovery's
# own (it sees the list of discovered cases; a property set at discovery takes one value). When
# ZYN_TEST_THREAD_RECORD names the folder of a recorded run (see support/test_main.cpp), the cases
# that run recorded also carry `one-thread` (no thread and no process: the ThreadSanitizer pass of
# scripts/test leaves them out) and `waits` (mostly waited: scripts/test runs them beside the
# others). The cases tests/waiting-cases.txt lists carry `waits` too, with or without a record.
function(_zyn_case_labels target labels)
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(CONFIGURE OUTPUT "${_script}" @ONLY CONTENT [=[
# The discovered cases among the rest of the arguments, each once.
function(_zyn_discovered out)
  set(_cases "")
  foreach(_case IN LISTS ARGN)
    list(FIND @target@_TESTS "${_case}" _at)
    if(NOT _at EQUAL -1)
      list(APPEND _cases "${_case}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _cases)
  set(${out} "${_cases}" PARENT_SCOPE)
endfunction()

# The cases recorded in <record folder>/<file>, if there is such a record.
function(_zyn_recorded file out)
  set(_recorded "")
  set(_record "$ENV{ZYN_TEST_THREAD_RECORD}/${file}")
  if(NOT "$ENV{ZYN_TEST_THREAD_RECORD}" STREQUAL "" AND EXISTS "${_record}")
    file(STRINGS "${_record}" _recorded)
  endif()
  set(${out} "${_recorded}" PARENT_SCOPE)
endfunction()

if(@target@_TESTS)
  set_tests_properties(${@target@_TESTS} PROPERTIES LABELS "@labels@")
  _zyn_recorded("@target@.txt" _one)
  _zyn_recorded("@target@.waits.txt" _waits)
  file(STRINGS "@PROJECT_SOURCE_DIR@/tests/waiting-cases.txt" _listed REGEX "^@target@ ")
  list(TRANSFORM _listed REPLACE "^@target@ " "")
  _zyn_discovered(_one ${_one})
  _zyn_discovered(_waits ${_waits} ${_listed})
  # Cases in both records, then in one only; each group's labels set in one call.
  set(_both ${_one})
  if(_waits)
    list(REMOVE_ITEM _one ${_waits})
  endif()
  if(_one)
    list(REMOVE_ITEM _both ${_one})
    set_tests_properties(${_one} PROPERTIES LABELS "@labels@;one-thread")
  endif()
  if(_both)
    list(REMOVE_ITEM _waits ${_both})
    set_tests_properties(${_both} PROPERTIES LABELS "@labels@;one-thread;waits")
  endif()
  if(_waits)
    set_tests_properties(${_waits} PROPERTIES LABELS "@labels@;waits")
  endif()
endif()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
endfunction()

# The object library of a test layer: its shared fixtures (or an empty file where it has none),
# what every test of the layer links, and the precompiled header the tests reuse. Its objects
# are linked whole, as when each test listed them as sources: a fixture that only registers
# itself (a gtest environment) still runs.
function(_zyn_test_support layer support libs precompile)
  if(NOT support)
    set(support "${CMAKE_CURRENT_BINARY_DIR}/tests_${layer}_support.cpp")
    file(CONFIGURE OUTPUT "${support}" CONTENT "// The precompiled header's own source.\n")
  endif()
  add_library(tests_${layer}_support OBJECT ${support})
  _zyn_skip_precompiled(tests_${layer}_support "tests_${layer}_support_autogen/mocs_compilation.cpp")
  target_link_libraries(tests_${layer}_support PUBLIC ${libs} GTest::gtest GTest::gmock
                        zyn_test_main)
  # The source tree, for tests that read committed files (__FILE__ may be relative under ccache).
  target_compile_definitions(tests_${layer}_support PUBLIC ZYN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(tests_${layer}_support PRIVATE ${ZYN_TEST_PRECOMPILED} ${precompile})
  # The tests' own code is optimised less than the code it tests: at -O2 most of a test file's
  # compile time is spent optimising its cases (a third less at -O1), which run once. The layer's
  # precompiled header and every test executable of the layer take the same level (PUBLIC).
  target_compile_options(tests_${layer}_support PUBLIC $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# Files of the build folder that mostly have nothing to compile (the moc collection when no class
# needs moc) skip the precompiled header: loading it costs seconds, parsing nothing costs none.
function(_zyn_skip_precompiled target)
  foreach(_f ${ARGN})
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${_f}" TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
