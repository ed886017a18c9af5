# Project-wide warning and language settings, applied to our own targets only.
add_library(al_options INTERFACE)
target_compile_features(al_options INTERFACE cxx_std_20)
target_include_directories(al_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(al_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
if(AL_SANITIZE)
  target_compile_options(al_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(al_options INTERFACE -fsanitize=address,undefined)
endif()
if(AL_TSAN)
  target_compile_options(al_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(al_options INTERFACE -fsanitize=thread)
endif()
if(AL_FUZZ)
  # Libraries are instrumented for coverage; only the fuzz executables link the driver.
  target_compile_options(al_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(al_options INTERFACE -fsanitize=address,undefined)
endif()

# al_add_module(NAME DIR [LINK...])
# A static library made of every .cpp below DIR (not recursing into
# subfolders that have a CMakeLists.txt of their own). Adding a source file
# needs no edit here: re-running cmake picks it up.
function(al_add_module name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  # Folders with their own CMakeLists (e.g. app/main) build separately.
  file(GLOB_RECURSE subs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  foreach(s ${subs})
    get_filename_component(sd ${s} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${sd}/")
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    file(WRITE ${stub} "// ${dir} has no sources yet.\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC al_options ${ARGN})
endfunction()

# al_add_gtest(NAME SOURCES...): a GoogleTest executable linked against the
# whole project and the tests' helpers (tests/support), registered with
# CTest case by case, each labelled with the executable's name (ctest -L test_app).
function(al_add_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE al_all GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(TARGET al_test_support)
    target_link_libraries(${name} PRIVATE al_test_support)
  endif()
  target_compile_definitions(${name} PRIVATE AL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" AL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" LABELS ${name})
endfunction()

# al_add_bench(NAME SOURCES...): a Google Benchmark executable.
function(al_add_bench name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE al_all benchmark::benchmark Threads::Threads ZLIB::ZLIB BZip2::BZip2)
endfunction()

# al_add_fuzzer(NAME SOURCES...): a libFuzzer target (LLVMFuzzerTestOneInput).
# With AL_FUZZ it links libFuzzer; otherwise it links a small replay driver,
# and CTest replays the seed corpus fuzz/corpus/NAME (if present) through it
# so every target keeps compiling and its seeds keep passing.
function(al_add_fuzzer name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE al_all)
  if(AL_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(AL_BUILD_TESTS)
      set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(al_add_subdirs)
  file(GLOB kids LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(k ${kids})
    if(IS_DIRECTORY ${k} AND EXISTS ${k}/CMakeLists.txt)
      add_subdirectory(${k})
    endif()
  endforeach()
endfunction()
