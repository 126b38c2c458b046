# vx_add_python_module(<name> [DECLARATIONS <file>] [SOURCES ...] [LIBS ...]
#                      [OUTPUT_DIRECTORY <dir>] [EXPORTS <symbol>...])
# A Python extension module <name>.so with the binding runtime compiled in.
# DECLARATIONS runs the wrapper generator over a declaration file and
# compiles its output into the module. EXPORTS names further symbols the
# module exports (defined with default visibility).
set(VX_BINDGEN ${CMAKE_CURRENT_LIST_DIR}/../../tools/vxbindgen.py)

function(vx_add_python_module name)
  cmake_parse_arguments(ARG "" "DECLARATIONS;OUTPUT_DIRECTORY" "SOURCES;LIBS;EXPORTS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_DECLARATIONS)
    get_filename_component(decl ${ARG_DECLARATIONS} ABSOLUTE)
    set(wrap ${CMAKE_CURRENT_BINARY_DIR}/${name}_wrap.cc)
    add_custom_command(OUTPUT ${wrap}
      COMMAND ${Python3_EXECUTABLE} ${VX_BINDGEN} ${decl} -o ${wrap}
      DEPENDS ${decl} ${VX_BINDGEN}
      COMMENT "Generating wrappers of ${name}")
    list(APPEND sources ${wrap})
  endif()
  Python3_add_library(${name} MODULE ${sources})
  target_link_libraries(${name} PRIVATE vx_pyruntime ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  vx_export_symbols(${name} SYMBOLS PyInit_${name} ${ARG_EXPORTS})
endfunction()
