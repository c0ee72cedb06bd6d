# The directory window and its passes. The passes need no window and go into
# dideroz_app; the window goes into the Qt library of the front ends.
target_sources(dideroz_app PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/zelop_dir_pass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zelop_dir_pass.h)

if(DIDEROZ_GUI)
  target_sources(dideroz_gui PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_zelop_dir.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_zelop_dir.h)
endif()
