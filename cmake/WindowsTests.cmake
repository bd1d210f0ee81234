# Tests of the Windows build run under Wine: CMake runs each test program through a wrapper
# (the cross-compiling emulator) that starts it in a Wine prefix of this build's own. A fixture
# makes the prefix fresh and starts one wineserver for the whole run; another ends it.
set(SOUNDBOARD_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")

# Where Windows finds the DLLs the test programs need: the compiler's runtime and Qt's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE _winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_stdcxx_dir "${_stdcxx}" DIRECTORY)
get_filename_component(_winpthread_dir "${_winpthread}" DIRECTORY)
set(_winpath "Z:${_stdcxx_dir}" "Z:${_winpthread_dir}")
if(SOUNDBOARD_WINDOWS_QT)
    list(APPEND _winpath "Z:${SOUNDBOARD_WINDOWS_QT}/bin")
endif()
list(JOIN _winpath ";" SOUNDBOARD_WINEPATH)
string(REPLACE "/" "\\" SOUNDBOARD_WINEPATH "${SOUNDBOARD_WINEPATH}")

set(SOUNDBOARD_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
configure_file("${CMAKE_SOURCE_DIR}/scripts/windows/wine-run.sh.in" "${SOUNDBOARD_WINE_RUN}"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${SOUNDBOARD_WINE_RUN}")

# soundboard_wine_tests(): the prefix's start and stop, once per build folder.
function(soundboard_wine_tests)
    set(script "${CMAKE_SOURCE_DIR}/scripts/windows/wine-prefix.sh")
    add_test(NAME wine_prefix_start COMMAND "${script}" start "${SOUNDBOARD_WINEPREFIX}")
    add_test(NAME wine_prefix_stop COMMAND "${script}" stop "${SOUNDBOARD_WINEPREFIX}")
    set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine LABELS windows
        TIMEOUT 300)
    set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
endfunction()

# soundboard_wine_test_properties(<test>...): marks tests as needing the prefix.
function(soundboard_wine_test_properties)
    foreach(test IN LISTS ARGN)
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
        set_property(TEST ${test} APPEND PROPERTY LABELS windows)
    endforeach()
endfunction()
