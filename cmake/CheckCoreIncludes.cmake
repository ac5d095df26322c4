# Fails when a source of the core includes a platform layer, a GUI library or a system header
# of one system: the core is built and tested without them, on both systems alike. Run as
#   cmake -DROOT=<source folder> -P CheckCoreIncludes.cmake
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/app/*" "${ROOT}/tool/*" "${ROOT}/output/*" "${ROOT}/torrent/*")
list(APPEND sources OpenForms.h OpenForms.cpp OpenFormsDefinition.cpp)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "platform/(posix|qt|win32)/|<Q[A-Za-z]*>|<windows\\.h>|<(unistd|fcntl|spawn|signal|pthread|dirent)\\.h>|<sys/|<shlobj|<objbase|<winsock")
      string(APPEND faults "  ${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The core includes what belongs to a platform layer:\n${faults}")
endif()
message(STATUS "The core includes nothing of a platform layer (${sources})")
