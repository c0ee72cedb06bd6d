# The directory pass against the single-file road, per texture.
add_executable(zelop_dir_bench ${CMAKE_CURRENT_LIST_DIR}/zelop_dir_bench.cpp)
target_link_libraries(zelop_dir_bench PRIVATE dideroz_app dideroz_sample_pictures
                      benchmark::benchmark dideroz_warnings)
