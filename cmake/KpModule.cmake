# Device modules: ELF shared objects that carry their device file names (kp180vm.dll, ...),
# export exactly the entry points listed in their exports file (plus DllMain), bind their own
# symbols first and leave nothing undefined.  Each gets a test that compares its dynamic symbol
# table with that list.
#
#   kp_device_library(<target> NAME <file name> DIR <device dir> EXPORTS <list file>
#                     SOURCES ... [LIBS ...] [NO_DLLMAIN] [RESOURCES <script>] [SONAME <name>])
#
# SONAME sets the module name the library carries in its own dynamic section (its export
# directory's name on the device) where it differs from the file name; CMake writes the file
# name otherwise.
# RESOURCES compiles the module's resource script (kp_module_resources below) and exports its
# anchor symbol beside the listed entry points.

# Generated files that a build step depends on (a module's version script, its list of entry
# points) are written only when their text changes.  Every run of the scripts configures again;
# a file written anew each time would carry a new time and relink every module that names it in
# LINK_DEPENDS, so that a second run with nothing changed would rebuild about thirty modules.
#   kp_write_if_changed(<path> <text>)
function(kp_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

# The device image: every module and program laid into the device's own folders (\Windows and
# \Program Files) joins the "device_image" target (defined once all folders are read), which is
# all that scripts/run needs built.  The test programs and benchmarks stay out of that build, and
# so do the fixture modules: those of the tests/ folders, and the variants that tests lay in
# folders of their own (\ITest, \KpMod..., \Pilotless).
#   kp_device_image_add(<target> [DIR <device dir>])
function(kp_device_image_add target)
  cmake_parse_arguments(A "" "DIR" "" ${ARGN})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests(/|$)")
    return()
  endif()
  if(A_DIR AND NOT A_DIR MATCHES "^(Windows|Program Files)(/|$)")
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KP_DEVICE_IMAGE_TARGETS ${target})
endfunction()

# Lists the files of the image's modules and programs, one path a line relative to the image,
# in device-image.files of the build folder, from which scripts/run lays its fresh device root:
# what a full build adds to the image for the tests never reaches a run.  Called once every
# folder is read; the list is rewritten only when it changes.
function(kp_device_image_manifest)
  get_property(targets GLOBAL PROPERTY KP_DEVICE_IMAGE_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets ITEMS coredll)
    string(APPEND lines "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${KP_DEVICE_DIR}>\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/device-image.files" CONTENT "${lines}")
endfunction()

function(kp_device_library target)
  cmake_parse_arguments(A "NO_DLLMAIN" "NAME;DIR;EXPORTS;RESOURCES;SONAME" "SOURCES;LIBS" ${ARGN})
  get_filename_component(base "${A_NAME}" NAME_WLE)
  get_filename_component(ext "${A_NAME}" LAST_EXT)

  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${base}"
    SUFFIX "${ext}"
    LIBRARY_OUTPUT_DIRECTORY "${KP_DEVICE_DIR}/${A_DIR}")
  target_link_libraries(${target} PRIVATE coredll ${A_LIBS})
  kp_device_image_add(${target} DIR "${A_DIR}")
  if(A_SONAME)
    set_target_properties(${target} PROPERTIES NO_SONAME ON)
    target_link_options(${target} PRIVATE "-Wl,-soname,${A_SONAME}")
  endif()

  # The version script: the listed names global, everything else local.  It is anonymous so
  # that no version node appears among the module's symbols.
  set(list_file "${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS}")
  file(STRINGS "${list_file}" names REGEX "^[A-Za-z_]")
  if(NOT A_NO_DLLMAIN)
    list(APPEND names DllMain)
  endif()
  if(A_RESOURCES)
    kp_module_resources(${target} "${A_RESOURCES}")
    list(APPEND names ${KP_RESOURCE_ANCHOR})
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
  list(JOIN names ";\n    " body)
  kp_write_if_changed("${script}" "{\n  global:\n    ${body};\n  local: *;\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${script}" -Wl,-Bsymbolic -Wl,--no-undefined)

  set(expect "${CMAKE_CURRENT_BINARY_DIR}/${target}.expected-exports")
  list(SORT names)
  list(JOIN names "\n" expected)
  kp_write_if_changed("${expect}" "${expected}\n")
  add_test(NAME exports.${target}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${target}> "${expect}")
  set_tests_properties(exports.${target} PROPERTIES LABELS unit)
endfunction()

