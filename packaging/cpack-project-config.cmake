# Read by cpack when it packages: stamps the package's files with the time
# that packaging/source-date-epoch.sh gives (SOURCE_DATE_EPOCH when it is set
# and valid, else the last commit's time). CPack's DEB generator takes it from
# SOURCE_DATE_EPOCH for every member of the package, so that cpack run by
# hand packages reproducibly too.
execute_process(COMMAND "${CPACK_TALLOWMERRIN_SOURCE_DIR}/packaging/source-date-epoch.sh"
                OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packaging/source-date-epoch.sh failed: no time to stamp the package with")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${source_date_epoch}")
