# Our audio library for Windows: the same decoding and mixer, the output through WASAPI, built
# once as a static core that tests link and as the DLL the program embeds and loads as bass.dll.
# The C libraries are linked in statically, so the DLL needs nothing but the system's own.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)

add_library(sb_audiolib STATIC
    audio_engine.cpp audio_engine.h
    audio_range.cpp audio_range.h
    decoded_stream.cpp decoded_stream.h
    device_number_file.cpp device_number_file_windows.cpp device_number_file.h
    device_registry.cpp device_registry.h
    resampler_pool.cpp resampler_pool.h
    mapped_file_windows.cpp mapped_file.h
    mixer.cpp mixer.h
    mpeg_decoder.cpp mpeg_decoder.h
    mpeg_header.cpp mpeg_header.h
    output_backend.h
    output_session.cpp output_session.h
    pull_backend.cpp pull_backend.h
    realtime_priority_windows.cpp realtime_priority.h
    resampler.cpp resampler.h
    sample_source.h
    wasapi_backend.cpp wasapi_backend.h
    bass.h bass_export.h)
target_include_directories(sb_audiolib PUBLIC "${CMAKE_SOURCE_DIR}")
# Qt-free: no moc run over it.
set_target_properties(sb_audiolib PROPERTIES AUTOMOC OFF)
target_compile_definitions(sb_audiolib PRIVATE UNICODE _UNICODE)
target_link_libraries(sb_audiolib PUBLIC PkgConfig::MPG123 PkgConfig::SOXR Threads::Threads
    ole32 avrt shlwapi shell32 uuid)

add_library(bass SHARED bass_exports.cpp)
target_link_libraries(bass PRIVATE sb_audiolib)
target_compile_definitions(bass PRIVATE AUDIOLIB_BUILDING)
# Only the functions marked for export leave the DLL; the C++ runtime goes inside it.
target_link_options(bass PRIVATE -static -static-libgcc -static-libstdc++ "LINKER:--no-undefined")
# The program embeds this file; its path is fixed so the embedding can depend on it by name.
set(SB_AUDIO_LIBRARY_FILE "${CMAKE_CURRENT_BINARY_DIR}/bass.dll" CACHE INTERNAL "The built bass.dll")
set_target_properties(bass PROPERTIES
    AUTOMOC OFF PREFIX "" SUFFIX ".dll" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
