# wxWidgets through wx-config, as two interface targets:
#   tv::wxbase  - wxBase only (allowed below the GUI layers)
#   tv::wxgui   - the GUI libraries
find_program(WX_CONFIG NAMES wx-config wx-config-3.2 REQUIRED)

function(tv_wx_query out)
  execute_process(COMMAND ${WX_CONFIG} ${ARGN}
    OUTPUT_VARIABLE _v OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "wx-config ${ARGN} failed")
  endif()
  separate_arguments(_v UNIX_COMMAND "${_v}")
  set(${out} ${_v} PARENT_SCOPE)
endfunction()

tv_wx_query(WX_BASE_CXXFLAGS --cxxflags base)
tv_wx_query(WX_BASE_LIBS --libs base)
tv_wx_query(WX_GUI_CXXFLAGS --cxxflags std)
tv_wx_query(WX_GUI_LIBS --libs std)

function(tv_wx_target name cxxflags libs)
  add_library(${name} INTERFACE)
  set(_inc)
  set(_defs)
  set(_opts)
  foreach(f IN LISTS cxxflags)
    if(f MATCHES "^-I(.*)")
      list(APPEND _inc "${CMAKE_MATCH_1}")
    elseif(f STREQUAL "-DwxUSE_GUI=0")
      # Not inherited: tv_add_layer(... NOGUI) sets it on a layer's own sources.
    elseif(f MATCHES "^-D(.*)")
      list(APPEND _defs "${CMAKE_MATCH_1}")
    else()
      list(APPEND _opts "${f}")
    endif()
  endforeach()
  # System includes keep the toolkit's own warnings out of our build.
  target_include_directories(${name} SYSTEM INTERFACE ${_inc})
  target_compile_definitions(${name} INTERFACE ${_defs})
  target_compile_options(${name} INTERFACE ${_opts})
  target_link_libraries(${name} INTERFACE ${libs})
endfunction()

tv_wx_target(tv_wxbase "${WX_BASE_CXXFLAGS}" "${WX_BASE_LIBS}")
tv_wx_target(tv_wxgui "${WX_GUI_CXXFLAGS}" "${WX_GUI_LIBS}")
add_library(tv::wxbase ALIAS tv_wxbase)
add_library(tv::wxgui ALIAS tv_wxgui)

# The GTK port's own headers, for what wxWidgets does not wrap there (the
# accessible name and role of a custom-drawn control).
tv_wx_query(WX_SELECTED_CONFIG --selected-config)
if(WX_SELECTED_CONFIG MATCHES "^gtk3")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  target_link_libraries(tv_wxgui INTERFACE PkgConfig::GTK3)
endif()
