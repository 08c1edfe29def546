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
#                     [ONE_THREAD names...] [ADDRESS_TOO names...])
# Every tests/<layer>/*_test.cpp is built into one of the layer's test programs; each test case is
# registered with CTest under the layer's label. A program holds the files that need the same
# treatment (below), compiled in batches of ZYN_TEST_UNITY_BATCH files where ZYN_UNITY_BUILD is on
# (a batch parses the heavy headers its files share once): a file-local name (anonymous namespace,
# `static`) shares its batch with the other files of its folder, so two files of a folder never
# give one name two meanings. The program of a file is <layer>_tests, or with the words of its
# treatment between: <layer>[_one_thread][_netns][_devsim][_address]_tests (zyn_layer_test_program
# gives it). Each case runs in a process of its own, as before.
# Shared fixtures of the folder (*.cpp without _test) are compiled once, into the object library
# tests_<layer>_support whose objects every program of the layer links as its own. That library
# also builds the layer's precompiled header (ZYN_TEST_PRECOMPILED and the PRECOMPILE headers),
# which every program of the layer reuses.
# The treatments:
# - ONE_THREAD names files whose cases never start a thread: ThreadSanitizer has nothing to check
#   in them, so the target tests_<layer>_threaded, which the ThreadSanitizer pass builds, leaves
#   their program out. Their cases run with ZYN_TEST_ONE_THREAD=1, and outside the sanitizers the
#   test program fails a run that started a thread (see support/test_main.cpp): a file that comes
#   to start one must leave the list.
# - A file whose cases ask for a private network namespace (ZYN_RUN_IN_PRIVATE_NETNS()) runs whole
#   inside one (see support/in-private-netns): each such case would otherwise start the program a
#   second time.
# - DEVSIM_TOO names files that run against simulated devices end to end: their cases carry the
#   `devsim` label as well.
# - ADDRESS_TOO names files that the AddressSanitizer pass runs: the target tests_<layer>_address
#   builds their programs alone (tests_address every layer's), their cases carry the `address`
#   label, and <build>/address-too/<layer>.txt lists them ("<program> <file>" a line), for the
#   pass to check that each started a case (see support/test_main.cpp).
function(zyn_add_layer_tests layer)
  cmake_parse_arguments(ARG "" "" "LIBS;PRECOMPILE;DEVSIM_TOO;ONE_THREAD;ADDRESS_TOO" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  zyn_autogen_follows(tests_${layer} ${_all})
  set(_support ${_all})
  if(_tests)
    list(REMOVE_ITEM _support ${_tests})
  endif()
  _zyn_test_support(${layer} "${_support}" "${ARG_LIBS}" "${ARG_PRECOMPILE}")
  # Each file to its program, by its treatment (the words of the program's name).
  set(_named "")
  set(_programs "")
  foreach(_t ${_tests})
    get_filename_component(_n "${_t}" NAME_WE)
    list(APPEND _named ${_n})
    set(_words "")
    if(_n IN_LIST ARG_ONE_THREAD)
      list(APPEND _words one_thread)
    endif()
    file(STRINGS "${_t}" _netns REGEX "ZYN_RUN_IN_PRIVATE_NETNS\\(\\)")
    if(_netns)
      list(APPEND _words netns)
    endif()
    if(_n IN_LIST ARG_DEVSIM_TOO)
      list(APPEND _words devsim)
    endif()
    if(_n IN_LIST ARG_ADDRESS_TOO)
      list(APPEND _words address)
    endif()
    string(JOIN _ _program ${layer} ${_words} tests)
    list(APPEND _programs ${_program})
    list(APPEND _files_${_program} "${_t}")
    set(_words_${_program} ${_words})
    set_property(GLOBAL PROPERTY ZYN_TEST_PROGRAM_${layer}_${_n} ${_program})
  endforeach()
  foreach(_list ONE_THREAD DEVSIM_TOO ADDRESS_TOO)
    foreach(_n ${ARG_${_list}})
      if(NOT _n IN_LIST _named)
        message(FATAL_ERROR "${_list} names ${_n}, which is no test file of tests/${layer}")
      endif()
    endforeach()
  endforeach()
  _zyn_address_list(${layer} "${ARG_ADDRESS_TOO}")
  list(REMOVE_DUPLICATES _programs)
  set(_threaded "")
  set(_address "")
  foreach(_program ${_programs})
    _zyn_test_program(${layer} ${_program} "${_files_${_program}}" "${_words_${_program}}")
    if(NOT "one_thread" IN_LIST _words_${_program})
      list(APPEND _threaded ${_program})
    endif()
    if("address" IN_LIST _words_${_program})
      list(APPEND _address ${_program})
    endif()
  endforeach()
  add_custom_target(tests_${layer} DEPENDS ${_programs})
  add_custom_target(tests_${layer}_threaded DEPENDS ${_threaded})
  add_custom_target(tests_${layer}_address DEPENDS ${_address})
  if(NOT TARGET tests_address)
    add_custom_target(tests_address)
  endif()
  add_dependencies(tests_address tests_${layer}_address)
endfunction()

# Writes <build>/address-too/<layer>.txt: a line "<program> <file>" for each file the layer lists
# under ADDRESS_TOO (an empty file where it lists none, so that a list emptied later leaves no
# stale line). Rewritten only when it changes.
function(_zyn_address_list layer names)
  set(_lines "")
  foreach(_n ${names})
    get_property(_program GLOBAL PROPERTY ZYN_TEST_PROGRAM_${layer}_${_n})
    string(APPEND _lines "${_program} ${_n}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/address-too/${layer}.txt" CONTENT "${_lines}" @ONLY)
endfunction()

# zyn_layer_test_program(<variable> <layer> <file name without extension>)
# The test program zyn_add_layer_tests built the file into, for what a folder adds to it.
function(zyn_layer_test_program out layer name)
  get_property(_program GLOBAL PROPERTY ZYN_TEST_PROGRAM_${layer}_${name})
  if(NOT _program)
    message(FATAL_ERROR "${name} is no test file of tests/${layer}")
  endif()
  set(${out} ${_program} PARENT_SCOPE)
endfunction()

# One test program of a layer: its files, compiled in batches, and its cases found and labelled;
# `words` its treatment (one_thread, netns, devsim, address).
function(_zyn_test_program layer program files words)
  add_executable(${program} ${files})
  zyn_unity_batches(${program})
  set_target_properties(${program} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ZYN_TEST_UNITY_BATCH})
  # Most test files declare no QObject (the layer's fixtures do, in the support library): moc
  # has nothing to do there, though its step and its empty compile cost a quarter second.
  set(_moc_needed "")
  foreach(_t ${files})
    file(STRINGS "${_t}" _moc REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"[^\"]*\\.moc\"")
    list(APPEND _moc_needed ${_moc})
  endforeach()
  if(NOT _moc_needed)
    set_target_properties(${program} PROPERTIES AUTOMOC OFF)
  endif()
  set(_environment "")
  if("one_thread" IN_LIST words)
    set(_environment ENVIRONMENT ZYN_TEST_ONE_THREAD=1)
  endif()
  if("netns" IN_LIST words)
    set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR
                                                "${PROJECT_SOURCE_DIR}/tests/support/in-private-netns")
  endif()
  # The program's own name, for the cases that check what the code under test derives from it.
  target_compile_definitions(${program} PRIVATE ZYN_TEST_PROGRAM="${program}")
  target_link_libraries(${program} PRIVATE tests_${layer}_support)
  target_precompile_headers(${program} REUSE_FROM tests_${layer}_support)
  _zyn_skip_precompiled(${program} "${program}_autogen/mocs_compilation.cpp")
  # A row of a value-parameterised table is named by its test name ("Suite.Test/row_name", or
  # its index where the table gives no names), never by the printed value, which can hold
  # addresses that change from build to build.
  gtest_discover_tests(${program}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${layer} TIMEOUT 300 ${_environment})
  set(_labels ${layer})
  foreach(_word devsim address)
    if(_word IN_LIST words)
      list(APPEND _labels ${_word})
    endif()
  endforeach()
  _zyn_case_labels(${program} "${_labels}")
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
