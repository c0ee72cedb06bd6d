# Packs the zip for Windows users, run by the windows_zip target as
#   cmake -DNAME=<folder and zip name> -DOUT=<folder> -DPROGRAMS=<files>
#         -DTEXTS=<files> -P windows_zip.cmake
# The programs are copied as they are, the texts with Windows' line ends.
set(folder ${OUT}/zip/${NAME})
file(REMOVE_RECURSE ${OUT}/zip ${OUT}/${NAME}.zip)
file(MAKE_DIRECTORY ${folder})
file(COPY ${PROGRAMS} DESTINATION ${folder})
foreach(text IN LISTS TEXTS)
  file(READ ${text} content)
  string(REGEX REPLACE "\r*\n" "\r\n" content "${content}")
  get_filename_component(name ${text} NAME)
  file(WRITE ${folder}/${name} "${content}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ../${NAME}.zip --format=zip ${NAME}
                WORKING_DIRECTORY ${OUT}/zip RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot pack ${OUT}/${NAME}.zip")
endif()
message(STATUS "${OUT}/${NAME}.zip")
