# Tests of the directory window and its passes.
dideroz_add_test(zelop_dir_pass_test ${CMAKE_CURRENT_LIST_DIR}/zelop_dir_pass_test.cpp
                 LIBS dideroz_app)

if(DIDEROZ_GUI)
  dideroz_add_test(zelop_dir_window_test ${CMAKE_CURRENT_LIST_DIR}/zelop_dir_window_test.cpp
                   LIBS dideroz_gui Qt6::Test GUI)
endif()
