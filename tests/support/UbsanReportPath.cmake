# Included by the asan preset at the end of project() (CMAKE_PROJECT_INCLUDE): every program and
# library made afterwards names UBSan's report file as its options say (UbsanReportPath.cpp),
# which GCC's UBSan runtime does not do by itself beside AddressSanitizer's.
add_library(varkon_ubsan_report_path OBJECT ${CMAKE_CURRENT_LIST_DIR}/UbsanReportPath.cpp)
set_target_properties(varkon_ubsan_report_path PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(varkon_ubsan_report_path PRIVATE ${PROJECT_SOURCE_DIR})
link_libraries(varkon_ubsan_report_path)
