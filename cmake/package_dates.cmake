# Read by cpack before it builds a package. Packages made from the same commit are the same bytes:
# every file and archive member in them is dated by the commit's time, unless SOURCE_DATE_EPOCH is
# set already.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(ORVANE_GIT git)
  if(NOT ORVANE_GIT)
    message(WARNING "git not found, and SOURCE_DATE_EPOCH not set: the package's files are dated "
                    "by when they were built (install git, or set SOURCE_DATE_EPOCH)")
  else()
    execute_process(COMMAND "${ORVANE_GIT}" -C "${CPACK_ORVANE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    else()
      message(WARNING "not a git checkout and SOURCE_DATE_EPOCH not set: the package's files are "
                      "dated by when they were built")
    endif()
  endif()
endif()
