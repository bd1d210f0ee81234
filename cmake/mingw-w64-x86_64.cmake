# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers (the -posix flavour, whose
# libstdc++ has std::thread and std::mutex). The C libraries built for Windows are found under
# SOUNDBOARD_WINDOWS_PREFIX (and Qt under SOUNDBOARD_WINDOWS_QT when it is there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_ASM_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${_mingw}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_mingw}-objdump CACHE FILEPATH "")

# Every program is one file: the C and C++ runtime and the thread library are linked in, so no
# MinGW DLL has to lie beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Directories searched for the target's libraries and headers: the MinGW sysroot (zlib from
# libz-mingw-w64-dev) and the cache's folders. Each is taken from the cache variable or the
# environment variable of its name, or else asked of the script that builds it (which names the
# folder of the current key without building anything); a folder that is not complete is left out.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(_scripts "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows")
foreach(_pair SOUNDBOARD_WINDOWS_PREFIX:build-libs.sh SOUNDBOARD_WINDOWS_QT:build-qt.sh)
    string(REPLACE ":" ";" _pair "${_pair}")
    list(GET _pair 0 _var)
    list(GET _pair 1 _script)
    if(NOT DEFINED ${_var} AND DEFINED ENV{${_var}})
        set(${_var} "$ENV{${_var}}")
    endif()
    if(NOT DEFINED ${_var})
        execute_process(COMMAND bash "${_scripts}/${_script}" --print
            OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(_found AND EXISTS "${_found}/.complete")
            set(${_var} "${_found}")
        else()
            set(${_var} "")
        endif()
    endif()
    set(${_var} "${${_var}}" CACHE PATH "Windows build cache folder (${_script})")
    if(${_var})
        list(APPEND CMAKE_FIND_ROOT_PATH "${${_var}}")
        list(APPEND CMAKE_PREFIX_PATH "${${_var}}")
    endif()
endforeach()
# try_compile projects see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SOUNDBOARD_WINDOWS_PREFIX SOUNDBOARD_WINDOWS_QT)

# pkg-config looks only at the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${SOUNDBOARD_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${_mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools (moc, rcc, uic) are the host's.
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools for the cross-build")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE _multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_multiarch AND EXISTS "${QT_HOST_PATH}/lib/${_multiarch}/cmake/Qt6HostInfo")
        set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/${_multiarch}/cmake" CACHE PATH "")
    else()
        set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/cmake" CACHE PATH "")
    endif()
endif()
