# Fails unless LIBRARY's dynamic symbol table defines exactly the audio library's eight functions.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected BASS_ChannelPlay BASS_ChannelSetAttribute BASS_ChannelStop BASS_Free
    BASS_GetDeviceInfo BASS_Init BASS_StreamCreateFile BASS_StreamFree)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
