# The command line, the main window, the About box and the executable.

# Everything that needs no window: the command line, the terminal messages,
# the main window's commands and the About box's texts.
target_sources(dideroz_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/about_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_messenger.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/about_texts.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS
  DIDEROZ_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  DIDEROZ_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  DIDEROZ_VERSION_PATCH=${PROJECT_VERSION_PATCH})

add_executable(dideroz ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(dideroz PRIVATE dideroz_app dideroz_warnings)

if(DIDEROZ_GUI)
  add_library(dideroz_gui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/app_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fit_font.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frm_about.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_label.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_messenger.cpp)
  target_link_libraries(dideroz_gui PUBLIC dideroz_app Qt6::Widgets PRIVATE dideroz_warnings)
  target_link_libraries(dideroz PRIVATE dideroz_gui dideroz_viewer_gui)
  target_compile_definitions(dideroz PRIVATE DIDEROZ_HAVE_GUI)
endif()
