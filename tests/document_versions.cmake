# Run by CTest as cmake -DVERSION=... -DSOURCE=... -P document_versions.cmake: the manual page's
# title line and the package changelog's first entry name the project's version, so a release
# that moves the version in CMakeLists.txt moves them too.
string(REPLACE "." "\\." version_pattern "${VERSION}")
set(failures "")

file(STRINGS "${SOURCE}/doc/orvane.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH ORVANE 1 [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] \"orvane ${version_pattern}\" ")
  string(APPEND failures "doc/orvane.1: the title line is '${title}', not for orvane ${VERSION}\n")
endif()

file(STRINGS "${SOURCE}/doc/package/changelog" entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^orvane \\(${version_pattern}\\) ")
  string(APPEND failures "doc/package/changelog: the first entry is '${entry}', not ${VERSION}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "doc/orvane.1 and doc/package/changelog name version ${VERSION}")