# Sources that read files kept beside them (a model script, golden data, a benchmark's peer)
# find them through KP_SOURCE_DIR, the absolute folder of each source, rather than __FILE__:
# a compiler cache with a base directory hands the compiler relative paths, so __FILE__ names the
# file relative to the build folder, which is not where tests run.  Only these sources carry the
# definition, so every other object's compile line stays the same in every checkout and a shared
# cache still serves them.
#   kp_source_dir(<source>...)        (sources of the calling folder, relative or absolute)
function(kp_source_dir)
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(folder "${path}" DIRECTORY)
    set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_DEFINITIONS "KP_SOURCE_DIR=\"${folder}\"")
  endforeach()
endfunction()

# A GoogleTest program registered with CTest under the given labels.
#   kp_gtest(<target> LABELS ... SOURCES ... [LIBS ...])
function(kp_gtest target)
  cmake_parse_arguments(A "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  if(KP_TEST_LABELS)
    set(selected FALSE)
    foreach(label IN LISTS A_LABELS)
      if(label MATCHES "^(${KP_TEST_LABELS})$")
        set(selected TRUE)
      endif()
    endforeach()
    if(NOT selected)
      # Still defined, so that a target depending on it keeps building, but not compiled for
      # nothing and not registered (its tests would only stand there as not built).
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      return()
    endif()
  endif()
  include(GoogleTest)
  # A case named "...WalkDriver" is the child process a walk starts (the program whose file calls
  # fail or are killed); it checks nothing on its own, so it is not registered as a test.
  gtest_discover_tests(${target} PROPERTIES LABELS "${A_LABELS}" DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*.*WalkDriver")
endfunction()

# A module's resources: the resource script is compiled by platform/tools/rc/kprc.py into a C++
# file that defines the exported anchor array (layout: platform/coredll/ResourceBlob.h), and that
# file joins the target's sources.  A device library names the anchor among its exports through
# kp_device_library(... RESOURCES <script>); a program gets it in its dynamic symbols here (an
# export test of the program must count it).
#   kp_module_resources(<target> <script>)
set(KP_RESOURCE_ANCHOR KpResourceAnchor)
set(KP_RESOURCE_COMPILER ${CMAKE_CURRENT_LIST_DIR}/../platform/tools/rc/kprc.py)
function(kp_module_resources target script)
  get_filename_component(script_path "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.resources.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND /usr/bin/python3 ${KP_RESOURCE_COMPILER} "${script_path}" -o "${out}" --depfile "${out}.d"
    DEPENDS "${script_path}" ${KP_RESOURCE_COMPILER}
    DEPFILE "${out}.d"
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  # A program exports nothing unless told: its anchor must reach the dynamic symbol table, where
  # the loader and the file readers look for it.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "-Wl,--export-dynamic-symbol=${KP_RESOURCE_ANCHOR}")
  endif()
endfunction()

# Device programs: ELF executables with their device file names (KVExe.exe, ...) that export
# exactly the entry points listed in their exports file (and the resource anchor when they carry
# resources), through a dynamic symbol list.  Each gets a test that compares its dynamic symbol
# table with that list, as for the libraries above.
#
#   kp_device_program(<target> NAME <file name> DIR <device dir> EXPORTS <list file>
#                     SOURCES ... [LIBS ...] [RESOURCES <script>])
function(kp_device_program target)
  cmake_parse_arguments(A "" "NAME;DIR;EXPORTS;RESOURCES" "SOURCES;LIBS" ${ARGN})
  get_filename_component(base "${A_NAME}" NAME_WLE)
  get_filename_component(ext "${A_NAME}" LAST_EXT)

  add_executable(${target} ${A_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${base}"
    SUFFIX "${ext}"
    RUNTIME_OUTPUT_DIRECTORY "${KP_DEVICE_DIR}/${A_DIR}")
  target_link_libraries(${target} PRIVATE coredll ${A_LIBS})
  kp_device_image_add(${target} DIR "${A_DIR}")

  set(list_file "${CMAKE_CURRENT_SOURCE_DIR}/${A_EXPORTS}")
  file(STRINGS "${list_file}" names REGEX "^[A-Za-z_]")
  if(A_RESOURCES)
    kp_module_resources(${target} "${A_RESOURCES}")
    list(APPEND names ${KP_RESOURCE_ANCHOR})
  endif()
  set(dynlist "${CMAKE_CURRENT_BINARY_DIR}/${target}.dynamic-list")
  list(JOIN names ";\n  " body)
  kp_write_if_changed("${dynlist}" "{\n  ${body};\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dynlist}")
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${dynlist}" -Wl,--no-undefined)

  set(expect "${CMAKE_CURRENT_BINARY_DIR}/${target}.expected-exports")
  list(SORT names)
  list(JOIN names "\n" expected)
  kp_write_if_changed("${expect}" "${expected}\n")
  add_test(NAME exports.${target}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${target}> "${expect}")
  set_tests_properties(exports.${target} PROPERTIES LABELS unit)
endfunction()
