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

# kolebnik_add_test(<name> SOURCES <files>... LIBS <libs>... LABELS <labels>...)
# One test binary per area. Label "core" marks the tests that also run under
# the sanitizers; "gui" needs Qt offscreen; "real-device" needs a sound server.
function(kolebnik_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KOLEBNIK_SKIP_MISSING_TESTS)  # while several people add tests at once
    foreach(src ${ARG_SOURCES})
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT EXISTS ${path})
        message(WARNING "${name}: ${src} missing, test skipped")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()
