# tv_add_layer(name [NOGUI] SOURCES ... LIBS ...)
# A static library of the given sources, or an interface library carrying the
# same dependencies while a layer has no sources yet. NOGUI layers are compiled
# with wxUSE_GUI=0, so a GUI header included by mistake fails the build.
function(tv_add_layer name)
  cmake_parse_arguments(L "NOGUI" "" "SOURCES;LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
    if(L_NOGUI)
      target_compile_definitions(${name} PRIVATE wxUSE_GUI=0)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
