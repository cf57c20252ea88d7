# Device modules: ELF shared objects that carry their device file names (kp180vm.dll, ...),
# export exactly the entry points listed in their exports file (plus DllMain), bind their own
# symbols first and leave nothing undefined.  Each gets a test that compares its dynamic symbol
# table with that list.
#
#   kp_device_library(<target> NAME <file name> DIR <device dir> EXPORTS <list file>
#                     SOURCES ... [LIBS ...] [NO_DLLMAIN])

function(kp_device_library target)
  cmake_parse_arguments(A "NO_DLLMAIN" "NAME;DIR;EXPORTS" "SOURCES;LIBS" ${ARGN})
  get_filename_component(base "${A_NAME}" NAME_WLE)
  get_filename_component(ext "${A_NAME}" LAST_EXT)

  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${base}"
    SUFFIX "${ext}"
    LIBRARY_OUTPUT_DIRECTORY "${KP_DEVICE_DIR}/${A_DIR}")
  target_link_libraries(${target} PRIVATE coredll ${A_LIBS})

  # The version script: the listed names global, everything else local.  It is anonymous so
  # that no version node appears among the module's symbols.
  set(list_file "${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS}")
  file(STRINGS "${list_file}" names REGEX "^[A-Za-z_]")
  if(NOT A_NO_DLLMAIN)
    list(APPEND names DllMain)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
  list(JOIN names ";\n    " body)
  file(WRITE "${script}" "{\n  global:\n    ${body};\n  local: *;\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${script}" -Wl,-Bsymbolic -Wl,--no-undefined)

  set(expect "${CMAKE_CURRENT_BINARY_DIR}/${target}.expected-exports")
  list(SORT names)
  list(JOIN names "\n" expected)
  file(WRITE "${expect}" "${expected}\n")
  add_test(NAME exports.${target}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${target}> "${expect}")
  set_tests_properties(exports.${target} PROPERTIES LABELS unit)
endfunction()

# A GoogleTest program registered with CTest under the given labels.
#   kp_gtest(<target> LABELS ... SOURCES ... [LIBS ...])
function(kp_gtest target)
  cmake_parse_arguments(A "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${target} PROPERTIES LABELS "${A_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
