# Removes what `cmake --install` installed into the system: every file its
# list names (installed-files.txt of the build folder), then the program's
# own folders (those named ambertide) once they are empty, then the list.
# Folders the install may share with other programs (bin/, the man pages'
# folder) stay, also when this install made them: nothing tells whether
# another program needs them.
#
#   cmake -DMANIFEST=BUILD/installed-files.txt -P uninstall.cmake
if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "uninstall.cmake needs -DMANIFEST=BUILD/installed-files.txt")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to remove: ${MANIFEST} does not exist (cmake --install writes it).")
endif()

file(STRINGS "${MANIFEST}" installed)
set(own_folders "")
foreach(file IN LISTS installed)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(FATAL_ERROR "${file} could not be removed.")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "ambertide")
    list(APPEND own_folders "${folder}")
  endif()
endforeach()

list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
  file(GLOB entries "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT entries)
    message(STATUS "Removing ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
