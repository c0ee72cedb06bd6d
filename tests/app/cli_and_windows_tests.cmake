# Tests of the command line, the main window and the About box.
dideroz_add_test(command_line_test command_line_test.cpp LIBS dideroz_app)
if(DIDEROZ_GUI)
  dideroz_add_test(main_window_test main_window_test.cpp LIBS dideroz_gui Qt6::Test GUI)
endif()

# The executable itself, run from a terminal without a display.
add_test(NAME dideroz_cli_smoke
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/dideroz_cli_smoke.sh $<TARGET_FILE:dideroz>
                 ${PROJECT_SOURCE_DIR}/samples/ballast_colour.ace)
