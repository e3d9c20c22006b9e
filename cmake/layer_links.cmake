# The libraries each of the tree's libraries may reach, directly or through the ones it links,
# in the order scripts/check_layers holds the includes to; a link across it stops the
# configuration, naming the library and the edge. CLI11 is linked by tenants_cli alone.
set(TENANTS_LAYER_LINKS
  "tenants_base:"
  "tenants_cli:tenants_base"
  "tenants_register:tenants_base"
  "tenants_files:tenants_base,tenants_register"
  "tenants_console:tenants_base"
  "tenants_terminal:tenants_base,tenants_console"
  "tenants_core:tenants_base,tenants_register,tenants_files,tenants_cli,tenants_console,tenants_server"
  "tenants_server:tenants_base,tenants_register,tenants_files"
  "tenants_companion:tenants_base,tenants_register,tenants_files,tenants_cli,tenants_server"
  "tenants_payee:tenants_base,tenants_register,tenants_files")

# The tree's libraries that `target` links, directly or through others, PRIVATE links too.
function(tenants_reached target out)
  set(reached "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(NOT libs)
      continue()
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib MATCHES "^tenants_" AND TARGET ${lib} AND NOT lib IN_LIST reached)
        list(APPEND reached ${lib})
        list(APPEND todo ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

function(tenants_check_layer_links)
  foreach(rule IN LISTS TENANTS_LAYER_LINKS)
    string(REPLACE ":" ";" parts "${rule}")
    list(GET parts 0 target)
    set(allowed "")
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 1 allowed)
      string(REPLACE "," ";" allowed "${allowed}")
    endif()
    tenants_reached(${target} reached)
    foreach(lib IN LISTS reached)
      if(NOT lib IN_LIST allowed)
        message(FATAL_ERROR "${target} reaches ${lib}, which its layer may not link (cmake/layer_links.cmake)")
      endif()
    endforeach()
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct AND NOT target STREQUAL "tenants_cli" AND "CLI11::CLI11" IN_LIST direct)
      message(FATAL_ERROR "${target} links CLI11 itself: it comes with tenants_cli")
    endif()
  endforeach()
endfunction()
