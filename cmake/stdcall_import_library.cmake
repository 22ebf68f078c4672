# MinGW's linker, told to export undecorated names (--kill-at), also strips
# the stdcall suffixes from the import library it writes, so an application
# compiled against the public header (which references FindScannerEx@8)
# cannot link against it. dlltool -k writes an import library whose symbols
# keep the suffixes while the names it imports stay undecorated.
function(zrt_stdcall_import_library target def_file)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_DLLTOOL)
    find_program(CMAKE_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def_file} --dllname $<TARGET_FILE_NAME:${target}>
            --output-lib $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()
