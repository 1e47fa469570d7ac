# One help document: groff's PDF of SOURCE (its tables through tbl) into OUTPUT, written beside it
# first so that a failed run leaves no half-written document.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${GROFF} -t -ms -Tpdf ${SOURCE}
  OUTPUT_FILE ${OUTPUT}.part ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "groff failed on ${SOURCE}: ${errors}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
