# brantel_resources(TARGET [ICON FILE] [SCRIPT FILE.rc] [RESOURCE NAME FILE]...)
# Builds data into TARGET (a program, or an OBJECT library linked into
# one) where the window layer looks for it:
#   ICON       the program's icon, MAINICON;
#   RESOURCE   FILE, unchanged, under NAME (a form description under its
#              form's class name);
#   SCRIPT     a resource script of Windows' own (the manifest, the version
#              information), compiled with BRANTEL_VERSION_RC ("1,0,0,0")
#              and BRANTEL_VERSION_TEXT ("1.0.0") from the project's version.
# On Windows they become the program's resources; elsewhere a source file
# per resource registers its bytes (EmbeddedResources.h) and SCRIPT is left
# out.
set(BRANTEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)
if(WIN32)
  enable_language(RC)
endif()

function(brantel_resources target)
  cmake_parse_arguments(arg "" "ICON;SCRIPT" "RESOURCE" ${ARGN})
  set(names)
  set(files)
  if(arg_ICON)
    list(APPEND names MAINICON)
    list(APPEND files ${arg_ICON})
  endif()
  set(pairs ${arg_RESOURCE})
  while(pairs)
    list(POP_FRONT pairs name file)
    list(APPEND names ${name})
    list(APPEND files ${file})
  endwhile()

  if(WIN32)
    set(lines "// Written by the build for ${target}.\n")
    set(type ICON)  # the first entry, when there is an icon
    if(NOT arg_ICON)
      set(type RCDATA)
    endif()
    foreach(name file IN ZIP_LISTS names files)
      get_filename_component(file "${file}" ABSOLUTE)
      string(TOUPPER "${name}" name)
      string(APPEND lines "${name} ${type} \"${file}\"\n")
      set(type RCDATA)
      list(APPEND depends ${file})
    endforeach()
    if(names)
      set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
      file(CONFIGURE OUTPUT ${rc} CONTENT "${lines}")
      set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${depends})
      target_sources(${target} PRIVATE ${rc})
    endif()
    if(arg_SCRIPT)
      get_filename_component(script "${arg_SCRIPT}" ABSOLUTE)
      get_filename_component(dir "${script}" DIRECTORY)
      string(REPLACE "." "," version_rc "${PROJECT_VERSION}.0")
      set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${dir})
      set_property(SOURCE ${script} APPEND PROPERTY COMPILE_DEFINITIONS
                   BRANTEL_VERSION_RC=${version_rc} BRANTEL_VERSION_TEXT=${PROJECT_VERSION})
      target_sources(${target} PRIVATE ${script})
    endif()
    return()
  endif()

  foreach(name file IN ZIP_LISTS names files)
    get_filename_component(file "${file}" ABSOLUTE)
    string(TOUPPER "${name}" name)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${file} -DOUTPUT=${out}
              -P ${BRANTEL_EMBED_SCRIPT}
      DEPENDS ${file} ${BRANTEL_EMBED_SCRIPT}
      COMMENT "Building ${name} into ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
