# kolebnik_module(<target> DIR <folder> [LIBS <libs>...])
# One static library per folder; its sources are every .cpp in it, so a new
# file needs no edit here. A folder without sources yet gives an interface
# library, so dependants link it all the same.
function(kolebnik_module target)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# kolebnik_add_test(<name> SOURCES <files>... LIBS <libs>... LABELS <labels>...
#                   [PROPERTIES <test properties>...])
# One test binary per area, one ctest entry per test case, so a failure names its case and
# ctest -j spreads the cases. Label "core" marks the tests that also run under the sanitizers;
# "gui" needs Qt offscreen; "real-device" needs a sound server. PROPERTIES apply to every case.
# Target tests-<label> builds the binaries of one label, so a build that runs only some labels
# (the sanitizer builds) compiles only those.
include(GoogleTest)
function(kolebnik_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Names carry the parameter's name or index, never its printed bytes: those hold addresses
  # (a name that changes from build to build) and are cut at the first space (two cases under
  # one name, one of them lost). Listing the cases starts the binary (a GUI test makes its
  # QApplication first): a loaded machine or a sanitizer build needs more than the default
  # five seconds for that.
  gtest_discover_tests(${name}
    NO_PRETTY_TYPES NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 ${ARG_PROPERTIES})
  foreach(label ${ARG_LABELS})
    if(NOT TARGET tests-${label})
      add_custom_target(tests-${label})
    endif()
    add_dependencies(tests-${label} ${name})
  endforeach()
endfunction()
