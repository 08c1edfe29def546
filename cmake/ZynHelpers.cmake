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
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zyn_add_layer_tests(<layer> LIBS libs... [DEVSIM_TOO names...])
# Every tests/<layer>/*_test.cpp becomes one executable; each test case is registered with CTest
# under the layer's label. Shared fixtures of the folder (*.cpp without _test) go into every one.
# The files named in DEVSIM_TOO (without extension) run against simulated devices end to end:
# their cases carry the `devsim` label as well.
function(zyn_add_layer_tests layer)
  cmake_parse_arguments(ARG "" "" "LIBS;DEVSIM_TOO" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB _all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  zyn_autogen_follows(tests_${layer} ${_all})
  set(_support ${_all})
  if(_tests)
    list(REMOVE_ITEM _support ${_tests})
  endif()
  set(_targets "")
  foreach(_t ${_tests})
    get_filename_component(_n "${_t}" NAME_WE)
    set(_target "${layer}_${_n}")
    add_executable(${_target} ${_t} ${_support})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock zyn_test_main)
    # The source tree, for tests that read committed files (__FILE__ may be relative under ccache).
    target_compile_definitions(${_target} PRIVATE ZYN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # A row of a value-parameterised table is named by its test name ("Suite.Test/row_name", or
    # its index where the table gives no names), never by the printed value, which can hold
    # addresses that change from build to build.
    gtest_discover_tests(${_target}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${layer} TIMEOUT 300)
    if(_n IN_LIST ARG_DEVSIM_TOO)
      # The discovered cases' properties take one value per property: the second label is set by a
      # script that CTest runs after the discovery's own (it sees the list of discovered cases).
      set(_labels_script "${CMAKE_CURRENT_BINARY_DIR}/${_target}_labels.cmake")
      file(WRITE "${_labels_script}"
        "if(${_target}_TESTS)\n"
        "  set_tests_properties(\${${_target}_TESTS} PROPERTIES LABELS \"${layer};devsim\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels_script}")
    endif()
    list(APPEND _targets ${_target})
  endforeach()
  add_custom_target(tests_${layer} DEPENDS ${_targets})
endfunction()
