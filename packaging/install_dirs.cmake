# The folders an install makes, for packaging/uninstall.cmake to remove once they are empty.
# Included by `cmake --install` with `tenants_dirs` (the folders the install rules fill,
# under the prefix unless absolute) and `tenants_record` (where the list is kept):
# - before the first file is put in place, writes to the record those folders and their
#   parents that are not there yet. Folders an earlier install into the same place noted
#   that are still there stay noted, so that installing twice forgets none of them;
# - with `tenants_after`, once every file is in place, fails when one lies outside those
#   folders, whose making the record would then miss.
set(full)
foreach(dir ${tenants_dirs})
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  get_filename_component(dir "${dir}" ABSOLUTE)
  list(APPEND full "${dir}")
endforeach()

if(tenants_after)
  foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(dir "${dir}" ABSOLUTE)
    set(known FALSE)
    foreach(d ${full})
      string(FIND "${d}/" "${dir}/" at)
      if(at EQUAL 0)
        set(known TRUE)
      endif()
    endforeach()
    if(NOT known)
      message(FATAL_ERROR "${file} lies outside the folders in TENANTS_INSTALL_DIRS")
    endif()
  endforeach()
  return()
endif()

set(noted)
if(EXISTS "${tenants_record}")
  file(STRINGS "${tenants_record}" earlier)
  foreach(dir ${earlier})
    if(IS_DIRECTORY "$ENV{DESTDIR}${dir}")
      list(APPEND noted "${dir}")
    endif()
  endforeach()
endif()
foreach(dir ${full})
  while(NOT dir STREQUAL "/" AND NOT dir STREQUAL "" AND NOT EXISTS "$ENV{DESTDIR}${dir}")
    list(APPEND noted "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES noted)
string(REPLACE ";" "\n" text "${noted}")
file(WRITE "${tenants_record}" "${text}")
