# Collects the C++ sources of the given folders, each folder on its own (subfolders that are
# targets of their own, the backends under src/platform, are not taken by their parent).
function(quarn_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    if(dir STREQUAL "src/platform")
      list(FILTER found EXCLUDE REGEX "/src/platform/(sim|linux|ffmpeg|yuv|posix)/")
    endif()
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
