# Read by cpack: the package's file times are those of the last commit
# (SOURCE_DATE_EPOCH), unless the environment already gives one, so that
# two packagings of the same sources give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
                  OUTPUT_VARIABLE last_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND last_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${last_commit_time}")
  else()
    message(WARNING "not a git checkout: the package's file times are the packaging time "
                    "(set SOURCE_DATE_EPOCH for a reproducible package)")
  endif()
endif()
