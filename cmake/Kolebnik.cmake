# kolebnik_expose_headers(<target> <folder>...)
# A module sees another module's headers only when it links that module, so the build holds the
# layers: each target gets an include folder of its own with links to just the headers of its
# folders, under the names the sources spell ("audio/TAudio.h"). Including a header of a module
# that is not linked fails to compile. The folder is made anew at each configure, so a header
# that moved or went away leaves no link behind.
function(kolebnik_expose_headers target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kolebnik_module(<target> DIR <folder>... [LIBS <libs>...])
# One static library per module; its sources are every .cpp in its folders, so a new file needs
# no edit here. Its headers are those of its folders; LIBS are the modules it may include.
function(kolebnik_module target)
  cmake_parse_arguments(ARG "" "" "DIR;LIBS" ${ARGN})
  set(sources)
  set(folders)
  foreach(dir ${ARG_DIR})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    list(APPEND folders ${folder})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_options(${target} PRIVATE ${KOLEBNIK_STRICT_WARNINGS})
  kolebnik_expose_headers(${target} ${folders})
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
  # The tests' own helpers ("tests/gui/WindowDriving.h"); modules' headers come with LIBS.
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/include/tests)
  # Names carry the parameter's name or index, never its printed bytes: those hold addresses
  # (a name that changes from build to build) and are cut at the first space (two cases under
  # one name, one of them lost). Listing the cases starts the binary (a GUI test makes its
  # QApplication first): a loaded machine or a sanitizer build needs more than the default
  # five seconds for that.
  gtest_discover_tests(${name}
    NO_PRETTY_TYPES NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 ${ARG_PROPERTIES})
  kolebnik_test_group(${name} ${ARG_LABELS})
endfunction()

# kolebnik_test_group(<target> <labels>...)
# Puts a test binary into the tests-<label> targets; a test added without kolebnik_add_test
# names its binary here so that a build of one label still builds it.
function(kolebnik_test_group target)
  foreach(label ${ARGN})
    if(NOT TARGET tests-${label})
      add_custom_target(tests-${label})
    endif()
    add_dependencies(tests-${label} ${target})
  endforeach()
endfunction()
