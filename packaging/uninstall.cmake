# Removes what the last `cmake --install` of a build folder installed, as its manifest lists
# it, under the same DESTDIR (the manifest holds the paths without it), and then the folders
# that install made (install_new_dirs.txt beside the manifest) once they are empty: a folder
# that was there before the install stays, and so does one that holds other files.
# DESTDIR=... cmake -DMANIFEST=build/install_manifest.txt -P packaging/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (run make install first)")
endif()
file(STRINGS "${MANIFEST}" listed)
foreach(f ${listed})
  set(f "$ENV{DESTDIR}${f}")
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    message(STATUS "Removing ${f}")
    file(REMOVE "${f}")
  endif()
endforeach()
get_filename_component(build "${MANIFEST}" DIRECTORY)
set(record "${build}/install_new_dirs.txt")
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
  # Deepest first, so share/doc/tenants/docs goes before share/doc/tenants.
  list(SORT made ORDER DESCENDING)
  foreach(dir ${made})
    set(dir "$ENV{DESTDIR}${dir}")
    # rmdir takes only an empty folder, whatever came into it since
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
      if(kept EQUAL 0)
        message(STATUS "Removing ${dir}/")
      endif()
    endif()
  endforeach()
  file(REMOVE "${record}")
endif()
file(REMOVE "${MANIFEST}")
